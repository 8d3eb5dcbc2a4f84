// Offline plaintext PIN through the CVM step: the stand-in PIN pad makes real format-0 blocks under
// the test key set, a scripted card answers GET DATA and VERIFY, and the tests read the store, the
// commands the card saw and the stand-in's record of the PIN-pad calls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OfflinePinTestSupport.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"
#include "tolvexan_sim.h"

namespace {

using pintest::Bytes;
using pintest::plaintextPinBlock;
using pintest::TestKeySet;
using risktest::ScriptedCard;
using risktest::toHex;

struct PinAnswer {
  int kind;
  const char* digits;
};

// A card with PIN try counter answer and VERIFY answers in order (the last repeats); it keeps the
// data of every VERIFY.
class PinCard {
 public:
  PinCard(std::string tryCounter, std::vector<std::string> verifyAnswers)
      : tryCounter_(std::move(tryCounter)), verifyAnswers_(std::move(verifyAnswers)) {}

  std::shared_ptr<vcard::Card> card() {
    return std::make_shared<ScriptedCard>([this](const std::string& command) -> std::string {
      if (command == "80CA9F1700") return tryCounter_;
      if (command.rfind("00200080", 0) == 0) {
        verified.push_back(command.substr(10));
        const size_t index = verified.size() - 1;
        return verifyAnswers_[index < verifyAnswers_.size() ? index : verifyAnswers_.size() - 1];
      }
      return "6D00";
    });
  }

  std::vector<std::string> verified;  // VERIFY data as hex

 private:
  std::string tryCounter_;
  std::vector<std::string> verifyAnswers_;
};

// Inserts the card, sets up the purchase, runs the CVM list up to the PIN entry and the entry.
void run(risktest::StepRig& rig, PinCard& card, const std::string& rules, const std::vector<PinAnswer>& answers) {
  ASSERT_TRUE(rig.insert(card.card()));
  pintest::setUpPurchase(rig, rules);
  for (const PinAnswer& answer : answers) tvx_sim_pinpad_queue_answer(answer.kind, answer.digits);
  rig.verify().execute();
  if (rig.status() == PROCESS_STATUS_CONTINUE && rig.info() == EMV_OFFLINE_PIN) rig.verify().processOfflinePIN();
}

struct VerifyCase {
  const char* name;
  const char* tryCounter;                 // GET DATA answer
  std::vector<PinAnswer> answers;         // PIN-pad answers in order
  std::vector<std::string> verifyAnswers; // card answers to VERIFY in order
  std::string rules;                      // CVM rules after the amounts
  int status;
  int info;
  const char* cvmResults;
  const char* tvr;
  std::vector<std::string> pins;          // PINs the card was sent, in order
  int tryCounterAfter;
};

TEST(OfflinePinPlaintextTest, VerifyOutcomes) {
  TestKeySet keys;
  const std::vector<VerifyCase> cases = {
      {"correct PIN", "9F1701039000", {{TVX_SIM_PIN_DIGITS, "1234"}}, {"9000"}, "0100",
       PROCESS_STATUS_CONTINUE, EMV_RISK_MANAGE, "010002", "0000000000", {"1234"}, 3},
      {"wrong PIN then correct", "9F1701039000", {{TVX_SIM_PIN_DIGITS, "1111"}, {TVX_SIM_PIN_DIGITS, "1234"}},
       {"63C2", "9000"}, "0100", PROCESS_STATUS_CONTINUE, EMV_RISK_MANAGE, "010002", "0000000000",
       {"1111", "1234"}, 2},
      {"try limit exceeded by three wrong PINs", "9F1701039000", {{TVX_SIM_PIN_DIGITS, "9999"}},
       {"63C2", "63C1", "63C0"}, "0100", PROCESS_STATUS_CONTINUE, EMV_RISK_MANAGE, "010001", "0000A00000",
       {"9999", "9999", "9999"}, 0},
      {"card blocks the PIN (6983)", "9F1701039000", {{TVX_SIM_PIN_DIGITS, "1234"}}, {"6983"}, "0100",
       PROCESS_STATUS_CONTINUE, EMV_RISK_MANAGE, "010001", "0000A00000", {"1234"}, 3},
      {"6984 counts as the try limit", "9F1701039000", {{TVX_SIM_PIN_DIGITS, "1234"}}, {"6984"}, "0100",
       PROCESS_STATUS_CONTINUE, EMV_RISK_MANAGE, "010001", "0000A00000", {"1234"}, 3},
      {"a failed PIN with bit 40 tries the next rule", "9F1701039000", {{TVX_SIM_PIN_DIGITS, "1234"}},
       {"6983"}, "41001F00", PROCESS_STATUS_CONTINUE, EMV_RISK_MANAGE, "1F0002", "0000200000", {"1234"}, 3},
      {"unexpected status word", "9F1701039000", {{TVX_SIM_PIN_DIGITS, "1234"}}, {"6A80"}, "0100",
       PROCESS_STATUS_ERROR, ERR_PIN_VERIFY, "010001", "0000000000", {"1234"}, 3},
      {"63 without a try count", "9F1701039000", {{TVX_SIM_PIN_DIGITS, "1234"}}, {"6300"}, "0100",
       PROCESS_STATUS_ERROR, ERR_PIN_VERIFY, "010001", "0000000000", {"1234"}, 3},
      {"try counter 0 before entry", "9F1701009000", {{TVX_SIM_PIN_DIGITS, "1234"}}, {"9000"}, "0100",
       PROCESS_STATUS_CONTINUE, EMV_RISK_MANAGE, "010001", "0000A00000", {}, 0},
      {"no try counter from the card", "6A88", {{TVX_SIM_PIN_DIGITS, "1234"}}, {"9000"}, "0100",
       PROCESS_STATUS_CONTINUE, EMV_RISK_MANAGE, "010002", "0000000000", {"1234"}, 0},
      {"PIN entry cancelled", "9F1701039000", {{TVX_SIM_PIN_CANCEL, ""}}, {"9000"}, "0100",
       PROCESS_STATUS_ERROR, ERR_PIN_CANCELLED, "010001", "0000000000", {}, 3},
      {"PIN entry timed out", "9F1701039000", {{TVX_SIM_PIN_TIMEOUT, ""}}, {"9000"}, "0100",
       PROCESS_STATUS_ERROR, ERR_PIN_TIMEOUT, "010001", "0000000000", {}, 3},
      {"PIN bypassed", "9F1701039000", {{TVX_SIM_PIN_NONE, ""}}, {"9000"}, "0100",
       PROCESS_STATUS_CONTINUE, EMV_RISK_MANAGE, "010001", "0000880000", {}, 3},
      {"PIN bypassed, next rule no CVM", "9F1701039000", {{TVX_SIM_PIN_NONE, ""}}, {"9000"}, "41001F00",
       PROCESS_STATUS_CONTINUE, EMV_RISK_MANAGE, "1F0002", "0000080000", {}, 3},
  };
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    risktest::StepRig rig;
    PinCard card(c.tryCounter, c.verifyAnswers);
    run(rig, card, c.rules, c.answers);
    EXPECT_EQ(rig.status(), c.status);
    EXPECT_EQ(rig.info(), c.info);
    EXPECT_EQ(rig.cvmResults(), c.cvmResults);
    EXPECT_EQ(rig.tvr(), c.tvr);
    std::vector<std::string> expected;
    for (const std::string& pin : c.pins) expected.push_back(toHex(plaintextPinBlock(pin)));
    EXPECT_EQ(card.verified, expected);
    EXPECT_EQ(rig.data().offlinePinTryCounter.load(), c.tryCounterAfter);
  }
}

}  // namespace
