#include "control/ProcessPass.h"

#include <cstring>

#include "common/KernelLog.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"

namespace {

// Transaction types (9C) that replace a payment by a query of the card.
constexpr uint8_t TRANS_TYPE_CARD_TRANS_LOG = 0x0A;
constexpr uint8_t TRANS_TYPE_EC_BALANCE = 0x0B;
constexpr uint8_t TRANS_TYPE_CARD_LOAD_LOG = 0x0C;

// Kernels listed here go on to the next round without returning to the application; for others a
// pass is a single round.
bool continuesByItself(int kernelId) { return kernelId == K2_MC || kernelId == K4_AE; }

}  // namespace

ProcessPass::ProcessPass(EMVDataControl& data, PassActions& actions)
    : m_Data(data), m_Actions(actions) {}

bool ProcessPass::stillContinues() const {
  return m_Data.getProcessStatus() == PROCESS_STATUS_CONTINUE;
}

// The status must be tested along with the info byte, since the info byte is also used for
// results: after a completion or error it holds an outcome or error code, not a step.
bool ProcessPass::isContinue(uint8_t info) const {
  return stillContinues() && m_Data.getProcessInfo() == info;
}

void ProcessPass::run() {
  for (int round = 1;; ++round) {
    RoundEnd end = runRound();
    if (end == RoundEnd::Stop) {
      return;
    }
    if (end == RoundEnd::Continue) {
      // Rounds count from 1, so round 32 still runs in full; if it too asks to continue, the loop
      // falls through to finishPass and the application gets a record with the status unchanged.
      if (round < kMaxRounds) {
        continue;
      }
      emv_log("automatic continuation stopped, no progress after %d rounds, status[%d], info[%d]",
              round, m_Data.getProcessStatus(), m_Data.getProcessInfo());
    }
    finishPass();
    return;
  }
}

// The kernels that walk the CVM list before GENERATE AC in EMV mode (payWave, JCB, qPBOC on
// PBOC_PATH) pause there for an online PIN before the card has been asked for its cryptogram. The
// walk then goes on as on the contact kernel: going online at once would approve a transaction
// the card never gave a cryptogram for.
bool ProcessPass::pinAskedBeforeCryptogram() const {
  const int kernel = m_Data.kernelID;
  return (kernel == K3_VISA || kernel == K5_JCB || kernel == K7_CUP) && m_Data.pbocProcessPath == PBOC_PATH &&
         m_Data.testTagBits(TAG_9B, TSI_CARD_RISK_MANAGEMENT_PERFORMED) != TAG_BITS_ALL_SET;
}

ProcessPass::RoundEnd ProcessPass::runRound() {
  emv_log("processNextInThread");
  uint8_t status = m_Data.getProcessStatus();
  if (status != PROCESS_STATUS_CONTINUE) {
    if (m_Data.pbocProcessPath == UPCASH_PATH) {
      uint8_t info = m_Data.getProcessInfo();
      emv_log("processNextCompleted, status[%d], info[%d]", status, info);
      sendStatusRecord(status, info);
    }
    return RoundEnd::Stop;
  }

  uint8_t info = m_Data.getProcessInfo();
  if (info == EMV_ONLINE_ENC_PIN && (m_Data.bEcOnlinePinRequested ||
                                     (m_Data.kernelID != K0_CONTACT && !pinAskedBeforeCryptogram()))) {
    // Contactless kernels and the electronic-cash PIN request send the PIN with the online
    // request; no cardholder verification continues here.
    m_Data.setProcessContinue(EMV_PROCESS_ONLINE);
    sendStatusRecord(PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE);
    return RoundEnd::Stop;
  }
  dispatch(info);

  if (isContinue(EMV_APP_SELECTED) && m_Data.kernalType == KERNEL_TYPE_CONTACTLESS) {
    cardDataBranch("m_InitialApplication.execute");
  }
  if (isContinue(EMV_RISK_MANAGE)) {
    emv_log("m_TerminalRiskManage.execute");
    m_Actions.runStep(StepCall::RiskManageExecute);
  }
  if (isContinue(EMV_TRANS_PROCESS)) {
    m_Actions.runStep(StepCall::TransactionExecute);
  }

  status = m_Data.getProcessStatus();
  info = m_Data.getProcessInfo();
  bool onlineStep = status == PROCESS_STATUS_CONTINUE && info == EMV_PROCESS_ONLINE;
  bool cashEnded = status != PROCESS_STATUS_CONTINUE && m_Data.pbocProcessPath == UPCASH_PATH;
  if ((onlineStep || cashEnded) && m_Data.bNeedOnlinePIN) {
    if (onlineStep) {
      emv_log("bNeedOnlinePIN = true");
      emv_log("setProcessContinue(EMV_ONLINE_ENC_PIN)");
      m_Data.setProcessContinue(EMV_ONLINE_ENC_PIN);
    }
    // On the electronic-cash path the store keeps its final status; the application is asked
    // for the PIN all the same and the next pass reports the final status.
    sendStatusRecord(PROCESS_STATUS_CONTINUE, EMV_ONLINE_ENC_PIN);
    return RoundEnd::Stop;
  }

  if (continuesByItself(m_Data.kernelID) && status == PROCESS_STATUS_CONTINUE) {
    switch (info) {
      case EMV_APP_SELECTED:
      case EMV_READ_APP_DATA:
      case EMV_DATA_AUTH:
      case EMV_CARDHOLDER_VERIFY:
      case EMV_RISK_MANAGE:
      case EMV_TRANS_PROCESS:
        return RoundEnd::Continue;
      default:
        break;
    }
  }
  return RoundEnd::Finish;
}

void ProcessPass::dispatch(uint8_t info) {
  switch (info) {
    case EMV_START:
      emv_log("EMV_START, m_ApplicationSelect.execute");
      m_Actions.runStep(StepCall::SelectExecute);
      break;
    case EMV_CANDIDATE_LIST:
      emv_log("EMV_CANDIDATE_LIST, m_ApplicationSelect.selectOneApp");
      m_Actions.runStep(StepCall::SelectOneApp);
      break;
    case EMV_APP_SELECTED:
      cardDataBranch("EMV_APP_SELECTED, m_InitialApplication.execute");
      break;
    case EMV_READ_APP_DATA:
      // Tested before the kernel is looked at, so a forced AAC goes straight to action analysis
      // for every kernel, past authentication, restrictions and cardholder verification.
      if (m_Data.bForceAAC) {
        emv_log("force aac!");
        m_Actions.runStep(StepCall::TransactionExecute);
      } else if (m_Data.kernelID != K2_MC) {
        emv_log("EMV_READ_APP_DATA, m_DataAuthentication.execute");
        m_Actions.runStep(StepCall::AuthenticateExecute);
      } else {
        // PayPass runs restrictions, cardholder verification, risk management (the exception
        // file) and action analysis in one go. The first step that ends the transaction ends it:
        // an exception-file decline is not left to action analysis to overturn.
        m_Actions.runStep(StepCall::RestrictExecute);
        if (stillContinues()) {
          emv_log("EMV_DATA_AUTH, m_ProcessRestrict, m_CardHolderVerify.execute()");
          m_Actions.runStep(StepCall::VerifyExecute);
        }
        if (stillContinues()) {
          m_Actions.runStep(StepCall::RiskManageExecute);
        }
        if (stillContinues()) {
          m_Actions.runStep(StepCall::TransactionExecute);
        }
      }
      break;
    case EMV_DATA_AUTH: {
      emv_log("EMV_DATA_AUTH, m_ProcessRestrict.execute");
      m_Actions.runStep(StepCall::RestrictExecute);
      // A restriction step that ended the transaction must leave its result standing; running
      // verification or risk management after it could overwrite that status.
      if (!stillContinues()) {
        break;
      }
      int kernelId = m_Data.kernelID;
      uint8_t path = m_Data.pbocProcessPath;
      if (kernelId == K6_DPAS) {
        // D-PAS manages risk before cardholder verification. A risk-management error or decline
        // ends the transaction; and risk management, done once, is not run again when
        // verification hands over to it.
        m_Actions.runStep(StepCall::RiskManageExecute);
        if (stillContinues()) {
          m_Actions.runStep(StepCall::VerifyExecute);
          // Moving the code on by hand makes the later EMV_RISK_MANAGE test in runRound fail and
          // the EMV_TRANS_PROCESS test succeed, so action analysis follows in the same round. Any
          // other code left by verification, such as a PIN request, is kept.
          if (isContinue(EMV_RISK_MANAGE)) {
            m_Data.setProcessContinue(EMV_TRANS_PROCESS);
          }
        }
      } else if (kernelId == K4_AE || path == PBOC_PATH || path == UPCASH_PATH) {
        emv_log("EMV_DATA_AUTH, m_ProcessRestrict, m_CardHolderVerify.execute()");
        m_Actions.runStep(StepCall::VerifyExecute);
      } else {
        // The remaining kernels and paths go to risk management without running VerifyExecute.
        emv_log("EMV_DATA_AUTH, m_ProcessRestrict, m_TerminalRiskManage.execute()");
        m_Actions.runStep(StepCall::RiskManageExecute);
      }
      break;
    }
    case EMV_OFFLINE_PIN:
      m_Actions.runStep(StepCall::VerifyOfflinePIN);
      break;
    case EMV_ONLINE_ENC_PIN:
      emv_log("EMV_ONLINE_ENC_PIN, m_CardHolderVerify.processAfterOnlineEncPIN");
      m_Actions.runStep(StepCall::VerifyAfterOnlineEncPIN);
      break;
    case EMV_PIN_BYPASS_CONFIRM:
      emv_log("EMV_PIN_BYPASS_CONFIRM, m_CardHolderVerify.processAfterByPassConfirm");
      m_Actions.runStep(StepCall::VerifyAfterByPassConfirm);
      break;
    case EMV_PROCESS_ONLINE:
      emv_log("EMV_PROCESS_ONLINE, m_TransactionProcess.processAfterGoOnline");
      m_Actions.runStep(StepCall::TransactionAfterGoOnline);
      break;
    case EMV_ID_CHECK:
      emv_log("EMV_ID_CHECK, m_CardHolderVerify.processAfterIDCheck");
      m_Actions.runStep(StepCall::VerifyAfterIDCheck);
      break;
    case EMV_TRANS_PROCESS:
      emv_log("m_TransactionProcess.execute");
      m_Actions.runStep(StepCall::TransactionExecute);
      break;
    default:  // EMV_READ_RECORD, EMV_CARDHOLDER_VERIFY, EMV_RISK_MANAGE run only within a pass
      break;
  }
}

void ProcessPass::cardDataBranch(const char* initiateLog) {
  // Zeroed so that a 9C value that was not copied reads as type 0, which falls to the default and
  // initiates a payment. Only the first byte decides.
  uint8_t transType[100] = {0};
  m_Data.getTagData(TAG_9C, transType, sizeof(transType));
  switch (transType[0]) {
    case TRANS_TYPE_CARD_TRANS_LOG:
      emv_log("EMV_APP_SELECTED, m_ReadApplicationData.getCardTransRecord");
      m_Actions.runStep(StepCall::ReadCardTransRecord);
      break;
    case TRANS_TYPE_CARD_LOAD_LOG:
      emv_log("EMV_APP_SELECTED, m_ReadApplicationData.getCardLoadRecord");
      m_Actions.runStep(StepCall::ReadCardLoadRecord);
      break;
    case TRANS_TYPE_EC_BALANCE:
      emv_log("EMV_APP_SELECTED, m_ReadApplicationData.getECBalance");
      m_Actions.runStep(StepCall::ReadECBalance);
      break;
    default:
      emv_log("%s", initiateLog);
      m_Actions.runStep(StepCall::InitiateExecute);
      break;
  }
  // A log or balance query that leaves another code skips record reading; initiation that succeeds
  // is expected to leave EMV_READ_RECORD and has its records read at once.
  if (isContinue(EMV_READ_RECORD)) {
    emv_log("EMV_APP_SELECTED, m_InitialApplication, m_ReadApplicationData.execute()");
    m_Actions.runStep(StepCall::ReadExecute);
  }
  if (isContinue(EMV_CANDIDATE_LIST) && m_Data.kernalType == KERNEL_TYPE_CONTACTLESS) {
    // Contactless: a failed initiation takes the next candidate without asking the application.
    m_Data.selectedCandidate = 0;
    // If this selection leaves EMV_APP_SELECTED and the call came from dispatch, runRound
    // initiates the new candidate in the same round. If it came from runRound's own follow-up, the
    // candidate waits for the next round or pass.
    m_Actions.runStep(StepCall::SelectOneApp);
  }
}

void ProcessPass::finishPass() {
  uint8_t status = m_Data.getProcessStatus();
  uint8_t info = m_Data.getProcessInfo();
  emv_log("m_ProcessNextCompleted, status[%d], info[%d]", status, info);
  bool declinedOffline = status == PROCESS_STATUS_COMPLETE && info == COMPLETE_DECLINE_OFFLINE;
  // Judged on the status from before the insertion check below, so an error raised only by a
  // contact insertion does not sound this tone.
  if (m_Data.kernalType == KERNEL_TYPE_CONTACTLESS &&
      (status == PROCESS_STATUS_ERROR || declinedOffline)) {
    m_Actions.beepError();
  }
  // The status test comes first, so a completed transaction keeps its result and the flag is not
  // consumed.
  if (status != PROCESS_STATUS_COMPLETE && m_Actions.takeContactInsertDuringContactless()) {
    emv_log("contact insert during contactless, status:%d, info:%d", status, info);
    m_Data.setProcessError(ERR_CONTACT_INSERTED);
  }
  // Fetched again instead of using the locals, because setProcessError may just have replaced
  // them.
  sendStatusRecord(m_Data.getProcessStatus(), m_Data.getProcessInfo());
}

void ProcessPass::sendStatusRecord(uint8_t status, uint8_t info) {
  // Lives on the stack, so a callback that needs the bytes later must copy them. Layout: byte 0
  // status, byte 1 info, bytes 2 to 31 the 30 detail bytes.
  uint8_t record[PROCESS_RECORD_SIZE];
  record[0] = status;
  record[1] = info;
  static_assert(sizeof(m_Data.qpbocErrorCode) == PROCESS_RECORD_SIZE - 2,
                "the record carries the whole qPBOC detail");
  memcpy(record + 2, m_Data.qpbocErrorCode, PROCESS_RECORD_SIZE - 2);
  report(record);
}

void ProcessPass::report(const uint8_t* record) {
  // The info byte counts as a decline only together with PROCESS_STATUS_COMPLETE, tested next; the
  // same number under another status can mean a step or an error.
  bool declined = record[1] == COMPLETE_DECLINE_OFFLINE || record[1] == COMPLETE_DECLINE_ONLINE;
  if (m_Data.kernelID == K2_MC && record[0] == PROCESS_STATUS_COMPLETE && declined) {
    m_Actions.beepRemoveCard();
  }
  m_Actions.deliver(record);
}
