// Processing restrictions (EMV 4.3 Book 3, 10.4) over a store filled as the earlier steps leave it.
// Expected TVR bits are derived by hand from the bit layout of Annex C5: byte 2 0x80 different
// application versions, 0x40 expired, 0x20 not yet effective, 0x10 service not allowed.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/RiskStepRig.h"
#include "store/EmvConstants.h"
#include "store/TLVFORMAT.h"
#include "store/TagIndex.h"

namespace {

using risktest::StepRig;

constexpr char kNoBits[] = "0000000000";
constexpr char kVersion[] = "0080000000";
constexpr char kExpired[] = "0040000000";
constexpr char kNotEffective[] = "0020000000";
constexpr char kNotAllowed[] = "0010000000";

// A domestic contact purchase at an attended merchant terminal (22) that every check passes.
void contactPurchase(StepRig& rig) {
  rig.setTag(TAG_9F35, "22");
  rig.setTag(TAG_9C, "00");
  rig.setTag(TAG_9A, "250615");
  rig.setTag(TAG_9F40, "6000F0A001");  // byte 1 without "cash"
  rig.setTag(TAG_9F1A, "0840");
  rig.setTag(TAG_9F09, "0002");
  rig.setTag(TAG_9F08, "0002");
  rig.setTag(TAG_AUC, "FF00");
  rig.setTag(TAG_IssuerCountryCode, "0840");
  rig.setTag(TAG_5F25, "200101");
  rig.setTag(TAG_ApplicationExpirationDate, "301231");
}

void useKernel(StepRig& rig, int kernel, int path) {
  setTlvKernelId(kernel);
  rig.data().kernelID = kernel;
  rig.data().kernalType = KERNEL_TYPE_CONTACTLESS;
  rig.data().pbocProcessPath = static_cast<uint8_t>(path);
}

struct Case {
  const char* name;
  std::function<void(StepRig&)> setup;
  int status;
  int info;
  const char* tvr;
  const char* log;  // a line the step must have logged, or nullptr
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const int kContinue = PROCESS_STATUS_CONTINUE;
const int kError = PROCESS_STATUS_ERROR;
const int kComplete = PROCESS_STATUS_COMPLETE;

std::vector<Case> contactCases() {
  return {
      {"everything allowed", [](StepRig&) {}, kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      // Application version.
      {"card version differs", [](StepRig& r) { r.setTag(TAG_9F08, "0096"); }, kContinue,
       EMV_CARDHOLDER_VERIFY, kVersion, nullptr},
      {"card version without a terminal version",
       [](StepRig& r) { r.setTag(TAG_9F08, "0096"); r.removeTag(TAG_9F09); }, kContinue,
       EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"no card version", [](StepRig& r) { r.removeTag(TAG_9F08); r.setTag(TAG_9F09, "0096"); },
       kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      // Dates against 9A 25 06 15.
      {"expired the day before", [](StepRig& r) { r.setTag(TAG_ApplicationExpirationDate, "250614"); },
       kContinue, EMV_CARDHOLDER_VERIFY, kExpired, nullptr},
      {"expires today", [](StepRig& r) { r.setTag(TAG_ApplicationExpirationDate, "250615"); }, kContinue,
       EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"expiry 49 12 31 is 2049", [](StepRig& r) { r.setTag(TAG_ApplicationExpirationDate, "491231"); },
       kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"expiry 50 01 01 is 1950", [](StepRig& r) { r.setTag(TAG_ApplicationExpirationDate, "500101"); },
       kContinue, EMV_CARDHOLDER_VERIFY, kExpired, nullptr},
      {"effective tomorrow", [](StepRig& r) { r.setTag(TAG_5F25, "250616"); }, kContinue,
       EMV_CARDHOLDER_VERIFY, kNotEffective, nullptr},
      {"effective today", [](StepRig& r) { r.setTag(TAG_5F25, "250615"); }, kContinue,
       EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"effective and expired both",
       [](StepRig& r) {
         r.setTag(TAG_5F25, "260101");
         r.setTag(TAG_ApplicationExpirationDate, "250101");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, "0060000000", nullptr},
      {"no dates", [](StepRig& r) { r.removeTag(TAG_5F25); r.removeTag(TAG_ApplicationExpirationDate); },
       kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"effective month 13", [](StepRig& r) { r.setTag(TAG_5F25, "201301"); }, kError, ERR_DATA_INVALID,
       kNoBits, "appEffectiveDate is invalid"},
      {"effective day 00", [](StepRig& r) { r.setTag(TAG_5F25, "200100"); }, kError, ERR_DATA_INVALID,
       kNoBits, "appEffectiveDate is invalid"},
      {"expiry 29 February", [](StepRig& r) { r.setTag(TAG_ApplicationExpirationDate, "300229"); },
       kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"expiry 30 February", [](StepRig& r) { r.setTag(TAG_ApplicationExpirationDate, "300230"); },
       kError, ERR_DATA_INVALID, kNoBits, "appExpDate is invalid"},
      {"expiry month byte 0A passes the check",
       [](StepRig& r) { r.setTag(TAG_ApplicationExpirationDate, "300A15"); }, kContinue,
       EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"the version bit stays when a date ends the step",
       [](StepRig& r) {
         r.setTag(TAG_9F08, "0096");
         r.setTag(TAG_ApplicationExpirationDate, "301300");
       },
       kError, ERR_DATA_INVALID, kVersion, "appExpDate is invalid"},
      // Usage control: the terminal.
      {"AUC without 'not at ATMs'", [](StepRig& r) { r.setTag(TAG_AUC, "2000"); }, kContinue,
       EMV_CARDHOLDER_VERIFY, kNotAllowed, "check (TAG_AUC, AUC_NOT_ATM) false"},
      {"ATM needs 'at ATMs'",
       [](StepRig& r) {
         r.setTag(TAG_9F35, "14");
         r.setTag(TAG_9F40, "E000F0A001");
         r.setTag(TAG_AUC, "FD00");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNotAllowed, "check (TAG_AUC, AUC_ATM) false"},
      {"ATM with 'at ATMs'",
       [](StepRig& r) {
         r.setTag(TAG_9F35, "14");
         r.setTag(TAG_9F40, "E000F0A001");
         r.setTag(TAG_AUC, "2200");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, "check (TAG_AUC, AUC_ATM)"},
      {"type 14 without cash capability is no ATM",
       [](StepRig& r) {
         r.setTag(TAG_9F35, "14");
         r.setTag(TAG_AUC, "FE00");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNotAllowed, "check (TAG_AUC, AUC_NOT_ATM) false"},
      // Usage control: goods and services.
      {"domestic goods only", [](StepRig& r) { r.setTag(TAG_AUC, "2100"); }, kContinue,
       EMV_CARDHOLDER_VERIFY, kNoBits, "domestic trans"},
      {"domestic services only", [](StepRig& r) { r.setTag(TAG_AUC, "0900"); }, kContinue,
       EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"no domestic goods or services", [](StepRig& r) { r.setTag(TAG_AUC, "D500"); }, kContinue,
       EMV_CARDHOLDER_VERIFY, kNotAllowed, "check (TAG_AUC,AUC_DOMESTIC_GOODS AUC_DOMESTIC_SERVICE) false"},
      {"international purchase on a domestic-only card",
       [](StepRig& r) {
         r.setTag(TAG_IssuerCountryCode, "0250");
         r.setTag(TAG_AUC, "2900");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNotAllowed,
       "check (TAG_AUC, AUC_INTERNATIONAL_GOODS AUC_INTERNATIONAL_SERVICE) false"},
      {"international goods allowed",
       [](StepRig& r) {
         r.setTag(TAG_IssuerCountryCode, "0250");
         r.setTag(TAG_AUC, "1100");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, "international trans"},
      // Usage control: cash and cashback.
      {"domestic cash refused",
       [](StepRig& r) {
         r.setTag(TAG_9C, "01");
         r.setTag(TAG_AUC, "7F00");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNotAllowed, "check (TAG_AUC, AUC_DOMESTIC_CASH) false"},
      {"domestic cash allowed",
       [](StepRig& r) {
         r.setTag(TAG_9C, "01");
         r.setTag(TAG_AUC, "8100");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"international cash disbursement refused",
       [](StepRig& r) {
         r.setTag(TAG_9C, "17");
         r.setTag(TAG_IssuerCountryCode, "0250");
         r.setTag(TAG_AUC, "BF00");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNotAllowed, "check (TAG_AUC, AUC_INTERNATIONAL_CASH) false"},
      {"domestic cashback refused",
       [](StepRig& r) {
         r.setTag(TAG_9C, "09");
         r.setTag(TAG_AUC, "FF40");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNotAllowed, "check (TAG_AUC, AUC_DOMESTIC_CASHBACK) false"},
      {"international cashback refused",
       [](StepRig& r) {
         r.setTag(TAG_9C, "09");
         r.setTag(TAG_IssuerCountryCode, "0250");
         r.setTag(TAG_AUC, "FF80");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNotAllowed, "check (TAG_AUC, AUC_INTERNATIONAL_CASHBACK) false"},
      {"cashback without issuer country",
       [](StepRig& r) {
         r.setTag(TAG_9C, "09");
         r.setTag(TAG_AUC, "0100");
         r.removeTag(TAG_IssuerCountryCode);
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"cash without issuer country",
       [](StepRig& r) {
         r.setTag(TAG_9C, "01");
         r.setTag(TAG_AUC, "0100");
         r.removeTag(TAG_IssuerCountryCode);
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, "TAG_IssuerCountryCode not exist"},
      {"other transaction types are not checked by type",
       [](StepRig& r) {
         r.setTag(TAG_9C, "20");
         r.setTag(TAG_AUC, "0100");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"no AUC", [](StepRig& r) { r.setTag(TAG_9C, "01"); r.removeTag(TAG_AUC); }, kContinue,
       EMV_CARDHOLDER_VERIFY, kNoBits, "TAG_AUC not exist"},
  };
}

class ProcessRestrictContact : public ::testing::TestWithParam<Case> {};

TEST_P(ProcessRestrictContact, SetsTheBitsAndStatus) {
  const Case& c = GetParam();
  LogCapture logs;
  StepRig rig;
  contactPurchase(rig);
  c.setup(rig);
  rig.restrictions().execute();
  EXPECT_EQ(rig.status(), c.status);
  EXPECT_EQ(rig.info(), c.info);
  EXPECT_EQ(rig.tvr(), c.tvr);
  EXPECT_EQ(rig.tsi(), "0000");
  const bool expiredBit = (std::stoul(std::string(c.tvr).substr(2, 2), nullptr, 16) & 0x40) != 0;
  EXPECT_EQ(rig.data().bExpired.load(), expiredBit ? 1 : 0);
  if (c.log != nullptr) {
    EXPECT_TRUE(logs.contains(c.log)) << c.log;
  }
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    name.push_back((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ? *p : '_');
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessRestrictContact, ::testing::ValuesIn(contactCases()), caseName);

// The contactless kernels' consequences. On the payWave and qPBOC quick paths TVR and TSI keep
// their values, so those cases expect no bit.
std::vector<Case> contactlessCases() {
  const auto qvsdc = [](StepRig& r) { useKernel(r, K3_VISA, QPBOC_PATH); };
  return {
      {"qVSDC cash refused, decline",
       [=](StepRig& r) {
         qvsdc(r);
         r.setTag(TAG_9C, "01");
         r.setTag(TAG_AUC, "7F00");
       },
       kComplete, COMPLETE_DECLINE_OFFLINE, kNoBits, nullptr},
      {"qVSDC cash refused, CTQ asks to switch",
       [=](StepRig& r) {
         qvsdc(r);
         r.setTag(TAG_9C, "01");
         r.setTag(TAG_AUC, "7F00");
         r.setTag(TAG_CardTransactionQualifiers, "0400");
       },
       kError, ERR_TRY_OTHER_INTERFACE, kNoBits, nullptr},
      {"qVSDC cash without issuer country declines",
       [=](StepRig& r) {
         qvsdc(r);
         r.setTag(TAG_9C, "01");
         r.removeTag(TAG_IssuerCountryCode);
       },
       kComplete, COMPLETE_DECLINE_OFFLINE, kNoBits, "TAG_IssuerCountryCode not exist"},
      {"qVSDC implicit cashback refused, CTQ asks to switch",
       [=](StepRig& r) {
         qvsdc(r);
         r.setTag(TAG_9F03, "000000000100");
         r.setTag(TAG_AUC, "FF40");
         r.setTag(TAG_CardTransactionQualifiers, "0200");
       },
       kError, ERR_TRY_OTHER_INTERFACE, kNoBits, "check (TAG_AUC, AUC_DOMESTIC_CASHBACK) false"},
      {"qVSDC implicit cashback needs 9F03",
       [=](StepRig& r) {
         qvsdc(r);
         r.setTag(TAG_AUC, "FF40");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"qVSDC cash refused but usage control switched off",
       [=](StepRig& r) {
         qvsdc(r);
         r.data().kernelAttr[0] |= 0x04;
         r.setTag(TAG_9C, "01");
         r.setTag(TAG_AUC, "7F00");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"payWave without expiry declines a TC",
       [=](StepRig& r) {
         qvsdc(r);
         r.removeTag(TAG_ApplicationExpirationDate);
         r.data().CardDecision = DECISION_TC;
       },
       kComplete, COMPLETE_DECLINE_OFFLINE, kNoBits, nullptr},
      {"payWave expired with a TC goes online when the CTQ says so",
       [=](StepRig& r) {
         qvsdc(r);
         r.setTag(TAG_ApplicationExpirationDate, "250101");
         r.setTag(TAG_CardTransactionQualifiers, "0800");
         r.data().CardDecision = DECISION_TC;
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"payWave expired with an ARQC goes on",
       [=](StepRig& r) {
         qvsdc(r);
         r.setTag(TAG_ApplicationExpirationDate, "250101");
         r.data().CardDecision = DECISION_ARQC;
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"qPBOC expired",
       [](StepRig& r) {
         useKernel(r, K7_CUP, QPBOC_PATH);
         r.setTag(TAG_ApplicationExpirationDate, "250101");
       },
       kError, ERR_APP_EXPIRED, kNoBits, "is expired application with QPBOC kernel"},
      {"D-PAS takes the expiry from track 2",
       [](StepRig& r) {
         useKernel(r, K6_DPAS, PBOC_PATH);
         r.setTag(TAG_ApplicationExpirationDate, "201231");
         r.setTag(TAG_Track2EquivalentData, "4761739001010010D25062010000000000000F");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kNoBits, nullptr},
      {"D-PAS track 2 expiry month passed",
       [](StepRig& r) {
         useKernel(r, K6_DPAS, PBOC_PATH);
         r.setTag(TAG_Track2EquivalentData, "4761739001010010D25052010000000000000F");
       },
       kContinue, EMV_CARDHOLDER_VERIFY, kExpired, nullptr},
      {"D-PAS track 2 expiry month 13",
       [](StepRig& r) {
         useKernel(r, K6_DPAS, PBOC_PATH);
         r.setTag(TAG_Track2EquivalentData, "4761739001010010D25132010000000000000F");
       },
       kError, ERR_DATA_INVALID, kNoBits, "appExpDate is invalid"},
  };
}

class ProcessRestrictContactless : public ::testing::TestWithParam<Case> {};

TEST_P(ProcessRestrictContactless, AppliesTheKernelsRules) {
  const Case& c = GetParam();
  LogCapture logs;
  StepRig rig;
  contactPurchase(rig);
  c.setup(rig);
  const uint8_t decisionBefore = rig.data().CardDecision;
  rig.restrictions().execute();
  EXPECT_EQ(rig.status(), c.status);
  EXPECT_EQ(rig.info(), c.info);
  EXPECT_EQ(rig.tvr(), c.tvr);
  if (c.log != nullptr) {
    EXPECT_TRUE(logs.contains(c.log)) << c.log;
  }
  if (std::string(c.name) == "payWave expired with a TC goes online when the CTQ says so") {
    EXPECT_EQ(rig.data().CardDecision.load(), DECISION_ARQC);
  } else {
    EXPECT_EQ(rig.data().CardDecision.load(), decisionBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessRestrictContactless, ::testing::ValuesIn(contactlessCases()),
                         caseName);

TEST(ProcessRestrictDpas, MarksRiskManagementPerformedAtOnce) {
  StepRig rig;
  contactPurchase(rig);
  useKernel(rig, K6_DPAS, PBOC_PATH);
  rig.restrictions().execute();
  EXPECT_EQ(rig.tsi(), "0800");
}

// ExpressPay dynamic reader limits: a default entry of 100.00 contactless limit, 50.00 floor limit
// and 30.00 CVM limit, and a second entry for DRL set 2.
class ProcessRestrictExpressPay : public ::testing::Test {
 protected:
  void SetUp() override {
    contactPurchase(rig);
    useKernel(rig, K4_AE, QPBOC_PATH);
    rig.data().drlEnable = 1;
    DrlEntry& other = rig.data().drlList[0];
    other.present = 1;
    other.programIDlen = 1;
    other.programID[0] = 0x02;
    setBcd(other.contactlessLimit, "000000020000");
    setBcd(other.contactlessFloorLimit, "000000001000");
    setBcd(other.cvmLimit, "000000015000");
    DrlEntry& fallback = rig.data().drlList[1];
    fallback.present = 1;
    fallback.programIDlen = 0;
    setBcd(fallback.contactlessLimit, "000000010000");
    setBcd(fallback.contactlessFloorLimit, "000000005000");
    setBcd(fallback.cvmLimit, "000000003000");
    rig.setTag(TAG_9F6D, "C0");
    rig.setTag(TAG_9F6E, "18E04000");  // CVM required already set
  }
  static void setBcd(uint8_t* out, const std::string& hex) {
    const risktest::Bytes bytes = risktest::fromHex(hex);
    std::copy(bytes.begin(), bytes.end(), out);
  }
  std::string limits() {
    return risktest::toHex(rig.data().contactlessLimit, 6) + "/" +
           risktest::toHex(rig.data().contactlessFloorLimit, 6) + "/" + risktest::toHex(rig.data().cvmLimit, 6);
  }
  StepRig rig;
};

TEST_F(ProcessRestrictExpressPay, AmountEqualToTheLimitIsNotOverAndNeedsCvm) {
  LogCapture logs;
  rig.setTag(TAG_9F02, "000000010000");
  rig.restrictions().execute();
  EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.info(), EMV_CARDHOLDER_VERIFY);
  EXPECT_EQ(limits(), "000000010000/000000005000/000000003000");
  EXPECT_EQ(rig.data().contactLessLimitEnable, 1);
  EXPECT_EQ(rig.data().contactlessFloorLimitEnable, 1);
  EXPECT_EQ(rig.tag(TAG_9F6D), "C8");
  EXPECT_EQ(rig.tag(TAG_9F6E), "18E04000");
  EXPECT_TRUE(logs.contains("defaultDynLimitExist = true"));
  EXPECT_EQ(logs.count("defaultDynLimitExist = false"), 1u);  // the set-2 entry scanned first
  EXPECT_TRUE(logs.contains("C4: Set 9F6D, 9F6E need CVM"));
}

TEST_F(ProcessRestrictExpressPay, AmountEqualToTheCvmLimitNeedsCvm) {
  rig.setTag(TAG_9F6E, "18E00000");
  rig.setTag(TAG_9F02, "000000003000");
  rig.restrictions().execute();
  EXPECT_EQ(rig.tag(TAG_9F6D), "C8");
  EXPECT_EQ(rig.tag(TAG_9F6E), "18E04000");
}

TEST_F(ProcessRestrictExpressPay, AmountBelowTheCvmLimitClearsTheCvmBits) {
  rig.setTag(TAG_9F6D, "C8");
  rig.setTag(TAG_9F02, "000000002999");
  rig.restrictions().execute();
  EXPECT_EQ(rig.info(), EMV_CARDHOLDER_VERIFY);
  EXPECT_EQ(rig.tag(TAG_9F6D), "C0");
  EXPECT_EQ(rig.tag(TAG_9F6E), "18E00000");
}

TEST_F(ProcessRestrictExpressPay, OverTheLimitEndsTheTransaction) {
  rig.setTag(TAG_9F02, "000000010001");
  rig.setTag(TAG_9F6E, "18E04000");  // byte 1 without "contact supported"
  rig.restrictions().execute();
  EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig.info(), ERR_AMOUNT_OVER_LIMIT);
}

TEST_F(ProcessRestrictExpressPay, OverTheLimitWithContactSupportTerminates) {
  rig.setTag(TAG_9F02, "000000010001");
  rig.setTag(TAG_9F6E, "98E04000");
  rig.restrictions().execute();
  EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig.info(), ERR_CONTACTLESS_TERMINATED);
}

TEST_F(ProcessRestrictExpressPay, OverTheLimitWithCardUsageWithoutContactIsOverLimit) {
  rig.setTag(TAG_9F02, "000000010001");
  rig.setTag(TAG_9F6E, "98E04000");
  rig.setTag(TAG_9F70, "0000");  // byte 1 without the contact-interface bit
  rig.restrictions().execute();
  EXPECT_EQ(rig.info(), ERR_AMOUNT_OVER_LIMIT);
}

TEST_F(ProcessRestrictExpressPay, TheCardsDrlSetReplacesTheDefault) {
  rig.setTag(TAG_9F70, "0002");
  rig.setTag(TAG_9F02, "000000015000");
  LogCapture logs;
  rig.restrictions().execute();
  EXPECT_EQ(rig.info(), EMV_CARDHOLDER_VERIFY);
  EXPECT_EQ(limits(), "000000020000/000000001000/000000015000");
  EXPECT_TRUE(logs.contains("Find DynLimit Limits = true"));
  EXPECT_EQ(rig.tag(TAG_9F6D), "C8");
}

TEST_F(ProcessRestrictExpressPay, WithoutADefaultEntryNoLimitApplies) {
  rig.data().drlList[1].present = 0;
  rig.setTag(TAG_9F02, "999999999999");
  const std::string before = limits();
  rig.restrictions().execute();
  EXPECT_EQ(rig.info(), EMV_CARDHOLDER_VERIFY);
  EXPECT_EQ(limits(), before);
  EXPECT_EQ(rig.tag(TAG_9F6D), "C0");
  EXPECT_EQ(rig.tag(TAG_9F6E), "18E04000");
}

TEST_F(ProcessRestrictExpressPay, CardUsageRefusesInternationalUse) {
  rig.data().termParams.authorizationType = 1;
  rig.setTag(TAG_IssuerCountryCode, "0250");
  rig.setTag(TAG_9F70, "00C0");  // usage checked, domestic only
  rig.restrictions().execute();
  EXPECT_EQ(rig.info(), EMV_CARDHOLDER_VERIFY);
  EXPECT_EQ(rig.tvr(), kNotAllowed);
}

TEST_F(ProcessRestrictExpressPay, CardUsageAllowsDomesticUse) {
  rig.data().termParams.authorizationType = 1;
  rig.setTag(TAG_9F70, "00C0");
  rig.restrictions().execute();
  EXPECT_EQ(rig.tvr(), kNoBits);
}

TEST_F(ProcessRestrictExpressPay, MagStripePathNeedsItsData) {
  rig.data().pbocProcessPath = MSD_PATH;
  rig.setTag(TAG_Track2EquivalentData, "4761739001010010D30122010000000000000F");
  rig.setTag(TAG_9F36, "0001");
  rig.restrictions().execute();
  EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig.info(), ERR_MISSING_DATA);  // no cardholder name 5F20

  rig.setTag(TAG_5F20, "4A4F484E");
  rig.data().setProcessContinue(EMV_DATA_AUTH);
  rig.restrictions().execute();
  EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.info(), EMV_CARDHOLDER_VERIFY);
}

}  // namespace
