#pragma once

#include <cstdint>

class EMVDataControl;
class SmartCard;

// How one record takes part in offline data authentication (EMV 4.3 Book 3, 10.3).
enum ReadType : int {
  SDA_FILE = 0,      // parsed; the value of its template 70 goes into the static data
  NON_SDA_FILE = 1,  // parsed only
  ALL_SDA_FILE = 2,  // not parsed; the whole record, tag 70 and length included, goes into the static data
};

// Read application data (EMV 4.3 Book 3, 10.2): the records the AFL names, and the electronic-cash
// balance and card log queries that replace a payment.
class ReadApplicationData {
 public:
  ReadApplicationData();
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

  // Checks one record (data, length) of the given ReadType, stores its data objects when
  // needParsing is 1 and appends its static data for authentication. 0 accepted, 1 rejected.
  int checkAflRecordInfo(int readType, int needParsing, const uint8_t* record, int length);
  // Contact kernel: stores 9F24 found in a record that is otherwise not read.
  void storeRecord9F24(const uint8_t* record, int length);
  // Checks the JCB mag-stripe command response and stores its data objects; 0 accepted, 1 rejected.
  int checkMagstripeData(const uint8_t* response, int length);
  // Ends the step with ERR_READ_APP_DATA.
  void endReadError();
  // 1 for the ExpressPay proprietary tags (BF10..BF1F, 9F50..9F7F, BF50..BF6F) under kernel id 4.
  int isC4ProprietaryTag(unsigned int tag);
  // 1 when the transaction date 9A is not later than cardDate (YYMMDD), else 0.
  int compareTransactionDate(const uint8_t* cardDate);

  // After the records: the card's decision and the next step (all kernels but PayPass and ExpressPay).
  void checkEMVPath();
  // payWave on the quick path: the card's data, decision and cardholder verification after the records.
  void c3EMVModeProcessing();
  // The whole record reading of PayPass.
  void c2ReadApplicationData();

 private:
  // Reads the records of the AFL; false when the step ended on the way.
  bool readAflRecords(const uint8_t* afl, int entries);
  // The checks after the last record, per kernel.
  void finishReading();
  // qPBOC, after each record: expiry and exception file. False when the step ended.
  bool qpbocRecordChecks();
  // JCB mag-stripe path: the 80 D0 command with its DOL data. False when the step ended.
  bool jcbMagstripeCommand();
  // Appends bytes to the static data for authentication, or marks it incomplete.
  void appendStaticData(const uint8_t* bytes, int length, const char* noRoomLog);

  // Flags of the PayPass record reader.
  uint8_t m_PayPassFlags[5];
  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
};
