/*
 * Keeps the store's array of candidate applications ordered by priority and moves selection on
 * when one fails. Loose fields are first gathered and checked in a local record, which the
 * insertion then places; a refusal leaves the list as it was. Entries 0 to candidateCount - 1 are
 * in use and stay contiguous, so insertion and removal shift the entries behind. A retry removes
 * the failed entry first, then uses the remaining count to choose between a new selection and an
 * error.
 */
#include "store/CandidateList.h"

#include <cstring>

#include "common/KernelLog.h"
#include "store/EMVDataControl.h"

namespace {

// Copies an optional field into its fixed room; false when the length does not fit.
bool copyField(int present, const uint8_t* bytes, int length, size_t room, uint8_t* presentOut,
               uint8_t* lengthOut, uint8_t* field) {
  // An absent field counts as success; its place keeps the zeros of the cleared record.
  if (present != 1) return true;
  if (length < 0 || static_cast<size_t>(length) > room || (length > 0 && bytes == nullptr)) {
    return false;
  }
  *presentOut = 1;
  *lengthOut = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(field, bytes, static_cast<size_t>(length));
  return true;
}

// Priority 0x83 gives 3; 0x80 gives 0, the same as no priority at all.
uint8_t priorityNibble(const CandidateRecord& record) {
  return record.priorityPresent == 1 ? static_cast<uint8_t>(record.priority & 0x0F) : 0;
}

}  // namespace

int saveToCandidateAID(EMVDataControl* data, int aidListIndex, const uint8_t* aid, int aidLength,
                       int priorityPresent, uint8_t priority, int labelPresent, const uint8_t* label,
                       int labelLength, int preferredNamePresent, const uint8_t* preferredName,
                       int preferredNameLength, int issuerCodeTableIndexPresent,
                       uint8_t issuerCodeTableIndex) {
  CandidateRecord record;
  std::memset(&record, 0, sizeof(record));
  if (aidLength < 0 || static_cast<size_t>(aidLength) > sizeof(record.aid) ||
      (aidLength > 0 && aid == nullptr)) {
    emv_log("saveToCandidateAID, AID length %d refused", aidLength);
    return 0;
  }
  // An empty AID is accepted, with aidPresent left 0.
  if (aidLength > 0) {
    record.aidPresent = 1;
    record.aidLength = static_cast<uint8_t>(aidLength);
    std::memcpy(record.aid, aid, static_cast<size_t>(aidLength));
  }
  if (!copyField(labelPresent, label, labelLength, sizeof(record.label), &record.labelPresent,
                 &record.labelLength, record.label) ||
      !copyField(preferredNamePresent, preferredName, preferredNameLength,
                 sizeof(record.preferredName), &record.preferredNamePresent,
                 &record.preferredNameLength, record.preferredName)) {
    emv_log("saveToCandidateAID, label or preferred name too long");
    return 0;
  }
  if (priorityPresent == 1) {
    record.priorityPresent = 1;
    record.priority = priority;
  }
  if (issuerCodeTableIndexPresent == 1) {
    record.issuerCodeTableIndexPresent = 1;
    record.issuerCodeTableIndex = issuerCodeTableIndex;
  }
  return saveAppInfoToCandidateAID(data, aidListIndex, record);
}

int saveAppInfoToCandidateAID(EMVDataControl* data, int aidListIndex, const CandidateRecord& record) {
  const int count = data->candidateCount;
  // Also guarantees a free slot for the shift or the append below.
  if (count >= CANDIDATE_LIST_SIZE) {
    emv_log("saveAppInfoToCandidateAID, candidate list full");
    return 0;
  }
  const uint8_t p = priorityNibble(record);
  if (p != 0 && count > 0) {
    emv_log("ready to saveAppInfoToCandidateAID");
    for (int i = 0; i < count; ++i) {
      // With p = 2 and entries 1, 2, 3, the values q - 1 are 0, 1, 2, so the new entry lands
      // before 3 and after its equal; q = 0 wraps to 255 and always gives way.
      const uint8_t q = priorityNibble(data->candidateList[i].record);
      // q - 1 as an unsigned byte: an entry without priority (q 0) or with a lower one (q > p).
      if (static_cast<uint8_t>(q - 1) >= p) {
        // memmove because the ranges overlap; entry i and those behind it shift one place, freeing
        // slot i.
        std::memmove(&data->candidateList[i + 1], &data->candidateList[i],
                     static_cast<size_t>(count - i) * sizeof(CandidateApp));
        data->candidateList[i].aidListIndex = aidListIndex;
        data->candidateList[i].record = record;
        data->candidateCount = static_cast<uint8_t>(count + 1);
        log_hex("saveAppInfoToCandidateAID high priority", record.aid, record.aidLength);
        return 1;
      }
    }
  }
  data->candidateList[count].aidListIndex = aidListIndex;
  data->candidateList[count].record = record;
  data->candidateCount = static_cast<uint8_t>(count + 1);
  log_hex("saveAppInfoToCandidateAID", reinterpret_cast<const uint8_t*>(&record), sizeof(record));
  return 1;
}

void removeSelectedCandidate(EMVDataControl* data) {
  const int count = data->candidateCount;
  const int selected = data->selectedCandidate;
  if (selected >= count) return;
  // With three entries and index 0, two move up and slot 2 is cleared; removing the last entry
  // needs no move.
  if (selected < count - 1) {
    std::memmove(&data->candidateList[selected], &data->candidateList[selected + 1],
                 static_cast<size_t>(count - 1 - selected) * sizeof(CandidateApp));
  }
  std::memset(&data->candidateList[count - 1], 0, sizeof(CandidateApp));
  // After the last entry is removed, the kept index equals the new count, so another removal does
  // nothing.
  data->candidateCount = static_cast<uint8_t>(count - 1);
}

void retryNextCandidate(EMVDataControl* data) {
  removeSelectedCandidate(data);
  if (data->candidateCount > 0) {
    data->resetCardSourcedTags();
    data->initOutcomeDefaults();
    data->setProcessContinue(EMV_CANDIDATE_LIST);
    return;
  }
  emv_log("No Candidate AID");
  data->bSeePhoneEnd = 0;
  data->setProcessError(data->kernelID.load() <= 0 ? ERR_GPO_FAILED : ERR_CONTACTLESS_TERMINATED);
}
