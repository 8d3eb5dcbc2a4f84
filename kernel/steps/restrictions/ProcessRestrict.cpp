/*
 * Judges whether the card may be used for this transaction at this terminal, covering version,
 * usage control and dates, and picks the step's outcome. Tags are read through the shared
 * m_EmvData, and most failed checks only add a bit to tag 95 and let the step go on. Two results
 * travel further: UsageOutcome can end a payWave transaction early, and the ExpiryOutcome filled
 * by checkDates is handed to applyContactless. A check that ends the step records the error or
 * completion on m_EmvData first, so execute() simply returns.
 */
#include "steps/restrictions/ProcessRestrict.h"

#include <cstring>

#include "common/KernelLog.h"
#include "steps/restrictions/RestrictCodes.h"
#include "steps/restrictions/RestrictDates.h"
#include "steps/shared/RiskTagAccess.h"
#include "store/ByteCompare.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"

namespace {

bool isCashType(uint8_t transType) {
  return transType == TRANS_TYPE_CASH || transType == TRANS_TYPE_CASH_DISBURSEMENT;
}

// The type alone does not make the terminal an ATM: checkUsageControl also wants the cash bit of
// 9F40.
bool isAtmTerminalType(uint8_t terminalType) {
  return terminalType == 0x14 || terminalType == 0x15 || terminalType == 0x16;
}

}  // namespace

// execute() dereferences m_EmvData without a test, so only an object built with the two-argument
// constructor can be run.
ProcessRestrict::ProcessRestrict() : m_EmvData(nullptr), m_SmartCard(nullptr) {}

// Both pointers are borrowed: the destructor frees neither, so the data object must outlive every
// call to execute().
ProcessRestrict::ProcessRestrict(SmartCard* card, EMVDataControl* data)
    : m_EmvData(data), m_SmartCard(card) {}

ProcessRestrict::~ProcessRestrict() = default;

void ProcessRestrict::execute() {
  EMVDataControl& data = *m_EmvData;
  emv_log("ProcessRestrict start");
  const int kernel = data.kernelID;
  // D-PAS runs terminal risk management before cardholder verification.
  if (kernel == K6_DPAS) setTagBit(data, TAG_9B, TSI_TRM_PERFORMED);

  const uint8_t terminalType = tagFirstByte(data, TAG_9F35);
  const uint8_t transType = tagFirstByte(data, TAG_9C);
  uint8_t transDate[3];
  readTagPrefix(data, TAG_9A, transDate, 3);

  checkApplicationVersion();

  // Only payWave consults the attribute, and only the value 1 skips the check. Skipping also means
  // that no usage bit reaches tag 95 and that endRestrictedQvsdc cannot be reached.
  if (!(kernel == K3_VISA && data.testKernelAttr(KERNEL_ATTR_C3_SKIP_USAGE_CONTROL) == 1)) {
    const UsageOutcome usage = checkUsageControl(terminalType, transType);
    // Elsewhere the restricted flag is dropped, and only the bits checkUsageControl set in tag 95
    // remain.
    if (usage.restricted && data.kernalType == KERNEL_TYPE_CONTACTLESS && kernel == K3_VISA &&
        data.pbocProcessPath == QPBOC_PATH) {
      endRestrictedQvsdc(transType, usage.implicitCashback);
      return;
    }
  }

  ExpiryOutcome expiry;
  if (!checkDates(transDate, &expiry)) return;
  // Needs the expiry found by checkDates, so it has to come after it. A contact transaction
  // carries an expired card forward through tag 95 and bExpired alone.
  if (data.kernalType == KERNEL_TYPE_CONTACTLESS && !applyContactless(expiry, transDate)) return;
  data.setProcessContinue(EMV_CARDHOLDER_VERIFY);
}

// Any difference sets the bit, whichever side is newer: card 00 8C against terminal 00 8D does,
// and so does the reverse. The step goes on either way.
void ProcessRestrict::checkApplicationVersion() {
  EMVDataControl& data = *m_EmvData;
  // Without the terminal's version (9F09) there is nothing to compare the card's with.
  if (!data.isTagPresent(TAG_9F08) || !data.isTagPresent(TAG_9F09)) return;
  uint8_t card[2];
  uint8_t terminal[2];
  readTagPrefix(data, TAG_9F08, card, 2);
  readTagPrefix(data, TAG_9F09, terminal, 2);
  if (std::memcmp(card, terminal, 2) != 0) setTagBit(data, TAG_95, TVR_DIFF_APP_VERSION);
}

// Makes two independent tests, the kind of terminal and the transaction type by country, which
// share one bit in tag 95. The restricted flag is separate: it is raised for cash or cashback
// only, never for plain goods or services.
ProcessRestrict::UsageOutcome ProcessRestrict::checkUsageControl(uint8_t terminalType,
                                                                 uint8_t transType) {
  EMVDataControl& data = *m_EmvData;
  UsageOutcome outcome;
  // The presence of 9F03 is enough; its amount is not read here.
  outcome.implicitCashback = data.kernelID == K3_VISA && transType == TRANS_TYPE_GOODS_SERVICES &&
                             data.isTagPresent(TAG_9F03);
  const bool cashOrCashbackAsked = isCashType(transType) || outcome.implicitCashback;

  // With no usage control on the card a purchase passes, but cash or cashback counts as restricted
  // because nothing shows that it is allowed. This path leaves tag 95 alone.
  if (!data.isTagPresent(TAG_AUC)) {
    if (cashOrCashbackAsked) {
      emv_log("TAG_AUC not exist");
      outcome.restricted = true;
    }
    return outcome;
  }

  emv_log("TerminalType = %x", terminalType);
  uint8_t additionalCapabilities[5];
  readTagPrefix(data, TAG_9F40, additionalCapabilities, 5);
  log_hex("AdditionalTerminalCapabilities: ", additionalCapabilities, 5);
  bool terminalAllowed;
  // Both conditions must hold. Type 0x15 with the cash bit is tested against AUC_ATM; the same
  // type without it is tested against AUC_NOT_ATM, like any other terminal.
  if (isAtmTerminalType(terminalType) &&
      (additionalCapabilities[0] & bitCodeMask(ADD_TERM_CAP_CASH))) {
    emv_log("check (TAG_AUC, AUC_ATM)");
    terminalAllowed = tagBitsSet(data, TAG_AUC, AUC_ATM);
    if (!terminalAllowed) emv_log("check (TAG_AUC, AUC_ATM) false");
  } else {
    terminalAllowed = tagBitsSet(data, TAG_AUC, AUC_NOT_ATM);
    if (!terminalAllowed) emv_log("check (TAG_AUC, AUC_NOT_ATM) false");
  }

  // Domestic means that the issuer and terminal country codes are equal. Without the issuer's code
  // neither set of bits can be chosen, so a purchase passes and cash or cashback is restricted.
  if (data.isTagPresent(TAG_IssuerCountryCode)) {
    uint8_t issuerCountry[2];
    uint8_t terminalCountry[2];
    readTagPrefix(data, TAG_IssuerCountryCode, issuerCountry, 2);
    readTagPrefix(data, TAG_9F1A, terminalCountry, 2);
    const bool domestic = std::memcmp(issuerCountry, terminalCountry, 2) == 0;
    emv_log("%s", domestic ? "domestic trans" : "international trans");
    bool restrictedOnFailure = false;
    if (!usageAllowedForTransaction(domestic, transType, outcome.implicitCashback,
                                    &restrictedOnFailure)) {
      setTagBit(data, TAG_95, TVR_SERVICE_NOT_ALLOWED);
      if (restrictedOnFailure) outcome.restricted = true;
    }
  } else if (cashOrCashbackAsked) {
    emv_log("TAG_IssuerCountryCode not exist");
    outcome.restricted = true;
  }

  // Applied outside the country branch, so a refused terminal type is recorded even when the
  // country test passed or could not be made. It does not raise restricted.
  if (!terminalAllowed) setTagBit(data, TAG_95, TVR_SERVICE_NOT_ALLOWED);
  return outcome;
}

bool ProcessRestrict::usageAllowedForTransaction(bool domestic, uint8_t transType,
                                                 bool implicitCashback, bool* restrictedOnFailure) {
  const EMVDataControl& data = *m_EmvData;
  if (isCashType(transType)) {
    *restrictedOnFailure = true;
    if (tagBitsSet(data, TAG_AUC, domestic ? AUC_DOMESTIC_CASH : AUC_INTERNATIONAL_CASH))
      return true;
    emv_log("%s", domestic ? "check (TAG_AUC, AUC_DOMESTIC_CASH) false"
                           : "check (TAG_AUC, AUC_INTERNATIONAL_CASH) false");
    return false;
  }
  // Has to come before the goods branch, because an implicit cashback still carries type 0x00. A
  // domestic payWave purchase with 9F03 is thus judged by AUC_DOMESTIC_CASHBACK alone, and its
  // goods and services bits are not looked at.
  if (transType == TRANS_TYPE_CASHBACK || implicitCashback) {
    *restrictedOnFailure = true;
    if (tagBitsSet(data, TAG_AUC, domestic ? AUC_DOMESTIC_CASHBACK : AUC_INTERNATIONAL_CASHBACK)) {
      return true;
    }
    emv_log("%s", domestic ? "check (TAG_AUC, AUC_DOMESTIC_CASHBACK) false"
                           : "check (TAG_AUC, AUC_INTERNATIONAL_CASHBACK) false");
    return false;
  }
  if (transType == TRANS_TYPE_GOODS_SERVICES) {
    *restrictedOnFailure = false;
    // Type 0x00 covers goods and services alike, so either bit is enough.
    const bool goods =
        tagBitsSet(data, TAG_AUC, domestic ? AUC_DOMESTIC_GOODS : AUC_INTERNATIONAL_GOODS);
    const bool services =
        tagBitsSet(data, TAG_AUC, domestic ? AUC_DOMESTIC_SERVICE : AUC_INTERNATIONAL_SERVICE);
    if (goods || services) return true;
    emv_log("%s", domestic
                      ? "check (TAG_AUC,AUC_DOMESTIC_GOODS AUC_DOMESTIC_SERVICE) false"
                      : "check (TAG_AUC, AUC_INTERNATIONAL_GOODS AUC_INTERNATIONAL_SERVICE) false");
    return false;
  }
  // Other transaction types have no usage bit tested here and pass, leaving the caller's
  // restrictedOnFailure at false.
  return true;
}

// Both branches end the step. The card's qualifiers can ask for another interface only for the two
// cash types or an implicit cashback, so an explicit cashback, type 0x09, is declined here.
void ProcessRestrict::endRestrictedQvsdc(uint8_t transType, bool implicitCashback) {
  EMVDataControl& data = *m_EmvData;
  const bool switchForCash =
      isCashType(transType) &&
      tagBitsSet(data, TAG_CardTransactionQualifiers, CTQ_CASH_SWITCH_INTERFACE);
  const bool switchForCashback = implicitCashback && tagBitsSet(data, TAG_CardTransactionQualifiers,
                                                                CTQ_CASHBACK_SWITCH_INTERFACE);
  if (switchForCash || switchForCashback) {
    data.setProcessError(ERR_TRY_OTHER_INTERFACE);
  } else {
    data.setProcessComplete(COMPLETE_DECLINE_OFFLINE);
  }
}

// An absent date is not an error, but a present and malformed one ends the step. Dates that are
// merely out of range set bits in tag 95 and still return true.
bool ProcessRestrict::checkDates(const uint8_t transDate[3], ExpiryOutcome* expiry) {
  EMVDataControl& data = *m_EmvData;

  emv_log("check appEffectiveDate");
  if (data.isTagPresent(TAG_5F25)) {
    uint8_t effective[3];
    if (!readDateTag(data, TAG_5F25, effective) || !isValidCardDate(effective)) {
      emv_log("appEffectiveDate is invalid");
      data.setProcessError(ERR_DATA_INVALID);
      return false;
    }
    // Zero means that the second date is later than the first, here that the application is not
    // yet effective.
    if (date_not_after(transDate, 0, effective, 0, 3) == 0) {
      setTagBit(data, TAG_95, TVR_APP_NOT_EFFECTIVE);
    }
  }

  emv_log("check TAG_ApplicationExpirationDate");
  // D-PAS takes the expiry from track 2 whenever that tag is present. Unusable track 2 data ends
  // the step instead of falling back to the expiration date tag.
  if (data.kernelID == K6_DPAS && data.isTagPresent(TAG_Track2EquivalentData)) {
    if (!trackTwoExpiry(data, expiry->date)) {
      emv_log("appExpDate is invalid");
      data.setProcessError(ERR_DATA_INVALID);
      return false;
    }
    expiry->present = true;
  } else if (data.isTagPresent(TAG_ApplicationExpirationDate)) {
    if (!readDateTag(data, TAG_ApplicationExpirationDate, expiry->date) ||
        !isValidCardDate(expiry->date)) {
      emv_log("appExpDate is invalid");
      data.setProcessError(ERR_DATA_INVALID);
      return false;
    }
    expiry->present = true;
  }
  // The card is good through its expiry day: with 25 12 31 a transaction on that day passes, and
  // one on 26 01 01 is expired. Without a date expired stays false, and applyContactless decides
  // what absence means.
  if (expiry->present && date_not_after(expiry->date, 0, transDate, 0, 3) == 0) {
    setTagBit(data, TAG_95, TVR_APP_EXPIRED);
    expiry->expired = true;
    data.bExpired = 1;  // what emv_is_expired reports
  }
  return true;
}
