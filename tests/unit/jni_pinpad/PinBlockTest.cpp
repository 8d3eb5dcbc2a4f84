#include "pinpad/PinBlock.h"

#include <gtest/gtest.h>

#include <string>

#include "OpensslDes.h"
#include "support/LogCapture.h"

using crypto_test::Bytes;
using crypto_test::fromHex;
using crypto_test::toHex;
using pinpad_test::opensslDesEcb;
using pinpad_test::xorBytes;

namespace {

const Bytes kKey = fromHex("0123456789ABCDEF");

TEST(AssciiToBcd, PacksPairsAndPadsAnOddLastDigitWithF) {
  struct Case {
    const char* text;
    int count;
    int capacity;
    int result;
    const char* bytes;  // what the first result bytes hold
  } const cases[] = {
      {"12345", 5, 3, 3, "12345F"},
      {"12345", 4, 2, 2, "1234"},
      {"9", 1, 1, 1, "9F"},
      {"0000", 4, 8, 2, "0000"},
      {"", 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    Bytes out(8, 0xA5);
    // The result is the number of bytes used, half the digit count rounded up: five digits give 3
    // bytes, 12 34 5F. The count and not the text length decides, so "12345" with a count of 4
    // gives 12 34.
    EXPECT_EQ(asscii_to_bcd(c.text, c.count, out.data(), c.capacity), c.result) << c.text;
    EXPECT_EQ(toHex(out.data(), static_cast<size_t>(c.result)), c.bytes) << c.text;
    EXPECT_EQ(out[static_cast<size_t>(c.result)], 0xA5) << c.text << ": nothing past the result";
  }
}

TEST(AssciiToBcd, RefusesTooSmallAnOutputWithoutWritingAndLogsWhy) {
  LogCapture log;
  Bytes out(4, 0xA5);
  // Five digits need three bytes and the capacity is two, so nothing is packed, not even the part
  // that would fit.
  EXPECT_EQ(asscii_to_bcd("12345", 5, out.data(), 2), -1);
  EXPECT_EQ(toHex(out.data(), out.size()), "A5A5A5A5");
  EXPECT_TRUE(log.contains("nResultLength > nBCDBufferLength! nResultLength = 3 nBCDBufferLength = 2"));
  EXPECT_EQ(asscii_to_bcd("12", -3, out.data(), 4), -1) << "a negative count";
  EXPECT_EQ(asscii_to_bcd(nullptr, 2, out.data(), 4), -1);
  EXPECT_EQ(asscii_to_bcd("12", 2, nullptr, 4), -1);
}

// The two fields are written out by hand from ISO 9564-1 format 0; OpenSSL enciphers their XOR.
TEST(AnsiPinBlock, IsTheFormat0BlockEncipheredWithSingleDes) {
  struct Case {
    const char* pan;
    const char* pin;
    const char* pinField;
    const char* panField;
  } const cases[] = {
      {"4761739001010119", "1234", "041234FFFFFFFFFF", "0000173900101011"},  // digits 4 to 15
      {"1234567890123", "12345", "0512345FFFFFFFFF", "0000123456789012"},    // the first 12
      {"123456789012", "123456789012", "0C123456789012FF", "0000012345678901"},  // 0 and the first 11
      {"6012345678901234567", "0000", "040000FFFFFFFFFF", "0000567890123456"},
      {"5413330089020011", "1234", "041234FFFFFFFFFF", "0000333008902001"},
  };
  for (const Case& c : cases) {
    Bytes out(9, 0xA5);
    ASSERT_EQ(ansi_98_pin_block(c.pan, c.pin, kKey.data(), 8, out.data()), 0) << c.pan;
    const Bytes clear = xorBytes(fromHex(c.pinField), fromHex(c.panField));
    EXPECT_EQ(toHex(out.data(), 8), toHex(opensslDesEcb(clear, kKey).data(), 8)) << c.pan << " " << c.pin;
    EXPECT_EQ(out[8], 0xA5) << "eight bytes only";
  }
}

TEST(AnsiPinBlock, UsesOnlyTheFirstEightKeyBytes) {
  const Bytes longKey = fromHex("0123456789ABCDEF FEDCBA9876543210");
  Bytes out(8);
  // The call states a length of 16, yet the result must equal single DES under the first half,
  // which is kKey.
  ASSERT_EQ(ansi_98_pin_block("4761739001010119", "1234", longKey.data(), 16, out.data()), 0);
  const Bytes clear = xorBytes(fromHex("041234FFFFFFFFFF"), fromHex("0000173900101011"));
  EXPECT_EQ(toHex(out.data(), 8), toHex(opensslDesEcb(clear, kKey).data(), 8));
}

TEST(AnsiPinBlock, RefusesAShortPanAPinOutsideFourToTwelveDigitsAndNullArgumentsWithoutWriting) {
  LogCapture log;
  struct Case {
    const char* what;
    const char* pan;
    const char* pin;
    const unsigned char* key;
  } const cases[] = {
      {"11-digit PAN", "12345678901", "1234", kKey.data()},
      {"empty PAN", "", "1234", kKey.data()},
      {"15-digit PIN", "4761739001010119", "123456789012345", kKey.data()},
      {"13-digit PIN", "4761739001010119", "1234567890123", kKey.data()},
      {"empty PIN", "4761739001010119", "", kKey.data()},
      {"3-digit PIN", "4761739001010119", "123", kKey.data()},
      {"letter in the PIN", "4761739001010119", "12A4", kKey.data()},
      {"blank in the PIN", "4761739001010119", "12 4", kKey.data()},
      {"sign in the PIN", "4761739001010119", "-1234", kKey.data()},
      {"null PAN", nullptr, "1234", kKey.data()},
      {"null PIN", "4761739001010119", nullptr, kKey.data()},
      {"null key", "4761739001010119", "1234", nullptr},
  };
  for (const Case& c : cases) {
    Bytes out(8, 0xA5);
    EXPECT_EQ(ansi_98_pin_block(c.pan, c.pin, c.key, 8, out.data()), -1) << c.what;
    EXPECT_EQ(toHex(out.data(), 8), "A5A5A5A5A5A5A5A5") << c.what;
  }
  EXPECT_EQ(log.count("card number is too short!"), 2u);
  EXPECT_EQ(ansi_98_pin_block("4761739001010119", "1234", kKey.data(), 8, nullptr), -1);
}

TEST(AnsiPinBlock, LogsNeitherFieldNorTheBlock) {
  LogCapture log;
  Bytes out(8);
  ASSERT_EQ(ansi_98_pin_block("4761739001010119", "1234", kKey.data(), 8, out.data()), 0);
  const std::string block = toHex(out.data(), 8);
  for (const auto& r : log.records()) {
    // Looks for the PIN, the start of the PIN field, the PAN digits of the PAN field and the
    // finished block in hex.
    for (const char* secret : {"1234", "041234", "173900101011", block.c_str()}) {
      EXPECT_EQ(r.message.find(secret), std::string::npos) << r.message;
    }
  }
}

}  // namespace
