#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExactBuffer.h"
#include "store/ByteCompare.h"
#include "store/Conversions.h"

namespace {

using Bytes = std::vector<uint8_t>;

// digits counts nibbles, not bytes, and the field takes (digits + 1) / 2 bytes. Three digits of 01
// 23 therefore come from two bytes and give 123.
TEST(Conversions, BcdToInt) {
  struct Case {
    Bytes field;
    int digits;
    uint32_t value;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x01, 0x23, 0x45}, 12, 12345},
      {{0x01, 0x23}, 3, 123},
      {{0x91, 0x23}, 3, 123},  // an odd count skips the first high nibble
      {{0x12, 0x34}, 4, 1234},
      {{0x07}, 1, 7},
      {{0x12}, 0, 0},
      // Only the lowest 10 digits count: the leading 99 is dropped.
      {{0x99, 0x00, 0x00, 0x00, 0x12, 0x34}, 12, 1234},
      {{0x42, 0x94, 0x96, 0x72, 0x95}, 10, 4294967295u},
      // 9999999999 wraps at 32 bits: 9999999999 - 2 * 4294967296 = 1410065407.
      {{0x99, 0x99, 0x99, 0x99, 0x99}, 10, 1410065407u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ExactBuffer in(c.field);
    EXPECT_EQ(bcd_to_int(in.data(), c.digits), c.value);
  }
}

// 12-digit amounts: every digit counts, nothing wraps.
TEST(Conversions, BcdToU64AndBack) {
  struct Case {
    Bytes field;
    int digits;
    uint64_t value;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x01, 0x23, 0x45}, 12, 12345},
      {{0x00, 0x42, 0x94, 0x96, 0x72, 0x96}, 12, 4294967296ULL},
      {{0x99, 0x99, 0x99, 0x99, 0x99, 0x99}, 12, 999999999999ULL},
      {{0x99, 0x00, 0x00, 0x00, 0x12, 0x34}, 12, 990000001234ULL},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ExactBuffer in(c.field);
    EXPECT_EQ(bcd_to_u64(in.data(), c.digits), c.value);
    Bytes out(c.field.size(), 0xEE);
    u64_to_bcd(out.data(), static_cast<int>(out.size()), c.value);
    EXPECT_EQ(out, c.field);
  }
  const ExactBuffer odd({0x91, 0x23});
  EXPECT_EQ(bcd_to_u64(odd.data(), 3), 123u);  // an odd count skips the first high nibble
  Bytes narrow(2, 0xEE);
  u64_to_bcd(narrow.data(), 2, 123456);  // digits that do not fit are dropped
  EXPECT_EQ(narrow, (Bytes{0x34, 0x56}));
}

// length counts bytes of two digits each. 12345 fills three bytes as 01 23 45, while 4294967295 in
// two bytes keeps only 72 95.
TEST(Conversions, IntToBcdRightAlignsTenDigits) {
  struct Case {
    uint32_t value;
    int length;
    Bytes out;
  };
  const Case cases[] = {
      {12345, 3, {0x01, 0x23, 0x45}},
      {12345, 7, {0x00, 0x00, 0x00, 0x00, 0x01, 0x23, 0x45}},
      {12345, 6, {0x00, 0x00, 0x00, 0x01, 0x23, 0x45}},
      {4294967295u, 5, {0x42, 0x94, 0x96, 0x72, 0x95}},
      {4294967295u, 2, {0x72, 0x95}},
      {0, 1, {0x00}},
      {7, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " into " << c.length);
    Bytes out(c.out.size() + 1, 0xEE);  // one guard byte behind
    // The return value points just behind the last byte written, so a caller can continue there
    // with the next field. With length 0 it is the start of the buffer.
    EXPECT_EQ(int_to_bcd(out.data(), c.length, &c.value), out.data() + c.length);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.length), c.out);
    EXPECT_EQ(out.back(), 0xEE);
  }
  const int32_t negative = -1;  // taken as 4294967295
  uint8_t out5[5];
  int_to_bcd(out5, 5, &negative);
  EXPECT_EQ(Bytes(out5, out5 + 5), (Bytes{0x42, 0x94, 0x96, 0x72, 0x95}));
  const uint16_t small = 65535;
  uint8_t out3[3];
  u16_to_bcd(out3, 3, &small);
  EXPECT_EQ(Bytes(out3, out3 + 3), (Bytes{0x06, 0x55, 0x35}));
}

// Here length counts characters, one per digit, so 1234567890 in four characters keeps "7890".
TEST(Conversions, IntToDigitsRightAlignsTenCharacters) {
  struct Case {
    uint32_t value;
    int length;
    std::string out;
  };
  const Case cases[] = {
      {42, 6, "000042"},
      {42, 12, "000000000042"},
      {1234567890, 4, "7890"},
      {4294967295u, 10, "4294967295"},
      {0, 3, "000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    Bytes out(static_cast<size_t>(c.length) + 1, 0xEE);
    int_to_digits(out.data(), c.length, &c.value);
    EXPECT_EQ(std::string(out.begin(), out.begin() + c.length), c.out);
    EXPECT_EQ(out.back(), 0xEE) << "no NUL, nothing past the length";
  }
  const int32_t signedValue = 905;
  uint8_t four[4];
  int_to_digits(four, 4, &signedValue);
  EXPECT_EQ(std::string(four, four + 4), "0905");
  const uint16_t u16 = 300;
  uint8_t five[5];
  u16_to_digits(five, 5, &u16);
  EXPECT_EQ(std::string(five, five + 5), "00300");
}

// Two bytes of 01020304 keep the low end, 03 04; six bytes put 00 00 in front.
TEST(Conversions, BigEndianBytes) {
  const uint32_t value = 0x01020304;
  uint8_t two[2];
  uint_to_be_bytes(two, 2, &value);
  EXPECT_EQ(Bytes(two, two + 2), (Bytes{0x03, 0x04}));
  uint8_t six[6];
  uint_to_be_bytes(six, 6, &value);
  EXPECT_EQ(Bytes(six, six + 6), (Bytes{0x00, 0x00, 0x01, 0x02, 0x03, 0x04}));
  // A negative number is written as its two's complement pattern, so -2 becomes FF FF FF FE.
  const int32_t minusTwo = -2;
  uint8_t four[4];
  int_to_be_bytes(four, 4, &minusTwo);
  EXPECT_EQ(Bytes(four, four + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));

  const uint8_t bytes[] = {0xAA, 0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(be_bytes_to_uint(bytes, 5), 0x01020304u);  // only the last four count
  EXPECT_EQ(be_bytes_to_uint(bytes, 2), 0xAA01u);
  EXPECT_EQ(be_bytes_to_uint(bytes, 0), 0u);
  // The second argument selects the byte order: 0 reads 01 02 as 0x0102, and the nonzero values 1
  // and 7 both read it as 0x0201.
  EXPECT_EQ(bytes_to_u16(bytes + 1, 0), 0x0102);
  EXPECT_EQ(bytes_to_u16(bytes + 1, 1), 0x0201);
  EXPECT_EQ(bytes_to_u16(bytes + 1, 7), 0x0201);
}

// '0' to '9' are 0x30 to 0x39, so their low nibble is the digit itself. That is why ASCII text and
// unpacked bytes such as 09 00 01 can share one function.
TEST(Conversions, DigitsToInt) {
  const uint8_t ascii[] = {'0', '0', '1', '2', '3', '4', '5'};
  EXPECT_EQ(digits_to_int(ascii, 7), 12345u);
  const uint8_t unpacked[] = {0x09, 0x00, 0x01};
  EXPECT_EQ(digits_to_int(unpacked, 3), 901u);
  EXPECT_EQ(digits_to_int(ascii, 0), 0u);
}

TEST(Conversions, BinaryToHexText) {
  const uint8_t bytes[] = {0x9F, 0x02, 0xAB};
  char out[7] = {'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  // Three bytes need exactly six characters. No NUL follows, so the seventh character must stay as
  // it was.
  EXPECT_EQ(bin_to_hexstr(bytes, 3, out, 6), 6);
  EXPECT_EQ(std::string(out, 7), "9F02ABx");
  char small[5] = {'x', 'x', 'x', 'x', 'x'};
  // One character short is refused as a whole with -1, not filled as far as it goes.
  EXPECT_EQ(bin_to_hexstr(bytes, 3, small, 5), -1);
  EXPECT_EQ(std::string(small, 5), "xxxxx");

  char nibbles[4] = {'x', 'x', 'x', 'x'};
  // The count is in nibbles and starts at the high nibble of the first byte, so 3 nibbles of 9F 02
  // give "9F0".
  nibbles_to_hex(nibbles, bytes, 3);
  EXPECT_EQ(std::string(nibbles, 4), "9F0x");

  const uint8_t digits[] = {0x01, 0x23};
  char text[6];
  std::fill(text, text + 6, 'x');
  // An odd count skips the first high nibble, so 3 digits of 01 23 give "123". hex_str also writes
  // a NUL behind them and returns its position, so the buffer needs one character more than the
  // count; hex_asc below writes no NUL.
  EXPECT_EQ(hex_str(text, digits, 3), text + 3);
  EXPECT_EQ(std::string(text, 4), std::string("123\0", 4));
  EXPECT_EQ(hex_str(text, digits, 4), text + 4);
  EXPECT_STREQ(text, "0123");
  std::fill(text, text + 6, 'x');
  EXPECT_EQ(hex_asc(text, digits, 3), text + 3);
  EXPECT_EQ(std::string(text, 4), "123x");
}

// An odd number of characters needs a padding nibble, and the flag chooses its side: "123" becomes
// 01 23 with 0 and 12 30 with 1. '=' turns into D. Too little room gives -2 for an even number of
// characters and -1 for an odd one.
TEST(Conversions, HexTextToBinary) {
  struct Case {
    std::string text;
    int capacity;
    int flag;
    int result;
    Bytes out;
  };
  const Case cases[] = {
      {"123", 2, 0, 2, {0x01, 0x23}},
      {"123", 2, 1, 2, {0x12, 0x30}},
      {"4761=2512", 5, 1, 5, {0x47, 0x61, 0xD2, 0x51, 0x20}},
      {"4761=2512", 5, 0, 5, {0x04, 0x76, 0x1D, 0x25, 0x12}},
      {"9f02aB", 3, 0, 3, {0x9F, 0x02, 0xAB}},
      {"1G2Z", 2, 0, 2, {0x10, 0x20}},  // other characters read as 0
      {"12", 0, 0, -2, {}},
      {"1234", 1, 0, -2, {}},
      {"123", 1, 0, -1, {}},  // needs 2 bytes
      {"1", 0, 0, -1, {}},
      {"1", 1, 1, 1, {0x10}},
      {"", 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.text << " flag " << c.flag << " capacity " << c.capacity);
    // The extra byte means out[0] exists even for capacity 0, so the check after a refusal has
    // something to look at.
    Bytes out(static_cast<size_t>(c.capacity) + 1, 0xEE);
    EXPECT_EQ(hexstr_to_bin(c.text.data(), static_cast<int>(c.text.size()), out.data(), c.capacity, c.flag),
              c.result);
    if (c.result >= 0) {
      EXPECT_EQ(Bytes(out.begin(), out.begin() + c.result), c.out);
    } else {
      EXPECT_EQ(out[0], 0xEE) << "nothing written on refusal";
    }
    EXPECT_EQ(out.back(), 0xEE);
  }
}

// The LRC is the xor of the bytes, starting from 0: 01 xor 02 xor 03 is 00, and 80 on top gives
// 80.
TEST(Conversions, LrcAndLargerOf) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x80};
  EXPECT_EQ(calc_lrc(bytes, 3), 0x00);
  EXPECT_EQ(calc_lrc(bytes, 4), 0x80);
  EXPECT_EQ(calc_lrc(bytes, 0), 0x00);
  EXPECT_EQ(larger_of(3, -7), 3);
  EXPECT_EQ(larger_of(-7, 3), 3);
  EXPECT_EQ(larger_of(5, 5), 5);
}

TEST(ByteCompare, FindBytes) {
  struct Case {
    Bytes buffer;
    int start;
    int window;
    Bytes pattern;
    int found;
  };
  const Case cases[] = {
      {{0x9F, 0x37, 0x04}, 0, 3, {0x9F, 0x37}, 1},
      // The byte that broke a partial match may start the next one.
      {{0x9F, 0x9F, 0x37}, 0, 3, {0x9F, 0x37}, 1},
      {{0x5F, 0x9F, 0x9F, 0x37, 0x04}, 0, 5, {0x9F, 0x37}, 1},
      {{0x01, 0x02, 0x01, 0x02, 0x03}, 0, 5, {0x01, 0x02, 0x03}, 1},
      {{0xAA, 0xAA, 0xAB}, 0, 3, {0xAA, 0xAB}, 1},
      {{0xAA, 0xAA, 0xAB}, 0, 2, {0xAA, 0xAB}, 0},  // the match would end outside the window
      {{0x01, 0x98, 0x02}, 0, 3, {0x98}, 1},
      {{0x01, 0x02, 0x03}, 0, 3, {0x98}, 0},
      {{0x9F, 0x37, 0x04}, 1, 2, {0x9F, 0x37}, 0},  // outside the window
      {{0x00, 0x9F, 0x37}, 1, 2, {0x9F, 0x37}, 1},
      {{0x9F, 0x37}, 0, 1, {0x9F, 0x37}, 0},        // window too short for the whole pattern
      {{0x9F, 0x37}, 0, 0, {0x9F}, 0},
      {{0x9F, 0x37}, 0, 2, {}, 0},
  };
  for (const Case& c : cases) {
    ExactBuffer buffer(c.buffer);
    ExactBuffer pattern(c.pattern);
    EXPECT_EQ(find_bytes(buffer.data(), c.start, c.window, pattern.data(), static_cast<int>(pattern.size())),
              c.found);
  }
}

// The result is 1 when the second date is not after the first. Dates are BCD with the year first;
// years 50 to 99 belong to the 1900s and 00 to 49 to the 2000s. Lengths 0 and 4 give 0 even where
// the order alone would give 1.
TEST(ByteCompare, DateNotAfter) {
  struct Case {
    Bytes first;
    Bytes second;
    int length;
    int result;
  };
  const Case cases[] = {
      {{0x25, 0x12, 0x31}, {0x49, 0x01, 0x01}, 3, 0},  // 2049 is after 2025
      {{0x99, 0x12, 0x31}, {0x00, 0x01, 0x01}, 3, 0},  // 2000 is after 1999
      {{0x00, 0x01, 0x01}, {0x99, 0x12, 0x31}, 3, 1},
      {{0x25, 0x12, 0x31}, {0x25, 0x12, 0x31}, 3, 1},  // the same day is not later
      {{0x25, 0x12}, {0x25, 0x11}, 2, 1},
      {{0x25, 0x12}, {0x26, 0x01}, 2, 0},
      {{0x49}, {0x50}, 1, 1},  // 1950 is before 2049
      {{0x50}, {0x49}, 1, 0},
      {{0x25, 0x12, 0x31, 0x00}, {0x20, 0x01, 0x01, 0x00}, 4, 0},
      {{0x25}, {0x20}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "length " << c.length << " result " << c.result);
    ExactBuffer a(c.first);
    ExactBuffer b(c.second);
    EXPECT_EQ(date_not_after(a.data(), 0, b.data(), 0, c.length), c.result);
  }
  // The positions select the dates inside larger buffers.
  const uint8_t record[] = {0xFF, 0xFF, 0x30, 0x06};
  const uint8_t today[] = {0x25, 0x11, 0x20};
  // Length 2 compares year and month only: 25 11 is not after 30 06, so the result is 1, and with
  // the arguments swapped it is 0.
  EXPECT_EQ(date_not_after(record, 2, today, 0, 2), 1);
  EXPECT_EQ(date_not_after(today, 0, record, 2, 2), 0);
}

}  // namespace
