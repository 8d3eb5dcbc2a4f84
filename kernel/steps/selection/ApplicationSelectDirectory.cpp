// The directory method of application selection: the PSE with its directory records and nested
// DDFs (EMV 4.3 Book 1, 12.3.2) and the PPSE of contactless cards (EMV contactless Book B, 3.3).

#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "steps/selection/ApplicationSelect.h"
#include "steps/selection/FciTlv.h"
#include "store/CandidateList.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TLVFORMAT.h"

namespace {

constexpr uint8_t kPseName[14] = {'1', 'P', 'A', 'Y', '.', 'S', 'Y', 'S', '.', 'D', 'D', 'F', '0', '1'};
constexpr uint8_t kPpseName[14] = {'2', 'P', 'A', 'Y', '.', 'S', 'Y', 'S', '.', 'D', 'D', 'F', '0', '1'};
constexpr uint8_t kTransCardRecord = 0x0A;
constexpr uint8_t kTransLoadRecord = 0x0C;

// One entry (61) of a directory record, cleared before each.
struct DirectoryEntry {
  FciField<16> name;  // 4F (ADF) or 9D (DDF)
  bool isDdf;
  FciField<16> label;          // 50
  FciField<16> preferredName;  // 9F12
  FciField<1> priority;        // 87
  bool hasDiscretionary;       // 73
};

enum class ReadState { Select, Read };

}  // namespace

int ApplicationSelect::appSelectPSE() {
  emv_log("ApplicationSelect::appSelectPSE");
  std::memset(m_EmvData->candidateList, 0, sizeof m_EmvData->candidateList);
  m_EmvData->candidateCount = 0;
  selectPSE = 1;
  const uint8_t transType = transactionType();
  fciData.clear();
  const bool ctls = contactless();

  DdfEntry queue[DDF_QUEUE_SIZE];
  std::memset(queue, 0, sizeof queue);
  std::memcpy(queue[0].name, ctls ? kPpseName : kPseName, sizeof kPseName);
  queue[0].nameLength = sizeof kPseName;
  int queueCount = 1;
  int i = 0;
  ReadState state = ReadState::Select;

  for (;;) {
    if (state == ReadState::Select) {
      emv_log("SelectPSE, DF_SELECT");
      DdfEntry& entry = queue[i];
      if (m_SmartCard->selectApplication(entry.name, 0, entry.nameLength, 1) == 0) {
        // The directory method ends here; the FCIs of a fall-back to the list of AIDs are
        // application FCIs.
        selectPSE = 0;
        if (ctls) sendExchangeFailureOutcome("SelectPSE, DF_SELECT, S52.5 Send Out - TRY AGAIN");
        return ERR_CARD_COMMAND;
      }
      const uint8_t sw1 = m_SmartCard->m_Sw1;
      const uint8_t sw2 = m_SmartCard->m_Sw2;
      const uint16_t sw = static_cast<uint16_t>((sw1 << 8) | sw2);
      const bool laterDdfOfLogQuery =
          sw == 0x6A81 && selectPSE == 0 && (transType == kTransCardRecord || transType == kTransLoadRecord);

      if (sw == 0x9000 || laterDdfOfLogQuery) {
        fciData.clear();  // each DDF's FCI is parsed on its own
        const int r = checkDfRetData(&fciData, m_SmartCard->m_Resp, m_SmartCard->m_RespLen, entry.name,
                                     entry.nameLength);
        selectPSE = 0;  // the FCI parser needs to know it is the PSE / PPSE answer
        if (r != 0) {
          if (ctls) {
            setErrorIndicationL2(kL2ParsingError);
            sendEndOutcome();
          }
          return ERR_SELECT_FAILED;
        }
        emv_log("checkDfRetData Success,kernelType=%d", m_EmvData->kernalType.load());
        if (ctls) {
          // The PPSE answer has delivered its candidates through its BF0C entries.
          if (m_EmvData->candidateCount != 0) return 0;
          setErrorIndicationL2(kL2EmptyCandidateList);
          sendEndOutcome();
          return ERR_NO_APPLICATION;
        }
        if (fciData.DFName.present == 0 || fciData.FCIPropExist == 0 || fciData.SFI.present == 0) {
          emv_log("DFNameExist[%d], FCIPropExist[%d], SFIExist[%d]", fciData.DFName.present, fciData.FCIPropExist,
                  fciData.SFI.present);
          return ERR_MISSING_DATA;
        }
        std::memcpy(entry.name, fciData.DFName.value, fciData.DFName.length);
        entry.nameLength = fciData.DFName.length;
        entry.sfi = fciData.SFI.value[0];
        entry.nextRecord = 1;
        ++i;
        state = ReadState::Read;
        continue;
      }
      // Whatever the answer, only the first SELECT is the PSE / PPSE itself.
      const bool firstAnswer = selectPSE == 1;
      selectPSE = 0;
      if (sw == 0x6A82 && firstAnswer && ctls) return ERR_PPSE_NOT_FOUND;
      if (sw == 0x6A81 && firstAnswer) {
        if (ctls) {
          setErrorIndicationStatus(sw1, sw2);
          sendEndOutcome();
        }
        return ERR_CARD_BLOCKED;
      }
      ++i;
      if (i < queueCount) continue;
      if (ctls) {
        setErrorIndicationStatus(sw1, sw2);
        sendEndOutcome();
      }
      return ERR_SELECT_FAILED;
    }

    // Read state (contact only): the directory of the DDF selected last.
    emv_log("SelectPSE, RECORD_READ");
    DdfEntry& directory = queue[i - 1];
    if (directory.sfi < 1 || directory.sfi > 10) return ERR_DATA_INVALID;
    if (directory.nextRecord > MAX_DIRECTORY_RECORD) {
      // A directory that never answers 6A83 ends the method as a failed directory does.
      emv_log("SelectPSE, no end of directory after record %d", MAX_DIRECTORY_RECORD);
      return ERR_SELECT_FAILED;
    }
    if (m_SmartCard->readRecord(directory.sfi, static_cast<uint8_t>(directory.nextRecord)) == 0) {
      return ERR_CARD_COMMAND;
    }
    const uint16_t sw = static_cast<uint16_t>((m_SmartCard->m_Sw1 << 8) | m_SmartCard->m_Sw2);
    if (sw == 0x9000) {
      if (checkRecordRetData(queue, &queueCount, m_SmartCard->m_Resp, m_SmartCard->m_RespLen) != 0) {
        return ERR_SELECT_FAILED;
      }
      ++directory.nextRecord;
      continue;
    }
    if (sw == 0x6A83) {
      if (i < queueCount) {
        state = ReadState::Select;
        continue;
      }
      return m_EmvData->candidateCount > 0 ? 0 : ERR_SELECT_FAILED;
    }
    return ERR_SELECT_FAILED;
  }
}

int ApplicationSelect::checkRecordRetData(DdfEntry* queue, int* queueCount, const uint8_t* data, int length) {
  emv_log("ApplicationSelect::checkRecordRetData");
  if (data == nullptr || length < 1 || data[0] != 0x70) return 1;
  FciTlv record;
  const FciTlvStatus recordStatus = readFciTlv(data, length, 0, &record);
  if (recordStatus == FciTlvStatus::Truncated || recordStatus == FciTlvStatus::BadLength) return 1;
  const int end = record.valuePos + record.valueLength;
  int pos = record.valuePos;

  while (pos < end) {
    if (pos >= length) return 1;
    if (isTlvPadding(data[pos])) {
      ++pos;
      continue;
    }
    FciTlv item;
    if (readFciTlv(data, length, pos, &item) != FciTlvStatus::Ok) return 1;
    if (item.tag != 0x61) {
      pos = item.next;
      continue;
    }
    if (checkTLVLength(TAG_61, static_cast<uint32_t>(item.valueLength)) == 0) return 1;

    DirectoryEntry entry;
    std::memset(&entry, 0, sizeof entry);
    const int entryEnd = item.next;
    int p = item.valuePos;
    while (p < entryEnd) {
      if (isTlvPadding(data[p])) {
        ++p;
        continue;
      }
      FciTlv t;
      if (readFciTlv(data, length, p, &t) != FciTlvStatus::Ok) return 1;
      const uint8_t* value = data + t.valuePos;
      const size_t n = static_cast<size_t>(t.valueLength);
      const uint32_t len = static_cast<uint32_t>(t.valueLength);
      switch (t.tag) {
        case 0x4F:
        case 0x9D:
          if (checkTLVLength(t.tag == 0x4F ? TAG_4F : TAG_9D, len) == 0) {
            emv_log(t.tag == 0x4F ? "TAG_4F length error" : "TAG_9D length error");
            return 1;
          }
          if (entry.name.present == 1 || !entry.name.assign(value, n)) return 1;
          entry.isDdf = t.tag == 0x9D;
          if (!entry.isDdf) log_hex("recordPSE.DFName(4F) Exist: ", value, t.valueLength);
          break;
        case 0x50:
          if (checkTLVLength(TAG_50, len) == 0 || entry.label.present == 1 || !entry.label.assign(value, n)) return 1;
          log_hex("recordPSE.AppLabel(50) Exist: ", value, t.valueLength);
          break;
        case 0x73:
          if (checkTLVLength(TAG_73, len) == 0 || entry.hasDiscretionary) return 1;
          entry.hasDiscretionary = true;
          break;
        case 0x87:
          if (checkTLVLength(TAG_87, len) == 0 || entry.priority.present == 1 || !entry.priority.assign(value, n)) {
            return 1;
          }
          break;
        case 0x9F12:
          if (checkTLVLength(TAG_9F12, len) == 0 || entry.preferredName.present == 1 ||
              !entry.preferredName.assign(value, n)) {
            return 1;
          }
          log_hex("recordPSE.PreferName(9F12) Exist: ", value, t.valueLength);
          break;
        default:
          break;
      }
      p = t.next;
    }
    if (p != entryEnd) return 1;

    if (entry.name.present == 0) return 1;
    if (entry.isDdf) {
      if (*queueCount >= DDF_QUEUE_SIZE) {
        emv_log("checkRecordRetData, DDF queue full");
        return 1;
      }
      DdfEntry& next = queue[*queueCount];
      std::memset(&next, 0, sizeof next);
      std::memcpy(next.name, entry.name.value, entry.name.length);
      next.nameLength = entry.name.length;
      ++*queueCount;
    } else {
      if (entry.label.present == 0) return 1;
      const int index = matchTerminalAid(entry.name.value, entry.name.length, 0, 0);
      if (index >= 0 &&
          saveToCandidateAID(m_EmvData, index, entry.name.value, entry.name.length, entry.priority.present,
                             entry.priority.value[0], 1, entry.label.value, entry.label.length,
                             entry.preferredName.present, entry.preferredName.value, entry.preferredName.length, 0,
                             0) == 0) {
        emv_log("checkRecordRetData, candidate list full");
        return 1;
      }
    }
    pos = entryEnd;
  }
  return pos == end ? 0 : 1;
}
