/*
 * Checks that log text and trace bytes hide card numbers, track data, verification values and PIN
 * data while other objects stay readable. The first two suites are table-driven: hex text goes
 * through fromHex into bytes, a masking function turns the bytes back into hex text, and the
 * result is compared with the expected string. A star stands for exactly one hidden hex digit, so
 * masked text keeps its length. The later tests cover single values, hiding in place for the
 * trace, the finished log lines and deeply nested templates.
 */
#include "common/LogMasking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits at a time, so 6A82 gives 6A and 82. An odd last digit is dropped without
// notice, and stoul throws on a pair such as ZZ, so table strings need an even number of hex
// digits.
Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string asciiHex(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps c >> 4 between 0 and 15 as a table index; a signed char above 7F would
  // be negative.
  for (unsigned char c : text) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0x0F]);
  }
  return out;
}

// Track 1: format code B, PAN, name, expiry, service code, discretionary data.
const std::string kTrack1 = "B4761739001010119^CARDHOLDER/VISA^22122011234567890";
// B is 42 and the separator ^ is 5E. Each PAN digit takes two hex digits in ASCII, so the six
// hidden middle digits become 12 stars, and the 33 characters after the first separator become 66.
// The whole track has 51 characters, which is the length byte 33 in the Track1 case.
const std::string kTrack1Masked =
    "42" + asciiHex("476173") + std::string(12, '*') + asciiHex("0119") + "5E" + std::string(66, '*');

struct ResponseCase {
  const char* name;
  std::string response;  // data followed by SW1 SW2
  std::string expected;
};

void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }

class MaskedResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(MaskedResponse, HidesCardholderDataAndKeepsTheRest) {
  const Bytes response = fromHex(GetParam().response);
  EXPECT_EQ(maskedResponseHex(response.data(), static_cast<int>(response.size())), GetParam().expected);
}

// A PAN keeps its first six and last four digits: 19 digits and an F pad give 621234, nine stars,
// 4567 and F. Where an inner object claims more than is left, 08 with three bytes remaining,
// hiding starts at its tag byte, so 5A08476173 becomes ten stars. Tag 9F80 is expected as two
// bytes followed by length 03, although its second byte has the high bit that in BER announces a
// further tag byte; DF812A does take three bytes. The final status word stays clear even when the
// data before it is not TLV.
INSTANTIATE_TEST_SUITE_P(
    Responses, MaskedResponse,
    ::testing::Values(
        ResponseCase{"PanInRecord", "700E5A0847617390010101195F3401019000",
                     "700E5A08476173******01195F3401019000"},
        ResponseCase{"OddLengthPanKeepsItsPadding", "5A0A6212345678901234567F9000",
                     "5A0A621234*********4567F9000"},
        ResponseCase{"Track2KeepsOnlyPanEndsAndSeparator", "701357114761739001010119D2212201123456789F9000",
                     "70135711476173******0119D" + std::string(17, '*') + "9000"},
        ResponseCase{"Track2DataOfPayPass", "9F6B094761739001010119DF9000", "9F6B09476173******0119D*9000"},
        ResponseCase{"Track1", "5633" + asciiHex(kTrack1) + "9000", "5633" + kTrack1Masked + "9000"},
        ResponseCase{"DiscretionaryDataWhole", "70099F1F031122339F20009000", "70099F1F03******9F20009000"},
        ResponseCase{"NestedTemplates", "7711700A5A0847617390010101199F360200019000",
                     "7711700A5A08476173******01199F360200019000"},
        ResponseCase{"PaddingBetweenObjects", "700D005A0847617390010101190000" "9000",
                     "700D005A08476173******011900009000"},
        ResponseCase{"TruncatedInnerObjectHiddenFromItsStart", "70055A08476173" "9000",
                     "7005**********9000"},
        ResponseCase{"NotTlvHidden", "11223344556677889000", "****************9000"},
        ResponseCase{"StatusWordOnly", "6A82", "6A82"},
        ResponseCase{"OtherObjectsClear", "6F098407A00000000310109000", "6F098407A00000000310109000"},
        // Card verification values and PAN-derived objects.
        ResponseCase{"Cvc3OfBothTracks", "770F9F6102ABCD9F60021234" "9F360200079000",
                     "770F9F6102****9F6002****9F360200079000"},
        ResponseCase{"DynamicCvvOfBothTags", "700C9F7E030102039F8003040506" "9000",
                     "700C9F7E03******9F8003******9000"},
        ResponseCase{"DsIdLikeAPan", "9F5E0A54133300890101360100" "9000", "9F5E0A541333**********0100" "9000"},
        ResponseCase{"PanInAnSmIccCertificate", "9F460F146212345678901234FFFF12490002" "9000",
                     "9F460F14621234******1234FFFF12490002" "9000"},
        ResponseCase{"RsaIccCertificateAsItIs", "9F4604A1B2C3D4" "9000", "9F4604A1B2C3D4" "9000"},
        ResponseCase{"TrackDiscretionaryDataAsRead", "DF812A0431323334DF812B03123456" "9000",
                     "DF812A04********DF812B03******9000"}),
    [](const ::testing::TestParamInfo<ResponseCase>& info) { return std::string(info.param.name); });

struct CommandCase {
  const char* name;
  std::string command;
  std::string expected;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class MaskedCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(MaskedCommand, HidesPinData) {
  const Bytes command = fromHex(GetParam().command);
  EXPECT_EQ(maskedCommandHex(command.data(), static_cast<int>(command.size())), GetParam().expected);
}

// The five header bytes up to the length stay clear and the data field after them is hidden:
// length 08 gives 16 stars, length 10 (16 bytes) gives 32. Instruction bytes 20 and 24 are hidden
// here, A4 is not, and a VERIFY with length 00 has nothing to hide.
INSTANTIATE_TEST_SUITE_P(
    Commands, MaskedCommand,
    ::testing::Values(
        CommandCase{"PlaintextPinVerify", "002000800824123FFFFFFFFFFF", "0020008008" + std::string(16, '*')},
        CommandCase{"EncipheredPinVerify", "0020008810" "00112233445566778899AABBCCDDEEFF",
                    "0020008810" + std::string(32, '*')},
        CommandCase{"PinChangeScript", "8424000208" "1122334455667788", "8424000208" + std::string(16, '*')},
        CommandCase{"VerifyWithoutDataUnchanged", "0020008000", "0020008000"},
        CommandCase{"SelectClear", "00A404000E315041592E5359532E444446303100",
                    "00A404000E315041592E5359532E444446303100"}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST(LogMasking, ValueOfEachHiddenTag) {
  const Bytes pan = fromHex("4761739001010119");
  // The same eight bytes go in under three tags, so the differences come from the tag alone: 5A is
  // cut as a PAN, 9F20 is hidden whole and 9F02 is printed as it is.
  EXPECT_EQ(maskedValueHex(0x5A, pan.data(), 8), "476173******0119");
  EXPECT_EQ(maskedValueHex(0x9F20, pan.data(), 8), std::string(16, '*'));
  EXPECT_EQ(maskedValueHex(0x9F02, pan.data(), 8), "4761739001010119");
  EXPECT_TRUE(isCardholderDataTag(0x57));
  EXPECT_FALSE(isCardholderDataTag(0x5F24));
}

// The APDU trace's frames are bytes: hidden half-bytes become F, all else stays as the card sent it.
TEST(LogMasking, HiddenInPlaceForTheTrace) {
  struct Case {
    const char* name;
    const char* data;
    const char* expected;
  };
  // Data that cannot be read as TLV is left alone here, whereas maskedResponseHex hides it:
  // 1122334455667788 claims 34 bytes for tag 11 and has six.
  const Case cases[] = {
      {"PAN in a record", "700E5A0847617390010101195F340101", "700E5A08476173FFFFFF01195F340101"},
      {"track 2 after the separator", "57114761739001010119D2212201123456789F",
       "5711476173FFFFFF0119DFFFFFFFFFFFFFFFFF"},
      {"CVC3 and the rest of the checksum answer", "770F9F6102ABCD9F600212349F36020007",
       "770F9F6102FFFF9F6002FFFF9F36020007"},
      {"not BER-TLV stays", "1122334455667788", "1122334455667788"},
      {"other objects stay", "6F098407A0000000031010", "6F098407A0000000031010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = fromHex(c.data);
    hideCardDataInPlace(data.data(), static_cast<int>(data.size()));
    EXPECT_EQ(data, fromHex(c.expected));
  }
}

TEST(LogMasking, LogLinesKeepTheHexLineForm) {
  LogCapture capture;
  const Bytes pan = fromHex("4761739001010119");
  const Bytes record = fromHex("700A5A084761739001010119");
  const Bytes verify = fromHex("002000800824123FFFFFFFFFFF");
  log_tag_value("5A", 0x5A, pan.data(), 8);
  log_tlv("record", record.data(), static_cast<int>(record.size()));
  log_apdu_command("SCS SEND", verify.data(), static_cast<int>(verify.size()));
  log_apdu_response("SCS RECV", nullptr, 0);

  const auto records = capture.records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].message, "5A[8]:476173******0119");
  EXPECT_EQ(records[1].message, "record[12]:700A5A08476173******0119");
  EXPECT_EQ(records[2].message, "SCS SEND[13]:0020008008****************");
  EXPECT_EQ(records[3].message, "SCS RECV[0]:");
  // 900101 is the middle of the PAN and 24123F the start of the PIN data, so neither may turn up
  // in the log.
  EXPECT_FALSE(capture.contains("900101"));
  EXPECT_FALSE(capture.contains("24123F"));
}

TEST(LogMasking, DeepTemplatesDoNotRecurseWithoutBound) {
  // Twenty nested empty-ish templates around a PAN: the value is hidden, never printed.
  Bytes data = fromHex("5A084761739001010119");
  // Each round adds two bytes, so the 10-byte object grows to 50. The largest length written is
  // 48, within the one-byte form of BER lengths, which ends at 127.
  for (int i = 0; i < 20; ++i) {
    Bytes outer = {0x70, static_cast<uint8_t>(data.size())};
    outer.insert(outer.end(), data.begin(), data.end());
    data = outer;
  }
  const std::string masked = maskedTlvHex(data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(masked.size(), data.size() * 2);
  EXPECT_EQ(masked.find("9001"), std::string::npos);
}

}  // namespace
