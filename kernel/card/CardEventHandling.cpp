// Driver reader events: the driver callbacks only queue them; the two card threads turn them into
// card events (power on or off, reader flags, the application's card-event callback), with the
// contactless anti-shake pause and the fastest-qPBOC tap path.

#include <pthread.h>
#include <semaphore.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "card/SmartCard.h"
#include "card/TerminalDriver.h"
#include "common/KernelLog.h"
#include "control/KernelSync.h"
#include "store/TimingProbes.h"

// Each counter follows the length of its queue. It changes together with the queue under that
// queue's mutex, so new code must update both inside one lock.
int _contact_call_back_arg::counter = 0;
int _contactless_call_back_arg::counter = 0;
// The queues are allocated once and never destroyed, so a driver or card thread still running at
// process exit does not meet a destructed queue.
std::deque<_contact_call_back_arg>& SmartCard::contactCallbackArg = *new std::deque<_contact_call_back_arg>;
std::deque<_contactless_call_back_arg>& SmartCard::contactlessCallbackArg =
    *new std::deque<_contactless_call_back_arg>;

namespace {

constexpr int kTimerTapToOutcome = 0;
constexpr int kTimerAntiShake = 2;
constexpr time_t kAntiShakeSeconds = 2;

// The queue mutexes are POSIX mutexes shared with the controller; this keeps lock and unlock paired.
class QueueLock {
 public:
  // Locks for the lifetime of the object, so the early returns in the handlers below release the
  // mutex too.
  explicit QueueLock(pthread_mutex_t* mutex) : mutex_(mutex) { pthread_mutex_lock(mutex_); }
  ~QueueLock() { pthread_mutex_unlock(mutex_); }
  // A copy would unlock the same mutex a second time.
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

// strerror_r comes in two forms (XSI returns an int, GNU a pointer); both end up as text here.
[[maybe_unused]] const char* errorText(int /*result*/, const char* buffer) { return buffer; }
// The GNU form may return a fixed text and leave the buffer untouched, so its result has to be
// used and not the buffer.
[[maybe_unused]] const char* errorText(const char* result, const char* /*buffer*/) { return result; }

void raiseCardEvent(int event) {
  // The pointer is read once, so the null test and the call use the same value even if the
  // application replaces its callback in between.
  CardEventCallback callback = m_cardEventOccured;
  if (callback != nullptr) callback(event);
}

void restartPolling() {
  // Calls on the contactless reader handle are made under this mutex. Where cardEventMutex is also
  // needed it is taken first, and new code must keep that order to avoid a deadlock.
  std::lock_guard<std::mutex> lock(SmartCard::contactlessReaderMutex);
  contactless_card_search_target_begin(SmartCard::m_ContactlessReaderHandle, 0, 0, -1);
}

int sendContactlessControl(int command) {
  std::lock_guard<std::mutex> lock(SmartCard::contactlessReaderMutex);
  return contactless_card_send_control_command(SmartCard::m_ContactlessReaderHandle, command, nullptr, 0);
}

bool isAttachError(const _contactless_call_back_arg& event) {
  // The length is tested before the first data byte is looked at; an event without data counts as
  // a normal tap.
  return event.len >= 1 &&
         (event.data[0] == CONTACTLESS_DATA_COLLISION || event.data[0] == CONTACTLESS_DATA_ACTIVATION_FAILED);
}

// Anti-shake pause: tells the application, then waits up to the next whole second plus one for its
// answer. True when the tap is to be processed.
bool waitAntiShake(SmartCard& card) {
  timer_start(kTimerAntiShake);
  raiseCardEvent(CONTACTLESS_CARD_ANTI_SHAKE_WAIT);
  emv_log("wait anti shake callback");
  card.mAntiShakeFlag = 0;
  timespec now{};
  // sem_timedwait measures its deadline against CLOCK_REALTIME, so the current time must come from
  // the same clock.
  clock_gettime(CLOCK_REALTIME, &now);
  timespec deadline{};
  // The nanoseconds are dropped, which makes the pause vary between just over one and two seconds:
  // at 10.3 s the deadline is 12.0 s, so the wait lasts at most 1.7 s.
  deadline.tv_sec = now.tv_sec + kAntiShakeSeconds;
  deadline.tv_nsec = 0;
  // An answer given before the wait starts belongs to no pause.
  while (sem_trywait(&card.mSemWaitAntiShake) == 0) {
  }
  const int ret = sem_timedwait(&card.mSemWaitAntiShake, &deadline);
  // errno is saved at once because the logging and timer calls that follow may change it.
  const int waitErrno = errno;
  const int flag = card.mAntiShakeFlag;
  emv_log("sem_timedwait,ret:%d, mAntiShakeFlag:%d", ret, flag);
  timer_stop(kTimerAntiShake);
  // A timeout or an interrupted wait counts as a refusal, as does the answer 1. The tap is then
  // dropped, and polling must be restarted here or no further card would be looked for.
  if (ret != 0 || flag == 1) {
    char text[128] = "";
    const char* message = errorText(strerror_r(waitErrno, text, sizeof text), text);
    emv_log("mSemWaitAntiShake errno: %d,%s", waitErrno, message);
    restartPolling();
    return false;
  }
  return true;
}

}  // namespace

// ---- driver threads ----------------------------------------------------------------------------------

void contact_card_callback(void* /*user*/, int value, int eventID) {
  // Called by the driver for the contact slot. It only queues the event and posts the semaphore
  // once for it, so the driver is not held up by power-on or by the application's callback.
  QueueLock lock(&g_mutex_contact_card_callback);
  emv_log("contact_card_callback, eventID = %d", eventID);
  SmartCard::contactCallbackArg.push_back({value, eventID});
  ++_contact_call_back_arg::counter;
  sem_post(&g_semContactCard);
}

void contactless_card_callback(void* /*user*/, int eventID, const uint8_t* data, int len) {
  QueueLock lock(&g_mutex_contactless_card_callback);
  const unsigned first = (data != nullptr && len > 0) ? data[0] : 0;
  emv_log("contactless_card_callback, eventID = %d, pEventData[0] = %x", eventID, first);
  _contactless_call_back_arg record{};
  record.eventID = eventID;
  record.len = len;
  if (data != nullptr && len > 0) {
    // The copy is cut to the size of the record's buffer, while len keeps the length the driver
    // reported. A reader of the record must therefore not take len as the number of valid bytes in
    // data.
    std::memcpy(record.data, data, static_cast<size_t>(std::min(len, static_cast<int>(sizeof record.data))));
  }
  SmartCard::contactlessCallbackArg.push_back(record);
  ++_contactless_call_back_arg::counter;
  // One post per queued event wakes the contactless card thread once for each.
  sem_post(&g_semContactlessCard);
}

// ---- card threads ------------------------------------------------------------------------------------

void do_contact_card_callback() {
  // The event number is copied under the queue lock, which is then released so the driver can go
  // on queuing during a slow power-on. The event itself stays at the front until popContactEvent
  // removes it.
  int eventID;
  {
    QueueLock lock(&g_mutex_contact_card_callback);
    // With the slot closed, waiting events are out of date. Swapping with an empty queue drops
    // them all, and the counter is reset with them.
    if (SmartCard::m_ContactSlotState == 0) {
      std::deque<_contact_call_back_arg>().swap(SmartCard::contactCallbackArg);
      _contact_call_back_arg::counter = 0;
      return;
    }
    // The semaphore may still hold posts for events dropped above, so a wake-up with nothing
    // queued is normal.
    if (SmartCard::contactCallbackArg.empty()) return;
    eventID = SmartCard::contactCallbackArg.front().eventID;
  }

  // Shared with the contactless handler, so only one of them changes the card type and states at a
  // time. It is held through power-on and the application's callback, so code called from there
  // must not take it again.
  std::lock_guard<std::mutex> lock(SmartCard::cardEventMutex);
  emv_log("do_contact_card_callback, eventID = %d", eventID);
  if (eventID == SMART_CARD_EVENT_INSERTED) {
    if (SmartCard::directPowerOn) return;  // the reader was opened to power the card at once
    // State 1 means a contactless card is in use. The new contact card is then neither powered nor
    // reported as inserted; the flag set below records that it arrived.
    if (SmartCard::m_ContactlessCardState == 1) {
      // A contact card during a contactless transaction: the controller ends that transaction.
      const int result = sendContactlessControl(CONTACTLESS_CONTROL_CONTACT_INSERTED);
      emv_log("hal_contactless_card_send_control_command return %d", result);
      SmartCard::contactInsertDuringContactless = 1;
      return;
    }
    SmartCard::m_CardType = CARD_CONTACT;
    SmartCard::m_ContactCardState = 2;
    SmartCard* card = SmartCard::mInstance;
    // A missing card object is treated like a failed power-on: the card type goes back to none,
    // and the application gets the error event instead of CARD_INSERTED.
    if (card == nullptr || card->PowerOn() != 0) {
      SmartCard::m_CardType = CARD_NONE;
      raiseCardEvent(CONTACT_CARD_POWERON_ERROR);
    } else {
      emv_log("contact card inserted");
      raiseCardEvent(CARD_INSERTED);
    }
  } else if (eventID == SMART_CARD_EVENT_REMOVED) {
    emv_log("contact card removed");
    SmartCard* card = SmartCard::mInstance;
    // The removal is reported even when there is no card object to power off.
    if (card != nullptr) card->PowerOff(READER_CONTACT);
    raiseCardEvent(CONTACT_CARD_REMOVED);
  }
}

void do_contactless_card_callback() {
  // Contactless counterpart of the handler above. The record is copied whole under the queue lock,
  // so its data stays valid after the lock is released; popContactlessEvent removes the original.
  _contactless_call_back_arg event;
  {
    QueueLock lock(&g_mutex_contactless_card_callback);
    // As for the contact slot, closing makes the queued taps worthless, so queue and counter are
    // emptied together.
    if (SmartCard::m_ContactlessSlotState == 0) {
      std::deque<_contactless_call_back_arg>().swap(SmartCard::contactlessCallbackArg);
      _contactless_call_back_arg::counter = 0;
      return;
    }
    if (SmartCard::contactlessCallbackArg.empty()) return;
    event = SmartCard::contactlessCallbackArg.front();
  }

  // Old timings are cleared before anything is measured for this event, including the anti-shake
  // pause. Events that are ignored just below clear them too.
  timer_reset_all();
  emv_log("do_contactless_card_callback, eventID = %d, pEventData[0] = %x", event.eventID,
          event.len > 0 ? event.data[0] : 0u);
  if (event.eventID != CONTACTLESS_EVENT_CARD) return;
  SmartCard* card = SmartCard::mInstance;
  if (card == nullptr) return;

  // Collisions and failed activations are sorted out before the anti-shake pause, so the
  // application is not asked about a card that cannot be used. Polling is restarted before the
  // error is reported, so the reader is already searching when the callback runs.
  if (isAttachError(event)) {
    SmartCard::m_CardType = CARD_NONE;
    emv_log("contactless_card_search_target_begin");
    restartPolling();
    emv_log("m_cardEventOccured(CONTACTLESS_CARD_ATTACH_ERROR)");
    raiseCardEvent(CONTACTLESS_CARD_ATTACH_ERROR);
    return;
  }

  // The pause runs before cardEventMutex is taken, so a contact card inserted meanwhile can be
  // handled at once. The contact state is therefore tested only after the pause, under the lock.
  if (SmartCard::antiShakeEnable && !waitAntiShake(*card)) return;

  std::lock_guard<std::mutex> lock(SmartCard::cardEventMutex);
  if (SmartCard::m_ContactCardState == 1) {
    // A contact card is being used: the tap is ignored.
    restartPolling();
    return;
  }
  // Type, tap mark and state are set before PowerOn and under the lock, so a contact event cannot
  // come in between.
  SmartCard::m_CardType = CARD_CONTACTLESS;
  SmartCard::cardTapped = 1;
  SmartCard::m_ContactlessCardState = 2;
  // On failure the steps have an order: the card type is withdrawn, the field is reset, polling
  // starts again, and only then is the application told.
  if (card->PowerOn() != 0) {
    emv_log("contactless card inserted,but poweron error");
    SmartCard::m_CardType = CARD_NONE;
    const int result = sendContactlessControl(CONTACTLESS_CONTROL_RESET_FIELD);
    emv_log("hal_contactless_card_send_control_command reset return %d", result);
    emv_log("contactless_card_search_target_begin");
    restartPolling();
    emv_log("m_cardEventOccured(CONTACTLESS_CARD_ATTACH_ERROR)");
    raiseCardEvent(CONTACTLESS_CARD_ATTACH_ERROR);
    return;
  }
  // Started only after a successful power-on, so failed taps are not timed.
  timer_start(kTimerTapToOutcome);
  emv_log("contactless card inserted");
  // On the fastest path the notifier takes the place of the CARD_INSERTED event, so the
  // application does not hear of the tap from here. With no notifier set, nothing is called.
  if (SmartCard::fastestQpbocProcess) {
    CardTapNotifier notifier = SmartCard::cardTapedNotifier;
    if (notifier != nullptr) notifier();
  } else {
    raiseCardEvent(CARD_INSERTED);
  }
}

void SmartCard::popContactEvent() {
  QueueLock lock(&g_mutex_contact_card_callback);
  // The handler may already have emptied the queue because the slot was closed. The test avoids
  // popping an empty queue, which is undefined, and keeps the counter from going below zero.
  if (!contactCallbackArg.empty()) {
    contactCallbackArg.pop_front();
    --_contact_call_back_arg::counter;
  }
}

void SmartCard::popContactlessEvent() {
  // Must be called without the queue mutex held, since it takes the mutex itself.
  QueueLock lock(&g_mutex_contactless_card_callback);
  if (!contactlessCallbackArg.empty()) {
    contactlessCallbackArg.pop_front();
    --_contactless_call_back_arg::counter;
  }
}

int cancelAntiShakeWait(int flag) {
  SmartCard* card = SmartCard::mInstance;
  if (card == nullptr) return 0;
  // The answer is stored before the post, so the thread woken in waitAntiShake reads this answer
  // and not the cleared flag. A post that comes when no pause is running is drained at the start
  // of the next one.
  card->mAntiShakeFlag = flag;
  emv_log("cancelAntiShakeWait, flag:%d", flag);
  sem_post(&card->mSemWaitAntiShake);
  return 0;
}
