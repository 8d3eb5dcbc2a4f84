// After the records, before offline data authentication: the card decision turned into the next
// step, the electronic-cash path, the payWave EMV-mode checks, and the balance and card log queries,
// over the stand-in driver with a scripted card.

#include <gtest/gtest.h>

#include <memory>

#include "../../card/CardTestSupport.h"
#include "KeyRecoveryTestSupport.h"
#include "steps/records/ReadApplicationData.h"
#include "store/TLVFORMAT.h"
#include "support/LogCapture.h"
#include "tolvexan_sim.hpp"

using namespace authtest;
using cardtest::ScriptedCard;

namespace {

// Gives each test a SmartCard on the simulated driver, a scripted card that hands out its queued
// answers in order, a new store, and the step under test, which works on the card and the store
// through plain pointers. A test queues answers, calls one method of the step, then looks at the
// status in the store and at the commands the card received.
class AfterRecords : public ::testing::Test {
 public:
  void SetUp() override {
    // The driver and the static reader state are shared by the whole process, so both are reset
    // before anything is built on them.
    tvx_sim_reset();
    cardtest::resetReaderState();
    smartCard = std::make_unique<SmartCard>(nullptr);
    card = std::make_shared<ScriptedCard>(cardtest::kAtrT1);
    // The card has to be in the slot before the reader is opened and powered on. The ASSERTs end
    // the set-up at the first failure, since later steps depend on the earlier ones.
    ASSERT_EQ(tvx::sim::insertContactCard(0, card), 0);
    ASSERT_EQ(smartCard->open(READER_CONTACT), 0);
    // These are static members, set by hand here in place of a card detection run.
    SmartCard::m_CardType = CARD_CONTACT;
    SmartCard::m_ContactCardState = 2;
    ASSERT_EQ(smartCard->PowerOn(), 0);
    // Forgets whatever was recorded during power-on, so that commands() holds just what the step
    // itself sends.
    card->clearCommands();
    data = newStore();
    step = std::make_unique<ReadApplicationData>(smartCard.get(), data.get());
  }

  void TearDown() override {
    // From here on, state that lives outside the fixture is put back, because the next test may
    // run in the same process. The reader is closed while the SmartCard object still exists.
    setTlvKernelId(0);
    smartCard->Close(READER_BOTH);
    smartCard.reset();
    tvx_sim_reset();
    cardtest::resetReaderState();
    cardtest::drainCardSemaphores();
  }

  // Switches the store from contact to contactless. The path selects the branch of checkEMVPath to
  // be tested, such as QPBOC_PATH or MSD_PATH.
  void contactless(int kernelId, int path) {
    data->kernalType = KERNEL_TYPE_CONTACTLESS;
    useKernel(data.get(), kernelId);
    data->pbocProcessPath = static_cast<uint8_t>(path);
  }

  // The meaning of the second value depends on the first: the step to run next for CONTINUE, the
  // outcome for COMPLETE, the error code for ERROR. Using EXPECT for both shows the whole pair
  // when one is wrong.
  void expectStatus(int status, int info) {
    EXPECT_EQ(data->getProcessStatus(), status);
    EXPECT_EQ(data->getProcessInfo(), info);
  }

  std::unique_ptr<SmartCard> smartCard;
  std::shared_ptr<ScriptedCard> card;
  std::unique_ptr<EMVDataControl> data;
  std::unique_ptr<ReadApplicationData> step;
};

// ---- electronic cash -------------------------------------------------------------------------------

TEST_F(AfterRecords, ElectronicCashWithoutItsIssuerCodeStaysOnItsPath) {
  // Tag 9F74 is left out on purpose: without it the path becomes PBOC_PATH and the card must not
  // be asked for anything.
  data->kernalType = KERNEL_TYPE_UPCASH;
  step->checkEMVPath();
  expectStatus(PROCESS_STATUS_CONTINUE, EMV_READ_APP_DATA);
  EXPECT_EQ(data->pbocProcessPath, PBOC_PATH);
  EXPECT_TRUE(card->commands().empty());
}

TEST_F(AfterRecords, ElectronicCashReadsBalanceAndLimit) {
  data->kernalType = KERNEL_TYPE_UPCASH;
  // The presence of this tag is what moves the transaction to UPCASH_PATH and starts the two
  // reads.
  put(data.get(), TAG_9F74, hex("454343303031"));
  // Answers are used in the order they are queued, so the balance must come before the limit. The
  // second literal is the status word that ends the response.
  card->answer("9F7906000000012345" "9000");
  card->answer("9F6D06000000100000" "9000");
  step->checkEMVPath();
  expectStatus(PROCESS_STATUS_CONTINUE, EMV_READ_APP_DATA);
  EXPECT_EQ(data->pbocProcessPath, UPCASH_PATH);
  // Each command is GET DATA: 80 CA, then the two tag bytes as parameters, then 00 for the
  // expected length.
  EXPECT_EQ(card->commands(), (std::vector<std::string>{"80CA9F7900", "80CA9F6D00"}));
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9F79)), "000000012345");
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9F6D)), "000000100000");
}

TEST_F(AfterRecords, ElectronicCashBalanceRefusedOrLost) {
  data->kernalType = KERNEL_TYPE_UPCASH;
  put(data.get(), TAG_9F74, hex("454343303031"));
  // Just a status word, with no data. The balance is refused, and no answer is queued for the
  // limit because it must not be requested.
  card->answer("6A88");
  LogCapture log;
  step->checkEMVPath();
  expectStatus(PROCESS_STATUS_ERROR, ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("readApplicationError 12"));
  // The path was changed before the read, so it stays on electronic cash even though the read
  // failed.
  EXPECT_EQ(data->pbocProcessPath, UPCASH_PATH);

  // The second round reuses the same store and log. The balance now succeeds and the limit is
  // refused, which is told apart by error number 13 instead of 12.
  card->answer("9F7906000000012345" "9000");
  card->answer("6985");
  step->checkEMVPath();
  expectStatus(PROCESS_STATUS_ERROR, ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("readApplicationError 13"));

  // Here the exchange itself fails. That has to be reported as ERR_CARD_COMMAND, unlike a card
  // that answers with a refusal.
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, 0), 0);
  step->checkEMVPath();
  expectStatus(PROCESS_STATUS_ERROR, ERR_CARD_COMMAND);
}

// ---- the card decision ---------------------------------------------------------------------------

struct DecisionCase {
  const char* name;
  int kernelId;
  int path;
  // Written to CardDecision before the call, as the outcome of the steps that came earlier.
  int decision;
  // An empty string leaves the tag out of the store, which is different from storing a value of
  // zeros.
  const char* ctq;      // "" absent
  const char* related;  // 9F69, "" absent
  const char* iad;      // 9F10, "" absent
  bool track2;
  int status, info;
};
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

// Combines the card fixture with a table parameter, so every row gets its own SetUp and TearDown.
class Decision : public AfterRecords, public ::testing::WithParamInterface<DecisionCase> {};

// In the device CVM rows the CTQ 0080 is compared with the last two bytes of 9F69: 01112233440080
// ends in 0080 and passes, 01112233440000 does not and is declined, and three bytes are too short
// to match. Without 9F69, the row with ARQC and a fifth issuer byte of 20 goes online, while the
// one with TC and 10 is declined.
const DecisionCase kDecisions[] = {
    {"ContactGoesToAuthentication", K0_CONTACT, PBOC_PATH, 0, "", "", "", false, PROCESS_STATUS_CONTINUE,
     EMV_READ_APP_DATA},
    {"QuickPathOnline", K7_CUP, QPBOC_PATH, DECISION_ARQC, "", "", "", false, PROCESS_STATUS_CONTINUE,
     EMV_PROCESS_ONLINE},
    {"QuickPathDecline", K7_CUP, QPBOC_PATH, DECISION_AAC, "", "", "", false, PROCESS_STATUS_COMPLETE,
     COMPLETE_DECLINE_OFFLINE},
    {"QuickPathOfflineApproval", K7_CUP, QPBOC_PATH, DECISION_TC, "", "", "", false, PROCESS_STATUS_CONTINUE,
     EMV_READ_APP_DATA},
    {"DeviceCvmMatchesTheCardData", K7_CUP, QPBOC_PATH, DECISION_TC, "0080", "01112233440080", "", false,
     PROCESS_STATUS_CONTINUE, EMV_READ_APP_DATA},
    {"DeviceCvmDiffersFromTheCardData", K7_CUP, QPBOC_PATH, DECISION_TC, "0080", "01112233440000", "", false,
     PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE},
    {"DeviceCvmCardDataTooShort", K7_CUP, QPBOC_PATH, DECISION_TC, "0080", "011122", "", false,
     PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE},
    {"DeviceCvmWithOnlineIssuerData", K7_CUP, QPBOC_PATH, DECISION_ARQC, "0080", "", "0701020320", false,
     PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE},
    {"DeviceCvmWithOfflineIssuerData", K7_CUP, QPBOC_PATH, DECISION_TC, "0080", "", "0701020310", false,
     PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE},
    {"MagStripeWithTrack2GoesOnline", K4_AE, MSD_PATH, 0, "", "", "", true, PROCESS_STATUS_CONTINUE,
     EMV_PROCESS_ONLINE},
    {"MagStripeWithoutTrack2", K4_AE, MSD_PATH, 0, "", "", "", false, PROCESS_STATUS_ERROR, ERR_READ_APP_DATA},
};

TEST_P(Decision, SetsTheNextStatus) {
  const DecisionCase& c = GetParam();
  // The contact row keeps the store as newStore made it, so it also covers the default kernel
  // type.
  if (c.kernelId != K0_CONTACT) contactless(c.kernelId, c.path);
  data->CardDecision = static_cast<uint8_t>(c.decision);
  if (*c.ctq) put(data.get(), TAG_CardTransactionQualifiers, hex(c.ctq));
  if (*c.related) put(data.get(), TAG_CardAuthenticationRelatedData, hex(c.related));
  if (*c.iad) put(data.get(), TAG_9F10, hex(c.iad));
  // The magnetic stripe rows differ only in whether this tag is there: with it the transaction
  // goes online, without it the step ends in an error.
  if (c.track2) put(data.get(), TAG_Track2EquivalentData, hex("4761739001010010D30122010000000000000F"));
  step->checkEMVPath();
  expectStatus(c.status, c.info);
}

// These row names are already valid test names and are used unchanged.
INSTANTIATE_TEST_SUITE_P(Table, Decision, ::testing::ValuesIn(kDecisions),
                         [](const ::testing::TestParamInfo<DecisionCase>& i) { return std::string(i.param.name); });

// ---- payWave EMV mode ----------------------------------------------------------------------------

class PayWave : public AfterRecords {
 public:
  // The base SetUp has to run first, since it creates the store. The tags then form a set that
  // passes the checks, and each test removes or changes one part. 9F27 is left out: a test either
  // adds it or lets the step derive it from 9F10, whose fifth byte A0 has the online bit 0x20 set
  // and 0x10 clear.
  void SetUp() override {
    AfterRecords::SetUp();
    contactless(K3_VISA, QPBOC_PATH);
    put(data.get(), TAG_9F26, hex("0102030405060708"));
    put(data.get(), TAG_82, hex("2000"));
    put(data.get(), TAG_9F36, hex("0010"));
    put(data.get(), TAG_9F10, hex("06010A03A00000"));
    put(data.get(), TAG_PAN, hex("4761730000000010"));
    put(data.get(), TAG_Track2EquivalentData, hex("4761730000000010D30122010000000000000F"));
  }
};

TEST_F(PayWave, MandatoryDataMissing) {
  // One missing tag out of the complete set is enough for ERR_MISSING_DATA.
  data->removeTag(TAG_9F36);
  LogCapture log;
  step->checkEMVPath();
  expectStatus(PROCESS_STATUS_ERROR, ERR_MISSING_DATA);
  EXPECT_TRUE(log.contains("ReadApp, checkEMVPath Error, mandatory data not exist "));
}

TEST_F(PayWave, PanAgainstTrack2) {
  // A cryptogram type is stored so that the checks after the PAN comparison succeed and the status
  // depends on that comparison.
  put(data.get(), TAG_9F27, hex("80"));
  step->checkEMVPath();
  expectStatus(PROCESS_STATUS_CONTINUE, EMV_READ_APP_DATA);

  // An odd-length PAN padded with F meets the separator D of track 2.
  put(data.get(), TAG_PAN, hex("476173000000010F"));
  // The PAN now has 15 digits, so its eighth byte is 0F where track 2 has 0D. Comparing whole
  // bytes would refuse a matching pair; the filler and the separator must not count as digits.
  put(data.get(), TAG_Track2EquivalentData, hex("476173000000010D3012201000000000000F"));
  step->checkEMVPath();
  expectStatus(PROCESS_STATUS_CONTINUE, EMV_READ_APP_DATA);

  // The seventh byte changes from 01 to 02, so a real digit differs. The length 8 in the log line
  // is that of the PAN in bytes.
  put(data.get(), TAG_Track2EquivalentData, hex("476173000000020D3012201000000000000F"));
  LogCapture log;
  step->checkEMVPath();
  expectStatus(PROCESS_STATUS_ERROR, ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("ReadApp, TAG_PAN not equal with TAG_Track2EquivalentData,len:8"));

  // The four bytes agree with the start of the PAN, but a matching beginning is not enough.
  put(data.get(), TAG_Track2EquivalentData, hex("47617300"));  // shorter than the PAN
  step->checkEMVPath();
  expectStatus(PROCESS_STATUS_ERROR, ERR_READ_APP_DATA);
}

TEST_F(PayWave, FormFactorLosesItsLowNibble) {
  put(data.get(), TAG_9F27, hex("80"));
  // The last byte goes in as 0F and is expected back as 00, with the other bytes untouched.
  put(data.get(), TAG_9F6E, hex("2070000F"));
  step->checkEMVPath();
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9F6E)), "20700000");
}

struct ActionCase {
  const char* name;
  const char* cid;  // "" absent
  // The fifth byte of 9F10, which decides the outcome when 9F27 is absent.
  const char* iadByte5;
  uint8_t ttqByte2;
  int decision;
  int status, info;
  // A cryptogram type the card sent stays as it was; a missing one is filled in from the decision.
  const char* storedCid;  // 9F27 afterwards, "" absent
};
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class PayWaveAction : public PayWave, public ::testing::WithParamInterface<ActionCase> {};

// With 9F27 present, 80 means online, 40 offline approval, and 00 and C0 a decline; the decline
// rows carry issuer byte 20 to show that 9F27 comes first. TTQ bit 0x80 turns an offline 40 into
// an online decision but leaves the stored 40 alone. Without 9F27 the issuer bits 0x30 decide: 20
// stores 80, 10 stores 40, 00 stores 00, and 30 is contradictory and ends in an error with nothing
// stored.
const ActionCase kActions[] = {
    {"CidOnline", "80", "00", 0x00, DECISION_ARQC, PROCESS_STATUS_CONTINUE, EMV_READ_APP_DATA, "80"},
    {"CidOffline", "40", "00", 0x00, DECISION_TC, PROCESS_STATUS_CONTINUE, EMV_READ_APP_DATA, "40"},
    {"CidOfflineButOnlineRequired", "40", "00", 0x80, DECISION_ARQC, PROCESS_STATUS_CONTINUE, EMV_READ_APP_DATA,
     "40"},
    {"CidDecline", "00", "20", 0x00, DECISION_AAC, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, "00"},
    {"CidReferralDeclines", "C0", "20", 0x00, DECISION_AAC, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE,
     "C0"},
    {"IssuerDataOnline", "", "20", 0x00, DECISION_ARQC, PROCESS_STATUS_CONTINUE, EMV_READ_APP_DATA, "80"},
    {"IssuerDataOffline", "", "10", 0x00, DECISION_TC, PROCESS_STATUS_CONTINUE, EMV_READ_APP_DATA, "40"},
    {"IssuerDataDecline", "", "00", 0x00, DECISION_AAC, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, "00"},
    {"IssuerDataBothBits", "", "30", 0x00, 0, PROCESS_STATUS_ERROR, ERR_READ_APP_DATA, ""},
};

TEST_P(PayWaveAction, DecidesAndStoresTheCid) {
  const ActionCase& c = GetParam();
  if (*c.cid) put(data.get(), TAG_9F27, hex(c.cid));
  // Replaces the issuer data from SetUp; the row's value lands in the fifth byte, after the four
  // bytes of the literal.
  put(data.get(), TAG_9F10, hex(std::string("06010A03") + c.iadByte5 + "0000"));
  data->ttq[1] = c.ttqByte2;
  step->checkEMVPath();
  EXPECT_EQ(data->CardDecision, c.decision);
  expectStatus(c.status, c.info);
  // An absent tag reads as an empty string here, so the error row also proves that no 9F27 was
  // written.
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9F27)), c.storedCid);
}

INSTANTIATE_TEST_SUITE_P(Table, PayWaveAction, ::testing::ValuesIn(kActions),
                         [](const ::testing::TestParamInfo<ActionCase>& i) { return std::string(i.param.name); });

// With no 9F27 the decision needs the fifth byte of 9F10, and these four bytes stop just before
// it.
TEST_F(PayWave, ShortIssuerData) {
  put(data.get(), TAG_9F10, hex("06010A03"));
  LogCapture log;
  step->checkEMVPath();
  expectStatus(PROCESS_STATUS_ERROR, ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("ReadApp, checkEMVPath Error 8"));
}

struct CvmCase {
  const char* name;
  const char* ctq;  // "" absent
  const char* related;
  // Bytes 1 and 2 of the TTQ: the verification methods the reader offers, and whether one is
  // required.
  uint8_t ttq0, ttq1;
  const char* cid;
  // The flags expected after the call, compared only in rows that continue and do not involve
  // device CVM.
  uint8_t signature, onlinePin;
  int status, info;
};
void PrintTo(const CvmCase& c, std::ostream* os) { *os << c.name; }

class PayWaveCvm : public PayWave, public ::testing::WithParamInterface<CvmCase> {};

// TTQ byte 1: 04 online PIN, 02 signature; byte 2: 40 CVM required. CTQ byte 1: 80 online PIN,
// 40 signature; byte 2: 80 device CVM performed.
const CvmCase kCvms[] = {
    {"NoCtqCvmRequiredPrefersSignature", "", "", 0x06, 0x40, "40", 1, 0, PROCESS_STATUS_CONTINUE, EMV_READ_APP_DATA},
    {"NoCtqCvmRequiredOnlinePin", "", "", 0x04, 0x40, "40", 0, 1, PROCESS_STATUS_CONTINUE, EMV_READ_APP_DATA},
    {"NoCtqCvmRequiredUnsupported", "", "", 0x00, 0x40, "40", 0, 0, PROCESS_STATUS_COMPLETE,
     COMPLETE_DECLINE_OFFLINE},
    {"NoCtqNoCvm", "", "", 0x06, 0x00, "40", 0, 0, PROCESS_STATUS_CONTINUE, EMV_READ_APP_DATA},
    {"CtqOnlinePin", "8000", "", 0x06, 0x00, "80", 0, 1, PROCESS_STATUS_CONTINUE, EMV_READ_APP_DATA},
    {"CtqSignature", "4000", "", 0x06, 0x00, "40", 1, 0, PROCESS_STATUS_CONTINUE, EMV_READ_APP_DATA},
    {"CtqDeviceCvmWithoutCardDataOffline", "0080", "", 0x06, 0x00, "40", 0, 0, PROCESS_STATUS_COMPLETE,
     COMPLETE_DECLINE_OFFLINE},
    {"CtqDeviceCvmWithoutCardDataOnline", "0080", "", 0x06, 0x00, "80", 0, 0, PROCESS_STATUS_CONTINUE,
     EMV_READ_APP_DATA},
    {"CtqDeviceCvmMatching", "0080", "01112233440080", 0x06, 0x00, "40", 0, 0, PROCESS_STATUS_CONTINUE,
     EMV_READ_APP_DATA},
    {"CtqDeviceCvmNotMatching", "0080", "01112233440000", 0x06, 0x00, "40", 0, 0, PROCESS_STATUS_COMPLETE,
     COMPLETE_DECLINE_OFFLINE},
    {"CtqNothingButCvmRequired", "0000", "", 0x00, 0x40, "80", 0, 0, PROCESS_STATUS_COMPLETE,
     COMPLETE_DECLINE_OFFLINE},
};

// In the first row the reader offers both methods (06 is 04 plus 02), one is required (40) and the
// card sends no CTQ: signature wins over online PIN. With a CTQ the card's choice counts, so 8000
// gives online PIN for the same reader. Where 40 is required and neither side offers a method, the
// transaction is declined, even if the cryptogram type is 80.
TEST_P(PayWaveCvm, ChoosesTheCardholderVerification) {
  const CvmCase& c = GetParam();
  if (*c.ctq) put(data.get(), TAG_CardTransactionQualifiers, hex(c.ctq));
  if (*c.related) put(data.get(), TAG_CardAuthenticationRelatedData, hex(c.related));
  put(data.get(), TAG_9F27, hex(c.cid));
  data->ttq[0] = c.ttq0;
  data->ttq[1] = c.ttq1;
  // Both flags begin as 1, so a row that expects 0 passes only if the step really clears the flag.
  data->bNeedSignature = 1;
  data->bNeedOnlinePIN = 1;
  step->checkEMVPath();
  // Device CVM leaves the flags as they were, so those rows are left out by their name: renaming a
  // row can change what is checked. Declined rows are left out too, as their flags no longer
  // matter.
  if (c.status == PROCESS_STATUS_CONTINUE && std::string(c.name).find("DeviceCvm") == std::string::npos) {
    EXPECT_EQ(data->bNeedSignature, c.signature);
    EXPECT_EQ(data->bNeedOnlinePIN, c.onlinePin);
  }
  expectStatus(c.status, c.info);
}

INSTANTIATE_TEST_SUITE_P(Table, PayWaveCvm, ::testing::ValuesIn(kCvms),
                         [](const ::testing::TestParamInfo<CvmCase>& i) { return std::string(i.param.name); });

TEST_F(PayWave, DeviceCvmLeavesTheFlagsAsTheyWere) {
  put(data.get(), TAG_CardTransactionQualifiers, hex("0080"));
  put(data.get(), TAG_CardAuthenticationRelatedData, hex("01112233440080"));
  put(data.get(), TAG_9F27, hex("40"));
  // The two flags begin with opposite values, so the test fails whether the step sets both or
  // clears both.
  data->bNeedSignature = 1;
  data->bNeedOnlinePIN = 0;
  step->checkEMVPath();
  EXPECT_EQ(data->bNeedSignature, 1);
  EXPECT_EQ(data->bNeedOnlinePIN, 0);
}

// ---- balance and card logs -------------------------------------------------------------------------

TEST_F(AfterRecords, BalanceQueryReadsWhatTheCardHas) {
  card->answer("6A88");                       // 9F51 refused: ignored
  card->answer("9F7906000000005000" "9000");  // balance
  card->answer("DF710201569000");             // second currency
  card->answer("DF7906000000000100" "9000");  // its balance
  // The answers above are matched to the commands by order alone, so adding a query to
  // getECBalance shifts each answer after it.
  step->getECBalance();
  expectStatus(PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE);
  EXPECT_EQ(card->commands(), (std::vector<std::string>{"80CA9F5100", "80CA9F7900", "80CADF7100", "80CADF7900"}));
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9F79)), "000000005000");
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_DF71)), "0156");
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_DF79)), "000000000100");
}

// When the card refuses DF71 there is no second currency, so its balance must not be requested:
// three commands instead of four, and the query still succeeds.
TEST_F(AfterRecords, BalanceQueryWithoutSecondCurrency) {
  card->answer("9F510201569000");
  card->answer("9F7906000000005000" "9000");
  card->answer("6A88");
  step->getECBalance();
  expectStatus(PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE);
  EXPECT_EQ(card->commands().size(), 3u);
}

TEST_F(AfterRecords, BalanceRefusedOrLost) {
  // A success status with no data for 9F51 is tolerated like a refusal. The next answer refuses
  // the balance itself, and that one is an error.
  card->answer("9000");
  card->answer("6A88");
  LogCapture log;
  step->getECBalance();
  expectStatus(PROCESS_STATUS_ERROR, ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("readApplicationError 5"));
  // The lost exchange must not use up the answer queued below, which belongs to the balance
  // command that follows.
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, 0), 0);  // GET DATA 9F51 is lost: ignored
  card->answer("9F7906000000005000" "9000");
  step->getECBalance();
  expectStatus(PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE);
}

TEST_F(AfterRecords, TransactionLogReadsAtMostTenRecordsAndStopsAtTheFirstRefusal) {
  put(data.get(), TAG_9F4D, hex("0B14"));  // SFI 11, 20 records
  // The format answer: tag 9F4F, length 06, then three tag and length pairs for 3, 3 and 6 bytes.
  // The records below do not add up to 12 bytes and are accepted all the same, unlike in the load
  // log.
  card->answer("9F4F069A039F21039F02069000");
  const std::string record = "1234567890123456789012345678901234567890123456";  // 46 bytes: cut to 45
  card->answer(record + record + "9000");
  card->answer("0102039000");  // shorter: zero-filled
  card->answer("AABB9000");
  card->answer("6A83");
  step->getCardTransRecord();
  expectStatus(PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE);
  ASSERT_EQ(data->cardRecords.count, 3);
  const auto& r = data->cardRecords.records;
  // 45 bytes are 90 hex digits, so the last byte of the 46-byte record must be gone.
  EXPECT_EQ(toHex(Bytes(r[0], r[0] + 45)), (record + record).substr(0, 90));
  EXPECT_EQ(toHex(Bytes(r[1], r[1] + 4)), "01020300");
  // READ RECORD for record 1. The last parameter is the SFI shifted left by three bits plus 4:
  // 0x0B becomes 0x58, and with 4 it is 0x5C.
  EXPECT_EQ(card->commands()[1], "00B2015C00");
  // One command for the format, three records stored, and the fourth read that was refused. That
  // refusal ends the loop without an error.
  EXPECT_EQ(card->commands().size(), 5u);
}

TEST_F(AfterRecords, TransactionLogCountIsCappedAtTen) {
  put(data.get(), TAG_9F4D, hex("0B14"));
  card->answer("9F4F029A039000");
  // Twelve answers are ready, more than the cap, so the loop has to stop by itself and not for
  // want of data. One format command and ten reads make 11.
  for (int i = 0; i < 12; ++i) card->answer("01029000");
  step->getCardTransRecord();
  EXPECT_EQ(data->cardRecords.count, 10);
  EXPECT_EQ(card->commands().size(), 11u);
}

TEST_F(AfterRecords, TransactionLogRefusals) {
  LogCapture log;
  // A count left from an earlier query must be set to 0 even when the new query fails at once, or
  // old records would seem to belong to it.
  data->cardRecords.count = 5;
  step->getCardTransRecord();
  expectStatus(PROCESS_STATUS_ERROR, ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("readApplicationError 6"));
  EXPECT_EQ(data->cardRecords.count, 0);

  // With 9F4D present the query gets one stage further, and the card refuses the format: error 7
  // instead of 6.
  put(data.get(), TAG_9F4D, hex("0B05"));
  card->answer("6A88");
  step->getCardTransRecord();
  expectStatus(PROCESS_STATUS_ERROR, ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("readApplicationError 7"));

  card->answer("9F51020156" "9000");  // answered, but not the log format
  step->getCardTransRecord();
  expectStatus(PROCESS_STATUS_ERROR, ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("readApplicationError 8"));

  // A lost exchange is again kept apart from a refusal, with ERR_CARD_COMMAND as the code.
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, 0), 0);
  step->getCardTransRecord();
  expectStatus(PROCESS_STATUS_ERROR, ERR_CARD_COMMAND);
}

// Load log format summing to 31: every record is 31 + 14 = 45 bytes.
const char kLoadFormat[] = "DF4F199F02069F03069F1A025F2A029A039F21039C019F3602DF3106";

TEST_F(AfterRecords, LoadLogRecordsMustHaveTheFormatLength) {
  // SFI 12 with three records. The third is never read, because the second has the wrong length.
  put(data.get(), TAG_DF4D, hex("0C03"));
  card->answer(std::string(kLoadFormat) + "9000");
  // Ninety hex digits are 45 bytes, exactly the length the format asks for.
  const std::string good(90, 'A');
  card->answer(good + "9000");
  card->answer(good.substr(0, 88) + "9000");  // 44 bytes
  LogCapture log;
  step->getCardLoadRecord();
  expectStatus(PROCESS_STATUS_ERROR, ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("logFormatDataLength[45], realDataLength[44]"));
  EXPECT_TRUE(log.contains("readApplicationError 11"));
  // The good record read before the error stays counted, although the query as a whole fails.
  EXPECT_EQ(data->cardRecords.count, 1);
  // The same rule for the last parameter as in the transaction log: 0x0C shifted left by three is
  // 0x60, plus 4 is 0x64.
  EXPECT_EQ(card->commands()[1], "00B2016400");
}

TEST_F(AfterRecords, LoadLogEndsQuietlyAtARefusedRecord) {
  put(data.get(), TAG_DF4D, hex("0C03"));
  card->answer(std::string(kLoadFormat) + "9000");
  card->answer(std::string(90, 'B') + "9000");
  // A refused record marks the end of the log, so the query completes with the one record it has.
  // A record of the wrong length, by contrast, is an error.
  card->answer("6A83");
  step->getCardLoadRecord();
  expectStatus(PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE);
  EXPECT_EQ(data->cardRecords.count, 1);
}

TEST_F(AfterRecords, LoadLogRefusals) {
  LogCapture log;
  // Nothing is queued for the card: without DF4D the query fails first, with error 9. Once the tag
  // is there, a refused format gives error 10.
  step->getCardLoadRecord();
  expectStatus(PROCESS_STATUS_ERROR, ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("readApplicationError 9"));
  put(data.get(), TAG_DF4D, hex("0C03"));
  card->answer("6A88");
  step->getCardLoadRecord();
  expectStatus(PROCESS_STATUS_ERROR, ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("readApplicationError 10"));
}

}  // namespace
