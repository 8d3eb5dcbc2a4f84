/*
 * Loads the reader limits in two stages, so that a refused list never replaces the entries in
 * force. The first byte sets the switch; when it enables the limits, the records behind it are
 * decoded into a local array, which is copied over the stored list only after every entry has
 * passed.
 */
#include "params/DynamicReaderLimits.h"

#include <cstring>

#include "common/KernelLog.h"
#include "store/EMVDataControl.h"

namespace {

constexpr unsigned kMaxLength = 1 + DRL_LIST_SIZE * DRL_ENTRY_SIZE;  // 165
constexpr size_t kProgramIdRoom = sizeof(DrlEntry::programID);

void logEntry(const DrlEntry& e) {
  log_hex("programID: ", e.programID, e.programIDlen);
  emv_log("programIDlen:%d, statusCheck:%d, zeroCheck:%d", e.programIDlen, e.statusCheck, e.zeroCheck);
  emv_log("contactLessLimitEnable:%d, contactLessFloorLimitEnable:%d, cvmLimitEnable:%d",
          e.contactLessLimitEnable, e.contactLessFloorLimitEnable, e.cvmLimitEnable);
  log_hex("contactlessLimit: ", e.contactlessLimit, sizeof(e.contactlessLimit));
  log_hex("contactlessFloorLimit: ", e.contactlessFloorLimit, sizeof(e.contactlessFloorLimit));
  log_hex("cvmLimit: ", e.cvmLimit, sizeof(e.cvmLimit));
}

}  // namespace

int loadDynamicReaderLimits(EMVDataControl* data, const uint8_t* bytes, unsigned length) {
  if (bytes == nullptr || length < 1) return -1;
  data->drlEnable = bytes[0] == 1 ? 1 : 0;
  emv_log("DRL enable:%d", bytes[0]);
  if (data->drlEnable == 0) return 0;
  // A length of 83 gives (83 - 1) / 41 = 2 entries. A length of 1 passes with none, and the stored
  // list is then cleared.
  if (length > kMaxLength || (length - 1) % DRL_ENTRY_SIZE != 0) return -1;

  const unsigned count = (length - 1) / DRL_ENTRY_SIZE;
  DrlEntry entries[DRL_LIST_SIZE];
  // Slots beyond count stay zero, so loading fewer entries than before also wipes the surplus old
  // ones.
  std::memset(entries, 0, sizeof(entries));
  // Field by field from the interface record's byte offsets, not by overlaying the struct.
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t* r = bytes + 1 + i * DRL_ENTRY_SIZE;
    DrlEntry& e = entries[i];
    e.present = r[0];
    std::memcpy(e.programID, r + 1, sizeof(e.programID));
    e.programIDlen = r[17];
    e.statusCheck = r[18];
    e.zeroCheck = r[19];
    e.contactLessLimitEnable = r[20];
    std::memcpy(e.contactlessLimit, r + 21, sizeof(e.contactlessLimit));
    e.contactLessFloorLimitEnable = r[27];
    std::memcpy(e.contactlessFloorLimit, r + 28, sizeof(e.contactlessFloorLimit));
    e.cvmLimitEnable = r[34];
    std::memcpy(e.cvmLimit, r + 35, sizeof(e.cvmLimit));
    // Only an entry in use is held to the 16-byte limit, because logEntry reads programIDlen bytes
    // of programID; other entries are stored unjudged.
    if (e.present == 1 && e.programIDlen > kProgramIdRoom) {
      emv_log("DRL entry %u: program id length %d refused", i + 1, e.programIDlen);
      return -1;
    }
  }
  std::memcpy(data->drlList, entries, sizeof(entries));
  for (unsigned i = 0; i < count; ++i) {
    if (data->drlList[i].present == 1) logEntry(data->drlList[i]);
  }
  return 0;
}
