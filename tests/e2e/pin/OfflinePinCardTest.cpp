// Offline PIN against virtual cards read as a terminal reads them: the card's own CVM list, key
// recovery from its certificates with the authority key of its profile, and the card deciphering
// an enciphered PIN with its private key (the ICC PIN encipherment key, or the ICC key when it has
// none) and checking the block's format and its challenge, and keeping its own try counter.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OfflinePinTestSupport.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"
#include "tolvexan_sim.h"
#include "vcard/Card.h"

namespace {

using pintest::Bytes;
using pintest::readCard;
using risktest::StepRig;

const std::string kPinKeyCard = std::string(VCARD_PROFILES) + "/contact-offline-pin.json";  // PIN 1234
const std::string kIccKeyCard = std::string(PIN_PROFILES) + "/contact-offline-pin-icc-key.json";  // PIN 8461

// VERIFY headers (CLA INS P1 P2 Lc) the card received.
std::vector<std::string> verifyHeaders(const std::vector<std::string>& commands) {
  std::vector<std::string> headers;
  for (const std::string& command : commands) {
    if (command.rfind("0020", 0) == 0) headers.push_back(command.substr(0, 10));
  }
  return headers;
}

struct CardCase {
  const char* name;
  std::string profile;
  std::string rules;
  std::vector<std::string> pins;  // entered in order
  const char* cvmResults;
  const char* tvr;
  std::vector<std::string> verifies;  // VERIFY headers
  int challenges;                     // GET CHALLENGE commands
  size_t pinKeyLength;                // iccPinPK recovered
  size_t iccKeyLength;                // iccPK recovered
};

TEST(OfflinePinCardTest, CardsVerifyThePin) {
  const std::vector<CardCase> cases = {
      {"enciphered PIN under the ICC PIN key", kPinKeyCard, "", {"1234"}, "440302", "0000000000",
       {"0020008860"}, 1, 96, 0},
      {"enciphered PIN under the ICC key", kIccKeyCard, "", {"8461"}, "440302", "0000000000", {"0020008880"}, 1,
       0, 128},
      {"plaintext PIN", kPinKeyCard, "0100", {"1234"}, "010002", "0000000000", {"0020008008"}, 0, 0, 0},
      {"wrong enciphered PIN then correct (63C2)", kPinKeyCard, "", {"1111", "1234"}, "440302", "0000000000",
       {"0020008860", "0020008860"}, 2, 96, 0},
      {"wrong PIN under the ICC key then correct", kIccKeyCard, "", {"1234", "8461"}, "440302", "0000000000",
       {"0020008880", "0020008880"}, 2, 0, 128},
      {"wrong plaintext PIN then correct", kIccKeyCard, "0100", {"0000", "8461"}, "010002", "0000000000",
       {"0020008008", "0020008008"}, 0, 0, 0},
      {"try limit exceeded", kPinKeyCard, "0100", {"9999", "9999", "9999"}, "010001", "0000A00000",
       {"0020008008", "0020008008", "0020008008"}, 0, 0, 0},
  };
  pintest::TestKeySet keys;
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.name);
    StepRig rig;
    readCard(rig, c.profile, c.rules);
    for (const std::string& pin : c.pins) tvx_sim_pinpad_queue_answer(TVX_SIM_PIN_DIGITS, pin.c_str());
    rig.clearCommands();
    rig.verify().execute();
    ASSERT_EQ(rig.info(), EMV_OFFLINE_PIN);
    rig.verify().processOfflinePIN();
    EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
    EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);
    EXPECT_EQ(rig.cvmResults(), c.cvmResults);
    EXPECT_EQ(rig.tvr(), c.tvr);
    const std::vector<std::string> commands = rig.commands();
    EXPECT_EQ(verifyHeaders(commands), c.verifies);
    EXPECT_EQ(static_cast<int>(std::count(commands.begin(), commands.end(), "0084000000")), c.challenges);
    EXPECT_EQ(rig.data().iccPinPK.size(), c.pinKeyLength);
    EXPECT_EQ(rig.data().iccPK.size(), c.iccKeyLength);
    EXPECT_EQ(rig.data().offlinePinVerified.load(), c.tvr == std::string("0000000000") ? 1 : -1);
  }
}

TEST(OfflinePinCardTest, BlockedPinIsNotEnteredAgain) {
  pintest::TestKeySet keys;
  StepRig rig;
  readCard(rig, kPinKeyCard, "0100");
  tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "9999");
  rig.verify().execute();
  rig.verify().processOfflinePIN();
  ASSERT_EQ(rig.tvr(), "0000A00000");

  // The same card again: its try counter 9F17 is 0, so no PIN is asked for.
  rig.setTag(TAG_95, "0000000000");
  rig.setTag(TAG_9B, "0000");
  tvx_sim_record_clear();
  rig.verify().execute();
  EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);
  EXPECT_EQ(rig.tag(TAG_9F17), "00");
  EXPECT_EQ(rig.tvr(), "0000A00000");
  EXPECT_TRUE(pintest::pinpadCalls().empty());
}

TEST(OfflinePinCardTest, CancelTimeOutAndBypassOnTheCard) {
  struct Case {
    const char* name;
    int kind;
    int status;
    int info;
    const char* tvr;
  };
  const std::vector<Case> cases = {
      {"cancel", TVX_SIM_PIN_CANCEL, PROCESS_STATUS_ERROR, ERR_PIN_CANCELLED, "0000000000"},
      {"time-out", TVX_SIM_PIN_TIMEOUT, PROCESS_STATUS_ERROR, ERR_PIN_TIMEOUT, "0000000000"},
      // Bypass of the enciphered PIN; the plaintext rule after it asks again and is bypassed too,
      // signature then succeeds.
      {"bypass", TVX_SIM_PIN_NONE, PROCESS_STATUS_CONTINUE, EMV_RISK_MANAGE, "0000080000"},
  };
  pintest::TestKeySet keys;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepRig rig;
    readCard(rig, kPinKeyCard, "");
    tvx_sim_pinpad_answer(c.kind, "");
    rig.verify().execute();
    ASSERT_EQ(rig.info(), EMV_OFFLINE_PIN);
    rig.verify().processOfflinePIN();
    if (rig.status() == PROCESS_STATUS_CONTINUE && rig.info() == EMV_OFFLINE_PIN) rig.verify().processOfflinePIN();
    EXPECT_EQ(rig.status(), c.status);
    EXPECT_EQ(rig.info(), c.info);
    EXPECT_EQ(rig.tvr(), c.tvr);
    EXPECT_TRUE(verifyHeaders(rig.commands()).empty());
  }
}

}  // namespace
