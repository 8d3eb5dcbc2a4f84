#pragma once

class EMVDataControl;
class SmartCard;

// Processing restrictions (EMV 4.3 Book 3, 10.4): version, usage control and dates, with the
// contactless kernels' own consequences.
class ProcessRestrict {
 public:
  ProcessRestrict(SmartCard* card, EMVDataControl* data);
  virtual ~ProcessRestrict();

  // Continues with EMV_CARDHOLDER_VERIFY when the step passes; otherwise a completion or an error.
  void execute();

 private:
  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
};
