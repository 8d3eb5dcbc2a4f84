#pragma once

#include <cstdint>

class EMVDataControl;
class LogData;
class SmartCard;
class TornTransaction;
struct TagsToWriteSlots;

// Reference control of GENERATE AC (EMV 4.3 Book 3, 6.5.5.2) and the cryptogram type bits of the
// Cryptogram Information Data 9F27.
constexpr uint8_t CID_AAC = 0x00;
constexpr uint8_t CID_TC = 0x40;
constexpr uint8_t CID_ARQC = 0x80;
constexpr uint8_t CID_AAR = 0xC0;
constexpr uint8_t CID_TYPE_MASK = 0xC0;
constexpr uint8_t CID_ADVICE = 0x08;
constexpr uint8_t CID_REASON_MASK = 0x07;
constexpr uint8_t CID_REASON_SERVICE_NOT_ALLOWED = 0x01;
constexpr uint8_t GAC_CDA_REQUEST = 0x10;

// Issuer scripts kept between the issuer's answer and the script processing: one store per
// template (71 before, 72 after the final GENERATE AC). Each script is one length byte followed by
// the template's value; a length byte of 0 marks a script whose length ran past the issuer data.
struct IssuerScriptStore {
  static constexpr int kCapacity = 512;
  uint8_t count;
  uint16_t used;  // bytes of data in use; never above kCapacity
  uint8_t data[kCapacity];

  void clear() { count = 0; used = 0; }
  // Appends one script (its length byte and value); false, nothing stored, when it does not fit.
  bool add(const uint8_t* value, int length);
};

// Terminal action analysis, the cryptograms and the completion of a transaction (EMV 4.3 Book 3,
// 10.7 to 10.11; Book 2, 6.6 for CDA; Book 4, Annex A for the script results), with the
// contactless kernels' variants of the decision and the PayPass torn-transaction recovery.
//
// Every method ends in the process status of the store: a completion, continue with the online
// step, or an error.
class TransactionProcess {
 public:
  TransactionProcess(SmartCard* card, EMVDataControl* data, LogData* log, TornTransaction* torn);
  virtual ~TransactionProcess();
  TransactionProcess(const TransactionProcess&) = delete;
  TransactionProcess& operator=(const TransactionProcess&) = delete;

  // Step EMV_TRANS_PROCESS: action analysis and the first cryptogram.
  void execute();
  // Step EMV_PROCESS_ONLINE: issuer authentication, scripts and the second cryptogram.
  void processAfterGoOnline();

  // --- action analysis and GENERATE AC (TransactionProcess.cpp) ---------------------------------
  void decisionAAC();
  void decisionTC();
  void decisionARQC();
  // CDOL1 (first = 1, from 8C into cdol1Data) or CDOL2 (first = 0, from 8D into cdol2Data) related
  // data; 0 when the data cannot be built, else 1.
  int buildCdolData(int first);
  // 1 when a bit is set in both the TVR and the 5-byte action code; a TVR not 5 bytes long matches.
  static int actionCodeMatches(const uint8_t* tvr, int tvrLength, const uint8_t* code);
  // Sends GENERATE AC with the reference control p1 for the first (1) or second (0) cryptogram and
  // goes on with the answer.
  void generateAC(uint8_t p1, int first);

  // --- the card's answer and the decision (TransactionProcessResponse.cpp) -----------------------
  // 0 accepted, 1 format error, 5 mandatory data missing.
  int parseGenerateAC();
  // Appends the objects of a format-2 answer, all but 9F4B, to out at outOffset (capacity bytes in
  // all); the bytes appended, 0 on any error.
  int fillGenAcRespBlock(const uint8_t* response, int length, uint8_t* out, int outOffset, int capacity);
  void makeProcessChoice(uint8_t p1, int first);
  void c6MakeProcessChoice();
  void dealTransResult();
  void completeTransaction();
  void setOdaPerformed();
  void setCdaFailed();

  // --- CDA (TransactionProcessCda.cpp) --------------------------------------------------------
  // 0 verified, -1 failed (a missing or unusable key included).
  int CDASignVerify(int first);
  void onCdaFailed(int first);

  // --- online processing and scripts (TransactionProcessOnline.cpp, TransactionProcessScripts.cpp)
  // 0 when the issuer data parsed to their end, 1 otherwise.
  int readIssuerRespData();
  void scriptProcess(uint8_t scriptTemplate);
  // 0 answered 90xx/62xx/63xx, -1 any other status, -2 exchange failed or command refused.
  int sendScriptCommand(const uint8_t* command, int length);
  void addScriptResult(uint8_t result, int sequence);
  void scriptTooLong(uint8_t scriptTemplate);
  void continueCDA();

  // --- PayPass (TransactionProcessPayPass.cpp) --------------------------------------------------
  void c2TerminalActionAnalysis();
  int c2PutDataBeforeGenAC();
  void c2RecoverTornTransaction();
  int c2PrepareGenerateAC();
  void c2InvalidResponse1();
  // The answer to GENERATE AC after it parsed.
  void c2GenerateAcAccepted();
  // GENERATE AC got no answer: the torn record or the restart outcome.
  void c2GenerateAcExchangeFailed();

  // --- PayPass data storage, recovery and the card's answer (TransactionProcessPayPass*.cpp) ------
  // The data-storage digest of an 8-byte DS Input (Term) into out (8 bytes): OWHF2 with DES, 8 or
  // 0 when the DS ID is absent; OWHF2AES with AES-128, always 8.
  int OWHF2(const uint8_t* pd, int pdLength, uint8_t* out);
  int OWHF2AES(const uint8_t* pd, int pdLength, uint8_t* out);
  // The answer to RECOVER AC: 0 accepted, 1 format error, 5 mandatory data missing.
  int parseRecoverAC();
  void c2ReadBalanceAfterGenAC();
  void c2CDAProcess(const uint8_t* response, int length);
  void c2NoCDAProcess();
  void c2ValidResponse();
  void c2InvalidResponse2();
  void c2PutDataAfterGenAC();

  // --- state, public for the tests and the PayPass steps -----------------------------------------
  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
  LogData* m_LogData;
  TornTransaction* m_TornTransaction;
  uint8_t bCdaRequested = 0;
  uint8_t bApproved = 0;
  uint8_t bFinalOnline = 0;
  uint8_t bCidMismatch = 0;
  uint8_t bPutDataAfterGac = 0;
  uint8_t bTornRecovery = 0;
  uint8_t decision = 0;
  uint8_t cid = 0;
  uint16_t scriptLengthTotal = 0;
  IssuerScriptStore script71{};
  IssuerScriptStore script72{};
  uint8_t iacDefault[5] = {};
  uint8_t iacOnline[5] = {};
  uint8_t iacDenial[5] = {};
  int32_t tornIndex = -1;

 private:
  void resetForExecute();
  void genericActionAnalysis();
  void qpbocDecision();
  void prepareUpcash(bool* balanceLow);
  void replaceMsdUnpredictableNumber();
  void c2Execute();
  void endWithResponseError();
  int parseFormat1(const uint8_t* response, int length);
  int parseFormat2(const uint8_t* response, int length);
  int cdaVerifyRsa(const uint8_t* signedData, int signedLength, const uint8_t* hashInput, int hashLength);
  int cdaVerifySm(const uint8_t* signedData, int signedLength, const uint8_t* hashInput, int hashLength);
  void issuerAuthenticate();
  void dpasAfterGoOnline();
  bool runScript(uint8_t scriptTemplate, const uint8_t* script, int length, bool* lengthError);
  void afterScripts(uint8_t scriptTemplate);
  // PayPass helpers.
  int c2PutDataList(const TagsToWriteSlots& list, int count, bool beforeGac);
  void c2CommunicationErrorOutcome();
  void c2IdsErrorOutcome(uint8_t l2Error);
  void c2RestartOutcome(int lastError);
  void c2StoreTornRecord(bool moveOldestFirst);
  void c2CamFailed();
  void c2RebuildTrack2();
  void c2SendUiRequest();
};
