// The application's amount texts through the exports of libChipKernel.so: what each text leaves in
// the amount data objects. 9F02 / 9F03 hold the text's exact value as 12 BCD digits; 81 / 9F04 hold
// the same value in binary when it fits 4 bytes and are absent when it does not. A text that is not
// 1 to 12 decimal digits is refused and the amount set before it stays.

#include <gtest/gtest.h>

#include <string>

#include "e2e/support/KernelExports.h"
#include "e2e/support/KernelSoTest.h"
#include "support/ParamName.h"

namespace {

e2e::KernelExports& kernel() { return e2e::loadedKernel(e2e::Signals::Off); }

const uint8_t* text(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

struct Case {
  const char* name;
  const char* text;
  int result;
  const char* bcd;     // 9F02 / 9F03 afterwards
  const char* binary;  // 81 / 9F04 afterwards, "" absent
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Set before each case: 7.77, so that a refused text visibly changes nothing.
constexpr char kEarlier[] = "777";
constexpr char kEarlierBcd[] = "000000000777";
constexpr char kEarlierBinary[] = "00000309";

const Case kCases[] = {
    {"zero", "0", 0, "000000000000", "00000000"},
    {"one", "1", 0, "000000000001", "00000001"},
    {"largest four-byte value", "4294967295", 0, "004294967295", "FFFFFFFF"},
    {"one above four bytes", "4294967296", 0, "004294967296", ""},
    {"five thousand million", "5000000000", 0, "005000000000", ""},
    {"twelve nines", "999999999999", 0, "999999999999", ""},
    {"twelve digits with leading zeros", "000000012345", 0, "000000012345", "00003039"},
    {"thirteen digits", "1234567890123", -1, kEarlierBcd, kEarlierBinary},
    {"thirteen digits of leading zeros", "0000000000001", -1, kEarlierBcd, kEarlierBinary},
    {"empty", "", -1, kEarlierBcd, kEarlierBinary},
    {"decimal point", "12.50", -1, kEarlierBcd, kEarlierBinary},
    {"leading space", " 12", -1, kEarlierBcd, kEarlierBinary},
    {"trailing space", "12 ", -1, kEarlierBcd, kEarlierBinary},
    {"minus sign", "-1", -1, kEarlierBcd, kEarlierBinary},
    {"plus sign", "+1", -1, kEarlierBcd, kEarlierBinary},
    {"hexadecimal letter", "12A", -1, kEarlierBcd, kEarlierBinary},
};

class AmountText : public e2e::KernelSoTest, public ::testing::WithParamInterface<Case> {
 protected:
  AmountText() : e2e::KernelSoTest(e2e::Signals::Off) {}
  static std::string tag(int tagNumber) { return kernel().tagHex(tagNumber, 16); }
};

TEST_P(AmountText, AuthorisedAmount) {
  const Case& c = GetParam();
  kernel().transInitialize();
  ASSERT_EQ(kernel().setTransAmount(text(kEarlier)), 0);
  EXPECT_EQ(kernel().setTransAmount(text(c.text)), c.result);
  EXPECT_EQ(tag(0x9F02), c.bcd);
  EXPECT_EQ(tag(0x81), c.binary);
}

TEST_P(AmountText, OtherAmount) {
  const Case& c = GetParam();
  kernel().transInitialize();
  ASSERT_EQ(kernel().setOtherAmount(text(kEarlier)), 0);
  EXPECT_EQ(kernel().setOtherAmount(text(c.text)), c.result);
  EXPECT_EQ(tag(0x9F03), c.bcd);
  EXPECT_EQ(tag(0x9F04), c.binary);
}

INSTANTIATE_TEST_SUITE_P(Texts, AmountText, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return testsupport::caseName(info.param.name); });

class AmountBinaryForm : public e2e::KernelSoTest {
 protected:
  AmountBinaryForm() : e2e::KernelSoTest(e2e::Signals::Off) {}
};

// A binary amount of an earlier, smaller text does not survive a text too large for it.
TEST_F(AmountBinaryForm, LargeAmountRemovesTheEarlierBinaryForm) {
  kernel().transInitialize();
  ASSERT_EQ(kernel().setTransAmount(text("100")), 0);
  ASSERT_EQ(kernel().tagHex(0x81, 16), "00000064");
  ASSERT_EQ(kernel().setTransAmount(text("10000000000")), 0);
  EXPECT_EQ(kernel().tagHex(0x9F02, 16), "010000000000");
  EXPECT_EQ(kernel().tagHex(0x81, 16), "");
}

}  // namespace
