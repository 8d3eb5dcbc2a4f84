/*
 * Serialises the candidates into length-prefixed text items, choosing one display text for each
 * and checking the remaining room before each write.
 */
#include "api/CandidateListText.h"

#include <algorithm>
#include <cstring>

#include "common/KernelLog.h"
#include "store/Conversions.h"
#include "store/EMVDataControl.h"

namespace {

// The text of one candidate in text[]; its length.
int candidateText(const CandidateRecord& r, char text[2 * sizeof(CandidateRecord::aid)]) {
  const bool nameShown = r.issuerCodeTableIndexPresent == 0 || r.issuerCodeTableIndex == 1;
  if (r.preferredNamePresent == 1 && r.preferredNameLength > 0 && nameShown) {
    const int n = std::min<int>(r.preferredNameLength, sizeof(r.preferredName));
    std::memcpy(text, r.preferredName, static_cast<size_t>(n));
    emv_log("set AppPreferredName: %.*s", n, text);
    return n;
  }
  if (r.labelPresent == 1 && r.labelLength > 0) {
    const int n = std::min<int>(r.labelLength, sizeof(r.label));
    std::memcpy(text, r.label, static_cast<size_t>(n));
    emv_log("set AppLabel: %.*s", n, text);
    return n;
  }
  const int aidLength = std::min<int>(r.aidLength, sizeof(r.aid));
  // The count is in nibbles, two per byte: a 7-byte AID gives 14 characters, which is also the
  // returned length.
  nibbles_to_hex(text, r.aid, 2 * aidLength);
  return 2 * aidLength;
}

}  // namespace

int writeCandidateList(EMVDataControl* data, uint8_t* dst, int capacity) {
  const int count = std::min<int>(data->candidateCount, CANDIDATE_LIST_SIZE);
  int pos = 0;
  for (int i = 0; i < count; ++i) {
    char text[2 * sizeof(CandidateRecord::aid)];
    const int n = candidateText(data->candidateList[i].record, text);
    // The extra 1 is the length byte. With capacity 20 and pos 12, a 7-character text fits exactly
    // and an 8-character one returns -2.
    if (dst == nullptr || n + 1 > capacity - pos) return -2;
    dst[pos++] = static_cast<uint8_t>(n);
    std::memcpy(dst + pos, text, static_cast<size_t>(n));
    pos += n;
  }
  log_hex("emv_get_candidate_list: ", dst, dst != nullptr ? pos : 0);
  // The result counts candidates, not bytes written. An empty list returns 0 even when dst is
  // null, because the null check sits inside the loop.
  return data->candidateCount;
}
