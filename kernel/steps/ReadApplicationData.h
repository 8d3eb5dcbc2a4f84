#pragma once

#include <cstdint>

class EMVDataControl;
class SmartCard;

// Read application data (EMV 4.3 Book 3, 10.2): the records the AFL names, and the electronic-cash
// balance and card log queries that replace a payment.
class ReadApplicationData {
 public:
  ReadApplicationData(SmartCard* card, EMVDataControl* data);
  virtual ~ReadApplicationData();

  // Step EMV_READ_RECORD: reads the records and sets the next step.
  void execute();
  // Transaction type 0A: reads the card's transaction log; completes or ends with an error.
  void getCardTransRecord();
  // Transaction type 0C: reads the card's load log; completes or ends with an error.
  void getCardLoadRecord();
  // Transaction type 0B: reads the electronic-cash balance; completes or ends with an error.
  void getECBalance();

 private:
  // Flags of the PayPass record reader.
  uint8_t m_PayPassFlags[5];
  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
};
