#pragma once

class EMVDataControl;
class LogData;
class SmartCard;
class TornTransaction;

// Terminal action analysis, GENERATE AC and completion (EMV 4.3 Book 3, 10.7 to 10.11), with the
// PayPass torn-transaction recovery.
class TransactionProcess {
 public:
  TransactionProcess(SmartCard* card, EMVDataControl* data, LogData* log, TornTransaction* torn);
  virtual ~TransactionProcess();

  // Step EMV_TRANS_PROCESS: action analysis and the first cryptogram.
  void execute();
  // Step EMV_PROCESS_ONLINE: issuer authentication, scripts and the second cryptogram.
  void processAfterGoOnline();

 private:
  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
  LogData* m_LogData;
  TornTransaction* m_TornTransaction;
};
