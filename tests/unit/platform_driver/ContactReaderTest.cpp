/*
 * Drives the contact side of the simulated terminal driver: the tvx calls insert, remove and break
 * cards, and the tests check what the smart_card functions and the event callback then report.
 * Events arrive on a driver thread, so a test causes one and waits on the log before reading it.
 * The callback finds that log through a file-level pointer, which the fixture sets before each
 * test and clears afterwards. An exchange needs an open handle, a card in the slot and a power-on
 * first; the injection tests repeat these calls with failures armed.
 */
#include <cstring>

#include "card/TerminalDriver.h"
#include "DriverTestSupport.h"
#include "tolvexan_driver_ext.h"

namespace drivertest {
namespace {

// The callback uses this pointer as it is, so it must point to a living log for as long as an
// event can arrive.
EventLog* contactLog = nullptr;

// Stores the slot as a and the event code as b. The thread id is taken here, inside the callback,
// so a test can compare it with its own.
void onContactEvent(void* user, int slot, int event) {
  contactLog->add(Event{slot, event, {}, std::this_thread::get_id()});
  (void)user;
}

class ContactReaderTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    contactLog = &log_;
  }
  // The order matters: first let pending events finish, then clear the pointer, then tear down the
  // base. Otherwise a late callback could meet a null pointer or a log that is gone.
  void TearDown() override {
    tvx_sim_wait_idle(2000);
    contactLog = nullptr;
    DriverTest::TearDown();
  }
  // Uses EXPECT because ASSERT can't be used in a function that returns a value. Zero is a valid
  // handle; failures are negative.
  int openSlot0() {
    const int handle = smart_card_open(0, onContactEvent, nullptr);
    EXPECT_GE(handle, 0);
    return handle;
  }
  EventLog log_;
};

TEST_F(ContactReaderTest, InsertAndRemoveArriveOnADriverThreadWithTheirCodes) {
  openSlot0();
  ASSERT_EQ(0, tvx::sim::insertContactCard(0, makeCard()));
  // Waiting here makes sure the insertion has been logged before the removal is caused, so the two
  // events have a fixed order.
  ASSERT_TRUE(log_.waitFor(1));
  ASSERT_EQ(0, tvx_sim_contact_remove(0));
  ASSERT_TRUE(log_.waitFor(2));

  const std::vector<Event> events = log_.events();
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(0, events[0].a);  // slot
  EXPECT_EQ(SMART_CARD_EVENT_INSERTED, events[0].b);
  EXPECT_EQ(SMART_CARD_EVENT_REMOVED, events[1].b);
  for (const Event& event : events) EXPECT_NE(std::this_thread::get_id(), event.thread);
}

// The card goes in before any handle exists, so the insertion event can only come from the open
// itself.
TEST_F(ContactReaderTest, ACardAlreadyInTheSlotIsReportedAtOpen) {
  ASSERT_EQ(0, tvx::sim::insertContactCard(0, makeCard()));
  EXPECT_EQ(1, smart_card_query_presence(0));
  EXPECT_EQ(0, smart_card_query_presence(1));
  openSlot0();
  ASSERT_TRUE(log_.waitFor(1));
  EXPECT_EQ(SMART_CARD_EVENT_INSERTED, log_.events()[0].b);
}

// Two handles make two events for one insertion. After the first is closed, the removal adds one
// more, which makes three.
TEST_F(ContactReaderTest, EveryHandleOfTheSlotHearsTheEventAndAClosedOneNoLonger) {
  const int first = openSlot0();
  openSlot0();
  ASSERT_EQ(0, tvx::sim::insertContactCard(0, makeCard()));
  ASSERT_TRUE(log_.waitFor(2));
  ASSERT_EQ(0, smart_card_close(first));
  ASSERT_EQ(0, tvx_sim_contact_remove(0));
  // Waits for idle instead of for a third event, so a wrong fourth one would have arrived before
  // the count is checked.
  ASSERT_EQ(0, tvx_sim_wait_idle(2000));
  EXPECT_EQ(3u, log_.size());
  EXPECT_LT(smart_card_close(first), 0);  // already closed
}

TEST_F(ContactReaderTest, PowerOnFillsTheAtrAndTheSlotInfo) {
  const int handle = openSlot0();
  ASSERT_EQ(0, tvx::sim::insertContactCard(0, makeCard()));
  uint8_t atr[128];
  // Holds the buffer's capacity going in and the length of the ATR coming out.
  int length = sizeof atr;
  SmartCardSlotInfoRecord info{};
  ASSERT_GE(smart_card_power_on(handle, atr, &length, &info), 0);
  // T0 is E9: TB1, TC1 and TD1 follow, here 00, 00 and 81, and nine historical bytes come later.
  EXPECT_EQ(hexBytes("3BE90000813180FE45545658534D4341520D"), Bytes(atr, atr + length));
  EXPECT_EQ(1, info.protocol);  // TD1 = 81
  EXPECT_EQ(0, info.EGT);       // TC1 = 00
  EXPECT_EQ(1, tvx_sim_contact_powered(0));
  ASSERT_EQ(0, smart_card_power_off(handle));
  EXPECT_EQ(0, tvx_sim_contact_powered(0));
}

// The ATR has 18 bytes and would fit the array; the capacity of 4 passed in decides. The filler EE
// and the unchanged length show that a refused call writes nothing.
TEST_F(ContactReaderTest, PowerOnRefusesAnAtrLargerThanTheCapacity) {
  const int handle = openSlot0();
  ASSERT_EQ(0, tvx::sim::insertContactCard(0, makeCard()));
  uint8_t atr[20];
  std::fill(std::begin(atr), std::end(atr), 0xEE);
  int length = 4;
  EXPECT_LT(smart_card_power_on(handle, atr, &length, nullptr), 0);
  EXPECT_EQ(0xEE, atr[0]);
  EXPECT_EQ(4, length);
}

TEST_F(ContactReaderTest, TransmitReturnsDataAndStatusWithTheirLength) {
  const int handle = openSlot0();
  ASSERT_EQ(0, tvx::sim::insertContactCard(0, makeCard()));
  uint8_t atr[128];
  int atrLength = sizeof atr;
  ASSERT_GE(smart_card_power_on(handle, atr, &atrLength, nullptr), 0);

  // The answer has five data bytes and two of status, seven in all, which is why 7 is enough below
  // and 6 is not. The length is set again before each call because the call overwrites it.
  const Bytes readRecord = hexBytes("00B2010C00");
  uint8_t response[258];
  int length = sizeof response;
  ASSERT_GE(smart_card_transmit(handle, readRecord.data(), static_cast<int>(readRecord.size()), response, &length), 0);
  EXPECT_EQ(hexBytes("70035A01239000"), Bytes(response, response + length));

  // The capacity must hold data and status word: exactly enough works, one byte less does not.
  length = 7;
  EXPECT_GE(smart_card_transmit(handle, readRecord.data(), 5, response, &length), 0);
  length = 6;
  EXPECT_LT(smart_card_transmit(handle, readRecord.data(), 5, response, &length), 0);
}

// Goes through the preconditions one at a time: no card, a card without power, a powered card
// pulled out, and last an unknown handle. The slot handle stays open throughout, so the first
// three failures come from the card's state.
TEST_F(ContactReaderTest, TransmitFailsWithoutAPoweredCard) {
  const int handle = openSlot0();
  const Bytes command = hexBytes("00B2010C00");
  uint8_t response[258];
  int length = sizeof response;
  EXPECT_LT(smart_card_transmit(handle, command.data(), 5, response, &length), 0);  // no card

  ASSERT_EQ(0, tvx::sim::insertContactCard(0, makeCard()));
  length = sizeof response;
  EXPECT_LT(smart_card_transmit(handle, command.data(), 5, response, &length), 0);  // not powered

  uint8_t atr[128];
  int atrLength = sizeof atr;
  ASSERT_GE(smart_card_power_on(handle, atr, &atrLength, nullptr), 0);
  ASSERT_EQ(0, tvx_sim_contact_remove(0));
  length = sizeof response;
  EXPECT_LT(smart_card_transmit(handle, command.data(), 5, response, &length), 0);  // pulled out
  EXPECT_LT(smart_card_transmit(handle + 1000, command.data(), 5, response, &length), 0);  // no such handle
}

// What is armed and what the call returns can differ: a result of 0 selects the usual I/O error
// and the time-out constant comes back as -196718, while -7 is returned as it is.
struct InjectionCase {
  const char* name;
  int op;
  int count;
  int result;
  int expected;  // what the failing calls return
};

// GoogleTest finds this function by the type's namespace and shows the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const InjectionCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter to the existing fixture, so the injection cases share its log, set-up and
// tear-down.
class ContactInjectionTest : public ContactReaderTest, public ::testing::WithParamInterface<InjectionCase> {};

TEST_P(ContactInjectionTest, TheNextCallsFailAndThenTheCardAnswersAgain) {
  const InjectionCase& c = GetParam();
  const int handle = openSlot0();
  auto card = makeCard();
  ASSERT_EQ(0, tvx::sim::insertContactCard(0, card));
  uint8_t atr[128];
  int atrLength = sizeof atr;
  // Transmit cases need a powered card, and the power-on comes before arming so that the failure
  // meets only the call under test. Power-on cases start with the card off.
  if (c.op == TVX_SIM_OP_CONTACT_TRANSMIT) {
    ASSERT_GE(smart_card_power_on(handle, atr, &atrLength, nullptr), 0);
  }
  ASSERT_EQ(0, tvx_sim_fail_next(c.op, c.count, c.result));

  const Bytes command = hexBytes("00B2010C00");
  // Runs the operation of the case with its capacity set afresh, so an earlier call's length can't
  // cause the failure.
  auto call = [&] {
    if (c.op == TVX_SIM_OP_CONTACT_POWER_ON) {
      atrLength = sizeof atr;
      return smart_card_power_on(handle, atr, &atrLength, nullptr);
    }
    uint8_t response[258];
    int length = sizeof response;
    return smart_card_transmit(handle, command.data(), 5, response, &length);
  };
  // Counted after the power-on, so the comparison covers only the failing calls.
  const size_t receivedBefore = card->received().size();
  for (int i = 0; i < c.count; ++i) {
    EXPECT_EQ(c.expected, call()) << c.name << " call " << i;
  }
  EXPECT_EQ(receivedBefore, card->received().size());  // a failed exchange never reached the card
  EXPECT_GE(call(), 0) << c.name;
}

// With a count of 2, for example, two calls return the code and the third succeeds. The tests are
// named by index because test names can't hold the spaces and hyphens of the case names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContactInjectionTest,
    ::testing::Values(InjectionCase{"transmit time-outs", TVX_SIM_OP_CONTACT_TRANSMIT, 2, TVX_SIM_RESULT_TIMEOUT, -196718},
                      InjectionCase{"transmit usual failure", TVX_SIM_OP_CONTACT_TRANSMIT, 1, 0, TVX_SIM_RESULT_IO_ERROR},
                      InjectionCase{"transmit chosen code", TVX_SIM_OP_CONTACT_TRANSMIT, 3, -7, -7},
                      InjectionCase{"power-on failure", TVX_SIM_OP_CONTACT_POWER_ON, 1, 0, TVX_SIM_RESULT_IO_ERROR}),
    [](const ::testing::TestParamInfo<InjectionCase>& info) { return "Case" + std::to_string(info.index); });

// A count of -1 isn't used up by failing calls, hence two attempts. Arming with a count of 0
// removes the failure.
TEST_F(ContactReaderTest, AFailureArmedWithoutCountLastsUntilCleared) {
  ASSERT_EQ(0, tvx_sim_fail_next(TVX_SIM_OP_CONTACT_OPEN, -1, 0));
  EXPECT_LT(smart_card_open(0, onContactEvent, nullptr), 0);
  EXPECT_LT(smart_card_open(0, onContactEvent, nullptr), 0);
  ASSERT_EQ(0, tvx_sim_fail_next(TVX_SIM_OP_CONTACT_OPEN, 0, 0));
  EXPECT_GE(smart_card_open(0, onContactEvent, nullptr), 0);
}

TEST_F(ContactReaderTest, ControlRequestsOutOfRangeAreRefusedWithAReason) {
  EXPECT_EQ(-1, tvx_sim_fail_next(999, 1, 0));
  EXPECT_STRNE("", tvx_sim_last_error());
  // The operation is valid here; it is the result 5 that is refused, where 0 and negative codes
  // such as -7 are accepted.
  EXPECT_EQ(-1, tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, 5));
  // Slots count from 0, so the number of slots is the first index out of range.
  EXPECT_EQ(-1, tvx::sim::insertContactCard(TVX_SIM_CONTACT_SLOTS, makeCard()));
  EXPECT_EQ(-1, tvx_sim_contact_remove(0));  // empty slot
  EXPECT_EQ(-1, tvx_sim_contact_insert(0, "/nonexistent/profile.json"));
  EXPECT_NE(nullptr, std::strstr(tvx_sim_last_error(), "/nonexistent/profile.json"));
}

TEST_F(ContactReaderTest, RawEventsReachTheOpenHandlesUnchanged) {
  openSlot0();
  // The return value tells how many open handles the event went to: one here, none for slot 2
  // below. The code 7 is passed on without being checked or translated.
  EXPECT_EQ(1, tvx_sim_contact_raw_event(0, 7));
  ASSERT_TRUE(log_.waitFor(1));
  EXPECT_EQ(7, log_.events()[0].b);
  EXPECT_EQ(0, tvx_sim_contact_raw_event(2, 0));  // no handle open on slot 2
}

TEST_F(ContactReaderTest, BridgeOnlyCallsGiveSaneResults) {
  const int handle = openSlot0();
  EXPECT_EQ(0, smart_card_init());
  EXPECT_EQ(TVX_SIM_CONTACT_SLOTS, smart_card_query_max_number());
  SmartCardSlotInfoRecord info{};
  EXPECT_EQ(0, smart_card_set_slot_info(handle, &info));
  EXPECT_LT(smart_card_set_slot_info(handle, nullptr), 0);
  // Touch tells whether a card is in the slot, 0 or 1, and needs no power-on.
  EXPECT_EQ(0, smart_card_touch(handle));
  ASSERT_EQ(0, tvx::sim::insertContactCard(0, makeCard()));
  EXPECT_EQ(1, smart_card_touch(handle));
  uint8_t buffer[16];
  EXPECT_LT(smart_card_mc_read(handle, 0, buffer, sizeof buffer, 0), 0);  // processor cards only
  EXPECT_EQ(0, smart_card_terminate());
}

}  // namespace
}  // namespace drivertest
