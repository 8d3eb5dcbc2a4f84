// Contact transactions from processing restrictions to the start of action analysis, on the kernel's
// own store and card reader: a virtual card read as initiation and record reading leave it, the
// controller's passes over processing restrictions, cardholder verification and terminal risk
// management, and the application's answers through the kernel interface at the pauses. Action
// analysis itself is not run here; the flow ends where the controller hands over to it.
//
// Expected TVR/TSI/CVM Results are derived by hand (EMV 4.3 Book 3, Annex C4-C6).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/KernelApi.h"
#include "api/KernelStartup.h"
#include "control/PassActions.h"
#include "control/ProcessPass.h"
#include "support/RiskStepRig.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"
#include "tolvexan_sim.h"

namespace {

using risktest::LogEntry;
using risktest::PinnedRandom;
using risktest::StepRig;

constexpr char kAid[] = "A0000000031010";
constexpr char kGetAtc[] = "80CA9F3600";
constexpr char kGetLastOnlineAtc[] = "80CA9F1300";

// The controller's way to the steps: the three steps under test run for real, action analysis and
// the rest are only recorded (they keep the status as it stands).
class RiskPassActions : public PassActions {
 public:
  explicit RiskPassActions(StepRig& rig) : rig_(rig) {}

  void runStep(StepCall call) override {
    switch (call) {
      case StepCall::RestrictExecute: calls.push_back("restrict"); rig_.restrictions().execute(); break;
      case StepCall::VerifyExecute: calls.push_back("verify"); rig_.verify().execute(); break;
      case StepCall::VerifyOfflinePIN: calls.push_back("offline PIN"); rig_.verify().processOfflinePIN(); break;
      case StepCall::VerifyAfterOnlineEncPIN:
        calls.push_back("after online PIN");
        rig_.verify().processAfterOnlineEncPIN();
        break;
      case StepCall::VerifyAfterByPassConfirm:
        calls.push_back("after bypass");
        rig_.verify().processAfterByPassConfirm();
        break;
      case StepCall::VerifyAfterIDCheck: calls.push_back("after ID check"); rig_.verify().processAfterIDCheck(); break;
      case StepCall::RiskManageExecute: calls.push_back("risk"); rig_.risk().execute(); break;
      case StepCall::TransactionExecute: calls.push_back("action analysis"); break;
      default: calls.push_back("unexpected step"); break;
    }
  }
  void beepRemoveCard() override {}
  void beepError() override {}
  bool takeContactInsertDuringContactless() override { return false; }
  void deliver(const uint8_t* record) override { reports.push_back({record[0], record[1]}); }

  std::vector<std::string> calls;
  std::vector<std::pair<int, int>> reports;

 private:
  StepRig& rig_;
};

// The card: one application whose AFL names one record with these data objects ("" leaves one out).
std::string cardProfile(const std::map<std::string, std::string>& changes, const std::string& lastOnlineAtc,
                        int atc) {
  std::map<std::string, std::string> record = {
      {"5A", "4761739001010010"}, {"5F34", "01"},   {"5F24", "301231"}, {"5F25", "200101"},
      {"5F28", "0840"},           {"9F07", "FF00"}, {"9F08", "0002"},   {"9F42", "0840"},
      {"8E", "000000000000000042031E031F00"},
  };
  for (const auto& change : changes) {
    if (change.second.empty()) {
      record.erase(change.first);
    } else {
      record[change.first] = change.second;
    }
  }
  std::string data;
  for (const auto& item : record) {
    if (!data.empty()) data += ", ";
    data += "\"" + item.first + "\": \"" + item.second + "\"";
  }
  return std::string(R"({
    "contact": {"atr": "3B8A8131FE45564341524420454D56318C", "protocol": "T=1"},
    "applications": [{
      "aid": "A0000000031010",
      "fci": {"50": "5643415244"},
      "gpo": {"format": 1, "aip": "5800", "afl": "08010100"},
      "records": [{"sfi": 1, "record": 1, "data": {)") +
         data + R"(}}],
      "getData": {"9F13": ")" + lastOnlineAtc + R"("},
      "atc": )" + std::to_string(atc) + R"(,
      "cryptogramKey": "0123456789ABCDEFFEDCBA9876543210"
    }]})";
}

// An answer the application gives at a pause, through the kernel interface.
struct Pause {
  int info;                     // the step the pass reports
  std::function<int()> answer;  // the interface call; its result must be 0
};

struct FlowCase {
  const char* name;
  std::map<std::string, std::string> card;  // record changes
  std::function<void(StepRig&)> terminal;   // terminal changes after the defaults
  std::vector<Pause> pauses;
  const char* cvmResults;
  const char* tvr;
  const char* tsi;
  std::vector<std::string> commands;  // sent during the passes
  bool signature;
  const char* lastOnlineAtc = "0000";
  int atc = 0;
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

// Terminal: attended (22), signature and no-CVM but no PIN (9F33 byte 2 28), US dollars, a purchase
// of 100.00 on 15 June 2025 with a floor limit of 200.00 and no random selection.
void terminalDefaults(StepRig& rig) {
  rig.setTag(TAG_9F33, "E028C8");
  rig.setTag(TAG_9F35, "22");
  rig.setTag(TAG_9F40, "6000F0A001");
  rig.setTag(TAG_9F1A, "0840");
  rig.setTag(TAG_5F2A, "0840");
  rig.setTag(TAG_9A, "250615");
  rig.setTag(TAG_9F09, "0002");
  rig.setTag(TAG_9F1B, "00004E20");
  rig.data().setTransactionType(0x00);
  rig.data().setAmountAuthorised(10000);
  TerminalParams& params = rig.data().termParams;
  std::memset(params.thresholdValue, 0, sizeof params.thresholdValue);
  params.targetPercent = 0;
  params.maxTargetPercent = 0;
  params.onlinePinCapable = 1;
}

void withPinPadForOnlinePin(StepRig& rig) { rig.setTag(TAG_9F33, "E068C8"); }

const auto kDefaults = [](StepRig&) {};

std::vector<FlowCase> flowCases() {
  std::vector<FlowCase> cases = {
      {"signature", {}, kDefaults, {}, "1E0300", "0000000000", "4800", {}, true},
      {"online PIN entered",
       {},
       withPinPadForOnlinePin,
       {{EMV_ONLINE_ENC_PIN, [] { return emv_set_online_pin_entered(1); }}},
       "420300",
       "0000040000",
       "4800",
       {},
       false},
      {"online PIN not entered falls back to signature",
       {},
       withPinPadForOnlinePin,
       {{EMV_ONLINE_ENC_PIN, [] { return emv_set_online_pin_entered(0); }}},
       "1E0300",
       "0000080000",
       "4800",
       {},
       true},
      {"identity check confirmed",
       {{"8E", "000000000000000060001E03"}, {"9F61", "313233343536"}, {"9F62", "00"}},
       [](StepRig& r) { r.setTag(TAG_9F33, "E029C8"); },
       {{EMV_ID_CHECK, [] { return emv_set_id_check_result(1); }}},
       "600002",
       "0000000000",
       "4800",
       {},
       false},
      {"identity check refused falls back to signature",
       {{"8E", "000000000000000060001E03"}, {"9F61", "313233343536"}, {"9F62", "00"}},
       [](StepRig& r) { r.setTag(TAG_9F33, "E029C8"); },
       {{EMV_ID_CHECK, [] { return emv_set_id_check_result(0); }}},
       "1E0300",
       "0000000000",
       "4800",
       {},
       true},
      {"no CVM required", {{"8E", "00000000000000001F03"}}, kDefaults, {}, "1F0302", "0000000000", "4800", {},
       false},
      {"CVM failed", {{"8E", "00000000000000001E03"}}, [](StepRig& r) { r.setTag(TAG_9F33, "E008C8"); }, {},
       "3F0001", "0000800000", "4800", {}, false},
      {"no CVM list", {{"8E", ""}}, kDefaults, {}, "3F0000", "2000000000", "0800", {}, false},
      {"expired application", {{"5F24", "250614"}}, kDefaults, {}, "1E0300", "0040000000", "4800", {}, true},
      {"application not yet effective", {{"5F25", "250616"}}, kDefaults, {}, "1E0300", "0020000000", "4800", {},
       true},
      {"usage control refuses an international purchase",
       {{"5F28", "0250"}, {"9F07", "2900"}},
       kDefaults,
       {},
       "1E0300",
       "0010000000",
       "4800",
       {},
       true},
      {"application versions differ", {{"9F08", "0096"}}, kDefaults, {}, "1E0300", "0080000000", "4800", {},
       true},
      {"floor limit exceeded", {}, [](StepRig& r) { r.setTag(TAG_9F1B, "00002710"); }, {}, "1E0300",
       "0000008000", "4800", {}, true},
      {"floor limit exceeded by split sales",
       {},
       [](StepRig& r) {
         r.setTag(TAG_9F1B, "00003A98");  // 150.00
         r.writeLog({{"4761739001010010FFFF", 0x01, "000000005000", "250614"}});
       },
       {},
       "1E0300",
       "0000008000",
       "4800",
       {},
       true},
      {"card on the exception file",
       {},
       [](StepRig& r) {
         ExceptionFileEntry& entry = r.data().exceptionFileList.entries[0];
         std::memcpy(entry.pan, "4761739001010010FFF", sizeof entry.pan);
         entry.psn = 0x01;
         r.data().exceptionFileList.count = 1;
       },
       {},
       "1E0300",
       "1000000000",
       "4800",
       {},
       true},
  };
  // 9 after GET PROCESSING OPTIONS against a last online counter of 1: 8 offline, over both limits.
  FlowCase velocity{"velocity limits through GET DATA",
                    {{"9F14", "02"}, {"9F23", "04"}},
                    kDefaults,
                    {},
                    "1E0300",
                    "0000006000",
                    "4800",
                    {kGetAtc, kGetLastOnlineAtc},
                    true};
  velocity.lastOnlineAtc = "0001";
  velocity.atc = 8;
  cases.push_back(velocity);
  FlowCase newCard = velocity;
  newCard.name = "velocity of a new card";
  newCard.lastOnlineAtc = "0000";
  newCard.atc = 1;  // 2 after GET PROCESSING OPTIONS: 2 offline, within both limits
  newCard.tvr = "0008000000";
  cases.push_back(newCard);
  return cases;
}

class RiskFlow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(RiskFlow, RunsToActionAnalysis) {
  const FlowCase& c = GetParam();
  StepRig rig(emvData, scsCard);
  ASSERT_TRUE(rig.insert(risktest::profileCard(cardProfile(c.card, c.lastOnlineAtc, c.atc))));
  ASSERT_TRUE(rig.selectAndRead(kAid));
  terminalDefaults(rig);
  c.terminal(rig);

  RiskPassActions actions(rig);
  ProcessPass pass(rig.data(), actions);
  rig.data().setProcessContinue(EMV_DATA_AUTH);
  for (const Pause& pause : c.pauses) {
    pass.run();
    ASSERT_FALSE(actions.reports.empty());
    ASSERT_EQ(actions.reports.back(), std::make_pair(PROCESS_STATUS_CONTINUE, pause.info));
    EXPECT_EQ(pause.answer(), 0);
  }
  pass.run();
  ASSERT_FALSE(actions.reports.empty());
  EXPECT_EQ(actions.reports.back(), std::make_pair(PROCESS_STATUS_CONTINUE, EMV_TRANS_PROCESS));
  EXPECT_EQ(actions.reports.size(), c.pauses.size() + 1);
  ASSERT_FALSE(actions.calls.empty());
  EXPECT_EQ(actions.calls.back(), "action analysis");
  EXPECT_EQ(std::count(actions.calls.begin(), actions.calls.end(), "risk"), 1);
  EXPECT_EQ(std::count(actions.calls.begin(), actions.calls.end(), "unexpected step"), 0);

  EXPECT_EQ(rig.cvmResults(), c.cvmResults);
  EXPECT_EQ(rig.tvr(), c.tvr);
  EXPECT_EQ(rig.tsi(), c.tsi);
  EXPECT_EQ(rig.commands(), c.commands);
  EXPECT_EQ(emv_is_need_signature(), c.signature ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Contact, RiskFlow, ::testing::ValuesIn(flowCases()),
                         [](const ::testing::TestParamInfo<FlowCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             name.push_back(isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                           }
                           return name;
                         });

// Random selection with the kernel's random source fixed: 100.00 against a floor limit of 200.00,
// threshold 50.00, target 20 and maximum 80: 20 + 60 * 5000 / 15000 = 40. Byte 66 draws
// 10200 >> 8 = 39 (selected), byte 67 draws 40 (selected), byte 68 draws 40, byte 69 draws 41.
TEST(RiskFlowRandom, SelectsWithAFixedRandomSource) {
  const struct {
    uint8_t byte;
    const char* tvr;
  } draws[] = {{0x66, "0000001000"}, {0x68, "0000001000"}, {0x69, "0000000000"}};
  for (const auto& draw : draws) {
    SCOPED_TRACE(static_cast<int>(draw.byte));
    StepRig rig(emvData, scsCard);
    ASSERT_TRUE(rig.insert(risktest::profileCard(cardProfile({}, "0000", 0))));
    ASSERT_TRUE(rig.selectAndRead(kAid));
    terminalDefaults(rig);
    TerminalParams& params = rig.data().termParams;
    const uint8_t threshold[4] = {0x00, 0x00, 0x13, 0x88};
    std::memcpy(params.thresholdValue, threshold, 4);
    params.targetPercent = 20;
    params.maxTargetPercent = 80;
    PinnedRandom random(draw.byte);
    RiskPassActions actions(rig);
    ProcessPass pass(rig.data(), actions);
    rig.data().setProcessContinue(EMV_DATA_AUTH);
    pass.run();
    EXPECT_EQ(actions.reports.back(), std::make_pair(PROCESS_STATUS_CONTINUE, EMV_TRANS_PROCESS));
    EXPECT_EQ(rig.tvr(), draw.tvr);
  }
}

// The answers are refused outside their pause, and a refused answer changes nothing.
TEST(RiskFlowAnswers, AreTakenOnlyAtTheirPause) {
  StepRig rig(emvData, scsCard);
  ASSERT_TRUE(rig.insert(risktest::profileCard(cardProfile({}, "0000", 0))));
  ASSERT_TRUE(rig.selectAndRead(kAid));
  terminalDefaults(rig);
  withPinPadForOnlinePin(rig);
  RiskPassActions actions(rig);
  ProcessPass pass(rig.data(), actions);
  rig.data().setProcessContinue(EMV_DATA_AUTH);
  EXPECT_EQ(emv_set_online_pin_entered(1), -1);
  pass.run();
  ASSERT_EQ(actions.reports.back(), std::make_pair(PROCESS_STATUS_CONTINUE, EMV_ONLINE_ENC_PIN));
  EXPECT_EQ(emv_set_id_check_result(1), -1);
  EXPECT_EQ(emv_set_online_pin_entered(1), 0);
  pass.run();
  EXPECT_EQ(actions.reports.back(), std::make_pair(PROCESS_STATUS_CONTINUE, EMV_TRANS_PROCESS));
  EXPECT_EQ(emv_set_online_pin_entered(0), -1);
  EXPECT_EQ(rig.cvmResults(), "420300");
}

// A GET DATA that cannot be exchanged ends the transaction with the card-command error; the pass
// reports it and action analysis is not run.
TEST(RiskFlowErrors, FailedGetDataIsReported) {
  StepRig rig(emvData, scsCard);
  ASSERT_TRUE(rig.insert(risktest::profileCard(cardProfile({{"9F14", "02"}, {"9F23", "04"}}, "0000", 0))));
  ASSERT_TRUE(rig.selectAndRead(kAid));
  terminalDefaults(rig);
  RiskPassActions actions(rig);
  ProcessPass pass(rig.data(), actions);
  rig.data().setProcessContinue(EMV_DATA_AUTH);
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_IO_ERROR), 0);
  pass.run();
  EXPECT_EQ(actions.reports.back(), std::make_pair(PROCESS_STATUS_ERROR, ERR_CARD_COMMAND));
  EXPECT_EQ(std::count(actions.calls.begin(), actions.calls.end(), "action analysis"), 0);
  EXPECT_EQ(rig.cvmResults(), "1E0300");
}

// Processing restrictions that end the transaction end the pass before cardholder verification.
TEST(RiskFlowErrors, InvalidExpiryEndsBeforeCardholderVerification) {
  StepRig rig(emvData, scsCard);
  ASSERT_TRUE(rig.insert(risktest::profileCard(cardProfile({{"5F24", "251301"}}, "0000", 0))));
  ASSERT_TRUE(rig.selectAndRead(kAid));
  terminalDefaults(rig);
  RiskPassActions actions(rig);
  ProcessPass pass(rig.data(), actions);
  rig.data().setProcessContinue(EMV_DATA_AUTH);
  pass.run();
  EXPECT_EQ(actions.reports.back(), std::make_pair(PROCESS_STATUS_ERROR, ERR_DATA_INVALID));
  EXPECT_EQ(actions.calls, std::vector<std::string>{"restrict"});
}

}  // namespace
