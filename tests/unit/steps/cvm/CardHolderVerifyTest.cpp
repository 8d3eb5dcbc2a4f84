// Cardholder verification by the CVM list (EMV 4.3 Book 3, 10.5 and Annex C3/C4). Expected CVM
// Results, TVR and TSI are derived by hand: TVR byte 1 0x20 ICC data missing; byte 3 0x80 CVM not
// successful, 0x40 unrecognised CVM, 0x10 PIN pad not present or not working, 0x08 PIN not
// entered, 0x04 online PIN entered; TSI byte 1 0x40 CVM performed.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/ParamName.h"
#include "support/RiskStepRig.h"
#include "store/EmvConstants.h"
#include "store/TLVFORMAT.h"
#include "store/TagIndex.h"

namespace {

using risktest::StepRig;

// Terminal capabilities byte 2: F8 plaintext PIN, online PIN, signature, enciphered PIN, no CVM.
constexpr char kAllCvms[] = "E0F8C8";
// No amount X or Y.
constexpr char kNoAmounts[] = "0000000000000000";
// Amount X 10.00, amount Y 100.00.
constexpr char kAmountsXY[] = "000003E800002710";

// TVR values are five bytes in hex, so digits 5 and 6 are byte 3. All zeros means the walk raised
// no bit.
constexpr char kNoBits[] = "0000000000";
// In the contact cases this bit appears when a finished walk ends with result 01. A pause also
// shows result 01 but leaves the bit clear.
constexpr char kCvmFailed[] = "0000800000";
// A PIN method that was tried and is not available raises this bit even when a later rule
// succeeds, so it can stand beside a good signature result.
constexpr char kPinPad[] = "0000100000";
// Expected once a contact walk has reached its end, failed or not. A pause, a missing list or a
// card without cardholder verification leaves the TSI at 0000.
constexpr char kCvmDone[] = "4000";

// A contact purchase of 100.00 in the card's currency at an attended terminal (22).
void purchase(StepRig& rig) {
  // Byte 1 of 58 holds bit 0x10, cardholder verification supported. The case that sets 4800 clears
  // just that bit, and its rule is then not used: the CVM Results stay 3F0000.
  rig.setTag(TAG_82, "5800");
  rig.setTag(TAG_9F33, kAllCvms);
  rig.setTag(TAG_9F35, "22");
  rig.setTag(TAG_9C, "00");
  // Binary amount in minor units: 0x2710 is 10000, or 100.00. That equals amount Y of kAmountsXY,
  // so the limit cases set amounts of their own on either side of X or Y.
  rig.setTag(TAG_81, "00002710");
  rig.setTag(TAG_5F2A, "0840");
  // Same code as the transaction currency 5F2A. Conditions 06 to 09 compare with X and Y, which
  // are in the application currency, so a different code makes such a rule not apply.
  rig.setTag(TAG_9F42, "0840");
  // Second switch for online PIN beside bit 0x40 of 9F33 byte 2. Both must be on: the table turns
  // each off in turn and expects the PIN pad bit.
  rig.data().termParams.onlinePinCapable = 1;
}

// One walk taken by execute() to its end or to an offline PIN pause, with the state the store must
// show afterwards.
struct WalkCase {
  const char* name;
  // Eight bytes hold the amounts X and Y, then each rule takes two bytes, method and condition.
  // Bit 0x40 of the method allows the next rule after a failure. The struct does not own the text.
  const char* list;  // 8E as hex; nullptr: absent
  // Runs after purchase() and after 8E is stored, so it can replace or remove what they set.
  std::function<void(StepRig&)> setup;
  int status;
  int info;
  // Method, condition and result, where 00 is unknown, 01 failed and 02 successful. 1E0300 is a
  // signature under condition 03, which the terminal cannot judge itself; a method of 3F means no
  // CVM was performed.
  const char* cvmResults;
  const char* tvr;
  const char* tsi;
  // Whether the cardholder must still sign, checked against bNeedSignature.
  bool signature;
  const char* log;  // a line the step must have logged, or nullptr
};

// gtest finds this by argument-dependent lookup and prints the case name in a failure instead of
// the raw bytes of the struct.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

// Setup for cases where the plain purchase is already the situation under test.
const auto kNothing = [](StepRig&) {};
const int kContinue = PROCESS_STATUS_CONTINUE;

// Replaces the 100.00 of purchase(). The lambda keeps the bare pointer, so callers pass string
// literals, which outlive the run.
std::function<void(StepRig&)> amount(const char* hex) {
  return [hex](StepRig& r) { r.setTag(TAG_81, hex); };
}

// 9F02 of 42,949,673.96 with 81 as given (nullptr: absent).
std::function<void(StepRig&)> amountAboveFourBytes(const char* binary) {
  return [binary](StepRig& r) {
    // In minor units 4294967396 is 2^32 + 100, so its low four bytes hold 100. Code that compared
    // just those would see 1.00, wrongly under X = 10.00 and not over Y = 100.00.
    r.setTag(TAG_9F02, "004294967396");
    if (binary != nullptr) {
      r.setTag(TAG_81, binary);
    } else {
      // purchase() has stored 81 already, so it must be taken out for the case of an amount with
      // no binary form.
      r.removeTag(TAG_81);
    }
  };
}

// Sets the two values that the cash conditions combine: terminal 22 is attended and 14 unattended;
// type 01 is cash, 17 cash disbursement, 09 cashback.
std::function<void(StepRig&)> terminalAndType(const char* terminal, const char* type) {
  return [terminal, type](StepRig& r) {
    r.setTag(TAG_9F35, terminal);
    r.setTag(TAG_9C, type);
  };
}

// Copies the amounts first because the left operand of the join must be a std::string; two char
// pointers cannot be added.
std::string rules(const char* amounts, const char* list) { return std::string(amounts) + list; }

// The strings are static because the rows keep their c_str() pointers, and gtest uses the rows
// long after this function has returned. A plain local would leave them dangling.
std::vector<WalkCase> walkCases() {
  // Rule 4101 is plaintext PIN for unattended cash, so the attended purchase passes it by without
  // a pause and reaches 1E03, signature if the terminal supports it.
  static const std::string signatureAfterSkip = rules(kNoAmounts, "41011E03");
  static const std::string noCvm = rules(kNoAmounts, "1F00");
  static const std::string fail = rules(kNoAmounts, "0000");
  static const std::string signatureOnly = rules(kNoAmounts, "1E03");
  static const std::string signatureThenNoCvm = rules(kNoAmounts, "1E001F00");
  static const std::string encipheredPin = rules(kNoAmounts, "44001F00");
  static const std::string pinAndSignature = rules(kNoAmounts, "43001F00");
  // Method 06 has bit 0x40 clear, yet the walk must still reach 1F00: an unrecognised method is
  // skipped either way and leaves TVR bit 0x40 in byte 3.
  static const std::string unknownMethod = rules(kNoAmounts, "06001F00");
  // Condition 00 applies at all times, so a terminal without online PIN tries the rule and gets
  // the PIN pad bit. Under condition 03 in the next list, the same terminal skips the rule and no
  // bit is raised.
  static const std::string onlinePinAlways = rules(kNoAmounts, "42001E03");
  static const std::string onlinePinIfSupported = rules(kNoAmounts, "42031E03");
  static const std::string offlinePin = rules(kNoAmounts, "41031E03");
  static const std::string offlinePinNoNext = rules(kNoAmounts, "01031E03");
  static const std::string offlinePinAlways = rules(kNoAmounts, "41001E03");
  // Conditions 06 and 07 are under and over X, 08 and 09 under and over Y. The 1F00 behind each
  // shows a rule that did not apply, since the result then reads 1F0002 instead of 1E.
  static const std::string underX = rules(kAmountsXY, "1E061F00");
  static const std::string overX = rules(kAmountsXY, "1E071F00");
  static const std::string underY = rules(kAmountsXY, "1E081F00");
  static const std::string overY = rules(kAmountsXY, "1E091F00");
  static const std::string unattendedCash = rules(kNoAmounts, "1E011F00");
  static const std::string manualCash = rules(kNoAmounts, "1E041F00");
  static const std::string notCash = rules(kNoAmounts, "1E021F00");
  static const std::string cashback = rules(kNoAmounts, "1E051F00");
  // 5E is signature 1E with bit 0x40. Condition 0A is unknown, so here that bit alone decides
  // whether 1F00 is reached or the walk fails with 000001.
  static const std::string unknownConditionNext = rules(kNoAmounts, "5E0A1F00");
  static const std::string unknownConditionStop = rules(kNoAmounts, "1E0A1F00");
  // Method 20 is the cardholder identity check, and 60 is the same with bit 0x40. Without the
  // identity data the first ends the walk and the second reaches the next rule.
  static const std::string idCheckStop = rules(kNoAmounts, "20001F00");
  static const std::string idCheckNext = rules(kNoAmounts, "60001F00");
  static const std::string idCheckIfSupported = rules(kNoAmounts, "60001E03");
  // Each row differs from the purchase in as little as it can. For under X with 81 = 000003E7, 999
  // is below 1000, so 1E06 applies and the results are 1E0600. With 000003E8 the amounts are
  // equal, the rule does not apply and 1F00 gives 1F0002.
  return {
      // The list itself.
      {"no list", nullptr, kNothing, kContinue, EMV_RISK_MANAGE, "3F0000", "2000000000", "0000", false,
       nullptr},
      {"list of the amounts only", kNoAmounts, kNothing, kContinue, EMV_RISK_MANAGE, "3F0000", "2000000000",
       "0000", false, nullptr},
      {"list of 9 bytes", "000000000000000042", kNothing, PROCESS_STATUS_ERROR, ERR_DATA_INVALID, "000000",
       kNoBits, "0000", false, "invalid CVM List"},
      {"list of 11 bytes", "00000000000000001E031F", kNothing, PROCESS_STATUS_ERROR, ERR_DATA_INVALID,
       "000000", kNoBits, "0000", false, "invalid CVM List"},
      {"card without cardholder verification", signatureOnly.c_str(),
       [](StepRig& r) { r.setTag(TAG_82, "4800"); }, kContinue, EMV_RISK_MANAGE, "3F0000", kNoBits, "0000",
       false, nullptr},
      // Methods.
      {"signature after a rule that does not apply", signatureAfterSkip.c_str(), kNothing, kContinue,
       EMV_RISK_MANAGE, "1E0300", kNoBits, kCvmDone, true, "Get Correct CVM List"},
      {"no CVM required", noCvm.c_str(), kNothing, kContinue, EMV_RISK_MANAGE, "1F0002", kNoBits, kCvmDone,
       false, nullptr},
      {"fail CVM processing", fail.c_str(), kNothing, kContinue, EMV_RISK_MANAGE, "000001", kCvmFailed,
       kCvmDone, false, "action[00][00]"},
      {"no rule applies", signatureOnly.c_str(), [](StepRig& r) { r.setTag(TAG_9F33, "E008C8"); },
       kContinue, EMV_RISK_MANAGE, "3F0001", kCvmFailed, kCvmDone, false, nullptr},
      {"signature the terminal lacks is skipped", signatureThenNoCvm.c_str(),
       [](StepRig& r) { r.setTag(TAG_9F33, "E008C8"); }, kContinue, EMV_RISK_MANAGE, "1F0002", kNoBits,
       kCvmDone, false, nullptr},
      {"unrecognised method is skipped whatever bit 0x40", unknownMethod.c_str(), kNothing, kContinue,
       EMV_RISK_MANAGE, "1F0002", "0000400000", kCvmDone, false, nullptr},
      {"online PIN the terminal lacks", onlinePinAlways.c_str(),
       [](StepRig& r) { r.setTag(TAG_9F33, "E0B8C8"); }, kContinue, EMV_RISK_MANAGE, "1E0300", kPinPad,
       kCvmDone, true, "Online PIN is not support"},
      {"online PIN not enabled for the application", onlinePinIfSupported.c_str(),
       [](StepRig& r) { r.data().termParams.onlinePinCapable = 0; }, kContinue, EMV_RISK_MANAGE, "1E0300",
       kPinPad, kCvmDone, true, "Online PIN is not support"},
      {"online PIN condition not met", onlinePinIfSupported.c_str(),
       [](StepRig& r) { r.setTag(TAG_9F33, "E0B8C8"); }, kContinue, EMV_RISK_MANAGE, "1E0300", kNoBits,
       kCvmDone, true, nullptr},
      {"online PIN after a bypass fails without pausing", onlinePinIfSupported.c_str(),
       [](StepRig& r) { r.data().bPinBypassed = 1; }, kContinue, EMV_RISK_MANAGE, "1E0300", kNoBits,
       kCvmDone, true, nullptr},
      // Offline PIN: the walk pauses for the PIN entry (the entry itself is tested with it).
      {"offline PIN pauses for the PIN entry", offlinePin.c_str(), kNothing, kContinue, EMV_OFFLINE_PIN,
       "410301", kNoBits, "0000", false, "preOfflinePIN"},
      {"offline PIN without bit 0x40 pauses for the PIN entry", offlinePinNoNext.c_str(), kNothing,
       kContinue, EMV_OFFLINE_PIN, "010301", kNoBits, "0000", false, "preOfflinePIN"},
      {"offline PIN the terminal lacks", offlinePinAlways.c_str(),
       [](StepRig& r) { r.setTag(TAG_9F33, "E068C8"); }, kContinue, EMV_RISK_MANAGE, "1E0300", kPinPad,
       kCvmDone, true, "AnyformofOfflinePINisnotsupport"},
      {"enciphered PIN without the card's keys goes on to the next rule", encipheredPin.c_str(), kNothing,
       kContinue, EMV_RISK_MANAGE, "1F0002", kNoBits, kCvmDone, false, "preOfflinePIN"},
      {"PIN and signature pauses for the PIN entry", pinAndSignature.c_str(), kNothing, kContinue,
       EMV_OFFLINE_PIN, "430001", kNoBits, "0000", false, "preOfflinePIN"},
      // Amount conditions against X = 10.00 and Y = 100.00.
      {"under X", underX.c_str(), amount("000003E7"), kContinue, EMV_RISK_MANAGE, "1E0600", kNoBits,
       kCvmDone, true, nullptr},
      {"equal to X is not under X", underX.c_str(), amount("000003E8"), kContinue, EMV_RISK_MANAGE,
       "1F0002", kNoBits, kCvmDone, false, "06 - curAmount[1000] >= curValueX[1000]"},
      {"equal to X is not over X", overX.c_str(), amount("000003E8"), kContinue, EMV_RISK_MANAGE, "1F0002",
       kNoBits, kCvmDone, false, nullptr},
      {"over X", overX.c_str(), amount("000003E9"), kContinue, EMV_RISK_MANAGE, "1E0700", kNoBits, kCvmDone,
       true, nullptr},
      {"under Y", underY.c_str(), amount("0000270F"), kContinue, EMV_RISK_MANAGE, "1E0800", kNoBits,
       kCvmDone, true, nullptr},
      {"equal to Y is not under Y", underY.c_str(), amount("00002710"), kContinue, EMV_RISK_MANAGE,
       "1F0002", kNoBits, kCvmDone, false, nullptr},
      {"over Y", overY.c_str(), amount("00002711"), kContinue, EMV_RISK_MANAGE, "1E0900", kNoBits, kCvmDone,
       true, nullptr},
      {"equal to Y is not over Y", overY.c_str(), amount("00002710"), kContinue, EMV_RISK_MANAGE, "1F0002",
       kNoBits, kCvmDone, false, nullptr},
      {"amount above 2^31 over Y", overY.c_str(), amount("80000000"), kContinue, EMV_RISK_MANAGE, "1E0900",
       kNoBits, kCvmDone, true, nullptr},
      // The amount is 9F02 in all its 12 digits: 2^32 + 1.00 has no binary form (81 absent), and a
      // wrapped binary form (1.00) is not the amount.
      {"amount above four bytes over Y", overY.c_str(), amountAboveFourBytes(nullptr), kContinue, EMV_RISK_MANAGE,
       "1E0900", kNoBits, kCvmDone, true, nullptr},
      {"amount above four bytes is not under X", underX.c_str(), amountAboveFourBytes("00000064"), kContinue,
       EMV_RISK_MANAGE, "1F0002", kNoBits, kCvmDone, false, "06 - curAmount[4294967396] >= curValueX[1000]"},
      {"another application currency", underX.c_str(),
       [](StepRig& r) {
         // 0.01 would be well under X, so the currency is the one reason left for the rule not to
         // apply.
         r.setTag(TAG_81, "00000001");
         // Differs from the 0840 in 5F2A.
         r.setTag(TAG_9F42, "0978");
       },
       kContinue, EMV_RISK_MANAGE, "1F0002", kNoBits, kCvmDone, false,
       "06 - TransactionCurrencyCode, ApplicationCurrencyCode is not same"},
      {"no application currency", underY.c_str(),
       [](StepRig& r) {
         // Under Y by amount, so the fall through to 1F00 can come just from the missing
         // application currency.
         r.setTag(TAG_81, "00000001");
         r.removeTag(TAG_9F42);
       },
       kContinue, EMV_RISK_MANAGE, "1F0002", kNoBits, kCvmDone, false, nullptr},
      // Transaction and terminal conditions.
      {"unattended cash", unattendedCash.c_str(), terminalAndType("14", "01"), kContinue, EMV_RISK_MANAGE,
       "1E0100", kNoBits, kCvmDone, true, nullptr},
      {"cash disbursement is not unattended cash", unattendedCash.c_str(), terminalAndType("14", "17"),
       kContinue, EMV_RISK_MANAGE, "1F0002", kNoBits, kCvmDone, false, nullptr},
      {"cash at an attended terminal is not unattended cash", unattendedCash.c_str(),
       terminalAndType("22", "01"), kContinue, EMV_RISK_MANAGE, "1F0002", kNoBits, kCvmDone, false, nullptr},
      {"manual cash", manualCash.c_str(), terminalAndType("22", "17"), kContinue, EMV_RISK_MANAGE, "1E0400",
       kNoBits, kCvmDone, true, nullptr},
      {"manual cash needs an attended terminal", manualCash.c_str(), terminalAndType("14", "17"), kContinue,
       EMV_RISK_MANAGE, "1F0002", kNoBits, kCvmDone, false, nullptr},
      {"purchase is not cash", notCash.c_str(), kNothing, kContinue, EMV_RISK_MANAGE, "1E0200", kNoBits,
       kCvmDone, true, nullptr},
      {"cashback is cash", notCash.c_str(), terminalAndType("22", "09"), kContinue, EMV_RISK_MANAGE,
       "1F0002", kNoBits, kCvmDone, false, nullptr},
      {"cashback", cashback.c_str(), terminalAndType("22", "09"), kContinue, EMV_RISK_MANAGE, "1E0500",
       kNoBits, kCvmDone, true, nullptr},
      {"unknown condition with bit 0x40 moves on", unknownConditionNext.c_str(), kNothing, kContinue,
       EMV_RISK_MANAGE, "1F0002", kNoBits, kCvmDone, false, nullptr},
      {"unknown condition without bit 0x40 ends the walk", unknownConditionStop.c_str(), kNothing,
       kContinue, EMV_RISK_MANAGE, "000001", kCvmFailed, kCvmDone, false, nullptr},
      // Cardholder identity check without the identity data.
      {"identity check without data ends the walk", idCheckStop.c_str(),
       [](StepRig& r) { r.setTag(TAG_9F33, "E0F9C8"); }, kContinue, EMV_RISK_MANAGE, "000001", kCvmFailed,
       kCvmDone, false, "ID Number(9F61) is null"},
      {"identity check without data, next rule", idCheckNext.c_str(),
       [](StepRig& r) { r.setTag(TAG_9F33, "E0F9C8"); }, kContinue, EMV_RISK_MANAGE, "1F0002", kNoBits,
       kCvmDone, false, "ID Type(9F62) is null"},
      {"identity check the terminal lacks", idCheckIfSupported.c_str(),
       [](StepRig& r) {
         // The identity data is present here, so the rule is passed over because 9F33 byte 2 is
         // F8, without bit 0x01, and not for want of data.
         r.setTag(TAG_9F61, "313233");
         r.setTag(TAG_9F62, "00");
       },
       kContinue, EMV_RISK_MANAGE, "1E0300", kNoBits, kCvmDone, true, "Check ID"},
  };
}

class CvmListWalk : public ::testing::TestWithParam<WalkCase> {};

// The purchase comes first, then the list, then the setup of the case, because the later steps
// override the earlier ones.
TEST_P(CvmListWalk, EndsWithTheResults) {
  const WalkCase& c = GetParam();
  // Has to exist before execute(), or the lines logged during the walk would be missed.
  LogCapture logs;
  StepRig rig;
  purchase(rig);
  // A null list leaves 8E out of the store altogether, which must give ICC data missing and not
  // the malformed list error.
  if (c.list != nullptr) rig.setTag(TAG_8E, c.list);
  c.setup(rig);
  rig.verify().execute();
  EXPECT_EQ(rig.status(), c.status);
  EXPECT_EQ(rig.info(), c.info);
  EXPECT_EQ(rig.cvmResults(), c.cvmResults);
  EXPECT_EQ(rig.tvr(), c.tvr);
  EXPECT_EQ(rig.tsi(), c.tsi);
  EXPECT_EQ(rig.data().bNeedSignature.load(), c.signature ? 1 : 0);
  // No case here may leave an online PIN pending. Walks that stop for one are in CvmPause, which
  // also supplies the answer.
  EXPECT_EQ(rig.data().bNeedOnlinePIN.load(), 0);
  if (c.log != nullptr) {
    EXPECT_TRUE(logs.contains(c.log)) << c.log;
  }
}

using testsupport::caseName;

// Test names in gtest may hold letters, digits and underscores but no spaces, so the readable case
// names go through caseName.
INSTANTIATE_TEST_SUITE_P(Cases, CvmListWalk, ::testing::ValuesIn(walkCases()),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return caseName(info.param.name); });

// Pauses for the application: the step stops at a pause, the application answers into the store
// (as the kernel interface's answer functions do) and the controller calls the continuation.
struct PauseCase {
  const char* name;
  const char* list;
  // Applied before execute(), so it shapes the first half of the walk; answerAndContinue shapes
  // the second.
  std::function<void(StepRig&)> setup;
  int pause;                       // EMV_ONLINE_ENC_PIN or EMV_ID_CHECK
  // At a pause the result byte is already 01, so a walk that is not resumed does not read as a
  // success.
  const char* pausedCvmResults;
  // Writes the answer into the store first and then calls the continuation that belongs to this
  // kind of pause.
  std::function<void(StepRig&)> answerAndContinue;
  // State after the continuation. Status, next step and TSI have no fields because the test
  // expects the same values of them in all cases.
  const char* cvmResults;
  const char* tvr;
  bool signature;
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

// What emv_set_online_pin_entered leaves in the store.
void answerOnlinePin(StepRig& rig, int entered) {
  rig.data().bNeedOnlinePIN = 0;
  // Set apart from the entered flag, whose 0 alone could mean either no PIN or no answer yet.
  rig.data().bOnlinePinAnswered = 1;
  rig.data().bOnlinePinEntered = static_cast<uint8_t>(entered);
}

// F9 is the usual F8 plus bit 0x01, the identity check. With number and type both present the step
// can ask the application, so it pauses.
void identityData(StepRig& rig) {
  rig.setTag(TAG_9F33, "E0F9C8");
  rig.setTag(TAG_9F61, "313233343536");
  rig.setTag(TAG_9F62, "00");
}

std::vector<PauseCase> pauseCases() {
  static const std::string onlinePinThenSignature = rules(kNoAmounts, "42031E03");
  // Method 02 lacks bit 0x40, so the 1E03 behind it must stay unused when no PIN is entered: the
  // results stay 020301 and the TVR shows 0x80 and 0x08 together, 88.
  static const std::string onlinePinAlone = rules(kNoAmounts, "02031E03");
  static const std::string idCheckThenSignature = rules(kNoAmounts, "60001E03");
  // The same list splits by the answer. Rule 4203 pauses at 420301; a PIN entered gives 420300
  // with TVR bit 0x04, and no PIN gives 1E0300 with bit 0x08 kept from the rule that failed.
  return {
      {"online PIN entered", onlinePinThenSignature.c_str(), kNothing, EMV_ONLINE_ENC_PIN, "420301",
       [](StepRig& r) {
         answerOnlinePin(r, 1);
         r.verify().processAfterOnlineEncPIN();
       },
       "420300", "0000040000", false},
      {"online PIN not entered, next rule", onlinePinThenSignature.c_str(), kNothing, EMV_ONLINE_ENC_PIN,
       "420301",
       [](StepRig& r) {
         answerOnlinePin(r, 0);
         r.verify().processAfterOnlineEncPIN();
       },
       "1E0300", "0000080000", true},
      {"online PIN not entered, no next rule", onlinePinAlone.c_str(), kNothing, EMV_ONLINE_ENC_PIN, "020301",
       [](StepRig& r) {
         answerOnlinePin(r, 0);
         r.verify().processAfterOnlineEncPIN();
       },
       "020301", "0000880000", false},
      {"online PIN on the quick path succeeds at once", onlinePinAlone.c_str(), kNothing, EMV_ONLINE_ENC_PIN,
       "020301",
       [](StepRig& r) {
         // The path changes after the pause and no PIN answer is stored. On this path the
         // continuation is expected to record 02 at once and raise no TVR bit.
         r.data().pbocProcessPath = QPBOC_PATH;
         r.verify().processAfterOnlineEncPIN();
       },
       "020302", kNoBits, false},
      {"bypass confirmed after the pause", onlinePinThenSignature.c_str(), kNothing, EMV_ONLINE_ENC_PIN,
       "420301",
       [](StepRig& r) {
         // A bypass confirmed at the pause counts as PIN not entered, bit 0x08. A bypass already
         // in force before the walk, in walkCases, raises no bit and does not pause.
         r.data().bPinBypassConfirmed = 1;
         r.verify().processAfterByPassConfirm();
       },
       "1E0300", "0000080000", true},
      {"identity confirmed", idCheckThenSignature.c_str(), identityData, EMV_ID_CHECK, "600001",
       [](StepRig& r) {
         // Nonzero means the cardholder was identified, so the walk ends on 60 with result 02 and
         // needs no signature.
         r.data().bIdCheckResult = 1;
         r.verify().processAfterIDCheck();
       },
       "600002", kNoBits, false},
      {"identity refused, next rule", idCheckThenSignature.c_str(), identityData, EMV_ID_CHECK, "600001",
       [](StepRig& r) {
         // Refusal fails rule 6000, and its bit 0x40 lets the signature rule take over without a
         // mark in the TVR.
         r.data().bIdCheckResult = 0;
         r.verify().processAfterIDCheck();
       },
       "1E0300", kNoBits, true},
  };
}

class CvmPause : public ::testing::TestWithParam<PauseCase> {};

TEST_P(CvmPause, PausesAndContinuesWithTheAnswer) {
  const PauseCase& c = GetParam();
  StepRig rig;
  purchase(rig);
  rig.setTag(TAG_8E, c.list);
  c.setup(rig);
  rig.verify().execute();
  // Fatal checks, because a continuation called without the expected pause would make the later
  // results meaningless.
  ASSERT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  ASSERT_EQ(rig.info(), c.pause);
  EXPECT_EQ(rig.cvmResults(), c.pausedCvmResults);
  // TVR and TSI must still be untouched at the pause, since the answer decides which bits are due.
  EXPECT_EQ(rig.tvr(), kNoBits);
  EXPECT_EQ(rig.tsi(), "0000");

  c.answerAndContinue(rig);
  EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);
  EXPECT_EQ(rig.cvmResults(), c.cvmResults);
  EXPECT_EQ(rig.tvr(), c.tvr);
  EXPECT_EQ(rig.tsi(), kCvmDone);
  EXPECT_EQ(rig.data().bNeedSignature.load(), c.signature ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CvmPause, ::testing::ValuesIn(pauseCases()),
                         [](const ::testing::TestParamInfo<PauseCase>& info) { return caseName(info.param.name); });

// Leaves the first walk at its pause on purpose, so that unfinished state exists for the second
// transaction to trip over.
TEST(CvmExecute, StartsEachTransactionAfresh) {
  StepRig rig;
  purchase(rig);
  rig.setTag(TAG_8E, rules(kNoAmounts, "42031E03"));
  rig.verify().execute();
  ASSERT_EQ(rig.info(), EMV_ONLINE_ENC_PIN);

  // The next transaction, on the same step object, with another list.
  rig.data().initTransactionData();
  // The transaction data has just been reset, so the tags of the purchase are stored again.
  purchase(rig);
  rig.setTag(TAG_8E, rules(kNoAmounts, "1F00"));
  rig.verify().execute();
  EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);
  // A trace of the paused walk, such as its results 420301, would show here instead of the single
  // rule 1F00.
  EXPECT_EQ(rig.cvmResults(), "1F0002");
}

// ExpressPay with "CVM required" in its enhanced reader capabilities walks the list itself.
class ExpressPayCvm : public ::testing::Test {
 protected:
  // The contact purchase is the base; the kernel and path settings then turn it into a contactless
  // ExpressPay transaction.
  void SetUp() override {
    purchase(rig);
    // Set beside kernelID because this id is kept outside the store of the rig; the two have to
    // name the same kernel.
    setTlvKernelId(K4_AE);
    rig.data().kernelID = K4_AE;
    rig.data().kernalType = KERNEL_TYPE_CONTACTLESS;
    rig.data().pbocProcessPath = QPBOC_PATH;
  }
  StepRig rig;
};

// Byte 2 of 9F6E is 40, online PIN, and byte 3 is 40, CVM required. Unlike the contact walk, the
// step goes straight to risk management.
TEST_F(ExpressPayCvm, OnlinePinGoesOnWithoutPausing) {
  rig.setTag(TAG_9F6E, "80404000");
  rig.setTag(TAG_8E, rules(kNoAmounts, "0200"));
  rig.verify().execute();
  EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);
  // Result 00, unknown, because the PIN is judged online later.
  EXPECT_EQ(rig.cvmResults(), "020000");
  EXPECT_EQ(rig.tvr(), "0000040000");
  EXPECT_EQ(rig.tsi(), kCvmDone);
  // The PIN is still owed by the application, so this flag is how it learns that one must be
  // collected.
  EXPECT_EQ(rig.data().bNeedOnlinePIN.load(), 1);
}

TEST_F(ExpressPayCvm, CardWithoutCvmSupportTerminates) {
  rig.setTag(TAG_9F6E, "80004000");
  // Clears the cardholder verification bit that purchase() set, so the list plays no part.
  rig.setTag(TAG_82, "0000");
  LogCapture logs;
  rig.verify().execute();
  EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig.info(), ERR_CONTACTLESS_TERMINATED);
  EXPECT_EQ(rig.cvmResults(), "3F0000");
  // The TVR reports a failed CVM although the results say none was performed. The contact case for
  // such a card raises no bit.
  EXPECT_EQ(rig.tvr(), kCvmFailed);
  EXPECT_TRUE(logs.contains("C4 - AIP Do not Support CVM"));
}

TEST_F(ExpressPayCvm, CardWithoutCvmSupportGoesOnWithoutContactChip) {
  // Byte 1 is 00 where the test before has 80. That one bit turns the same card from a termination
  // into a transaction that goes on.
  rig.setTag(TAG_9F6E, "00004000");
  rig.setTag(TAG_82, "0000");
  rig.verify().execute();
  EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);
}

TEST_F(ExpressPayCvm, FailedWalkTerminatesWhenTheCardMaySwitchToContact) {
  rig.setTag(TAG_9F6E, "80004000");  // no signature in byte 2
  // Condition 03 needs signature support, which 9F6E denies here. No rule is left and the walk
  // fails.
  rig.setTag(TAG_8E, rules(kNoAmounts, "1E03"));
  rig.verify().execute();
  EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig.info(), ERR_CONTACTLESS_TERMINATED);
  EXPECT_EQ(rig.tvr(), kCvmFailed);
  // Shows that the list was walked before the transaction was ended.
  EXPECT_EQ(rig.tsi(), kCvmDone);
}

TEST_F(ExpressPayCvm, NoCvmIsNotAnExpressPayMethod) {
  rig.setTag(TAG_9F6E, "00204000");  // signature only
  // 1F00 stands first, applies at all times and lacks bit 0x40, yet the walk must pass it and
  // settle on the signature.
  rig.setTag(TAG_8E, rules(kNoAmounts, "1F001E03"));
  rig.verify().execute();
  EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);
  EXPECT_EQ(rig.cvmResults(), "1E0300");
  EXPECT_EQ(rig.data().bNeedSignature.load(), 1);
}

}  // namespace
