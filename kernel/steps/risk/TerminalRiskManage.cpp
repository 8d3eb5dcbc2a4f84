/*
 * Decides how risky the transaction is and records the findings in tag 95 before transaction
 * processing. execute() loads the amount, limits and percentages into member fields, which the
 * floor limit, random selection and velocity checks then share. The exception file check comes
 * before them because it also adds logged split-sale amounts to curAmount. Quick contactless paths
 * take a shorter route, where a listed card can be declined at once.
 */
#include "steps/risk/TerminalRiskManage.h"

#include <cstring>

#include "common/KernelLog.h"
#include "common/LogMasking.h"
#include "logs/LogData.h"
#include "steps/shared/RiskAmounts.h"
#include "steps/shared/RiskTagAccess.h"
#include "store/Conversions.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"

namespace {

constexpr int kPanBytes = 10;
constexpr int kPanCharacters = 19;  // compared with the exception file
constexpr int kTrack2MaxBytes = 19;
// Where sequence numbers are compared, a card without one matches only file entries that hold this
// value.
constexpr uint8_t kPsnAbsent = 0xFF;
// The transaction log records a card without a PAN sequence number with 00.
constexpr uint8_t kLogPsnAbsent = 0x00;

// Logs a PAN held as 19 hexadecimal characters the way every PAN is logged: masked.
void logPanText(const char* label, const uint8_t* text) {
  uint8_t packed[kPanBytes];
  char padded[2 * kPanBytes];
  // The 19 characters fill nine and a half bytes; the F in the last place completes the tenth for
  // conversion. Text that does not convert is not logged.
  std::memset(padded, 'F', sizeof padded);
  std::memcpy(padded, text, kPanCharacters);
  if (hexstr_to_bin(padded, sizeof padded, packed, sizeof packed, 0) != kPanBytes) return;
  log_tag_value(label, 0x5A, packed, kPanBytes);
}

}  // namespace

// The pointers are borrowed. A null log only skips the split-sale total, and a null card makes
// getDataTag fail, but data is always dereferenced.
TerminalRiskManage::TerminalRiskManage(SmartCard* card, EMVDataControl* data, LogData* log)
    : m_EmvData(data), m_SmartCard(card), m_LogData(log) {
  clearWorkingValues();
}

TerminalRiskManage::~TerminalRiskManage() = default;

// Run at construction and at each execute(), so a second run cannot inherit the amount or counters
// of the first.
void TerminalRiskManage::clearWorkingValues() {
  curAmount = 0;
  curFloorLimit = 0;
  thresholdValue = 0;
  targetPercent = 0;
  maxTargetPercent = 0;
  transTargetPercent = 0;
  lcol = 0;
  ucol = 0;
  randomPercent = 0;
  atc = 0;
  lastOnlineAtc = 0;
}

void TerminalRiskManage::execute() {
  EMVDataControl& data = *m_EmvData;
  clearWorkingValues();
  emv_log("TerminalRiskManage start");
  const int path = data.pbocProcessPath;
  const int kernel = data.kernelID;
  emv_log("m_EmvData->pbocProcessPath = %d", path);

  // The quick contactless paths check the exception file only.
  if (path != PBOC_PATH && path != UPCASH_PATH && kernel != K4_AE && kernel != K6_DPAS) {
    if (checkExceptionFile_LogAmount()) {
      emv_log("is Except card");
      // A payWave transaction not headed for offline approval goes on even when the card is
      // listed; the bit in tag 95 still records the match.
      if (!(kernel == K3_VISA && data.CardDecision != DECISION_TC)) {
        if (kernel == K7_CUP) {
          data.qpbocErrorCode[0] = 0xF0;
          data.qpbocErrorCode[1] = 0x43;
        }
        data.setProcessComplete(COMPLETE_DECLINE_OFFLINE);
        return;
      }
    }
    data.setProcessContinue(EMV_TRANS_PROCESS);
    return;
  }

  // Must be set before checkExceptionFile_LogAmount, which adds to it.
  curAmount = amountAuthorised(data);
  // K4_AE and K6_DPAS take their floor limit from the reader limits further down, not from 9F1B.
  curFloorLimit = (kernel == K4_AE || kernel == K6_DPAS) ? 0 : tagBigEndian4(data, TAG_9F1B);
  const TerminalParams& params = data.termParams;
  // The four bytes are big-endian: 00 00 27 10 gives 10000.
  thresholdValue = (static_cast<uint32_t>(params.thresholdValue[0]) << 24) |
                   (static_cast<uint32_t>(params.thresholdValue[1]) << 16) |
                   (static_cast<uint32_t>(params.thresholdValue[2]) << 8) |
                   params.thresholdValue[3];
  targetPercent = params.targetPercent;
  maxTargetPercent = params.maxTargetPercent;
  setTagBit(data, TAG_9B, TSI_TRM_PERFORMED);
  if (data.bForceOnline) setTagBit(data, TAG_95, TVR_FORCED_ONLINE);
  // The result is ignored: on this route a listed card only gets its bit in tag 95. The call must
  // still precede the floor limit check, which needs the added amounts.
  checkExceptionFile_LogAmount();

  // ExpressPay has no random selection or velocity check here, and without an enabled reader limit
  // no floor limit check either.
  if (kernel == K4_AE) {
    if (data.contactlessFloorLimitEnable) {
      curFloorLimit = bcd12_to_u64(data.contactlessFloorLimit);
      floorLimitCheck();
    }
  } else if (kernel == K6_DPAS) {
    // Without an enabled reader floor limit the limit stays 0: always exceeded, never random.
    if (data.contactlessFloorLimitEnable) curFloorLimit = bcd12_to_u64(data.contactlessFloorLimit);
    floorLimitCheck();
    randomTransactionSelection();
    if (!velocityCheck()) return;
  } else if (path == PBOC_PATH) {
    // For kernels other than K4_AE and K6_DPAS, UPCASH_PATH enters no branch and gets none of
    // these three checks.
    floorLimitCheck();
    randomTransactionSelection();
    if (!velocityCheck()) return;
  }
  data.setProcessContinue(EMV_TRANS_PROCESS);
}

// Does two jobs: it returns whether the card is listed, and it raises curAmount by the card's
// logged total. The lookup uses panText, the total uses pan, and the two can differ for D-PAS.
bool TerminalRiskManage::checkExceptionFile_LogAmount() {
  EMVDataControl& data = *m_EmvData;
  const int kernel = data.kernelID;
  emv_log("checkExceptionFile_LogAmount");

  uint8_t pan[kPanBytes];
  std::memset(pan, 0xFF, sizeof pan);
  uint8_t panText[kPanCharacters + 1];
  std::memset(panText, 'F', sizeof panText);

  uint8_t value[kRiskTagBuffer];
  const int panLength = data.getTagData(TAG_PAN, value, kPanBytes);
  // The log keeps the PAN of 5A (ten FF bytes without it); split sales are looked up the same way,
  // whichever PAN the exception file is checked with.
  if (panLength > 0) std::memcpy(pan, value, static_cast<size_t>(panLength));

  if (kernel == K6_DPAS && data.isTagPresent(TAG_Track2EquivalentData)) {
    emv_log("Get PAN from Track2");
    int length = data.getTagData(TAG_Track2EquivalentData, value, sizeof value);
    if (length > kTrack2MaxBytes) length = kTrack2MaxBytes;
    char text[2 * kTrack2MaxBytes];
    const int characters = length > 0 ? bin_to_hexstr(value, length, text, sizeof text) : 0;
    int digits = 0;
    // Copying stops at the separator, and the rest of panText keeps its F fill. A 16-digit PAN is
    // thus compared as 16 digits and FFF, so a file entry must be filled the same way to match.
    while (digits < characters && digits < kPanCharacters && text[digits] != 'D' &&
           text[digits] != '=') {
      panText[digits] = static_cast<uint8_t>(text[digits]);
      ++digits;
    }
  } else {
    emv_log("Get PAN from 5A");
    if (panLength > 0) {
      char text[2 * kPanBytes];
      const int characters = bin_to_hexstr(pan, panLength, text, sizeof text);
      // An 8-byte PAN gives 16 characters and keeps three F behind them; a 10-byte one gives 20,
      // of which the last is dropped.
      for (int i = 0; i < characters && i < kPanCharacters; ++i)
        panText[i] = static_cast<uint8_t>(text[i]);
    }
  }

  const bool havePsn = data.isTagPresent(TAG_5F34) != 0;
  const uint8_t psn = havePsn ? tagFirstByte(data, TAG_5F34) : kPsnAbsent;

  bool onFile = false;
  const ExceptionFileList& file = data.exceptionFileList;
  // The count is capped at the array size, so a larger value cannot lead the loop past the
  // entries.
  const int entries = file.count < EXCEPTION_FILE_LIST_SIZE ? file.count : EXCEPTION_FILE_LIST_SIZE;
  // For payWave and D-PAS the PAN alone decides a match.
  const bool psnCompared = kernel != K3_VISA && kernel != K6_DPAS;
  for (int i = 0; i < entries; ++i) {
    const ExceptionFileEntry& entry = file.entries[i];
    logPanText("check Expcetion, PAN: ", panText);
    logPanText("check Expcetion, File-PAN: ", entry.pan);
    if ((!psnCompared || entry.psn == psn) &&
        std::memcmp(entry.pan, panText, kPanCharacters) == 0) {
      setTagBit(data, TAG_95, TVR_EXCEPTION_FILE);
      onFile = true;
      break;
    }
  }

  if (kernel != K4_AE && m_LogData != nullptr) {
    const uint8_t logPsn = havePsn ? psn : kLogPsnAbsent;
    // Brings split sales under the floor limit: 6000 now and 5000 logged count as 11000, which
    // exceeds a limit of 10000 that neither reaches alone.
    curAmount += m_LogData->getTotalAmount(pan, logPsn);
  }
  return onFile;
}
