#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "store/EmvConstants.h"
#include "store/TagIndex.h"

// ===================================================================================================
// Records the store keeps. Every record is made of bytes only (multi-byte numbers as big-endian byte
// arrays unless a field says otherwise), so no record has padding that depends on the target.

// A fixed byte buffer with its length. Filled only through assign/append, which check the room.
template <size_t N, typename Len = uint16_t>
struct ByteBuffer {
  static constexpr size_t capacity = N;
  uint8_t data[N];
  Len length;

  void clear() { length = 0; }
  size_t size() const { return length > 0 ? static_cast<size_t>(length) : 0; }
  // Replaces the contents; false (nothing changed) when n bytes do not fit.
  bool assign(const uint8_t* bytes, size_t n) {
    if (n > N) return false;
    if (n > 0) std::memcpy(data, bytes, n);
    length = static_cast<Len>(n);
    return true;
  }
  // Appends; false (nothing changed) when the n bytes do not fit behind the current contents.
  bool append(const uint8_t* bytes, size_t n) {
    const size_t used = size();
    if (used > N || n > N - used) return false;
    if (n > 0) std::memcpy(data + used, bytes, n);
    length = static_cast<Len>(used + n);
    return true;
  }
};

// One terminal application of an AID table. A present flag is 1 when the field was supplied.
struct AidParamEntry {
  uint8_t aidLength;
  uint8_t aid[16];                   // 9F06
  uint8_t appLabel[16];              // 50, zero-padded
  uint8_t appPreferredName[16];      // 9F12, zero-padded
  uint8_t appPriority;               // 87
  uint8_t floorLimitPresent;
  uint8_t floorLimit[4];             // 9F1B, binary
  uint8_t tacDefaultPresent;
  uint8_t tacDefault[5];             // DF11
  uint8_t tacDenialPresent;
  uint8_t tacDenial[5];              // DF13
  uint8_t tacOnlinePresent;
  uint8_t tacOnline[5];              // DF12
  uint8_t targetPercent;             // DF17
  uint8_t thresholdValue[4];         // DF15, binary
  uint8_t maxTargetPercent;          // DF16
  uint8_t acquirerIdPresent;
  uint8_t acquirerIdLength;
  uint8_t acquirerId[6];             // 9F01
  uint8_t merchantCategoryCode[2];   // 9F15
  uint8_t merchantIdPresent;
  uint8_t merchantIdLength;
  uint8_t merchantId[15];            // 9F16
  uint8_t appVersionNumber[2];       // 9F09 or 9F08
  uint8_t refCurrencyCode[2];        // 9F3C
  uint8_t refCurrencyExponent;       // 9F3D
  uint8_t defaultDdolLength;
  uint8_t defaultDdol[128];          // DF14
  uint8_t defaultTdolLength;
  uint8_t defaultTdol[128];          // DF22
  uint8_t onlinePinCapable;          // DF18
  uint8_t appSelectionIndicator;     // DF01 (0: partial AID match allowed)
  uint8_t ecTransLimitPresent;
  uint8_t ecTransLimit[6];           // 9F7B, 12 BCD digits
  uint8_t contactlessLimitPresent;
  uint8_t contactlessLimit[6];       // DF20
  uint8_t contactlessFloorLimitPresent;
  uint8_t contactlessFloorLimit[6];  // DF19 or DF8123
  uint8_t cvmLimitPresent;
  uint8_t cvmLimit[6];               // DF21 or DF8126
  uint8_t terminalIdPresent;
  uint8_t terminalIdLength;
  uint8_t terminalId[8];             // 9F1C
  uint8_t merchantNameLocationPresent;
  uint8_t merchantNameLocationLength;
  uint8_t merchantNameLocation[20];  // 9F4E
  uint8_t transCurrencyCodePresent;
  uint8_t transCurrencyCode[2];      // 5F2A
  uint8_t transCurrencyExponentPresent;
  uint8_t transCurrencyExponent;     // 5F36
  uint8_t ifdSerialNumberLength;
  uint8_t ifdSerialNumber[8];        // 9F1D
  uint8_t terminalCountryCodePresent;
  uint8_t terminalCountryCode[2];    // 9F1A
  uint8_t kernelId;                  // DF810C (contact table only)
  uint8_t c2KernelConfiguration;     // DF811B
  uint8_t c2CvmCapabilityCvmRequired;    // DF8118
  uint8_t c2CvmCapabilityNoCvmRequired;  // DF8119
  uint8_t c2MagstripeAppVersion[2];  // 9F6D
  uint8_t mscvmcCvmRequired;         // DF811E
  uint8_t mscvmcNoCvmRequired;       // DF812C
  uint8_t ctlNoOnDeivceCVMPresent;
  uint8_t ctlNoOnDeivceCVM[6];       // DF8124
  uint8_t ctlOnDeivceCVMPresent;
  uint8_t ctlOnDeivceCVM[6];         // DF8125
  uint8_t terminalTypePresent;
  uint8_t terminalType;              // 9F35
  uint8_t terminalCapabilitiesPresent;
  uint8_t terminalCapabilities[3];   // 9F33
  uint8_t addTerminalCapabilitiesPresent;
  uint8_t addTerminalCapabilities[5];  // 9F40
  uint8_t kernelType;                // second byte of a 2-byte DF811B; FF any kernel type
  uint8_t c4ReaderCapabilities;      // 9F6D of 1 byte
  uint8_t c4EnhancedReaderCapabilities[4];  // 9F6E
};

constexpr int AID_TABLE_SIZE = 100;

// An AID table: count, the entry matched by the configuration refresh (-1 none), the entries.
struct AidParamList {
  uint8_t count;
  int16_t selected;
  AidParamEntry entries[AID_TABLE_SIZE];
};

// One certification-authority public key.
struct CapkEntry {
  uint8_t rid[5];          // 9F06
  uint8_t capki;           // 9F22
  uint8_t hashInd;         // DF06: 1 RSA with SHA-1, other values SM2 with SM3
  uint8_t pkAlgInd;        // DF07
  uint32_t modullength;    // DF02 length in bytes; non-zero once a key is selected
  uint8_t modulus[248];    // DF02
  uint8_t exponentLength;  // DF04
  uint8_t exponent[3];
  uint8_t checkSum[20];    // DF03 as supplied
  uint8_t expiryDate[8];   // DF05 as 8 text characters
};
static_assert(sizeof(CapkEntry) == 292, "authority key record is 292 bytes");

constexpr int CAPK_TABLE_SIZE = 100;

// One entry of the certificate revocation list.
struct RevokedCertEntry {
  uint8_t rid[5];
  uint8_t capki;
  uint8_t serialNumber[3];
};
static_assert(sizeof(RevokedCertEntry) == 9, "revocation entry is 9 bytes");

// One entry of the exception file: the PAN as 19 upper-case hexadecimal characters padded with F, the PSN.
struct ExceptionFileEntry {
  uint8_t pan[19];
  uint8_t psn;
};
static_assert(sizeof(ExceptionFileEntry) == 20, "exception file entry is 20 bytes");

constexpr int REVOKED_CERT_LIST_SIZE = 100;
constexpr int EXCEPTION_FILE_LIST_SIZE = 100;

struct RevokedCertList {
  uint16_t count;
  RevokedCertEntry entries[REVOKED_CERT_LIST_SIZE];
};

struct ExceptionFileList {
  uint16_t count;
  ExceptionFileEntry entries[EXCEPTION_FILE_LIST_SIZE];
};

// The terminal parameters; amounts are 12 BCD digits in 6 bytes, a present flag is 1 when set.
struct TerminalParams {
  uint8_t tacDenialPresent;
  uint8_t tacDenial[5];
  uint8_t tacOnlinePresent;
  uint8_t tacOnline[5];
  uint8_t tacDefaultPresent;
  uint8_t tacDefault[5];
  uint8_t thresholdValue[4];  // big-endian
  uint8_t targetPercent;
  uint8_t maxTargetPercent;
  uint8_t defaultDdol[128];
  uint8_t defaultDdolLength;
  uint8_t defaultTdol[128];
  uint8_t defaultTdolLength;
  uint8_t onlinePinCapable;
  uint8_t statusCheckSupport;               // EF01
  uint8_t upcashTransLimit[6];              // 9F7B
  uint8_t defaultContactlessLimit[6];       // DF20
  uint8_t defaultContactlessFloorLimit[6];  // DF19
  uint8_t defaultCvmLimit[6];               // DF21
  uint8_t zeroCheckSupport;                 // EF02
  uint8_t cdcvmSupport;                     // EF04
  uint8_t extendedSelection;                // EF05
  uint8_t defaultContactlessLimitEnable;
  uint8_t defaultContactlessFloorLimitEnable;
  uint8_t defaultCvmLimitEnable;
  uint8_t floorLimit[4];  // 9F1B, big-endian
  uint8_t floorLimitPresent;
  uint8_t terminalType;                // 9F35
  uint8_t terminalCapabilities[3];     // 9F33
  uint8_t addTerminalCapabilities[5];  // 9F40
  uint8_t merchantIdPresent;
  uint8_t merchantIdLength;
  uint8_t merchantId[15];  // 9F16
  uint8_t merchantNameLocationPresent;
  uint8_t merchantNameLocationLength;
  uint8_t merchantNameLocation[20];  // 9F4E
  uint8_t terminalIdPresent;
  uint8_t terminalIdLength;
  uint8_t terminalId[8];  // 9F1C
  uint8_t transCurrencyCodePresent;
  uint8_t transCurrencyCode[2];  // 5F2A
  uint8_t transCurrencyExponentPresent;
  uint8_t transCurrencyExponent;  // 5F36
  uint8_t messageHoldTime[3];     // DF812D
  uint8_t ctlNoOnDeivceCVM[6];    // DF8124
  uint8_t ctlOnDeivceCVM[6];      // DF8125
  uint8_t minRRGracePeriod[2];    // DF8132
  uint8_t maxRRGracePeriod[2];    // DF8133
  uint8_t rrExpectedCapduTime[2];  // DF8134
  uint8_t rrExpectedRapduTime[2];  // DF8135
  uint8_t rrAccuracyThreshold[2];  // DF8136
  uint8_t rrMismatchThreshold;     // DF8137, percent
  uint8_t maxTornRecordLife[2];    // DF811C, seconds
  uint8_t maxNumberTornRecords;    // DF811D
  uint8_t authorizationType;       // EF03
};

// One dynamic reader limit entry, copied byte for byte as the application gives it.
struct DrlEntry {
  uint8_t present;
  uint8_t programID[16];
  uint8_t programIDlen;
  uint8_t statusCheck;
  uint8_t zeroCheck;
  uint8_t contactLessLimitEnable;
  uint8_t contactlessLimit[6];
  uint8_t contactLessFloorLimitEnable;
  uint8_t contactlessFloorLimit[6];
  uint8_t cvmLimitEnable;
  uint8_t cvmLimit[6];
};
static_assert(sizeof(DrlEntry) == 41, "dynamic reader limit entry is 41 bytes");

constexpr int DRL_LIST_SIZE = 4;

// The 77-byte candidate record; a present byte is 1 when its field holds a value.
struct CandidateRecord {
  uint8_t aidPresent;
  uint8_t aidLength;
  uint8_t aid[16];
  uint8_t labelPresent;
  uint8_t labelLength;
  uint8_t label[16];
  uint8_t preferredNamePresent;
  uint8_t preferredNameLength;
  uint8_t preferredName[16];
  uint8_t priorityPresent;
  uint8_t priority;  // 87
  uint8_t kernelIdentifierPresent;
  uint8_t kernelIdentifier;  // first byte of 9F2A
  uint8_t issuerCodeTableIndexPresent;
  uint8_t issuerCodeTableIndex;  // 9F11
  uint8_t extendedSelectionLength;
  uint8_t extendedSelection[16];  // 9F29
};
static_assert(sizeof(CandidateRecord) == 77, "candidate record is 77 bytes");

// One candidate application: the matching terminal AID entry (below 0: search by prefix) and its record.
struct CandidateApp {
  int32_t aidListIndex;
  CandidateRecord record;
};

constexpr int CANDIDATE_LIST_SIZE = 10;

// The PayPass torn record, 880 bytes, stored byte for byte in the torn-transaction log.
struct TornTransaction_Stru {
  uint8_t exitFalg;  // 1 = record in use
  uint8_t expired;   // 1 = too old to recover
  uint8_t amountAuthorised[6];  // 9F02
  uint8_t amountOtherPresent;
  uint8_t amountOther[6];  // 9F03
  uint8_t panLength;
  uint8_t pan[10];  // 5A
  uint8_t panSequenceNumberPresent;
  uint8_t panSequenceNumber;  // 5F34
  uint8_t balanceBeforeGacLength;  // 6 when DF8104 was present
  uint8_t balanceBeforeGac[6];     // DF8104
  uint8_t cdol1DataLength;
  uint8_t cdol1Data[255];
  uint8_t cvmResults[3];  // 9F34
  uint8_t drdolDataLength;
  uint8_t drdolData[255];  // RECOVER AC command data
  uint8_t dsSummary1Length;
  uint8_t dsSummary1[16];  // 9F7D
  uint8_t idsStatus;
  uint8_t ifdSerialNumberLength;
  uint8_t ifdSerialNumber[8];  // 9F1E
  uint8_t pDOLRelatedDataLength;
  uint8_t pDOLRelatedData[255];  // PDOL related data wrapped as TLV 83
  uint8_t RefControlParameter;
  uint8_t terminalCapabilities[3];  // 9F33
  uint8_t terminalCountryCode[2];   // 9F1A
  uint8_t terminalType;             // 9F35
  uint8_t tvr[5];                   // 95
  uint8_t transCategoryCodePresent;
  uint8_t transCategoryCode;  // 9F53
  uint8_t transCurrencyCodePresent;
  uint8_t transCurrencyCode[2];  // 5F2A
  uint8_t transDate[3];          // 9A
  uint8_t transTime[3];          // 9F21
  uint8_t transType;             // 9C
  uint8_t unpredictableNumber[4];  // 9F37
  uint8_t terminalRREntropy[4];
  uint8_t deviceRREntropy[4];
  uint8_t minTimeRRA[2];
  uint8_t maxTimeRRA[2];
  uint8_t deviceTransmissionTimeRRRAPDU[2];
  uint8_t measuredRRPTime[4];  // unsigned, big-endian
  uint8_t c2RrRetryCount;
};
static_assert(sizeof(TornTransaction_Stru) == 880, "torn record is 880 bytes");
static_assert(offsetof(TornTransaction_Stru, pDOLRelatedData) == 578, "torn record layout");
static_assert(offsetof(TornTransaction_Stru, c2RrRetryCount) == 879, "torn record layout");

// Card transaction or load log records read from the card (45 bytes each).
struct CardRecordList {
  uint8_t records[10][45];
  uint8_t count;
};

// PayPass tags still to read: tag bytes, where the unread part starts, and the length.
struct TagsToReadYetList {
  uint8_t data[128];
  uint8_t start;
  uint16_t length;
};

// PayPass tags to write around GENERATE AC: up to five TLV strings of up to 200 bytes.
struct TagsToWriteSlots {
  uint8_t data[5][200];
  uint8_t lengths[5];
};
struct TagsToWriteList : TagsToWriteSlots {
  uint8_t count;
};

// ===================================================================================================

// One value slot of the tag store.
struct TagSlot {
  int16_t length;  // -1 absent, 0 present and empty, above 0 the value length
  uint8_t* value;  // this index's buffer in tagValueArea, fixed by the constructor
};

constexpr int TAG_VALUE_AREA_CAPACITY = 14500;
constexpr int QPBOC_ERROR_CODE_SIZE = 30;

// The kernel's one transaction data store: the process status, the transaction flags and answers, the
// parameter tables, the candidate list, one value slot per tag index (1 to TAG_INDEX_COUNT) and the work
// areas of data authentication, DOL building and the PayPass data exchange.
//
// Threads: the steps run on the process thread; the kernel interface runs on the caller's thread between
// passes. The status bytes, the kernel id, the processing path and kernel type and every flag are
// atomics, so the caller's checks never race the process thread; readers of the pair read ProcessStatus
// first, since the setters write ProcessInfo first. Everything else is handed over between passes,
// ordered by the process semaphore, except the PayPass data-exchange lists, which the application may
// answer into while the process thread polls: both sides hold dataExchangeLock for those.
class EMVDataControl {
 public:
  EMVDataControl();
  virtual ~EMVDataControl();
  EMVDataControl(const EMVDataControl&) = delete;
  EMVDataControl& operator=(const EMVDataControl&) = delete;

  // --- tag slots (index: a tag index 1..TAG_INDEX_COUNT; any other index is refused) -------------

  // Stores length bytes (0: present and empty) when the dictionary accepts the length under the kernel
  // in force and it fits the slot; 1 stored, 0 refused (logged, nothing changed).
  int putTagData(int index, const uint8_t* bytes, int length);
  // Copies the value into dest when it has 1 or more bytes and fits capacity; its length, else 0.
  int getTagData(int index, uint8_t* dest, int capacity) const;
  // Appends behind the current value (absent counts as empty); 1, or 0 when the total is refused.
  int appendTagData(int index, const uint8_t* bytes, int length);
  void removeTag(int index);
  int isTagPresent(int index) const;  // 1 when the value has 1 or more bytes
  int isTagEmpty(int index) const;    // 1 when present and empty
  int isTagSet(int index) const;      // 1 when present (empty or not)
  // The slot length as an unsigned 16-bit number: 65535 for absent (and for an unknown index).
  uint16_t getTagLength(int index) const;
  // Overwrites value[position]; 1, or 0 when the value is absent or not longer than position.
  int setTagByte(int index, uint8_t byte, int position);
  // Overwrites value[offset .. offset+length); 1, or 0 when the value is absent, empty or too short.
  int writeTagDataAt(int index, const uint8_t* bytes, int length, int offset);
  // Clears (TAG_BITS_CLEAR) or sets (TAG_BITS_SET) the bits of a bit code; other operations change
  // nothing. 1, or 0 when the value is absent or too short. TVR and TSI keep their values on the
  // payWave and qPBOC quick paths.
  int modifyTagBits(int index, int operation, int code);
  // TAG_BITS_ALL_SET, TAG_BITS_NOT_ALL_SET, or TAG_BITS_ABSENT when the value is absent or too short.
  int testTagBits(int index, int code) const;
  // 1 when every mask bit of the code is set in kernelAttr (byte 0 or 1); 0 otherwise.
  int testKernelAttr(int code) const;
  // Stores one card TLV read from at most `available` bytes when the tag is known to the kernel in
  // force, card-sourced, and its length accepted; 1 stored, 0 ignored.
  int storeIccTlv(const uint8_t* tlv, int available);
  // Marks absent every card- or issuer-sourced tag of the kernel in force, except 9F05.
  void resetCardSourcedTags();
  // Bytes of an index's value buffer (the most any kernel allows), 0 for an unknown index.
  int tagCapacity(int index) const;

  // --- process status -----------------------------------------------------------------------------
  void setProcessContinue(int step);
  void setProcessError(int code);  // ERR_SEE_PHONE also sets bSeePhoneEnd, any other code clears it
  void setProcessComplete(int result);
  uint8_t getProcessStatus() const { return ProcessStatus.load(); }
  uint8_t getProcessInfo() const { return ProcessInfo.load(); }

  // --- transaction values -------------------------------------------------------------------------
  // 9F02 / 9F03 := the amount as 12 BCD digits; 81 / 9F04 := its binary form when that fits 4
  // bytes, else absent (a wrapped binary amount would be a different amount).
  void setAmountAuthorised(uint64_t amount);
  void setAmountOther(uint64_t amount);
  void setTransactionType(uint8_t type);      // 9C

  // --- life cycle ---------------------------------------------------------------------------------
  // The per-transaction reset; leaves the status at PROCESS_STATUS_CONTINUE / EMV_START.
  void initTransactionData();
  // Outcome Parameter Set DF8129, Error Indication DF8115 and User Interface Request Data DF8116 defaults.
  void initOutcomeDefaults();
  // length random bytes from the secure module into buffer: the module's result, -1 when it won't open.
  int hsmGetRandom(uint8_t* buffer, int length);

  // --- members ------------------------------------------------------------------------------------
  std::atomic<uint8_t> ProcessStatus{PROCESS_STATUS_CONTINUE};
  std::atomic<uint8_t> ProcessInfo{EMV_START};
  std::atomic<uint8_t> bNeedAdvice{0};
  std::atomic<uint8_t> bNeedSignature{0};
  std::atomic<uint8_t> bNeedOnlinePIN{0};
  std::atomic<uint8_t> bForceOnline{0};
  std::atomic<uint8_t> bOnlinePinEntered{0};
  std::atomic<uint8_t> bPinBypassConfirmed{0};
  std::atomic<uint8_t> bIdCheckResult{0};
  std::atomic<uint8_t> bTermOnline{0};
  std::atomic<uint8_t> bOnlineResult{0};
  std::atomic<uint8_t> bOnlinePinAnswered{0};
  std::atomic<uint8_t> bEcOnlinePinRequested{0};
  std::atomic<uint8_t> bAppSelectedFromContactlessAidList{0};
  std::atomic<uint8_t> bBlackCard{0};
  std::atomic<uint8_t> bForceAAC{0};
  std::atomic<uint8_t> bExpired{0};
  std::atomic<uint8_t> bBypassPinAllowed{1};
  std::atomic<uint8_t> bPinBypassed{0};
  std::atomic<uint8_t> bSeePhoneEnd{0};
  std::atomic<int32_t> offlinePinVerified{0};  // 1 verified, -1 refused, 0 not done
  std::atomic<int32_t> offlinePinTryCounter{0};
  uint8_t kernelAttr[2] = {0x60, 0};
  std::atomic<uint8_t> kernalType{0};  // KERNEL_TYPE_*
  std::atomic<uint8_t> pbocProcessPath{PBOC_PATH};
  std::atomic<uint8_t> CardDecision{0};  // DECISION_*, 0 undecided
  uint8_t qpbocErrorCode[QPBOC_ERROR_CODE_SIZE] = {};  // F0 nn, then zeros

  AidParamList aidList{};
  AidParamList contactlessAidList{};
  uint8_t capk_num = 0;
  CapkEntry pCAPKContainer[CAPK_TABLE_SIZE] = {};
  RevokedCertList revokedCertList{};
  ExceptionFileList exceptionFileList{};
  CandidateApp candidateList[CANDIDATE_LIST_SIZE] = {};
  uint8_t candidateCount = 0;
  uint16_t selectedCandidate = 0;

  TagSlot tagTable[TAG_INDEX_COUNT] = {};  // tagTable[index - 1]
  int32_t valueAreaSize = 0;
  uint8_t tagValueArea[TAG_VALUE_AREA_CAPACITY] = {};

  TerminalParams termParams{};
  TerminalParams termParamsConfig{};
  // DF8104 and DF8105 as the terminal parameters gave them (length -1: not given); the
  // per-transaction reset puts them back into their tags.
  struct ConfiguredValue {
    int16_t length = -1;
    uint8_t value[6] = {};
  };
  ConfiguredValue balanceReadBeforeConfig{};
  ConfiguredValue balanceReadAfterConfig{};
  CapkEntry selectedCapk{};
  uint8_t contactlessLimit[6] = {};
  uint8_t contactLessLimitEnable = 0;
  uint8_t contactlessFloorLimit[6] = {};
  uint8_t contactlessFloorLimitEnable = 0;
  uint8_t cvmLimit[6] = {};  // 99 99 99 99 99 99: none
  uint8_t drlEnable = 0;
  DrlEntry drlList[DRL_LIST_SIZE] = {};
  std::atomic<uint8_t> drlMatched{0};
  uint8_t authMethod = 0;  // AUTH_*
  std::atomic<uint8_t> bAuthDataErrFlag{0};
  ByteBuffer<2048, int16_t> staticAuthData{};
  ByteBuffer<256> ddolData{};
  ByteBuffer<512> gpoAnswer{};  // the accepted GET PROCESSING OPTIONS answer (D-PAS CDA hashes it)
  ByteBuffer<256> pPDOLData{};
  ByteBuffer<256> cdol1Data{};
  ByteBuffer<256> dsdolData{};
  ByteBuffer<256> cdol2Data{};
  ByteBuffer<256> issuerPK{};
  ByteBuffer<256> iccPK{};
  uint16_t iccPKCertLength = 0;
  ByteBuffer<256> iccPinPK{};
  CardRecordList cardRecords{};
  ByteBuffer<257> issuerRespData{};
  uint8_t currencySymbol[5] = {};
  uint8_t ttq[4] = {};
  std::atomic<int32_t> kernelID{0};
  ByteBuffer<256> drdolData{};
  TornTransaction_Stru tornEntry{};

  // PayPass data exchange.
  std::mutex dataExchangeLock;
  TagsToReadYetList tagsToReadYet{};
  ByteBuffer<128> dataNeeded{};
  ByteBuffer<1024> dataToSend{};
  TagsToWriteSlots tagsToWriteBefGacYet{};
  uint8_t tagsToWriteBefGacYetCount = 0;
  TagsToWriteList tagsToWriteAftGacYet{};
  uint8_t c2KernelConfiguration = 0;
  uint8_t RefControlParameter = 0;
  uint8_t acTypeDecision = 0;  // 00 AAC, 40 TC, 80 ARQC
  uint8_t c2IdsStatus = 0;     // 0x80 read, 0x40 write
  uint8_t c2OdaStatus = 0;     // 0x80 CDA
  uint8_t c2RrRetryCount = 0;
  uint8_t c2CvmCapabilityCvmRequired = 0;
  uint8_t c2CvmCapabilityNoCvmRequired = 0;
  uint8_t mscvmcCvmRequired = 0;
  uint8_t mscvmcNoCvmRequired = 0;
  uint8_t terminalRREntropy[4] = {};
  uint8_t deviceRREntropy[4] = {};
  uint8_t deviceTransmissionTimeRRRAPDU[2] = {};
  uint8_t minTimeRRA[2] = {};
  uint8_t maxTimeRRA[2] = {};
  int32_t measuredRRPTime = 0;
  std::atomic<uint8_t> missingPdolData{0};
  std::atomic<uint8_t> bDataNeededSent{0};
  std::atomic<uint8_t> bDataToSendSent{0};
  std::atomic<uint8_t> bWaitingPTFWF{0};
  uint8_t dpasMode = 0;  // 1 D-PAS RID, 0 ZIP RIDs
  std::atomic<uint8_t> dpasSelected{0};
  std::atomic<uint8_t> floorLimitExceeded{0};
  uint8_t unpredictableNumberLength = 1;

 private:
  void putAmount(int bcdIndex, int binaryIndex, uint64_t amount);
  TagSlot* slot(int index);
  const TagSlot* slot(int index) const;
  void clearCardSourcedTagsOfEveryKernel();

  uint16_t tagBufferSize_[TAG_INDEX_COUNT] = {};  // bytes of each slot's buffer, by index - 1
};
