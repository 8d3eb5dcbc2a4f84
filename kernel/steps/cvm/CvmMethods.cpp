// The CVM methods of the CVM list walk (EMV 4.3 Book 3, 10.5): what each does when its rule
// applies.

#include "common/KernelLog.h"
#include "steps/cvm/CardHolderVerify.h"
#include "steps/cvm/CvmCodes.h"
#include "steps/shared/RiskTagAccess.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"

CardHolderVerify::RuleOutcome CardHolderVerify::offlinePinUnsupported(const char* message) {
  const uint8_t terminal = terminalCvmCapabilities();
  const bool anyOfflinePin = (terminal & (TERM_CAP_PLAINTEXT_PIN | TERM_CAP_ENCIPHERED_PIN)) != 0;
  // A terminal that lists offline PIN but has no PIN pad to take it is "PIN pad not present".
  if (!anyOfflinePin || !offlinePinEntryAvailable()) {
    emv_log("%s", message);
    setTagBit(*m_EmvData, TAG_95, TVR_PINPAD_NOT_WORKING);
  }
  return RuleOutcome::Skipped;
}

CardHolderVerify::RuleOutcome CardHolderVerify::cvmPlaintextPIN() {
  if ((terminalCvmCapabilities() & TERM_CAP_PLAINTEXT_PIN) == 0 || !offlinePinEntryAvailable()) {
    return offlinePinUnsupported("AnyformofOfflinePINisnotsupport");
  }
  keepCvmMethod();
  bEncipheredPin = 0;
  if (m_EmvData->bPinBypassed) return RuleOutcome::Failed;
  return preOfflinePIN();
}

CardHolderVerify::RuleOutcome CardHolderVerify::cvmPlaintextPINSignature() {
  const uint8_t terminal = terminalCvmCapabilities();
  if ((terminal & TERM_CAP_PLAINTEXT_PIN) == 0 || (terminal & TERM_CAP_SIGNATURE) == 0 ||
      !offlinePinEntryAvailable()) {
    return offlinePinUnsupported("Any form of Offline PIN is not support");
  }
  keepCvmMethod();
  if (bSignaturePending) {
    bSignaturePending = 0;
    return signatureAfterPIN();
  }
  bEncipheredPin = 0;
  bSignaturePending = 1;
  if (m_EmvData->bPinBypassed) return RuleOutcome::Failed;
  return preOfflinePIN();
}

CardHolderVerify::RuleOutcome CardHolderVerify::cvmEncipheredPIN() {
  if ((terminalCvmCapabilities() & TERM_CAP_ENCIPHERED_PIN) == 0 || m_EmvData->kernelID == K4_AE ||
      !offlinePinEntryAvailable()) {
    return offlinePinUnsupported("Any form of Offline PIN is not support");
  }
  keepCvmMethod();
  bEncipheredPin = 1;
  if (m_EmvData->bPinBypassed) return RuleOutcome::Failed;
  return preOfflinePIN();
}

CardHolderVerify::RuleOutcome CardHolderVerify::cvmEncipheredPINSignature() {
  const uint8_t terminal = terminalCvmCapabilities();
  if ((terminal & TERM_CAP_SIGNATURE) == 0 || (terminal & TERM_CAP_ENCIPHERED_PIN) == 0 ||
      m_EmvData->kernelID == K4_AE || !offlinePinEntryAvailable()) {
    return offlinePinUnsupported("Any form of Offline PIN is not support");
  }
  keepCvmMethod();
  if (bSignaturePending) {
    bSignaturePending = 0;
    return signatureAfterPIN();
  }
  bEncipheredPin = 1;
  bSignaturePending = 1;
  if (m_EmvData->bPinBypassed) return RuleOutcome::Failed;
  return preOfflinePIN();
}

CardHolderVerify::RuleOutcome CardHolderVerify::cvmSignature() {
  if ((terminalCvmCapabilities() & TERM_CAP_SIGNATURE) == 0) return RuleOutcome::Skipped;
  keepCvmMethod();
  return signatureAfterPIN();
}

CardHolderVerify::RuleOutcome CardHolderVerify::cvmNoCvmRequired() {
  if ((terminalCvmCapabilities() & TERM_CAP_NO_CVM) == 0 || m_EmvData->kernelID == K4_AE) {
    return RuleOutcome::Skipped;
  }
  bCvmSuccess = 1;
  keepCvmMethod();
  finishCvm();
  return RuleOutcome::Done;
}

CardHolderVerify::RuleOutcome CardHolderVerify::cvmOnlinePIN() {
  EMVDataControl& data = *m_EmvData;
  const int kernel = data.kernelID;
  bool supported;
  if (kernel == K4_AE) {
    uint8_t enhanced[4];
    readTagPrefix(data, TAG_9F6E, enhanced, 4);
    supported = (enhanced[1] & TERM_CAP_ONLINE_PIN) != 0;
  } else if (kernel == K6_DPAS) {
    supported = true;
  } else {
    supported = (terminalCvmCapabilities() & TERM_CAP_ONLINE_PIN) != 0 &&
                data.termParams.onlinePinCapable != 0;
  }
  if (!supported) {
    emv_log("Online PIN is not support");
    setTagBit(data, TAG_95, TVR_PINPAD_NOT_WORKING);
    return RuleOutcome::Skipped;
  }
  keepCvmMethod();
  if (kernel == K4_AE || kernel == K6_DPAS) {
    // These kernels send the PIN with the online request; nothing to wait for here.
    data.bNeedOnlinePIN = 1;
    setTagBit(data, TAG_95, TVR_ONLINE_PIN_ENTERED);
    cvmResults[2] = CVM_RESULT_UNKNOWN;
    putCvmResults();
    setTagBit(data, TAG_9B, TSI_CVM_PERFORMED);
    data.setProcessContinue(EMV_RISK_MANAGE);
    return RuleOutcome::Done;
  }
  if (data.bPinBypassed) {
    data.bNeedOnlinePIN = 0;
    data.bOnlinePinAnswered = 1;
    data.bOnlinePinEntered = 0;
    return RuleOutcome::Failed;
  }
  data.setProcessContinue(EMV_ONLINE_ENC_PIN);
  return RuleOutcome::Done;
}

CardHolderVerify::RuleOutcome CardHolderVerify::cvmCardholderId() {
  EMVDataControl& data = *m_EmvData;
  emv_log("Check ID");
  if ((terminalCvmCapabilities() & TERM_CAP_CARDHOLDER_ID) == 0) return RuleOutcome::Skipped;
  emv_log("Terminal Support Check ID");
  const bool haveNumber = data.isTagPresent(TAG_9F61) != 0;
  const bool haveType = data.isTagPresent(TAG_9F62) != 0;
  if (haveNumber && haveType) {
    emv_log("ProcessContinue(EMV_ID_CHECK)");
    keepCvmMethod();
    data.setProcessContinue(EMV_ID_CHECK);
    return RuleOutcome::Done;
  }
  if (!haveNumber) emv_log("ID Number(9F61) is null");
  if (!haveType) emv_log("ID Type(9F62) is null");
  return RuleOutcome::Failed;
}
