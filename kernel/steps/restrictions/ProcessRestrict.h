#pragma once

#include <cstdint>

#include "steps/restrictions/RestrictDates.h"

class EMVDataControl;
class SmartCard;
struct DrlEntry;

// Processing restrictions (EMV 4.3 Book 3, 10.4): version, usage control and dates, with the
// contactless kernels' own consequences.
class ProcessRestrict {
 public:
  ProcessRestrict();
  ProcessRestrict(SmartCard* card, EMVDataControl* data);
  virtual ~ProcessRestrict();

  // Continues with EMV_CARDHOLDER_VERIFY when the step passes; otherwise a completion or an error.
  void execute();

 private:
  // What application usage control found.
  struct UsageOutcome {
    bool restricted = false;        // cash or cashback the card does not allow (or cannot tell)
    bool implicitCashback = false;  // payWave purchase with an amount other
  };

  void checkApplicationVersion();
  UsageOutcome checkUsageControl(uint8_t terminalType, uint8_t transType);
  // Domestic and international use by transaction type; false when the AUC refuses it.
  bool usageAllowedForTransaction(bool domestic, uint8_t transType, bool implicitCashback,
                                  bool* restrictedOnFailure);
  // payWave qVSDC with restricted cash or cashback: switch interface or decline.
  void endRestrictedQvsdc(uint8_t transType, bool implicitCashback);
  // Reads, validates and compares the dates; false when the step has ended with an error.
  bool checkDates(const uint8_t transDate[3], ExpiryOutcome* expiry);
  // The contactless consequences; false when the step has ended.
  bool applyContactless(const ExpiryOutcome& expiry, const uint8_t transDate[3]);
  bool applyExpressPay();
  void copyDynamicLimits(const DrlEntry& entry);
  void checkExpressPayUsage();

  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
};
