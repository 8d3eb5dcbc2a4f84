/*
 * Replaces the general reader-limit result with that of the limit entry matching the card's 9F5A.
 * DRLProcess() picks the entry with the longest matching prefix, clears the two request bits in
 * TTQ byte 2, and sets them again from the entry's own limits before storing 9F66. It changes
 * data->ttq in place, so a preprocessQPBOC() run belongs before it, not after. With no match the
 * TTQ and 9F66 stay as they were.
 */
#include <cinttypes>
#include <cstring>

#include "common/KernelLog.h"
#include "steps/preprocessing/ContactlessPreprocess.h"
#include "steps/preprocessing/PreprocessAmounts.h"
#include "store/Conversions.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

namespace {

constexpr int kProgramIdMax = 16;
// Amounts are plain integers in this code, so the BCD digits 000000000100 compare as 100.
constexpr int64_t kOneUnit = 100;

// The entry of the longest programID that is a prefix of the card's program id; the first of equal
// lengths stays. Null when none matches (an entry of length 0 never does).
const DrlEntry* chooseEntry(const EMVDataControl* data, const uint8_t* programId, int programIdLength) {
  const DrlEntry* best = nullptr;
  for (const DrlEntry& entry : data->drlList) {
    if (entry.present == 0 || entry.programIDlen == 0) continue;
    // A programID longer than the card's id cannot be its prefix. This test also keeps the memcmp
    // below within the bytes read from the card and within kProgramIdMax.
    if (entry.programIDlen > programIdLength || entry.programIDlen > kProgramIdMax) continue;
    if (std::memcmp(entry.programID, programId, entry.programIDlen) != 0) continue;
    if (best == nullptr || entry.programIDlen > best->programIDlen) best = &entry;
  }
  return best;
}

// 12 digits reach 999 999 999 999: compared in 64 bits.
int64_t bcd12(const uint8_t bytes[6]) { return static_cast<int64_t>(bcd_to_u64(bytes, 12)); }

void setTtqBits(EMVDataControl* data, int code) { data->ttq[bitCodeByte(code)] |= bitCodeMask(code); }

}  // namespace

int DRLProcess(EMVDataControl* data) {
  if (data->drlEnable == 0 || !data->isTagPresent(TAG_9F5A)) return 1;
  emv_log("start DRLProcess");

  uint8_t amountBcd[6];
  authorisedAmountBcd(data, amountBcd);
  const int64_t amount = bcd12(amountBcd);

  uint8_t programId[kProgramIdMax];
  // With a length of 0, no entry passes the length test in chooseEntry(), and the function returns
  // 1 without a match.
  const int programIdLength = data->getTagData(TAG_9F5A, programId, sizeof programId);  // 0 when longer

  const DrlEntry* entry = chooseEntry(data, programId, programIdLength);
  if (entry == nullptr) return 1;

  data->drlMatched = 1;
  // Clears the two top bits of TTQ byte 2, the online-cryptogram and CVM-required requests, so a
  // request based on the general limits does not outlive the match. The other six bits are kept.
  data->ttq[1] &= 0x3F;
  const int64_t contactlessLimit = bcd12(entry->contactlessLimit);
  const int64_t floorLimit = bcd12(entry->contactlessFloorLimit);
  const int64_t cvmLimit = bcd12(entry->cvmLimit);
  const TerminalParams& tp = data->termParams;
  // This limit is binary while the entry's limits are BCD; as integers they can be compared with
  // the same amount.
  const int64_t terminalFloorLimit = be_bytes_to_uint(tp.floorLimit, 4);
  log_hex("match DRL programID", entry->programID, entry->programIDlen);
  emv_log("programIDlen:%d, statusCheck:%d, zeroCheck:%d", entry->programIDlen, entry->statusCheck,
          entry->zeroCheck);
  emv_log("contactLessLimit:%" PRId64 ", contactLessFloorLimit:%" PRId64 ", terminalfloorlimit:%" PRId64
          ", cvmLimit:%" PRId64,
          contactlessLimit, floorLimit, terminalFloorLimit, cvmLimit);
  emv_log("contactLessLimitEnable:%d, contactLessFloorLimitEnable:%d, cvmLimitEnable:%d",
          entry->contactLessLimitEnable, entry->contactLessFloorLimitEnable, entry->cvmLimitEnable);

  if (amount == kOneUnit && entry->statusCheck == 1) {
    setTtqBits(data, TTQ_ONLINE_CRYPTOGRAM_REQUIRED);
  } else if (amount == 0) {
    // The refusals from here on return with drlMatched set and the request bits cleared, but
    // without rewriting 9F66.
    if (entry->zeroCheck == 2) return 0;
    if (entry->zeroCheck == 1) {
      if ((data->ttq[0] & bitCodeMask(TTQ_OFFLINE_ONLY)) != 0) {
        emv_log("DRL process, tag9F66 Onlinesupport bit != 0");
        return 0;
      }
      setTtqBits(data, TTQ_ONLINE_CRYPTOGRAM_REQUIRED);
    }
  }

  if (entry->contactLessLimitEnable == 1 && amount >= contactlessLimit) return 0;

  // An enabled floor limit in the entry replaces the terminal's, even when it is higher. With 5000
  // in the entry and 1000 in the terminal, an amount of 3000 sets no bit here; with the entry's
  // limit disabled, it asks for an online cryptogram.
  if (entry->contactLessFloorLimitEnable == 1 ? amount > floorLimit
                                              : (tp.floorLimitPresent != 0 && amount > terminalFloorLimit)) {
    setTtqBits(data, TTQ_ONLINE_CRYPTOGRAM_REQUIRED);
  }
  // With the entry's CVM limit disabled, the bit stays cleared, whatever cvmLimit on the store
  // says.
  if (entry->cvmLimitEnable == 1 && amount >= cvmLimit) setTtqBits(data, TTQ_CVM_REQUIRED);

  log_hex("DRLProcess-ttq", data->ttq, 4);
  data->putTagData(TAG_9F66, data->ttq, 4);
  return 1;
}
