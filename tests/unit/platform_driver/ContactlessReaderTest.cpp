/*
 * Drives the contactless side of the simulated driver, where a card is tapped into the field and
 * then either found by a search or attached directly. The fixture opens the reader for each test
 * and keeps its handle. A tap is reported only while a search is polling, and the card or
 * collision it reports ends that search; commands are answered only between attach and detach,
 * while the card stays in the field. Events come from a driver thread and reach the fixture's log
 * through a file-level pointer, so tests wait before they read it.
 */
#include "card/TerminalDriver.h"
#include "DriverTestSupport.h"
#include "tolvexan_driver_ext.h"

namespace drivertest {
namespace {

// Must be set before the reader is opened and stay valid until the driver is idle, since the
// callback uses it directly.
EventLog* contactlessLog = nullptr;

// Copies the bytes into the event, because the test reads them later and on another thread. The
// event code goes to a and the length to b.
void onContactlessEvent(void* user, int event, const uint8_t* data, int length) {
  contactlessLog->add(Event{event, length, Bytes(data, data + length), std::this_thread::get_id()});
  (void)user;
}

class ContactlessReaderTest : public DriverTest {
 protected:
  // The log pointer is set before the open, so even the earliest event has a place to go. The
  // short poll interval keeps the waits brief.
  void SetUp() override {
    DriverTest::SetUp();
    contactlessLog = &log_;
    tvx_sim_contactless_set_poll_interval(1);
    // Starts as a failure, so the check below passes only if the open really writes a result. Here
    // 0 means no handle, unlike the contact reader, where 0 is valid.
    int error = -1;
    handle_ = contactless_card_open(onContactlessEvent, nullptr, &error);
    ASSERT_NE(0, handle_);
    ASSERT_GE(error, 0);
  }
  // Waits for pending callbacks before clearing the pointer they use; the log itself is destroyed
  // with the fixture afterwards.
  void TearDown() override {
    tvx_sim_wait_idle(2000);
    contactlessLog = nullptr;
    DriverTest::TearDown();
  }
  // Returns the length of the ATR, or a negative code.
  int attach(uint8_t* atr, int capacity) { return contactless_card_attach_target(handle_, atr, capacity); }
  // The buffer holds 256 data bytes and the two status bytes, the longest answer to a short
  // command.
  int transmit(const std::string& command, Bytes& response) {
    const Bytes c = hexBytes(command);
    uint8_t buffer[258];
    int length = sizeof buffer;
    const int r = contactless_card_transmit(handle_, c.data(), static_cast<int>(c.size()), buffer, &length);
    // A failed exchange leaves the response empty, so bytes of an earlier answer can't be mistaken
    // for a new one.
    response.assign(buffer, buffer + (r >= 0 ? length : 0));
    return r;
  }
  EventLog log_;
  int handle_ = 0;
};

TEST_F(ContactlessReaderTest, ATapIsReportedOnlyWhilePollingAndOnADriverThread) {
  ASSERT_EQ(0, tvx::sim::tapContactlessCard(makeCard()));
  // No event is expected, so there is nothing to wait for in the log; idle means that a wrong
  // report would have arrived by now.
  ASSERT_EQ(0, tvx_sim_wait_idle(2000));
  EXPECT_EQ(0u, log_.size());  // not polling yet

  // The card is already in the field, so starting the search is enough to report it.
  ASSERT_EQ(0, contactless_card_search_target_begin(handle_, 0, 0, -1));
  ASSERT_TRUE(log_.waitFor(1));
  const Event found = log_.events()[0];
  EXPECT_EQ(CONTACTLESS_EVENT_CARD, found.a);
  // An assertion, because the checks below read the first byte.
  ASSERT_GE(found.data.size(), 1u);
  EXPECT_NE(CONTACTLESS_DATA_COLLISION, found.data[0]);
  EXPECT_NE(CONTACTLESS_DATA_ACTIVATION_FAILED, found.data[0]);
  EXPECT_NE(std::this_thread::get_id(), found.thread);
  EXPECT_EQ(0, tvx_sim_contactless_polling());  // the search ended with the card it found
}

// Attaching needs no search before it: the card is tapped and activated directly.
TEST_F(ContactlessReaderTest, AttachReturnsTheAtrLengthAndTheCardAnswers) {
  ASSERT_EQ(0, tvx::sim::tapContactlessCard(makeCard()));
  uint8_t atr[128];
  const int length = attach(atr, sizeof atr);
  ASSERT_EQ(9, length);
  EXPECT_EQ(hexBytes("3B8F8001804F0CA000"), Bytes(atr, atr + length));
  EXPECT_EQ(1, tvx_sim_contactless_attached());

  Bytes response;
  ASSERT_GE(transmit("00B2010C00", response), 0);
  EXPECT_EQ(hexBytes("70035A01239000"), response);

  // A card that leaves the field stops answering: the exchange times out.
  ASSERT_EQ(0, tvx_sim_contactless_remove());
  EXPECT_EQ(DRIVER_TRANSMIT_TIMEOUT, transmit("00B2010C00", response));
  EXPECT_LT(attach(atr, sizeof atr), 0);
}

// A null buffer with capacity 0 means that the caller doesn't want the ATR; attach still activates
// the card and returns 9. The refused attempt before it leaves the card ready to be attached.
TEST_F(ContactlessReaderTest, AttachRefusesTooSmallABufferAndWorksWithoutOne) {
  ASSERT_EQ(0, tvx::sim::tapContactlessCard(makeCard()));
  uint8_t atr[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_LT(attach(atr, sizeof atr), 0);
  EXPECT_EQ(0xEE, atr[0]);
  EXPECT_EQ(9, attach(nullptr, 0));
}

// Being in the field isn't enough. The exchange fails before attach, and again after detach
// although the card was never removed.
TEST_F(ContactlessReaderTest, TransmitNeedsAnActiveCard) {
  ASSERT_EQ(0, tvx::sim::tapContactlessCard(makeCard()));
  Bytes response;
  EXPECT_LT(transmit("00B2010C00", response), 0);
  uint8_t atr[128];
  ASSERT_GT(attach(atr, sizeof atr), 0);
  ASSERT_EQ(0, contactless_card_detach_target(handle_));
  EXPECT_LT(transmit("00B2010C00", response), 0);
}

TEST_F(ContactlessReaderTest, InjectedFailuresOfAttachAndTransmit) {
  auto card = makeCard();
  ASSERT_EQ(0, tvx::sim::tapContactlessCard(card));
  uint8_t atr[128];
  ASSERT_EQ(0, tvx_sim_fail_next(TVX_SIM_OP_CONTACTLESS_ATTACH, 1, 0));
  EXPECT_EQ(TVX_SIM_RESULT_IO_ERROR, attach(atr, sizeof atr));
  // The injected failure stops the attach before the card is powered, so the next attach is its
  // first power-on.
  EXPECT_EQ(0, card->powerOns());
  ASSERT_GT(attach(atr, sizeof atr), 0);

  Bytes response;
  ASSERT_EQ(0, tvx_sim_fail_next(TVX_SIM_OP_CONTACTLESS_TRANSMIT, 2, TVX_SIM_RESULT_TIMEOUT));
  EXPECT_EQ(-196718, transmit("00B2010C00", response));
  EXPECT_EQ(-196718, transmit("00B2010C00", response));
  EXPECT_GE(transmit("00B2010C00", response), 0);
  // Three exchanges were tried, but the two that timed out never reached the card.
  EXPECT_EQ(1u, card->received().size());
}

// A failed open returns 0 and gives its reason in error. That variable is set before each call to
// a value the check would reject, so an untouched one is noticed.
TEST_F(ContactlessReaderTest, OpenFailsWhileOpenOrWhenInjected) {
  int error = 0;
  EXPECT_EQ(0, contactless_card_open(onContactlessEvent, nullptr, &error));
  EXPECT_LT(error, 0);
  ASSERT_EQ(0, contactless_card_close(handle_));
  // Armed once, so it uses up exactly one open and the next succeeds. The reader has to be closed
  // first, or the open would fail for being open already.
  ASSERT_EQ(0, tvx_sim_fail_next(TVX_SIM_OP_CONTACTLESS_OPEN, 1, 0));
  error = 0;
  EXPECT_EQ(0, contactless_card_open(onContactlessEvent, nullptr, &error));
  EXPECT_LT(error, 0);
  error = -1;
  handle_ = contactless_card_open(onContactlessEvent, nullptr, &error);
  EXPECT_NE(0, handle_);
  EXPECT_EQ(0, error);
}

// The field is empty at first, so the collision ends the search without any card being found. The
// real card is reported only after a second begin.
TEST_F(ContactlessReaderTest, AttachErrorsArriveAsEventDataAndEndTheSearch) {
  ASSERT_EQ(0, contactless_card_search_target_begin(handle_, 0, 0, -1));
  const uint8_t collision[] = {CONTACTLESS_DATA_COLLISION};
  ASSERT_EQ(0, tvx_sim_contactless_raw_event(CONTACTLESS_EVENT_CARD, collision, 1));
  ASSERT_TRUE(log_.waitFor(1));
  EXPECT_EQ(Bytes{0x08}, log_.events()[0].data);
  EXPECT_EQ(1, log_.events()[0].b);
  EXPECT_EQ(0, tvx_sim_contactless_polling());

  // A card still in the field is found once polling starts again.
  ASSERT_EQ(0, tvx::sim::tapContactlessCard(makeCard()));
  ASSERT_EQ(0, contactless_card_search_target_begin(handle_, 0, 0, -1));
  ASSERT_TRUE(log_.waitFor(2));
  EXPECT_NE(0x08, log_.events()[1].data.at(0));
}

TEST_F(ContactlessReaderTest, EndingTheSearchWithdrawsAPendingReport) {
  // Raises the interval from the fixture's 1, so the search can be ended before the tapped card is
  // reported. At 1 the report could win that race.
  tvx_sim_contactless_set_poll_interval(100);
  ASSERT_EQ(0, contactless_card_search_target_begin(handle_, 0, 0, -1));
  ASSERT_EQ(0, tvx::sim::tapContactlessCard(makeCard()));
  ASSERT_EQ(0, contactless_card_search_target_end(handle_));
  ASSERT_EQ(0, tvx_sim_wait_idle(2000));
  EXPECT_EQ(0u, log_.size());
}

// Reporting a contact insertion only raises a counter and the card stays attached; resetting the
// field ends the attachment. The unknown code 99 is refused.
TEST_F(ContactlessReaderTest, ControlCommandsResetTheFieldAndCountContactReports) {
  ASSERT_EQ(0, tvx::sim::tapContactlessCard(makeCard()));
  uint8_t atr[128];
  ASSERT_GT(attach(atr, sizeof atr), 0);
  EXPECT_EQ(0, contactless_card_send_control_command(handle_, CONTACTLESS_CONTROL_CONTACT_INSERTED, nullptr, 0));
  EXPECT_EQ(1, tvx_sim_contactless_contact_reports());
  EXPECT_EQ(1, tvx_sim_contactless_attached());
  EXPECT_EQ(0, contactless_card_send_control_command(handle_, CONTACTLESS_CONTROL_RESET_FIELD, nullptr, 0));
  EXPECT_EQ(1, tvx_sim_contactless_field_resets());
  EXPECT_EQ(0, tvx_sim_contactless_attached());
  EXPECT_LT(contactless_card_send_control_command(handle_, 99, nullptr, 0), 0);
}

TEST_F(ContactlessReaderTest, AContactCardInsertedDuringContactlessReachesTheContactReader) {
  // Static because the callback is a plain function pointer: a lambda converts to one only without
  // captures, and it can still use a static variable.
  static EventLog contactEvents;
  const int contactHandle =
      smart_card_open(0, [](void*, int slot, int event) { contactEvents.add(Event{slot, event, {}, std::this_thread::get_id()}); },
                      nullptr);
  ASSERT_GE(contactHandle, 0);
  ASSERT_EQ(0, tvx::sim::tapContactlessCard(makeCard()));
  uint8_t atr[128];
  ASSERT_GT(attach(atr, sizeof atr), 0);
  ASSERT_EQ(0, tvx::sim::insertContactCard(0, makeCard()));
  ASSERT_TRUE(contactEvents.waitFor(1));
  EXPECT_EQ(SMART_CARD_EVENT_INSERTED, contactEvents.events()[0].b);
  EXPECT_EQ(1, tvx_sim_contactless_attached());  // the contactless card stays active
}

TEST_F(ContactlessReaderTest, ClosedReaderRefusesItsHandleAndRawEvents) {
  ASSERT_EQ(0, contactless_card_close(handle_));
  EXPECT_LT(contactless_card_search_target_begin(handle_, 0, 0, -1), 0);
  // A raw event needs an open reader and otherwise returns -1, whereas the contact side returns 0
  // when no handle is listening.
  EXPECT_EQ(-1, tvx_sim_contactless_raw_event(0, nullptr, 0));
  EXPECT_LT(contactless_card_close(handle_), 0);
}

// The final touch tells whether a card is in the field, 0 before the tap and 1 after it, without
// an attach.
TEST_F(ContactlessReaderTest, BridgeOnlyCallsGiveSaneResults) {
  EXPECT_EQ(0, contactless_card_final_touch_card(handle_));
  ASSERT_EQ(0, tvx::sim::tapContactlessCard(makeCard()));
  EXPECT_EQ(1, contactless_card_final_touch_card(handle_));
  int a = 0, b = 0;
  EXPECT_LT(contactless_card_query_info(handle_, &a, &b), 0);  // no memory cards
  EXPECT_LT(contactless_card_mc_transfer(handle_, 0, 0), 0);
}

}  // namespace
}  // namespace drivertest
