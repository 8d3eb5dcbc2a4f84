// Driver events from the stand-in's threads turned into card events on the kernel's two card
// threads: insertion, removal, power-on and attach errors, anti-shake, the fastest-qPBOC tap and
// the contact card during a contactless transaction; then the locks under a long stress run.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CardTestSupport.h"
#include "card/SmartCard.h"
#include "control/KernelSync.h"
#include "support/LogCapture.h"
#include "tolvexan_sim.h"
#include "tolvexan_sim.hpp"

namespace {

using cardtest::CardThreads;
using cardtest::EventRecorder;
using cardtest::ScriptedCard;
using namespace std::chrono_literals;

// Atomic because the tap notifier runs on a card thread while the test reads the count.
std::atomic<int> g_taps{0};
int countTap() {
  ++g_taps;
  return 0;
}

// Polls until the condition holds; false after the time-out.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = 3000ms) {
  // Uses the steady clock, so a change of the system time cannot shorten or stretch the limit. The
  // condition is tried before the limit is looked at, so one that already holds returns at once.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Callbacks the stand-in delivered for a reader ("contactless_card", "smart_card").
size_t driverCallbacks(const std::string& reader) {
  // The opening bracket is part of the prefix, so a callback whose name merely begins with the
  // reader's name is not counted.
  size_t n = 0;
  for (const auto& line : tvx::sim::records()) {
    if (line.rfind("callback " + reader + "(", 0) == 0) ++n;
  }
  return n;
}

// The queue is shared with the driver callback and the handler thread, so even its size has to be
// read under the callback mutex.
size_t queuedContactEvents() {
  pthread_mutex_lock(&g_mutex_contact_card_callback);
  const size_t n = SmartCard::contactCallbackArg.size();
  pthread_mutex_unlock(&g_mutex_contact_card_callback);
  return n;
}

// Sets up the reader with a recording callback but without the card threads. A test starts those
// itself, either before the card arrives or after events have piled up in the queue. Events are
// recorded in order, and waitFor() takes a total since the last clear, not a number of new events.
class CardEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    tvx_sim_reset();
    cardtest::resetReaderState();
    // A count left on a semaphore by an earlier test could wake a card thread with no event behind
    // it.
    cardtest::drainCardSemaphores();
    EventRecorder::clear();
    g_taps = 0;
    // countTap is the notifier for the fastest-qPBOC mode; the ordinary card events go to the
    // recorder set on the next line.
    smartCard_ = std::make_unique<SmartCard>(countTap);
    smartCard_->setCardEventCallback(EventRecorder::callback);
  }
  void TearDown() override {
    // The order matters: the card leaves the field first so that polling does not report it again,
    // then a waiting handler is released and the readers are closed. The thread object goes before
    // the SmartCard, because the handlers work on that object.
    tvx_sim_contactless_remove();
    cancelAntiShakeWait(1);  // ends a pause still waiting
    smartCard_->Close(READER_BOTH);
    tvx_sim_reset();
    threads_.reset();
    smartCard_.reset();
    cardtest::resetReaderState();
  }

  void startThreads() { threads_ = std::make_unique<CardThreads>(); }
  std::shared_ptr<ScriptedCard> insert(const cardtest::Bytes& atr = cardtest::kAtrT0) {
    auto card = std::make_shared<ScriptedCard>(atr);
    // EXPECT and not ASSERT, because the helper returns a value and an ASSERT may only leave a
    // function returning void.
    EXPECT_EQ(tvx::sim::insertContactCard(0, card), 0);
    return card;
  }
  std::shared_ptr<ScriptedCard> tap() {
    auto card = std::make_shared<ScriptedCard>();
    EXPECT_EQ(tvx::sim::tapContactlessCard(card), 0);
    return card;
  }

  std::unique_ptr<SmartCard> smartCard_;
  std::unique_ptr<CardThreads> threads_;
};

TEST_F(CardEvents, ContactInsertionAndRemoval) {
  startThreads();
  ASSERT_EQ(smartCard_->open(READER_CONTACT), 0);
  // This answer to reset selects T=1, which is checked below through m_CardProtocol; the default
  // one of insert() is kAtrT0.
  insert(cardtest::kAtrT1);
  ASSERT_TRUE(EventRecorder::waitFor(1));
  EXPECT_EQ(SmartCard::m_CardType.load(), CARD_CONTACT);
  EXPECT_EQ(SmartCard::m_ContactCardState.load(), 1);
  EXPECT_EQ(SmartCard::m_CardProtocol.load(), SCARD_PROTOCOL_T1);
  EXPECT_EQ(tvx_sim_contact_powered(0), 1);

  ASSERT_EQ(tvx_sim_contact_remove(0), 0);
  // The total of two includes the insertion already seen.
  ASSERT_TRUE(EventRecorder::waitFor(2));
  EXPECT_EQ(EventRecorder::events(), (std::vector<int>{CARD_INSERTED, CONTACT_CARD_REMOVED}));
  EXPECT_EQ(SmartCard::m_CardType.load(), CARD_NONE);
  // Polled, because the handler may still be finishing when the recorded event wakes the test.
  EXPECT_TRUE(eventually([] { return queuedContactEvents() == 0; }));
}

TEST_F(CardEvents, ContactPowerOnError) {
  startThreads();
  ASSERT_EQ(smartCard_->open(READER_CONTACT), 0);
  // Arms a single failure ahead of the insertion, so that the power-on triggered by it fails.
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACT_POWER_ON, 1, 0), 0);
  insert();
  ASSERT_TRUE(EventRecorder::waitFor(1));
  EXPECT_EQ(EventRecorder::events(), std::vector<int>{CONTACT_CARD_POWERON_ERROR});
  EXPECT_EQ(SmartCard::m_CardType.load(), CARD_NONE);
}

TEST_F(CardEvents, ContactlessTapAttachesTheCard) {
  startThreads();
  ASSERT_EQ(smartCard_->open(READER_CONTACTLESS), 0);
  // Capturing starts after the reader is open, so the messages come from the tap and its handling.
  LogCapture capture;
  tap();
  ASSERT_TRUE(EventRecorder::waitFor(1));
  EXPECT_EQ(EventRecorder::events(), std::vector<int>{CARD_INSERTED});
  EXPECT_EQ(SmartCard::m_CardType.load(), CARD_CONTACTLESS);
  EXPECT_EQ(SmartCard::m_ContactlessCardState.load(), 1);
  EXPECT_EQ(SmartCard::cardTapped.load(), 1);
  EXPECT_EQ(tvx_sim_contactless_attached(), 1);
  EXPECT_TRUE(capture.contains("contactless card inserted"));
  EXPECT_TRUE(capture.contains("time start begin id:[0]"));
}

TEST_F(CardEvents, DriverAttachErrorRestartsPolling) {
  startThreads();
  ASSERT_EQ(smartCard_->open(READER_CONTACTLESS), 0);
  for (uint8_t code : {0x08, 0x18}) {
    // Clears the event of the previous round; otherwise waitFor(1) would succeed at once for the
    // second code.
    EventRecorder::clear();
    ASSERT_EQ(tvx_sim_contactless_raw_event(0, &code, 1), 0);
    ASSERT_TRUE(EventRecorder::waitFor(1));
    EXPECT_EQ(EventRecorder::events(), std::vector<int>{CONTACTLESS_CARD_ATTACH_ERROR});
    EXPECT_TRUE(eventually([] { return tvx_sim_contactless_polling() == 1; }));
  }
  // An attach error reported by the driver only restarts polling. A field reset belongs to a
  // failed activation, as the next two tests show, so the count separates the two paths.
  EXPECT_EQ(tvx_sim_contactless_field_resets(), 0);
  EXPECT_EQ(SmartCard::m_CardType.load(), CARD_NONE);
}

TEST_F(CardEvents, EventWithoutDataIsACardNotAnAttachError) {
  startThreads();
  ASSERT_EQ(smartCard_->open(READER_CONTACTLESS), 0);
  const uint8_t code = 0x08;
  // The same code 0x08 as above, but with length 0: the byte must not be looked at, and the event
  // is treated as a card. Both paths end in the same error event, so the field reset below is what
  // tells them apart.
  ASSERT_EQ(tvx_sim_contactless_raw_event(0, &code, 0), 0);  // no card in the field: activation fails
  ASSERT_TRUE(EventRecorder::waitFor(1));
  EXPECT_EQ(EventRecorder::events(), std::vector<int>{CONTACTLESS_CARD_ATTACH_ERROR});
  EXPECT_EQ(tvx_sim_contactless_field_resets(), 1);  // the power-on failure path
  EXPECT_TRUE(eventually([] { return tvx_sim_contactless_polling() == 1; }));
}

TEST_F(CardEvents, ActivationFailureResetsTheFieldAndPollsAgain) {
  startThreads();
  ASSERT_EQ(smartCard_->open(READER_CONTACTLESS), 0);
  // Only the first activation fails, so the test sees both the recovery and the successful second
  // try with the same card.
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACTLESS_ATTACH, 1, 0), 0);
  LogCapture capture;
  tap();
  ASSERT_TRUE(EventRecorder::waitFor(1));
  EXPECT_EQ(EventRecorder::events()[0], CONTACTLESS_CARD_ATTACH_ERROR);
  // Checked before the second event is awaited: one failure gives one reset.
  EXPECT_EQ(tvx_sim_contactless_field_resets(), 1);
  EXPECT_TRUE(capture.contains("contactless card inserted,but poweron error"));
  // Polling again finds the card, which now attaches.
  ASSERT_TRUE(EventRecorder::waitFor(2));
  EXPECT_EQ(EventRecorder::events()[1], CARD_INSERTED);
}

TEST_F(CardEvents, OtherEventsAreRemovedWithoutEffect) {
  startThreads();
  ASSERT_EQ(smartCard_->open(READER_BOTH), 0);
  // Event numbers the handlers do not act on must still be taken off the queue, or they would hold
  // up later events.
  ASSERT_EQ(tvx_sim_contact_raw_event(0, 5), 1);
  const uint8_t data = 0x01;
  ASSERT_EQ(tvx_sim_contactless_raw_event(3, &data, 1), 0);
  ASSERT_EQ(tvx_sim_wait_idle(2000), 0);
  EXPECT_TRUE(eventually([] { return queuedContactEvents() == 0; }));
  // That nothing happens cannot be polled for, so the handlers get a short time in which a wrong
  // event would show up.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(EventRecorder::events().empty());
  EXPECT_EQ(SmartCard::m_CardType.load(), CARD_NONE);
}

TEST_F(CardEvents, QueuedInsertionsAreHandledInOrder) {
  // The threads are not running yet, so the events stay in the queue and can be counted without a
  // race. The report from opening the reader and the two raw events make three.
  insert();
  ASSERT_EQ(smartCard_->open(READER_CONTACT), 0);  // the reader reports the card in the slot
  ASSERT_EQ(tvx_sim_contact_raw_event(0, 0), 1);
  ASSERT_EQ(tvx_sim_contact_raw_event(0, 0), 1);
  ASSERT_EQ(tvx_sim_wait_idle(2000), 0);
  EXPECT_EQ(queuedContactEvents(), 3u);
  EXPECT_EQ(_contact_call_back_arg::counter, 3);
  startThreads();
  ASSERT_TRUE(EventRecorder::waitFor(3));
  EXPECT_EQ(EventRecorder::events(), (std::vector<int>{CARD_INSERTED, CARD_INSERTED, CARD_INSERTED}));
  EXPECT_TRUE(eventually([] { return queuedContactEvents() == 0; }));
  // The counter was 3 with three events queued; back at 0, it shows that no event argument is left
  // over once they are handled.
  EXPECT_EQ(_contact_call_back_arg::counter, 0);
}

TEST_F(CardEvents, EventsOfAClosedReaderAreDiscarded) {
  insert();
  ASSERT_EQ(smartCard_->open(READER_CONTACT), 0);
  ASSERT_EQ(tvx_sim_contact_raw_event(0, 1), 1);
  ASSERT_EQ(tvx_sim_wait_idle(2000), 0);
  // Closing does not empty the queue: both events, the card report from opening and the raw one,
  // are still there. The handler has to notice the closed reader and drop them.
  smartCard_->Close(READER_CONTACT);
  EXPECT_EQ(queuedContactEvents(), 2u);
  startThreads();
  EXPECT_TRUE(eventually([] { return queuedContactEvents() == 0; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(EventRecorder::events().empty());
}

TEST_F(CardEvents, WithoutACallbackEventsAreDropped) {
  smartCard_->setCardEventCallback(nullptr);
  startThreads();
  ASSERT_EQ(smartCard_->open(READER_CONTACT), 0);
  insert();
  // The card state is still updated without a callback; only the notification is left out. Waiting
  // for the state also makes sure that the event was handled before the empty list is checked.
  EXPECT_TRUE(eventually([] { return SmartCard::m_ContactCardState == 1; }));
  EXPECT_TRUE(EventRecorder::events().empty());
}

TEST_F(CardEvents, DirectPowerOnIgnoresInsertionButReportsRemoval) {
  startThreads();
  insert();
  ASSERT_EQ(smartCard_->openContactDirect(1, 1), 0);  // the reader reports the card: ignored
  // A second insertion report after the one from opening. The removal that follows is the first
  // event to reach the application, so a total of one proves that both insertions were ignored.
  ASSERT_EQ(tvx_sim_contact_raw_event(0, 0), 1);
  ASSERT_EQ(tvx_sim_contact_remove(0), 0);
  ASSERT_TRUE(EventRecorder::waitFor(1));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(EventRecorder::events(), std::vector<int>{CONTACT_CARD_REMOVED});
}

TEST_F(CardEvents, ContactCardDuringContactlessIsReportedToTheReaderOnly) {
  startThreads();
  ASSERT_EQ(smartCard_->open(READER_BOTH), 0);
  // The tap comes first and makes the contactless card the current one, which decides how the
  // contact card inserted next is treated.
  tap();
  ASSERT_TRUE(EventRecorder::waitFor(1));
  insert();
  EXPECT_TRUE(eventually([] { return tvx_sim_contactless_contact_reports() == 1; }));
  EXPECT_TRUE(eventually([] { return SmartCard::contactInsertDuringContactless == 1; }));
  std::this_thread::sleep_for(20ms);
  // Still the single event from the tap: the application is not told about the contact card, and
  // neither the card type nor the contact card state changes.
  EXPECT_EQ(EventRecorder::events(), std::vector<int>{CARD_INSERTED});
  EXPECT_EQ(SmartCard::m_CardType.load(), CARD_CONTACTLESS);
  EXPECT_EQ(SmartCard::m_ContactCardState.load(), 0);
}

TEST_F(CardEvents, TapWhileAContactCardIsPoweredOnlyRestartsPolling) {
  startThreads();
  ASSERT_EQ(smartCard_->open(READER_BOTH), 0);
  // The reverse order of the previous test: here the contact card is current, so the tap must not
  // attach the contactless card or replace the card type.
  insert();
  ASSERT_TRUE(EventRecorder::waitFor(1));
  tap();
  // Each report of the card in the field ends polling; the handler starts it again.
  EXPECT_TRUE(eventually([] { return driverCallbacks("contactless_card") >= 3; }));
  EXPECT_EQ(EventRecorder::events(), std::vector<int>{CARD_INSERTED});
  EXPECT_EQ(SmartCard::m_CardType.load(), CARD_CONTACT);
  EXPECT_EQ(tvx_sim_contactless_attached(), 0);
  EXPECT_EQ(SmartCard::cardTapped.load(), 0);
}

TEST_F(CardEvents, FastestQpbocTapCallsTheNotifierInsteadOfAnEvent) {
  // Set before the reader opens, so that the mode is already in force when the tap arrives.
  SmartCard::fastestQpbocProcess = 1;
  startThreads();
  ASSERT_EQ(smartCard_->open(READER_CONTACTLESS), 0);
  tap();
  EXPECT_TRUE(eventually([] { return g_taps == 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(EventRecorder::events().empty());
  // The card counts as present although no event was sent, so the tap was processed and not
  // dropped.
  EXPECT_EQ(SmartCard::m_ContactlessCardState.load(), 1);
}

// ---- anti-shake ------------------------------------------------------------------------------------

struct AntiShakeCase {
  const char* name;
  // The value passed to cancelAntiShakeWait; the list below holds the events that the first pause
  // has to produce.
  int answer;  // -1: none
  std::vector<int> events;
};

// GoogleTest finds this by name and prints the case name instead of the raw bytes of the struct.
void PrintTo(const AntiShakeCase& c, std::ostream* os) { *os << c.name; }

// Reuses the whole CardEvents fixture and adds the parameter, so setup and teardown are the same
// as for the other tests.
class AntiShake : public CardEvents, public ::testing::WithParamInterface<AntiShakeCase> {};

TEST_P(AntiShake, PauseEndsAsAnswered) {
  SmartCard::antiShakeEnable = 1;
  startThreads();
  ASSERT_EQ(smartCard_->open(READER_CONTACTLESS), 0);
  LogCapture capture;
  tap();
  ASSERT_TRUE(EventRecorder::waitFor(1));
  EXPECT_EQ(EventRecorder::events()[0], CONTACTLESS_CARD_ANTI_SHAKE_WAIT);
  if (GetParam().answer >= 0) {
    ASSERT_TRUE(eventually([&] { return capture.contains("wait anti shake callback"); }));
    // An answer given before the handler waits is lost, as AnswerFromInsideTheEventCallbackIsLost
    // shows. The log line only announces the wait, so a further pause makes sure that it has
    // begun.
    std::this_thread::sleep_for(100ms);  // the handler is waiting by now
    EXPECT_EQ(cancelAntiShakeWait(GetParam().answer), 0);
  }
  // This line is logged for an answered pause and for a timed-out one, so it marks the end of the
  // pause in all four cases.
  ASSERT_TRUE(eventually([&] { return capture.contains("sem_timedwait,ret:"); }));
  // Dropped taps leave the card unattached; with the card still in the field polling reports it
  // again, so only the first pause is looked at.
  if (GetParam().events.size() > 1) {
    ASSERT_TRUE(EventRecorder::waitFor(2));
  }
  auto events = EventRecorder::events();
  // Cuts off events from later pauses; the waits above make sure that the expected number is
  // present.
  events.resize(GetParam().events.size());
  EXPECT_EQ(events, GetParam().events);
  // The pause is timed under id 2, whereas the plain tap in ContactlessTapAttachesTheCard logs id
  // 0.
  EXPECT_TRUE(capture.contains("time start begin id:[2]"));
  // One expected event means the tap was dropped, by the answer 1 or by the time-out. The card
  // must then not count as tapped.
  if (GetParam().events.size() == 1) {
    EXPECT_TRUE(eventually([&] { return capture.contains("mSemWaitAntiShake errno: "); }));
    EXPECT_EQ(SmartCard::cardTapped.load(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AntiShake,
    ::testing::Values(AntiShakeCase{"GoOn", 0, {CONTACTLESS_CARD_ANTI_SHAKE_WAIT, CARD_INSERTED}},
                      AntiShakeCase{"AnyOtherValueGoesOn", 7, {CONTACTLESS_CARD_ANTI_SHAKE_WAIT, CARD_INSERTED}},
                      AntiShakeCase{"Drop", 1, {CONTACTLESS_CARD_ANTI_SHAKE_WAIT}},
                      AntiShakeCase{"NoAnswerTimesOut", -1, {CONTACTLESS_CARD_ANTI_SHAKE_WAIT}}),
    [](const ::testing::TestParamInfo<AntiShakeCase>& info) { return std::string(info.param.name); });

TEST_F(CardEvents, AnswerFromInsideTheEventCallbackIsLost) {
  SmartCard::antiShakeEnable = 1;
  smartCard_->setCardEventCallback([](int event) {
    EventRecorder::callback(event);
    // The callback runs in the handler before it starts to wait, so this answer comes too early.
    if (event == CONTACTLESS_CARD_ANTI_SHAKE_WAIT) cancelAntiShakeWait(0);
  });
  startThreads();
  ASSERT_EQ(smartCard_->open(READER_CONTACTLESS), 0);
  LogCapture capture;
  tap();
  // The result -1 is a time-out, although the answer 0 would have let the tap go on. An
  // application therefore has to answer from outside the callback, once the pause has begun.
  ASSERT_TRUE(eventually([&] { return capture.contains("sem_timedwait,ret:-1"); }));
  EXPECT_EQ(EventRecorder::events()[0], CONTACTLESS_CARD_ANTI_SHAKE_WAIT);
  EXPECT_EQ(SmartCard::cardTapped.load(), 0);
}

// ---- stress --------------------------------------------------------------------------------------

TEST_F(CardEvents, ThousandInsertRemoveCyclesKeepOrderAndLocks) {
  startThreads();
  ASSERT_EQ(smartCard_->open(READER_CONTACT), 0);
  // Atomic because three helper threads read it while the test thread sets it.
  std::atomic<bool> stop{false};
  // Beside the card threads: the process thread exchanging with whatever card is current, the
  // application querying, and the contactless reader opened and closed under its own lock.
  std::thread exchanges([&] {
    while (!stop) smartCard_->getChallenge();
  });
  std::thread queries([&] {
    uint8_t atr[128];
    while (!stop) {
      // The results are not looked at; these calls only compete for the locks while cards come and
      // go.
      smartCard_->getCardType();
      smartCard_->queryContactCardPresence();
      SmartCard::getAtr(atr);
    }
  });
  std::thread contactless([&] {
    while (!stop) {
      // Closes the reader only after its own successful open, so opening and closing stay paired.
      if (smartCard_->open(READER_CONTACTLESS) == 0) smartCard_->Close(READER_CONTACTLESS);
    }
  });

  constexpr int kCycles = 1000;
  for (int i = 0; i < kCycles; ++i) {
    insert();
    // The total grows by two per cycle: cycle 0 waits for 1 and 2, cycle 999 for 1999 and 2000.
    // Waiting after each step keeps a removal from overtaking the insertion before it.
    ASSERT_TRUE(EventRecorder::waitFor(2 * i + 1)) << "cycle " << i;
    ASSERT_EQ(tvx_sim_contact_remove(0), 0);
    ASSERT_TRUE(EventRecorder::waitFor(2 * i + 2)) << "cycle " << i;
  }
  // The helpers loop until this is set, so it has to come before the joins. They use smartCard_,
  // so they must have ended before TearDown destroys it.
  stop = true;
  exchanges.join();
  queries.join();
  contactless.join();

  const auto events = EventRecorder::events();
  // Stops the test on a wrong count, since the loop below indexes up to event 1999.
  ASSERT_EQ(events.size(), 2u * kCycles);
  // Even positions hold insertions and odd ones removals, so a lost, doubled or swapped event
  // shows up with its cycle number.
  for (int i = 0; i < kCycles; ++i) {
    EXPECT_EQ(events[2 * i], CARD_INSERTED) << i;
    EXPECT_EQ(events[2 * i + 1], CONTACT_CARD_REMOVED) << i;
  }
  EXPECT_TRUE(eventually([] { return queuedContactEvents() == 0; }));
}

}  // namespace
