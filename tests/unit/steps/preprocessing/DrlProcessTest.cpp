// Dynamic reader limits: the entry chosen by the card's Application Program ID (9F5A) and the TTQ
// (9F66) its limits give. The TTQ starts as 20 C0 00 00 (qPBOC/payWave supported, online
// cryptogram and CVM required left over), so every result shows byte 2 cleared first; expected
// values are derived by hand.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "steps/preprocessing/ContactlessPreprocess.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TLVFORMAT.h"
#include "support/LogCapture.h"
#include "support/StepTestSupport.h"
#include "support/ParamName.h"

namespace {

using steptest::fromHex;
using steptest::tagHex;
using steptest::toHex;

// The other ids in the table are variations on this one: 01020304 is a shorter prefix,
// 01020304050607 has one byte more, and 010203040507 differs in the last byte.
constexpr char kProgramId[] = "010203040506";

// The length check sits in a void helper because a GoogleTest ASSERT cannot be used in a function
// that returns a value, as entry and withLimit do.
void setBcd(uint8_t out[6], const char* hex) {
  const std::vector<uint8_t> value = fromHex(hex);
  ASSERT_EQ(value.size(), 6u);
  std::memcpy(out, value.data(), 6);
}

// An entry for the program id: contactless limit 100.00, floor limit 50.00 and CVM limit 30.00, all
// enabled, status and zero checks off.
DrlEntry entry(const char* programId) {
  // Value-initialisation sets the remaining fields to zero, which is what turns the status and
  // zero checks off.
  DrlEntry e{};
  const std::vector<uint8_t> id = fromHex(programId);
  e.present = 1;
  // Copies as many bytes as the id has, so the id must fit in programID; the ids used here have
  // six bytes at most.
  std::memcpy(e.programID, id.data(), id.size());
  // The length decides how much of the card's id is compared: an entry of four bytes matches any
  // id that begins with those four.
  e.programIDlen = static_cast<uint8_t>(id.size());
  setBcd(e.contactlessLimit, "000000010000");
  e.contactLessLimitEnable = 1;
  setBcd(e.contactlessFloorLimit, "000000005000");
  e.contactLessFloorLimitEnable = 1;
  setBcd(e.cvmLimit, "000000003000");
  e.cvmLimitEnable = 1;
  return e;
}

// One row of the table. A result of 1 means carry on and 0 means refused, the reverse of what 0
// means for preprocessQPBOC.
struct Case {
  const char* name;
  const char* programId;  // 9F5A, nullptr absent
  const char* amount;     // 9F02
  std::function<void(EMVDataControl&)> setup;  // after the one entry for kProgramId is in place
  int result;
  // Needed beside the result, since 1 is returned both when no entry applies and when the matched
  // entry lets the amount through.
  bool matched;
  const char* ttq;  // 9F66 afterwards, "absent" when not written
  const char* log;  // a line that must have been logged, or nullptr
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const auto kNothing = [](EMVDataControl&) {};

// Edits slot 0, which the test body has already filled with the entry for kProgramId.
std::function<void(EMVDataControl&)> change(std::function<void(DrlEntry&)> edit) {
  return [edit](EMVDataControl& d) { edit(d.drlList[0]); };
}
// Replaces the whole list. Every slot is emptied first, or the entry the test body put in slot 0
// could stay and compete with the row's own. The list given must not be longer than drlList.
std::function<void(EMVDataControl&)> entries(std::vector<DrlEntry> list) {
  return [list](EMVDataControl& d) {
    for (DrlEntry& e : d.drlList) e = DrlEntry{};
    for (size_t i = 0; i < list.size(); ++i) d.drlList[i] = list[i];
  };
}
// Works on a copy. A limit of 10.00 on one of two entries shows which was chosen: an amount of
// 20.00 is refused under that entry and passes under the other.
DrlEntry withLimit(DrlEntry e, const char* limit) {
  setBcd(e.contactlessLimit, limit);
  return e;
}

// As an example, 50.01 is over the entry's floor limit (0x80) and its CVM limit (0x40), so the
// leftover C0 in byte 2 is cleared and then set again to C0. At exactly 100.00 the entry still
// counts as matched, but the result is 0 and no TTQ is written.
std::vector<Case> cases() {
  return {
      // When nothing applies.
      {"mechanism switched off", kProgramId, "000000020000", [](EMVDataControl& d) { d.drlEnable = 0; }, 1, false,
       "absent", nullptr},
      {"no program id", nullptr, "000000020000", kNothing, 1, false, "absent", nullptr},
      {"no entry for the program id", "0A0B0C", "000000020000", kNothing, 1, false, "absent", "start DRLProcess"},
      {"entry not present", kProgramId, "000000020000", change([](DrlEntry& e) { e.present = 0; }), 1, false,
       "absent", nullptr},
      {"entry longer than the program id", "01020304", "000000020000", kNothing, 1, false, "absent", nullptr},
      {"entry of length 0 never matches", kProgramId, "000000020000",
       change([](DrlEntry& e) { e.programIDlen = 0; }), 1, false, "absent", nullptr},
      // The limits of the matched entry.
      {"below every limit", kProgramId, "000000002000", kNothing, 1, true, "20000000", "DRLProcess-ttq[4]:20000000"},
      {"longer program id matches by prefix", "01020304050607", "000000002000", kNothing, 1, true, "20000000",
       nullptr},
      {"at the CVM limit", kProgramId, "000000003000", kNothing, 1, true, "20400000", nullptr},
      {"at the floor limit is not over it", kProgramId, "000000005000", kNothing, 1, true, "20400000", nullptr},
      {"one unit over the floor limit", kProgramId, "000000005001", kNothing, 1, true, "20C00000", nullptr},
      {"at the contactless limit", kProgramId, "000000010000", kNothing, 0, true, "absent", nullptr},
      {"contactless limit not enabled", kProgramId, "000000020000",
       change([](DrlEntry& e) { e.contactLessLimitEnable = 0; }), 1, true, "20C00000", nullptr},
      {"CVM limit not enabled", kProgramId, "000000005000", change([](DrlEntry& e) { e.cvmLimitEnable = 0; }), 1,
       true, "20000000", nullptr},
      {"terminal floor limit without the entry's", kProgramId, "000000004001",
       [](EMVDataControl& d) {
         // With the entry's own floor limit off, the terminal's takes over. 0x0FA0 is 4000, so
         // 40.01 is one unit over it and adds 0x80 to the 0x40 from the CVM limit. The next row
         // leaves both floor limits out and gets 0x40 alone.
         d.drlList[0].contactLessFloorLimitEnable = 0;
         const uint8_t fourty[4] = {0x00, 0x00, 0x0F, 0xA0};
         std::memcpy(d.termParams.floorLimit, fourty, 4);
         d.termParams.floorLimitPresent = 1;
       },
       1, true, "20C00000", nullptr},
      {"no floor limit at all", kProgramId, "000000004001",
       change([](DrlEntry& e) { e.contactLessFloorLimitEnable = 0; }), 1, true, "20400000", nullptr},
      // Status and zero checks.
      {"one unit with status check", kProgramId, "000000000100", change([](DrlEntry& e) { e.statusCheck = 1; }), 1,
       true, "20800000", nullptr},
      {"one unit without status check", kProgramId, "000000000100", kNothing, 1, true, "20000000", nullptr},
      {"zero amount refused", kProgramId, "000000000000", change([](DrlEntry& e) { e.zeroCheck = 2; }), 0, true,
       "absent", nullptr},
      {"zero amount goes online", kProgramId, "000000000000", change([](DrlEntry& e) { e.zeroCheck = 1; }), 1, true,
       "20800000", nullptr},
      {"zero amount on an offline-only reader", kProgramId, "000000000000",
       [](EMVDataControl& d) {
         // A zero check of 1 wants the transaction online, but 0x28 includes the offline-only bit
         // 0x08, so the amount is refused instead.
         d.drlList[0].zeroCheck = 1;
         d.ttq[0] = 0x28;
       },
       0, true, "absent", "DRL process, tag9F66 Onlinesupport bit != 0"},
      {"zero amount without zero check", kProgramId, "000000000000", kNothing, 1, true, "20000000", nullptr},
      // Choice among the entries: the longest prefix, the first of equal lengths.
      {"the 6-byte entry beats the 4-byte one", kProgramId, "000000002000",
       entries({withLimit(entry("01020304"), "000000001000"), entry(kProgramId)}), 1, true, "20000000",
       "programIDlen:6, statusCheck:0, zeroCheck:0"},
      {"the first of two 4-byte entries", kProgramId, "000000002000",
       entries({entry("01020304"), withLimit(entry("01020304"), "000000001000")}), 1, true, "20000000",
       "programIDlen:4, statusCheck:0, zeroCheck:0"},
      {"the second of two 4-byte entries is not taken", kProgramId, "000000002000",
       entries({withLimit(entry("01020304"), "000000001000"), entry("01020304")}), 0, true, "absent", nullptr},
      {"an entry that differs in its last byte", kProgramId, "000000002000",
       entries({entry("010203040507"), withLimit(entry("0102"), "000000001000")}), 0, true, "absent",
       "programIDlen:2"},
  };
}

class DrlProcess : public steptest::KernelIdSuite<Case> {};

// Applies one row to a store that begins with a single enabled entry, then checks the result, the
// match flag and the TTQ separately.
TEST_P(DrlProcess, AppliesTheMatchedLimits) {
  const Case& c = GetParam();
  LogCapture logs;
  EMVDataControl data;
  setTlvKernelId(K3_VISA);
  data.kernelID = K3_VISA;
  data.drlEnable = 1;
  // Must be in place before the row's setup runs, because change edits this slot and entries
  // clears it.
  data.drlList[0] = entry(kProgramId);
  const uint8_t ttq[4] = {0x20, 0xC0, 0x00, 0x00};
  std::memcpy(data.ttq, ttq, 4);
  const std::vector<uint8_t> amount = fromHex(c.amount);
  // The length is fixed at six, so the amount in a row must have twelve digits.
  ASSERT_EQ(data.putTagData(TAG_9F02, amount.data(), 6), 1);
  if (c.programId != nullptr) {
    const std::vector<uint8_t> id = fromHex(c.programId);
    ASSERT_EQ(data.putTagData(TAG_9F5A, id.data(), static_cast<int>(id.size())), 1);
  }
  c.setup(data);

  EXPECT_EQ(DRLProcess(&data), c.result);
  EXPECT_EQ(data.drlMatched.load(), c.matched ? 1 : 0);
  EXPECT_EQ(tagHex(data, TAG_9F66), c.ttq);
  // Without a match the working TTQ must keep its old C0 in byte 2: the clearing belongs to a
  // matched entry and must not happen earlier.
  if (!c.matched) {
    EXPECT_EQ(toHex(data.ttq, 4), "20C00000");
  }
  if (c.log != nullptr) {
    EXPECT_TRUE(logs.contains(c.log)) << c.log;
  }
}

using testsupport::caseName;

// The row names contain spaces, which GoogleTest does not accept in a test name, so caseName
// converts them.
INSTANTIATE_TEST_SUITE_P(Cases, DrlProcess, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return caseName(info.param.name); });

// The limits are logged as the integers compared.
TEST(DrlProcessLog, LogsTheMatchedEntry) {
  LogCapture logs;
  EMVDataControl data;
  setTlvKernelId(K3_VISA);
  data.kernelID = K3_VISA;
  data.drlEnable = 1;
  // Slots 0 and 1 are left as constructed, so the search has to go past them to find the match.
  data.drlList[2] = entry(kProgramId);
  // 0x1388 is 5000. The test does not set floorLimitPresent, yet the value is expected in the log
  // line all the same.
  const uint8_t floor[4] = {0x00, 0x00, 0x13, 0x88};
  std::memcpy(data.termParams.floorLimit, floor, 4);
  const std::vector<uint8_t> id = fromHex(kProgramId);
  ASSERT_EQ(data.putTagData(TAG_9F5A, id.data(), 6), 1);
  const std::vector<uint8_t> amount = fromHex("000000002000");
  ASSERT_EQ(data.putTagData(TAG_9F02, amount.data(), 6), 1);
  ASSERT_EQ(DRLProcess(&data), 1);
  // The id is logged as hex, but the limits as plain integers: the BCD value 000000010000 appears
  // as 10000.
  for (const char* line : {"match DRL programID[6]:010203040506",
                           "contactLessLimit:10000, contactLessFloorLimit:5000, terminalfloorlimit:5000, cvmLimit:3000",
                           "contactLessLimitEnable:1, contactLessFloorLimitEnable:1, cvmLimitEnable:1"}) {
    EXPECT_TRUE(logs.contains(line)) << line;
  }
  // The id set through this function does not go away with the local store, so the test sets the
  // contact kernel itself.
  setTlvKernelId(K0_CONTACT);
}

}  // namespace
