// The contactless kernels' own cardholder verification: PayPass (on-device CVM and its CVM list
// walk, EMV Contactless Book C-2 CVM selection), D-PAS (from the card's processing requirements)
// and ExpressPay (the no-CVM pre-check and the mobile CVM). PayPass and D-PAS never ask for an
// offline PIN.

#include <cinttypes>
#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "steps/cvm/CardHolderVerify.h"
#include "steps/cvm/CvmCodes.h"
#include "steps/shared/GpoOutcomeCodes.h"
#include "steps/shared/RiskTagAccess.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"

namespace {

// Chooses the cardholder verification for three contactless kernels and records it in 9F34, the
// TVR and, for PayPass, the outcome tag DF8129. PayPass settles on-device CVM and unusable lists
// first, then walks the CVM list itself, with c2EvaluateCondition and c2PerformCvm sharing the
// current rule through curMethodCode and curConditionCode. D-PAS has no list walk: it takes the
// card's requirements in a fixed order, online PIN, signature, then device CVM or No CVM.
// ExpressPay runs a pre-check that either ends the step or returns 1, and supplies the rule
// methods that read the phone's CVM results. Results and flags are written before the call that
// moves the transaction on.
constexpr int kCvmAmountsLength = 8;
// Eight bytes of amounts X and Y plus one two-byte rule.
constexpr int kCvmShortestValidList = 10;

// Outcome Parameter Set DF8129: byte 4 the CVM, byte 5 bit 0x08 receipt.
constexpr int kOutcomeCvmByte = 3;
constexpr uint8_t OUTCOME_CVM_NONE = 0x00;
constexpr uint8_t OUTCOME_CVM_SIGNATURE = 0x10;
constexpr uint8_t OUTCOME_CVM_ONLINE_PIN = 0x20;
constexpr uint8_t OUTCOME_CVM_CONFIRMATION_CODE = 0x30;
// High byte 04 is the zero-based index of byte 5 and low byte 08 is the bit, the combined form
// setTagBit is given; kOutcomeCvmByte is a plain index for setTagByte.
constexpr int OUTCOME_RECEIPT = 0x0408;
// Error Indication DF8115 byte 2: card data error; byte 6: the message on error.
constexpr uint8_t L2_CARD_DATA_ERROR = 0x06;
constexpr int kErrorIndicationMessageByte = 5;

// PayPass Kernel Configuration (DF811B) byte 1: on-device cardholder verification supported.
constexpr uint8_t C2_CONFIG_ON_DEVICE_CVM = 0x20;

// D-PAS Card Processing Requirements (9F71): byte 1 online PIN, signature, consumer device CVM
// performed; byte 2 signature, no CVM required.
constexpr uint8_t CPR1_ONLINE_PIN = 0x80;
constexpr uint8_t CPR1_SIGNATURE = 0x40;
constexpr uint8_t CPR1_DEVICE_CVM = 0x10;
constexpr uint8_t CPR2_SIGNATURE = 0x02;
constexpr uint8_t CPR2_NO_CVM = 0x01;
// Issuer application data byte 4 of a D-PAS card after a consumer device CVM.
constexpr uint8_t IAD4_DEVICE_CVM_NOT_VERIFIED = 0x01;
constexpr uint8_t IAD4_DEVICE_CVM_VERIFIED = 0x02;
constexpr int kIadRead = 32;

// ExpressPay Mobile CVM Results (9F71): byte 1 the method, byte 3 the result.
constexpr uint8_t MOBILE_CVM_PIN = 0x01;
constexpr uint8_t MOBILE_CVM_NONE = 0x3F;
constexpr uint8_t MOBILE_RESULT_NOT_COMPLETED = 0x01;
constexpr uint8_t MOBILE_RESULT_SUCCESSFUL = 0x02;
constexpr uint8_t MOBILE_RESULT_BLOCKED = 0x03;

uint8_t ttqMask(int code) { return bitCodeMask(code); }

}  // namespace

// ---- PayPass -------------------------------------------------------------------------------------

void CardHolderVerify::c2EndCvm(uint8_t outcomeCvm) {
  // Failed verification leaves through here as well, with OUTCOME_CVM_NONE: the transaction still
  // goes on to risk management, and the failure is carried by 9F34 and the TVR. Callers must have
  // written those already, since nothing here touches them.
  m_EmvData->setTagByte(TAG_DF8129, outcomeCvm, kOutcomeCvmByte);
  m_EmvData->setProcessContinue(EMV_RISK_MANAGE);
}

CardHolderVerify::Condition CardHolderVerify::c2EvaluateCondition() const {
  const auto met = [](bool satisfied) { return satisfied ? Condition::Satisfied : Condition::NotSatisfied; };
  switch (curConditionCode) {
    case CVM_COND_TERMINAL_SUPPORTS: {
      // PayPass asks only the terminal capabilities, not the reader's PIN pad.
      const uint8_t terminal = terminalCvmCapabilities();
      switch (curMethodCode & CVM_METHOD_MASK) {
        case CVM_FAIL:
          // Fail CVM is satisfied so that the walk reaches it and ends there as a failure; if it
          // were unsatisfied, the walk would step over it to the next rule.
          return Condition::Satisfied;
        case CVM_PLAINTEXT_PIN:
          return met((terminal & TERM_CAP_PLAINTEXT_PIN) != 0);
        case CVM_ONLINE_PIN:
          return met((terminal & TERM_CAP_ONLINE_PIN) != 0);
        case CVM_PLAINTEXT_PIN_SIGNATURE:
          return met((terminal & TERM_CAP_PLAINTEXT_PIN) != 0 && (terminal & TERM_CAP_SIGNATURE) != 0);
        case CVM_ENCIPHERED_PIN:
          return met((terminal & TERM_CAP_ENCIPHERED_PIN) != 0);
        case CVM_ENCIPHERED_PIN_SIGNATURE:
          return met((terminal & TERM_CAP_SIGNATURE) != 0 && (terminal & TERM_CAP_ENCIPHERED_PIN) != 0);
        case CVM_SIGNATURE:
          return met((terminal & TERM_CAP_SIGNATURE) != 0);
        case CVM_NO_CVM:
          return met((terminal & TERM_CAP_NO_CVM) != 0);
        case CVM_CARDHOLDER_ID:
          return met((terminal & TERM_CAP_CARDHOLDER_ID) != 0);
        default:
          return Condition::NotSatisfied;
      }
    }
    case CVM_COND_UNDER_X:
      return met(amountsComparable() && curAmount < curValueX);
    case CVM_COND_UNDER_Y:
      if (amountsComparable() && curAmount < curValueY) {
        emv_log("bCheckCVM = true, curAmount[%" PRIu64 "], curValueY[%d]", curAmount, static_cast<int>(curValueY));
        return Condition::Satisfied;
      }
      return Condition::NotSatisfied;
    // The remaining codes share the common evaluation; 03 must not get there, because
    // terminalSupportsMethod applies other kernels' rules.
    default: {
      // A condition code the kernel does not understand is not satisfied (Book C-2, CVM.12).
      const Condition c = evaluateCondition();
      return c == Condition::Unknown ? Condition::NotSatisfied : c;
    }
  }
}

// Done means that 9F34 and the outcome are written and the next step is set, so the caller must
// return at once. Failed leaves 9F34 and the outcome untouched for the caller to fill in.
CardHolderVerify::RuleOutcome CardHolderVerify::c2PerformCvm() {
  EMVDataControl& data = *m_EmvData;
  const uint8_t method = curMethodCode & CVM_METHOD_MASK;
  const uint8_t terminal = terminalCvmCapabilities();
  switch (method) {
    case CVM_ONLINE_PIN:
    case CVM_SIGNATURE:
    case CVM_NO_CVM:
      emv_log("CVM.18");
      // The capability is tested again here because only condition 03 has tested it. A rule 1F 00
      // is satisfied on every terminal, yet it must fail where 9F33 lacks the No CVM bit.
      if (method == CVM_NO_CVM && (terminal & TERM_CAP_NO_CVM) != 0) {
        setCvmResult(curMethodCode, curConditionCode, CVM_RESULT_SUCCESSFUL);
        c2EndCvm(OUTCOME_CVM_NONE);
        return RuleOutcome::Done;
      }
      if (method == CVM_SIGNATURE && (terminal & TERM_CAP_SIGNATURE) != 0) {
        // The result is unknown because the signature has still to be taken; bNeedSignature and
        // the receipt bit ask for it later.
        setCvmResult(curMethodCode, curConditionCode, CVM_RESULT_UNKNOWN);
        setTagBit(data, TAG_DF8129, OUTCOME_RECEIPT);
        data.bNeedSignature = 1;
        c2EndCvm(OUTCOME_CVM_SIGNATURE);
        return RuleOutcome::Done;
      }
      // Online PIN needs both the 9F33 bit and the separate terminal parameter. Its result stays
      // unknown here because the PIN is checked online, after this step.
      if (method == CVM_ONLINE_PIN && (terminal & TERM_CAP_ONLINE_PIN) != 0 && data.termParams.onlinePinCapable != 0) {
        setCvmResult(curMethodCode, curConditionCode, CVM_RESULT_UNKNOWN);
        setTagBit(data, TAG_95, TVR_ONLINE_PIN_ENTERED);
        data.bNeedOnlinePIN = 1;
        c2EndCvm(OUTCOME_CVM_ONLINE_PIN);
        return RuleOutcome::Done;
      }
      return RuleOutcome::Failed;
    // These methods are recognised but not performed by this kernel, so they fail without the
    // unrecognised-CVM bit that the default branch sets.
    case CVM_FAIL:
    case CVM_PLAINTEXT_PIN:
    case CVM_PLAINTEXT_PIN_SIGNATURE:
    case CVM_ENCIPHERED_PIN:
    case CVM_ENCIPHERED_PIN_SIGNATURE:
      return RuleOutcome::Failed;
    default:
      emv_log("CVM.16");
      setTagBit(data, TAG_95, TVR_UNRECOGNISED_CVM);
      return RuleOutcome::Failed;
  }
}

void CardHolderVerify::c2CardHolderVerify() {
  EMVDataControl& data = *m_EmvData;

  // Card and kernel configuration must both support on-device CVM. The CVM list is then not
  // consulted at all, even if the card carries one.
  if (tagBitsSet(data, TAG_82, AIP_ON_DEVICE_CVM) && (data.c2KernelConfiguration & C2_CONFIG_ON_DEVICE_CVM) != 0) {
    emv_log("CVM.2");
    uint8_t amount[6];
    readTagPrefix(data, TAG_9F02, amount, 6);
    // Both values are six BCD bytes, most significant first, so byte order is numeric order. With
    // a limit of 000000005000, an amount of 000000005001 needs the confirmation code and one of
    // exactly 000000005000 does not.
    if (std::memcmp(amount, data.cvmLimit, 6) > 0) {
      emv_log("CVM.4");
      // 9F34 becomes 01 00 02: verification on the device is reported under the plaintext PIN
      // code.
      setCvmResult(CVM_PLAINTEXT_PIN, 0x00, CVM_RESULT_SUCCESSFUL);
      c2EndCvm(OUTCOME_CVM_CONFIRMATION_CODE);
    } else {
      emv_log("CVM.3");
      setCvmResult(CVM_NOT_PERFORMED, 0x00, CVM_RESULT_SUCCESSFUL);
      c2EndCvm(OUTCOME_CVM_NONE);
    }
    return;
  }

  if (!tagBitsSet(data, TAG_82, AIP_CVM)) {
    emv_log("CVM.6");
    setCvmResult(CVM_NOT_PERFORMED, 0x00, CVM_RESULT_UNKNOWN);
    c2EndCvm(OUTCOME_CVM_NONE);
    return;
  }

  emv_log("CVM.7");
  uint8_t list[kRiskTagBuffer];
  const int listLength = data.getTagData(TAG_8E, list, sizeof list);
  // A missing list does not stop the transaction: the TVR notes the missing data and 9F34 says
  // that no CVM was performed.
  if (listLength <= 0) {
    setTagBit(data, TAG_95, TVR_ICC_DATA_MISSING);
    setCvmResult(CVM_NOT_PERFORMED, 0x00, CVM_RESULT_UNKNOWN);
    c2EndCvm(OUTCOME_CVM_NONE);
    return;
  }
  // A valid length is 8 + 2n with n at least 1. Ten bytes give one rule and twelve give two;
  // eleven would end in half a rule. Unlike a missing list, a malformed one ends the transaction
  // with an error.
  if (listLength < kCvmShortestValidList || (listLength % 2) != 0) {
    static const uint8_t kTryAnotherCard[2] = {UI_MESSAGE_TRY_ANOTHER_CARD, UI_STATUS_NOT_READY};
    data.setTagByte(TAG_DF8115, L2_CARD_DATA_ERROR, 1);
    data.writeTagDataAt(TAG_DF8116, kTryAnotherCard, 2, 0);
    data.setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
    data.setTagByte(TAG_DF8115, UI_MESSAGE_TRY_ANOTHER_CARD, kErrorIndicationMessageByte);
    setTagBit(data, TAG_DF8129, OUTCOME_UI_REQUEST_ON_OUTCOME);
    // Outcome, error indication and message are all in place before the signal is sent.
    m_SmartCard->sendOutcomeSignal();
    emv_log("invalid CVM List");
    data.setProcessError(ERR_DATA_INVALID);
    return;
  }

  setCvmResult(0x00, 0x00, CVM_RESULT_FAILED);
  // The length check above guarantees at least one rule, so the loop body runs and each way out of
  // it replaces the 00 00 01 just set.
  ruleCount = static_cast<int16_t>((listLength - kCvmAmountsLength) / 2);
  for (ruleIndex = 0; ruleIndex < ruleCount; ++ruleIndex) {
    const int offset = kCvmAmountsLength + 2 * ruleIndex;
    curMethodCode = list[offset];
    curConditionCode = list[offset + 1];
    const bool lastRule = ruleIndex + 1 >= ruleCount;
    emv_log("CVM.10, curMethodCode[%x], curConditionCode[%x], terminal_type[%x], trans_type[%x]", curMethodCode,
            curConditionCode, terminal_type, trans_type);

    if (c2EvaluateCondition() != Condition::Satisfied) {
      // An unsatisfied condition moves on whatever the 0x40 bit says; that bit matters only after
      // a method was tried and failed.
      if (!lastRule) continue;
      emv_log("CVM.14, CVM FAILED");
      // This also replaces whatever an earlier failed rule recorded, so a list that runs out ends
      // as 3F 00 01.
      setCvmResult(CVM_NOT_PERFORMED, 0x00, CVM_RESULT_FAILED);
      setTagBit(data, TAG_95, TVR_CVM_FAIL);
      c2EndCvm(OUTCOME_CVM_NONE);
      return;
    }

    emv_log("CVM.15");
    if (c2PerformCvm() == RuleOutcome::Done) return;

    // The method was not successful.
    if (ruleIndex == 0) setCvmResult(CVM_NOT_PERFORMED, 0x00, CVM_RESULT_FAILED);
    // Method byte 0x42 lets the walk go on after a failed online PIN, while 0x02 ends it. On the
    // last rule the bit has no effect, as no rule follows.
    if ((curMethodCode & CVM_APPLY_SUCCEEDING) != 0 && !lastRule) continue;
    emv_log("CVM.22, CVM FAILED");
    setTagBit(data, TAG_95, TVR_CVM_FAIL);
    // An explicit Fail CVM rule is reported with its own codes, so a rule 00 00 gives 00 00 01;
    // other failures give 3F 00 01.
    if ((curMethodCode & CVM_METHOD_MASK) == CVM_FAIL) {
      setCvmResult(curMethodCode, curConditionCode, CVM_RESULT_FAILED);
    } else {
      setCvmResult(CVM_NOT_PERFORMED, 0x00, CVM_RESULT_FAILED);
    }
    c2EndCvm(OUTCOME_CVM_NONE);
    return;
  }
}

// ---- D-PAS ---------------------------------------------------------------------------------------

void CardHolderVerify::c6Signature() {
  // Bytes 1 and 2 of the results are set here and byte 3 is not. finishCvm comes last, once the
  // results, bNeedSignature and bCvmSuccess are in place.
  cvmResults[0] = CVM_SIGNATURE;
  cvmResults[1] = 0x00;
  putCvmResults();
  m_EmvData->bNeedSignature = 1;
  bCvmSuccess = 1;
  finishCvm();
}

void CardHolderVerify::c6Verified(uint8_t method) {
  cvmResults[0] = method;
  cvmResults[1] = 0x00;
  putCvmResults();
  bCvmSuccess = 1;
  finishCvm();
}

// The last stage for D-PAS, reached when neither online PIN nor signature was taken. When card and
// terminal both use device CVM, the order is the device's own result, then signature, then No CVM.
// Otherwise only No CVM can succeed. Each path ends in finishCvm or a process error.
void CardHolderVerify::c6ConsumerDeviceCvm(const uint8_t cpr[2], const uint8_t ttq[4]) {
  EMVDataControl& data = *m_EmvData;
  emv_log("D-PAS F19.10");
  const bool deviceCvmSupported = (ttq[bitCodeByte(TTQ_DEVICE_CVM_SUPPORTED)] & ttqMask(TTQ_DEVICE_CVM_SUPPORTED)) != 0;
  if (deviceCvmSupported) emv_log("CPR[%02x][%02x]", cpr[0], cpr[1]);
  const bool signatureSupported = (ttq[0] & ttqMask(TTQ_SIGNATURE_SUPPORTED)) != 0;

  if (deviceCvmSupported && (cpr[0] & CPR1_DEVICE_CVM) != 0) {
    // The device's result is held in 9F10, so without that tag there is nothing to decide on and
    // the cardholder is sent to another interface.
    if (!data.isTagPresent(TAG_9F10)) {
      emv_log("D-PAS F20 - TAG_9F10 is empty");
      data.setProcessError(ERR_TRY_OTHER_INTERFACE);
      return;
    }
    uint8_t iad[kIadRead];
    readTagPrefix(data, TAG_9F10, iad, kIadRead);
    const uint8_t cvmState = iad[3];
    // The not-verified bit takes precedence. State 0x02 counts as verified; 0x03 and 0x00 do not,
    // and both go on to the signature and No CVM fallbacks.
    if ((cvmState & IAD4_DEVICE_CVM_NOT_VERIFIED) == 0) {
      emv_log("D-PAS F20.3");
      if ((cvmState & IAD4_DEVICE_CVM_VERIFIED) != 0) {
        // 9F34 byte 1 reports the device verification as plaintext PIN, as PayPass does for its
        // on-device CVM.
        c6Verified(CVM_PLAINTEXT_PIN);
        return;
      }
    }
    emv_log("D-PAS F20.2");
    if ((cpr[1] & CPR2_SIGNATURE) != 0) {
      emv_log("D-PAS F20.6");
      if (signatureSupported) {
        c6Signature();
        return;
      }
    }
    emv_log("D-PAS F20.4");
    if ((cpr[1] & CPR2_NO_CVM) != 0) {
      c6Verified(CVM_NO_CVM);
      return;
    }
    emv_log("F20.5");
    setTagBit(data, TAG_95, TVR_CVM_FAIL);
    data.setProcessError(ERR_TRY_OTHER_INTERFACE);
    return;
  }

  // Without device CVM on both sides, a card that does not accept No CVM ends the contactless
  // transaction.
  if ((cpr[1] & CPR2_NO_CVM) != 0) {
    c6Verified(CVM_NO_CVM);
    return;
  }
  data.setProcessError(ERR_CONTACTLESS_TERMINATED);
}

void CardHolderVerify::c6CardHolderVerify() {
  EMVDataControl& data = *m_EmvData;
  uint8_t cpr[2];
  readTagPrefix(data, TAG_9F71, cpr, 2);
  uint8_t ttq[4];
  readTagPrefix(data, TAG_9F66, ttq, 4);

  const bool cvmRequired = (ttq[bitCodeByte(TTQ_CVM_REQUIRED)] & ttqMask(TTQ_CVM_REQUIRED)) != 0;
  // At most 0x3F means that neither the online PIN bit 0x80 nor the signature bit 0x40 is set. A
  // value of 0x10, device CVM only, therefore still skips verification when the terminal does not
  // require it, and the TSI bit stays unset.
  if (!cvmRequired && cpr[0] <= 0x3F) {
    data.setProcessContinue(EMV_RISK_MANAGE);
    return;
  }
  setTagBit(data, TAG_9B, TSI_CVM_PERFORMED);
  const bool signatureSupported = (ttq[0] & ttqMask(TTQ_SIGNATURE_SUPPORTED)) != 0;

  if ((cpr[0] & CPR1_ONLINE_PIN) != 0) {
    if ((terminalCvmCapabilities() & TERM_CAP_ONLINE_PIN) != 0 && data.termParams.onlinePinCapable != 0) {
      setCvmResult(CVM_ONLINE_PIN, 0x00, CVM_RESULT_UNKNOWN);
      data.bNeedOnlinePIN = 1;
      setTagBit(data, TAG_95, TVR_ONLINE_PIN_ENTERED);
      setTagBit(data, TAG_9B, TSI_CVM_PERFORMED);
      // Online PIN goes straight to the PIN entry step and not through finishCvm.
      data.setProcessContinue(EMV_ONLINE_ENC_PIN);
      return;
    }
    // When the card asks for online PIN and the terminal cannot do it, only byte 2 decides on
    // signature. Requirements C0 00 therefore do not reach a signature, although byte 1 has its
    // signature bit set; C0 02 do, if the terminal supports it.
    if ((cpr[1] & CPR2_SIGNATURE) != 0 && signatureSupported) {
      c6Signature();
      return;
    }
  } else if ((cpr[0] & CPR1_SIGNATURE) != 0 && signatureSupported) {
    c6Signature();
    return;
  }
  c6ConsumerDeviceCvm(cpr, ttq);
}

// ---- ExpressPay ----------------------------------------------------------------------------------

int CardHolderVerify::c4CardHolderVerify() {
  // Returns 1 when the caller still has to walk the CVM list, and 0 when this method has already
  // set the next step or an error.
  EMVDataControl& data = *m_EmvData;
  if (tagBitsSet(data, TAG_82, AIP_C4_MOBILE)) {
    emv_log("C4 - 9.2.5.1: Limit Not Exceeded for Mobile");
    uint8_t mobile[3];
    // A phone that reports its PIN as not completed sends the cardholder back to it, but only
    // while bSeePhoneEnd is zero; afterwards the normal checks run, so the request does not repeat
    // endlessly.
    if (readTagPrefix(data, TAG_9F71, mobile, 3) && mobile[0] == MOBILE_CVM_PIN &&
        mobile[2] == MOBILE_RESULT_NOT_COMPLETED && data.bSeePhoneEnd == 0) {
      data.setProcessError(ERR_SEE_PHONE);
      return 0;
    }
  } else {
    emv_log("C4 - 9.2.5.2: Limit Not Exceeded for Plastic Card");
  }

  if (!tagBitsSet(data, TAG_82, AIP_CVM)) {
    emv_log("Card do not support CVM");
    setCvmResult(CVM_NOT_PERFORMED, 0x00, CVM_RESULT_UNKNOWN);
    data.setProcessContinue(EMV_RISK_MANAGE);
    return 0;
  }

  const uint16_t listLength = data.getTagLength(TAG_8E);
  // A length of exactly 8 holds the two amounts and no rule, so it is handled like an absent list.
  if (!data.isTagPresent(TAG_8E) || listLength == kCvmAmountsLength) {
    emv_log("CVMList is Invalid");
    setTagBit(data, TAG_95, TVR_ICC_DATA_MISSING);
    setCvmResult(CVM_NOT_PERFORMED, 0x00, CVM_RESULT_UNKNOWN);
    data.setProcessContinue(EMV_RISK_MANAGE);
    return 0;
  }

  if (c4IsNoCvmRequiredValid()) {
    emv_log("c4IsNoCvmRequiredValid - true");
    bCvmSuccess = 1;
    // The codes are those of the matching No CVM rule, which c4IsNoCvmRequiredValid leaves in the
    // members when it returns 1.
    setCvmResult(curMethodCode, curConditionCode, CVM_RESULT_SUCCESSFUL);
    data.setProcessContinue(EMV_RISK_MANAGE);
    return 0;
  }
  return 1;
}

// Looks for a No CVM rule with a satisfied condition anywhere in the list, so such a rule wins
// even behind an online PIN or signature rule. On success the current rule members stay on the
// match; otherwise their former values are restored.
int CardHolderVerify::c4IsNoCvmRequiredValid() {
  uint8_t list[kRiskTagBuffer];
  const int listLength = m_EmvData->getTagData(TAG_8E, list, sizeof list);
  // An absent or short list gives zero rules, not a negative count. A 14-byte list gives (14 - 8)
  // / 2 = 3.
  ruleCount = static_cast<int16_t>(listLength > kCvmAmountsLength ? (listLength - kCvmAmountsLength) / 2 : 0);
  // evaluateCondition reads its rule from these members, so the scan has to overwrite them.
  const uint8_t savedMethod = curMethodCode;
  const uint8_t savedCondition = curConditionCode;
  for (int i = 0; i < ruleCount; ++i) {
    curMethodCode = list[kCvmAmountsLength + 2 * i];
    curConditionCode = list[kCvmAmountsLength + 2 * i + 1];
    emv_log("c4IsNoCvmRequiredValid, cvmMethodCode[%x]cvmConditionCode[%x]", curMethodCode, curConditionCode);
    if ((curMethodCode & CVM_METHOD_MASK) != CVM_NO_CVM) continue;
    bool satisfied;
    // The shared evaluation answers false for No CVM under ExpressPay, so condition 03 is decided
    // here from 9F33.
    if (curConditionCode == CVM_COND_TERMINAL_SUPPORTS) {
      satisfied = (terminalCvmCapabilities() & TERM_CAP_NO_CVM) != 0;
    } else if (curConditionCode > CVM_COND_OVER_Y) {
      satisfied = false;
    } else {
      satisfied = evaluateCondition() == Condition::Satisfied;
    }
    if (satisfied) {
      emv_log("c4IsNoCvmRequiredValid - true");
      return 1;
    }
  }
  curMethodCode = savedMethod;
  curConditionCode = savedCondition;
  emv_log("c4IsNoCvmRequiredValid - false");
  return 0;
}

// Turns the phone's results in 9F71 into a rule outcome. Done means that the next step or an error
// is already set, not that verification succeeded; Skipped and Failed hand the decision back to
// the rule walk.
CardHolderVerify::RuleOutcome CardHolderVerify::c4MobileCvm() {
  EMVDataControl& data = *m_EmvData;
  uint8_t mobile[3];
  if (!readTagPrefix(data, TAG_9F71, mobile, 3)) {
    // The PIN-pad bit is set only for a card that is not mobile: without a phone, the plaintext
    // PIN would have needed a PIN pad.
    if (!tagBitsSet(data, TAG_82, AIP_C4_MOBILE)) setTagBit(data, TAG_95, TVR_PINPAD_NOT_WORKING);
    return RuleOutcome::Skipped;  // the walk records 3F 00 01 for a first rule
  }
  keepCvmMethod();
  if (mobile[0] == MOBILE_CVM_PIN && mobile[2] == MOBILE_RESULT_SUCCESSFUL) {
    cvmResults[2] = CVM_RESULT_SUCCESSFUL;
    putCvmResults();
    continueAfterPin();
    return RuleOutcome::Done;
  }
  // Tested before the see-phone branches, so a blocked phone CVM never sends the cardholder back
  // to the phone.
  if (mobile[2] == MOBILE_RESULT_BLOCKED) return RuleOutcome::Skipped;
  if (mobile[0] == MOBILE_CVM_NONE && mobile[2] != MOBILE_RESULT_SUCCESSFUL) {
    // The phone reports no CVM performed: the rule failed; on the first presentation the
    // cardholder is still sent to the phone.
    cvmResults[2] = CVM_RESULT_FAILED;
    putCvmResults();
    if (data.bSeePhoneEnd == 0) {
      data.setProcessError(ERR_SEE_PHONE);
      return RuleOutcome::Done;
    }
    return RuleOutcome::Failed;
  }
  // What remains includes PIN not completed, 01 in both byte 1 and byte 3. The first presentation
  // sends the cardholder to the phone; on a later one the rule is skipped.
  if (data.bSeePhoneEnd == 0) {
    data.setProcessError(ERR_SEE_PHONE);
    return RuleOutcome::Done;
  }
  return RuleOutcome::Skipped;
}

// Handles the combined rule in two calls, with bSignaturePending as the memory between them: the
// first runs the mobile PIN part, the next takes the signature. 9F6E must offer both plaintext PIN
// and signature, since one alone cannot complete the rule.
CardHolderVerify::RuleOutcome CardHolderVerify::c4CvmPlaintextPINSignature() {
  EMVDataControl& data = *m_EmvData;
  uint8_t enhanced[4];
  readTagPrefix(data, TAG_9F6E, enhanced, 4);
  if ((enhanced[1] & TERM_CAP_PLAINTEXT_PIN) != 0 && (enhanced[1] & TERM_CAP_SIGNATURE) != 0) {
    keepCvmMethod();
    if (bSignaturePending) {
      bSignaturePending = 0;
      return signatureAfterPIN();
    }
    // Set before the call because a successful c4MobileCvm runs continueAfterPin before it
    // returns, and the pending signature must be known by then.
    bSignaturePending = 1;
    return c4MobileCvm();
  }
  if (!tagBitsSet(data, TAG_82, AIP_C4_MOBILE)) setTagBit(data, TAG_95, TVR_PINPAD_NOT_WORKING);
  return RuleOutcome::Skipped;
}
