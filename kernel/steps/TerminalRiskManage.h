#pragma once

class EMVDataControl;
class LogData;
class SmartCard;

// Terminal risk management (EMV 4.3 Book 3, 10.6): exception file, floor limit with split sales,
// random selection and velocity checking.
class TerminalRiskManage {
 public:
  TerminalRiskManage(SmartCard* card, EMVDataControl* data, LogData* log);
  virtual ~TerminalRiskManage();

  // Ends with EMV_TRANS_PROCESS, an offline decline or an error status.
  void execute();

 private:
  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
  LogData* m_LogData;
};
