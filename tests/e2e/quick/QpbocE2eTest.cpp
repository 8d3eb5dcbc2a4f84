// qPBOC (kernel id 7) end to end on the bundled fDDA cards, RSA and SM: the reader limits of the
// contactless AID entry (contactless limit 500.00, floor limit 100.00, CVM required limit 300.00)
// set the TTQ the card receives; the card decides by the TTQ and its own rules (above 80.00 an
// ARQC, above 200.00 an AAC) and carries the decision in its IAD (byte 5 bits 0x30) and 9F27.
// On the quick path the kernel leaves TVR and TSI as the transaction began (all zero), so every row
// expects them so. Each row also checks the detail code the status record carries (F0 nn).

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "e2e/quick/QuickHarness.h"
#include "store/EmvConstants.h"
#include "support/ParamName.h"

namespace {

using namespace quick;
using e2e::Status;

constexpr char kPpse[] = "00A404000E325041592E5359532E444446303100";
constexpr char kSelectRsa[] = "00A4040008A00000033301010200";
constexpr char kSelectSm[] = "00A4040008A00000033301010100";
constexpr char kGpo[] = "80A80000";
// The AFL of both cards: SFI 2 record 1 (signed), then the issuer's certificates in SFI 1.
const std::vector<std::string> kRecords = {"00B2011400", "00B2010C00", "00B2020C00"};
constexpr int kNoOnline = -2;

std::vector<std::string> seq(std::initializer_list<std::string> head, bool withRecords) {
  std::vector<std::string> out(head);
  if (withRecords) out.insert(out.end(), kRecords.begin(), kRecords.end());
  return out;
}

// The terminal: qPBOC reader with online PIN and signature (TTQ byte 1 26), China, yuan.
Bytes terminal() { return readerParameters("26", "0156"); }

Bytes aidEntry(const char* aid) { return quick::aidEntry(aid, "0030"); }

Profile& app(Profile& p) { return p["applications"][0]; }

struct Row {
  const char* name;
  const char* profile;
  void (*change)(Profile&);
  const char* amount;
  uint8_t transType;
  int online;        // the issuer's answer (1, 0, -1), kNoOnline when none is expected
  const char* ttq;   // 9F66 in the GPO data, "" without a GPO
  Expected expected;
  const char* detail = "0000";  // the qPBOC detail code of the last status record
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class QpbocRoad : public QuickE2e, public ::testing::WithParamInterface<Row> {};

std::vector<Row> rows() {
  const std::vector<std::string> rsaFull = seq({kPpse, kSelectRsa, kGpo}, true);
  const std::vector<std::string> smFull = seq({kPpse, kSelectSm, kGpo}, true);
  const std::vector<std::string> rsaGpoOnly = seq({kPpse, kSelectRsa, kGpo}, false);
  const char* rsaCard = "qpboc-fdda-rsa.json";
  const char* smCard = "qpboc-fdda-sm.json";
  auto noCardDecline = [](Profile& p) { app(p)["quick"]["rules"].erase(0); };
  return {
      {"approved offline, RSA fDDA", rsaCard, nullptr, "5000", 0x00, kNoOnline, "26000080",
       {{{1, EMV_READ_APP_DATA}, {1, EMV_DATA_AUTH}, {2, COMPLETE_APPROVE_OFFLINE}}, rsaFull, "0000000000",
        "FFFFFFFFFF", "0000", "40", {}, kOutcomeUntouched, kNoError}},
      {"approved offline, SM fDDA", smCard, nullptr, "5000", 0x00, kNoOnline, "26000080",
       {{{1, EMV_READ_APP_DATA}, {1, EMV_DATA_AUTH}, {2, COMPLETE_APPROVE_OFFLINE}}, smFull, "0000000000",
        "FFFFFFFFFF", "0000", "40", {}, kOutcomeUntouched, kNoError}},
      {"card asks online, issuer approves", rsaCard, nullptr, "9000", 0x00, 1, "26000080",
       {{{1, EMV_PROCESS_ONLINE}, {2, COMPLETE_APPROVE_ONLINE}}, rsaFull, "0000000000", "FFFFFFFFFF", "0000", "80", {}, kOutcomeUntouched, kNoError}},
      {"card asks online, issuer declines", smCard, nullptr, "9000", 0x00, 0, "26000080",
       {{{1, EMV_PROCESS_ONLINE}, {2, COMPLETE_DECLINE_ONLINE}}, smFull, "0000000000", "FFFFFFFFFF", "0000", "80", {}, kOutcomeUntouched, kNoError}},
      {"card asks online, issuer unreachable", rsaCard, nullptr, "9000", 0x00, -1, "26000080",
       {{{1, EMV_PROCESS_ONLINE}, {2, COMPLETE_DECLINE_OFFLINE}}, rsaFull, "0000000000", "FFFFFFFFFF", "0000", "80", {}, kOutcomeUntouched, kNoError}},
      {"over the floor limit the reader asks online", rsaCard, nullptr, "12000", 0x00, 1, "26800080",
       {{{1, EMV_PROCESS_ONLINE}, {2, COMPLETE_APPROVE_ONLINE}}, rsaFull, "0000000000", "FFFFFFFFFF", "0000", "80", {}, kOutcomeUntouched, kNoError}},
      {"card declines, records still read", rsaCard, nullptr, "25000", 0x00, kNoOnline, "26800080",
       {{{2, COMPLETE_DECLINE_OFFLINE}}, rsaFull, "0000000000", "FFFFFFFFFF", "0000", "00", {}, kOutcomeUntouched, kNoError}, "F038"},
      {"CVM required, card offers none", rsaCard, noCardDecline, "30000", 0x00, kNoOnline, "26C00080",
       {{{2, COMPLETE_DECLINE_OFFLINE}}, rsaGpoOnly, "0000000000", "FFFFFFFFFF", "0000", "80", {}, kOutcomeUntouched, kNoError}},
      {"CVM required, card wants online PIN", rsaCard,
       [](Profile& p) {
         app(p)["quick"]["rules"].erase(0);
         app(p)["gpo"]["extra"]["9F6C"] = "8000";
       },
       "30000", 0x00, kNoOnline, "26C00080",
       {{{1, EMV_ONLINE_ENC_PIN}}, rsaFull, "0000000000", "FFFFFFFFFF", "0000", "80", {}, kOutcomeUntouched, kNoError}},
      // CTQ byte 2 bit 0x80: the cardholder was verified on the device; 9F69 (01 00 00 12 34 00 80
      // 00) must carry the CTQ in its bytes 6 and 7.
      {"device CVM, card authentication data agree", rsaCard,
       [](Profile& p) { app(p)["gpo"]["extra"]["9F6C"] = "0080"; }, "5000", 0x00, kNoOnline, "26000080",
       {{{1, EMV_READ_APP_DATA}, {1, EMV_DATA_AUTH}, {2, COMPLETE_APPROVE_OFFLINE}}, rsaFull, "0000000000",
        "FFFFFFFFFF", "0000", "40", {}, kOutcomeUntouched, kNoError}},
      {"device CVM, card authentication data disagree", rsaCard,
       [](Profile& p) { app(p)["gpo"]["extra"]["9F6C"] = "4080"; }, "5000", 0x00, kNoOnline, "26000080",
       {{{2, COMPLETE_DECLINE_OFFLINE}}, rsaFull, "0000000000", "FFFFFFFFFF", "0000", "40", {}, kOutcomeUntouched,
        kNoError}},
      // Expired: no further record is read and the transaction ends (detail F0 42).
      {"expired card", rsaCard, [](Profile& p) { app(p)["records"][0]["data"]["5F24"] = "251231"; }, "5000", 0x00,
       kNoOnline, "26000080",
       {{{0, ERR_APP_EXPIRED}}, seq({kPpse, kSelectRsa, kGpo, "00B2011400"}, false), "0000000000", "FFFFFFFFFF",
        "0000", "40", {}, kOutcomeUntouched, kNoError},
       "F042"},
      {"expired card, the CTQ sends it online", rsaCard,
       [](Profile& p) {
         app(p)["records"][0]["data"]["5F24"] = "251231";
         app(p)["gpo"]["extra"]["9F6C"] = "0800";
       },
       "5000", 0x00, 1, "26000080",
       {{{1, EMV_PROCESS_ONLINE}, {2, COMPLETE_APPROVE_ONLINE}}, seq({kPpse, kSelectRsa, kGpo, "00B2011400"}, false),
        "0000000000", "FFFFFFFFFF", "0000", "40", {}, kOutcomeUntouched, kNoError}},
      {"fDDA fails, the CTQ sends it online", rsaCard,
       [](Profile& p) {
         app(p)["records"][0]["data"]["5F24"] = "301130";
         app(p)["gpo"]["extra"]["9F6C"] = "2000";
       },
       "5000", 0x00, 1, "26000080",
       {{{1, EMV_READ_APP_DATA}, {1, EMV_PROCESS_ONLINE}, {2, COMPLETE_APPROVE_ONLINE}}, rsaFull, "0000000000",
        "FFFFFFFFFF", "0000", "40", {}, kOutcomeUntouched, kNoError}},
      // Without contact chip on the reader (TTQ byte 1 bit 0x10) a halt declines.
      {"fDDA fails, the CTQ halts", rsaCard,
       [](Profile& p) {
         app(p)["records"][0]["data"]["5F24"] = "301130";
         app(p)["gpo"]["extra"]["9F6C"] = "1000";
       },
       "5000", 0x00, kNoOnline, "26000080",
       {{{1, EMV_READ_APP_DATA}, {2, COMPLETE_DECLINE_OFFLINE}}, rsaFull, "0000000000", "FFFFFFFFFF", "0000", "40", {},
        kOutcomeUntouched, kNoError},
       "F061"},
      // An ARQC needs 82, 9F36, 57 and 9F26: without track 2 data (detail F0 35, the first missing).
      {"card asks online without track 2 data", rsaCard, [](Profile& p) { app(p)["gpo"]["extra"].erase("57"); },
       "9000", 0x00, kNoOnline, "26000080",
       {{{0, ERR_MISSING_DATA}}, rsaGpoOnly, "0000000000", "FFFFFFFFFF", "0000", "80", {}, kOutcomeUntouched,
        kNoError},
       "F035"},
      {"PDOL without the TTQ", rsaCard,
       [](Profile& p) {
         app(p)["fci"]["9F38"] = "9F02069F3704";
         app(p)["gpo"].erase("fdda");
       },
       "5000", 0x00, kNoOnline, "",
       {{{0, ERR_CONTACTLESS_TERMINATED}}, {kPpse, kSelectRsa}, "0000000000", "FFFFFFFFFF", "0000", "", {},
        kOutcomeUntouched, kNoError}},
      {"at the contactless limit", rsaCard, nullptr, "50000", 0x00, kNoOnline, "",
       {{{0, ERR_TRY_OTHER_INTERFACE}}, {kPpse, kSelectRsa}, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched, kNoError}, "F001"},
      {"fDDA fails on a changed signed record", rsaCard,
       [](Profile& p) { app(p)["records"][0]["data"]["5F24"] = "301130"; }, "5000", 0x00, kNoOnline, "26000080",
       {{{1, EMV_READ_APP_DATA}, {2, COMPLETE_DECLINE_OFFLINE}}, rsaFull, "0000000000", "FFFFFFFFFF", "0000", "40", {}, kOutcomeUntouched, kNoError}, "F061"},
      {"SM fDDA fails on a changed signed record", smCard,
       [](Profile& p) { app(p)["records"][0]["data"]["5F24"] = "301130"; }, "5000", 0x00, kNoOnline, "26000080",
       {{{1, EMV_READ_APP_DATA}, {2, COMPLETE_DECLINE_OFFLINE}}, smFull, "0000000000", "FFFFFFFFFF", "0000", "40", {}, kOutcomeUntouched, kNoError}, "F061"},
      {"hostile GPO answer (AIP cut short)", rsaCard, [](Profile& p) { app(p)["gpo"]["raw"] = "7703820120"; }, "5000",
       0x00, kNoOnline, "26000080", {{{0, ERR_GPO_FAILED}}, rsaGpoOnly, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched, kNoError}, "F039"},
      {"GPO refused with 6986: try again", rsaCard, [](Profile& p) { app(p)["forcedStatus"] = {{"80A8", "6986"}}; },
       "5000", 0x00, kNoOnline, "26000080",
       {{{0, ERR_TRY_AGAIN}}, rsaGpoOnly, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched, kNoError}, "F023"},
      {"card leaves the field at GPO", rsaCard, [](Profile& p) { app(p)["quick"]["leaveFieldAt"] = "80A8"; }, "5000",
       0x00, kNoOnline, "26000080",
       // TRY AGAIN (70 10) with the outcome signal; L1 transmission error (02).
       {{{0, ERR_CARD_COMMAND}}, rsaGpoOnly, "0000000000", "FFFFFFFFFF", "0000", "", {SIGNAL_OUTCOME},
        "7010F0F010F0FF00", "0200000000FF"}, "F018"},
      {"card leaves the field while the records are read", rsaCard,
       [](Profile& p) { app(p)["quick"]["leaveFieldAt"] = "00B2010C"; }, "5000", 0x00, kNoOnline, "26000080",
       {{{0, ERR_CARD_COMMAND}}, seq({kPpse, kSelectRsa, kGpo, "00B2011400", "00B2010C00"}, false), "0000000000",
        "FFFFFFFFFF", "0000", "40", {}, kOutcomeUntouched, kNoError}},
      {"electronic-cash balance", rsaCard, nullptr, "0", 0x0B, kNoOnline, "",
       {{{2, COMPLETE_APPROVE_OFFLINE}}, {kPpse, kSelectRsa, "80CA9F5100", "80CA9F7900", "80CADF7100"}, "0000000000",
        "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched, kNoError}},
  };
}

TEST_P(QpbocRoad, Transaction) {
  const Row& r = GetParam();
  Profile profile = bundled(r.profile);
  if (r.change) r.change(profile);
  const std::string path = write(profile);
  configure(terminal(), {aidEntry("A000000333010102"), aidEntry("A000000333010101")}, path);
  tap(path, r.amount, r.transType);
  OnlineAnswer answer;
  answer.result = r.online;
  const std::vector<Status> records = run(r.online == kNoOnline ? nullptr : &answer);
  expectTransaction(r.expected, records);
  EXPECT_EQ(gpoData().substr(0, 8), r.ttq);
  EXPECT_EQ(more().getKernelId(), K7_CUP);
  EXPECT_EQ(e2e::KernelRecorder::instance().lastDetail(), r.detail);
  // Not a mag-stripe road: no pseudo track.
  int result = 0;
  EXPECT_EQ(pseudoTrack(2, &result), "");
  EXPECT_EQ(result, -1);
}

INSTANTIATE_TEST_SUITE_P(Rows, QpbocRoad, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return testsupport::caseName(info.param.name); });

// The balance the card gives for GET DATA 9F79 is the one the application reads.
TEST_F(QuickE2e, ElectronicCashBalanceIsTheCardsOwn) {
  Profile profile = bundled("qpboc-fdda-rsa.json");
  profile["applications"][0]["getData"]["9F79"] = "000000012345";
  const std::string path = write(profile);
  configure(terminal(), {aidEntry("A000000333010102")}, path);
  tap(path, "0", 0x0B);
  const std::vector<Status> records = run();
  EXPECT_EQ(statusText(records), "2/1");
  EXPECT_EQ(tag(0x9F79), "000000012345");
  EXPECT_EQ(tag(0x9F51), "0156");
}

}  // namespace
namespace {

// The card asks for online PIN (CTQ 80 00) at the CVM required limit: the transaction waits at the
// online PIN step; once the PIN is entered it goes on to the online request.
TEST_F(QuickE2e, OnlinePinThenTheIssuer) {
  Profile profile = bundled("qpboc-fdda-rsa.json");
  app(profile)["quick"]["rules"].erase(0);
  app(profile)["gpo"]["extra"]["9F6C"] = "8000";
  const std::string path = write(profile);
  configure(terminal(), {aidEntry("A000000333010102")}, path);
  tap(path, "30000");
  EXPECT_EQ(statusText(run()), "1/6");
  auto pinEntered = reinterpret_cast<int (*)(int)>(dlsym(kernel().handle, "emv_set_online_pin_entered"));
  ASSERT_NE(pinEntered, nullptr);
  EXPECT_EQ(pinEntered(1), 0);
  OnlineAnswer approved;
  EXPECT_EQ(statusText(run(&approved)), "1/8 2/2");
  EXPECT_EQ(more().isNeedSignature(), 0);
  EXPECT_EQ(commandsAsGiven(), seq({kPpse, kSelectRsa, kGpo}, true)) << "no command after the records";
}

}  // namespace

namespace {

// A PAN on the terminal's exception file: the card is declined once its record is read (detail
// F0 43); another PAN sequence number is another card.
struct ExceptionRow {
  const char* name;
  uint8_t psn;
  const char* records;
  const char* detail;
};

void PrintTo(const ExceptionRow& r, std::ostream* os) { *os << r.name; }

class QpbocExceptionFile : public QuickE2e, public ::testing::WithParamInterface<ExceptionRow> {};

TEST_P(QpbocExceptionFile, PanOnTheList) {
  const ExceptionRow& r = GetParam();
  const std::string path = write(bundled("qpboc-fdda-rsa.json"));
  configure(terminal(), {aidEntry("A000000333010102")}, path);
  auto clear = reinterpret_cast<int (*)()>(dlsym(kernel().handle, "emv_exception_file_clear"));
  auto add = reinterpret_cast<int (*)(const uint8_t*)>(dlsym(kernel().handle, "emv_exception_file_add"));
  ASSERT_NE(clear, nullptr);
  ASSERT_NE(add, nullptr);
  clear();
  uint8_t entry[20];
  std::memcpy(entry, "6230000000000016FFF", 19);  // the card's PAN 5A, padded to 19 characters
  entry[19] = r.psn;
  ASSERT_EQ(add(entry), 0);
  tap(path, "5000");
  EXPECT_EQ(statusText(run()), r.records);
  EXPECT_EQ(e2e::KernelRecorder::instance().lastDetail(), r.detail);
  clear();
}

const ExceptionRow kExceptionRows[] = {
    {"same PAN and sequence number", 0x01, "2/3", "F043"},
    {"same PAN, another sequence number", 0x02, "1/3 1/4 2/1", "0000"},
};

INSTANTIATE_TEST_SUITE_P(Rows, QpbocExceptionFile, ::testing::ValuesIn(kExceptionRows),
                         [](const ::testing::TestParamInfo<ExceptionRow>& info) { return testsupport::caseName(info.param.name); });

}  // namespace
