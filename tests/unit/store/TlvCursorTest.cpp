/*
 * Drives the TLV cursor over byte strings whose objects, headers and stopping errors are known
 * beforehand. Inputs sit in heap blocks of their exact size, and the items that come back point
 * into those blocks, so a buffer has to outlive the cursors and items that use it. A table covers
 * results and error codes, separate tests cover nesting, header lists and searches, and two sweeps
 * over truncated and pseudo-random input check that the cursor halts within bounds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ExactBuffer.h"
#include "store/TlvCursor.h"

namespace {

struct Object {
  int tag;
  std::vector<uint8_t> value;
};

struct CursorCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<Object> objects;  // what next() yields, in order
  TlvStatus last;               // the result after the last object
};

// Tags end in two ways here: 9F 80 is a whole tag although 80 has its top bit set, while DF 81
// needs a third byte. A length of 82 FF FF is 65535 and is accepted, then found to exceed the
// data; 83 01 00 00 is 65536 and no longer fits 16 bits. Eleven length bytes are refused even
// though they spell 1.
const CursorCase kCases[] = {
    {"empty", {}, {}, TlvStatus::End},
    {"one primitive", {0x9F, 0x02, 0x06, 0, 0, 0, 0, 0x10, 0x00}, {{0x9F02, {0, 0, 0, 0, 0x10, 0x00}}}, TlvStatus::End},
    {"two objects", {0x5A, 0x02, 0x47, 0x61, 0x9F, 0x80, 0x01, 0x05}, {{0x5A, {0x47, 0x61}}, {0x9F80, {0x05}}},
     TlvStatus::End},
    {"empty value", {0x95, 0x00, 0xDF, 0x81, 0x01, 0x00}, {{0x95, {}}, {0xDF8101, {}}}, TlvStatus::End},
    {"long form length", {0x86, 0x81, 0x02, 0xAA, 0xBB}, {{0x86, {0xAA, 0xBB}}}, TlvStatus::End},
    {"padding reads as tag 00", {0x00, 0x00, 0x5A, 0x01, 0x12}, {{0x00, {}}, {0x5A, {0x12}}}, TlvStatus::End},
    {"tag cut after first byte", {0x5A, 0x01, 0x12, 0x9F}, {{0x5A, {0x12}}}, TlvStatus::TruncatedTag},
    {"three-byte tag cut", {0xDF, 0x81}, {}, TlvStatus::TruncatedTag},
    {"no length", {0x5A}, {}, TlvStatus::TruncatedLength},
    {"long length cut", {0x5A, 0x82, 0x01}, {}, TlvStatus::TruncatedLength},
    {"value too short", {0x5A, 0x05, 0x01, 0x02}, {}, TlvStatus::TruncatedValue},
    {"huge length, short data", {0x70, 0x82, 0xFF, 0xFF, 0x01}, {}, TlvStatus::TruncatedValue},
    {"length past 16 bits", {0x70, 0x83, 0x01, 0x00, 0x00, 0x01, 0x02}, {}, TlvStatus::LengthTooBig},
    {"eleven length bytes", {0x70, 0x8B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {}, TlvStatus::LengthTooBig},
    {"error after good objects", {0x9C, 0x01, 0x00, 0x9F, 0x37, 0x04, 0x01}, {{0x9C, {0x00}}}, TlvStatus::TruncatedValue},
};

TEST(TlvCursor, YieldsObjectsOrTheErrorThatStopsIt) {
  for (const CursorCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ExactBuffer in(c.bytes);
    TlvCursor cursor(in.data(), in.size());
    TlvItem item;
    for (const Object& want : c.objects) {
      ASSERT_EQ(cursor.next(&item), TlvStatus::Ok);
      EXPECT_EQ(item.tag, want.tag);
      ASSERT_EQ(item.length, want.value.size());
      EXPECT_EQ(std::vector<uint8_t>(item.value, item.value + item.length), want.value);
      // The raw span covers tag, length and value, so it ends where the value ends.
      EXPECT_EQ(item.raw + item.rawLength, item.value + item.length);
    }
    EXPECT_EQ(cursor.next(&item), c.last);
    // An error sticks; a clean end stays an end.
    EXPECT_EQ(cursor.next(&item), c.last);
    // A clean end is no error: error() then reports Ok, not End.
    EXPECT_EQ(cursor.error(), c.last == TlvStatus::End ? TlvStatus::Ok : c.last);
    EXPECT_EQ(cursor.atEnd(), c.last == TlvStatus::End);
  }
}

TEST(TlvCursor, TemplatesOpenWithAnInnerCursor) {
  // 70 { 5A 2 47 61, 5F24 3 25 12 31 } then 9F 36 02 00 01
  ExactBuffer in({0x70, 0x0A, 0x5A, 0x02, 0x47, 0x61, 0x5F, 0x24, 0x03, 0x25, 0x12, 0x31, 0x9F, 0x36, 0x02,
                  0x00, 0x01});
  TlvCursor outer(in.data(), in.size());
  TlvItem item;
  ASSERT_EQ(outer.next(&item), TlvStatus::Ok);
  EXPECT_EQ(item.tag, 0x70);
  // 0x70 has bit 0x20 set, the BER mark of a constructed object; 0x5A below does not.
  EXPECT_TRUE(item.constructed());
  // The inner cursor walks the 10 value bytes and leaves the outer one where it was, just past the
  // template.
  TlvCursor inner(item.value, item.length);
  TlvItem pan, expiry, none;
  ASSERT_EQ(inner.next(&pan), TlvStatus::Ok);
  ASSERT_EQ(inner.next(&expiry), TlvStatus::Ok);
  EXPECT_EQ(inner.next(&none), TlvStatus::End);
  EXPECT_EQ(pan.tag, 0x5A);
  EXPECT_FALSE(pan.constructed());
  EXPECT_EQ(expiry.tag, 0x5F24);
  EXPECT_EQ(expiry.value[2], 0x31);
  ASSERT_EQ(outer.next(&item), TlvStatus::Ok);
  EXPECT_EQ(item.tag, 0x9F36);
  EXPECT_EQ(outer.next(&item), TlvStatus::End);
  EXPECT_EQ(outer.offset(), in.size());
  EXPECT_EQ(outer.remaining(), 0u);
}

TEST(TlvCursor, DolEntriesAreTagsAndLengthsWithoutValues) {
  // A CDOL: 9F02 06, 9F03 06, 95 05, DF8101 81 10
  ExactBuffer dol({0x9F, 0x02, 0x06, 0x9F, 0x03, 0x06, 0x95, 0x05, 0xDF, 0x81, 0x01, 0x81, 0x10});
  // nextHeader moves from a length straight to the next tag; next() would take the entries that
  // follow as value bytes. The last length is in long form, 81 10 for 16.
  TlvCursor cursor(dol.data(), dol.size());
  const struct {
    int tag;
    uint16_t length;
  } want[] = {{0x9F02, 6}, {0x9F03, 6}, {0x95, 5}, {0xDF8101, 16}};
  TlvItem item;
  for (const auto& w : want) {
    ASSERT_EQ(cursor.nextHeader(&item), TlvStatus::Ok);
    EXPECT_EQ(item.tag, w.tag);
    EXPECT_EQ(item.length, w.length);
    EXPECT_EQ(item.value, nullptr);
  }
  EXPECT_EQ(cursor.nextHeader(&item), TlvStatus::End);

  ExactBuffer cut({0x9F, 0x02, 0x06, 0x9F, 0x03});
  TlvCursor truncated(cut.data(), cut.size());
  ASSERT_EQ(truncated.nextHeader(&item), TlvStatus::Ok);
  EXPECT_EQ(truncated.nextHeader(&item), TlvStatus::TruncatedLength);
}

TEST(TlvCursor, FindLooksAtTheTopLevelOnly) {
  ExactBuffer fci({0x6F, 0x07, 0x84, 0x02, 0xA0, 0x00, 0xA5, 0x01, 0x88, 0x9F, 0x38, 0x00});
  TlvItem item;
  ASSERT_TRUE(tlvFind(fci.data(), fci.size(), 0x6F, &item));
  EXPECT_EQ(item.length, 7);
  EXPECT_FALSE(tlvFind(fci.data(), fci.size(), 0x84, &item));  // inside 6F
  // The search range comes from the item that also receives the result, so the template's own
  // range is gone afterwards.
  ASSERT_TRUE(tlvFind(item.value, item.length, 0x84, &item));
  EXPECT_EQ(item.value[0], 0xA0);
  ASSERT_TRUE(tlvFind(fci.data(), fci.size(), 0x9F38, &item));
  EXPECT_EQ(item.length, 0);

  // 5A claims 9 value bytes and 4 remain, so the search ends before it can take the tail for tag
  // 9F38.
  ExactBuffer broken({0x5A, 0x09, 0x01, 0x9F, 0x38, 0x00});
  EXPECT_FALSE(tlvFind(broken.data(), broken.size(), 0x9F38, &item));  // not past a malformed object
  EXPECT_FALSE(tlvFind(nullptr, 0, 0x5A, &item));
}

TEST(TlvCursor, EveryTruncationOfAValidStringStopsInsideTheBuffer) {
  const std::vector<uint8_t> full = {0x77, 0x14, 0x9F, 0x27, 0x01, 0x80, 0x9F, 0x36, 0x02, 0x00, 0x01,
                                     0x9F, 0x26, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0xDF, 0x81, 0x29, 0x82,
                                     0x00, 0x02, 0x40, 0xF0};
  for (size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    ExactBuffer in(std::vector<uint8_t>(full.begin(), full.begin() + n));
    TlvCursor cursor(in.data(), in.size());
    TlvItem item;
    TlvStatus status;
    size_t consumed = 0;
    while ((status = cursor.next(&item)) == TlvStatus::Ok) {
      consumed += item.rawLength;
      ASSERT_LE(item.value + item.length, in.data() + in.size());
      if (item.constructed()) {
        TlvCursor inner(item.value, item.length);
        TlvItem child;
        while (inner.next(&child) == TlvStatus::Ok) ASSERT_LE(child.value + child.length, item.value + item.length);
      }
    }
    // A failed read leaves the offset at the end of the last good object: cut at 25, the 77
    // template counts 22 and the bare tag behind it counts nothing.
    EXPECT_EQ(consumed, cursor.offset());
    // Only the whole string and the cut right after the 77 template end cleanly.
    const bool clean = n == 0 || n == 22 || n == full.size();
    EXPECT_EQ(status == TlvStatus::End, clean) << static_cast<int>(status);
  }
}

TEST(TlvCursor, ArbitraryBytesNeverReadPastTheEnd) {
  // A fixed pseudo-random byte stream cut into many lengths; the sanitizer build checks the bounds.
  uint32_t state = 0x12345678;
  auto nextByte = [&state] {
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23, since the low bits of such a generator repeat after short periods.
    return static_cast<uint8_t>(state >> 16);
  };
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 39, 50 rounds of each, and the generator's state carries on from round
    // to round.
    std::vector<uint8_t> bytes(static_cast<size_t>(round % 40));
    for (uint8_t& b : bytes) b = nextByte();
    ExactBuffer in(bytes);
    TlvCursor cursor(in.data(), in.size());
    TlvItem item;
    TlvStatus status;
    int objects = 0;
    while ((status = cursor.next(&item)) == TlvStatus::Ok) {
      ASSERT_LE(item.value + item.length, in.data() + in.size());
      // An object takes at least two bytes, tag and length, so 39 bytes hold 19 at most; reaching
      // 64 would mean that the cursor no longer advances.
      ASSERT_LT(++objects, 64);
    }
    ASSERT_LE(cursor.offset(), in.size());
  }
}

}  // namespace
