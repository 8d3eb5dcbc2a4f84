// Readers, power and handles of the card-reader object through the stand-in driver.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CardTestSupport.h"
#include "card/SmartCard.h"
#include "card/TerminalDriver.h"
#include "support/LogCapture.h"
#include "support/ScopedKernelEnvironment.h"
#include "tolvexan_sim.h"
#include "tolvexan_sim.hpp"

namespace {

using cardtest::Bytes;
using cardtest::ScriptedCard;
using cardtest::toHex;

std::vector<unsigned> g_sleeps;
// Takes the place of the real sleep, so back-off tests finish at once and can check the requested
// waits, in microseconds.
void recordSleep(unsigned micros) { g_sleeps.push_back(micros); }

// Driver calls recorded by the stand-in whose line starts with the name.
size_t driverCalls(const std::string& name) {
  size_t n = 0;
  for (const auto& line : tvx::sim::records()) {
    // rfind with position 0 only tries the start of the line, which makes it a prefix test. The
    // added parenthesis keeps a name from also counting calls whose longer name begins with it.
    if (line.rfind(name + "(", 0) == 0) ++n;
  }
  return n;
}

// Gives each test a fresh SmartCard on a reset simulated driver. Most reader state is static in
// SmartCard or global, so it outlives the object; that is why it is reset both before and after a
// test rather than left to the destructor.
class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    tvx_sim_reset();
    cardtest::resetReaderState();
    g_sleeps.clear();
    env_->sleepMicros = recordSleep;
    smartCard_ = std::make_unique<SmartCard>(nullptr);
  }
  // Close comes first, while the object and the simulated driver still hold the open readers.
  // Resetting the driver earlier would leave Close working with handles the driver has forgotten.
  void TearDown() override {
    smartCard_->Close(READER_BOTH);
    smartCard_.reset();
    tvx_sim_reset();
    cardtest::resetReaderState();
    cardtest::drainCardSemaphores();
  }

  // The card is shared with the simulated driver, and the fixture keeps its own reference. An
  // ASSERT in a helper like this one leaves only the helper, so the test itself runs on after a
  // failure here.
  void insertContact(const Bytes& atr = cardtest::kAtrT0) {
    contactCard_ = std::make_shared<ScriptedCard>(atr);
    ASSERT_EQ(tvx::sim::insertContactCard(0, contactCard_), 0);
  }
  void tap() {
    contactlessCard_ = std::make_shared<ScriptedCard>();
    ASSERT_EQ(tvx::sim::tapContactlessCard(contactlessCard_), 0);
  }
  // Brings a contactless card to the powered state. PowerOn works from m_CardType and the card
  // state, so both are set by hand after open. In the card states 2 means present but unpowered
  // and 1 means powered; PowerOn moves the card from 2 to 1.
  void attachContactless() {
    tap();
    ASSERT_EQ(smartCard_->open(READER_CONTACTLESS), 0);
    SmartCard::m_CardType = CARD_CONTACTLESS;
    SmartCard::m_ContactlessCardState = 2;
    ASSERT_EQ(smartCard_->PowerOn(), 0);
  }

  // Declared first and therefore destroyed last, so the replaced sleep stays in place while the
  // other members go away.
  ScopedKernelEnvironment env_;
  std::unique_ptr<SmartCard> smartCard_;
  std::shared_ptr<ScriptedCard> contactCard_;
  std::shared_ptr<ScriptedCard> contactlessCard_;
};

// A rejected reader number returns -3 before the driver is called, yet directPowerOn is still
// cleared, so a refused open also ends an earlier direct power-on.
TEST_F(Reader, InvalidReaderChangesNothingButDirectPowerOn) {
  SmartCard::directPowerOn = 1;
  LogCapture capture;
  EXPECT_EQ(smartCard_->open(3), -3);
  EXPECT_EQ(smartCard_->open(-1), -3);
  EXPECT_TRUE(capture.contains("open reader 3 is invalid"));
  EXPECT_EQ(SmartCard::directPowerOn.load(), 0);
  EXPECT_EQ(SmartCard::m_ContactSlotState.load(), 0);
  EXPECT_EQ(SmartCard::m_ContactlessSlotState.load(), 0);
  EXPECT_EQ(driverCalls("smart_card_open") + driverCalls("contactless_card_open"), 0u);
}

TEST_F(Reader, OpeningBothTwiceOpensEachDriverReaderOnce) {
  EXPECT_EQ(smartCard_->open(READER_BOTH), 0);
  EXPECT_EQ(SmartCard::m_ContactSlotState.load(), 1);
  EXPECT_EQ(SmartCard::m_ContactlessSlotState.load(), 1);
  EXPECT_GE(SmartCard::m_ContactReaderHandle.load(), 0);
  EXPECT_NE(SmartCard::m_ContactlessReaderHandle.load(), 0);
  EXPECT_EQ(tvx_sim_contactless_polling(), 1);

  // Values an open has to overwrite. The second open skips the driver because both slots are
  // already open, but it must still put these flags back; detachAllowed goes the other way, from 0
  // to 1.
  SmartCard::cccRetryCount = 3;
  SmartCard::contactlessClosed = 1;
  SmartCard::detachAllowed = 0;
  SmartCard::directPowerOn = 1;
  EXPECT_EQ(smartCard_->open(READER_BOTH), 0);
  EXPECT_EQ(driverCalls("smart_card_open"), 1u);
  EXPECT_EQ(driverCalls("contactless_card_open"), 1u);
  EXPECT_EQ(SmartCard::cccRetryCount.load(), 0);
  EXPECT_EQ(SmartCard::contactlessClosed.load(), 0);
  EXPECT_EQ(SmartCard::detachAllowed.load(), 1);
  EXPECT_EQ(SmartCard::directPowerOn.load(), 0);
}

struct OpenFailure {
  const char* name;
  int reader;
  int op;
  const char* log;
  // 1 means the reader counts as open, 0 that it is closed.
  int contactSlot;  // slot states afterwards
  int contactlessSlot;
};

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class ReaderOpenFailure : public Reader, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(ReaderOpenFailure, ReturnsMinusOneAndLogs) {
  // Arms a single failure of the given driver operation. If arming fails the test stops, since
  // open would then succeed and the checks below would say nothing about error handling.
  ASSERT_EQ(tvx_sim_fail_next(GetParam().op, 1, 0), 0);
  LogCapture capture;
  EXPECT_EQ(smartCard_->open(GetParam().reader), -1);
  EXPECT_TRUE(capture.contains(GetParam().log));
  EXPECT_EQ(SmartCard::m_ContactSlotState.load(), GetParam().contactSlot);
  EXPECT_EQ(SmartCard::m_ContactlessSlotState.load(), GetParam().contactlessSlot);
}

// In PollingStart the driver open itself succeeds and only the search fails, yet the slot must end
// as 0: a contactless reader counts as open only once it polls.
INSTANTIATE_TEST_SUITE_P(
    Driver, ReaderOpenFailure,
    ::testing::Values(
        OpenFailure{"Contact", READER_CONTACT, TVX_SIM_OP_CONTACT_OPEN, "smart_card_open error", 0, 0},
        OpenFailure{"Contactless", READER_CONTACTLESS, TVX_SIM_OP_CONTACTLESS_OPEN, "contactless_card_open error", 0, 0},
        OpenFailure{"PollingStart", READER_CONTACTLESS, TVX_SIM_OP_CONTACTLESS_SEARCH,
                    "contactless_card_search_target_begin error", 0, 0},
        // The contact reader opened first stays open.
        OpenFailure{"ContactlessOfBoth", READER_BOTH, TVX_SIM_OP_CONTACTLESS_OPEN, "contactless_card_open error", 1, 0}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

// The driver reader is already open when polling fails, so open has to close it again and drop the
// handle to -1. The last open proves that nothing was left behind.
TEST_F(Reader, PollingStartFailureClosesTheContactlessReaderAgain) {
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACTLESS_SEARCH, 1, 0), 0);
  EXPECT_EQ(smartCard_->open(READER_CONTACTLESS), -1);
  EXPECT_EQ(driverCalls("contactless_card_close"), 1u);
  EXPECT_EQ(SmartCard::m_ContactlessReaderHandle.load(), -1);
  EXPECT_EQ(smartCard_->open(READER_CONTACTLESS), 0);  // the driver lets it open again
}

TEST_F(Reader, CccRetryReopenWaitsItsBackOffAndPollsAgain) {
  ASSERT_EQ(smartCard_->open(READER_CONTACTLESS), 0);
  LogCapture capture;
  for (int n = 1; n <= 7; ++n) {
    // Both flags mark a pending retry and have to be set in every round, because the open that
    // handles the retry clears them, as checked below. The retry count is left alone and grows
    // from round to round.
    SmartCard::cccPending = 1;
    cccError = 1;
    ASSERT_EQ(smartCard_->open(READER_CONTACTLESS), 0);
    EXPECT_EQ(SmartCard::cccPending.load(), 0);
    EXPECT_EQ(cccError.load(), 0);
    EXPECT_TRUE(capture.contains("cccError[1], CCC Timer[" + std::to_string(n) + "], "));
  }
  // The wait starts at 300000 and doubles with each retry. The sixth reaches 9600000, and the
  // seventh stays there instead of going to 19200000. Slept for real, these waits would take 28.5
  // seconds.
  const std::vector<unsigned> expected = {300000, 600000, 1200000, 2400000, 4800000, 9600000, 9600000};
  EXPECT_EQ(g_sleeps, expected);
  // One search from the first open plus one for each of the 7 retries. The first open does not
  // wait, so there are only 7 sleeps.
  EXPECT_EQ(driverCalls("contactless_card_search_target_begin"), 8u);
  EXPECT_EQ(capture.count("ccc waiting"), 7u);
}

TEST_F(Reader, CccRetryPollingFailureClosesTheReader) {
  ASSERT_EQ(smartCard_->open(READER_CONTACTLESS), 0);
  // Read before the failing open, because the log line names the handle that was in use at that
  // time.
  const int handle = SmartCard::m_ContactlessReaderHandle;
  SmartCard::cccPending = 1;
  cccError = 1;
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACTLESS_SEARCH, 1, -20), 0);
  LogCapture capture;
  EXPECT_EQ(smartCard_->open(READER_CONTACTLESS), -1);
  EXPECT_EQ(SmartCard::m_ContactlessSlotState.load(), 0);
  char expected[96];
  // The driver code -20 is logged without its sign and in hex: 20 is 0x14.
  snprintf(expected, sizeof expected, "contactless_card_search_target_begin error,Handler[%d], error[14]", handle);
  EXPECT_TRUE(capture.contains(expected));
}

// With both arguments 1, one call opens the contact reader, powers the card and takes protocol and
// ATR from it, so the test sets no card type or state itself.
TEST_F(Reader, DirectPowerOnOpensAndPowersTheContactCard) {
  insertContact(cardtest::kAtrT1);
  EXPECT_EQ(smartCard_->openContactDirect(1, 1), 0);
  EXPECT_EQ(SmartCard::directPowerOn.load(), 1);
  EXPECT_EQ(SmartCard::m_CardType.load(), CARD_CONTACT);
  EXPECT_EQ(SmartCard::m_ContactCardState.load(), 1);
  EXPECT_EQ(SmartCard::m_CardProtocol.load(), SCARD_PROTOCOL_T1);
  uint8_t atr[128];
  // The length must be right before the next line reads four bytes from the buffer.
  ASSERT_EQ(SmartCard::getAtr(atr), 4);
  EXPECT_EQ(toHex(Bytes(atr, atr + 4)), toHex(cardtest::kAtrT1));
}

// -2 tells a failed power-on from a failed open, which gives -1. The reader that had just been
// opened is closed again, so the caller has nothing to undo.
TEST_F(Reader, DirectPowerOnFailureClosesTheContactReader) {
  insertContact();
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACT_POWER_ON, 1, 0), 0);
  LogCapture capture;
  EXPECT_EQ(smartCard_->openContactDirect(1, 1), -2);
  EXPECT_TRUE(capture.contains("contact card poweron error"));
  EXPECT_EQ(SmartCard::m_ContactSlotState.load(), 0);
  EXPECT_EQ(SmartCard::m_ContactReaderHandle.load(), -1);
  EXPECT_EQ(driverCalls("smart_card_close"), 1u);
}

// Only the pair 1, 1 powers the card. A first argument of 2 opens the contactless reader, a second
// argument of 0 leaves the contact card unpowered, and an unknown reader gives -3 as in open.
// Starting with directPowerOn at 1 shows that a plain open clears it.
TEST_F(Reader, OtherModesOfDirectOpenAreAPlainOpen) {
  SmartCard::directPowerOn = 1;
  EXPECT_EQ(smartCard_->openContactDirect(2, 1), 0);
  EXPECT_EQ(SmartCard::m_ContactlessSlotState.load(), 1);
  EXPECT_EQ(SmartCard::m_ContactSlotState.load(), 0);
  EXPECT_EQ(smartCard_->openContactDirect(1, 0), 0);
  EXPECT_EQ(SmartCard::m_ContactSlotState.load(), 1);
  EXPECT_EQ(SmartCard::directPowerOn.load(), 0);
  EXPECT_EQ(smartCard_->openContactDirect(7, 1), -3);
}

TEST_F(Reader, ProtocolComesFromTheAtr) {
  const struct {
    Bytes atr;
    // The third case is an ATR of one byte, too short to name a protocol, and falls back to T0.
    uint8_t protocol;
  } cases[] = {{cardtest::kAtrT0, SCARD_PROTOCOL_T0}, {cardtest::kAtrT1, SCARD_PROTOCOL_T1}, {{0x3B}, SCARD_PROTOCOL_T0}};
  for (const auto& c : cases) {
    // The reader stays open after each round, so it is closed here to let the next card start from
    // a fresh open and power-on.
    smartCard_->Close(READER_BOTH);
    insertContact(c.atr);
    ASSERT_EQ(smartCard_->open(READER_CONTACT), 0);
    SmartCard::m_CardType = CARD_CONTACT;
    SmartCard::m_ContactCardState = 2;
    EXPECT_EQ(smartCard_->PowerOn(), 0);
    EXPECT_EQ(SmartCard::m_CardProtocol.load(), c.protocol);
    EXPECT_EQ(SmartCard::m_AtrLength.load(), static_cast<int>(c.atr.size()));
    // Powered already: nothing more is asked of the driver.
    const size_t powerOns = driverCalls("smart_card_power_on");
    EXPECT_EQ(smartCard_->PowerOn(), 0);
    // Compared with the count taken just before, not with 1, because the driver records add up
    // over the cases.
    EXPECT_EQ(driverCalls("smart_card_power_on"), powerOns);
  }
}

TEST_F(Reader, ContactlessPowerOnAttachesAndKeepsTheActivationBytes) {
  attachContactless();
  EXPECT_EQ(SmartCard::m_ContactlessCardState.load(), 1);
  uint8_t atr[128];
  ASSERT_EQ(SmartCard::getAtr(atr), static_cast<int>(cardtest::kContactlessActivation.size()));
  // Four bytes are compared with the whole constant, so this passes only while
  // kContactlessActivation is four bytes long.
  EXPECT_EQ(toHex(Bytes(atr, atr + 4)), toHex(cardtest::kContactlessActivation));
  EXPECT_EQ(tvx_sim_contactless_attached(), 1);
}

// Four ways to fail: contact reader closed, contactless reader closed, no card type chosen, and
// reader open without a card. Each must log exactly one line, so a further PowerOn call here
// changes the final count.
TEST_F(Reader, PowerOnFailures) {
  LogCapture capture;
  SmartCard::m_CardType = CARD_CONTACT;  // reader closed
  EXPECT_EQ(smartCard_->PowerOn(), -1);
  SmartCard::m_CardType = CARD_CONTACTLESS;
  EXPECT_EQ(smartCard_->PowerOn(), -1);
  SmartCard::m_CardType = CARD_NONE;
  EXPECT_EQ(smartCard_->PowerOn(), -1);
  ASSERT_EQ(smartCard_->open(READER_CONTACTLESS), 0);  // open, but no card in the field
  SmartCard::m_CardType = CARD_CONTACTLESS;
  EXPECT_EQ(smartCard_->PowerOn(), -1);
  EXPECT_EQ(capture.count("SmartCard PowerOn fail"), 4u);
}

TEST_F(Reader, ContactPowerOffKeepsTheCardInsertedButUnpowered) {
  insertContact();
  ASSERT_EQ(smartCard_->openContactDirect(1, 1), 0);
  EXPECT_EQ(smartCard_->PowerOff(READER_CONTACT), 0);
  EXPECT_EQ(SmartCard::m_CardType.load(), CARD_NONE);
  EXPECT_EQ(SmartCard::m_ContactCardState.load(), 2);
  EXPECT_EQ(tvx_sim_contact_powered(0), 0);
}

struct DetachCase {
  const char* name;
  // 0 never detaches, 1 detaches regardless of detachAllowed, and 2 leaves the choice to
  // detachAllowed.
  int detachMust;
  uint8_t detachAllowed;
  bool cccRetry;
  size_t detaches;
  // A field reset takes the place of the detach during a CCC retry, so no case has both. For
  // example, detachMust 2 with detachAllowed 0 gives 0 detaches and 1 reset during a retry, but
  // neither without one.
  int fieldResets;
};

void PrintTo(const DetachCase& c, std::ostream* os) { *os << c.name; }

class ReaderDetach : public Reader, public ::testing::WithParamInterface<DetachCase> {};

TEST_P(ReaderDetach, PowerOffFollowsTheDetachPolicy) {
  attachContactless();
  // Set only after the card is attached, because open rewrites some of these flags and would undo
  // the case.
  detachMust = GetParam().detachMust;
  SmartCard::detachAllowed = GetParam().detachAllowed;
  SmartCard::cccPending = GetParam().cccRetry;
  cccError = GetParam().cccRetry;
  EXPECT_EQ(smartCard_->PowerOff(READER_CONTACTLESS), 0);
  EXPECT_EQ(driverCalls("contactless_card_detach_target"), GetParam().detaches);
  EXPECT_EQ(tvx_sim_contactless_field_resets(), GetParam().fieldResets);
  // The card ends as present but unpowered whether or not it was detached.
  EXPECT_EQ(SmartCard::m_ContactlessCardState.load(), 2);
  EXPECT_EQ(SmartCard::m_CardType.load(), CARD_NONE);
}

INSTANTIATE_TEST_SUITE_P(
    Policy, ReaderDetach,
    ::testing::Values(DetachCase{"AllowedByDefault", 2, 1, false, 1, 0},
                      DetachCase{"NotAllowed", 2, 0, false, 0, 0},
                      DetachCase{"NotAllowedDuringCccRetry", 2, 0, true, 0, 1},
                      DetachCase{"AlwaysDetach", 1, 0, true, 1, 0},
                      DetachCase{"NeverDetach", 0, 1, false, 0, 0},
                      DetachCase{"NeverDetachDuringCccRetry", 0, 1, true, 0, 1}),
    [](const ::testing::TestParamInfo<DetachCase>& info) { return std::string(info.param.name); });

// During a retry, Close resets the field but leaves the driver reader open and only marks it in
// contactlessClosed, so the next open can resume with the back-off. It also leaves antiShakeEnable
// alone, which a full close clears.
TEST_F(Reader, CloseDuringCccRetryKeepsTheContactlessReaderOpen) {
  attachContactless();
  SmartCard::cccPending = 1;
  cccError = 1;
  SmartCard::detachAllowed = 0;
  SmartCard::antiShakeEnable = 1;
  smartCard_->Close(READER_CONTACTLESS);
  EXPECT_EQ(tvx_sim_contactless_field_resets(), 1);
  EXPECT_EQ(SmartCard::m_ContactlessSlotState.load(), 1);
  EXPECT_EQ(SmartCard::contactlessClosed.load(), 1);
  EXPECT_EQ(SmartCard::antiShakeEnable.load(), 1);
  EXPECT_EQ(driverCalls("contactless_card_close"), 0u);

  LogCapture capture;
  // With contactlessClosed set, a second Close returns early; the search has been ended just once
  // over both calls.
  smartCard_->Close(READER_CONTACTLESS);
  EXPECT_EQ(driverCalls("contactless_card_search_target_end"), 1u);
  EXPECT_TRUE(capture.contains("contactless have closed, do nothing"));
  EXPECT_EQ(SmartCard::m_ContactlessSlotState.load(), 1);

  // The next open waits the back-off and polls again. The card leaves the field first, so the
  // stand-in's poll does not find it and end the search before the check, however slow the host.
  ASSERT_EQ(tvx_sim_contactless_remove(), 0);
  EXPECT_EQ(smartCard_->open(READER_CONTACTLESS), 0);
  // A single entry with the first back-off step: neither Close slept, and this is the first retry.
  EXPECT_EQ(g_sleeps, std::vector<unsigned>{300000});
  EXPECT_EQ(SmartCard::contactlessClosed.load(), 0);
  EXPECT_EQ(tvx_sim_contactless_polling(), 1);
}

TEST_F(Reader, CloseBothPowersOffAndResetsTheReaderState) {
  insertContact();
  ASSERT_EQ(smartCard_->openContactDirect(1, 1), 0);
  ASSERT_EQ(smartCard_->open(READER_CONTACTLESS), 0);
  // Values that differ from the closed state, so the checks below can see Close put them back;
  // detachMust returns to 2, not 0.
  SmartCard::contactInsertDuringContactless = 1;
  SmartCard::antiShakeEnable = 1;
  detachMust = 1;
  smartCard_->Close(READER_BOTH);
  EXPECT_EQ(driverCalls("smart_card_power_off"), 1u);
  EXPECT_EQ(driverCalls("smart_card_close"), 1u);
  EXPECT_EQ(driverCalls("contactless_card_search_target_end"), 1u);
  EXPECT_EQ(driverCalls("contactless_card_close"), 1u);
  EXPECT_EQ(SmartCard::m_ContactSlotState.load(), 0);
  EXPECT_EQ(SmartCard::m_ContactCardState.load(), 0);
  EXPECT_EQ(SmartCard::m_ContactlessSlotState.load(), 0);
  EXPECT_EQ(SmartCard::m_ContactReaderHandle.load(), -1);
  EXPECT_EQ(SmartCard::m_ContactlessReaderHandle.load(), -1);
  EXPECT_EQ(SmartCard::contactInsertDuringContactless.load(), 0);
  EXPECT_EQ(SmartCard::antiShakeEnable.load(), 0);
  EXPECT_EQ(detachMust.load(), 2);
  EXPECT_EQ(SmartCard::m_CardType.load(), CARD_NONE);
}

TEST_F(Reader, AdoptedHandles) {
  // Refused for its last argument: 2 is not accepted for the contact reader, while the contactless
  // call below passes with 5. The next call fails because 3 is no reader.
  EXPECT_EQ(smartCard_->setSmartCardhandle(1, 5, 0, 2), -1);
  EXPECT_EQ(smartCard_->setSmartCardhandle(3, 5, 0, 0), -1);
  EXPECT_EQ(smartCard_->setSmartCardhandle(2, 9, 0, 5), 0);  // no protocol check for contactless
  EXPECT_EQ(SmartCard::m_ContactlessReaderHandle.load(), 9);
  EXPECT_EQ(SmartCard::m_ContactlessSlotState.load(), 1);
  EXPECT_EQ(SmartCard::m_ContactlessCardState.load(), 1);
  EXPECT_EQ(SmartCard::m_CardType.load(), CARD_CONTACTLESS);
  // Handle 9 was never opened in the driver. Left in place, TearDown would try to close it.
  SmartCard::m_ContactlessSlotState = 0;  // not ours to close
  SmartCard::m_ContactlessReaderHandle = -1;

  insertContact(cardtest::kAtrT1);
  // Opened directly in the driver, so SmartCard first learns of the handle when it adopts it.
  // Adopting must also power the card and read its protocol, as the checks below show.
  const int handle = smart_card_open(0, nullptr, nullptr);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(smartCard_->setSmartCardhandle(1, handle, 1, 0), 0);  // powered by the kernel
  EXPECT_EQ(SmartCard::m_ContactCardState.load(), 1);
  EXPECT_EQ(SmartCard::m_CardProtocol.load(), SCARD_PROTOCOL_T1);
  EXPECT_EQ(tvx_sim_contact_powered(0), 1);
}

TEST_F(Reader, PresenceQueryAndTransactionReset) {
  // The query works with the reader closed; this test never calls open.
  EXPECT_EQ(smartCard_->queryContactCardPresence(), 0);
  insertContact();
  EXPECT_EQ(smartCard_->queryContactCardPresence(), 1);

  smartCard_->stopDisabled = 1;
  smartCard_->stopFlag = 1;
  SmartCard::directPowerOn = 1;
  SmartCard::blockCmd = 1;
  SmartCard::haveBlockedCmd = 1;
  SmartCard::cardTapped = 1;
  cardRet = 0;
  // -1 is the expected result here, not a sign that the reset failed: the flags are cleared and
  // cardRet goes back to -1 as well.
  EXPECT_EQ(smartCard_->resetForTransaction(), -1);
  // One sum checks all six flags; it proves each is 0 as long as none can be negative.
  EXPECT_EQ(smartCard_->stopDisabled.load() + smartCard_->stopFlag.load() + SmartCard::directPowerOn.load() +
                SmartCard::blockCmd.load() + SmartCard::haveBlockedCmd.load() + SmartCard::cardTapped.load(),
            0);
  EXPECT_EQ(cardRet.load(), -1);
  // 255 stands for no card type, even though a contact card is still inserted: presence alone does
  // not select a type.
  EXPECT_EQ(smartCard_->getCardType(), 255);
  smartCard_->setLastError(L3_STOP);
  EXPECT_EQ(smartCard_->getLastError(), L3_STOP);
}

}  // namespace
