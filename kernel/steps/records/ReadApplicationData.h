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

  // --- PayPass reading, its checks, relay resistance and mag-stripe mode ----------------------
  // GET DATA for the GET DATA tags of Tags To Read Yet; 1 go on, 0 the step has ended.
  int c2GetTagsToReadYet();
  // After GET PROCESSING OPTIONS, once: IDS data into Data To Send, the data exchange, ODA Status.
  void c2S3R1CommonProcessing();
  // After each parsed record: Data Needed from CDOL1 and DSDOL, the CDA failure flag, the data
  // exchange when withDek is 1.
  void c2AfterRecord(int withDek);
  // Mag-stripe mode: the empty tags of the UDOL into Data Needed, once.
  void c2FindUdol();
  // The try-another-card outcome (message 1C, END APPLICATION) without an L2 code.
  void sendTryAnotherCardOutcome();
  // Relay resistance: 1 done (TVR set), 0 the step has ended.
  int c2RelayResistance();
  // EXCHANGE RELAY RESISTANCE DATA answer (80 0A and ten bytes): 0 stored, 1 wrong format.
  int checkExchangeRRData(const uint8_t* response, int length);
  // Waits for the Proceed To First Write flag when asked, then compares the amount with the
  // contactless limit: 1 go on, 0 the step has ended.
  int c2CheckAmountLimits();
  // EMV mode after the records: identity, CDA data, CVM limit, balance; sets the status.
  void c2EMVModeProcessing();
  // Offline balance before GENERATE AC: 1 go on, 0 communication failure (outcome sent).
  int c2BalanceRead();
  // Mag-stripe mode after the records up to going online; sets the status.
  void c2MagstripeModeProcessing();
  // COMPUTE CRYPTOGRAPHIC CHECKSUM answer (template 77): 0 accepted and stored, 1 rejected.
  int c2CheckCCC(const uint8_t* response, int length);
  // Writes CVC3, unpredictable number, ATC digits and nUN2 into the discretionary data characters.
  void c2BuildTrackData(char* dd, int ddLength, const uint8_t un[4], int nUN, int nUN2, const uint8_t cvc3[2],
                        int natc, const uint8_t* punatc, int punatcLength, const uint8_t* pcvc3, int pcvc3Length);

  // Flags of the PayPass reading; the first four are set at the start of every PayPass reading.
  uint8_t bUdolHandled = 0;
  uint8_t bCdol1Handled = 0;
  uint8_t bDsdolHandled = 0;
  uint8_t bGetRecordFirst = 1;
  uint8_t bGetDataSent = 0;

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

  // --- PayPass helpers ------------------------------------------------------------------------
  // The data exchange signal with both lists, or with Data To Send only.
  void c2SendDek(bool withDataNeeded);
  // Ends after a failed exchange: the stop end after a stop request, else the communication error.
  void c2ExchangeFailedEnd();
  // The communication-error writes (DF8115 L1, DF8116, DF8129 restart B) without outcome or status.
  void c2CommunicationErrorWrites();
  // L2 (and SW1 SW2 when withSw) into Error Indication, then the try-another-card outcome.
  void c2TryAnotherCard(uint8_t l2, bool withSw);
  // Reads the records in EMV mode (pipelined) or mag-stripe mode; false when the step ended.
  bool c2ReadEmvModeRecords(const uint8_t* afl, int firstEntry, int entries);
  bool c2ReadMagstripeModeRecords(const uint8_t* afl, int entries);
  // The mag-stripe end when no CVC3 came: decided on the POS cardholder interaction information.
  void c2MagstripePosDecision();
  // Rebuilds track 2 (and track 1 when present) after the checksum; nUN and nUN2 as counted.
  void c2RebuildTracks(const uint8_t un[4], int nUN, int nUN2);
  // The successful end of mag-stripe mode: outcome, LED and tone, and online.
  void c2MagstripeSuccessEnd();

  // Flags of the PayPass record reader.
  uint8_t m_PayPassFlags[5];
  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
};
