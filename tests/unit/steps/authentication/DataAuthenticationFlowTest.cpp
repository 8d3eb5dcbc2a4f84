// The method choice from the AIP by kernel, the data check, and where a failure leads: on, online,
// the other interface or a decline, with the TVR, TSI and qPBOC detail code each way leaves.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "KeyRecoveryTestSupport.h"
#include "steps/authentication/DataAuthentication.h"
#include "store/TLVFORMAT.h"
#include "support/LogCapture.h"

using namespace authtest;

namespace {

// The data every method needs, with placeholder values: the key chain is never reached with a
// key that could verify them, so these cases end in the lookup or before.
void cardData(EMVDataControl* d) {
  // The first five bytes, A000000003, identify the application provider. With the index in 8F they
  // select the authority key, so a row that wants the lookup to succeed must add its key under
  // A000000003 and 92.
  put(d, TAG_4F, hex("A0000000031010"));
  put(d, TAG_8F, hex("92"));
  put(d, TAG_90, Bytes(144, 0x11));
  put(d, TAG_9F32, hex("03"));
  put(d, TAG_93, Bytes(128, 0x22));
  put(d, TAG_9F46, Bytes(128, 0x33));
  put(d, TAG_9F47, hex("03"));
}

// setup runs after the kernel type, the kernel and the AIP are in the store, so a row can add to
// them or override them. An empty log means that no message is checked.
struct FlowCase {
  const char* name;
  int kernalType;
  int kernelId;
  const char* aip;
  std::function<void(EMVDataControl*)> setup;
  int status;
  int info;
  const char* tvr;
  const char* tsi;
  const char* qpbocCode;  // first two bytes of the qPBOC detail code
  const char* log;
};
// GoogleTest finds this overload through the namespace of FlowCase and prints the row's name;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

class Flow : public ::testing::TestWithParam<FlowCase> {
 protected:
  // The kernel id is set by a free function and not on a store, so it would outlive the test's
  // store and reach the next test.
  void TearDown() override { setTlvKernelId(0); }
};

const auto kNone = [](EMVDataControl*) {};

// The first TVR byte adds up 80 not performed, 40 SDA failed, 20 card data missing, 08 DDA failed,
// 04 CDA failed and 02 SDA selected; TSI 8000 means performed. So SDA with a missing object gives
// 40 + 20 + 02 = 62. A missing authority key gives 04 for contact CDA but 20 + 04 = 24 for D-PAS,
// which also counts it as missing data.
const FlowCase kCases[] = {
    {"PayWaveOnlineDecisionSkipsTheStep", KERNEL_TYPE_CONTACTLESS, K3_VISA, "2000",
     [](EMVDataControl* d) { d->CardDecision = DECISION_ARQC; }, PROCESS_STATUS_CONTINUE, EMV_DATA_AUTH,
     "0000000000", "0000", "0000", ""},
    {"PayWaveDeclineSkipsTheStep", KERNEL_TYPE_CONTACTLESS, K3_VISA, "2000",
     [](EMVDataControl* d) { d->CardDecision = DECISION_AAC; }, PROCESS_STATUS_CONTINUE, EMV_DATA_AUTH,
     "0000000000", "0000", "0000", ""},
    {"ContactWithoutMethodIsNotPerformed", KERNEL_TYPE_CONTACT, K0_CONTACT, "1800", kNone, PROCESS_STATUS_CONTINUE,
     EMV_DATA_AUTH, "8000000000", "0000", "0000", ""},
    {"ElectronicCashWithoutMethodIsNotPerformed", KERNEL_TYPE_UPCASH, K0_CONTACT, "0000", kNone,
     PROCESS_STATUS_CONTINUE, EMV_DATA_AUTH, "8000000000", "0000", "0000", ""},
    {"PayPassWithoutMethodIsNotPerformed", KERNEL_TYPE_CONTACTLESS, K2_MC, "0000", kNone, PROCESS_STATUS_CONTINUE,
     EMV_DATA_AUTH, "8000000000", "0000", "0000", ""},
    {"QpbocWithoutMethodDeclines", KERNEL_TYPE_CONTACTLESS, K7_CUP, "0000", kNone, PROCESS_STATUS_COMPLETE,
     COMPLETE_DECLINE_OFFLINE, "0000000000", "8000", "0000", "QPBOC can not none-dataAuth"},
    {"QpbocCdaIsRefusedEvenWithDda", KERNEL_TYPE_CONTACTLESS, K7_CUP, "2100", cardData, PROCESS_STATUS_COMPLETE,
     COMPLETE_DECLINE_OFFLINE, "0400000000", "8000", "0000", "K7_CUP do not support CDA"},
    {"ExpressPayDdaIsRefusedAndGoesOn", KERNEL_TYPE_CONTACTLESS, K4_AE, "2000", cardData, PROCESS_STATUS_CONTINUE,
     EMV_DATA_AUTH, "0000000000", "8000", "0000", "K4_AE do not support DDA"},
    {"JcbSdaIsRefused", KERNEL_TYPE_CONTACTLESS, K5_JCB, "4000", cardData, PROCESS_STATUS_COMPLETE,
     COMPLETE_DECLINE_OFFLINE, "0000000000", "8000", "0000", "K7_CUP & K5_JCB do not support SDA"},
    {"ExpressPayCdaWithoutIssuerCertificateGoesOn", KERNEL_TYPE_CONTACTLESS, K4_AE, "0100",
     [](EMVDataControl* d) { put(d, TAG_8F, hex("92")); }, PROCESS_STATUS_CONTINUE, EMV_DATA_AUTH, "2000000000",
     "0000", "0000", "K4_CDA passed the errors except missing CAPK Index Card"},
    {"ExpressPayCdaNeedsOnlyTheAuthorityKeyHere", KERNEL_TYPE_CONTACTLESS, K4_AE, "0100",
     [](EMVDataControl* d) {
       cardData(d);
       // Provider and index match 4F and 8F from cardData, so the lookup finds this key. It cannot
       // open the certificate of 11 bytes, yet the TVR stays clean: at this step ExpressPay CDA
       // asks for no recovered chain.
       addAuthorityKey(d, hex("A000000003"), 0x92, Bytes(144, 0xC3), hex("03"), 1);
     },
     PROCESS_STATUS_CONTINUE, EMV_DATA_AUTH, "0000000000", "0000", "0000", "K4_CDA process after GAC"},
    {"DpasSetsOdaPerformedEvenWhenDataIsMissing", KERNEL_TYPE_CONTACTLESS, K6_DPAS, "4000", kNone,
     PROCESS_STATUS_CONTINUE, EMV_DATA_AUTH, "6200000000", "8000", "0000", "ICC Auth Data is missing"},
    {"DpasWithoutAuthorityKeyMarksDataMissing", KERNEL_TYPE_CONTACTLESS, K6_DPAS, "0100", cardData,
     PROCESS_STATUS_CONTINUE, EMV_DATA_AUTH, "2400000000", "8000", "0000", "authProc, get CAPK error"},
    {"ContactDdaWithoutAuthorityKeyGoesOn", KERNEL_TYPE_CONTACT, K0_CONTACT, "2000", cardData,
     PROCESS_STATUS_CONTINUE, EMV_DATA_AUTH, "0800000000", "8000", "0000", "authProc, get CAPK error"},
    {"ContactCdaWithoutAuthorityKeyGoesOn", KERNEL_TYPE_CONTACT, K0_CONTACT, "0100", cardData,
     PROCESS_STATUS_CONTINUE, EMV_DATA_AUTH, "0400000000", "8000", "0000", "authProc, get CAPK error"},
    {"ContactSdaWithStaticDataOverflow", KERNEL_TYPE_CONTACT, K0_CONTACT, "4000",
     [](EMVDataControl* d) {
       cardData(d);
       // The data objects are all present, so the failure comes from this flag alone: 40 + 02 =
       // 42, without the 20 for missing data.
       d->bAuthDataErrFlag = 1;
     },
     PROCESS_STATUS_CONTINUE, EMV_DATA_AUTH, "4200000000", "8000", "0000",
     "startAuthentication, bAuthDataErrFlag is true"},
    {"ContactSdaWithoutSignedData", KERNEL_TYPE_CONTACT, K0_CONTACT, "4000",
     [](EMVDataControl* d) {
       cardData(d);
       // The removal has to follow cardData, which would put 93 back.
       d->removeTag(TAG_93);
     },
     PROCESS_STATUS_CONTINUE, EMV_DATA_AUTH, "6200000000", "8000", "0000", "ICC Auth Data is missing"},
    {"QpbocFailureWithoutCtqDeclines", KERNEL_TYPE_CONTACTLESS, K7_CUP, "2000", cardData, PROCESS_STATUS_COMPLETE,
     COMPLETE_DECLINE_OFFLINE, "0800000000", "8000", "F061", "authProc, get CAPK error"},
    {"QpbocFailureGoesOnlineWhenTheCardAsks", KERNEL_TYPE_CONTACTLESS, K7_CUP, "2000",
     [](EMVDataControl* d) {
       cardData(d);
       // Bit 20 of the first CTQ byte sends a failed check online. The DDA failure stays in the
       // TVR, but the detail code remains 0000 because nothing is declined.
       put(d, TAG_CardTransactionQualifiers, hex("2000"));
     },
     PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE, "0800000000", "8000", "0000", "CTQ_AUTH_FAIL_TO_ONLINE is true"},
    {"QpbocFailureHaltsWithoutContactReader", KERNEL_TYPE_CONTACTLESS, K7_CUP, "2000",
     [](EMVDataControl* d) {
       cardData(d);
       // Bit 10 asks for a halt. The terminal qualifiers are left without the contact bit here, so
       // there is no other interface to offer and the result is a decline with F061.
       put(d, TAG_CardTransactionQualifiers, hex("1000"));
     },
     PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, "0800000000", "8000", "F061",
     "CTQ_AUTH_FAIL_PBOC_HALT is true"},
    {"QpbocFailureHaltsToTheContactReader", KERNEL_TYPE_CONTACTLESS, K7_CUP, "2000",
     [](EMVDataControl* d) {
       cardData(d);
       put(d, TAG_CardTransactionQualifiers, hex("1000"));
       // The one difference from the row before: with this bit the terminal offers a contact
       // reader, and the same card answer gives ERR_TRY_OTHER_INTERFACE and F062.
       d->ttq[0] = 0x10;
     },
     PROCESS_STATUS_ERROR, ERR_TRY_OTHER_INTERFACE, "0800000000", "8000", "F062", "CTQ_AUTH_FAIL_PBOC_HALT is true"},
    // On the quick paths of payWave and qPBOC the store keeps TVR and TSI as they are.
    {"PayWaveOfflineApprovalFailureDeclines", KERNEL_TYPE_CONTACTLESS, K3_VISA, "2000",
     [](EMVDataControl* d) {
       cardData(d);
       // payWave runs the check only for an offline approval in these rows; with ARQC or AAC, as
       // in the first two, the step is skipped.
       d->CardDecision = DECISION_TC;
       d->pbocProcessPath = QPBOC_PATH;
     },
     PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, "0000000000", "0000", "0000", "authProc, get CAPK error"},
    {"QpbocFddaFailureHaltsToTheContactReader", KERNEL_TYPE_CONTACTLESS, K7_CUP, "2000",
     [](EMVDataControl* d) {
       cardData(d);
       // With the quick path the failure shows in the status and the detail code only; the same
       // data without it leaves 08 in the TVR and 8000 in the TSI.
       d->pbocProcessPath = QPBOC_PATH;
       put(d, TAG_CardTransactionQualifiers, hex("1000"));
       d->ttq[0] = 0x10;
     },
     PROCESS_STATUS_ERROR, ERR_TRY_OTHER_INTERFACE, "0000000000", "0000", "F062", "CTQ_AUTH_FAIL_PBOC_HALT is true"},
};

TEST_P(Flow, EndsAsTheKernelRequires) {
  const FlowCase& c = GetParam();
  auto data = newStore();
  data->kernalType = static_cast<uint8_t>(c.kernalType);
  useKernel(data.get(), c.kernelId);
  put(data.get(), TAG_82, hex(c.aip));
  c.setup(data.get());
  // The capture starts after the setup, so the messages searched below come from the step.
  LogCapture log;
  // No card reader is passed: the rows end before a command would go to the card.
  DataAuthentication step(nullptr, data.get());
  step.execute();
  EXPECT_EQ(data->getProcessStatus(), c.status);
  EXPECT_EQ(data->getProcessInfo(), c.info);
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), c.tvr);
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9B)), c.tsi);
  EXPECT_EQ(toHex(Bytes(data->qpbocErrorCode, data->qpbocErrorCode + 2)), c.qpbocCode);
  if (*c.log != '\0') {
    EXPECT_TRUE(log.contains(c.log)) << c.log;
  }
  // payWave rows are exempt because the step can be skipped there before the AIP is logged.
  EXPECT_TRUE(log.contains("DataAuthentication execute, AIP[") || c.kernelId == K3_VISA);
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within the table.
INSTANTIATE_TEST_SUITE_P(Table, Flow, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FlowCase>& i) { return std::string(i.param.name); });

TEST(FlowDetails, AuthorityKeyIndexIsCopiedAfterTheChainRuns) {
  auto data = newStore();
  put(data.get(), TAG_82, hex("2000"));
  cardData(data.get());
  // This must come after cardData, which writes 92. The test adds no authority key for index 05,
  // yet 9F22 has to receive it.
  put(data.get(), TAG_8F, hex("05"));
  DataAuthentication step(nullptr, data.get());
  step.execute();
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9F22)), "05");
  EXPECT_EQ(data->authMethod, AUTH_DDA);
}

// A method the kernel refuses before choosing one sets no failure bit of the previous card's method:
// the method is reset with every transaction.
TEST(FlowDetails, RefusedMethodIgnoresThePreviousTransactionsMethod) {
  struct Case {
    const char* name;
    int kernelId;
    const char* aip;
  };
  const Case cases[] = {{"kernel 4 DDA", K4_AE, "2000"}, {"kernel 5 DDA", K5_JCB, "2000"},
                        {"kernel 5 SDA", K5_JCB, "4000"}, {"kernel 7 SDA", K7_CUP, "4000"}};
  // Four refusals times three earlier methods give twelve runs, each with a new store.
  for (const Case& c : cases) {
    for (uint8_t previous : {AUTH_SDA, AUTH_DDA, AUTH_CDA}) {
      SCOPED_TRACE(std::string(c.name) + " after method " + std::to_string(previous));
      auto data = newStore();
      data->authMethod = previous;
      // The old method is written before this call, since this call is what has to clear it. If it
      // survived, a refusal after AUTH_CDA, for example, would show as 04 in the first TVR byte.
      data->initTransactionData();
      data->kernalType = KERNEL_TYPE_CONTACTLESS;
      useKernel(data.get(), c.kernelId);
      put(data.get(), TAG_82, hex(c.aip));
      cardData(data.get());
      DataAuthentication step(nullptr, data.get());
      step.execute();
      EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), "0000000000");
      // These are plain tests without the Flow fixture, so the kernel id is reset by hand before
      // the next run.
      setTlvKernelId(0);
    }
  }
}

TEST(FlowDetails, NoMethodLeavesTheMethodNone) {
  auto data = newStore();
  // initTransactionData is not called here, so the step itself has to replace the old value with
  // AUTH_NONE.
  data->authMethod = AUTH_DDA;
  put(data.get(), TAG_82, hex("0000"));
  DataAuthentication step(nullptr, data.get());
  step.execute();
  EXPECT_EQ(data->authMethod, AUTH_NONE);
}

}  // namespace

// A contact card offering SDA, DDA and CDA (AIP 6100): the method is the highest that the terminal's
// capabilities (9F33 byte 3: 80 SDA, 40 DDA, 08 CDA) support too. The key chain then fails for want
// of an authority key, which shows the chosen method in the TVR.
TEST(FlowDetails, MethodIsTheHighestTheTerminalSupportsToo) {
  struct Case {
    const char* name;
    const char* capabilities;  // nullptr: absent
    int method;
    const char* tvr;
  };
  // In E0F848 the third byte is 48 = 40 + 08, so CDA is common to both sides and its failure gives
  // 04. C0 = 80 + 40 lacks CDA and falls back to DDA, giving 08; 80 leaves SDA, giving 40 + 02 =
  // 42. With 00 nothing is common and the TVR says not performed. An absent 9F33 does not restrict
  // the choice.
  const Case cases[] = {
      {"without terminal capabilities", nullptr, AUTH_CDA, "0400000000"},
      {"all three", "E0F8C8", AUTH_CDA, "0400000000"},
      {"DDA and CDA", "E0F848", AUTH_CDA, "0400000000"},
      {"SDA and DDA", "E0F8C0", AUTH_DDA, "0800000000"},
      {"SDA only", "E0F880", AUTH_SDA, "4200000000"},
      {"none", "E0F800", AUTH_NONE, "8000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = newStore();
    data->kernalType = KERNEL_TYPE_CONTACT;
    put(data.get(), TAG_82, hex("6100"));
    cardData(data.get());
    if (c.capabilities != nullptr) {
      put(data.get(), TAG_9F33, hex(c.capabilities));
    } else {
      // Makes the absence certain, whatever newStore has put there.
      data->removeTag(TAG_9F33);
    }
    DataAuthentication step(nullptr, data.get());
    step.execute();
    EXPECT_EQ(data->authMethod, c.method);
    EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), c.tvr);
    EXPECT_EQ(data->getProcessInfo(), EMV_DATA_AUTH);
  }
}
