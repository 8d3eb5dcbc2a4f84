// CVM condition codes (EMV 4.3 Book 3, Annex C3) and which methods the terminal supports.

#include <cinttypes>
#include <cstring>

#include "common/KernelLog.h"
#include "steps/cvm/CardHolderVerify.h"
#include "steps/cvm/CvmCodes.h"
#include "steps/shared/RiskTagAccess.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"

namespace {

// Answers two questions about a CVM rule: whether its condition byte is met, and whether this
// terminal can perform its method. The methods are const: they read the transaction members and
// the tag store and record nothing, so one rule can be evaluated repeatedly. curMethodCode and
// curConditionCode must hold the rule before evaluateCondition runs. Condition 03 leads on to
// terminalSupportsMethod, which reads 9F33 and, for ExpressPay, 9F6E; conditions 06 to 09 pass
// through amountsComparable first.
constexpr uint8_t kTransCash = 0x01;
constexpr uint8_t kTransCashback = 0x09;
constexpr uint8_t kTransCashDisbursement = 0x17;

// Terminal types (9F35) of unattended terminals and of attended ones, as BCD bytes.
bool isUnattendedTerminal(uint8_t type) {
  switch (type) {
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x34:
    case 0x35:
    case 0x36:
      return true;
    default:
      return false;
  }
}

bool isAttendedTerminal(uint8_t type) {
  // A type in neither list, such as 0x31, is neither attended nor unattended, so conditions 01 and
  // 04 both fail for it.
  switch (type) {
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x21:
    case 0x22:
    case 0x23:
      return true;
    default:
      return false;
  }
}

}  // namespace

uint8_t CardHolderVerify::terminalCvmCapabilities() const {
  uint8_t capabilities[3];
  readTagPrefix(*m_EmvData, TAG_9F33, capabilities, 3);
  // Index 1 is byte 2 of 9F33, the byte the TERM_CAP masks apply to.
  return capabilities[1];
}

bool CardHolderVerify::amountsComparable() const {
  // X and Y are amounts in the application currency, so they mean nothing against an amount in
  // another one. With no application currency, or a different one, conditions 06 to 09 all come
  // out as not satisfied.
  return appCurrencyPresent && std::memcmp(appCurrencyCode, transCurrencyCode, 2) == 0;
}

bool CardHolderVerify::terminalSupportsMethod(uint8_t method) const {
  const EMVDataControl& data = *m_EmvData;
  const int kernel = data.kernelID;
  const uint8_t terminal = terminalCvmCapabilities();
  // ExpressPay states the PIN and signature methods in its enhanced reader capabilities.
  uint8_t reader = terminal;
  // Only the tests on reader move to 9F6E; those on terminal stay with 9F33 for ExpressPay too.
  // With 9F6E byte 2 at 0x60, online PIN and signature are supported and plaintext PIN is not,
  // whatever 9F33 says.
  if (kernel == K4_AE) {
    uint8_t enhanced[4];
    readTagPrefix(data, TAG_9F6E, enhanced, 4);
    reader = enhanced[1];
  }
  switch (method) {
    case CVM_FAIL:
      // Outside D-PAS, Fail CVM counts as supported, so a rule 00 03 is satisfied and not passed
      // over.
      return kernel != K6_DPAS;
    case CVM_PLAINTEXT_PIN:
      return kernel != K6_DPAS && (reader & TERM_CAP_PLAINTEXT_PIN) != 0;
    case CVM_ONLINE_PIN:
      if (kernel == K4_AE) {
        const bool supported = (reader & TERM_CAP_ONLINE_PIN) != 0;
        emv_log("%s",
                supported ? "K4: 9F6E support Online PIN" : "K4: 9F6E do not support Online PIN");
        return supported;
      }
      return (terminal & TERM_CAP_ONLINE_PIN) != 0;
    case CVM_PLAINTEXT_PIN_SIGNATURE:
      return kernel != K6_DPAS && (reader & TERM_CAP_PLAINTEXT_PIN) != 0 &&
             (reader & TERM_CAP_SIGNATURE) != 0;
    case CVM_ENCIPHERED_PIN:
      return kernel != K6_DPAS && (terminal & TERM_CAP_ENCIPHERED_PIN) != 0;
    case CVM_ENCIPHERED_PIN_SIGNATURE:
      return (terminal & TERM_CAP_SIGNATURE) != 0 && (terminal & TERM_CAP_ENCIPHERED_PIN) != 0;
    case CVM_SIGNATURE:
      return (reader & TERM_CAP_SIGNATURE) != 0;
    case CVM_NO_CVM:
      // For ExpressPay this is false even when 9F33 allows No CVM; c4IsNoCvmRequiredValid
      // therefore tests the 9F33 bit itself.
      return kernel != K4_AE && (terminal & TERM_CAP_NO_CVM) != 0;
    case CVM_CARDHOLDER_ID:
      return (terminal & TERM_CAP_CARDHOLDER_ID) != 0;
    default:
      return false;
  }
}

CardHolderVerify::Condition CardHolderVerify::evaluateCondition() const {
  const auto met = [](bool satisfied) {
    return satisfied ? Condition::Satisfied : Condition::NotSatisfied;
  };
  switch (curConditionCode) {
    case CVM_COND_ALWAYS:
      return Condition::Satisfied;
    case CVM_COND_UNATTENDED_CASH:
      return met(isUnattendedTerminal(terminal_type) && trans_type == kTransCash);
    case CVM_COND_NOT_CASH:
      return met(trans_type != kTransCash && trans_type != kTransCashback &&
                 trans_type != kTransCashDisbursement);
    case CVM_COND_TERMINAL_SUPPORTS:
      // The mask drops the 0x40 flag: method byte 0x42 is looked up as 0x02, online PIN.
      return met(terminalSupportsMethod(curMethodCode & CVM_METHOD_MASK));
    case CVM_COND_MANUAL_CASH:
      return met(isAttendedTerminal(terminal_type) &&
                 (trans_type == kTransCash || trans_type == kTransCashDisbursement));
    case CVM_COND_CASHBACK:
      return met(trans_type == kTransCashback);
    case CVM_COND_UNDER_X:
      if (!amountsComparable()) {
        emv_log("06 - TransactionCurrencyCode, ApplicationCurrencyCode is not same");
        return Condition::NotSatisfied;
      }
      // An amount equal to X is neither under nor over it: with X at 5000, an amount of 5000 fails
      // both 06 and 07.
      if (curAmount >= curValueX) {
        emv_log("06 - curAmount[%" PRIu64 "] >= curValueX[%u]", curAmount, curValueX);
        return Condition::NotSatisfied;
      }
      return Condition::Satisfied;
    case CVM_COND_OVER_X:
      return met(amountsComparable() && curAmount > curValueX);
    case CVM_COND_UNDER_Y:
      return met(amountsComparable() && curAmount < curValueY);
    case CVM_COND_OVER_Y:
      return met(amountsComparable() && curAmount > curValueY);
    default:
      // Unknown stays distinct from NotSatisfied so that each caller can choose how to treat a
      // code outside 00 to 09.
      return Condition::Unknown;
  }
}
