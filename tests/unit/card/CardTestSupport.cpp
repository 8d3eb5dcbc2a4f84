/*
 * A scripted card, an event recorder and two worker threads let tests drive SmartCard without the
 * kernel. One mutex guards the card's answers and its command log, so a test can script or read
 * them while another thread transmits. Recorded events live at file scope because the callback is
 * static, so they last from test to test until clear() is called. The threads and the state reset
 * work on process-wide semaphores and static queues.
 */
#include "CardTestSupport.h"

#include <cstring>

#include "control/KernelSync.h"

namespace cardtest {

std::vector<uint8_t> ScriptedCard::powerOn(vcard::Interface where) {
  std::lock_guard<std::mutex> lock(mutex_);
  return where == vcard::Interface::Contact ? atr_ : activation_;
}

std::vector<uint8_t> ScriptedCard::transmit(const uint8_t* command, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.push_back(toHex(Bytes(command, command + length)));
  if (answers_.empty()) return {0x90, 0x00};
  Bytes answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void ScriptedCard::answer(const std::string& hex) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(fromHex(hex));
}

std::vector<std::string> ScriptedCard::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void ScriptedCard::clearCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
}

namespace {
std::mutex g_eventMutex;
std::condition_variable g_eventArrived;
std::vector<int> g_events;
}  // namespace

void EventRecorder::callback(int event) {
  {
    std::lock_guard<std::mutex> lock(g_eventMutex);
    g_events.push_back(event);
  }
  g_eventArrived.notify_all();
}

void EventRecorder::clear() {
  std::lock_guard<std::mutex> lock(g_eventMutex);
  g_events.clear();
}

std::vector<int> EventRecorder::events() {
  std::lock_guard<std::mutex> lock(g_eventMutex);
  return g_events;
}

bool EventRecorder::waitFor(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(g_eventMutex);
  // The predicate is checked under the lock before any waiting, so events that arrived earlier
  // count too.
  return g_eventArrived.wait_for(lock, timeout, [count] { return g_events.size() >= count; });
}

namespace {

void drain(sem_t* sem) {
  while (sem_trywait(sem) == 0) {
  }
}

}  // namespace

void drainCardSemaphores() {
  drain(&g_semContactCard);
  drain(&g_semContactlessCard);
}

CardThreads::CardThreads() {
  contact_ = std::thread([this] {
    for (;;) {
      sem_wait(&g_semContactCard);
      // Checked after the wake-up and before the queue is touched, so a stopping thread handles no
      // further event.
      if (stop_) return;
      do_contact_card_callback();
      SmartCard::popContactEvent();
    }
  });
  contactless_ = std::thread([this] {
    for (;;) {
      sem_wait(&g_semContactlessCard);
      if (stop_) return;
      do_contactless_card_callback();
      SmartCard::popContactlessEvent();
    }
  });
}

CardThreads::~CardThreads() {
  // Must come before the posts: a thread woken with stop_ still false would handle an event and
  // wait again, and join() would hang.
  stop_ = true;
  sem_post(&g_semContactCard);
  sem_post(&g_semContactlessCard);
  contact_.join();
  contactless_.join();
  // Each thread leaves after one wake-up, so posts it never consumed may still be counted.
  drainCardSemaphores();
}

void resetReaderState() {
  steptest::resetReaderSlots(SCARD_PROTOCOL_T0);
  SmartCard::contactInsertDuringContactless = 0;
  SmartCard::fastestQpbocProcess = 0;
  SmartCard::antiShakeEnable = 0;
  SmartCard::directPowerOn = 0;
  SmartCard::contactlessClosed = 0;
  SmartCard::m_AtrLength = 0;
  SmartCard::cccRetryCount = 0;
  cccError = 0;
  detachMust = 2;
  m_cardEventOccured = nullptr;
  // Each queue and its counter are reset together under the mutex of their own reader.
  pthread_mutex_lock(&g_mutex_contact_card_callback);
  SmartCard::contactCallbackArg.clear();
  _contact_call_back_arg::counter = 0;
  pthread_mutex_unlock(&g_mutex_contact_card_callback);
  pthread_mutex_lock(&g_mutex_contactless_card_callback);
  SmartCard::contactlessCallbackArg.clear();
  _contactless_call_back_arg::counter = 0;
  pthread_mutex_unlock(&g_mutex_contactless_card_callback);
}

}  // namespace cardtest
