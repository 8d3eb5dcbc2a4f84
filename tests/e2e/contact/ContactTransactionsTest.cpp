// Contact transactions from card insertion to the final decision, one row each, through the
// kernel's exported interface and its process thread. Every row asserts the final status record,
// TVR 95, TSI 9B, CVM Results 9F34, the cryptogram type of each GENERATE AC, the pauses answered
// and the commands the card got.
//
// The expected TVR, TSI and CVM Results are derived by hand from EMV 4.3 Book 3 (Annex C3-C6) for
// the row's card and terminal; the terminal is attended (22), offline capable, with a floor limit
// of 200.00, TAC Default DC4000A800, TAC Denial 0010000000 and TAC Online DC4004F800 unless a row
// says otherwise. The cards' IACs: Default F040008800, Denial 0010000000, Online F040009800. The
// cards decline a failed SDA/DDA and send amounts above 1000.00 online; at the second GENERATE AC
// they approve 00, 10, 11 and Y3.

#include <gtest/gtest.h>

#include "CardCrypto.h"
#include "CaKeyFile.h"
#include "ContactHarness.h"
#include "store/EmvConstants.h"

namespace contacttest {
namespace {

using Apdus = std::vector<std::string>;

Apdus join(std::initializer_list<Apdus> parts) {
  Apdus out;
  for (const Apdus& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Selection through the PSE, initiation, and the five records every bundled card's AFL names.
Apdus pseStart(const std::string& aid) {
  return {"SELECT PSE", "READ RECORD 1/1", "READ RECORD 1/2", "SELECT " + aid, "GPO",
          "READ RECORD 1/1", "READ RECORD 2/1", "READ RECORD 2/2", "READ RECORD 3/1", "READ RECORD 3/2"};
}

constexpr char kSdaAid[] = "A0000000031010";
constexpr char kCdaAid[] = "A0000000041010";
constexpr char kSmAid[] = "A000000333010101";
constexpr char kSdaCard[] = "contact-t1-pse-sda.json";
constexpr char kDdaCard[] = "contact-t0-aidlist-dda.json";
constexpr char kCdaCard[] = "contact-cda.json";
constexpr char kSmCard[] = "contact-sm2-cda.json";

// PUT DATA commands with secure messaging (4-byte MAC) the virtual card accepts after a cryptogram.
const std::string kPutData9F53 = "84DA9F5306" "AABB" "11223344";
const std::string kPutData9F54 = "84DA9F5406" "CCDD" "11223344";
const std::string kPutData9F55 = "84DA9F5506" "EEFF" "11223344";

struct Row {
  const char* name;
  CardSpec card;
  std::function<void(TerminalSpec&)> terminal;
  OnlineAnswer online;
  int status;
  int info;
  const char* tvr;
  const char* tsi;
  const char* cvmResults;
  std::vector<std::string> cryptograms;
  std::vector<int> pauses;
  Apdus apdus;
  const char* arc;
  const char* scriptResults = nullptr;  // DF31, not checked when null
  const char* disabled = nullptr;       // why the row cannot run yet
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class ContactTransaction : public ::testing::TestWithParam<Row> {};

TEST_P(ContactTransaction, RunsToItsDecision) {
  const Row& row = GetParam();
  if (row.disabled != nullptr) GTEST_SKIP() << row.disabled;
  TerminalSpec terminal;
  if (row.terminal) row.terminal(terminal);
  const Outcome o = runTransaction(row.card, terminal, row.online);
  ASSERT_EQ(o.setupError, "");
  EXPECT_EQ(o.status, row.status);
  EXPECT_EQ(o.info, row.info);
  EXPECT_EQ(o.tvr, row.tvr);
  EXPECT_EQ(o.tsi, row.tsi);
  EXPECT_EQ(o.cvmResults, row.cvmResults);
  EXPECT_EQ(o.cryptograms, row.cryptograms);
  EXPECT_EQ(o.pauses, row.pauses);
  EXPECT_EQ(o.apdus, row.apdus);
  EXPECT_EQ(o.arc, row.arc);
  if (row.scriptResults != nullptr) {
    EXPECT_EQ(o.scriptResults, row.scriptResults);
  }
  if (HasFailure()) {
    for (const std::string& line : o.log) std::printf("  kernel: %s\n", line.c_str());
  }
}

// The card's ICC key replaced by another key pair after issuing: its certificate no longer fits
// the key it signs with.
void signWithAnotherKey(Json& profile) {
  profile["applications"][0]["keys"]["icc"] = cardissuer::rsaKeyJson(vcard::generateRsaKey(1024, 3));
}

const Json kFirstAac = Json::parse(R"([{"generateAc": 1, "answer": "AAC"}])");

const Row kRows[] = {
    // --- offline approvals --------------------------------------------------------------------
    {"OfflineApprovalSdaSignature", {kSdaCard, nullptr, nullptr}, nullptr, {},
     2, COMPLETE_APPROVE_OFFLINE, "0200000000", "E800", "1E0300", {"TC"}, {},
     join({pseStart(kSdaAid), {"GENERATE AC 40"}}), "5931"},
    {"OfflineApprovalDda", {kDdaCard, nullptr, nullptr}, nullptr, {},
     2, COMPLETE_APPROVE_OFFLINE, "0000000000", "E800", "1E0300", {"TC"}, {1},
     {"SELECT PSE", "SELECT A0000000031010", "SELECT A0000000032010", "SELECT A0000000031010", "GPO",
      "READ RECORD 1/1", "READ RECORD 2/1", "READ RECORD 2/2", "READ RECORD 3/1", "READ RECORD 3/2",
      "INTERNAL AUTHENTICATE", "GENERATE AC 40"},
     "5931"},
    {"OfflineApprovalCdaRsa", {kCdaCard, nullptr, nullptr}, nullptr, {},
     2, COMPLETE_APPROVE_OFFLINE, "0000000000", "E800", "1E0300", {"TC"}, {},
     join({pseStart(kCdaAid), {"GENERATE AC 50"}}), "5931"},
    // The card offers DDA and CDA (AIP 3D00), the terminal's capabilities leave CDA out (9F33 byte 3
    // C0): the highest method both support is DDA.
    {"TerminalWithoutCdaAuthenticatesByDda", {kCdaCard, nullptr, nullptr},
     [](TerminalSpec& t) { t.capabilities = "E028C0"; }, {},
     2, COMPLETE_APPROVE_OFFLINE, "0000000000", "E800", "1E0300", {"TC"}, {},
     join({pseStart(kCdaAid), {"INTERNAL AUTHENTICATE", "GENERATE AC 40"}}), "5931"},
    // The terminal announces the SM algorithms (DF69 01), which the card's PDOL asks for.
    {"OfflineApprovalCdaSm2", {kSmCard, nullptr, nullptr}, [](TerminalSpec& t) { t.tags = {{0xDF69, "01"}}; }, {},
     2, COMPLETE_APPROVE_OFFLINE, "0000000000", "E800", "1E0300", {"TC"}, {},
     join({pseStart(kSmAid), {"GENERATE AC 50"}}), "5931"},

    // The SELECT of the PSE times out (it never reaches the card): the directory method is over and
    // the list of AIDs finds the application, whose FCI is checked as an application's.
    {"PseSelectTimesOutThenTheListOfAids", {kSdaCard, nullptr, nullptr},
     [](TerminalSpec& t) { t.timedOutExchanges = 1; }, {},
     2, COMPLETE_APPROVE_OFFLINE, "0200000000", "E800", "1E0300", {"TC"}, {},
     {"SELECT A0000000031010", "SELECT A0000000031010", "GPO", "READ RECORD 1/1", "READ RECORD 2/1",
      "READ RECORD 2/2", "READ RECORD 3/1", "READ RECORD 3/2", "GENERATE AC 40"},
     "5931"},

    // --- offline declines ----------------------------------------------------------------------
    {"OfflineDeclineCardGivesAac", {kSdaCard, [](Json& p) { setRiskRules(p, kFirstAac); }, nullptr}, nullptr, {},
     2, COMPLETE_DECLINE_OFFLINE, "0200000000", "E800", "1E0300", {"AAC"}, {},
     join({pseStart(kSdaAid), {"GENERATE AC 40"}}), "5931"},
    // The card is on the exception file; the terminal's denial code names it.
    {"TerminalDenialByTac", {kSdaCard, nullptr, nullptr},
     [](TerminalSpec& t) {
       t.exceptionFile = {"4761739001010010"};
       t.tacDenial = "1000000000";
     },
     {}, 2, COMPLETE_DECLINE_OFFLINE, "1200000000", "E800", "1E0300", {"AAC"}, {},
     join({pseStart(kSdaAid), {"GENERATE AC 00"}}), "5A31"},
    // Valid for international goods only, used at home: service not allowed, which only the
    // card's denial code names here.
    {"TerminalDenialByIacAucRefusal", {kSdaCard, [](Json& p) { setRecordTag(p, "9F07", "1000"); }, nullptr},
     [](TerminalSpec& t) { t.tacDenial = "0000000000"; },
     {}, 2, COMPLETE_DECLINE_OFFLINE, "0210000000", "E800", "1E0300", {"AAC"}, {},
     join({pseStart(kSdaAid), {"GENERATE AC 00"}}), "5A31"},

    // --- online -----------------------------------------------------------------------------------
    // 2000.00 is above the floor limit: online, approved with a matching ARPC, a script before
    // and one after the second cryptogram.
    {"OnlineApprovalWithIssuerAuthenticationAndScripts", {kSdaCard, nullptr, nullptr},
     [](TerminalSpec& t) { t.amount = "200000"; },
     {1, "3030", true,
      {issuerScript(0x71, "00000071", {kPutData9F53}), issuerScript(0x72, "00000072", {kPutData9F54, kPutData9F55})}},
     2, COMPLETE_APPROVE_ONLINE, "0200008000", "FC00", "1E0300", {"ARQC", "TC"}, {8},
     join({pseStart(kSdaAid),
           {"GENERATE AC 80", "EXTERNAL AUTHENTICATE", "SCRIPT 84DA9F53", "GENERATE AC 40", "SCRIPT 84DA9F54",
            "SCRIPT 84DA9F55"}}),
     "3030", "2000000071" "2000000072"},
    {"OnlineDecline", {kSdaCard, nullptr, nullptr}, [](TerminalSpec& t) { t.amount = "200000"; },
     {0, "3035", true, {}},
     2, COMPLETE_DECLINE_ONLINE, "0200008000", "F800", "1E0300", {"ARQC", "AAC"}, {8},
     join({pseStart(kSdaAid), {"GENERATE AC 80", "EXTERNAL AUTHENTICATE", "GENERATE AC 00"}}), "3035"},
    // Unable to go online: the floor limit bit matches the default codes: Z3 and an AAC.
    {"UnableToGoOnlineZ3", {kSdaCard, nullptr, nullptr}, [](TerminalSpec& t) { t.amount = "30000"; },
     {-1, "0000", false, {}},
     2, COMPLETE_DECLINE_OFFLINE, "0200008000", "E800", "1E0300", {"ARQC", "AAC"}, {8},
     join({pseStart(kSdaAid), {"GENERATE AC 80", "GENERATE AC 00"}}), "5A33"},
    // The card chose to go online for 1500.00 under a floor limit of 2000.00; nothing in the TVR
    // matches the default codes: Y3 and a TC.
    {"UnableToGoOnlineY3", {kSdaCard, nullptr, nullptr},
     [](TerminalSpec& t) {
       t.amount = "150000";
       t.floorLimit = "00030D40";
     },
     {-1, "0000", false, {}},
     2, COMPLETE_APPROVE_OFFLINE, "0200000000", "E800", "1E0300", {"ARQC", "TC"}, {8},
     join({pseStart(kSdaAid), {"GENERATE AC 40", "GENERATE AC 40"}}), "5933"},

    // --- CDA failure ------------------------------------------------------------------------------
    {"CdaSignatureFailureAtFirstGenerateAc", {kCdaCard, nullptr, signWithAnotherKey}, nullptr, {},
     2, COMPLETE_DECLINE_OFFLINE, "0400000000", "E800", "1E0300", {"TC"}, {},
     join({pseStart(kCdaAid), {"GENERATE AC 50"}}), "5A31"},

    // --- processing restrictions --------------------------------------------------------------------
    // Expired: online by the TAC; unable to go online, the default codes decline with Z3.
    {"ExpiredApplication", {kSdaCard, [](Json& p) { setRecordTag(p, "5F24", "241231"); }, nullptr}, nullptr,
     {-1, "0000", false, {}},
     2, COMPLETE_DECLINE_OFFLINE, "0240000000", "E800", "1E0300", {"ARQC", "AAC"}, {8},
     join({pseStart(kSdaAid), {"GENERATE AC 80", "GENERATE AC 00"}}), "5A33"},
    {"ApplicationVersionMismatch", {kSdaCard, nullptr, nullptr}, [](TerminalSpec& t) { t.appVersion = "0002"; }, {},
     2, COMPLETE_APPROVE_OFFLINE, "0280000000", "E800", "1E0300", {"TC"}, {},
     join({pseStart(kSdaAid), {"GENERATE AC 40"}}), "5931"},

    // --- terminal risk management --------------------------------------------------------------------
    {"FloorLimitExceeded", {kSdaCard, nullptr, nullptr}, [](TerminalSpec& t) { t.amount = "30000"; }, {},
     2, COMPLETE_APPROVE_ONLINE, "0200008000", "E800", "1E0300", {"ARQC", "TC"}, {8},
     join({pseStart(kSdaAid), {"GENERATE AC 80", "GENERATE AC 40"}}), "3030"},
    // Target 10%: a random byte of 10 gives 6 (selected), one of F0 gives 93 (not selected).
    {"RandomSelectionSelected", {kSdaCard, nullptr, nullptr},
     [](TerminalSpec& t) {
       t.targetPercent = 10;
       t.maxTargetPercent = 10;
       t.randomByte = 0x10;
     },
     {}, 2, COMPLETE_APPROVE_ONLINE, "0200001000", "E800", "1E0300", {"ARQC", "TC"}, {8},
     join({pseStart(kSdaAid), {"GENERATE AC 80", "GENERATE AC 40"}}), "3030"},
    {"RandomSelectionNotSelected", {kSdaCard, nullptr, nullptr},
     [](TerminalSpec& t) {
       t.targetPercent = 10;
       t.maxTargetPercent = 10;
       t.randomByte = 0xF0;
     },
     {}, 2, COMPLETE_APPROVE_OFFLINE, "0200000000", "E800", "1E0300", {"TC"}, {},
     join({pseStart(kSdaAid), {"GENERATE AC 40"}}), "5931"},
    // Lower and upper consecutive offline limits 2 and 4, ATC 17 after GPO, last online ATC 1.
    {"VelocityLimitsThroughGetData",
     {kSdaCard,
      [](Json& p) {
        setRecordTag(p, "9F14", "02");
        setRecordTag(p, "9F23", "04");
        p["applications"][0]["getData"]["9F13"] = "0001";
      },
      nullptr},
     nullptr, {},
     2, COMPLETE_APPROVE_ONLINE, "0200006000", "E800", "1E0300", {"ARQC", "TC"}, {8},
     join({pseStart(kSdaAid), {"GET DATA 9F36", "GET DATA 9F13", "GENERATE AC 80", "GENERATE AC 40"}}), "3030"},

    // --- cardholder verification ----------------------------------------------------------------------
    {"CvmOnlinePin", {kSdaCard, nullptr, nullptr}, [](TerminalSpec& t) { t.capabilities = "E068C8"; }, {},
     2, COMPLETE_APPROVE_ONLINE, "0200040000", "E800", "420300", {"ARQC", "TC"}, {6, 8},
     join({pseStart(kSdaAid), {"GENERATE AC 80", "GENERATE AC 40"}}), "3030"},
    {"CvmIdentityCheck",
     {kSdaCard,
      [](Json& p) {
        setRecordTag(p, "8E", "00000000000000002003");
        setRecordTag(p, "9F61", "313233343536");
        setRecordTag(p, "9F62", "00");
      },
      nullptr},
     // The identity document data are kept for a terminal in country 0156 only.
     [](TerminalSpec& t) {
       t.capabilities = "E029C8";
       t.country = "0156";
     },
     {}, 2, COMPLETE_APPROVE_OFFLINE, "0200000000", "E800", "200302", {"TC"}, {9},
     join({pseStart(kSdaAid), {"GENERATE AC 40"}}), "5931"},
    {"CvmNoCvmRequired", {kSdaCard, [](Json& p) { setRecordTag(p, "8E", "00000000000000001F03"); }, nullptr},
     nullptr, {},
     2, COMPLETE_APPROVE_OFFLINE, "0200000000", "E800", "1F0302", {"TC"}, {},
     join({pseStart(kSdaAid), {"GENERATE AC 40"}}), "5931"},
    {"CvmFailed", {kSdaCard, [](Json& p) { setRecordTag(p, "8E", "00000000000000000000"); }, nullptr}, nullptr,
     {},
     2, COMPLETE_APPROVE_OFFLINE, "0200800000", "E800", "000001", {"TC"}, {},
     join({pseStart(kSdaAid), {"GENERATE AC 40"}}), "5931"},

    // --- CDA over an answer with further data objects: they are hashed like the others ----------
    {"CdaAnswerWithFurtherObjects",
     {kCdaCard, [](Json& p) { p["applications"][0]["generateAc"]["extra"] = Json::parse(R"({"DF7F": "0102"})"); },
      nullptr},
     nullptr, {},
     2, COMPLETE_APPROVE_OFFLINE, "0000000000", "E800", "1E0300", {"TC"}, {},
     join({pseStart(kCdaAid), {"GENERATE AC 50"}}), "5931"},
};

INSTANTIATE_TEST_SUITE_P(Contact, ContactTransaction, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// The amount authorised of every GENERATE AC. The card's CDOL1 starts with 9F02 06 and its CDOL2
// with 8A 02 9F02 06, so 9F02 is at data byte 0 of the first command and byte 2 of the second
// (after the header CLA INS P1 P2 Lc).
std::vector<std::string> generateAcAmounts(const Outcome& o) {
  std::vector<std::string> amounts;
  for (const std::string& c : o.commandBytes) {
    if (c.size() < 26 || c.compare(2, 2, "AE") != 0) continue;
    const size_t offset = amounts.empty() ? 0 : 2;
    amounts.push_back(c.substr(10 + 2 * offset, 12));
  }
  return amounts;
}

// An amount above 2^32 minor units (5,000,000,000.00) reaches the card exactly in both cryptogram
// commands; over the floor limit and over the card's 1000.00 it goes online and is approved.
TEST(ContactAmounts, AmountAboveFourBytesIsSignedExactly) {
  TerminalSpec terminal;
  terminal.amount = "500000000000";
  const Outcome o = runTransaction({kSdaCard, nullptr, nullptr}, terminal, OnlineAnswer{});
  ASSERT_EQ(o.setupError, "");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.info, COMPLETE_APPROVE_ONLINE);
  EXPECT_EQ(o.cryptograms, (std::vector<std::string>{"ARQC", "TC"}));
  EXPECT_EQ(generateAcAmounts(o), (std::vector<std::string>{"500000000000", "500000000000"}));
  EXPECT_EQ(o.tvr, "0200008000");  // SDA selected, floor limit exceeded
  if (HasFailure()) {
    for (const std::string& line : o.log) std::printf("  kernel: %s\n", line.c_str());
  }
}

}  // namespace
}  // namespace contacttest
