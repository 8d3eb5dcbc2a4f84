// The contactless kernels' consequences of processing restrictions: the qPBOC expiry stop, the
// payWave expiry decision and the ExpressPay dynamic reader limits, usage and mag-stripe data.

#include <cstring>

#include "common/KernelLog.h"
#include "steps/restrictions/ProcessRestrict.h"
#include "steps/restrictions/RestrictCodes.h"
#include "steps/shared/RiskTagAccess.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"

// Called for contactless transactions only, and false means that the ending is already recorded on
// data. K7_CUP stops on an expired card but lets a missing date pass; kernels under default rely
// on the bits checkDates set.
bool ProcessRestrict::applyContactless(const ExpiryOutcome& expiry, const uint8_t transDate[3]) {
  EMVDataControl& data = *m_EmvData;
  switch (data.kernelID) {
    case K7_CUP:
      if (expiry.expired) {
        emv_log("is expired application with QPBOC kernel");
        log_hex("appExpDate", expiry.date, 3);
        log_hex("transDate", transDate, 3);
        data.setProcessError(ERR_APP_EXPIRED);
        return false;
      }
      return true;
    case K3_VISA:
      // Here a missing date weighs the same as an expired one. Only an offline approval is
      // revised: with the qualifier bit it becomes DECISION_ARQC and the step goes on, without it
      // the transaction is declined. Any other decision is left as it stands.
      if ((expiry.expired || !expiry.present) && data.CardDecision == DECISION_TC) {
        if (tagBitsSet(data, TAG_CardTransactionQualifiers, CTQ_EXPIRED_TO_ONLINE)) {
          data.CardDecision = DECISION_ARQC;
        } else {
          data.setProcessComplete(COMPLETE_DECLINE_OFFLINE);
          return false;
        }
      }
      return true;
    case K4_AE:
      return applyExpressPay();
    default:
      return true;
  }
}

// Overwrites the limits held in data, so the last entry copied wins. TerminalRiskManage reads the
// floor limit and its enable flag from the same fields.
void ProcessRestrict::copyDynamicLimits(const DrlEntry& entry) {
  EMVDataControl& data = *m_EmvData;
  std::memcpy(data.contactlessLimit, entry.contactlessLimit, sizeof data.contactlessLimit);
  std::memcpy(data.contactlessFloorLimit, entry.contactlessFloorLimit,
              sizeof data.contactlessFloorLimit);
  std::memcpy(data.cvmLimit, entry.cvmLimit, sizeof data.cvmLimit);
  // The entry's own enable bytes are not consulted: a matching entry always applies both limits.
  data.contactLessLimitEnable = 1;
  data.contactlessFloorLimitEnable = 1;
}

// Settles the reader limits, then the amount checks, then usage, then the mag-stripe data. The
// default entry, one with an empty program ID, opens the limit part: without it no specific entry
// is searched for and the amount is not compared.
bool ProcessRestrict::applyExpressPay() {
  EMVDataControl& data = *m_EmvData;
  const bool have9F70 = data.isTagPresent(TAG_9F70);
  const DrlEntry* defaultEntry = nullptr;
  if (data.drlEnable != 0) {
    for (const DrlEntry& entry : data.drlList) {
      if (entry.present == 1 && entry.programIDlen == 0) {
        defaultEntry = &entry;
        break;
      }
      emv_log("defaultDynLimitExist = false");
    }
  }

  if (defaultEntry != nullptr) {
    emv_log("defaultDynLimitExist = true");
    copyDynamicLimits(*defaultEntry);
    if (have9F70) {
      uint8_t usage[2];
      readTagPrefix(data, TAG_9F70, usage, 2);
      // The low four bits name the limit set, while the bits checkExpressPayUsage tests sit in the
      // upper half of the same byte. A byte of 0x63 gives set 0x03, matching an entry whose
      // one-byte program ID is 0x03. With no match the default limits stay.
      const uint8_t setId = usage[1] & 0x0F;
      for (const DrlEntry& entry : data.drlList) {
        if (entry.present == 1 && entry.programIDlen == 1 && entry.programID[0] == setId) {
          emv_log("Find DynLimit Limits = true");
          copyDynamicLimits(entry);
          break;
        }
      }
    }

    if (data.isTagPresent(TAG_9F02)) {
      uint8_t amount[6];
      readTagPrefix(data, TAG_9F02, amount, 6);
      // Packed BCD compares as its digits when taken byte by byte from the left.
      if (data.contactLessLimitEnable != 0 && std::memcmp(amount, data.contactlessLimit, 6) > 0) {
        // A missing 9F70 does not rule out the contact interface. The choice made here only
        // selects which error is reported; both end the step.
        const bool contactAsked =
            !have9F70 || tagBitsSet(data, TAG_9F70, C4_9F70_CONTACT_INTERFACE);
        if (contactAsked && data.pbocProcessPath != MSD_PATH &&
            tagBitsSet(data, TAG_9F6E, C4_9F6E_CONTACT_SUPPORTED)) {
          data.setProcessError(ERR_CONTACTLESS_TERMINATED);
        } else {
          data.setProcessError(ERR_AMOUNT_OVER_LIMIT);
        }
        return false;
      }
      log_hex("amount:", amount, 6);
      log_hex("cvmLimit:", data.cvmLimit, 6);
      // An amount equal to the limit needs a CVM: with a limit of 00 00 00 00 50 00, 49 99 clears
      // the bits and 50 00 sets them. Both tags are changed together so that they agree.
      if (std::memcmp(amount, data.cvmLimit, 6) < 0) {
        clearTagBit(data, TAG_9F6D, C4_9F6D_CVM_REQUIRED);
        clearTagBit(data, TAG_9F6E, C4_9F6E_CVM_REQUIRED);
      } else {
        emv_log("C4: Set 9F6D, 9F6E need CVM");
        setTagBit(data, TAG_9F6D, C4_9F6D_CVM_REQUIRED);
        setTagBit(data, TAG_9F6E, C4_9F6E_CVM_REQUIRED);
      }
    }
  }

  // Runs with or without limits, but not after an amount over the limit, which has already
  // returned.
  checkExpressPayUsage();

  // The mag-stripe path needs all four tags; one missing is enough to end the step.
  if (data.pbocProcessPath == MSD_PATH &&
      !(data.isTagPresent(TAG_5F25) && data.isTagPresent(TAG_5F20) &&
        data.isTagPresent(TAG_Track2EquivalentData) && data.isTagPresent(TAG_9F36))) {
    data.setProcessError(ERR_MISSING_DATA);
    return false;
  }
  return true;
}

// Can only add a bit to tag 95, never end the step. With a second 9F70 byte of 0xC0 the check is
// on (0x80) and domestic use is allowed (0x40), but 0x20 is clear, so a card from another country
// gets the bit.
void ProcessRestrict::checkExpressPayUsage() {
  EMVDataControl& data = *m_EmvData;
  if (!data.isTagPresent(TAG_9F70) || data.termParams.authorizationType != 1 ||
      !tagBitsSet(data, TAG_9F70, C4_9F70_USAGE_CHECK) ||
      !data.isTagPresent(TAG_IssuerCountryCode)) {
    return;
  }
  uint8_t issuerCountry[2];
  uint8_t terminalCountry[2];
  readTagPrefix(data, TAG_IssuerCountryCode, issuerCountry, 2);
  readTagPrefix(data, TAG_9F1A, terminalCountry, 2);
  const bool domestic = std::memcmp(issuerCountry, terminalCountry, 2) == 0;
  emv_log("%s", domestic ? "domestic trans" : "international trans");
  const int allowed = domestic ? C4_9F70_DOMESTIC_ALLOWED : C4_9F70_INTERNATIONAL_ALLOWED;
  if (!tagBitsSet(data, TAG_9F70, allowed)) setTagBit(data, TAG_95, TVR_SERVICE_NOT_ALLOWED);
}
