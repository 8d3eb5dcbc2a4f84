// Contactless pre-processing on the store: the authorised amount against the reader limits, and
// the TTQ (9F66) it leaves. Expected TTQs are derived by hand: byte 1 is the terminal's (0x20
// qPBOC/payWave supported, 0x08 offline only); byte 2 0x80 online cryptogram required, 0x40 CVM
// required, 0x20 as payWave sends it; byte 3 0x40 consumer device CVM supported; byte 4 0x80 for
// qPBOC.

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

// Stores a tag from hex text; a return of 1 from putTagData counts as stored. A failed ASSERT
// leaves this helper but not the test that called it, so the test runs on and the hex shown in the
// message tells which value was refused.
void setTag(EMVDataControl& data, int index, const std::string& hex) {
  const std::vector<uint8_t> value = fromHex(hex);
  ASSERT_EQ(data.putTagData(index, value.data(), static_cast<int>(value.size())), 1) << hex;
}

// Fills a six-byte amount field from twelve digits, two to a byte, in the smallest currency unit:
// "000000010000" is 10000 units, or 100.00. The size check comes before the copy because memcpy
// takes six bytes whatever the text held; on a wrong length the field keeps its earlier value.
void setBcd(uint8_t out[6], const char* hex) {
  const std::vector<uint8_t> value = fromHex(hex);
  ASSERT_EQ(value.size(), 6u);
  std::memcpy(out, value.data(), 6);
}

// The reader limits refreshAppConfig would have chosen: contactless transaction limit 100.00,
// contactless floor limit 50.00, CVM required limit 30.00.
void readerLimits(EMVDataControl& data) {
  // The three limits lie well apart, so that an amount can cross them one at a time: 20.00 is
  // under all three, 30.00 reaches the CVM limit, 50.01 passes the floor limit and 100.00 is
  // refused.
  setBcd(data.contactlessLimit, "000000010000");
  data.contactLessLimitEnable = 1;
  setBcd(data.contactlessFloorLimit, "000000005000");
  data.contactlessFloorLimitEnable = 1;
  setBcd(data.cvmLimit, "000000003000");
}

// One row of the table: the reader and the amount going in, and everything preprocessQPBOC is
// expected to leave behind.
struct Case {
  const char* name;
  int kernelId;
  uint8_t ttq1;
  const char* amount;  // 9F02, nullptr absent
  // Runs after the limits and the amount are in the store, so a row can override either of them.
  std::function<void(EMVDataControl&)> setup;
  // 0 lets the transaction go on. On the qPBOC rows -1, -2 and -3 go together with the error codes
  // F001, F002 and F003; the payWave and D-PAS rows refused with -1 keep the code at 0000.
  int result;
  const char* ttq;  // 9F66 afterwards, "absent" when not written
  const char* errorCode;  // first two bytes of qpbocErrorCode
  // Expected only where the amount is over an enabled floor limit and the transaction still goes
  // on; the offline-only reader refused with -3 leaves it false.
  bool floorExceeded;
  const char* log;  // a line that must have been logged, or nullptr
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const auto kNothing = [](EMVDataControl&) {};
constexpr uint8_t kOnline = 0x20;        // qPBOC supported, online capable
constexpr uint8_t kOfflineOnly = 0x28;   // qPBOC supported, offline only

// The value is captured by copy because the returned function runs long after this call has ended.
std::function<void(EMVDataControl&)> statusCheck(uint8_t v) {
  return [v](EMVDataControl& d) { d.termParams.statusCheckSupport = v; };
}
// The rows use four settings for a zero amount on qPBOC: 2 refuses it with -2, 1 asks for an
// online cryptogram (and so refuses on an offline-only reader), while an unset value and the
// unknown 3 let it pass with byte 2 at 00.
std::function<void(EMVDataControl&)> zeroCheck(uint8_t v) {
  return [v](EMVDataControl& d) { d.termParams.zeroCheckSupport = v; };
}
// payWave cash or cashback with kernel attribute byte 1 bit 0x10 as given.
std::function<void(EMVDataControl&)> payWaveType(const char* type, const char* other, bool attribute) {
  // The capture copies the pointers and not the text, so the arguments have to be string literals
  // or other text that outlives the table. A null pointer leaves the tag out of the store.
  return [=](EMVDataControl& d) {
    if (type != nullptr) setTag(d, TAG_9C, type);
    if (other != nullptr) setTag(d, TAG_9F03, other);
    // The two values differ in bit 0x10 alone, so a changed result can come from nothing else in
    // this byte.
    d.kernelAttr[0] = attribute ? 0x70 : 0x60;
  };
}
// D-PAS and the application's request take the limits from the terminal defaults: the store's own
// limits (1.00 enabled, which would refuse every amount here) must be replaced.
std::function<void(EMVDataControl&)> defaults(const char* limit, const char* floor, const char* floorLimit9F1B,
                                             const char* cvm) {
  // A null argument leaves both the default and its enable flag as they were, which stands for a
  // terminal without that default. With all four null, 999,999.99 must still pass, which shows
  // that the old 1.00 limit is no longer applied.
  return [=](EMVDataControl& d) {
    setBcd(d.contactlessLimit, "000000000100");
    setBcd(d.contactlessFloorLimit, "000000000100");
    setBcd(d.cvmLimit, "000000000100");
    TerminalParams& tp = d.termParams;
    if (limit != nullptr) {
      setBcd(tp.defaultContactlessLimit, limit);
      tp.defaultContactlessLimitEnable = 1;
    }
    // When this default and 9F1B are both given, this one wins: with 20.00 here and 50.00 in 9F1B,
    // an amount of 30.00 is expected to count as over the floor limit.
    if (floor != nullptr) {
      setBcd(tp.defaultContactlessFloorLimit, floor);
      tp.defaultContactlessFloorLimitEnable = 1;
    }
    // This limit is a four-byte binary number, unlike the BCD limits around it: 00001388 is 5000,
    // or 50.00. The copy takes four bytes, so the text must hold eight hex digits.
    if (floorLimit9F1B != nullptr) {
      const std::vector<uint8_t> v = fromHex(floorLimit9F1B);
      std::memcpy(tp.floorLimit, v.data(), 4);
      tp.floorLimitPresent = 1;
    }
    if (cvm != nullptr) {
      setBcd(tp.defaultCvmLimit, cvm);
      tp.defaultCvmLimitEnable = 1;
    }
  };
}

// The boundary rows fix which comparisons include equality: an amount equal to the contactless
// limit is refused and one equal to the CVM limit asks for a CVM, but one equal to the floor limit
// is not over it. For 50.01 on qPBOC, byte 2 is 0x80 for the floor limit plus 0x40 for the CVM
// limit, giving 20C00080.
std::vector<Case> cases() {
  return {
      // qPBOC against the limits chosen for the application.
      {"below every limit", K7_CUP, kOnline, "000000002000", kNothing, 0, "20000080", "0000", false, nullptr},
      {"at the CVM limit", K7_CUP, kOnline, "000000003000", kNothing, 0, "20400080", "0000", false, nullptr},
      {"at the floor limit is not over it", K7_CUP, kOnline, "000000005000", kNothing, 0, "20400080", "0000",
       false, "Check contactlessFloorLimit, contactlessFloorLimitEnable = 1"},
      {"one unit over the floor limit goes online", K7_CUP, kOnline, "000000005001", kNothing, 0, "20C00080",
       "0000", true, "contactlessFloorLimit Overed"},
      {"over the floor limit on an offline-only reader", K7_CUP, kOfflineOnly, "000000005001", kNothing, -3,
       "absent", "F003", false, "floor limit exceed, tag9F66 Onlinesupport bit != 0"},
      {"at the contactless limit", K7_CUP, kOnline, "000000010000", kNothing, -1, "absent", "F001", false,
       "contactLessLimit exceed"},
      {"contactless limit not enabled", K7_CUP, kOnline, "000000010000",
       [](EMVDataControl& d) { d.contactLessLimitEnable = 0; }, 0, "20C00080", "0000", true, nullptr},
      {"floor limit not enabled", K7_CUP, kOfflineOnly, "000000005001",
       [](EMVDataControl& d) { d.contactlessFloorLimitEnable = 0; }, 0, "28400080", "0000", false, nullptr},
      {"one unit with status check", K7_CUP, kOnline, "000000000100", statusCheck(1), 0, "20800080", "0000",
       false, nullptr},
      {"one unit without status check", K7_CUP, kOnline, "000000000100", kNothing, 0, "20000080", "0000", false,
       nullptr},
      {"zero amount refused by zero check", K7_CUP, kOnline, "000000000000", zeroCheck(2), -2, "absent", "F002",
       false, "zero check falied"},
      {"absent amount counts as zero", K7_CUP, kOnline, nullptr, zeroCheck(2), -2, "absent", "F002", false,
       "zero check falied"},
      {"zero amount goes online", K7_CUP, kOnline, "000000000000", zeroCheck(1), 0, "20800080", "0000", false,
       nullptr},
      {"zero amount on an offline-only reader", K7_CUP, kOfflineOnly, "000000000000", zeroCheck(1), -2,
       "absent", "F002", false, "tag9F66 Onlinesupport bit != 0"},
      {"zero amount without zero check", K7_CUP, kOnline, "000000000000", kNothing, 0, "20000080", "0000", false,
       nullptr},
      {"zero amount with an unknown zero check", K7_CUP, kOnline, "000000000000", zeroCheck(3), 0, "20000080",
       "0000", false, nullptr},
      {"consumer device CVM supported", K7_CUP, kOnline, "000000002000",
       [](EMVDataControl& d) { d.termParams.cdcvmSupport = 1; }, 0, "20004080", "0000", false, nullptr},
      {"forced online skips the limits", K7_CUP, kOnline, "000000020000",
       [](EMVDataControl& d) { d.bForceOnline = 1; }, 0, "20800080", "0000", false, "forceonline"},
      {"reader without qPBOC skips the limits", K7_CUP, 0x80, "000000020000", kNothing, 0, "80000080", "0000",
       false, "ttq[0] & 0x20=00"},
      {"earlier bits of bytes 2 to 4 are cleared", K7_CUP, kOnline, "000000002000",
       [](EMVDataControl& d) {
         // If these old bits survived, the result would read 20C04080; the expected 20000080 holds
         // just what this call sets.
         d.ttq[1] = 0xC0;
         d.ttq[2] = 0x40;
       },
       0, "20000080", "0000", false, nullptr},
      // payWave.
      {"payWave purchase", K3_VISA, kOnline, "000000002000", kNothing, 0, "20200000", "0000", false, nullptr},
      {"payWave at the contactless limit keeps no qPBOC reason", K3_VISA, kOnline, "000000010000", kNothing, -1,
       "absent", "0000", false, "contactLessLimit exceed"},
      {"payWave cash with the kernel attribute", K3_VISA, kOnline, "000000020000", payWaveType("01", nullptr, true),
       0, "20E00000", "0000", false, "K3 force online the CASH or CASHBACK"},
      {"payWave cashback with the kernel attribute", K3_VISA, kOnline, "000000002000",
       payWaveType("00", "000000000500", true), 0, "20E00000", "0000", false, nullptr},
      {"payWave cash without the kernel attribute", K3_VISA, kOnline, "000000002000",
       payWaveType("01", nullptr, false), 0, "20200000", "0000", false, nullptr},
      {"payWave purchase without an amount other is not cashback", K3_VISA, kOnline, "000000002000",
       payWaveType("00", nullptr, true), 0, "20200000", "0000", false, nullptr},
      {"payWave without a transaction type", K3_VISA, kOnline, "000000002000", payWaveType(nullptr, nullptr, true),
       0, "20200000", "0000", false, nullptr},
      {"qPBOC cash is not payWave cash", K7_CUP, kOnline, "000000002000", payWaveType("01", nullptr, true), 0,
       "20000080", "0000", false, nullptr},
      // D-PAS and the application's request: the terminal defaults.
      {"D-PAS floor limit from 9F1B", K6_DPAS, kOnline, "000000005001",
       defaults("000000010000", nullptr, "00001388", nullptr), 0, "20800000", "0000", true, nullptr},
      {"D-PAS floor and CVM limits from the defaults", K6_DPAS, kOnline, "000000003000",
       defaults(nullptr, "000000002000", "00001388", "000000001000"), 0, "20C00000", "0000", true, nullptr},
      {"D-PAS with no default limit", K6_DPAS, kOnline, "000099999999", defaults(nullptr, nullptr, nullptr, nullptr),
       0, "20000000", "0000", false, nullptr},
      {"D-PAS at the default contactless limit", K6_DPAS, kOnline, "000000010000",
       defaults("000000010000", nullptr, nullptr, nullptr), -1, "absent", "0000", false, nullptr},
      {"D-PAS zero amount without zero check goes online", K6_DPAS, kOnline, "000000000000",
       defaults(nullptr, nullptr, nullptr, nullptr), 0, "20800000", "0000", false, nullptr},
      {"before selection the defaults apply", K0_CONTACT, kOnline, "000000003000",
       defaults("000000010000", "000000005000", nullptr, "000000003000"), 0, "20400000", "0000", false, nullptr},
  };
}

class PreprocessQpboc : public steptest::KernelIdSuite<Case> {};

// Runs one row on a fresh store. The log capture is created before the call so that it sees the
// lines the call writes.
TEST_P(PreprocessQpboc, SetsTheTtqOrRefuses) {
  const Case& c = GetParam();
  LogCapture logs;
  EMVDataControl data;
  // The kernel id is held in two places, one behind this function and one in the store, and both
  // are set before a tag is written.
  setTlvKernelId(c.kernelId);
  data.kernelID = c.kernelId;
  data.kernalType = KERNEL_TYPE_CONTACTLESS;
  data.ttq[0] = c.ttq1;
  readerLimits(data);
  if (c.amount != nullptr) setTag(data, TAG_9F02, c.amount);
  // Has to come after readerLimits, which would otherwise switch a limit back on that the row had
  // turned off.
  c.setup(data);

  EXPECT_EQ(preprocessQPBOC(&data), c.result);
  // A refused row expects "absent" here: a refusal must not leave a TTQ in the store.
  EXPECT_EQ(tagHex(data, TAG_9F66), c.ttq);
  EXPECT_EQ(toHex(data.qpbocErrorCode, 2), c.errorCode);
  // A row without a floor limit overrun also checks that the flag stays 0.
  EXPECT_EQ(data.floorLimitExceeded.load(), c.floorExceeded ? 1 : 0);
  if (c.log != nullptr) {
    EXPECT_TRUE(logs.contains(c.log)) << c.log;
  }
}

using testsupport::caseName;

// GoogleTest accepts only letters, digits and underscores in a test name and wants each name to be
// unique. The row names contain spaces and go through caseName, so two rows should not differ in
// punctuation alone.
INSTANTIATE_TEST_SUITE_P(Cases, PreprocessQpboc, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return caseName(info.param.name); });

// The values compared are logged for the acquirer's trace.
TEST(PreprocessQpbocLog, LogsTheValuesCompared) {
  LogCapture logs;
  EMVDataControl data;
  setTlvKernelId(K7_CUP);
  data.kernelID = K7_CUP;
  data.ttq[0] = kOnline;
  readerLimits(data);
  setTag(data, TAG_9F02, "000000002000");
  // 20.00 is under the three limits, so the call gets as far as the finished TTQ. The lines below
  // mean nothing if it was refused, hence the ASSERT.
  ASSERT_EQ(preprocessQPBOC(&data), 0);
  // The number in brackets is the length in bytes, 4 for the TTQ and 6 for a BCD amount, followed
  // by the value in hex.
  for (const char* line : {"preprocessQPBOC, ttq:[4]:20000080", "amount:[6]:000000002000",
                           "contactlessLimit:[6]:000000010000", "contactlessFloorLimit:[6]:000000005000",
                           "cvmLimit:[6]:000000003000"}) {
    EXPECT_TRUE(logs.contains(line)) << line;
  }
  // This id is not part of the local store and outlives it, so it is set to the contact kernel
  // before the test ends.
  setTlvKernelId(K0_CONTACT);
}

}  // namespace
