// payWave MSD (kernel id 3 on the mag-stripe path) end to end on the bundled MSD card: the reader
// offers MSD (TTQ byte 1 80), the card answers GPO without a cryptogram and gives its track 2
// equivalent data in a record, and the transaction goes online with it. The pseudo-track images
// are made for ExpressPay and D-PAS/ZIP only, so the application sends the card's 57 itself.

#include <gtest/gtest.h>

#include "e2e/quick/QuickHarness.h"
#include "store/EmvConstants.h"
#include "support/ParamName.h"

namespace {

using namespace quick;
using e2e::Status;

constexpr char kPpse[] = "00A404000E325041592E5359532E444446303100";
constexpr char kSelect[] = "00A4040007A000000003101000";
constexpr char kGpo[] = "80A80000";
constexpr char kRecord[] = "00B2010C00";
constexpr char kTrack2[] = "4761739001010119D30122011234567890123F";
constexpr int kNoOnline = -2;

Bytes terminal(const char* ttq) { return readerParameters(ttq, "0840"); }

Bytes aidEntry() { return quick::aidEntry("A0000000031010", "0096"); }

Profile& app(Profile& p) { return p["applications"][0]; }

struct Row {
  const char* name;
  const char* readerTtq;  // terminal 9F66 byte 1
  void (*change)(Profile&);
  const char* amount;
  int online;             // the issuer's answer (1, 0, -1), kNoOnline when none is expected
  const char* ttqSent;    // 9F66 in the GPO data, "" without a GPO
  const char* track2;     // 57 as the kernel holds it, "" absent
  Expected expected;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class PayWaveMsdRoad : public QuickE2e, public ::testing::WithParamInterface<Row> {};

std::vector<Row> rows() {
  const std::vector<std::string> full = {kPpse, kSelect, kGpo, kRecord};
  const std::vector<std::string> gpo = {kPpse, kSelect, kGpo};
  auto then = [](uint8_t complete) {
    return std::vector<Status>{{PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE}, {PROCESS_STATUS_COMPLETE, complete}};
  };
  return {
      {"online, issuer approves", "80", nullptr, "5000", 1, "80200000", kTrack2,
       {then(COMPLETE_APPROVE_ONLINE), full, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched, kNoError}},
      {"online, issuer declines", "80", nullptr, "5000", 0, "80200000", kTrack2,
       {then(COMPLETE_DECLINE_ONLINE), full, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched, kNoError}},
      {"issuer unreachable", "80", nullptr, "5000", -1, "80200000", kTrack2,
       {then(COMPLETE_DECLINE_OFFLINE), full, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched, kNoError}},
      // The reader limits are applied for a qVSDC reader only.
      {"an MSD-only reader at the contactless limit", "80", nullptr, "50000", 1, "80200000", kTrack2,
       {then(COMPLETE_APPROVE_ONLINE), full, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched, kNoError}},
      {"qVSDC and MSD reader, the card's AIP asks for MSD", "A0", nullptr, "5000", 1, "A0200000", kTrack2,
       {then(COMPLETE_APPROVE_ONLINE), full, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched, kNoError}},
      {"no track 2 equivalent data", "80", [](Profile& p) { app(p)["records"][0]["data"].erase("57"); }, "5000",
       kNoOnline, "80200000", "",
       {{{0, ERR_READ_APP_DATA}}, full, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched, kNoError}},
      {"GPO refused with 6986: see phone", "80", [](Profile& p) { app(p)["forcedStatus"] = {{"80A8", "6986"}}; },
       "5000", kNoOnline, "80200000", "",
       {{{0, ERR_SEE_PHONE}}, gpo, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched, kNoError}},
      {"GPO refused with 6984", "80", [](Profile& p) { app(p)["forcedStatus"] = {{"80A8", "6984"}}; }, "5000",
       kNoOnline, "80200000", "",
       {{{0, ERR_CONTACTLESS_TERMINATED}}, gpo, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched,
        kNoError}},
      {"GPO refused with 6985, no other application", "80",
       [](Profile& p) { app(p)["forcedStatus"] = {{"80A8", "6985"}}; }, "5000", kNoOnline, "80200000", "",
       {{{0, ERR_CONTACTLESS_TERMINATED}}, gpo, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched,
        kNoError}},
      {"PDOL without the TTQ", "80", [](Profile& p) {
         app(p)["fci"]["9F38"] = "9F02069F3704";
         app(p).erase("quick");
       },
       "5000", kNoOnline, "", "",
       {{{0, ERR_CONTACTLESS_TERMINATED}}, {kPpse, kSelect}, "0000000000", "FFFFFFFFFF", "0000", "", {},
        kOutcomeUntouched, kNoError}},
      {"hostile GPO answer (AIP cut short)", "80", [](Profile& p) { app(p)["gpo"]["raw"] = "7703820120"; }, "5000",
       kNoOnline, "80200000", "",
       {{{0, ERR_GPO_FAILED}}, gpo, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched, kNoError}},
      {"card leaves the field at READ RECORD", "80", [](Profile& p) { app(p)["quick"]["leaveFieldAt"] = "00B2"; },
       "5000", kNoOnline, "80200000", "",
       {{{0, ERR_CARD_COMMAND}}, full, "0000000000", "FFFFFFFFFF", "0000", "", {}, kOutcomeUntouched, kNoError}},
  };
}

TEST_P(PayWaveMsdRoad, Transaction) {
  const Row& r = GetParam();
  Profile profile = bundled("paywave-msd.json");
  if (r.change) r.change(profile);
  const std::string path = write(profile);
  configure(terminal(r.readerTtq), {aidEntry()}, path);
  tap(path, r.amount);
  OnlineAnswer answer;
  answer.result = r.online;
  const std::vector<Status> records = run(r.online == kNoOnline ? nullptr : &answer);
  expectTransaction(r.expected, records);
  EXPECT_EQ(gpoData().substr(0, 8), r.ttqSent);
  EXPECT_EQ(tag(0x57), r.track2);
  int result = 0;
  EXPECT_EQ(pseudoTrack(1, &result), "");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(pseudoTrack(2, &result), "");
  EXPECT_EQ(result, -1);
}

INSTANTIATE_TEST_SUITE_P(Rows, PayWaveMsdRoad, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return testsupport::caseName(info.param.name); });

}  // namespace
