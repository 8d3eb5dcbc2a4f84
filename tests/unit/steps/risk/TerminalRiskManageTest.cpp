// Terminal risk management (EMV 4.3 Book 3, 10.6). Expected bits derived by hand from Annex C5/C6:
// TVR byte 1 0x20 ICC data missing, 0x10 card on the exception file; byte 2 0x08 new card; byte 4
// 0x80 floor limit exceeded, 0x40 lower and 0x20 upper consecutive offline limit exceeded, 0x10
// selected randomly for online, 0x08 merchant forced online; TSI byte 1 0x08 risk management done.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/RiskStepRig.h"
#include "store/EmvConstants.h"
#include "store/TLVFORMAT.h"
#include "store/TagIndex.h"
#include "tolvexan_sim.h"

namespace {

using risktest::LogEntry;
using risktest::PinnedRandom;
using risktest::ScriptedCard;
using risktest::StepRig;

// Expected TVR values are ten hex digits for five bytes and TSI values four digits for two bytes.
// Tests compare the whole string, so a stray bit fails a test just as a missing one does.
constexpr char kNoBits[] = "0000000000";
constexpr char kFloor[] = "0000008000";
constexpr char kRandom[] = "0000001000";
constexpr char kRiskDone[] = "0800";
// The same card number appears in three widths that must not be mixed up: 16 digits as the tag
// value, 20 digits padded with F in a log record, and 19 characters in an exception file entry.
constexpr char kPan[] = "4761739001010010";
constexpr char kPanRecord[] = "4761739001010010FFFF";  // as the log keeps it
constexpr char kPanText[] = "4761739001010010FFF";     // as the exception file holds it

// GET DATA is 80 CA, then the tag as P1 P2, then Le 00. Scripted cards match the full command
// text, so a change in how the step builds the command shows up as an unexpected command.
constexpr char kGetAtc[] = "80CA9F3600";
constexpr char kGetLastOnlineAtc[] = "80CA9F1300";

// Copies as many bytes as the hex text holds, so the text must not be longer than the target
// field. The floor limits used here are 12 digits, that is 6 BCD bytes.
void setBcd(uint8_t* out, const std::string& hex) {
  const risktest::Bytes bytes = risktest::fromHex(hex);
  std::memcpy(out, bytes.data(), bytes.size());
}

// The threshold is stored most significant byte first: 2000 is 0x7D0 and becomes 00 00 07 D0. The
// percentages are narrowed to one byte, so they must stay within 0 to 255.
void setThreshold(StepRig& rig, uint32_t threshold, int target, int maxTarget) {
  TerminalParams& params = rig.data().termParams;
  params.thresholdValue[0] = static_cast<uint8_t>(threshold >> 24);
  params.thresholdValue[1] = static_cast<uint8_t>(threshold >> 16);
  params.thresholdValue[2] = static_cast<uint8_t>(threshold >> 8);
  params.thresholdValue[3] = static_cast<uint8_t>(threshold);
  params.targetPercent = static_cast<uint8_t>(target);
  params.maxTargetPercent = static_cast<uint8_t>(maxTarget);
}

// Appends at the current count, so the order of calls is the order of the entries. The text must
// fill the PAN field exactly, F padding included, because it is copied without a terminating null
// and there is no separate length.
void addExceptionEntry(StepRig& rig, const char* panText, uint8_t psn) {
  ExceptionFileList& file = rig.data().exceptionFileList;
  ExceptionFileEntry& entry = file.entries[file.count++];
  ASSERT_EQ(std::strlen(panText), sizeof entry.pan);
  std::memcpy(entry.pan, panText, sizeof entry.pan);
  entry.psn = psn;
}

// The kernel number goes both to the tag store's own setting and to the transaction data. Set both
// together, or the tag lookup and the risk step may work for different kernels.
void useKernel(StepRig& rig, int kernel, int path) {
  setTlvKernelId(kernel);
  rig.data().kernelID = kernel;
  rig.data().kernalType = KERNEL_TYPE_CONTACTLESS;
  rig.data().pbocProcessPath = static_cast<uint8_t>(path);
}

// A contact purchase of 100.00 with a floor limit of 200.00, no random selection (target 0) and no
// velocity limits on the card.
class RiskTest : public ::testing::Test {
 protected:
  // The amount is 10000 minor units against a limit of 20000, so the baseline itself raises no TVR
  // bit and a bit seen in a test comes from what that test changed. Tests override single values
  // after this has run.
  void SetUp() override {
    rig.setTag(TAG_81, "00002710");
    rig.setTag(TAG_9F1B, "00004E20");
    rig.setTag(TAG_PAN, kPan);
    rig.setTag(TAG_5F34, "01");
    setThreshold(rig, 0, 0, 0);
  }
  // Runs the risk step alone, without selection or record reading, so whatever the step needs from
  // the card must already be in the tags or come through GET DATA.
  void run() { rig.risk().execute(); }
  // Exceeded limits and a hit on the exception file are only recorded in the TVR on the full path;
  // the transaction still goes on. Tests that expect an early end check status and info
  // themselves.
  void expectContinues() {
    EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
    EXPECT_EQ(rig.info(), EMV_TRANS_PROCESS);
  }
  StepRig rig;
};

// --- floor limit ----------------------------------------------------------------------------------

struct FloorCase {
  const char* name;
  const char* amount;      // 81
  const char* floorLimit;  // 9F1B; nullptr absent
  // Earlier transactions written to the log before the run; amounts are 12 BCD digits, unlike the
  // binary tag 81 above.
  std::vector<LogEntry> log;
  const char* psn;  // 5F34; nullptr absent
  const char* tvr;
};

// GoogleTest finds this overload by argument type and prints the case name on failure; without it
// the struct would be dumped as raw bytes.
void PrintTo(const FloorCase& c, std::ostream* os) { *os << c.name; }

// RiskTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RiskFloorLimit : public RiskTest, public ::testing::WithParamInterface<FloorCase> {};

TEST_P(RiskFloorLimit, ComparesTheAmountWithSplitSales) {
  const FloorCase& c = GetParam();
  rig.setTag(TAG_81, c.amount);
  if (c.floorLimit != nullptr) {
    rig.setTag(TAG_9F1B, c.floorLimit);
  } else {
    // SetUp has already stored this tag, so an absent value has to be removed, not merely left
    // unset. The same holds for 5F34 below.
    rig.removeTag(TAG_9F1B);
  }
  if (c.psn != nullptr) {
    rig.setTag(TAG_5F34, c.psn);
  } else {
    rig.removeTag(TAG_5F34);
  }
  // The log must be in place before the run, because the step adds the amounts of records with the
  // same PAN and sequence number to the current amount.
  rig.writeLog(c.log);
  run();
  expectContinues();
  EXPECT_EQ(rig.tvr(), c.tvr);
  EXPECT_EQ(rig.tsi(), kRiskDone);
}

// 100.00 = 00002710; the floor limit 200.00 = 00004E20.
std::vector<FloorCase> floorCases() {
  // Two of these records bring 10000 up to exactly 20000, which counts as exceeded; with a limit
  // of 20001 the same sum stays under.
  const LogEntry fifty{kPanRecord, 0x01, "000000005000", "250614"};
  // Chosen so that a wrong match shows: 10000 + 4900 for the record with 00 gives 14900, under the
  // limit, while also counting this 5100 would give exactly 20000 and set the bit.
  const LogEntry fiftyOne{kPanRecord, 0x01, "000000005100", "250614"};
  return {
      {"under the floor limit", "00002710", "00004E20", {}, "01", kNoBits},
      {"equal to the floor limit", "00004E20", "00004E20", {}, "01", kFloor},
      {"over the floor limit", "00004E21", "00004E20", {}, "01", kFloor},
      {"no floor limit counts as zero", "00000001", nullptr, {}, "01", kFloor},
      {"split sales reach the limit", "00002710", "00004E20", {fifty, fifty}, "01", kFloor},
      {"split sales under the limit", "00002710", "00004E21", {fifty, fifty}, "01", kNoBits},
      {"split sales of another card", "00002710", "00004E20",
       {fifty, {"5413330089010434FFFF", 0x01, "000000010000", "250614"}}, "01", kNoBits},
      {"split sales of another sequence number", "00002710", "00004E20",
       {fifty, {kPanRecord, 0x02, "000000010000", "250614"}}, "01", kNoBits},
      // The log keeps 00 for a card without 5F34; such a card must find its own records.
      {"split sales of a card without a sequence number", "00002710", "00004E20",
       {{kPanRecord, 0x00, "000000005000", "250614"}, {kPanRecord, 0x00, "000000005000", "250614"}},
       nullptr, kFloor},
      {"a card without a sequence number does not count those of 01", "00002710", "00004E20",
       {fiftyOne, {kPanRecord, 0x00, "000000004900", "250614"}}, nullptr, kNoBits},
  };
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, and names must be
// unique within the suite. Other characters become underscores, so two case names must differ in
// more than punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, RiskFloorLimit, ::testing::ValuesIn(floorCases()),
                         [](const ::testing::TestParamInfo<FloorCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             // The cast matters because isalnum is undefined for a negative char
                             // other than EOF.
                             name.push_back(isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                           }
                           return name;
                         });

// The amount stays under the floor limit, so the forced online bit must stand alone.
TEST_F(RiskTest, ForcedOnlineIsRecorded) {
  rig.data().bForceOnline = 1;
  run();
  expectContinues();
  EXPECT_EQ(rig.tvr(), "0000000800");
}

// 20001 is over the contact limit of 20000, and a target of 99 would select on any draw, since a
// draw is at most 99. An empty TVR therefore shows that neither check took effect, while the TSI
// still reports risk management as done.
TEST_F(RiskTest, ElectronicCashPathChecksNoLimit) {
  rig.data().pbocProcessPath = UPCASH_PATH;
  rig.setTag(TAG_81, "00004E21");
  setThreshold(rig, 0, 99, 99);
  run();
  expectContinues();
  EXPECT_EQ(rig.tvr(), kNoBits);
  EXPECT_EQ(rig.tsi(), kRiskDone);
}

// The reader limit is BCD 10000 and the amount is also 10000: equality passes here, unlike the
// contact limit. Counting the logged 5000 would make 15000 and set the bit. The second run uses
// 0x2711, which is 10001, one unit over; the TVR needs no clearing in between because the first
// run left it empty.
TEST_F(RiskTest, ExpressPayReaderFloorLimitAllowsAnEqualAmount) {
  useKernel(rig, K4_AE, QPBOC_PATH);
  rig.data().contactlessFloorLimitEnable = 1;
  setBcd(rig.data().contactlessFloorLimit, "000000010000");
  rig.writeLog({{kPanRecord, 0x01, "000000005000", "250614"}});  // not counted for ExpressPay
  run();
  expectContinues();
  EXPECT_EQ(rig.tvr(), kNoBits);
  rig.setTag(TAG_81, "00002711");
  run();
  EXPECT_EQ(rig.tvr(), kFloor);
}

// The reader limit is left disabled, and that counts as no limit for this kernel, whereas D-PAS
// treats the same state as exceeded.
TEST_F(RiskTest, ExpressPayWithoutAReaderFloorLimitChecksNothing) {
  useKernel(rig, K4_AE, QPBOC_PATH);
  run();
  expectContinues();
  EXPECT_EQ(rig.tvr(), kNoBits);
  EXPECT_EQ(rig.tsi(), kRiskDone);
}

// The amount is 9F02, exact in all its 12 digits; 81 is absent for an amount above four bytes (and a
// binary form that disagrees with 9F02 is not the amount either).
struct AmountCase {
  const char* name;
  const char* amount;  // 9F02
  const char* binary;  // 81, nullptr absent
  std::vector<LogEntry> log;
  const char* tvr;
};

void PrintTo(const AmountCase& c, std::ostream* os) { *os << c.name; }

class RiskTwelveDigitAmount : public RiskTest, public ::testing::WithParamInterface<AmountCase> {};

// Sets the BCD and the binary amount independently, so a case can make them disagree and show
// which one is compared.
TEST_P(RiskTwelveDigitAmount, IsComparedWhole) {
  const AmountCase& c = GetParam();
  rig.setTag(TAG_9F02, c.amount);
  if (c.binary != nullptr) {
    rig.setTag(TAG_81, c.binary);
  } else {
    rig.removeTag(TAG_81);
  }
  rig.writeLog(c.log);
  run();
  expectContinues();
  EXPECT_EQ(rig.tvr(), c.tvr);
}

// 4294967396 is 2^32 + 100, and its low 32 bits are 0x64, so trusting tag 81 would compare 100
// with 20000 and miss the limit. The last case reaches the same number by adding 100 to a logged
// 4294967296, which a 32-bit sum would also wrap to 100.
const AmountCase kAmountCases[] = {
    {"above four bytes, no binary form", "005000000000", nullptr, {}, kFloor},
    {"above four bytes, wrapped binary form", "004294967396", "00000064", {}, kFloor},
    {"under the floor limit", "000000010000", "00002710", {}, kNoBits},
    {"split sales above four bytes", "000000000100", "00000064", {{kPanRecord, 0x01, "004294967296", "250614"}},
     kFloor},
};

INSTANTIATE_TEST_SUITE_P(Cases, RiskTwelveDigitAmount, ::testing::ValuesIn(kAmountCases),
                         [](const ::testing::TestParamInfo<AmountCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             name.push_back(isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                           }
                           return name;
                         });

// 12 digits of a reader floor limit exceed 32 bits: 0100 0000 0000 is 10^10 minor units, whose
// lowest ten digits alone would make a limit of 0.
TEST_F(RiskTest, TwelveDigitReaderFloorLimitIsComparedWhole) {
  useKernel(rig, K4_AE, QPBOC_PATH);
  rig.data().contactlessFloorLimitEnable = 1;
  setBcd(rig.data().contactlessFloorLimit, "010000000000");
  // 4294967295 is the largest amount four bytes can hold and is still below 10^10; against a limit
  // cut down to 0 it would be over.
  rig.setTag(TAG_81, "FFFFFFFF");
  run();
  EXPECT_EQ(rig.tvr(), kNoBits);
}

// An amount of 1 is far below the 20000 in 9F1B, so the bit shows that the terminal limit is no
// substitute for the missing reader limit. The pinned byte FF draws 99, which a target of 99 would
// select, so a random selection would be visible in the TVR.
TEST_F(RiskTest, DpasWithoutAReaderFloorLimitIsAlwaysOverAndNeverRandom) {
  useKernel(rig, K6_DPAS, QPBOC_PATH);
  rig.setTag(TAG_81, "00000001");
  setThreshold(rig, 0, 99, 99);
  PinnedRandom random(0xFF);
  run();
  expectContinues();
  EXPECT_EQ(rig.tvr(), kFloor);
}

TEST_F(RiskTest, DpasUsesTheReaderFloorLimit) {
  useKernel(rig, K6_DPAS, QPBOC_PATH);
  rig.data().contactlessFloorLimitEnable = 1;
  setBcd(rig.data().contactlessFloorLimit, "000000010000");
  run();
  EXPECT_EQ(rig.tvr(), kFloor);  // equal counts for D-PAS
  setBcd(rig.data().contactlessFloorLimit, "000000010001");
  // The first run left the floor limit bit in the TVR, so it is reset to let the second result
  // stand on its own. With a limit of 10001 the amount of 10000 is under.
  rig.setTag(TAG_95, kNoBits);
  run();
  EXPECT_EQ(rig.tvr(), kNoBits);
}

// Track 2 carries a different PAN from tag 5A, and the log record is filed under the latter. 10000
// + 5000 meets the limit of 15000, and equality counts for D-PAS; a log search with the Track 2
// PAN would find nothing and leave 10000, under the limit. The exception file check uses the Track
// 2 PAN instead.
TEST_F(RiskTest, DpasSplitSalesUseThePanOfTheLog) {
  useKernel(rig, K6_DPAS, QPBOC_PATH);
  rig.setTag(TAG_Track2EquivalentData, "6011000990139424D30122010000000000000F");
  rig.data().contactlessFloorLimitEnable = 1;
  setBcd(rig.data().contactlessFloorLimit, "000000015000");
  rig.writeLog({{kPanRecord, 0x01, "000000005000", "250614"}});
  run();
  EXPECT_EQ(rig.tvr(), kFloor);  // 100.00 + 50.00
}

// --- random transaction selection -------------------------------------------------------------

struct RandomCase {
  const char* name;
  uint32_t amount;
  uint32_t floorLimit;
  uint32_t threshold;
  int target;
  int maxTarget;
  uint8_t randomByte;
  int randomPercent;  // logged; 0: no draw
  // Compared only when a draw is expected; with randomPercent 0 this value is ignored.
  int transTargetPercent;
  bool selected;
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class RiskRandom : public RiskTest, public ::testing::WithParamInterface<RandomCase> {};

// Gives the eight hex digits of a four-byte tag value, most significant byte first: 10000 becomes
// 00002710.
std::string be4(uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return risktest::toHex(bytes, 4);
}

TEST_P(RiskRandom, SelectsByThePercentages) {
  const RandomCase& c = GetParam();
  rig.setTag(TAG_81, be4(c.amount));
  rig.setTag(TAG_9F1B, be4(c.floorLimit));
  setThreshold(rig, c.threshold, c.target, c.maxTarget);
  // The pinned byte and the log capture must both exist before run(), as the draw and its log
  // lines happen inside it.
  PinnedRandom random(c.randomByte);
  LogCapture logs;
  run();
  expectContinues();
  // Mirrors the contact rule that an amount equal to the limit already counts as exceeded.
  const bool floorExceeded = c.amount >= c.floorLimit;
  std::string tvr = floorExceeded ? kFloor : kNoBits;
  // The random bit replaces the expected value and is not added to it. This works because random
  // selection is tried only under the floor limit, so the two bits cannot come from the same check
  // of one amount.
  if (c.selected) tvr = kRandom;
  EXPECT_EQ(rig.tvr(), tvr);
  if (c.randomPercent > 0) {
    EXPECT_TRUE(logs.contains("randomPercent = " + std::to_string(c.randomPercent)));
    EXPECT_TRUE(logs.contains("transTargetPercent = " + std::to_string(c.transTargetPercent)));
  } else {
    // The percentage is logged only when a number is drawn, so the missing text is the evidence
    // that no draw took place.
    EXPECT_FALSE(logs.contains("randomPercent = "));
  }
}

// randomPercent = (byte * 100) >> 8, at least 1. Biased: target + (max - target) * (amount -
// threshold) / (floor - threshold).
std::vector<RandomCase> randomCases() {
  // A transaction is selected when the draw is not greater than the percentage, so equal values
  // select. Keeping the draw at 1 or more is what makes a target of 0 never select, even for byte
  // 00.
  return {
      // 20 + 60 * 4000 / 8000 = 50; byte 82 gives 13000 >> 8 = 50, byte 83 gives 51.
      {"biased percentage reaches the draw", 6000, 10000, 2000, 20, 80, 0x82, 50, 50, true},
      {"biased percentage under the draw", 6000, 10000, 2000, 20, 80, 0x83, 51, 50, false},
      // Below the threshold the target percentage holds: byte 35 gives 20, byte 36 gives 21.
      {"target percentage under the threshold", 1000, 10000, 2000, 20, 80, 0x35, 20, 20, true},
      {"target percentage below the draw", 1000, 10000, 2000, 20, 80, 0x36, 21, 20, false},
      {"byte 00 draws 1, target 0 never selects", 1000, 10000, 0, 0, 0, 0x00, 1, 0, false},
      {"byte 02 draws 1 as well", 1000, 10000, 2000, 1, 1, 0x02, 1, 1, true},
      {"byte FF draws 99, target 99 always selects", 1000, 10000, 2000, 99, 99, 0xFF, 99, 99, true},
      {"at the floor limit there is no draw", 10000, 10000, 2000, 99, 99, 0xFF, 0, 0, false},
      // 99 * 2^31 / (2^32 - 1) = 49 in 64 bits; 32-bit arithmetic would wrap the product to 2^31
      // and give 0. Byte 67 draws 10300 >> 8 = 40.
      {"large amounts do not wrap the percentage", 0x80000000u, 0xFFFFFFFFu, 0, 0, 99, 0x67, 40, 49, true},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, RiskRandom, ::testing::ValuesIn(randomCases()),
                         [](const ::testing::TestParamInfo<RandomCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             name.push_back(isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                           }
                           return name;
                         });

// --- velocity checking through GET DATA ----------------------------------------------------------

struct VelocityCase {
  const char* name;
  const char* lcol;  // 9F14; nullptr absent
  const char* ucol;  // 9F23; nullptr absent
  // Answers are the full response: 9F36 02 0005 9000 is tag, length, counter value 5 and status
  // word.
  const char* atcAnswer;         // answer to GET DATA 9F36
  const char* lastOnlineAnswer;  // answer to GET DATA 9F13
  const char* tvr;
  // Whether the two GET DATA commands are expected; it is false as soon as either limit is absent.
  bool sent;
};

void PrintTo(const VelocityCase& c, std::ostream* os) { *os << c.name; }

class RiskVelocity : public RiskTest, public ::testing::WithParamInterface<VelocityCase> {};

// The scripted card answers only the two counters and refuses any other command with 6D00. The
// answers are captured as string copies, so the handler does not depend on the parameter object.
TEST_P(RiskVelocity, ComparesTheOfflineCountWithTheLimits) {
  const VelocityCase& c = GetParam();
  const std::string atc = c.atcAnswer;
  const std::string lastOnline = c.lastOnlineAnswer;
  ASSERT_TRUE(rig.insert(std::make_shared<ScriptedCard>([atc, lastOnline](const std::string& command) {
    if (command == kGetAtc) return atc;
    if (command == kGetLastOnlineAtc) return lastOnline;
    return std::string("6D00");
  })));
  if (c.lcol != nullptr) rig.setTag(TAG_9F14, c.lcol);
  if (c.ucol != nullptr) rig.setTag(TAG_9F23, c.ucol);
  run();
  expectContinues();
  EXPECT_EQ(rig.tvr(), c.tvr);
  const std::vector<std::string> expected =
      c.sent ? std::vector<std::string>{kGetAtc, kGetLastOnlineAtc} : std::vector<std::string>{};
  // Checks order as well as number: 9F36 is asked for first, and 9F13 still follows when the first
  // answer is refused or unusable.
  EXPECT_EQ(rig.commands(), expected);
}

// The offline count is 9F36 minus 9F13, and a limit is exceeded only when the count is greater.
// With limits 2 and 4, 5 - 3 = 2 sets nothing, 6 - 3 = 3 sets the lower bit, and 8 - 3 = 5 sets
// both. A missing counter, or one not above the last online value, sets both bits without a count.
// The new card bit depends only on 9F13 being zero, so it also appears when 9F36 is missing, but
// not when 9F13 itself is.
std::vector<VelocityCase> velocityCases() {
  return {
      {"new card over both limits", "02", "04", "9F360200059000", "9F130200009000", "0008006000", true},
      {"offline count at the lower limit", "02", "04", "9F360200059000", "9F130200039000", kNoBits, true},
      {"over the lower limit only", "02", "04", "9F360200069000", "9F130200039000", "0000004000", true},
      {"over both limits", "02", "04", "9F360200089000", "9F130200039000", "0000006000", true},
      {"counter not above the last online one", "02", "04", "9F360200039000", "9F130200039000", "0000006000",
       true},
      {"upper limit tested only over the lower one", "05", "01", "9F360200059000", "9F130200019000", kNoBits,
       true},
      // 9000 - 0001 = 36863 offline transactions: more than any limit, though not a signed 16-bit count.
      {"a large offline count exceeds the limits", "10", "20", "9F360290009000", "9F130200019000",
       "0000006000", true},
      {"no last online counter", "02", "04", "9F360200059000", "6A88", "2000006000", true},
      {"no counter, new card", "02", "04", "6A88", "9F130200009000", "2008006000", true},
      {"answer of another tag is ignored", "02", "04", "9F170103" "9000", "9F130200039000", "2000006000",
       true},
      {"answer of a wrong length is ignored", "02", "04", "9F36030000059000", "9F130200039000",
       "2000006000", true},
      {"no upper limit, no GET DATA", "02", nullptr, "9F360200059000", "9F130200009000", kNoBits, false},
      {"no lower limit, no GET DATA", nullptr, "04", "9F360200059000", "9F130200009000", kNoBits, false},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, RiskVelocity, ::testing::ValuesIn(velocityCases()),
                         [](const ::testing::TestParamInfo<VelocityCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             name.push_back(isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                           }
                           return name;
                         });

// The card would answer 9000, so the error comes from the transport and not from a status word.
// The floor limit is checked before GET DATA, hence its bit survives; the velocity bits stay clear
// because a failed transmission ends the step instead of counting as missing data. The TSI bit is
// set even so.
TEST_F(RiskTest, FailedGetDataEndsTheTransactionKeepingTheBits) {
  ASSERT_TRUE(rig.insert(std::make_shared<ScriptedCard>([](const std::string&) { return std::string("9000"); })));
  rig.setTag(TAG_81, "00004E20");  // at the floor limit
  rig.setTag(TAG_9F14, "02");
  rig.setTag(TAG_9F23, "04");
  // Armed last, after the card is inserted, so that the next contact transmission to fail is the
  // step's own GET DATA.
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_IO_ERROR), 0);
  run();
  EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig.info(), ERR_CARD_COMMAND);
  EXPECT_EQ(rig.tvr(), kFloor);
  EXPECT_EQ(rig.tsi(), kRiskDone);
}

// The virtual card keeps its own counter (11, then 12 after GET PROCESSING OPTIONS) and answers 9F13
// from its profile.
TEST_F(RiskTest, VelocityAgainstAVirtualCard) {
  // Unlike the scripted cases, the limits 9F14 and 9F23 come from the card's record here, so they
  // are known only after selectAndRead has run.
  ASSERT_TRUE(rig.insert(risktest::profileCard(R"({
    "contact": {"atr": "3B8A8131FE45564341524420454D56318C", "protocol": "T=1"},
    "applications": [{
      "aid": "A0000000031010",
      "fci": {"50": "5643415244"},
      "gpo": {"format": 1, "aip": "1800", "afl": "08010100"},
      "records": [{"sfi": 1, "record": 1, "data": {"5A": "4761739001010010", "9F14": "03", "9F23": "05"}}],
      "getData": {"9F13": "0007"},
      "atc": 11,
      "cryptogramKey": "0123456789ABCDEFFEDCBA9876543210"
    }]})")));
  ASSERT_TRUE(rig.selectAndRead("A0000000031010"));
  run();
  expectContinues();
  EXPECT_EQ(rig.tag(TAG_9F36), "000C");
  EXPECT_EQ(rig.tag(TAG_9F13), "0007");
  EXPECT_EQ(rig.tvr(), "0000004000");  // 12 - 7 = 5 offline: over 3, not over 5
  // Only the step's own two commands are expected, although selection and reading came before.
  EXPECT_EQ(rig.commands(), (std::vector<std::string>{kGetAtc, kGetLastOnlineAtc}));
}

// --- exception file -------------------------------------------------------------------------------

TEST_F(RiskTest, CardOnTheExceptionFile) {
  // The entry that does not match comes first, so the search must go past it to find the second.
  addExceptionEntry(rig, "5413330089010434FFF", 0x01);
  addExceptionEntry(rig, kPanText, 0x01);
  LogCapture logs;
  run();
  expectContinues();
  EXPECT_EQ(rig.tvr(), "1000000000");
  // One line is logged per entry compared, so 2 shows that both were visited. The text has to
  // match the logged one letter for letter.
  EXPECT_EQ(logs.count("check Expcetion, File-PAN: "), 2u);
  // The PAN is logged masked.
  EXPECT_FALSE(logs.contains("4761739001010010"));
  // The first six and last four digits stay readable, and the six in between are masked.
  EXPECT_TRUE(logs.contains("476173******0010"));
}

// The PAN matches but the card's sequence number is 01, so PAN equality alone is not a hit for a
// contact card.
TEST_F(RiskTest, ExceptionFileEntryOfAnotherSequenceNumber) {
  addExceptionEntry(rig, kPanText, 0x02);
  run();
  EXPECT_EQ(rig.tvr(), kNoBits);
}

// For a card without 5F34 the exception file entry uses FF, whereas the transaction log uses 00;
// the two conventions must be kept apart.
TEST_F(RiskTest, ExceptionFileWithoutSequenceNumber) {
  rig.removeTag(TAG_5F34);
  addExceptionEntry(rig, kPanText, 0xFF);
  run();
  EXPECT_EQ(rig.tvr(), "1000000000");
}

// The tag ends in one F to fill its last byte, and the entry goes on with F up to 19 characters.
// The comparison covers the padding, so both must be padded alike.
TEST_F(RiskTest, ExceptionFileHoldsA15DigitPanWithItsPadding) {
  rig.setTag(TAG_PAN, "476173900101001F");
  addExceptionEntry(rig, "476173900101001FFFF", 0x01);
  run();
  EXPECT_EQ(rig.tvr(), "1000000000");
}

// The listed PAN is the part of Track 2 before the D separator, not tag 5A, and the entry's 07
// differs from the card's 01 without preventing the hit.
TEST_F(RiskTest, DpasChecksTheTrackTwoPanWhateverTheSequenceNumber) {
  useKernel(rig, K6_DPAS, QPBOC_PATH);
  rig.setTag(TAG_Track2EquivalentData, "6011000990139424D30122010000000000000F");
  addExceptionEntry(rig, "6011000990139424FFF", 0x07);
  LogCapture logs;
  run();
  expectContinues();
  // Only byte 1 is compared, because D-PAS without a reader floor limit also sets the floor limit
  // bit in byte 4.
  EXPECT_EQ(rig.tvr().substr(0, 2), "10");
  EXPECT_TRUE(logs.contains("Get PAN from Track2"));
}

// The card's sequence number is 01 throughout, so entryPsn decides whether a kernel that compares
// it finds the card.
struct QuickPathCase {
  const char* name;
  int kernel;
  uint8_t decision;
  uint8_t entryPsn;
  int status;
  int info;
  const char* detail;  // the first two qPBOC detail bytes
};

void PrintTo(const QuickPathCase& c, std::ostream* os) { *os << c.name; }

class RiskQuickPath : public RiskTest, public ::testing::WithParamInterface<QuickPathCase> {};

// On this path a hit can end the transaction at once with an offline decline, instead of just
// leaving a TVR bit. The TSI stays empty, since full terminal risk management was not performed.
TEST_P(RiskQuickPath, ChecksOnlyTheExceptionFile) {
  const QuickPathCase& c = GetParam();
  useKernel(rig, c.kernel, QPBOC_PATH);
  rig.data().CardDecision = c.decision;
  rig.setTag(TAG_81, "00004E21");  // over the floor limit, which this path does not check
  addExceptionEntry(rig, kPanText, c.entryPsn);
  run();
  EXPECT_EQ(rig.status(), c.status);
  EXPECT_EQ(rig.info(), c.info);
  EXPECT_EQ(risktest::toHex(rig.data().qpbocErrorCode, 2), c.detail);
  EXPECT_EQ(rig.tsi(), "0000");
  // The TVR is asserted only for this kernel, where the exception file bit must go together with
  // the decline.
  if (c.kernel == K2_MC) {
    EXPECT_EQ(rig.tvr(), c.status == PROCESS_STATUS_COMPLETE ? "1000000000" : kNoBits);
  }
}

// payWave declines only when the card decided TC and goes on for an online decision, while PayPass
// declines on a hit even with ARQC. payWave ignores the sequence number, 05 against 01; the other
// two kernels need it to match. Only the qPBOC decline fills the detail bytes.
std::vector<QuickPathCase> quickPathCases() {
  return {
      {"payWave TC on the file declines, sequence number not compared", K3_VISA, DECISION_TC, 0x05,
       PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, "0000"},
      {"payWave online decision on the file goes on", K3_VISA, DECISION_ARQC, 0x01, PROCESS_STATUS_CONTINUE,
       EMV_TRANS_PROCESS, "0000"},
      {"qPBOC on the file declines with its detail", K7_CUP, DECISION_TC, 0x01, PROCESS_STATUS_COMPLETE,
       COMPLETE_DECLINE_OFFLINE, "F043"},
      {"qPBOC compares the sequence number", K7_CUP, DECISION_TC, 0x02, PROCESS_STATUS_CONTINUE,
       EMV_TRANS_PROCESS, "0000"},
      {"PayPass on the file declines", K2_MC, DECISION_ARQC, 0x01, PROCESS_STATUS_COMPLETE,
       COMPLETE_DECLINE_OFFLINE, "0000"},
      {"PayPass not on the file goes on", K2_MC, DECISION_ARQC, 0x09, PROCESS_STATUS_CONTINUE,
       EMV_TRANS_PROCESS, "0000"},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, RiskQuickPath, ::testing::ValuesIn(quickPathCases()),
                         [](const ::testing::TestParamInfo<QuickPathCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             name.push_back(isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                           }
                           return name;
                         });

// The inputs are TLV data without a status word. The second declares two value bytes but carries
// one, so nothing may be stored from it, and the third is well formed but for another tag.
TEST_F(RiskTest, StoreGetDataTagTakesOnlyItsTwoTags) {
  const uint8_t atc[] = {0x9F, 0x36, 0x02, 0x00, 0x2A};
  const uint8_t truncated[] = {0x9F, 0x13, 0x02, 0x00};
  const uint8_t pinTries[] = {0x9F, 0x17, 0x01, 0x03};
  rig.risk().storeGetDataTag(atc, sizeof atc);
  rig.risk().storeGetDataTag(truncated, sizeof truncated);
  rig.risk().storeGetDataTag(pinTries, sizeof pinTries);
  // A null pointer with a non-zero length must be turned away before any byte is read.
  rig.risk().storeGetDataTag(nullptr, 5);
  EXPECT_EQ(rig.tag(TAG_9F36), "002A");
  EXPECT_EQ(rig.tag(TAG_9F13), "absent");
  EXPECT_EQ(rig.tag(TAG_9F17), "absent");
}

}  // namespace
