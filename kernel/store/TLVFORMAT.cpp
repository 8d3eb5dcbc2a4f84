/*
 * Answers what a BER-TLV data object must look like under the kernel now in force: its length,
 * format, parent templates and source. A table built on first use holds one entry per tag, and
 * each entry keeps one attribute slot per kernel id, with slot 0 as the default. A process-wide
 * atomic kernel id picks the slot, so setTlvKernelId has to run before lookups meant for a
 * particular kernel. A caller first turns a tag into a 1-based index with getTagID, then passes
 * that index to the length and source checks. The same index can give different answers after the
 * kernel id changes.
 */
#include "store/TLVFORMAT.h"

#include <cstring>

// Starts at 0, so lookups use the default slots until a kernel is chosen. The initial value is a
// constant, so it is in place before any dynamic initialiser runs.
std::atomic<uint8_t> TLVFORMAT::KernelId{0};

// Kernel id 0 gives the entry a default that serves every kernel. Any other id fills that one slot
// and leaves slot 0 free, which makes the tag unknown to kernels without a slot of their own.
TLVFORMAT::TLVFORMAT(uint32_t tagValue, uint16_t maxLength, uint8_t attr, uint16_t parent, uint8_t source,
                     uint8_t kernelID)
    : tag(tagValue) {
  // Zeroed slots matter later: a free slot reports length 0, so it neither raises maxDataBuffSize
  // nor lets a non-empty value through checkTLVLength.
  std::memset(slots, 0, sizeof slots);
  // After the memset each slot carries id 0, which in slot 0 would read as "default present".
  // Marking the slots free is what lets getTagID tell an entry without a default from one that has
  // it.
  for (TlvAttrSlot& slot : slots) slot.kernelID = TLV_SLOT_FREE;
  if (kernelID == 0) {
    // The default is copied into the other slots still stamped 0, not with their own index.
    // slotFor therefore sees no override there and goes to slot 0, while kernelID() can report 0
    // for "default applies" instead of the free mark.
    for (TlvAttrSlot& slot : slots) slot = TlvAttrSlot{maxLength, attr, parent, source, 0};
  } else {
    // An id outside the slot range is ignored by addAttr, which would leave the entry with no
    // usable slot at all.
    addAttr(maxLength, attr, parent, source, kernelID);
  }
}

// Sets or replaces the attributes for one kernel. A second call for the same id overwrites the
// first, and the other slots stay as they are.
void TLVFORMAT::addAttr(uint16_t maxLength, uint8_t attr, uint16_t parent, uint8_t source, uint8_t kernelID) {
  // The id is also the array index, so this check keeps the write inside slots.
  if (kernelID >= TLV_SLOT_COUNT) return;
  // The stamp must equal the slot's index, because slotFor and getTagID recognise a kernel's own
  // slot by that equality.
  slots[kernelID] = TlvAttrSlot{maxLength, attr, parent, source, kernelID};
}

namespace {

// The slot an entry answers with under kernel id kid: its own slot for kid, else the default slot 0.
// An id above 7 has no slot of its own.
const TlvAttrSlot& slotFor(const TLVFORMAT& entry, uint8_t kid) {
  // For 9F53 under kernel 5, slots[5] is stamped 5 and gives up to 3 bytes. Under kernel 3,
  // slots[3] still carries the stamp 0 of the default, so the test fails and slot 0 gives exactly
  // 1 byte. The range test comes first because it guards the index.
  if (kid < TLV_SLOT_COUNT && entry.slots[kid].kernelID == kid) return entry.slots[kid];
  // For an entry without a default this is the free slot, whose length, attributes, parent and
  // source are all zero. Use getTagID first to find out whether the tag exists for the kernel.
  return entry.slots[0];
}

// The slot for the kernel in force. One load: a concurrent writer must not change the id between the
// check and the index.
const TlvAttrSlot& currentSlot(const TLVFORMAT& entry) {
  // Relaxed order is enough: the id is a single value and publishes no other data. The table's own
  // construction is synchronised by the static in getTlvformatList.
  return slotFor(entry, TLVFORMAT::KernelId.load(std::memory_order_relaxed));
}

}  // namespace

// Each of these accessors loads the kernel id anew. Two calls in a row can describe different
// kernels if another thread switches between them; code that needs a matching pair takes one slot,
// as checkTLVLength does.
int TLVFORMAT::source() const { return currentSlot(*this).source; }
int TLVFORMAT::attr() const { return currentSlot(*this).attr; }
int TLVFORMAT::maxLength() const { return currentSlot(*this).maxLength; }
int TLVFORMAT::parent() const { return currentSlot(*this).parent; }

// Tells which kind of slot applies: the current id when the kernel has its own attributes, 0 when
// the default stands in, TLV_SLOT_FREE when the entry has neither or the id is out of range.
int TLVFORMAT::kernelID() const {
  const uint8_t kid = KernelId.load(std::memory_order_relaxed);
  return kid < TLV_SLOT_COUNT ? slots[kid].kernelID : TLV_SLOT_FREE;
}

// Takes the largest length over all kernels, not just the current one, so a buffer of this size
// still fits after a kernel switch. For 9F5B the slots hold 250, 256 and 16, and the result is
// 256.
int TLVFORMAT::maxDataBuffSize() const {
  int largest = 0;
  for (const TlvAttrSlot& slot : slots) {
    if (slot.maxLength > largest) largest = slot.maxLength;
  }
  return largest;
}

// Returns 1 when the id was taken. An id out of range returns 0 and leaves the previous kernel in
// force, so a caller that ignores the result goes on with the old attributes.
int setTlvKernelId(int kernelId) {
  // The check works on the int, before the cast: 258 would otherwise be cut to 2 and select
  // another kernel.
  if (kernelId < 0 || kernelId >= TLV_SLOT_COUNT) return 0;
  TLVFORMAT::KernelId.store(static_cast<uint8_t>(kernelId), std::memory_order_relaxed);
  return 1;
}

namespace {

// Short names keep each dictionary entry on one line. The attribute byte is an OR of a length
// rule, a format and, for some objects, the data exchange flag; the length check looks only at the
// fixed bit.
constexpr uint8_t F = TLV_ATTR_FIXED;
constexpr uint8_t V = TLV_ATTR_VARIABLE;
constexpr uint8_t N = TLV_FORMAT_N;
constexpr uint8_t B = TLV_FORMAT_B;
constexpr uint8_t CN = TLV_FORMAT_CN;
constexpr uint8_t AN = TLV_FORMAT_AN;
constexpr uint8_t ANS = TLV_FORMAT_ANS;
constexpr uint8_t D = TLV_ATTR_DATA_EXCHANGE;
constexpr uint8_t ICC = TLV_SOURCE_ICC;
constexpr uint8_t TERM = TLV_SOURCE_TERMINAL;
constexpr uint8_t ISSUER = TLV_SOURCE_ISSUER;

// The dictionary in tag index order. Each line: tag, maxLength, attributes, parent templates, source,
// kernel id (0: a default for every kernel; k: the entry's first per-kernel slot, no default).
// The array has no default constructor, so a missing or extra line does not compile.
struct Dictionary {
  // The position in this array is the tag index minus 1, and the TAG_* constants used below rely
  // on it. The compiler checks only the number of lines, so an inserted or moved line needs the
  // constants to move with it.
  TLVFORMAT entries[TAG_INDEX_COUNT];

  // The defaults and first slots are built here, before the constructor body runs, so the
  // overrides find finished entries to add to.
  Dictionary()
      : entries{
            TLVFORMAT(0x42, 3, F | N, 0x8200, ICC, 0),
            TLVFORMAT(0x4F, 16, V | B, 0x4000, ICC, 0),
            TLVFORMAT(0x50, 16, V | ANS, 0x4040, ICC, 0),
            TLVFORMAT(0x56, 76, V | ANS, 0x1000, ICC, 0),
            TLVFORMAT(0x57, 19, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x5A, 10, V | CN, 0x1100, ICC, 0),
            TLVFORMAT(0x5F20, 26, V | ANS, 0x1100, ICC, 0),
            TLVFORMAT(0x5F24, 3, F | N, 0x1100, ICC, 0),
            TLVFORMAT(0x5F25, 3, F | N, 0x1100, ICC, 0),
            TLVFORMAT(0x5F28, 2, F | N, 0x1100, ICC, 0),
            TLVFORMAT(0x5F2A, 2, F | N | D, 0x0000, TERM, 0),  // 11
            TLVFORMAT(0x5F2D, 8, V | AN, 0x0040, ICC, 0),
            TLVFORMAT(0x5F30, 2, F | N, 0x1100, ICC, 0),
            TLVFORMAT(0x5F34, 1, F | N, 0x1100, ICC, 0),
            TLVFORMAT(0x5F36, 1, F | N | D, 0x0000, TERM, 0),
            TLVFORMAT(0x5F50, 256, V | ANS, 0x9200, ICC, 0),
            TLVFORMAT(0x5F53, 34, V | B, 0xA200, ICC, 0),
            TLVFORMAT(0x5F54, 11, V | B, 0x8200, ICC, 0),
            TLVFORMAT(0x5F55, 2, F | AN, 0x8200, ICC, 0),
            TLVFORMAT(0x5F56, 3, F | AN, 0x8200, ICC, 0),
            TLVFORMAT(0x5F57, 1, F | N | D, 0x0000, TERM, 0),  // 21
            TLVFORMAT(0x61, 252, V | B, 0x1001, ICC, 0),
            TLVFORMAT(0x73, 252, V | B, 0x4001, ICC, 0),
            TLVFORMAT(0x81, 4, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0x82, 2, F | B, 0x0180, ICC, 0),
            TLVFORMAT(0x83, 256, V | B, 0x0000, TERM, 0),
            TLVFORMAT(0x84, 16, V | B, 0x2000, ICC, 0),
            TLVFORMAT(0x86, 261, V | B, 0x0C00, ISSUER, 0),
            TLVFORMAT(0x87, 1, F | B, 0x4040, ICC, 0),
            TLVFORMAT(0x88, 1, F | B, 0x0040, ICC, 0),
            TLVFORMAT(0x89, 6, F | B, 0x0000, ISSUER, 0),  // 31
            TLVFORMAT(0x8A, 2, F | AN, 0x0000, ISSUER, 0),
            TLVFORMAT(0x8C, 252, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x8D, 252, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x8E, 252, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x8F, 1, F | B, 0x1100, ICC, 0),
            TLVFORMAT(0x90, 252, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x91, 16, V | B, 0x0000, ISSUER, 0),
            TLVFORMAT(0x92, 252, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x93, 256, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x94, 252, V | B, 0x0180, ICC, 0),  // 41
            TLVFORMAT(0x95, 5, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0x97, 252, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x98, 20, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0x9A, 3, F | N | D, 0x0000, TERM, 0),
            TLVFORMAT(0x9B, 2, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0x9C, 1, F | N | D, 0x0000, TERM, 0),
            TLVFORMAT(0x9D, 16, V | B, 0x4000, ICC, 0),
            TLVFORMAT(0x9F01, 6, F | N, 0x0000, TERM, 0),
            TLVFORMAT(0x9F02, 6, F | N | D, 0x0000, TERM, 0),
            TLVFORMAT(0x9F03, 6, F | N | D, 0x0000, TERM, 0),  // 51
            TLVFORMAT(0x9F04, 4, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0x9F05, 32, V | B, 0x9100, ICC, 0),
            TLVFORMAT(0x9F06, 16, V | B, 0x0000, TERM, 0),
            TLVFORMAT(0x9F07, 2, F | B, 0x1100, ICC, 0),
            TLVFORMAT(0x9F08, 2, F | B, 0x1100, ICC, 0),
            TLVFORMAT(0x9F09, 2, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0x9F0B, 45, V | ANS, 0x1100, ICC, 0),
            TLVFORMAT(0x9F0D, 5, F | B, 0x1100, ICC, 0),
            TLVFORMAT(0x9F0E, 5, F | B, 0x1100, ICC, 0),
            TLVFORMAT(0x9F0F, 5, F | B, 0x1100, ICC, 0),  // 61
            TLVFORMAT(0x9F10, 32, V | B, 0x0180, ICC, 0),
            TLVFORMAT(0x9F11, 1, F | N, 0x0040, ICC, 0),
            TLVFORMAT(0x9F12, 16, V | ANS, 0x4040, ICC, 0),
            TLVFORMAT(0x9F13, 2, F | B, 0x0000, ICC, 0),
            TLVFORMAT(0x9F14, 1, F | B, 0x1100, ICC, 0),
            TLVFORMAT(0x9F15, 2, F | N, 0x0000, TERM, 0),
            TLVFORMAT(0x9F16, 15, F | ANS, 0x0000, TERM, 0),
            TLVFORMAT(0x9F17, 1, F | B, 0x0000, ICC, 0),
            TLVFORMAT(0x9F18, 4, F | B, 0x0C00, ISSUER, 0),
            TLVFORMAT(0x9F1A, 2, F | N, 0x0000, TERM, 0),  // 71
            TLVFORMAT(0x9F1B, 4, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0x9F1C, 8, F | AN, 0x0000, TERM, 0),
            TLVFORMAT(0x9F1D, 8, V | B, 0x0000, TERM, 0),
            TLVFORMAT(0x9F1E, 8, F | AN, 0x0000, TERM, 0),
            TLVFORMAT(0x9F1F, 256, V | ANS, 0x1100, ICC, 0),
            TLVFORMAT(0x9F20, 256, V | CN, 0x1100, ICC, 0),
            TLVFORMAT(0x9F21, 3, F | N | D, 0x0000, TERM, 0),
            TLVFORMAT(0x9F22, 1, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0x9F23, 1, F | B, 0x1100, ICC, 0),
            TLVFORMAT(0x9F24, 29, F | AN, 0x1100, ICC, 0),  // 81
            TLVFORMAT(0x9F26, 8, F | B, 0x0180, ICC, 0),
            TLVFORMAT(0x9F27, 1, F | B, 0x0180, ICC, 0),
            TLVFORMAT(0x9F29, 16, V | B, 0x4000, ICC, 0),
            TLVFORMAT(0x9F2A, 8, V | B, 0x4000, ICC, 0),
            TLVFORMAT(0x9F2D, 252, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x9F2E, 3, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x9F2F, 252, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x9F32, 3, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x9F33, 3, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0x9F34, 3, F | B, 0x0000, TERM, 0),  // 91
            TLVFORMAT(0x9F35, 1, V | N, 0x0000, TERM, 0),
            TLVFORMAT(0x9F36, 2, F | B, 0x0180, ICC, 0),
            TLVFORMAT(0x9F37, 4, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0x9F38, 256, V | B, 0x0040, ICC, 0),
            TLVFORMAT(0x9F39, 1, F | N, 0x0000, TERM, 0),
            TLVFORMAT(0x9F3A, 4, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0x9F3B, 8, V | N, 0x1100, ICC, 0),
            TLVFORMAT(0x9F3C, 2, F | N, 0x0000, TERM, 0),
            TLVFORMAT(0x9F3D, 1, F | N, 0x0000, TERM, 0),
            TLVFORMAT(0x9F40, 5, F | B, 0x0000, TERM, 0),  // 101
            TLVFORMAT(0x9F41, 4, V | N, 0x0000, TERM, 0),
            TLVFORMAT(0x9F42, 2, F | N, 0x1100, ICC, 0),
            TLVFORMAT(0x9F43, 4, V | N, 0x1100, ICC, 0),
            TLVFORMAT(0x9F44, 1, F | N, 0x1100, ICC, 0),
            TLVFORMAT(0x9F45, 2, F | B, 0x0000, ICC, 0),
            TLVFORMAT(0x9F46, 252, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x9F47, 3, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x9F48, 252, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x9F49, 252, V | B, 0x1100, ICC, 0),
            TLVFORMAT(0x9F4A, 256, V | B, 0x1100, ICC, 0),  // 111
            TLVFORMAT(0x9F4B, 256, V | B, 0x1180, ICC, 0),
            TLVFORMAT(0x9F4C, 8, V | B, 0x0000, TERM, 0),
            TLVFORMAT(0x9F4D, 2, F | B, 0x8200, ICC, 0),
            TLVFORMAT(0x9F4E, 256, V | ANS, 0x0000, TERM, 0),
            TLVFORMAT(0x9F4F, 256, V | B, 0x0000, ICC, 0),
            TLVFORMAT(0x9F50, 6, F | N, 0x0000, ICC, 0),
            TLVFORMAT(0x9F51, 250, V | B, 0x1000, ICC, 2),
            TLVFORMAT(0x9F52, 1, V | B, 0x0000, TERM, 5),
            TLVFORMAT(0x9F53, 1, F | B | D, 0x0000, TERM, 0),
            TLVFORMAT(0x9F54, 160, V | B, 0x0100, ICC, 2),  // 121
            TLVFORMAT(0x9F5A, 16, V | B, 0x0000, ICC, 3),
            TLVFORMAT(0x9F5B, 250, V | B, 0x1000, ICC, 2),
            TLVFORMAT(0x9F5C, 8, F | B | D, 0x0000, TERM, 0),
            TLVFORMAT(0x9F5D, 3, F | B, 0x8000, ICC, 2),
            TLVFORMAT(0x9F5E, 11, V | N, 0x8000, ICC, 2),
            TLVFORMAT(0x9F5F, 1, F | B, 0x0100, ICC, 2),
            TLVFORMAT(0x9F60, 2, F | B, 0x0100, ICC, 2),
            TLVFORMAT(0x9F61, 40, V | AN, 0x1100, ICC, 0),
            TLVFORMAT(0x9F62, 1, F | CN, 0x1100, ICC, 0),
            TLVFORMAT(0x9F63, 16, F | B, 0x0000, ICC, 0),  // 131
            TLVFORMAT(0x9F64, 1, F | B, 0x1000, ICC, 0),
            TLVFORMAT(0x9F65, 2, F | B, 0x1000, ICC, 0),
            TLVFORMAT(0x9F66, 4, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0x9F67, 1, F | B, 0x1000, ICC, 2),
            TLVFORMAT(0x9F69, 250, V | B, 0x1000, ICC, 2),
            TLVFORMAT(0x9F6A, 4, F | N, 0x0000, ICC, 2),
            TLVFORMAT(0x9F6B, 19, V | B, 0x1000, ICC, 2),
            TLVFORMAT(0x9F6C, 2, F | B, 0x0000, ICC, 0),
            TLVFORMAT(0x9F6D, 6, F | N, 0x0000, ICC, 0),
            TLVFORMAT(0x9F6E, 32, V | B, 0x9000, ICC, 2),  // 141
            TLVFORMAT(0x9F6F, 1, F | B, 0x0100, ICC, 2),
            TLVFORMAT(0x9F70, 192, V | B | D, 0x0000, ICC, 2),
            TLVFORMAT(0x9F71, 192, V | B | D, 0x0000, ICC, 2),
            TLVFORMAT(0x9F72, 192, V | B | D, 0x0000, ICC, 2),
            TLVFORMAT(0x9F73, 192, V | B | D, 0x0000, ICC, 2),
            TLVFORMAT(0x9F74, 6, F | AN, 0x0000, ICC, 0),
            TLVFORMAT(0x9F75, 192, V | B | D, 0x0000, ICC, 2),
            TLVFORMAT(0x9F76, 192, V | B | D, 0x0000, ICC, 2),
            TLVFORMAT(0x9F77, 6, F | N, 0x0000, ICC, 0),
            TLVFORMAT(0x9F78, 6, F | N, 0x0000, ICC, 0),  // 151
            TLVFORMAT(0x9F79, 6, F | N, 0x0000, ICC, 0),
            TLVFORMAT(0x9F7A, 1, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0x9F7B, 6, F | N, 0x0000, TERM, 0),
            TLVFORMAT(0x9F7C, 20, F | B | D, 0x0000, TERM, 0),
            TLVFORMAT(0x9F7D, 16, V | B, 0x0100, ICC, 2),
            TLVFORMAT(0x9F7E, 1, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0x9F7F, 4, F | B, 0x0100, ICC, 2),
            TLVFORMAT(0x9F80, 3, F | B, 0x0000, ICC, 6),
            TLVFORMAT(0xA5, 256, V | B, 0x2000, ICC, 0),
            TLVFORMAT(0xBF0C, 222, V | B, 0x0040, ICC, 0),  // 161
            TLVFORMAT(0xC0, 2, V | B, 0x0000, ICC, 6),
            TLVFORMAT(0xC1, 16, V | B, 0x8000, ICC, 2),
            TLVFORMAT(0xC2, 16, V | B, 0x8000, ICC, 2),
            TLVFORMAT(0xC3, 16, V | B, 0x8000, ICC, 2),
            TLVFORMAT(0xC4, 16, V | B, 0x8000, ICC, 2),
            TLVFORMAT(0xC5, 16, V | B, 0x8000, ICC, 2),
            TLVFORMAT(0xC6, 16, V | B, 0x8000, ICC, 2),
            TLVFORMAT(0xC7, 16, V | B, 0x0000, TERM, 0),
            TLVFORMAT(0xD1, 6, F | N, 0x0000, ICC, 6),
            TLVFORMAT(0xD2, 256, V | B, 0x0000, ICC, 3),  // 171
            TLVFORMAT(0xDF31, 256, V | B, 0x0000, TERM, 0),
            TLVFORMAT(0xDF4B, 3, F | B, 0x0100, ICC, 2),
            TLVFORMAT(0xDF4D, 2, F | B, 0x8200, ICC, 0),
            TLVFORMAT(0xDF4F, 256, V | B, 0x0000, ICC, 0),
            TLVFORMAT(0xDF51, 26, V | ANS, 0x0000, ICC, 0),
            TLVFORMAT(0xDF52, 10, V | N, 0x0000, ICC, 0),
            TLVFORMAT(0xDF53, 20, V | ANS, 0x0000, ICC, 0),
            TLVFORMAT(0xDF60, 8, F | B | D, 0x0000, TERM, 0),
            TLVFORMAT(0xDF61, 8, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0xDF62, 1, F | B | D, 0x0000, TERM, 0),  // 181
            TLVFORMAT(0xDF63, 160, V | B | D, 0x0000, TERM, 0),
            TLVFORMAT(0xDF69, 1, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0xDF71, 2, F | N, 0x0000, ICC, 0),
            TLVFORMAT(0xDF79, 6, F | N, 0x0000, ICC, 0),
            TLVFORMAT(0xDF8101, 16, V | B, 0x0000, TERM, 0),
            TLVFORMAT(0xDF8102, 16, V | B, 0x0000, TERM, 0),
            TLVFORMAT(0xDF8104, 6, F | N | D, 0x0000, TERM, 0),
            TLVFORMAT(0xDF8105, 6, F | N | D, 0x0000, TERM, 0),
            TLVFORMAT(0xDF8108, 1, F | B | D, 0x0000, TERM, 0),
            TLVFORMAT(0xDF8109, 8, F | B | D, 0x0000, TERM, 0),  // 191
            TLVFORMAT(0xDF810A, 1, F | B | D, 0x0000, TERM, 0),
            TLVFORMAT(0xDF810B, 1, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0xDF810D, 128, V | B, 0x0000, TERM, 0),
            TLVFORMAT(0xDF810E, 1, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0xDF810F, 1, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0xDF8110, 1, F | B | D, 0x0000, TERM, 0),
            TLVFORMAT(0xDF8112, 128, V | B | D, 0x0000, TERM, 0),
            TLVFORMAT(0xDF8115, 6, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0xDF8116, 22, F | B, 0x0000, TERM, 0),
            TLVFORMAT(0xDF8129, 8, F | B, 0x0000, TERM, 0),  // 201
            TLVFORMAT(0xDF812A, 56, V | ANS, 0x0000, TERM, 0),
            TLVFORMAT(0xDF812B, 22, V | ANS, 0x0000, TERM, 0),
            TLVFORMAT(0xDF812D, 3, F | N, 0x0000, TERM, 0),
            TLVFORMAT(0xFF8101, 1024, V | B, 0x0000, TERM, 0),
            TLVFORMAT(0xFF8102, 256, V | B | D, 0x0000, TERM, 0),
            TLVFORMAT(0xFF8103, 256, V | B | D, 0x0000, TERM, 0),  // 207
        } {
    // Runs inside the constructor, so no caller of getTlvformatList can see a table that still
    // lacks its overrides.
    addKernelSlots();
  }

  // Converts the 1-based tag index to the array position. The index must lie between 1 and
  // TAG_INDEX_COUNT, since nothing is checked here.
  TLVFORMAT& at(int index) { return entries[index - 1]; }

  // The per-kernel slots: overrides of a default, and the further kernels of entries without one.
  void addKernelSlots() {
    // An override of a default: 9F50 stays 6 bytes for the other kernels and becomes 2 bytes under
    // kernel 4.
    at(TAG_9F50).addAttr(2, F | N, 0x0000, ICC, 4);
    // 9F51 was built with a slot for kernel 2 alone, so these calls add kernels rather than
    // override. Kernels 3 and 7 now know it as 2 fixed bytes, and under kernel 4, for example,
    // getTagID still refuses it.
    at(TAG_9F51).addAttr(2, F | N, 0x0000, ICC, 3);
    at(TAG_9F51).addAttr(2, F | N, 0x0000, ICC, 7);
    at(TAG_9F53).addAttr(3, V | B, 0x0000, TERM, 5);
    // The source can change along with the length: 9F53 comes from the terminal by default and
    // under kernel 5, but from the card under kernel 6, so isCardOrIssuerSourced changes its
    // answer too.
    at(TAG_9F53).addAttr(8, V | B, 0x0000, ICC, 6);
    at(TAG_9F5A).addAttr(16, V | B, 0x0000, ICC, 4);
    // One tag with three meanings: under kernel 2 up to 250 bytes from the card, under kernel 3 up
    // to 256 from the terminal, under kernel 4 up to 16 from the card.
    at(TAG_9F5B).addAttr(256, V | B, 0x0000, TERM, 3);
    at(TAG_9F5B).addAttr(16, V | B, 0x0000, ICC, 4);
    at(TAG_9F5C).addAttr(252, V | B, 0x0000, ICC, 5);
    // Under kernel 2 this tag is 3 fixed binary bytes; kernels 3, 6 and 7 each need their own call
    // to get 6 numeric bytes, as there is no default to share.
    at(TAG_9F5D).addAttr(6, F | N, 0x0000, ICC, 3);
    at(TAG_9F5D).addAttr(6, F | N, 0x0000, ICC, 6);
    at(TAG_9F5D).addAttr(6, F | N, 0x0000, ICC, 7);
    at(TAG_9F5F).addAttr(6, F | N, 0x0000, ICC, 5);
    at(TAG_9F61).addAttr(2, F | B, 0x0100, ICC, 2);
    at(TAG_9F62).addAttr(6, F | B, 0x1000, ICC, 2);
    at(TAG_9F63).addAttr(6, F | B, 0x1000, ICC, 2);
    // Replaces the 4-byte terminal object with a 2-byte card object under kernel 2, so a 4-byte
    // value fails the length check there.
    at(TAG_9F66).addAttr(2, F | B, 0x1000, ICC, 2);
    at(TAG_CardAuthenticationRelatedData).addAttr(16, V | B, 0x0000, ICC, 3);
    at(TAG_CardAuthenticationRelatedData).addAttr(16, V | B, 0x0000, ICC, 7);
    at(TAG_9F6B).addAttr(6, F | N, 0x0000, ICC, 7);
    at(TAG_9F6D).addAttr(2, F | B, 0x0000, ICC, 2);
    at(TAG_9F6D).addAttr(1, F | B, 0x0000, TERM, 4);
    at(TAG_9F6E).addAttr(4, F | B, 0x0000, ICC, 3);
    at(TAG_9F6E).addAttr(4, F | B, 0x0000, TERM, 4);
    at(TAG_9F70).addAttr(2, F | B, 0x0000, ICC, 4);
    at(TAG_9F71).addAttr(3, F | B, 0x0000, ICC, 4);
    at(TAG_9F71).addAttr(2, F | B, 0x0000, ICC, 6);
    // 9F74 and 9F77 to 9F79 have 6-byte defaults and need this override, while their neighbours
    // from 9F70 to 9F76 were built with the kernel 2 slot directly. Together they make 9F70 to
    // 9F79 uniform under kernel 2: variable, up to 192 bytes.
    at(TAG_9F74).addAttr(192, V | B | D, 0x0000, ICC, 2);
    at(TAG_9F77).addAttr(192, V | B | D, 0x0000, ICC, 2);
    at(TAG_9F78).addAttr(192, V | B | D, 0x0000, ICC, 2);
    at(TAG_9F79).addAttr(192, V | B | D, 0x0000, ICC, 2);
    // Turns a fixed 20-byte terminal object into a card object of up to 32 bytes under kernel 3;
    // elsewhere a length other than 20 is still refused, unless it is 0.
    at(TAG_9F7C).addAttr(32, V | B, 0x0000, ICC, 3);
    at(TAG_9F7D).addAttr(2, V | B, 0x8000, ICC, 6);
    at(TAG_9F7E).addAttr(3, F | B, 0x0000, ICC, 6);
  }
};

}  // namespace

// Building on first use also makes the table available to initialisers of other static objects,
// whatever order they run in.
TLVFORMAT* TLVFORMAT::getTlvformatList() {
  // A function-local static: C++11 guarantees concurrent first calls build it exactly once.
  static Dictionary dictionary;
  // Points to the entry of tag index 1, so index i is at position i - 1. The storage belongs to
  // the static object and must not be freed.
  return dictionary.entries;
}

// Returns 1 and writes the 1-based index when the tag is known under the current kernel, otherwise
// 0 with *index untouched. For 9F5A the index is 122 under kernels 3 and 4, and the result is 0
// under kernel 2.
int getTagID(int tag, uint32_t* index) {
  // Loaded once, so the 5F20 exception and the slot test below judge by the same kernel.
  const uint8_t kid = TLVFORMAT::KernelId.load(std::memory_order_relaxed);
  // The cardholder name is not a PayPass data object, although the dictionary lists it.
  if (tag == 0x5F20 && kid == 2) return 0;
  const TLVFORMAT* list = TLVFORMAT::getTlvformatList();
  // A linear search, because the entries are not in numeric order: 5F57 stands before 61.
  for (int i = 0; i < TAG_INDEX_COUNT; ++i) {
    const TLVFORMAT& entry = list[i];
    if (entry.tag != static_cast<uint32_t>(tag)) continue;
    // Known means either a default in slot 0 or a slot of the kernel's own. The range test again
    // precedes the index.
    if (entry.slots[0].kernelID == 0 || (kid < TLV_SLOT_COUNT && entry.slots[kid].kernelID == kid)) {
      *index = static_cast<uint32_t>(i + 1);
      return 1;
    }
    // Each tag has a single entry, so a match without a usable slot settles the answer and the
    // search can stop.
    return 0;
  }
  return 0;
}

// Returns 1 when len is acceptable for the object under the current kernel, 0 when it is not or
// when the index is outside the table. The unsigned index makes 0, the value no tag has, fail the
// first test.
int checkTLVLength(uint32_t index, uint32_t len) {
  if (index < 1 || index > static_cast<uint32_t>(TAG_INDEX_COUNT)) return 0;
  if (len == 0) return 1;  // absent or empty values pass every length check
  // Length and attributes from one slot, even if the kernel id changes meanwhile.
  const TlvAttrSlot& slot =
      slotFor(TLVFORMAT::getTlvformatList()[index - 1], TLVFORMAT::KernelId.load(std::memory_order_relaxed));
  // A fixed object needs the exact length: for 9F66 that is 4 by default but 2 under kernel 2.
  if (slot.attr & TLV_ATTR_FIXED) return len == slot.maxLength ? 1 : 0;
  // A variable object has only an upper bound. An entry without a slot for the kernel arrives here
  // with a maximum of 0, so any non-empty value is refused.
  return len <= slot.maxLength ? 1 : 0;
}

// Judges by the source in the slot for the current kernel, so 9F6E gives 1 under kernel 3 and 0
// under kernel 4. An index outside the table gives 0, the same answer as a terminal object.
int isCardOrIssuerSourced(uint32_t index) {
  if (index < 1 || index > static_cast<uint32_t>(TAG_INDEX_COUNT)) return 0;
  // Read into a local once, so both comparisons below use the same slot even if the kernel id
  // changes between them.
  const int source = TLVFORMAT::getTlvformatList()[index - 1].source();
  return (source == TLV_SOURCE_ICC || source == TLV_SOURCE_ISSUER) ? 1 : 0;
}
