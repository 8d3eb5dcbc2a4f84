/*
 * Checks how the tag and length fields of BER-TLV data are read, by a parser that gets only a
 * pointer and by a bounded reader that also gets the size and reports a status. Tables of byte
 * strings go through ExactBuffer into these functions, and the byte count, the value and the
 * accept or refuse result are compared. Tags are compared as integers made by tagBytesToInt, which
 * has its own test for counts outside its range.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ExactBuffer.h"
#include "store/BerTlv.h"

namespace {

// bytes may run on past the tag, count says how many of them belong to it, and tag is those bytes
// read big-endian.
struct TagCase {
  std::vector<uint8_t> bytes;
  uint8_t count;
  int tag;
};

// A first byte whose low five bits are all set announces more: 5A stands alone, 9F goes on. A
// second byte with its top bit set brings a third, as in DF 81 01, except for the 9F 80 case in
// the table.
TEST(BerTlvTag, ReadsOneToThreeBytes) {
  const TagCase cases[] = {
      {{0x9F, 0x80, 0x02}, 2, 0x9F80},        // 0x80 ends the tag
      {{0xDF, 0x81, 0x01}, 3, 0xDF8101},
      {{0x9F, 0x02}, 2, 0x9F02},
      {{0x5A, 0x08}, 1, 0x5A},
      {{0xBF, 0x0C}, 2, 0xBF0C},
      {{0xFF, 0x81, 0x03}, 3, 0xFF8103},
      {{0xDF, 0x81, 0x81, 0x01}, 3, 0xDF8181},  // a third byte never announces a fourth
      {{0x1F, 0x7F}, 2, 0x1F7F},
      {{0x00}, 1, 0x00},
  };
  for (const TagCase& c : cases) {
    ExactBuffer in(c.bytes);
    uint8_t tag[3] = {};
    uint8_t count = 0;
    SCOPED_TRACE(c.tag);
    parseTlvTag(in.data(), tag, &count);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(tagBytesToInt(tag, count), c.tag);

    // The bounded reader agrees when given exactly the tag's bytes, and refuses one byte fewer.
    ExactBuffer exact(std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + c.count));
    EXPECT_EQ(readTlvTag(exact.data(), exact.size(), tag, &count), TlvFieldStatus::Ok);
    EXPECT_EQ(tagBytesToInt(tag, count), c.tag);
    // For a one-byte tag this leaves an empty buffer, which must be reported as truncated too.
    ExactBuffer shorter(std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + c.count - 1));
    EXPECT_EQ(readTlvTag(shorter.data(), shorter.size(), tag, &count), TlvFieldStatus::Truncated);
  }
}

// A count outside 1 to 3 gives 0, the same result as the valid one-byte tag 00, so a caller can't
// tell the two apart by the value.
TEST(BerTlvTag, TagBytesToIntTakesOnlyOneToThreeBytes) {
  const uint8_t bytes[4] = {0xDF, 0x81, 0x01, 0x02};
  EXPECT_EQ(tagBytesToInt(bytes, 1), 0xDF);
  EXPECT_EQ(tagBytesToInt(bytes, 2), 0xDF81);
  EXPECT_EQ(tagBytesToInt(bytes, 3), 0xDF8101);
  EXPECT_EQ(tagBytesToInt(bytes, 4), 0);
  EXPECT_EQ(tagBytesToInt(bytes, 0), 0);
  EXPECT_EQ(tagBytesToInt(bytes, -1), 0);
}

// result is 1 for an accepted field and 0 for a refused one. When accepted, count includes the
// first byte: 82 01 00 gives 3. When refused, it is only the low seven bits of the first byte, so
// 83 gives 3 and FF gives 127, and len is 0.
struct LengthCase {
  std::vector<uint8_t> bytes;
  int result;
  uint8_t count;
  uint16_t len;
};

TEST(BerTlvLength, ShortAndLongForms) {
  // A lone 80, which BER uses for the indefinite form, is read here as length 0.
  const LengthCase cases[] = {
      {{0x00}, 1, 1, 0},
      {{0x7F}, 1, 1, 127},
      {{0x80}, 1, 1, 0},
      {{0x81, 0xC8}, 1, 2, 200},
      {{0x82, 0x01, 0x00}, 1, 3, 256},
      {{0x82, 0xFF, 0xFF}, 1, 3, 65535},
      // Every length byte counts: leading zeros are fine, a value past 16 bits is refused rather than
      // cut to its last two bytes (83 01 00 00 is 65536, not 0).
      {{0x83, 0x00, 0x01, 0x00}, 1, 4, 256},
      {{0x83, 0x01, 0x00, 0x00}, 0, 3, 0},
      {{0x84, 0x00, 0x00, 0xFF, 0xFF}, 1, 5, 65535},
      {{0x84, 0x80, 0x00, 0x00, 0x05}, 0, 4, 0},
      {{0x8A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}, 1, 11, 2},
      {{0x8B}, 0, 11, 0},  // more than 10 length bytes: refused before any of them is read
      {{0xFF}, 0, 127, 0},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "first byte " << std::hex << int(c.bytes[0]) << " size " << c.bytes.size());
    ExactBuffer in(c.bytes);
    // Start values that no row expects, so an output left unwritten shows up, on refusal as well.
    uint8_t count = 0xAA;
    uint16_t len = 0xBEEF;
    EXPECT_EQ(parseTlvLength(in.data(), &count, &len), c.result);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(len, c.len);
  }
}

TEST(BerTlvLength, BoundedReadRefusesFieldsPastTheEnd) {
  struct Case {
    std::vector<uint8_t> bytes;
    TlvFieldStatus status;
  };
  // The size limit comes before the check for missing bytes: 8B announces 11 length bytes and only
  // two are there, yet the status is LengthTooBig. 8A announces 10, which is allowed, so the same
  // shortage is Truncated.
  const Case cases[] = {
      {{}, TlvFieldStatus::Truncated},
      {{0x81}, TlvFieldStatus::Truncated},
      {{0x82, 0x01}, TlvFieldStatus::Truncated},
      {{0x8A, 0, 0, 0}, TlvFieldStatus::Truncated},
      {{0x8B, 0, 0}, TlvFieldStatus::LengthTooBig},
      {{0x83, 0x01, 0x00, 0x00}, TlvFieldStatus::LengthTooBig},
      {{0x82, 0x01, 0x00}, TlvFieldStatus::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    ExactBuffer in(c.bytes);
    uint8_t count = 0;
    uint16_t len = 0;
    EXPECT_EQ(readTlvLength(in.data(), in.size(), &count, &len), c.status);
  }
}

TEST(BerTlvTag, BoundedReadOfNothingIsTruncated) {
  ExactBuffer empty(std::vector<uint8_t>{});
  uint8_t tag[3];
  // Starts at 9 to show that the reader sets the count to 0 even when there is no byte to read.
  uint8_t count = 9;
  EXPECT_EQ(readTlvTag(empty.data(), 0, tag, &count), TlvFieldStatus::Truncated);
  EXPECT_EQ(count, 0);
}

}  // namespace
