/*
 * Checks the tag dictionary and the functions that query it: names against tags, the shape of the
 * eight slots in an entry, and answers that depend on the kernel id in force. That id is one
 * process-wide atomic value which the slot accessors, getTagID, checkTLVLength and
 * isCardOrIssuerSourced take into account, so a test sets it before it asks and the fixture puts
 * it back to 0. Expected values come from tables written out here. The last two tests run threads
 * against the first build of the list and against changes of the id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "store/TLVFORMAT.h"
#include "store/TagIndex.h"

namespace {

// Every test leaves the kernel in force at 0, as the library starts.
class TlvFormatTest : public ::testing::Test {
 protected:
  // KernelId outlives a test, so a value left behind would change the answers that a later test in
  // the same process gets.
  void TearDown() override { TLVFORMAT::KernelId = 0; }
  // Names count from 1 and the list from 0, hence the subtraction; index 0 would point before the
  // list and must not be passed.
  static const TLVFORMAT& entry(int index) { return TLVFORMAT::getTlvformatList()[index - 1]; }
};

struct NameAndTag {
  int index;
  uint32_t tag;
};

// All 207 names with the tag each stands for, in dictionary order. Names made of the tag are spelled
// through the macro; the nine descriptive names are written out.
#define T(hex) {TAG_##hex, 0x##hex}
// The order is part of the test: row i must hold the name whose value is i + 1, so a new name
// belongs at its place in the dictionary, not simply at the end. T(9F02) expands to {TAG_9F02,
// 0x9F02}, which saves writing the digits twice.
const NameAndTag kAllNames[] = {
    T(42), T(4F), T(50), T(56), {TAG_Track2EquivalentData, 0x57}, {TAG_PAN, 0x5A}, T(5F20),
    {TAG_ApplicationExpirationDate, 0x5F24}, T(5F25), {TAG_IssuerCountryCode, 0x5F28}, T(5F2A), T(5F2D),
    T(5F30), T(5F34), T(5F36), T(5F50), T(5F53), T(5F54), T(5F55), T(5F56), T(5F57), T(61), T(73), T(81),
    T(82), T(83), T(84), T(86), T(87), T(88), T(89), T(8A), T(8C), T(8D), T(8E), T(8F), T(90), T(91), T(92),
    T(93), T(94), T(95), T(97), T(98), T(9A), T(9B), T(9C), T(9D), T(9F01), T(9F02), T(9F03), T(9F04),
    T(9F05), T(9F06), {TAG_AUC, 0x9F07}, T(9F08), T(9F09), T(9F0B), T(9F0D), T(9F0E), T(9F0F), T(9F10),
    T(9F11), T(9F12), T(9F13), T(9F14), T(9F15), T(9F16), T(9F17), T(9F18), T(9F1A), T(9F1B), T(9F1C),
    T(9F1D), T(9F1E), T(9F1F), T(9F20), T(9F21), T(9F22), T(9F23), T(9F24), T(9F26), T(9F27), T(9F29),
    T(9F2A), T(9F2D), T(9F2E), T(9F2F), T(9F32), T(9F33), T(9F34), T(9F35), T(9F36), T(9F37),
    {TAG_PDOL, 0x9F38}, T(9F39), T(9F3A), T(9F3B), T(9F3C), T(9F3D), T(9F40), T(9F41), T(9F42), T(9F43),
    T(9F44), T(9F45), T(9F46), T(9F47), T(9F48), T(9F49), {TAG_StaticDataAuthTagList, 0x9F4A}, T(9F4B),
    T(9F4C), T(9F4D), T(9F4E), T(9F4F), T(9F50), T(9F51), T(9F52), T(9F53), T(9F54), T(9F5A), T(9F5B),
    T(9F5C), T(9F5D), T(9F5E), T(9F5F), T(9F60), T(9F61), T(9F62), T(9F63), T(9F64), T(9F65), T(9F66),
    T(9F67), {TAG_CardAuthenticationRelatedData, 0x9F69}, T(9F6A), T(9F6B),
    {TAG_CardTransactionQualifiers, 0x9F6C}, T(9F6D), T(9F6E), T(9F6F), T(9F70), T(9F71), T(9F72), T(9F73),
    T(9F74), T(9F75), T(9F76), T(9F77), T(9F78), T(9F79), T(9F7A), T(9F7B), T(9F7C), T(9F7D), T(9F7E),
    T(9F7F), T(9F80), T(A5), T(BF0C), T(C0), T(C1), T(C2), T(C3), T(C4), T(C5), T(C6), T(C7), T(D1), T(D2),
    T(DF31), T(DF4B), T(DF4D), T(DF4F), T(DF51), T(DF52), T(DF53), T(DF60), T(DF61), T(DF62), T(DF63),
    T(DF69), T(DF71), T(DF79), T(DF8101), T(DF8102), T(DF8104), T(DF8105), T(DF8108), T(DF8109), T(DF810A),
    T(DF810B), T(DF810D), T(DF810E), T(DF810F), T(DF8110), T(DF8112), T(DF8115), T(DF8116), T(DF8129),
    T(DF812A), T(DF812B), T(DF812D), T(FF8101), T(FF8102), T(FF8103),
};
#undef T

TEST_F(TlvFormatTest, EveryNameIsItsPositionAndItsTag) {
  ASSERT_EQ(sizeof kAllNames / sizeof kAllNames[0], 207u);
  for (size_t i = 0; i < 207; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(kAllNames[i].index, static_cast<int>(i + 1));
    EXPECT_EQ(entry(kAllNames[i].index).tag, kAllNames[i].tag);
  }
  EXPECT_EQ(TAG_INDEX_COUNT, 207);
  EXPECT_EQ(entry(1).tag, 0x42u);
  EXPECT_EQ(entry(207).tag, 0xFF8103u);
}

TEST_F(TlvFormatTest, TagsAreUnique) {
  std::set<uint32_t> tags;
  for (int i = 1; i <= 207; ++i) tags.insert(entry(i).tag);
  EXPECT_EQ(tags.size(), 207u);
}

// Sorts the entries into three groups by their slots. A default is stored in slot 0 and copied
// into the slots without an override, while an entry without a default marks its free slots with
// 0xFF.
TEST_F(TlvFormatTest, SlotsAreWellFormed) {
  int defaultOnly = 0, defaultAndKernels = 0, kernelsOnly = 0;
  for (int i = 1; i <= 207; ++i) {
    SCOPED_TRACE(i);
    const TLVFORMAT& e = entry(i);
    const bool hasDefault = e.slots[0].kernelID == 0;
    bool hasOverride = false;
    EXPECT_EQ(e.slots[1].kernelID, hasDefault ? 0 : 0xFF) << "slot 1 is never filled";
    for (int k = 0; k < 8; ++k) {
      const TlvAttrSlot& s = e.slots[k];
      // A free slot has to be zero throughout, because an entry without a default answers from
      // one: 9F51 under kernel 4 gives length 0 and source 0.
      if (s.kernelID == 0xFF) {
        EXPECT_EQ(s.maxLength, 0);
        EXPECT_EQ(s.attr, 0);
        EXPECT_EQ(s.parent, 0);
        EXPECT_EQ(s.source, 0);
        continue;
      }
      if (s.kernelID == 0) {
        EXPECT_TRUE(hasDefault);
      } else {
        // An override sits in the slot numbered like its kernel, so the right slot can be indexed
        // by id without a search.
        EXPECT_EQ(s.kernelID, k);
        hasOverride = true;
      }
      // Bit 0x01 marks a fixed length and 0x02 a length up to the maximum; an attribute with both
      // or neither would leave the length check without a clear rule. Bit 0x80, as in 0x85, is
      // outside both this count and the next.
      const int lengthBits = ((s.attr & 0x01) ? 1 : 0) + ((s.attr & 0x02) ? 1 : 0);
      int formatBits = 0;
      for (uint8_t bit : {0x04, 0x08, 0x10, 0x20, 0x40}) formatBits += (s.attr & bit) ? 1 : 0;
      EXPECT_EQ(lengthBits, 1) << "slot " << k;
      EXPECT_EQ(formatBits, 1) << "slot " << k;
      EXPECT_GT(s.maxLength, 0);
      EXPECT_TRUE(s.source == 1 || s.source == 2 || s.source == 4);
    }
    if (hasDefault && !hasOverride) ++defaultOnly;
    if (hasDefault && hasOverride) ++defaultAndKernels;
    // The three groups do not overlap and together cover the dictionary: 159 + 14 + 34 = 207.
    if (!hasDefault) ++kernelsOnly;
  }
  EXPECT_EQ(defaultOnly, 159);
  EXPECT_EQ(defaultAndKernels, 14);
  EXPECT_EQ(kernelsOnly, 34);
}

TEST_F(TlvFormatTest, ValueAreaTotalIsWhatTheStoreLaysOut) {
  int total = 0;
  // maxDataBuffSize() gives the largest limit over the slots, not the one in force: the id is 0
  // here, where 9F51 has no slot, yet it counts with 250. An area of that size still fits after a
  // kernel change.
  for (int i = 1; i <= 207; ++i) total += entry(i).maxDataBuffSize();
  EXPECT_EQ(total, 13980);
  EXPECT_EQ(entry(TAG_FF8101).maxDataBuffSize(), 1024);
  EXPECT_EQ(entry(TAG_9F51).maxDataBuffSize(), 250);  // the K2 slot; K3 and K7 allow 2
  EXPECT_EQ(entry(TAG_9F5B).maxDataBuffSize(), 256);  // the K3 slot
  EXPECT_EQ(entry(TAG_9F77).maxDataBuffSize(), 192);  // K2 override above the default 6
}

// One expected slot: maxLength, attr, parent, source.
struct Slot {
  // A negative value marks an absent slot; 0 cannot do so, because an entry without a usable slot
  // answers 0.
  int maxLength;
  int attr;
  int parent;
  int source;
};
constexpr Slot kNone = {-1, 0, 0, 0};

struct EntryCase {
  int index;
  uint32_t tag;
  Slot defaults;  // kNone when the entry has no default
  // Indexed by kernel id. Elements 0 and 1 are kNone throughout the table, as defaults have their
  // own field and slot 1 holds no override.
  Slot kernel[8];  // kNone where the entry has no slot of its own
};

// Representative entries, their slots written out from the dictionary table independently of the
// code: default only, default with overrides, kernel slots only, every source and format.
const EntryCase kEntries[] = {
    {TAG_42, 0x42, {3, 0x05, 0x8200, 1}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_Track2EquivalentData, 0x57, {19, 0x0A, 0x1100, 1}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_PAN, 0x5A, {10, 0x12, 0x1100, 1}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_5F20, 0x5F20, {26, 0x42, 0x1100, 1}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_5F2A, 0x5F2A, {2, 0x85, 0x0000, 2}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_5F53, 0x5F53, {34, 0x0A, 0xA200, 1}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_86, 0x86, {261, 0x0A, 0x0C00, 4}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_8A, 0x8A, {2, 0x21, 0x0000, 4}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_9F02, 0x9F02, {6, 0x85, 0x0000, 2}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_AUC, 0x9F07, {2, 0x09, 0x1100, 1}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_9F16, 0x9F16, {15, 0x41, 0x0000, 2}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_9F20, 0x9F20, {256, 0x12, 0x1100, 1}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_9F35, 0x9F35, {1, 0x06, 0x0000, 2}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_PDOL, 0x9F38, {256, 0x0A, 0x0040, 1}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_StaticDataAuthTagList, 0x9F4A, {256, 0x0A, 0x1100, 1}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_9F4B, 0x9F4B, {256, 0x0A, 0x1180, 1}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_9F50, 0x9F50, {6, 0x05, 0x0000, 1}, {kNone, kNone, kNone, kNone, {2, 0x05, 0x0000, 1}, kNone, kNone, kNone}},
    {TAG_9F51, 0x9F51, kNone,
     {kNone, kNone, {250, 0x0A, 0x1000, 1}, {2, 0x05, 0x0000, 1}, kNone, kNone, kNone, {2, 0x05, 0x0000, 1}}},
    {TAG_9F52, 0x9F52, kNone, {kNone, kNone, kNone, kNone, kNone, {1, 0x0A, 0x0000, 2}, kNone, kNone}},
    {TAG_9F53, 0x9F53, {1, 0x89, 0x0000, 2},
     {kNone, kNone, kNone, kNone, kNone, {3, 0x0A, 0x0000, 2}, {8, 0x0A, 0x0000, 1}, kNone}},
    {TAG_9F5B, 0x9F5B, kNone,
     {kNone, kNone, {250, 0x0A, 0x1000, 1}, {256, 0x0A, 0x0000, 2}, {16, 0x0A, 0x0000, 1}, kNone, kNone, kNone}},
    {TAG_9F5D, 0x9F5D, kNone,
     {kNone, kNone, {3, 0x09, 0x8000, 1}, {6, 0x05, 0x0000, 1}, kNone, kNone, {6, 0x05, 0x0000, 1}, {6, 0x05, 0x0000, 1}}},
    {TAG_9F5F, 0x9F5F, kNone,
     {kNone, kNone, {1, 0x09, 0x0100, 1}, kNone, kNone, {6, 0x05, 0x0000, 1}, kNone, kNone}},
    {TAG_9F61, 0x9F61, {40, 0x22, 0x1100, 1}, {kNone, kNone, {2, 0x09, 0x0100, 1}, kNone, kNone, kNone, kNone, kNone}},
    {TAG_9F62, 0x9F62, {1, 0x11, 0x1100, 1}, {kNone, kNone, {6, 0x09, 0x1000, 1}, kNone, kNone, kNone, kNone, kNone}},
    {TAG_9F66, 0x9F66, {4, 0x09, 0x0000, 2}, {kNone, kNone, {2, 0x09, 0x1000, 1}, kNone, kNone, kNone, kNone, kNone}},
    {TAG_CardAuthenticationRelatedData, 0x9F69, kNone,
     {kNone, kNone, {250, 0x0A, 0x1000, 1}, {16, 0x0A, 0x0000, 1}, kNone, kNone, kNone, {16, 0x0A, 0x0000, 1}}},
    {TAG_CardTransactionQualifiers, 0x9F6C, {2, 0x09, 0x0000, 1}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_9F6D, 0x9F6D, {6, 0x05, 0x0000, 1},
     {kNone, kNone, {2, 0x09, 0x0000, 1}, kNone, {1, 0x09, 0x0000, 2}, kNone, kNone, kNone}},
    {TAG_9F6E, 0x9F6E, kNone,
     {kNone, kNone, {32, 0x0A, 0x9000, 1}, {4, 0x09, 0x0000, 1}, {4, 0x09, 0x0000, 2}, kNone, kNone, kNone}},
    {TAG_9F71, 0x9F71, kNone,
     {kNone, kNone, {192, 0x8A, 0x0000, 1}, kNone, {3, 0x09, 0x0000, 1}, kNone, {2, 0x09, 0x0000, 1}, kNone}},
    {TAG_9F7C, 0x9F7C, {20, 0x89, 0x0000, 2}, {kNone, kNone, kNone, {32, 0x0A, 0x0000, 1}, kNone, kNone, kNone, kNone}},
    {TAG_9F7D, 0x9F7D, kNone,
     {kNone, kNone, {16, 0x0A, 0x0100, 1}, kNone, kNone, kNone, {2, 0x0A, 0x8000, 1}, kNone}},
    {TAG_9F7E, 0x9F7E, {1, 0x09, 0x0000, 2}, {kNone, kNone, kNone, kNone, kNone, kNone, {3, 0x09, 0x0000, 1}, kNone}},
    {TAG_9F80, 0x9F80, kNone, {kNone, kNone, kNone, kNone, kNone, kNone, {3, 0x09, 0x0000, 1}, kNone}},
    {TAG_BF0C, 0xBF0C, {222, 0x0A, 0x0040, 1}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_C0, 0xC0, kNone, {kNone, kNone, kNone, kNone, kNone, kNone, {2, 0x0A, 0x0000, 1}, kNone}},
    {TAG_C6, 0xC6, kNone, {kNone, kNone, {16, 0x0A, 0x8000, 1}, kNone, kNone, kNone, kNone, kNone}},
    {TAG_D1, 0xD1, kNone, {kNone, kNone, kNone, kNone, kNone, kNone, {6, 0x05, 0x0000, 1}, kNone}},
    {TAG_D2, 0xD2, kNone, {kNone, kNone, kNone, {256, 0x0A, 0x0000, 1}, kNone, kNone, kNone, kNone}},
    {TAG_DF4B, 0xDF4B, kNone, {kNone, kNone, {3, 0x09, 0x0100, 1}, kNone, kNone, kNone, kNone, kNone}},
    {TAG_DF63, 0xDF63, {160, 0x8A, 0x0000, 2}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_DF8116, 0xDF8116, {22, 0x09, 0x0000, 2}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_DF812D, 0xDF812D, {3, 0x05, 0x0000, 2}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_FF8101, 0xFF8101, {1024, 0x0A, 0x0000, 2}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
    {TAG_FF8103, 0xFF8103, {256, 0x8A, 0x0000, 2}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
};

bool present(const Slot& s) { return s.maxLength >= 0; }

// Asks each entry under each kernel id. 9F50 shows the rule: its own slot under kernel 4 limits it
// to 2, and the default 6 answers under the other ids. 9F51 has no default and gives zeros under
// 4.
TEST_F(TlvFormatTest, AccessorsAnswerWithTheSlotOfTheKernelInForce) {
  for (const EntryCase& c : kEntries) {
    const TLVFORMAT& e = entry(c.index);
    ASSERT_EQ(e.tag, c.tag) << "index " << c.index;
    for (int kid = 0; kid < 8; ++kid) {
      SCOPED_TRACE(::testing::Message() << "tag " << std::hex << c.tag << " kernel " << kid);
      TLVFORMAT::KernelId = static_cast<uint8_t>(kid);
      const bool own = kid != 0 && present(c.kernel[kid]);
      // Without a slot of its own an entry answers with slot 0: its default, or all zeros.
      const Slot want = own ? c.kernel[kid] : (present(c.defaults) ? c.defaults : Slot{0, 0, 0, 0});
      EXPECT_EQ(e.maxLength(), want.maxLength);
      EXPECT_EQ(e.attr(), want.attr);
      EXPECT_EQ(e.parent(), want.parent);
      EXPECT_EQ(e.source(), want.source);
      // The id tells the three cases apart: the kernel's own number for an override, 0 for a
      // default, 0xFF when there is neither.
      EXPECT_EQ(e.kernelID(), own ? kid : (present(c.defaults) ? 0 : 0xFF));

      uint32_t index = 0;
      // 5F20 is the exception: under kernel 2 the lookup denies it, while the accessors above
      // still return its default length 26.
      const bool known = (present(c.defaults) || own) && !(c.tag == 0x5F20 && kid == 2);
      EXPECT_EQ(getTagID(static_cast<int>(c.tag), &index), known ? 1 : 0);
      if (known) {
        EXPECT_EQ(index, static_cast<uint32_t>(c.index));
      }
    }
  }
}

struct TagIdCase {
  int tag;
  int kernel;
  int found;
  uint32_t index;
};

TEST_F(TlvFormatTest, GetTagIdFollowsTheKernelInForce) {
  const TagIdCase cases[] = {
      {0x5F20, 2, 0, 0},   {0x5F20, 0, 1, 7},   {0x5F20, 3, 1, 7},   {0x9F51, 0, 0, 0},
      {0x9F51, 3, 1, 118}, {0x9F51, 4, 0, 0},   {0x9F02, 0, 1, 50},  {0x9F02, 2, 1, 50},
      {0x9F02, 7, 1, 50},  {0x9F80, 0, 0, 0},   {0x9F80, 6, 1, 159}, {0x9F99, 0, 0, 0},
      {0xDF8101, 0, 1, 186}, {0x42, 5, 1, 1},   {0, 0, 0, 0},        {0xFF8103, 2, 1, 207},
  };
  for (const TagIdCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.tag << " kernel " << c.kernel);
    TLVFORMAT::KernelId = static_cast<uint8_t>(c.kernel);
    // A value that is no index shows that a failed lookup leaves the output alone.
    uint32_t index = 0xDEAD;
    EXPECT_EQ(getTagID(c.tag, &index), c.found);
    EXPECT_EQ(index, c.found ? c.index : 0xDEADu);
  }
}

TEST_F(TlvFormatTest, CheckTlvLengthFollowsFixedAndVariableRules) {
  struct Case {
    int index;
    int kernel;
    uint32_t len;
    int ok;
  };
  // A fixed length must match exactly, so 9F02 takes 6 but not 5 or 7; a variable one may be
  // anything up to the limit, so the PAN takes 8. Length 0 passes for a known index in both cases,
  // even for 9F51 under kernel 0, where the limit is 0. An index outside 1 to 207 fails, with
  // length 0 too.
  const Case cases[] = {
      {TAG_9F02, 0, 6, 1},   {TAG_9F02, 0, 5, 0},   {TAG_9F02, 0, 7, 0},   {TAG_PAN, 0, 8, 1},
      {TAG_PAN, 0, 10, 1},   {TAG_PAN, 0, 11, 0},   {TAG_PAN, 0, 0, 1},    {TAG_9F02, 0, 0, 1},
      {TAG_9F50, 0, 6, 1},   {TAG_9F50, 4, 6, 0},   {TAG_9F50, 4, 2, 1},   {TAG_9F51, 2, 250, 1},
      {TAG_9F51, 2, 251, 0}, {TAG_9F51, 3, 2, 1},   {TAG_9F51, 3, 1, 0},   {TAG_9F51, 0, 1, 0},
      {TAG_9F51, 0, 0, 1},   {TAG_FF8101, 0, 1024, 1}, {TAG_FF8101, 0, 1025, 0}, {TAG_86, 0, 261, 1},
      {0, 0, 0, 0},          {208, 0, 1, 0},        {-1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "index " << c.index << " kernel " << c.kernel << " len " << c.len);
    TLVFORMAT::KernelId = static_cast<uint8_t>(c.kernel);
    // The cast turns -1 into 4294967295, which the upper bound has to refuse.
    EXPECT_EQ(checkTLVLength(static_cast<uint32_t>(c.index), c.len), c.ok);
  }
}

TEST_F(TlvFormatTest, CardOrIssuerSourcedFollowsTheCurrentSlot) {
  struct Case {
    int index;
    int kernel;
    int sourced;
  };
  // Sources 1 and 4 count and 2 does not. 9F66 has source 2 by default and 1 under kernel 2, so
  // the same index changes its answer with the kernel; 9F80 has no slot under 0 and counts as not
  // sourced.
  const Case cases[] = {
      {TAG_PAN, 0, 1},  {TAG_86, 0, 1},   {TAG_9F02, 0, 0}, {TAG_9F80, 0, 0}, {TAG_9F80, 6, 1},
      {TAG_9F66, 0, 0}, {TAG_9F66, 2, 1}, {TAG_9F6D, 4, 0}, {TAG_9F6D, 2, 1}, {TAG_9F5B, 3, 0},
      {0, 0, 0},        {208, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "index " << c.index << " kernel " << c.kernel);
    TLVFORMAT::KernelId = static_cast<uint8_t>(c.kernel);
    EXPECT_EQ(isCardOrIssuerSourced(static_cast<uint32_t>(c.index)), c.sourced);
  }
}

TEST_F(TlvFormatTest, KernelIdOutsideZeroToSevenIsRefusedAndNeverIndexes) {
  // A value other than the starting 0, so that a refused call which resets the id would show up.
  ASSERT_EQ(setTlvKernelId(3), 1);
  EXPECT_EQ(TLVFORMAT::KernelId.load(), 3);
  // Cut to eight bits, 256 would become 0 and -1 would become 255, so the range check has to come
  // before any narrowing.
  for (int bad : {8, 9, 255, 256, -1}) {
    EXPECT_EQ(setTlvKernelId(bad), 0) << bad;
    EXPECT_EQ(TLVFORMAT::KernelId.load(), 3) << bad;
  }
  // A raw write of an out-of-range id selects no per-kernel slot: defaults answer, kernel-only
  // entries are unknown.
  TLVFORMAT::KernelId = 200;
  uint32_t index = 0;
  EXPECT_EQ(getTagID(0x9F02, &index), 1);
  EXPECT_EQ(getTagID(0x9F51, &index), 0);
  EXPECT_EQ(entry(TAG_9F50).maxLength(), 6);
  // Here the default answers with 6 but the id reads 0xFF, unlike an id from 1 to 7 without its
  // own slot, for which it reads 0.
  EXPECT_EQ(entry(TAG_9F50).kernelID(), 0xFF);
  EXPECT_EQ(entry(TAG_9F51).maxLength(), 0);
  EXPECT_EQ(checkTLVLength(TAG_9F02, 6), 1);
}

TEST_F(TlvFormatTest, ConstructorAndAddAttrFillTheSlotsTheyName) {
  // The arguments are tag, maximum length, attribute, parent, source and kernel id. Id 0 writes
  // the same default into all eight slots.
  TLVFORMAT withDefault(0x9F99, 4, 0x09, 0x0100, 1, 0);
  for (const TlvAttrSlot& s : withDefault.slots) {
    EXPECT_EQ(s.maxLength, 4);
    EXPECT_EQ(s.kernelID, 0);
  }
  TLVFORMAT kernelOnly(0xDF99, 8, 0x0A, 0, 2, 3);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(kernelOnly.slots[k].kernelID, k == 3 ? 3 : 0xFF) << k;
  kernelOnly.addAttr(5, 0x09, 0, 1, 6);
  EXPECT_EQ(kernelOnly.slots[6].maxLength, 5);
  EXPECT_EQ(kernelOnly.slots[6].kernelID, 6);
  kernelOnly.addAttr(9, 0x09, 0, 1, 8);  // no slot 8: nothing changes
  kernelOnly.addAttr(9, 0x09, 0, 1, 0xFF);
  // Still 8, the larger of the limits in slots 3 and 6; a 9 would mean that one of the refused
  // calls wrote somewhere.
  EXPECT_EQ(kernelOnly.maxDataBuffSize(), 8);
  TLVFORMAT outOfRange(0xDF98, 8, 0x0A, 0, 2, 9);
  EXPECT_EQ(outOfRange.maxDataBuffSize(), 0);
}

TEST_F(TlvFormatTest, ConcurrentFirstCallsBuildOneDictionary) {
  // Each test case runs in its own process under CTest, so this may well be the first call.
  std::vector<std::thread> threads;
  // Sized up front so that each thread writes an element of its own and the vector never
  // reallocates under them.
  std::vector<TLVFORMAT*> seen(8, nullptr);
  for (int t = 0; t < 8; ++t) threads.emplace_back([&seen, t] { seen[t] = TLVFORMAT::getTlvformatList(); });
  // Joining comes before the reads: it makes the pointers written by the threads visible here.
  for (std::thread& th : threads) th.join();
  for (TLVFORMAT* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(seen[0][TAG_9F02 - 1].tag, 0x9F02u);
}

TEST_F(TlvFormatTest, KernelIdSwapsOnAnotherThreadAreRaceFree) {
  // Set before the thread starts: under id 0 the first lookups of 9F51 would fail.
  ASSERT_EQ(setTlvKernelId(2), 1);
  std::atomic<bool> stop{false};
  std::thread writer([&stop] {
    while (!stop.load()) {
      setTlvKernelId(3);
      setTlvKernelId(2);
    }
  });
  // Known under both 2 and 3; the limit is 250 under 2 and 2 under 3, never anything else.
  int unknown = 0, oddLimits = 0;
  // Failures are counted instead of asserted in the loop: an ASSERT would return while the writer
  // still runs, and destroying a joinable thread ends the process.
  for (int i = 0; i < 20000; ++i) {
    uint32_t index = 0;
    if (getTagID(0x9F51, &index) != 1 || index != TAG_9F51) ++unknown;
    // The id may change between the lookup and this call, so each result is judged by itself.
    const int max = entry(TAG_9F51).maxLength();
    if (max != 250 && max != 2) ++oddLimits;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(unknown, 0);
  EXPECT_EQ(oddLimits, 0);
}

}  // namespace
