#pragma once

#include <cstdint>

class EMVDataControl;
class LogData;
class SmartCard;

// Terminal risk management (EMV 4.3 Book 3, 10.6): exception file, floor limit with split sales,
// random selection and velocity checking.
//
// Amounts are kept in 64 bits: the amount authorised (4 bytes) plus the split-sales total of the
// log, and floor limits of 12 BCD digits, exceed 32 bits.
class TerminalRiskManage {
 public:
  TerminalRiskManage(SmartCard* card, EMVDataControl* data, LogData* log);
  virtual ~TerminalRiskManage();

  // Ends with EMV_TRANS_PROCESS, an offline decline or an error status.
  void execute();

  // Checks the card against the exception file (TVR_EXCEPTION_FILE) and adds the amounts the log
  // holds for it to the amount; true when the card is on the file.
  bool checkExceptionFile_LogAmount();
  // Floor limit (10.6.1), random transaction selection (10.6.2) and velocity checking (10.6.3) over
  // the working values; velocityCheck is false when it has ended the transaction.
  void floorLimitCheck();
  void randomTransactionSelection();
  bool velocityCheck();
  // Stores 9F36 or 9F13 from a GET DATA response holding it as one data object; anything else,
  // or a length the dictionary refuses, is ignored.
  void storeGetDataTag(const uint8_t* response, int length);

 private:
  void clearWorkingValues();
  // GET DATA for one tag; false when the exchange failed.
  bool getDataTag(uint8_t p1, uint8_t p2);

  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
  LogData* m_LogData;
  uint64_t curAmount;
  uint64_t curFloorLimit;
  uint32_t thresholdValue;
  int32_t targetPercent;
  int32_t maxTargetPercent;
  int32_t transTargetPercent;
  uint8_t lcol;
  uint8_t ucol;
  uint16_t randomPercent;
  uint16_t atc;
  uint16_t lastOnlineAtc;
};
