// The controller's dispatch, driven through scripted steps: each case starts the store at a step
// code with a kernel id, kernel type and path, scripts what every step call does to the status, and
// expects the calls, beeps and status records of one pass in order.

#include "control/ProcessPass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"
#include "support/LogCapture.h"

namespace {

// Gives the short names used in the expected timelines. The switch has no default, so a compiler
// with switch warnings on can point out a StepCall value added without a name; at run time such a
// value shows as a question mark.
const char* stepName(StepCall call) {
  switch (call) {
    case StepCall::SelectExecute: return "Select";
    case StepCall::SelectOneApp: return "SelectOneApp";
    case StepCall::InitiateExecute: return "Initiate";
    case StepCall::ReadExecute: return "Read";
    case StepCall::ReadCardTransRecord: return "CardTransRecord";
    case StepCall::ReadCardLoadRecord: return "CardLoadRecord";
    case StepCall::ReadECBalance: return "ECBalance";
    case StepCall::AuthenticateExecute: return "Authenticate";
    case StepCall::RestrictExecute: return "Restrict";
    case StepCall::VerifyExecute: return "Verify";
    case StepCall::VerifyOfflinePIN: return "OfflinePIN";
    case StepCall::VerifyAfterOnlineEncPIN: return "AfterOnlinePIN";
    case StepCall::VerifyAfterByPassConfirm: return "AfterBypass";
    case StepCall::VerifyAfterIDCheck: return "AfterIDCheck";
    case StepCall::RiskManageExecute: return "RiskManage";
    case StepCall::TransactionExecute: return "Transaction";
    case StepCall::TransactionAfterGoOnline: return "AfterGoOnline";
  }
  return "?";
}

// What one scripted step call does: the status pair it leaves, and anything else it sets.
struct Effect {
  StepCall call;
  int status;
  int info;
  // Runs after the status is set, so it can stand for data a step leaves behind, such as the
  // online PIN request or the qPBOC detail bytes; null means nothing more.
  std::function<void(EMVDataControl&)> also;
};

// Scripts a step after which the transaction goes on at the given step code. For example,
// cont(S::VerifyExecute, EMV_RISK_MANAGE, needOnlinePin) makes risk management the next step and
// raises the PIN flag, whose effect appears only in the record after Transaction.
Effect cont(StepCall call, int step, std::function<void(EMVDataControl&)> also = nullptr) {
  return {call, PROCESS_STATUS_CONTINUE, step, std::move(also)};
}
Effect error(StepCall call, int code) { return {call, PROCESS_STATUS_ERROR, code, nullptr}; }
Effect complete(StepCall call, int result) { return {call, PROCESS_STATUS_COMPLETE, result, nullptr}; }

void needOnlinePin(EMVDataControl& d) { d.bNeedOnlinePIN = 1; }

// The expected lists and deliver both build their entries here, so the texts match exactly. A
// completed offline approval, status 2 and info 1, reads "record 2/1"; status 0 is an error and 1
// means continue.
std::string record(int status, int info) {
  return "record " + std::to_string(status) + "/" + std::to_string(info);
}

// Plays the script and writes every call, beep and record into one timeline.
class ScriptedActions : public PassActions {
 public:
  // The script is copied into a queue, so the case table stays unchanged, while the store is held
  // by reference: the pass and the script must work on the same object, and it has to outlive this
  // one.
  ScriptedActions(EMVDataControl& data, std::vector<Effect> script, bool contactInserted)
      : contactInserted(contactInserted), m_Data(data), m_Script(script.begin(), script.end()) {}

  // Stands in for a real step. The call is written to the timeline first, so even an unexpected
  // one can be seen in a failure. The front of the script is then checked, and only a matching
  // entry is removed and applied to the store, from which the pass takes its next decision.
  void runStep(StepCall call) override {
    timeline.push_back(stepName(call));
    // The empty test has to come first, since front() on an empty deque is undefined. On a
    // mismatch the entry stays in the queue: if Read is scripted and Verify arrives, the timeline
    // gets Verify and (not scripted), the store gets error 99, and unplayed() still counts the
    // Read.
    if (m_Script.empty() || m_Script.front().call != call) {
      timeline.push_back("(not scripted)");
      m_Data.setProcessError(99);  // ends the pass so the mismatch shows in the timeline
      return;
    }
    // A copy, because pop_front destroys the entry and its callback is still needed below.
    Effect effect = m_Script.front();
    m_Script.pop_front();
    if (effect.status == PROCESS_STATUS_CONTINUE) {
      m_Data.setProcessContinue(effect.info);
    } else if (effect.status == PROCESS_STATUS_ERROR) {
      m_Data.setProcessError(effect.info);
    } else {
      m_Data.setProcessComplete(effect.info);
    }
    if (effect.also) effect.also(m_Data);
  }
  // The table fixes when the tones sound: an error or offline decline left by a contactless step
  // gives the error tone before the record, kernel id 2 adds the remove-card tone on an offline
  // decline, and its online decline gives the remove-card tone alone. Contact transactions stay
  // silent.
  void beepRemoveCard() override { timeline.push_back("beep remove card"); }
  void beepError() override { timeline.push_back("beep error"); }
  // Reading the flag clears it, so one inserted card is reported once. The tests read
  // contactInserted afterwards to learn whether the pass took it.
  bool takeContactInsertDuringContactless() override {
    bool was = contactInserted;
    contactInserted = false;
    return was;
  }
  // Status and info, the first two bytes, go into the timeline, which fixes the record's place
  // among the beeps and steps. The whole record is copied as well for comparison after run() has
  // returned, so bytes must point to at least PROCESS_RECORD_SIZE bytes.
  void deliver(const uint8_t* bytes) override {
    timeline.push_back(record(bytes[0], bytes[1]));
    records.emplace_back(bytes, bytes + PROCESS_RECORD_SIZE);
  }

  size_t unplayed() const { return m_Script.size(); }

  std::vector<std::string> timeline;
  std::vector<std::vector<uint8_t>> records;
  bool contactInserted;

 private:
  EMVDataControl& m_Data;
  std::deque<Effect> m_Script;
};

// One pass, from the starting state to the result. The optional fields at the end are filled by
// position, so a case that needs only check must write nullptr, false and nullptr for the three
// before it.
struct Case {
  const char* name;
  int kernelId;
  int kernelType;
  int path;
  int status;  // the store's status pair when the pass starts
  int info;
  // What each step leaves behind, in call order. An empty script asserts that no step runs, as for
  // step code 14, where only record 1/14 is expected.
  std::vector<Effect> script;
  // An empty list means that not even a record is sent, as for a transaction that has ended on
  // PBOC_PATH or QPBOC_PATH. On UPCASH_PATH a completed one still reports 2/1 without running a
  // step.
  std::vector<std::string> expected;  // calls, beeps and records in order
  // Called after the kernel id, type and path are set and before the status pair, so it can
  // prepare tags and flags, but a status set here would be overwritten.
  std::function<void(EMVDataControl&)> setup = nullptr;
  // With status 1 at read record the pass ends in ERR_CONTACT_INSERTED without an error tone; a
  // transaction completed in that same pass keeps its result and leaves the flag standing.
  bool contactInserted = false;  // a contact card arrived during the contactless transaction
  const char* log = nullptr;     // a line the pass must log
  std::function<void(const EMVDataControl&)> check = nullptr;  // the store afterwards
};

using S = StepCall;
const int CT = KERNEL_TYPE_CONTACT;
const int CL = KERNEL_TYPE_CONTACTLESS;

// At EMV_APP_SELECTED the type in tag 9C picks the step: 0A, 0B and 0C lead to the transaction
// log, the balance and the load log in place of the normal initiation.
void transType(EMVDataControl& d, uint8_t type) { d.putTagData(TAG_9C, &type, 1); }

// Rows differ in where the pass stops. A contact pass from EMV_APP_SELECTED runs Initiate and Read
// and then reports 1/3, whereas kernel id 2 can go from Select to Transaction in one pass. From
// EMV_DATA_AUTH on PBOC_PATH, Restrict leaves 11, Verify and RiskManage move on and Transaction
// leaves 8, so record 1/8 ends the pass. Kernel id 6 runs RiskManage before Verify and must stop
// there on an error or decline, since a later Verify would overwrite that status.
std::vector<Case> cases() {
  return {
      // --- the step codes one by one, contact ---------------------------------------------------
      {"start selects and pauses at the candidate list", 0, CT, PBOC_PATH, 1, EMV_START,
       {cont(S::SelectExecute, EMV_CANDIDATE_LIST)},
       {"Select", record(1, 1)},
       nullptr, false, "EMV_START, m_ApplicationSelect.execute"},
      {"candidate list runs final selection", 0, CT, PBOC_PATH, 1, EMV_CANDIDATE_LIST,
       {cont(S::SelectOneApp, EMV_APP_SELECTED)},
       {"SelectOneApp", record(1, 2)}},
      {"app selected: initiation, then records in the same pass", 0, CT, PBOC_PATH, 1,
       EMV_APP_SELECTED,
       {cont(S::InitiateExecute, EMV_READ_RECORD), cont(S::ReadExecute, EMV_READ_APP_DATA)},
       {"Initiate", "Read", record(1, 3)}},
      {"transaction type 0A reads the card's transaction log", 0, CT, PBOC_PATH, 1,
       EMV_APP_SELECTED,
       {complete(S::ReadCardTransRecord, COMPLETE_APPROVE_OFFLINE)},
       {"CardTransRecord", record(2, 1)},
       [](EMVDataControl& d) { transType(d, 0x0A); }},
      {"transaction type 0B reads the balance", 0, CT, PBOC_PATH, 1, EMV_APP_SELECTED,
       {complete(S::ReadECBalance, COMPLETE_APPROVE_OFFLINE)},
       {"ECBalance", record(2, 1)},
       [](EMVDataControl& d) { transType(d, 0x0B); }},
      {"transaction type 0C reads the card's load log", 0, CT, PBOC_PATH, 1, EMV_APP_SELECTED,
       {error(S::ReadCardLoadRecord, ERR_READ_APP_DATA)},
       {"CardLoadRecord", record(0, ERR_READ_APP_DATA)},
       [](EMVDataControl& d) { transType(d, 0x0C); }},
      {"contact: a failed initiation goes back to the application", 0, CT, PBOC_PATH, 1,
       EMV_APP_SELECTED,
       {cont(S::InitiateExecute, EMV_CANDIDATE_LIST)},
       {"Initiate", record(1, 1)}},
      {"read app data runs offline data authentication", 0, CT, PBOC_PATH, 1, EMV_READ_APP_DATA,
       {cont(S::AuthenticateExecute, EMV_DATA_AUTH)},
       {"Authenticate", record(1, 4)}},
      {"a forced AAC skips to action analysis", 0, CT, PBOC_PATH, 1, EMV_READ_APP_DATA,
       {complete(S::TransactionExecute, COMPLETE_DECLINE_OFFLINE)},
       {"Transaction", record(2, 3)},
       [](EMVDataControl& d) { d.bForceAAC = 1; }, false, "force aac!"},
      {"data auth on the PBOC path: restrictions, CVM, risk, action analysis", 0, CT, PBOC_PATH, 1,
       EMV_DATA_AUTH,
       {cont(S::RestrictExecute, EMV_CARDHOLDER_VERIFY), cont(S::VerifyExecute, EMV_RISK_MANAGE),
        cont(S::RiskManageExecute, EMV_TRANS_PROCESS), cont(S::TransactionExecute, EMV_PROCESS_ONLINE)},
       {"Restrict", "Verify", "RiskManage", "Transaction", record(1, 8)}},
      {"a failed restriction ends the pass", 0, CT, PBOC_PATH, 1, EMV_DATA_AUTH,
       {error(S::RestrictExecute, ERR_APP_EXPIRED)},
       {"Restrict", record(0, ERR_APP_EXPIRED)}},
      {"offline PIN", 0, CT, PBOC_PATH, 1, EMV_OFFLINE_PIN,
       {cont(S::VerifyOfflinePIN, EMV_OFFLINE_PIN)},
       {"OfflinePIN", record(1, 5)}},
      {"contact online PIN answer continues cardholder verification", 0, CT, PBOC_PATH, 1,
       EMV_ONLINE_ENC_PIN,
       {cont(S::VerifyAfterOnlineEncPIN, EMV_RISK_MANAGE),
        cont(S::RiskManageExecute, EMV_TRANS_PROCESS),
        complete(S::TransactionExecute, COMPLETE_APPROVE_OFFLINE)},
       {"AfterOnlinePIN", "RiskManage", "Transaction", record(2, 1)}},
      {"PIN bypass answer", 0, CT, PBOC_PATH, 1, EMV_PIN_BYPASS_CONFIRM,
       {cont(S::VerifyAfterByPassConfirm, EMV_OFFLINE_PIN)},
       {"AfterBypass", record(1, 5)}},
      {"online result", 0, CT, PBOC_PATH, 1, EMV_PROCESS_ONLINE,
       {complete(S::TransactionAfterGoOnline, COMPLETE_APPROVE_ONLINE)},
       {"AfterGoOnline", record(2, 2)}},
      {"identity check answer", 0, CT, PBOC_PATH, 1, EMV_ID_CHECK,
       {cont(S::VerifyAfterIDCheck, EMV_RISK_MANAGE), cont(S::RiskManageExecute, EMV_TRANS_PROCESS),
        complete(S::TransactionExecute, COMPLETE_DECLINE_OFFLINE)},
       {"AfterIDCheck", "RiskManage", "Transaction", record(2, 3)}},
      {"read record alone runs nothing", 0, CT, PBOC_PATH, 1, EMV_READ_RECORD, {}, {record(1, 10)}},
      {"cardholder verify alone runs nothing", 0, CT, PBOC_PATH, 1, EMV_CARDHOLDER_VERIFY, {},
       {record(1, 11)}},
      {"risk manage is reached through the follow-up", 0, CT, PBOC_PATH, 1, EMV_RISK_MANAGE,
       {cont(S::RiskManageExecute, EMV_TRANS_PROCESS),
        complete(S::TransactionExecute, COMPLETE_APPROVE_OFFLINE)},
       {"RiskManage", "Transaction", record(2, 1)}},
      {"trans process", 0, CT, PBOC_PATH, 1, EMV_TRANS_PROCESS,
       {complete(S::TransactionExecute, COMPLETE_APPROVE_OFFLINE)},
       {"Transaction", record(2, 1)}},
      {"a step code above 13 runs nothing", 0, CT, PBOC_PATH, 1, 14, {}, {record(1, 14)}},

      // --- online PIN hand-off ------------------------------------------------------------------
      {"going online with an online PIN asks the application first", 0, CT, PBOC_PATH, 1,
       EMV_DATA_AUTH,
       {cont(S::RestrictExecute, EMV_CARDHOLDER_VERIFY),
        cont(S::VerifyExecute, EMV_RISK_MANAGE, needOnlinePin),
        cont(S::RiskManageExecute, EMV_TRANS_PROCESS), cont(S::TransactionExecute, EMV_PROCESS_ONLINE)},
       {"Restrict", "Verify", "RiskManage", "Transaction", record(1, 6)},
       nullptr, false, "setProcessContinue(EMV_ONLINE_ENC_PIN)",
       [](const EMVDataControl& d) { EXPECT_EQ(d.getProcessInfo(), EMV_ONLINE_ENC_PIN); }},
      {"electronic cash ended offline still hands over the online PIN", 0, CT, UPCASH_PATH, 1,
       EMV_DATA_AUTH,
       {cont(S::RestrictExecute, EMV_CARDHOLDER_VERIFY),
        cont(S::VerifyExecute, EMV_RISK_MANAGE, needOnlinePin),
        cont(S::RiskManageExecute, EMV_TRANS_PROCESS),
        complete(S::TransactionExecute, COMPLETE_APPROVE_OFFLINE)},
       {"Restrict", "Verify", "RiskManage", "Transaction", record(1, 6)},
       nullptr, false, nullptr,
       [](const EMVDataControl& d) {
         // Record and store differ here: the application is told 1/6 and is asked for the PIN,
         // while the store stays at 2/1. In the ordinary online case before it, the store itself
         // moves to EMV_ONLINE_ENC_PIN.
         EXPECT_EQ(d.getProcessStatus(), PROCESS_STATUS_COMPLETE);  // the store keeps its result
         EXPECT_EQ(d.getProcessInfo(), COMPLETE_APPROVE_OFFLINE);
       }},
      {"online PIN step with kernel id 3 goes online at once", 3, CL, QPBOC_PATH, 1,
       EMV_ONLINE_ENC_PIN, {}, {record(1, 8)},
       nullptr, false, nullptr,
       [](const EMVDataControl& d) { EXPECT_EQ(d.getProcessInfo(), EMV_PROCESS_ONLINE); }},
      {"online PIN step asked by electronic cash goes online at once", 0, CT, PBOC_PATH, 1,
       EMV_ONLINE_ENC_PIN, {}, {record(1, 8)},
       [](EMVDataControl& d) { d.bEcOnlinePinRequested = 1; }},
      // EMV mode of a contactless kernel that walks the CVM list before GENERATE AC: the PIN comes
      // before the cryptogram, so the walk goes on and the card is still asked for it.
      {"contactless EMV-mode online PIN answer continues cardholder verification", 5, CL, PBOC_PATH, 1,
       EMV_ONLINE_ENC_PIN,
       {cont(S::VerifyAfterOnlineEncPIN, EMV_RISK_MANAGE), cont(S::RiskManageExecute, EMV_TRANS_PROCESS),
        cont(S::TransactionExecute, EMV_PROCESS_ONLINE)},
       {"AfterOnlinePIN", "RiskManage", "Transaction", record(1, 8)}},
      {"contactless EMV-mode online PIN after the cryptogram goes online at once", 7, CL, PBOC_PATH, 1,
       EMV_ONLINE_ENC_PIN, {}, {record(1, 8)},
       [](EMVDataControl& d) { d.modifyTagBits(TAG_9B, TAG_BITS_SET, TSI_CARD_RISK_MANAGEMENT_PERFORMED); }},

      // --- a pass after the end -------------------------------------------------------------------
      {"ended transaction: no pass", 0, CT, PBOC_PATH, 0, ERR_SELECT_FAILED, {}, {}},
      {"completed transaction: no pass", 0, CT, QPBOC_PATH, 2, COMPLETE_APPROVE_OFFLINE, {}, {}},
      {"electronic cash after the end reports the final status", 0, CT, UPCASH_PATH, 2,
       COMPLETE_APPROVE_OFFLINE, {}, {record(2, 1)},
       nullptr, false, "processNextCompleted, status[2], info[1]"},

      // --- contactless ----------------------------------------------------------------------------
      {"contactless: a failed initiation takes the first remaining candidate", 3, CL, PBOC_PATH, 1,
       EMV_APP_SELECTED,
       {cont(S::InitiateExecute, EMV_CANDIDATE_LIST), cont(S::SelectOneApp, EMV_APP_SELECTED),
        cont(S::InitiateExecute, EMV_READ_RECORD), cont(S::ReadExecute, EMV_READ_APP_DATA)},
       {"Initiate", "SelectOneApp", "Initiate", "Read", record(1, 3)},
       [](EMVDataControl& d) { d.selectedCandidate = 4; }, false,
       "m_InitialApplication.execute",
       [](const EMVDataControl& d) { EXPECT_EQ(d.selectedCandidate, 0); }},
      {"qPBOC data auth: restrictions then risk management", 7, CL, QPBOC_PATH, 1, EMV_DATA_AUTH,
       {cont(S::RestrictExecute, EMV_CARDHOLDER_VERIFY), cont(S::RiskManageExecute, EMV_TRANS_PROCESS),
        complete(S::TransactionExecute, COMPLETE_APPROVE_OFFLINE)},
       {"Restrict", "RiskManage", "Transaction", record(2, 1)}},
      {"D-PAS: risk management once, before cardholder verification", 6, CL, PBOC_PATH, 1,
       EMV_DATA_AUTH,
       {cont(S::RestrictExecute, EMV_CARDHOLDER_VERIFY), cont(S::RiskManageExecute, EMV_TRANS_PROCESS),
        cont(S::VerifyExecute, EMV_RISK_MANAGE),
        complete(S::TransactionExecute, COMPLETE_APPROVE_ONLINE)},
       {"Restrict", "RiskManage", "Verify", "Transaction", record(2, 2)}},
      {"D-PAS: a risk-management error is not overwritten by verification", 6, CL, PBOC_PATH, 1,
       EMV_DATA_AUTH,
       {cont(S::RestrictExecute, EMV_CARDHOLDER_VERIFY), error(S::RiskManageExecute, ERR_CARD_COMMAND)},
       {"Restrict", "RiskManage", "beep error", record(0, ERR_CARD_COMMAND)}},
      {"D-PAS: a risk-management decline stands", 6, CL, PBOC_PATH, 1, EMV_DATA_AUTH,
       {cont(S::RestrictExecute, EMV_CARDHOLDER_VERIFY),
        complete(S::RiskManageExecute, COMPLETE_DECLINE_OFFLINE)},
       {"Restrict", "RiskManage", "beep error", record(2, 3)}},
      {"contactless error: the error tone first", 3, CL, QPBOC_PATH, 1, EMV_READ_APP_DATA,
       {error(S::AuthenticateExecute, ERR_DATA_AUTH)},
       {"Authenticate", "beep error", record(0, ERR_DATA_AUTH)}},
      {"contactless offline decline: the error tone first", 7, CL, QPBOC_PATH, 1, EMV_TRANS_PROCESS,
       {complete(S::TransactionExecute, COMPLETE_DECLINE_OFFLINE)},
       {"Transaction", "beep error", record(2, 3)}},
      {"contact error: no tone", 0, CT, PBOC_PATH, 1, EMV_READ_APP_DATA,
       {error(S::AuthenticateExecute, ERR_DATA_AUTH)},
       {"Authenticate", record(0, ERR_DATA_AUTH)}},
      {"contact card inserted during contactless ends with error 22", 3, CL, QPBOC_PATH, 1,
       EMV_READ_RECORD, {}, {record(0, ERR_CONTACT_INSERTED)}, nullptr, true,
       "contact insert during contactless, status:1, info:10"},
      {"a completed transaction keeps its result despite a contact card", 3, CL, QPBOC_PATH, 1,
       EMV_PROCESS_ONLINE, {complete(S::TransactionAfterGoOnline, COMPLETE_APPROVE_ONLINE)},
       {"AfterGoOnline", record(2, 2)}, nullptr, true},

      // --- PayPass and ExpressPay continue by themselves -----------------------------------------
      {"PayPass: from start to the cryptogram in one pass", 2, CL, QPBOC_PATH, 1, EMV_START,
       {cont(S::SelectExecute, EMV_APP_SELECTED), cont(S::InitiateExecute, EMV_READ_RECORD),
        cont(S::ReadExecute, EMV_READ_APP_DATA), cont(S::RestrictExecute, EMV_CARDHOLDER_VERIFY),
        cont(S::VerifyExecute, EMV_RISK_MANAGE), cont(S::RiskManageExecute, EMV_TRANS_PROCESS),
        complete(S::TransactionExecute, COMPLETE_APPROVE_OFFLINE)},
       {"Select", "Initiate", "Read", "Restrict", "Verify", "RiskManage", "Transaction",
        record(2, 1)}},
      {"PayPass: an exception-file decline of risk management stands", 2, CL, QPBOC_PATH, 1,
       EMV_READ_APP_DATA,
       {cont(S::RestrictExecute, EMV_CARDHOLDER_VERIFY), cont(S::VerifyExecute, EMV_RISK_MANAGE),
        complete(S::RiskManageExecute, COMPLETE_DECLINE_OFFLINE)},
       {"Restrict", "Verify", "RiskManage", "beep error", "beep remove card", record(2, 3)}},
      {"PayPass: a failed cardholder verification ends the transaction", 2, CL, QPBOC_PATH, 1,
       EMV_READ_APP_DATA,
       {cont(S::RestrictExecute, EMV_CARDHOLDER_VERIFY), error(S::VerifyExecute, ERR_DATA_INVALID)},
       {"Restrict", "Verify", "beep error", record(0, ERR_DATA_INVALID)}},
      {"PayPass: a failed restriction ends the transaction", 2, CL, QPBOC_PATH, 1,
       EMV_READ_APP_DATA, {error(S::RestrictExecute, ERR_DATA_INVALID)},
       {"Restrict", "beep error", record(0, ERR_DATA_INVALID)}},
      {"PayPass online decline: remove-card tone only", 2, CL, QPBOC_PATH, 1, EMV_PROCESS_ONLINE,
       {complete(S::TransactionAfterGoOnline, COMPLETE_DECLINE_ONLINE)},
       {"AfterGoOnline", "beep remove card", record(2, 4)}},
      {"PayPass going online pauses", 2, CL, QPBOC_PATH, 1, EMV_TRANS_PROCESS,
       {cont(S::TransactionExecute, EMV_PROCESS_ONLINE)},
       {"Transaction", record(1, 8)}},
      {"ExpressPay pauses at the candidate list", 4, CL, PBOC_PATH, 1, EMV_START,
       {cont(S::SelectExecute, EMV_CANDIDATE_LIST)},
       {"Select", record(1, 1)}},
      {"ExpressPay: restrictions, CVM, risk and action analysis", 4, CL, MSD_PATH, 1, EMV_DATA_AUTH,
       {cont(S::RestrictExecute, EMV_CARDHOLDER_VERIFY), cont(S::VerifyExecute, EMV_RISK_MANAGE),
        cont(S::RiskManageExecute, EMV_TRANS_PROCESS), complete(S::TransactionExecute, COMPLETE_APPROVE_OFFLINE)},
       {"Restrict", "Verify", "RiskManage", "Transaction", record(2, 1)}},
  };
}

class ProcessPassTest : public ::testing::Test {
 protected:
  void SetUp() override { data = std::make_unique<EMVDataControl>(); }
  std::unique_ptr<EMVDataControl> data;
};

TEST_F(ProcessPassTest, DispatchTable) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // All cases run on one store, so flags such as bForceAAC or bNeedOnlinePIN from an earlier
    // case have to be cleared before the next. The kernel id, type and path follow the reset so
    // that it cannot undo them.
    data->initTransactionData();
    data->kernelID = c.kernelId;
    data->kernalType = c.kernelType;
    data->pbocProcessPath = c.path;
    if (c.setup) c.setup(*data);
    if (c.status == PROCESS_STATUS_CONTINUE) {
      data->setProcessContinue(c.info);
    } else if (c.status == PROCESS_STATUS_ERROR) {
      data->setProcessError(c.info);
    } else {
      data->setProcessComplete(c.info);
    }
    ScriptedActions actions(*data, c.script, c.contactInserted);
    LogCapture logs;
    // run() makes the whole pass, including its follow-up steps, before it returns, so the checks
    // below need no waiting. The log capture has to exist by now, because the lines it looks for
    // are written during the pass.
    ProcessPass(*data, actions).run();
    EXPECT_EQ(actions.timeline, c.expected);
    // The timeline alone could agree with an expected list that leaves out a step still waiting in
    // the script; this makes script and list cover the same calls.
    EXPECT_EQ(actions.unplayed(), 0u);
    if (c.log) {
      EXPECT_TRUE(logs.contains(c.log)) << c.log;
    }
    if (c.check) c.check(*data);
    // Only an unfinished transaction is ended by the contact card; a completed one keeps the flag.
    bool completed = data->getProcessStatus() == PROCESS_STATUS_COMPLETE;
    // With a card inserted, a pass that does not end completed must have taken the flag, so false
    // is expected; a completed one must leave it, so true is expected. Without a card the flag is
    // false before and after.
    EXPECT_EQ(actions.contactInserted, c.contactInserted && completed);
  }
}

// A round that leaves PayPass or ExpressPay at a step code no step moves on must not spin the
// process thread: after the bound the pass reports the status as it stands.
TEST_F(ProcessPassTest, ContinuationStopsAtTheRoundBound) {
  struct Bound {
    const char* name;
    int kernelId;
    int info;
    StepCall repeated;  // the step each round calls, leaving the status unchanged
    // False means that the rounds turn without a step, so the script stays empty and only the
    // final record is expected.
    bool callsStep;
  };
  const Bound bounds[] = {
      {"ExpressPay left at cardholder verify: no step runs", K4_AE, EMV_CARDHOLDER_VERIFY,
       S::VerifyExecute, false},
      {"PayPass risk management that never moves on", K2_MC, EMV_RISK_MANAGE, S::RiskManageExecute,
       true},
  };
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.name);
    data->initTransactionData();
    data->kernelID = b.kernelId;
    data->kernalType = CL;
    data->pbocProcessPath = PBOC_PATH;
    data->setProcessContinue(b.info);
    std::vector<Effect> script;
    std::vector<std::string> expected;
    if (b.callsStep) {
      // Each entry sets the same step code again, so the status never changes. With 32 entries for
      // 32 rounds, one round more would find the queue empty and add (not scripted) to the
      // timeline, and one fewer would shorten it, so the bound is checked exactly.
      for (int i = 0; i < 32; ++i) {
        script.push_back(cont(b.repeated, b.info));
        expected.push_back(stepName(b.repeated));
      }
    }
    // Reaching the bound is not turned into an error: the record still says continue at the
    // unchanged step code, 1/11 for cardholder verify.
    expected.push_back(record(1, b.info));
    ScriptedActions actions(*data, script, false);
    LogCapture logs;
    ProcessPass(*data, actions).run();
    EXPECT_EQ(actions.timeline, expected);
    // Counts the rounds by their log line. In the row without steps the timeline holds just the
    // record, so the rounds show only in the log.
    EXPECT_EQ(logs.count("processNextInThread"), 32u);
    EXPECT_TRUE(logs.contains("no progress after 32 rounds"));
  }
}

// The detail bytes are set inside the step, not before the run, so the test also shows that the
// record is filled after the step has finished; one built at the start of the pass would miss
// them.
TEST_F(ProcessPassTest, RecordCarriesTheQpbocDetail) {
  data->kernelID = K7_CUP;
  data->kernalType = CL;
  data->pbocProcessPath = QPBOC_PATH;
  data->setProcessContinue(EMV_TRANS_PROCESS);
  ScriptedActions actions(
      *data, {{S::TransactionExecute, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE,
               [](EMVDataControl& d) {
                 d.qpbocErrorCode[0] = 0xF0;
                 d.qpbocErrorCode[1] = 0x43;
               }}},
      false);
  ProcessPass(*data, actions).run();
  ASSERT_EQ(actions.records.size(), 1u);
  // The delivered copy has PROCESS_RECORD_SIZE bytes, so comparing whole vectors also fixes the
  // size at 32: 02 03 F0 43 followed by 28 zero bytes.
  std::vector<uint8_t> expected(32, 0x00);
  expected[0] = 0x02;
  expected[1] = 0x03;
  expected[2] = 0xF0;
  expected[3] = 0x43;
  EXPECT_EQ(actions.records[0], expected);
}

}  // namespace
