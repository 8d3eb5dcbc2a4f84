#pragma once

class EMVDataControl;
class SmartCard;

// Application initiation (EMV 4.3 Book 3, 10.1): GET PROCESSING OPTIONS with the PDOL data and the
// choice of processing path.
class InitialApplication {
 public:
  InitialApplication(SmartCard* card, EMVDataControl* data);
  virtual ~InitialApplication();

  // Step EMV_APP_SELECTED; ends with EMV_READ_RECORD, a completion, a restart at the candidate
  // list or an error status.
  void execute();

 private:
  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
};
