// Pseudo magnetic-stripe track images after an ExpressPay or D-PAS / ZIP mag-stripe transaction.
// The expected images are written out by hand from the card data of each case; the LRC byte of
// the D-PAS / ZIP images is the XOR of the characters from the start sentinel through the end
// sentinel, computed here by a plain loop.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "steps/completion/PseudoTrack.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TLVFORMAT.h"
#include "support/LogCapture.h"
#include "support/StepTestSupport.h"
#include "support/ParamName.h"

namespace {

using steptest::fromHex;

std::string withLrc(const std::string& text) {
  uint8_t lrc = 0;
  for (char c : text) lrc ^= static_cast<uint8_t>(c);
  return text + static_cast<char>(lrc);
}

std::string asciiHex(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0x0F]);
  }
  return out;
}

using Setup = std::function<void(EMVDataControl&)>;

void setTag(EMVDataControl& data, int index, const std::string& hex) {
  const std::vector<uint8_t> value = fromHex(hex);
  ASSERT_EQ(data.putTagData(index, value.data(), static_cast<int>(value.size())), 1) << hex;
}

// ExpressPay card data: a 15-digit PAN, name, expiry 2512, service code 201 in 57, ATC 42,
// unpredictable number ending 3C4D, cryptogram ending 0F4240 (1,000,000: AC5 00000).
void expressPayCard(EMVDataControl& d) {
  setTag(d, TAG_PAN, "374245455400001F");
  setTag(d, TAG_5F20, asciiHex("TEST/CARD"));
  setTag(d, TAG_ApplicationExpirationDate, "251231");
  setTag(d, TAG_Track2EquivalentData, "374245455400001D2512201123456789");
  setTag(d, TAG_9F36, "002A");
  setTag(d, TAG_9F37, "1A2B3C4D");
  setTag(d, TAG_9F26, "11223344550F4240");
}

// D-PAS / ZIP card data: 16-digit PAN, expiry 2512, service code 201, discretionary data 12345.
constexpr char kTrack2Pan16[] = "6011111111111117D251220112345F";
const std::string kTrack1Name15 = "B6011111111111117^CARDHOLDER/TEST^2512201123456789";

Setup dpas(uint8_t mode, const std::string& track2, const std::string& track1, const char* dcvv7E,
           const char* dcvv80 = nullptr) {
  return [=](EMVDataControl& d) {
    // The configuration refresh removes the terminal's 9F7E for D-PAS; the card may send its own.
    d.removeTag(TAG_9F7E);
    d.removeTag(TAG_9F80);
    d.dpasMode = mode;
    if (!track2.empty()) setTag(d, TAG_Track2EquivalentData, track2);
    if (!track1.empty()) setTag(d, TAG_56, asciiHex(track1));
    if (dcvv7E != nullptr) setTag(d, TAG_9F7E, dcvv7E);
    if (dcvv80 != nullptr) setTag(d, TAG_9F80, dcvv80);
    setTag(d, TAG_9F36, "0005");
    setTag(d, TAG_9F37, "5A6B7C8D");
  };
}

Setup also(Setup first, Setup then) {
  return [=](EMVDataControl& d) {
    first(d);
    then(d);
  };
}

struct Case {
  const char* name;
  int kernel;
  int path;
  int track;  // 1 or 2
  Setup setup;
  int capacity;
  int result;
  std::string image;  // when the result is a length
  const char* log;    // a line that must have been logged, or nullptr
  const char* notLogged;  // text no log line may hold, or nullptr
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kExpressPayTrack1 =
    std::string("%B374245455400001^TEST/CARD            00042^25122013C4D00000?");
const std::string kExpressPayTrack2 = ";374245455400001=25122013C4D0000000042?";

std::vector<Case> cases() {
  const Setup express = expressPayCard;
  const Setup noop = [](EMVDataControl&) {};
  return {
      // Which transactions qualify.
      {"ExpressPay on the qPBOC path", K4_AE, QPBOC_PATH, 1, express, 100, -1, "", nullptr, nullptr},
      {"contact transaction", K0_CONTACT, MSD_PATH, 2, express, 100, -1, "", nullptr, nullptr},
      {"payWave mag-stripe", K3_VISA, MSD_PATH, 2, noop, 100, -1, "", nullptr, nullptr},
      {"ExpressPay track 1 without a cryptogram", K4_AE, MSD_PATH, 1,
       also(express, [](EMVDataControl& d) { d.removeTag(TAG_9F26); }), 100, -1, "", nullptr, nullptr},
      {"ExpressPay track 1 without a PAN", K4_AE, MSD_PATH, 1,
       also(express, [](EMVDataControl& d) { d.removeTag(TAG_PAN); }), 100, -1, "", nullptr, nullptr},
      {"D-PAS track 1 without Track 1 Data", K6_DPAS, MSD_PATH, 1, dpas(1, kTrack2Pan16, "", nullptr), 100, -1, "",
       nullptr, nullptr},
      {"D-PAS track 2 without Track 2 Equivalent Data", K6_DPAS, MSD_PATH, 2, dpas(1, "", kTrack1Name15, nullptr), 100,
       -1, "", nullptr, nullptr},
      // ExpressPay images and their buffers.
      {"ExpressPay track 1", K4_AE, MSD_PATH, 1, express, 62, 62, kExpressPayTrack1, "emv_generate_pseudo_track1",
       "374245455400001"},
      {"ExpressPay track 1 into 61 bytes", K4_AE, MSD_PATH, 1, express, 61, 0, "",
       "emv_generate_pseudo_track1: return 0", nullptr},
      {"ExpressPay track 2", K4_AE, MSD_PATH, 2, express, 39, 39, kExpressPayTrack2, "Track2:;374245*****0001=",
       "374245455400001"},
      {"ExpressPay track 2 into 38 bytes", K4_AE, MSD_PATH, 2, express, 38, 0, "", nullptr,
       "emv_generate_pseudo_track2: return 0"},
      {"ExpressPay cryptogram and ATC digits", K4_AE, MSD_PATH, 2,
       also(express,
            [](EMVDataControl& d) {
              setTag(d, TAG_9F26, "112233445501E240");  // 123456: AC5 23456
              setTag(d, TAG_9F36, "FFFF");              // 65535
            }),
       39, 39, ";374245455400001=25122013C4D2345665535?", nullptr, nullptr},
      {"ExpressPay short PAN is padded with F", K4_AE, MSD_PATH, 2,
       also(express, [](EMVDataControl& d) { setTag(d, TAG_PAN, "12345678"); }), 39, 39,
       ";12345678FFFFFFF=25122013C4D0000000042?", nullptr, nullptr},
      {"ExpressPay long name is cut", K4_AE, MSD_PATH, 1,
       also(express, [](EMVDataControl& d) { setTag(d, TAG_5F20, asciiHex("ABCDEFGHIJKLMNOPQRSTUVWXYZ")); }), 62, 62,
       "%B374245455400001^ABCDEFGHIJKLMNOPQRSTU00042^25122013C4D00000?", nullptr, nullptr},
      // D-PAS / ZIP track 2.
      {"ZIP track 2 without dCVV", K6_DPAS, MSD_PATH, 2, dpas(0, kTrack2Pan16, "", nullptr), 32, 32,
       withLrc(";6011111111111117=251220112345?"), "Track2:;601111******1117=************?", "6011111111111117"},
      {"D-PAS track 2 without dCVV keeps the separator D", K6_DPAS, MSD_PATH, 2, dpas(1, kTrack2Pan16, "", nullptr), 32,
       32, withLrc(";6011111111111117D251220112345?"), nullptr, nullptr},
      {"D-PAS track 2 into a buffer one byte short", K6_DPAS, MSD_PATH, 2, dpas(1, kTrack2Pan16, "", nullptr), 31, 0,
       "", "emv_generate_pseudo_track2: return 0", nullptr},
      // The dCVV is a card verification value: its log lines are masked, raw and as characters.
      {"D-PAS track 2 with dCVV", K6_DPAS, MSD_PATH, 2, dpas(1, kTrack2Pan16, "", "070309"), 40, 40,
       withLrc(";6011111111111117D2512201123457390055A?"), "dcvv:[3]:******", "373339"},
      {"D-PAS track 2 with dCVV, raw bytes unlogged", K6_DPAS, MSD_PATH, 2, dpas(1, kTrack2Pan16, "", "070309"), 40,
       40, withLrc(";6011111111111117D2512201123457390055A?"), "bdcvv:[3]:******", "070309"},
      {"ZIP track 2 with dCVV", K6_DPAS, MSD_PATH, 2, dpas(0, kTrack2Pan16, "", "070309"), 40, 40,
       withLrc(";6011111111111117=2512201123457390055A?"), "Found 9F7E", nullptr},
      {"D-PAS track 2 with dCVV from 9F80", K6_DPAS, MSD_PATH, 2, dpas(1, kTrack2Pan16, "", nullptr, "010203"), 40, 40,
       withLrc(";6011111111111117D2512201123451230055A?"), "Found 9F80", nullptr},
      {"D-PAS track 2 with dCVV, 15-digit PAN", K6_DPAS, MSD_PATH, 2,
       dpas(1, "371234567890123D2512201123456789", "", "070309"), 40, 40,
       withLrc(";371234567890123D25122010123457390055A?"), nullptr, nullptr},
      {"ZIP track 2 with dCVV, 15-digit PAN", K6_DPAS, MSD_PATH, 2,
       dpas(0, "371234567890123D2512201123456789", "", "070309"), 40, 40,
       withLrc(";371234567890123=25122010123457390055A?"), nullptr, nullptr},
      {"D-PAS track 2 with dCVV without an ATC", K6_DPAS, MSD_PATH, 2,
       also(dpas(1, kTrack2Pan16, "", "070309"), [](EMVDataControl& d) { d.removeTag(TAG_9F36); }), 40, 40,
       withLrc(";6011111111111117D2512201123457390015A?"), nullptr, nullptr},
      {"D-PAS track 2 with dCVV and a 19-digit PAN is refused", K6_DPAS, MSD_PATH, 2,
       dpas(1, "6011111111111111117D2512201F", "", "070309"), 100, -1, "", "image longer than a track", nullptr},
      {"D-PAS track 2 of 19 bytes without padding is refused", K6_DPAS, MSD_PATH, 2,
       dpas(1, "6011111111111111117D251220112345678901", "", nullptr), 100, -1, "", nullptr, nullptr},
      // D-PAS / ZIP track 1.
      {"D-PAS track 1 without dCVV", K6_DPAS, MSD_PATH, 1, dpas(1, "", kTrack1Name15, nullptr), 100, 53,
       withLrc("%" + kTrack1Name15 + "?"), "Track1 secondSepOffset = 33", "6011111111111117"},
      {"D-PAS track 1 with dCVV", K6_DPAS, MSD_PATH, 1, dpas(1, "", kTrack1Name15, "070309"), 100, 68,
       withLrc("%B6011111111111117^CARDHOLDER/TEST^2512201" + std::string(11, '0') + "12345" + "7390055A?"), nullptr,
       nullptr},
      {"D-PAS track 1 with the second ^ at position 20", K6_DPAS, MSD_PATH, 1,
       also(dpas(1, "", "B4111111111111111^AB^251220199988776655", "070309"),
            [](EMVDataControl& d) { d.unpredictableNumberLength = 4; }),
       100, 74, withLrc("%B4111111111111111^AB^2512201" + std::string(24, '0') + "99988" + "7390055A6B7C8D?"),
       nullptr, nullptr},
      {"D-PAS track 1 with a long name", K6_DPAS, MSD_PATH, 1,
       dpas(1, "", "B6011111111111117^ABCDEFGHIJKLMNOPQRSTUVWXYZ^251220112345678901234", "070309"), 100, 68,
       withLrc("%B6011111111111117^ABCDEFGHIJKLMNOPQRSTUVWXYZ^251220112345" + std::string("7390055A?")), nullptr,
       nullptr},
      {"D-PAS track 1 of 70 characters keeps its tail", K6_DPAS, MSD_PATH, 1,
       dpas(1, "", "B6011111111111117^ABCDEFGHIJKLMNOPQRSTUVWXY^2512201ABCDEFGHIJKLMNOPQRS", "070309"), 100, 74,
       withLrc("%B6011111111111117^ABCDEFGHIJKLMNOPQRSTUVWXY^2512201" + std::string("0") + "ABCDE" + "7390055A" +
               "NOPQRS?"),
       nullptr, nullptr},
      {"D-PAS track 1 too long for a track is refused", K6_DPAS, MSD_PATH, 1,
       dpas(1, "", "B4111111111111111^AB^2512201" + std::string(48, '9'), "070309"), 200, -1, "",
       "image longer than a track", nullptr},
      {"ZIP track 1 into a buffer one byte short", K6_DPAS, MSD_PATH, 1, dpas(0, "", kTrack1Name15, "070309"), 67, 0,
       "", "emv_generate_pseudo_track1: return 0", nullptr},
  };
}

class PseudoTrack : public steptest::KernelIdSuite<Case> {};

TEST_P(PseudoTrack, BuildsTheImage) {
  const Case& c = GetParam();
  LogCapture logs;
  EMVDataControl data;
  setTlvKernelId(c.kernel);
  data.kernelID = c.kernel;
  data.pbocProcessPath = c.path;
  c.setup(data);

  std::vector<uint8_t> buffer(static_cast<size_t>(c.capacity) + 8, 0xEE);
  const int result = c.track == 1 ? buildPseudoTrack1(data, buffer.data(), c.capacity)
                                  : buildPseudoTrack2(data, buffer.data(), c.capacity);
  ASSERT_EQ(result, c.result);
  const size_t written = result > 0 ? static_cast<size_t>(result) : 0;
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(written)), c.image);
  // Nothing past the image, and nothing at all on a refusal.
  for (size_t i = written; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
  if (c.log != nullptr) {
    EXPECT_TRUE(logs.contains(c.log)) << c.log;
  }
  if (c.notLogged != nullptr) {
    EXPECT_FALSE(logs.contains(c.notLogged)) << c.notLogged;
  }
}

using testsupport::caseName;

INSTANTIATE_TEST_SUITE_P(Cases, PseudoTrack, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return caseName(info.param.name); });

}  // namespace
