#include "steps/cvm/CardHolderVerify.h"

#include <cstring>

#include "common/KernelLog.h"
#include "steps/cvm/CvmCodes.h"
#include "steps/restrictions/RestrictCodes.h"
#include "steps/shared/RiskAmounts.h"
#include "steps/shared/RiskTagAccess.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"

namespace {

// The CVM list starts with amount X and amount Y, four bytes each; the rules follow, two bytes
// each.
constexpr int kCvmAmountsLength = 8;
constexpr int kCvmShortestValidList = 10;

}  // namespace

CardHolderVerify::CardHolderVerify(SmartCard* card, EMVDataControl* data)
    : m_EmvData(data),
      m_SmartCard(card),
      cvmResults{},
      ruleIndex(-1),
      ruleCount(0),
      curAmount(0),
      curValueX(0),
      curValueY(0),
      terminal_type(0),
      trans_type(0),
      transCurrencyCode{},
      appCurrencyCode{},
      curMethodCode(0),
      curConditionCode(0),
      bSignaturePending(0),
      bRuleSkipped(0),
      bCvmSuccess(0),
      bPinKeysLoaded(0),
      bEncipheredPin(0),
      PINPKModulLength(0),
      PINPKModul{},
      PINPKExpLength(0),
      PINPKExp{},
      m_PinPadKeyEventNotifier(nullptr),
      appCurrencyPresent(false) {}

CardHolderVerify::~CardHolderVerify() = default;

int CardHolderVerify::setPinpadCallback(PinpadKeyEventCallback callback) {
  emv_log("setPinpadCallback");
  m_PinPadKeyEventNotifier = callback;
  return 0;
}

void CardHolderVerify::execute() {
  EMVDataControl& data = *m_EmvData;
  emv_log("startCardHolderVerify");
  bPinKeysLoaded = 0;
  PINPKModulLength = 0;
  PINPKExpLength = 0;
  curAmount = 0;
  curValueX = 0;
  curValueY = 0;
  bRuleSkipped = 0;
  bCvmSuccess = 0;
  bSignaturePending = 0;
  curMethodCode = 0;
  curConditionCode = 0;

  curAmount = amountAuthorised(data);
  uint8_t list[kRiskTagBuffer];
  const int listLength = data.getTagData(TAG_8E, list, sizeof list);
  if (listLength >= kCvmAmountsLength) {
    curValueX = (static_cast<uint32_t>(list[0]) << 24) | (static_cast<uint32_t>(list[1]) << 16) |
                (static_cast<uint32_t>(list[2]) << 8) | list[3];
    curValueY = (static_cast<uint32_t>(list[4]) << 24) | (static_cast<uint32_t>(list[5]) << 16) |
                (static_cast<uint32_t>(list[6]) << 8) | list[7];
  }
  terminal_type = tagFirstByte(data, TAG_9F35);
  trans_type = tagFirstByte(data, TAG_9C);
  readTagPrefix(data, TAG_5F2A, transCurrencyCode, 2);
  appCurrencyPresent = readTagPrefix(data, TAG_9F42, appCurrencyCode, 2);

  const int kernel = data.kernelID;
  if (kernel == K6_DPAS) {
    c6CardHolderVerify();
    return;
  }
  if (kernel == K2_MC) {
    c2CardHolderVerify();
    return;
  }
  if (kernel == K4_AE) {
    if (!tagBitsSet(data, TAG_9F6E, C4_9F6E_CVM_REQUIRED) && c4CardHolderVerify() == 0) return;
    emv_log("C4 - Do CVM");
  }

  if (!tagBitsSet(data, TAG_82, AIP_CVM)) {
    setCvmResult(CVM_NOT_PERFORMED, 0x00, CVM_RESULT_UNKNOWN);
    if (kernel == K4_AE) {
      emv_log("C4 - AIP Do not Support CVM");
      setTagBit(data, TAG_95, TVR_CVM_FAIL);
      if (contactlessTerminates()) {
        data.setProcessError(ERR_CONTACTLESS_TERMINATED);
        return;
      }
    }
    data.setProcessContinue(EMV_RISK_MANAGE);
    return;
  }

  // An empty or absent list, or one with the two amounts only, holds no rule.
  if (listLength <= 0 || listLength == kCvmAmountsLength) {
    setTagBit(data, TAG_95, TVR_ICC_DATA_MISSING);
    setCvmResult(CVM_NOT_PERFORMED, 0x00, CVM_RESULT_UNKNOWN);
    data.setProcessContinue(EMV_RISK_MANAGE);
    return;
  }
  if (listLength < kCvmShortestValidList || (listLength % 2) != 0) {
    emv_log("invalid CVM List");
    data.setProcessError(ERR_DATA_INVALID);
    return;
  }

  emv_log("Get Correct CVM List");
  setCvmResult(0x00, 0x00, CVM_RESULT_FAILED);
  bRuleSkipped = 1;
  ruleIndex = -1;
  ruleCount = static_cast<int16_t>((listLength - kCvmAmountsLength) / 2);
  nextCvmRule();
}

void CardHolderVerify::setCvmResult(uint8_t method, uint8_t condition, uint8_t result) {
  cvmResults[0] = method;
  cvmResults[1] = condition;
  cvmResults[2] = result;
  putCvmResults();
}

void CardHolderVerify::keepCvmMethod() {
  cvmResults[0] = curMethodCode;
  cvmResults[1] = curConditionCode;
  putCvmResults();
}

void CardHolderVerify::putCvmResults() { m_EmvData->putTagData(TAG_9F34, cvmResults, 3); }

void CardHolderVerify::markRuleSkipped() {
  bRuleSkipped = 1;
  if (ruleIndex == 0) setCvmResult(CVM_NOT_PERFORMED, 0x00, CVM_RESULT_FAILED);
}

void CardHolderVerify::nextCvmRule() {
  ++ruleIndex;
  uint8_t list[kRiskTagBuffer];
  const int listLength = m_EmvData->getTagData(TAG_8E, list, sizeof list);
  while (ruleIndex < ruleCount && (bRuleSkipped || (curMethodCode & CVM_APPLY_SUCCEEDING))) {
    const int offset = kCvmAmountsLength + 2 * ruleIndex;
    if (offset + 1 >= listLength) break;  // the list no longer holds the rule
    curMethodCode = list[offset];
    curConditionCode = list[offset + 1];
    bSignaturePending = 0;
    bRuleSkipped = 0;
    switch (evaluateCondition()) {
      case Condition::Satisfied: {
        const RuleOutcome outcome = performCvm();
        if (outcome == RuleOutcome::Done) return;
        if (outcome == RuleOutcome::Skipped) markRuleSkipped();
        break;
      }
      case Condition::NotSatisfied:
        markRuleSkipped();
        break;
      case Condition::Unknown:
        // Neither skipped nor failed: the walk goes on only when this rule asks for it.
        break;
    }
    ++ruleIndex;
  }
  bCvmSuccess = 0;
  finishCvm();
}

void CardHolderVerify::continueWith(RuleOutcome outcome) {
  switch (outcome) {
    case RuleOutcome::Done:
      return;
    case RuleOutcome::Skipped:
      markRuleSkipped();
      nextCvmRule();
      return;
    case RuleOutcome::Failed:
      bRuleSkipped = 0;
      nextCvmRule();
      return;
  }
}

void CardHolderVerify::cvmFailedNextRule() {
  cvmResults[2] = CVM_RESULT_FAILED;
  putCvmResults();
  continueWith(RuleOutcome::Failed);
}

CardHolderVerify::RuleOutcome CardHolderVerify::performCvm() {
  emv_log("action[%02x][%02x]", curMethodCode, curConditionCode);
  const bool expressPay = m_EmvData->kernelID == K4_AE;
  switch (curMethodCode & CVM_METHOD_MASK) {
    case CVM_FAIL:
      keepCvmMethod();
      bCvmSuccess = 0;
      finishCvm();
      return RuleOutcome::Done;
    case CVM_PLAINTEXT_PIN:
      return expressPay ? c4MobileCvm() : cvmPlaintextPIN();
    case CVM_ONLINE_PIN:
      return cvmOnlinePIN();
    case CVM_PLAINTEXT_PIN_SIGNATURE:
      return expressPay ? c4CvmPlaintextPINSignature() : cvmPlaintextPINSignature();
    case CVM_ENCIPHERED_PIN:
      return cvmEncipheredPIN();
    case CVM_ENCIPHERED_PIN_SIGNATURE:
      return cvmEncipheredPINSignature();
    case CVM_SIGNATURE:
      return cvmSignature();
    case CVM_NO_CVM:
      return cvmNoCvmRequired();
    case CVM_CARDHOLDER_ID:
      return cvmCardholderId();
    default:
      setTagBit(*m_EmvData, TAG_95, TVR_UNRECOGNISED_CVM);
      return RuleOutcome::Skipped;
  }
}

bool CardHolderVerify::contactlessTerminates() const {
  const EMVDataControl& data = *m_EmvData;
  const bool contactAsked =
      !data.isTagPresent(TAG_9F70) || tagBitsSet(data, TAG_9F70, C4_9F70_CONTACT_INTERFACE);
  return data.pbocProcessPath != MSD_PATH &&
         tagBitsSet(data, TAG_9F6E, C4_9F6E_CONTACT_SUPPORTED) && contactAsked;
}

void CardHolderVerify::finishCvm() {
  EMVDataControl& data = *m_EmvData;
  if (bCvmSuccess) {
    cvmResults[2] = (data.bNeedSignature || data.bOnlinePinEntered) ? CVM_RESULT_UNKNOWN
                                                                    : CVM_RESULT_SUCCESSFUL;
    putCvmResults();
    setTagBit(data, TAG_9B, TSI_CVM_PERFORMED);
    data.setProcessContinue(EMV_RISK_MANAGE);
    return;
  }
  setTagBit(data, TAG_9B, TSI_CVM_PERFORMED);
  setTagBit(data, TAG_95, TVR_CVM_FAIL);
  if (data.kernelID == K4_AE && contactlessTerminates()) {
    data.setProcessError(ERR_CONTACTLESS_TERMINATED);
    return;
  }
  data.setProcessContinue(EMV_RISK_MANAGE);
}

CardHolderVerify::RuleOutcome CardHolderVerify::signatureAfterPIN() {
  if ((terminalCvmCapabilities() & TERM_CAP_SIGNATURE) == 0) return RuleOutcome::Failed;
  m_EmvData->bNeedSignature = 1;
  bCvmSuccess = 1;
  finishCvm();
  return RuleOutcome::Done;
}

void CardHolderVerify::continueAfterPin() {
  if (bSignaturePending) {
    continueWith(performCvm());
    return;
  }
  bCvmSuccess = 1;
  finishCvm();
}

void CardHolderVerify::processAfterOnlineEncPIN() {
  EMVDataControl& data = *m_EmvData;
  if (data.pbocProcessPath == QPBOC_PATH) {
    bCvmSuccess = 1;
    finishCvm();
    return;
  }
  if (data.bOnlinePinEntered) {
    setTagBit(data, TAG_95, TVR_ONLINE_PIN_ENTERED);
    bCvmSuccess = 1;
    finishCvm();
    return;
  }
  setTagBit(data, TAG_95, TVR_PIN_NOT_ENTERED);
  continueWith(RuleOutcome::Failed);
}

void CardHolderVerify::processAfterByPassConfirm() {
  EMVDataControl& data = *m_EmvData;
  if (data.bPinBypassConfirmed) {
    setTagBit(data, TAG_95, TVR_PIN_NOT_ENTERED);
    continueWith(RuleOutcome::Failed);
    return;
  }
  continueWith(preOfflinePIN());
}

void CardHolderVerify::processAfterIDCheck() {
  if (m_EmvData->bIdCheckResult) {
    bCvmSuccess = 1;
    finishCvm();
    return;
  }
  continueWith(RuleOutcome::Failed);
}
