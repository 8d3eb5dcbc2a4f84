// The contactless kernels' own cardholder verification: PayPass (kernel 2), D-PAS (6) and
// ExpressPay (4). Expected values are derived by hand: CVM Results 9F34 (method, condition,
// result: 00 unknown, 01 failed, 02 successful; 3F no CVM performed); TVR byte 1 0x20 ICC data
// missing; byte 3 0x80 CVM not successful, 0x40 unrecognised CVM, 0x10 PIN pad not working, 0x04
// online PIN entered; TSI byte 1 0x40 CVM performed; PayPass Outcome Parameter Set byte 4: 00 no
// CVM, 10 signature, 20 online PIN, 30 confirmation code verified.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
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

constexpr char kNoAmounts[] = "0000000000000000";
constexpr char kAmountsXY[] = "000003E800002710";  // X 10.00, Y 100.00
constexpr char kNoBits[] = "0000000000";
constexpr char kCvmFailed[] = "0000800000";
// Expected of all the PayPass cases and of ExpressPay results reached without a completed walk.
constexpr char kNoTsi[] = "0000";
constexpr char kCvmDone[] = "4000";

// Global because the callback is a plain function with no argument that could lead back to the
// test. It is set to zero before each run that counts.
std::atomic<int> g_outcomeSignals{0};
// Ignores other kinds of signal, so the count is of outcomes alone.
void countSignals(int type, const uint8_t*, int) {
  if (type == SIGNAL_OUTCOME) ++g_outcomeSignals;
}

std::string rules(const char* amounts, const char* list) { return std::string(amounts) + list; }

// One contactless verification from start to end. Kernel, setup and expectations travel together,
// so a single test body serves all three kernels.
struct Case {
  const char* name;
  int kernel;
  // Built by payPass, dpas or expressPay, and applied over the purchase.
  std::function<void(StepRig&)> setup;
  int status;
  int info;
  const char* cvmResults;
  const char* tvr;
  const char* tsi;
  bool signature;
  // Whether an online PIN is still to be collected, checked against bNeedOnlinePIN.
  bool onlinePin;
  const char* outcome;  // PayPass: Outcome Parameter Set bytes 4 (CVM) and 5 as hex, nullptr not checked
  const char* log;         // a line that must have been logged, or nullptr
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const int kContinue = PROCESS_STATUS_CONTINUE;
const int kError = PROCESS_STATUS_ERROR;

// A contactless purchase of 20.00 in the card's currency at an attended terminal, with a reader
// CVM required limit of 100.00. 9F33 byte 2 F8: plaintext PIN, online PIN, signature, enciphered
// PIN, no CVM.
void purchase(StepRig& rig, int kernel) {
  // The kernel id lives outside the store of the rig, so it is set here as well as in kernelID
  // below, to the same value.
  setTlvKernelId(kernel);
  EMVDataControl& data = rig.data();
  data.kernelID = kernel;
  data.kernalType = KERNEL_TYPE_CONTACTLESS;
  data.pbocProcessPath = QPBOC_PATH;
  rig.setTag(TAG_9F33, "E0F8C8");
  rig.setTag(TAG_9F35, "22");
  rig.setTag(TAG_9C, "00");
  // 0x7D0 is 2000. The same 20.00 is in 9F02 as decimal digits, so both forms of the amount agree
  // unless a case changes one.
  rig.setTag(TAG_81, "000007D0");
  rig.setTag(TAG_9F02, "000000002000");
  rig.setTag(TAG_5F2A, "0840");
  rig.setTag(TAG_9F42, "0840");
  data.termParams.onlinePinCapable = 1;
  // Twelve decimal digits in six bytes, the same form as 9F02: 000000010000 is 100.00. The 20.00
  // purchase lies below it.
  const uint8_t limit[6] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
  std::memcpy(data.cvmLimit, limit, 6);
}

// PayPass: AIP with CVM supported, the outcome data zeroed so every byte written shows.
std::function<void(StepRig&)> payPass(const char* aip, const std::string& list,
                                      std::function<void(StepRig&)> more = nullptr) {
  // Captures by value, so the list and the extra setup live on inside the returned function. The
  // AIP is a bare pointer and must be a literal.
  return [=](StepRig& r) {
    r.setTag(TAG_82, aip);
    // An empty list leaves 8E absent, which is a different case from a list that is present but
    // too short.
    if (!list.empty()) r.setTag(TAG_8E, list);
    r.setTag(TAG_DF8129, "0000000000000000");
    r.setTag(TAG_DF8115, "000000000000");
    // 44 hex digits are 22 bytes.
    r.setTag(TAG_DF8116, std::string(44, '0'));
    // Runs last so that it can override anything set before it; a default of nullptr makes an
    // empty function, which tests as false.
    if (more) more(r);
  };
}
// AIP byte 1 of 12 is bit 0x10, cardholder verification, plus bit 0x02, on-device verification.
// The kernel configuration needs its own bit 0x20; with 0x10 the CVM list is used instead.
std::function<void(StepRig&)> onDevice(const char* amount, uint8_t configuration) {
  return payPass("1200", "", [=](StepRig& r) {
    // At 000000010000 the amount equals the limit and no CVM is needed, 3F0002. One unit more,
    // 000000010001, is over it and the device's own check counts, 010002.
    r.setTag(TAG_9F02, amount);
    r.data().c2KernelConfiguration = configuration;
  });
}
// Replaces the F8 set by purchase(). In E00808 byte 2 is 08, which leaves no CVM as the one
// method.
std::function<void(StepRig&)> capabilities(const char* terminal) {
  return [terminal](StepRig& r) { r.setTag(TAG_9F33, terminal); };
}

// D-PAS: the Card Processing Requirements, the TTQ and the issuer application data (nullptr absent).
std::function<void(StepRig&)> dpas(const char* cpr, const char* ttq, const char* iad = nullptr,
                                   std::function<void(StepRig&)> more = nullptr) {
  return [=](StepRig& r) {
    // In the cases byte 1 asks for a method: 0x80 online PIN, 0x40 signature, 0x10 consumer device
    // CVM. Byte 2 names the fallback: 0x02 signature, 0x01 no CVM.
    r.setTag(TAG_9F71, cpr);
    // Reader side of the match: byte 1 bit 0x02 is signature, byte 2 bit 0x40 CVM required, byte 3
    // bit 0x40 consumer device CVM. With 20400000 and nothing asked by the card, the transaction
    // terminates.
    r.setTag(TAG_9F66, ttq);
    // The fourth byte tells how the device check went: 02 verified, 01 not verified, 00 unknown.
    // Three bytes, 060112, count as not verified, while an absent tag ends the step with no TVR
    // bit.
    if (iad != nullptr) r.setTag(TAG_9F10, iad);
    if (more) more(r);
  };
}

// ExpressPay below the CVM limit (9F6E byte 3 bit 0x40 clear); the enhanced reader capabilities'
// byte 2 as given, no contact interface.
std::function<void(StepRig&)> expressPay(const char* aip, const char* list, const char* enhanced,
                                         const char* mobile, std::function<void(StepRig&)> more = nullptr) {
  // Keeps the list as a bare pointer, so the caller's string must outlive the returned function.
  return [=](StepRig& r) {
    r.setTag(TAG_82, aip);
    if (list != nullptr) r.setTag(TAG_8E, list);
    r.setTag(TAG_9F6E, enhanced);
    // Three bytes laid out like CVM Results: 010002 is a phone CVM that succeeded, 010003 blocked,
    // 010000 not done, 3F0000 none. The D-PAS cases use this same tag for the card's requirements.
    if (mobile != nullptr) r.setTag(TAG_9F71, mobile);
    if (more) more(r);
  };
}
// Stands for an earlier presentation that ended with the see-phone message, so a case can test the
// second one on its own.
const auto seenPhone = [](StepRig& r) { r.data().bSeePhoneEnd = 1; };

// The lists are static because expressPay keeps pointers into them that are used after this
// function has returned.
std::vector<Case> cases() {
  static const std::string noCvmIfSupported = rules(kNoAmounts, "1F03");
  // With 9F33 byte 2 at 08, condition 03 fails for online PIN and holds for no CVM, so the walk
  // ends with 1F0302.
  static const std::string onlinePinThenNoCvm = rules(kNoAmounts, "42031F03");
  // PayPass does not carry out plaintext PIN: the rule fails and, without bit 0x40, ends the walk
  // with 3F0001. The fail rule 0000 below keeps its own method byte, 000001.
  static const std::string plaintextPin = rules(kNoAmounts, "0100");
  static const std::string failCvm = rules(kNoAmounts, "0000");
  static const std::string signatureIfSupported = rules(kNoAmounts, "1E03");
  static const std::string signature = rules(kNoAmounts, "1E00");
  static const std::string onlinePin = rules(kNoAmounts, "0200");
  static const std::string onlinePinNext = rules(kNoAmounts, "42001F00");
  // Bit 0x40 is set here, so the walk may reach 1F00; the TVR still records the unrecognised
  // method.
  static const std::string unknownMethodNext = rules(kNoAmounts, "46001F00");
  static const std::string offlinePinNext = rules(kNoAmounts, "41001E00");
  // The purchase of 2000 is below Y = 10000, so the rule holds and gives 1F0802.
  static const std::string underY = rules(kAmountsXY, "1F08");
  static const std::string underX = rules(kAmountsXY, "1F06");
  static const std::string unknownCondition = rules(kNoAmounts, "1F0A");
  // With capabilities E0B0C8 no CVM is ruled out but signature is not. The quick answer for a
  // plastic card is refused, and the walk ends on the first rule with 1E0300.
  static const std::string signatureThenNoCvm = rules(kNoAmounts, "1E031F03");
  // Same bytes as plaintextPin, but ExpressPay reads method 01 as the CVM done on the phone and
  // takes its outcome from 9F71.
  static const std::string mobileCvm = rules(kNoAmounts, "0100");
  static const std::string mobileCvmNext = rules(kNoAmounts, "41001E00");
  // The phone covers the PIN half and the signature is still to come, so the result is 00,
  // unknown, as in 030000, and a signature is requested.
  static const std::string pinAndSignature = rules(kNoAmounts, "0300");
  static const std::string pinAndSignatureNext = rules(kNoAmounts, "43001E00");
  // Need not be static, because payPass copies the string into the function it returns.
  const std::string empty;
  // For PayPass the outcome column adds a view of the same result: signature gives 1008, where 10
  // is the CVM and bit 0x08 of the next byte asks for a receipt; online PIN gives 2000.
  return {
      // PayPass: on-device cardholder verification.
      {"PayPass on-device CVM at the CVM limit", K2_MC, onDevice("000000010000", 0x20), kContinue, EMV_RISK_MANAGE,
       "3F0002", kNoBits, kNoTsi, false, false, "0000", "CVM.3"},
      {"PayPass on-device CVM one unit over the limit", K2_MC, onDevice("000000010001", 0x20), kContinue,
       EMV_RISK_MANAGE, "010002", kNoBits, kNoTsi, false, false, "3000", "CVM.4"},
      {"PayPass on-device CVM not in the kernel configuration", K2_MC,
       payPass("1200", noCvmIfSupported, [](StepRig& r) { r.data().c2KernelConfiguration = 0x10; }), kContinue,
       EMV_RISK_MANAGE, "1F0302", kNoBits, kNoTsi, false, false, "0000", "CVM.7"},
      // PayPass: the CVM list.
      {"PayPass card without CVM", K2_MC, payPass("0000", empty), kContinue, EMV_RISK_MANAGE, "3F0000", kNoBits,
       kNoTsi, false, false, "0000", "CVM.6"},
      {"PayPass without a CVM list", K2_MC, payPass("1000", empty), kContinue, EMV_RISK_MANAGE, "3F0000",
       "2000000000", kNoTsi, false, false, "0000", nullptr},
      {"PayPass online PIN not supported, then no CVM", K2_MC, payPass("1000", onlinePinThenNoCvm, capabilities("E00808")),
       kContinue, EMV_RISK_MANAGE, "1F0302", kNoBits, kNoTsi, false, false, "0000", "CVM.18"},
      {"PayPass plaintext PIN fails", K2_MC, payPass("1000", plaintextPin), kContinue, EMV_RISK_MANAGE, "3F0001",
       kCvmFailed, kNoTsi, false, false, "0000", "CVM.22, CVM FAILED"},
      {"PayPass fail CVM processing", K2_MC, payPass("1000", failCvm), kContinue, EMV_RISK_MANAGE, "000001",
       kCvmFailed, kNoTsi, false, false, "0000", "CVM.22, CVM FAILED"},
      {"PayPass single rule not satisfied", K2_MC, payPass("1000", signatureIfSupported, capabilities("E00808")),
       kContinue, EMV_RISK_MANAGE, "3F0001", kCvmFailed, kNoTsi, false, false, "0000", "CVM.14, CVM FAILED"},
      {"PayPass signature", K2_MC, payPass("1000", signature), kContinue, EMV_RISK_MANAGE, "1E0000", kNoBits, kNoTsi,
       true, false, "1008", "CVM.15"},
      {"PayPass online PIN", K2_MC, payPass("1000", onlinePin), kContinue, EMV_RISK_MANAGE, "020000", "0000040000",
       kNoTsi, false, true, "2000", nullptr},
      {"PayPass online PIN not enabled, next rule", K2_MC,
       payPass("1000", onlinePinNext, [](StepRig& r) { r.data().termParams.onlinePinCapable = 0; }), kContinue,
       EMV_RISK_MANAGE, "1F0002", kNoBits, kNoTsi, false, false, "0000", nullptr},
      {"PayPass online PIN not enabled, no next rule", K2_MC,
       payPass("1000", onlinePin, [](StepRig& r) { r.data().termParams.onlinePinCapable = 0; }), kContinue,
       EMV_RISK_MANAGE, "3F0001", kCvmFailed, kNoTsi, false, false, "0000", nullptr},
      {"PayPass unrecognised method, next rule", K2_MC, payPass("1000", unknownMethodNext), kContinue, EMV_RISK_MANAGE,
       "1F0002", "0000400000", kNoTsi, false, false, "0000", "CVM.16"},
      {"PayPass offline PIN never pauses", K2_MC, payPass("1000", offlinePinNext), kContinue, EMV_RISK_MANAGE,
       "1E0000", kNoBits, kNoTsi, true, false, "1008", nullptr},
      {"PayPass under Y", K2_MC, payPass("1000", underY), kContinue, EMV_RISK_MANAGE, "1F0802", kNoBits, kNoTsi, false,
       false, "0000", "bCheckCVM = true, curAmount[2000], curValueY[10000]"},
      {"PayPass unknown condition is not satisfied", K2_MC, payPass("1000", unknownCondition), kContinue,
       EMV_RISK_MANAGE, "3F0001", kCvmFailed, kNoTsi, false, false, "0000", "CVM.14, CVM FAILED"},
      {"PayPass another application currency", K2_MC,
       payPass("1000", underX, [](StepRig& r) { r.setTag(TAG_9F42, "0978"); }), kContinue, EMV_RISK_MANAGE, "3F0001",
       kCvmFailed, kNoTsi, false, false, "0000", "CVM.14, CVM FAILED"},
      // D-PAS.
      {"D-PAS nothing required", K6_DPAS, dpas("0000", "20000000"), kContinue, EMV_RISK_MANAGE, "000000", kNoBits,
       kNoTsi, false, false, nullptr, nullptr},
      {"D-PAS online PIN", K6_DPAS, dpas("8000", "20400000"), kContinue, EMV_ONLINE_ENC_PIN, "020000", "0000040000",
       kCvmDone, false, true, nullptr, nullptr},
      {"D-PAS online PIN not enabled, signature", K6_DPAS,
       dpas("8002", "22400000", nullptr, [](StepRig& r) { r.data().termParams.onlinePinCapable = 0; }), kContinue,
       EMV_RISK_MANAGE, "1E0000", kNoBits, kCvmDone, true, false, nullptr, nullptr},
      {"D-PAS online PIN not enabled, nothing else", K6_DPAS,
       dpas("8000", "20400000", nullptr, [](StepRig& r) { r.data().termParams.onlinePinCapable = 0; }), kError,
       ERR_CONTACTLESS_TERMINATED, "000000", kNoBits, kCvmDone, false, false, nullptr, "D-PAS F19.10"},
      {"D-PAS signature required", K6_DPAS, dpas("4000", "22000000"), kContinue, EMV_RISK_MANAGE, "1E0000", kNoBits,
       kCvmDone, true, false, nullptr, nullptr},
      {"D-PAS signature the reader lacks, no CVM", K6_DPAS, dpas("4001", "20000000"), kContinue, EMV_RISK_MANAGE,
       "1F0002", kNoBits, kCvmDone, false, false, nullptr, nullptr},
      {"D-PAS consumer device CVM verified", K6_DPAS, dpas("1000", "20404000", "0601120200000000"), kContinue,
       EMV_RISK_MANAGE, "010002", kNoBits, kCvmDone, false, false, nullptr, "CPR[10][00]"},
      {"D-PAS consumer device CVM without the IAD", K6_DPAS, dpas("1000", "20404000"), kError, ERR_TRY_OTHER_INTERFACE,
       "000000", kNoBits, kCvmDone, false, false, nullptr, "D-PAS F20 - TAG_9F10 is empty"},
      {"D-PAS consumer device CVM not verified, signature", K6_DPAS, dpas("1002", "22404000", "0601120100000000"),
       kContinue, EMV_RISK_MANAGE, "1E0000", kNoBits, kCvmDone, true, false, nullptr, "D-PAS F20.6"},
      {"D-PAS consumer device CVM unknown, no CVM", K6_DPAS, dpas("1001", "20404000", "0601120000000000"), kContinue,
       EMV_RISK_MANAGE, "1F0002", kNoBits, kCvmDone, false, false, nullptr, "D-PAS F20.3"},
      {"D-PAS consumer device CVM not verified, nothing else", K6_DPAS, dpas("1000", "20404000", "0601120100000000"),
       kError, ERR_TRY_OTHER_INTERFACE, "000000", kCvmFailed, kCvmDone, false, false, nullptr, "F20.5"},
      {"D-PAS short IAD counts as not verified", K6_DPAS, dpas("1000", "20404000", "060112"), kError,
       ERR_TRY_OTHER_INTERFACE, "000000", kCvmFailed, kCvmDone, false, false, nullptr, "D-PAS F20.4"},
      {"D-PAS consumer device CVM the reader lacks", K6_DPAS, dpas("1000", "20400000", "0601120200000000"), kError,
       ERR_CONTACTLESS_TERMINATED, "000000", kNoBits, kCvmDone, false, false, nullptr, nullptr},
      {"D-PAS CVM required with nothing the card asks", K6_DPAS, dpas("0000", "20400000"), kError,
       ERR_CONTACTLESS_TERMINATED, "000000", kNoBits, kCvmDone, false, false, nullptr, nullptr},
      // ExpressPay below the CVM limit.
      {"ExpressPay plastic card, no CVM without walking the list", K4_AE,
       expressPay("1000", noCvmIfSupported.c_str(), "00000000", nullptr), kContinue, EMV_RISK_MANAGE, "1F0302",
       kNoBits, kNoTsi, false, false, nullptr, "C4 - 9.2.5.2: Limit Not Exceeded for Plastic Card"},
      {"ExpressPay mobile, CVM not completed on the phone", K4_AE,
       expressPay("1040", noCvmIfSupported.c_str(), "00000000", "010001"), kError, ERR_SEE_PHONE, "000000", kNoBits,
       kNoTsi, false, false, nullptr, "C4 - 9.2.5.1: Limit Not Exceeded for Mobile"},
      {"ExpressPay mobile after the phone was seen", K4_AE,
       expressPay("1040", noCvmIfSupported.c_str(), "00000000", "010001", seenPhone), kContinue, EMV_RISK_MANAGE,
       "1F0302", kNoBits, kNoTsi, false, false, nullptr, nullptr},
      {"ExpressPay card without CVM", K4_AE, expressPay("0000", noCvmIfSupported.c_str(), "80000000", nullptr),
       kContinue, EMV_RISK_MANAGE, "3F0000", kNoBits, kNoTsi, false, false, nullptr, "Card do not support CVM"},
      {"ExpressPay without a CVM list", K4_AE, expressPay("1000", nullptr, "00000000", nullptr), kContinue,
       EMV_RISK_MANAGE, "3F0000", "2000000000", kNoTsi, false, false, nullptr, "CVMList is Invalid"},
      {"ExpressPay list of the amounts only", K4_AE, expressPay("1000", kNoAmounts, "00000000", nullptr), kContinue,
       EMV_RISK_MANAGE, "3F0000", "2000000000", kNoTsi, false, false, nullptr, "CVMList is Invalid"},
      {"ExpressPay no CVM the terminal lacks, walk", K4_AE,
       expressPay("1000", signatureThenNoCvm.c_str(), "00200000", nullptr, capabilities("E0B0C8")), kContinue,
       EMV_RISK_MANAGE, "1E0300", kNoBits, kCvmDone, true, false, nullptr, "c4IsNoCvmRequiredValid - false"},
      {"ExpressPay mobile CVM successful", K4_AE, expressPay("1040", mobileCvm.c_str(), "00000000", "010002"),
       kContinue, EMV_RISK_MANAGE, "010002", kNoBits, kCvmDone, false, false, nullptr, "C4 - Do CVM"},
      {"ExpressPay plastic card without mobile CVM results", K4_AE,
       expressPay("1000", mobileCvmNext.c_str(), "00000000", nullptr), kContinue, EMV_RISK_MANAGE, "1E0000",
       "0000100000", kCvmDone, true, false, nullptr, nullptr},
      {"ExpressPay mobile CVM blocked", K4_AE, expressPay("1040", mobileCvmNext.c_str(), "00000000", "010003"),
       kContinue, EMV_RISK_MANAGE, "1E0000", kNoBits, kCvmDone, true, false, nullptr, nullptr},
      {"ExpressPay mobile CVM not done, first presentation", K4_AE,
       expressPay("1000", mobileCvmNext.c_str(), "00000000", "010000"), kError, ERR_SEE_PHONE, "410001", kNoBits,
       kNoTsi, false, false, nullptr, nullptr},
      {"ExpressPay mobile CVM not done, second presentation", K4_AE,
       expressPay("1000", mobileCvmNext.c_str(), "00000000", "010000", seenPhone), kContinue, EMV_RISK_MANAGE,
       "1E0000", kNoBits, kCvmDone, true, false, nullptr, nullptr},
      {"ExpressPay phone without CVM, first presentation", K4_AE,
       expressPay("1000", mobileCvmNext.c_str(), "00000000", "3F0000"), kError, ERR_SEE_PHONE, "410001", kNoBits,
       kNoTsi, false, false, nullptr, nullptr},
      {"ExpressPay phone without CVM, second presentation", K4_AE,
       expressPay("1000", mobileCvmNext.c_str(), "00000000", "3F0000", seenPhone), kContinue, EMV_RISK_MANAGE,
       "1E0000", kNoBits, kCvmDone, true, false, nullptr, nullptr},
      {"ExpressPay PIN and signature on the phone", K4_AE,
       expressPay("1040", pinAndSignature.c_str(), "00A00000", "010002"), kContinue, EMV_RISK_MANAGE, "030000",
       kNoBits, kCvmDone, true, false, nullptr, nullptr},
      {"ExpressPay PIN and signature the reader lacks", K4_AE,
       expressPay("1000", pinAndSignatureNext.c_str(), "00800000", "010002"), kContinue, EMV_RISK_MANAGE, "1E0000",
       "0000100000", kCvmDone, true, false, nullptr, nullptr},
  };
}

// Parameterised over Case, with the kernel taken from the row and not fixed by the suite.
class ContactlessCvm : public steptest::KernelIdSuite<Case> {};

TEST_P(ContactlessCvm, EndsWithTheResults) {
  const Case& c = GetParam();
  LogCapture logs;
  StepRig rig;
  // Before the case setup, which overrides single tags of the purchase.
  purchase(rig, c.kernel);
  c.setup(rig);
  rig.verify().execute();
  EXPECT_EQ(rig.status(), c.status);
  EXPECT_EQ(rig.info(), c.info);
  EXPECT_EQ(rig.cvmResults(), c.cvmResults);
  EXPECT_EQ(rig.tvr(), c.tvr);
  EXPECT_EQ(rig.tsi(), c.tsi);
  EXPECT_EQ(rig.data().bNeedSignature.load(), c.signature ? 1 : 0);
  // Also 1 for the D-PAS case that stops at EMV_ONLINE_ENC_PIN and for PayPass online PIN, which
  // goes on without stopping.
  EXPECT_EQ(rig.data().bNeedOnlinePIN.load(), c.onlinePin ? 1 : 0);
  if (c.outcome != nullptr) {
    // Two hex digits make a byte, so offset 6 skips bytes 1 to 3 and the four digits taken are
    // bytes 4 and 5.
    EXPECT_EQ(rig.tag(TAG_DF8129).substr(6, 4), c.outcome);
  }
  if (c.log != nullptr) {
    EXPECT_TRUE(logs.contains(c.log)) << c.log;
  }
}

using testsupport::caseName;

// The case names contain spaces and hyphens, which gtest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(Cases, ContactlessCvm, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return caseName(info.param.name); });

// A malformed PayPass CVM list ends the transaction with the outcome the application shows.
TEST(PayPassCvmList, MalformedListEndsWithTheOutcome) {
  // Lengths of 8, 9 and 11 bytes: no rule at all, half a rule, and one rule and a half. The
  // contact and ExpressPay cases treat the first as missing data; PayPass rejects it like the
  // others.
  for (const std::string& list : {std::string(kNoAmounts), rules(kNoAmounts, "42"), rules(kNoAmounts, "1E031F")}) {
    SCOPED_TRACE(list);
    LogCapture logs;
    StepRig rig;
    // The callback and the enables are in place before execute(), since the outcome is signalled
    // while the step runs.
    rig.card().setSignalCallback(countSignals);
    rig.card().setSignalEnables(1, 1, 1, 1);
    // The counter outlives each pass of the loop, so it must start from zero for the count of one
    // to mean anything.
    g_outcomeSignals = 0;
    purchase(rig, K2_MC);
    // payPass returns a function, which is called here at once on this rig.
    payPass("1000", list)(rig);
    rig.verify().execute();
    EXPECT_EQ(rig.status(), kError);
    EXPECT_EQ(rig.info(), ERR_DATA_INVALID);
    EXPECT_EQ(rig.tag(TAG_DF8115), "00060000001C");
    // The message code 1C is repeated from the last byte of DF8115, so the two records must agree.
    EXPECT_EQ(rig.tag(TAG_DF8116).substr(0, 6), "1C0000");
    // Byte 4 is 00, so no CVM is reported. The helper had zeroed the record, so the nonzero bytes
    // come from this run.
    EXPECT_EQ(rig.tag(TAG_DF8129), "4000000080000000");
    // Exactly one: a second signal would show the application the same ending twice.
    EXPECT_EQ(g_outcomeSignals.load(), 1);
    EXPECT_TRUE(logs.contains("invalid CVM List"));
    // The id is shared by the whole process, so it goes back to contact before the next pass or
    // test.
    setTlvKernelId(K0_CONTACT);
  }
}

// The see-phone end is remembered by the store, so the card presented again after the cardholder
// looked at the phone goes on.
TEST(ExpressPaySeePhone, SecondPresentationGoesOn) {
  StepRig rig;
  // Captures the rig by reference, so both presentations meet the same store and the flag set by
  // the first is there for the second.
  const auto present = [&rig] {
    purchase(rig, K4_AE);
    // The temporary string lives until the end of this full expression, which includes the call on
    // rig, so the pointer is still valid when 8E is stored.
    expressPay("1040", rules(kNoAmounts, "1F03").c_str(), "00000000", "010001")(rig);
    rig.verify().execute();
  };
  present();
  // Fatal, because without the see-phone ending the second presentation would prove nothing.
  ASSERT_EQ(rig.info(), ERR_SEE_PHONE);
  // Set by the step itself here, whereas the table cases plant it through seenPhone.
  EXPECT_EQ(rig.data().bSeePhoneEnd.load(), 1);
  present();
  EXPECT_EQ(rig.status(), kContinue);
  EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);
  // The phone data still says 010001, not completed, so it is the remembered flag that lets no CVM
  // through this time.
  EXPECT_EQ(rig.cvmResults(), "1F0302");
  // Puts the process-wide kernel id back for the tests that follow.
  setTlvKernelId(K0_CONTACT);
}

}  // namespace
