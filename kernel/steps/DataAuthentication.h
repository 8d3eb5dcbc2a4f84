#pragma once

class EMVDataControl;
class SmartCard;

// Offline data authentication (EMV 4.3 Book 3, 10.3): SDA, DDA, CDA and their contactless forms.
class DataAuthentication {
 public:
  DataAuthentication(SmartCard* card, EMVDataControl* data);
  virtual ~DataAuthentication();

  // Step EMV_READ_APP_DATA: chooses and runs the method; sets the next step or an error status.
  void execute();

 private:
  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
};
