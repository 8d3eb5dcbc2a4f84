// D-PAS (kernel id 6, EMV mode) and ZIP (its mag-stripe road) end to end on the bundled cards. The
// terminal's defaults give the reader limits (contactless limit 500.00, floor limit 100.00, CVM
// required limit 300.00). The D-PAS card answers GPO with its decision (above 80.00 an ARQC, above
// 200.00 an AAC): a TC signed with CDA (9F4B, no 9F26), an ARQC or AAC with the cryptogram in the
// clear; its AIP offers CDA, so an unsigned answer leaves CDA failed in the TVR. The ZIP card gives
// track data and a dCVV over the (numeric) unpredictable number and goes online; the pseudo tracks
// are rebuilt here from what the card sent, by the layout of the images.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "e2e/quick/QuickHarness.h"
#include "store/EmvConstants.h"
#include "support/HexText.h"
#include "support/ParamName.h"

namespace {

using namespace quick;
using e2e::Status;

constexpr char kPpse[] = "00A404000E325041592E5359532E444446303100";
constexpr char kSelectDpas[] = "00A4040007A000000152301000";
constexpr char kSelectZip[] = "00A4040007A000000324101000";
constexpr char kGpo[] = "80A80000";
constexpr int kNoOnline = -2;

Bytes terminal() {
  return concat({readerParameters("26", "0840"), tlv("DF20", "000000050000"), tlv("DF19", "000000010000"),
                 tlv("DF21", "000000030000")});
}

Bytes aidEntry(const char* aid) { return quick::aidEntry(aid, "0001"); }

Profile& app(Profile& p) { return p["applications"][0]; }

struct Row {
  const char* name;
  const char* profile;
  void (*change)(Profile&);
  const char* amount;
  int online;  // the issuer's answer (1, 0, -1), kNoOnline when none is expected
  Expected expected;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class DpasZipRoad : public QuickE2e, public ::testing::WithParamInterface<Row> {};

std::vector<Row> rows() {
  const char* dpas = "dpas-emv-cda.json";
  const char* zip = "zip-magstripe.json";
  // The signed record, then the issuer's certificates the issuing tool wrote in SFI 2.
  const std::vector<std::string> dpasFull = {kPpse, kSelectDpas, kGpo, "00B2010C00", "00B2011400", "00B2021400"};
  const std::vector<std::string> dpasGpo = {kPpse, kSelectDpas, kGpo};
  const std::vector<std::string> zipFull = {kPpse, kSelectZip, kGpo, "00B2010C00"};
  const std::vector<std::string> zipGpo = {kPpse, kSelectZip, kGpo};
  auto noCardDecline = [](Profile& p) { app(p)["quick"]["rules"].erase(0); };
  const std::vector<Status> dpasOffline = {{1, EMV_READ_APP_DATA}, {1, EMV_DATA_AUTH}};
  auto dpasThen = [&](std::initializer_list<Status> more) {
    std::vector<Status> out = dpasOffline;
    out.insert(out.end(), more);
    return out;
  };
  return {
      {"D-PAS approved offline with CDA", dpas, nullptr, "5000", kNoOnline,
       {dpasThen({{2, COMPLETE_APPROVE_OFFLINE}}), dpasFull, "0000000000", "FFFFFFFFFF", "8800", "40", {},
        kOutcomeUntouched, kNoError}},
      {"D-PAS card asks online, issuer approves", dpas, nullptr, "9000", 1,
       {dpasThen({{1, EMV_PROCESS_ONLINE}, {2, COMPLETE_APPROVE_ONLINE}}), dpasFull, "0400000000", "FFFFFFFFFF",
        "8800", "80", {}, kOutcomeUntouched, kNoError}},
      {"D-PAS over the floor limit, issuer declines", dpas, nullptr, "12000", 0,
       {dpasThen({{1, EMV_PROCESS_ONLINE}, {2, COMPLETE_DECLINE_ONLINE}}), dpasFull, "0400008000", "FFFFFFFFFF",
        "8800", "80", {}, kOutcomeUntouched, kNoError}},
      {"D-PAS issuer unreachable", dpas, nullptr, "9000", -1,
       {dpasThen({{1, EMV_PROCESS_ONLINE}, {2, COMPLETE_DECLINE_OFFLINE}}), dpasFull, "0400000000", "FFFFFFFFFF",
        "8800", "80", {}, kOutcomeUntouched, kNoError}},
      // Unreachable issuer with CPR byte 2 bit 0x80: the card wants the transaction ended.
      {"D-PAS issuer unreachable, card asks to end", dpas,
       [](Profile& p) { app(p)["gpo"]["extra"]["9F71"] = "0080"; }, "9000", -1,
       {dpasThen({{1, EMV_PROCESS_ONLINE}, {0, ERR_CONTACTLESS_TERMINATED}}), dpasFull, "0400000000", "FFFFFFFFFF",
        "8800", "80", {}, kOutcomeUntouched, kNoError}},
      {"D-PAS card declines", dpas, nullptr, "25000", kNoOnline,
       {dpasThen({{2, COMPLETE_DECLINE_OFFLINE}}), dpasFull, "0400008000", "FFFFFFFFFF", "8800", "00", {},
        kOutcomeUntouched, kNoError}},
      {"D-PAS CVM required, no CVM the card allows", dpas, noCardDecline, "30000", kNoOnline,
       {dpasThen({{0, ERR_CONTACTLESS_TERMINATED}}), dpasFull, "0400008000", "FFFFFFFFFF", "C800", "80", {},
        kOutcomeUntouched, kNoError}},
      {"D-PAS CVM required, the card asks for a signature", dpas,
       [](Profile& p) {
         app(p)["quick"]["rules"].erase(0);
         app(p)["gpo"]["extra"]["9F71"] = "4000";
       },
       "30000", 1,
       {dpasThen({{1, EMV_PROCESS_ONLINE}, {2, COMPLETE_APPROVE_ONLINE}}), dpasFull, "0400008000", "FFFFFFFFFF",
        "C800", "80", {}, kOutcomeUntouched, kNoError}},
      {"D-PAS at the contactless limit", dpas, nullptr, "50000", kNoOnline,
       // The PPSE answer is refused: END APPLICATION with a UI request, L2 parsing error, message 1C.
       {{{0, ERR_SELECT_FAILED}}, {kPpse}, "0000000000", "FFFFFFFFFF", "0000", "", {SIGNAL_OUTCOME},
        "40F0F0F090F0FF00", "00040000001C"}},
      {"D-PAS CDA fails on a changed signed record", dpas,
       [](Profile& p) { app(p)["records"][0]["data"]["5F24"] = "301130"; }, "5000", kNoOnline,
       {dpasThen({{2, COMPLETE_DECLINE_OFFLINE}}), dpasFull, "0400000000", "FFFFFFFFFF", "8800", "40", {},
        kOutcomeUntouched, kNoError}},
      {"D-PAS hostile GPO answer (AIP cut short)", dpas, [](Profile& p) { app(p)["gpo"]["raw"] = "7703820120"; },
       "5000", kNoOnline,
       {{{0, ERR_CONTACTLESS_TERMINATED}}, dpasGpo, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched,
        kNoError}},
      {"D-PAS GPO refused with 6986: see phone", dpas, [](Profile& p) { app(p)["forcedStatus"] = {{"80A8", "6986"}}; },
       "5000", kNoOnline,
       {{{0, ERR_SEE_PHONE}}, dpasGpo, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched, kNoError}},
      {"D-PAS GPO refused with 6984", dpas, [](Profile& p) { app(p)["forcedStatus"] = {{"80A8", "6984"}}; }, "5000",
       kNoOnline,
       {{{0, ERR_CONTACTLESS_TERMINATED}}, dpasGpo, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched,
        kNoError}},
      {"ZIP goes online, issuer approves", zip, nullptr, "5000", 1,
       {{{1, EMV_PROCESS_ONLINE}, {2, COMPLETE_APPROVE_ONLINE}}, zipFull, "0000000000", "FFFFFFFFFF", "0000", "", {},
        kOutcomeUntouched, kNoError}},
      {"ZIP over the floor limit, issuer declines", zip, nullptr, "12000", 0,
       {{{1, EMV_PROCESS_ONLINE}, {2, COMPLETE_DECLINE_ONLINE}}, zipFull, "0000008000", "FFFFFFFFFF", "0000", "", {},
        kOutcomeUntouched, kNoError}},
      {"ZIP issuer unreachable", zip, nullptr, "5000", -1,
       {{{1, EMV_PROCESS_ONLINE}, {2, COMPLETE_DECLINE_OFFLINE}}, zipFull, "0000000000", "FFFFFFFFFF", "0000", "", {},
        kOutcomeUntouched, kNoError}},
      {"ZIP at the contactless limit", zip, nullptr, "50000", kNoOnline,
       // The PPSE answer is refused: END APPLICATION with a UI request, L2 parsing error, message 1C.
       {{{0, ERR_SELECT_FAILED}}, {kPpse}, "0000000000", "FFFFFFFFFF", "0000", "", {SIGNAL_OUTCOME},
        "40F0F0F090F0FF00", "00040000001C"}},
      {"ZIP GPO with another AFL", zip, [](Profile& p) {
         app(p)["gpo"]["afl"] = "08010101";
       },
       "5000", kNoOnline,
       {{{0, ERR_CONTACTLESS_TERMINATED}}, zipGpo, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched,
        kNoError}},
      {"ZIP PDOL without the unpredictable number", zip, [](Profile& p) {
         app(p)["fci"]["9F38"] = "9F0206";
         app(p).erase("quick");
       }, "5000",
       kNoOnline,
       {{{0, ERR_CONTACTLESS_TERMINATED}}, {kPpse, kSelectZip}, "0000000000", "FFFFFFFFFF", "0000", "", {},
        kOutcomeUntouched, kNoError}},
      {"ZIP FCI without an application version", zip,
       [](Profile& p) { app(p)["fci"]["BF0C"] = {{"9F5A", "0102"}}; }, "5000", kNoOnline,
       {{{0, ERR_CONTACTLESS_TERMINATED}}, {kPpse, kSelectZip}, "0000000000", "FFFFFFFFFF", "0000", "", {},
        kOutcomeUntouched, kNoError}},
      {"ZIP card leaves the field at READ RECORD", zip,
       [](Profile& p) { app(p)["quick"]["leaveFieldAt"] = "00B2"; }, "5000", kNoOnline,
       {{{0, ERR_CARD_COMMAND}}, zipFull, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched, kNoError}},
  };
}

TEST_P(DpasZipRoad, Transaction) {
  const Row& r = GetParam();
  Profile profile = bundled(r.profile);
  if (r.change) r.change(profile);
  const std::string path = write(profile);
  configure(terminal(), {aidEntry("A0000001523010"), aidEntry("A0000003241010")}, path);
  tap(path, r.amount);
  OnlineAnswer answer;
  answer.result = r.online;
  const std::vector<Status> records = run(r.online == kNoOnline ? nullptr : &answer);
  expectTransaction(r.expected, records);
}

INSTANTIATE_TEST_SUITE_P(Rows, DpasZipRoad, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return testsupport::caseName(info.param.name); });

}  // namespace

namespace {

using testsupport::fromHex;

// The image with its longitudinal redundancy check: the exclusive OR of every character from the
// start sentinel through the end sentinel.
std::string withLrc(const std::string& image) {
  char lrc = 0;
  for (char c : image) lrc = static_cast<char>(lrc ^ c);
  return image + lrc;
}

std::string ascii(const std::string& hex) {
  const Bytes b = fromHex(hex);
  return std::string(b.begin(), b.end());
}

// The value of a data object in a card answer (hex), found by its tag and a one-byte length.
std::string valueIn(const std::string& answer, const std::string& tagHex) {
  for (size_t at = answer.find(tagHex); at != std::string::npos; at = answer.find(tagHex, at + 2)) {
    if (at % 2 != 0) continue;
    const size_t length = std::stoul(answer.substr(at + tagHex.size(), 2), nullptr, 16);
    return answer.substr(at + tagHex.size() + 2, length * 2);
  }
  return "";
}

// The mag-stripe roads of kernel id 6: ZIP, and a D-PAS card on a reader that offers mag-stripe
// (TTQ byte 1 bit 0x80) with an application version (9F7D) in its FCI and a PDOL asking one byte of
// unpredictable number (9F37 01).
struct TrackRow {
  const char* name;
  bool dpas;
};

void PrintTo(const TrackRow& r, std::ostream* os) { *os << r.name; }

class MagStripeTracks : public QuickE2e, public ::testing::WithParamInterface<TrackRow> {};

TEST_P(MagStripeTracks, PseudoTracksCarryTheCardsDcvvAndTheUnpredictableNumber) {
  const TrackRow& row = GetParam();
  Profile profile = bundled("zip-magstripe.json");
  Bytes reader = terminal();
  if (row.dpas) {
    Profile& a = app(profile);
    a["aid"] = "A0000001523010";
    a["fci"]["50"] = "44504153204D5347";
    a["fci"]["9F38"] = "9F66049F02069F03069F1A025F2A029A039C019F3701";
    a["directoryEntry"]["50"] = "44504153204D5347";
    reader[3] = 0xA6;  // the value of 9F66, the first object
  }
  const std::string path = write(profile);
  configure(reader, {aidEntry("A0000001523010"), aidEntry("A0000003241010")}, path);
  tap(path, "5000");
  OnlineAnswer approved;
  EXPECT_EQ(statusText(run(&approved)), "1/8 2/2");
  EXPECT_EQ(commandsAsGiven(),
            (std::vector<std::string>{kPpse, row.dpas ? kSelectDpas : kSelectZip, kGpo, "00B2010C00"}));

  // The unpredictable number closes the PDOL data; the reader makes it numeric.
  const std::string pdolData = gpoData();
  const std::string un = pdolData.substr(pdolData.size() - (row.dpas ? 2 : 8));
  EXPECT_EQ(un.find_first_not_of("0123456789"), std::string::npos) << un;
  if (row.dpas) {
    EXPECT_EQ(pdolData.substr(0, 8), "A6000000");
  }
  std::string record;
  for (const e2e::Exchange& e : exchanges()) {
    if (e.command == "00B2010C00") record = e.response;
  }
  const std::string dcvvBytes = valueIn(record, "9F7E");
  ASSERT_EQ(dcvvBytes.size(), 6u);
  std::string dcvv;
  for (size_t i = 0; i < 6; i += 2) dcvv += static_cast<char>('0' + std::stoi(dcvvBytes.substr(i, 2), nullptr, 16));
  EXPECT_EQ(tag(0x9F7E), dcvvBytes);
  // No ATC on this card: the images carry 001.
  const std::string atc3 = "001";

  // Track 2 from 57 = 6011000000000012 D 3012 201 12345 0000 F (a PAN of 16 digits): ZIP writes the
  // PAN, '=' and the 12 characters after the separator; D-PAS the first 29 characters, its
  // separator D kept; then dCVV, ATC and two UN characters.
  const std::string head2 = row.dpas ? ";6011000000000012D301220112345" : ";6011000000000012=301220112345";
  const std::string track2 = withLrc(head2 + dcvv + atc3 + un.substr(0, 2) + "?");
  int result = 0;
  EXPECT_EQ(pseudoTrack(2, &result), track2);
  EXPECT_EQ(result, static_cast<int>(track2.size()));

  // Track 1 from 56, whose second '^' is at 32: its first 40 characters, zeros up to 52, the five
  // characters after them at 53 to 57, then dCVV, ATC and the UN of the bytes the DOL asked for.
  const std::string track1Data = ascii(valueIn(record, "56"));
  ASSERT_EQ(track1Data.find('^', track1Data.find('^') + 1), 32u);
  const std::string track1 = withLrc("%" + track1Data.substr(0, 40) + std::string(12, '0') + track1Data.substr(40, 5) +
                                     dcvv + atc3 + un + "?");
  EXPECT_EQ(pseudoTrack(1, &result), track1);
  EXPECT_EQ(result, static_cast<int>(track1.size()));
}

const TrackRow kTrackRows[] = {{"ZIP", false}, {"D-PAS mag-stripe", true}};

INSTANTIATE_TEST_SUITE_P(Rows, MagStripeTracks, ::testing::ValuesIn(kTrackRows),
                         [](const ::testing::TestParamInfo<TrackRow>& info) { return testsupport::caseName(info.param.name); });

class ZipTracks : public QuickE2e {};

// A ZIP image is not made for a D-PAS transaction in EMV mode.
TEST_F(ZipTracks, NoPseudoTrackInEmvMode) {
  const std::string path = write(bundled("dpas-emv-cda.json"));
  configure(terminal(), {aidEntry("A0000001523010")}, path);
  tap(path, "5000");
  EXPECT_EQ(statusText(run()), "1/3 1/4 2/1");
  int result = 0;
  EXPECT_EQ(pseudoTrack(1, &result), "");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(pseudoTrack(2, &result), "");
  EXPECT_EQ(result, -1);
}

}  // namespace

namespace {

// D-PAS chooses the CVM from the card's Card Processing Requirements (9F71) when the amount
// reaches the CVM required limit (300.00, TTQ byte 2 bit 0x40); the reader offers signature (TTQ
// byte 1 bit 0x02) and no consumer device CVM. The card goes online (its decline rule is taken out).
struct CvmRow {
  const char* name;
  const char* cpr;
  const char* amount;
  const char* records;  // the status records
  const char* cvmResults;
  int signature;
  const char* tsi;
  bool onlinePinCapable = false;  // the AID entry's DF18
};

void PrintTo(const CvmRow& r, std::ostream* os) { *os << r.name; }

class DpasCvm : public QuickE2e, public ::testing::WithParamInterface<CvmRow> {};

TEST_P(DpasCvm, CardProcessingRequirementsChooseTheCvm) {
  const CvmRow& r = GetParam();
  Profile profile = bundled("dpas-emv-cda.json");
  app(profile)["quick"]["rules"].erase(0);
  app(profile)["gpo"]["extra"]["9F71"] = r.cpr;
  const std::string path = write(profile);
  const Bytes entry = r.onlinePinCapable ? concat({aidEntry("A0000001523010"), tlv("DF18", "01")}) : aidEntry("A0000001523010");
  configure(terminal(), {entry}, path);
  tap(path, r.amount);
  OnlineAnswer approved;
  EXPECT_EQ(statusText(run(&approved)), r.records);
  EXPECT_EQ(tag(0x9F34), r.cvmResults);
  EXPECT_EQ(more().isNeedSignature(), r.signature);
  EXPECT_EQ(tag(0x9B), r.tsi);
}

const CvmRow kCvmRows[] = {
    {"below the CVM limit nothing is recorded", "0000", "9000", "1/3 1/4 1/8 2/2", "000000", 0, "8800"},
    {"below the CVM limit the card may still want a signature", "4000", "9000", "1/3 1/4 1/8 2/2", "1E0000", 1,
     "C800"},
    {"signature required", "4000", "30000", "1/3 1/4 1/8 2/2", "1E0000", 1, "C800"},
    {"no CVM required", "0001", "30000", "1/3 1/4 1/8 2/2", "1F0002", 0, "C800"},
    // Byte 2's signature bit counts only beside byte 1's online PIN.
    {"signature in byte 2 alone", "0002", "30000", "1/3 1/4 0/38", "000000", 0, "C800"},
    {"nothing acceptable", "0000", "30000", "1/3 1/4 0/38", "000000", 0, "C800"},
    {"online PIN required, reader without online PIN", "8000", "30000", "1/3 1/4 0/38", "000000", 0, "C800"},
    // The reader then waits for the online PIN, as at the online PIN step of a contact card.
    {"online PIN required", "8000", "30000", "1/3 1/4 1/6", "020000", 0, "C800", true},
};

INSTANTIATE_TEST_SUITE_P(Rows, DpasCvm, ::testing::ValuesIn(kCvmRows),
                         [](const ::testing::TestParamInfo<CvmRow>& info) { return testsupport::caseName(info.param.name); });

}  // namespace

namespace {

// Long card data on the ZIP road: an image that fits the work areas (80 characters for track 1, 40
// for track 2) is built; one that would not is refused (-1) with the caller's buffer untouched.
struct LongRow {
  const char* name;
  const char* track1Data;  // 56 as text
  const char* track2Data;  // 57 as hex
  int track1Length;        // -1 refused
  int track2Length;
};

void PrintTo(const LongRow& r, std::ostream* os) { *os << r.name; }

class ZipLongData : public QuickE2e, public ::testing::WithParamInterface<LongRow> {};

TEST_P(ZipLongData, ImagesStayInTheirWorkAreas) {
  const LongRow& r = GetParam();
  Profile profile = bundled("zip-magstripe.json");
  std::string hex56;
  for (const char c : std::string(r.track1Data)) hex56 += testsupport::toHex(reinterpret_cast<const uint8_t*>(&c), 1);
  app(profile)["records"][0]["data"]["56"] = hex56;
  app(profile)["records"][0]["data"]["57"] = r.track2Data;
  const std::string path = write(profile);
  configure(terminal(), {aidEntry("A0000003241010")}, path);
  tap(path, "5000");
  OnlineAnswer approved;
  EXPECT_EQ(statusText(run(&approved)), "1/8 2/2");
  for (int which : {1, 2}) {
    uint8_t image[128];
    std::memset(image, 0xAA, sizeof image);
    const int n = (which == 1 ? more().pseudoTrack1 : more().pseudoTrack2)(image, sizeof image);
    EXPECT_EQ(n, which == 1 ? r.track1Length : r.track2Length) << "track " << which;
    const size_t untouchedFrom = n > 0 ? static_cast<size_t>(n) : 0;
    for (size_t i = untouchedFrom; i < sizeof image; ++i) {
      ASSERT_EQ(image[i], 0xAA) << "track " << which << " wrote at " << i;
    }
    if (n > 0) {
      EXPECT_EQ(image[0], which == 1 ? '%' : ';');
      EXPECT_EQ(image[n - 2], '?');
    }
  }
}

const LongRow kLongRows[] = {
    // Second '^' at 46: the first 59 characters of 56, then dCVV, ATC, 8 UN characters: 76 in all.
    {"second separator beyond 43", "B6011000000000012^ABCDEFGHIJKLMNOPQRSTUVWXYZ/A^30122011234567890",
     "6011000000000012D3012201123450000F", 76, 40},
    // 57 of 19 bytes without padding: PAN, '=', 12 characters, fields: exactly 40.
    {"track 2 of 19 bytes", "B6011000000000012^ZIP/CARDHOLDER^301220112345000000000",
     "6011000000000012D301220112345678901234", 74, 40},
    // A 19-digit PAN and 56 of 76 characters: both images would outgrow their areas.
    {"19-digit PAN and a full track 1", "B6011000000000000012^ABCDEFGHIJKLMNOPQR^301220112345678901234567890123456789",
     "6011000000000000012D3012201123451234", -1, -1},
};

INSTANTIATE_TEST_SUITE_P(Rows, ZipLongData, ::testing::ValuesIn(kLongRows),
                         [](const ::testing::TestParamInfo<LongRow>& info) { return testsupport::caseName(info.param.name); });

}  // namespace

namespace {

// D-PAS online PIN: the transaction waits at the online PIN step, then goes online with the PIN.
TEST_F(QuickE2e, DpasOnlinePinThenTheIssuer) {
  Profile profile = bundled("dpas-emv-cda.json");
  app(profile)["quick"]["rules"].erase(0);
  app(profile)["gpo"]["extra"]["9F71"] = "8000";
  const std::string path = write(profile);
  configure(terminal(), {concat({aidEntry("A0000001523010"), tlv("DF18", "01")})}, path);
  tap(path, "30000");
  EXPECT_EQ(statusText(run()), "1/3 1/4 1/6");
  auto pinEntered = reinterpret_cast<int (*)(int)>(dlsym(kernel().handle, "emv_set_online_pin_entered"));
  ASSERT_NE(pinEntered, nullptr);
  EXPECT_EQ(pinEntered(1), 0);
  OnlineAnswer approved;
  EXPECT_EQ(statusText(run(&approved)), "1/8 2/2");
  // CDA failed (the ARQC comes unsigned), online PIN entered, floor limit exceeded.
  EXPECT_EQ(tag(0x95), "0400048000");
  EXPECT_EQ(tag(0x9B), "C800");
  EXPECT_EQ(tag(0x9F34), "020000");
}

}  // namespace
