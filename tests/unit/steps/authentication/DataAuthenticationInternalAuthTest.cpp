// DDA with INTERNAL AUTHENTICATE: the DDOL data sent, every form of the card's answer, and the whole
// step over the stand-in driver with a scripted card that answers with signatures made by OpenSSL.

#include <gtest/gtest.h>

#include <memory>

#include "../../card/CardTestSupport.h"
#include "KeyRecoveryTestSupport.h"
#include "steps/authentication/DataAuthentication.h"
#include "support/LogCapture.h"
#include "tolvexan_sim.hpp"

using namespace authtest;
using cardtest::ScriptedCard;

namespace {

// The card signs over this number, and the DDOL below requests it, so the data sent and the data
// signed agree.
const Bytes kUn = hex("1A2B3C4D");
// The leading 04 is the length of the number; the step stores only the four bytes after it in
// 9F4C.
const Bytes kNumber = hex("04C0FFEE01");

// ASSERT_TRUE needs a function that returns void, which is why the result is checked here and not
// returned.
void setKey(ByteBuffer<256>* key, const Bytes& bytes) { ASSERT_TRUE(key->assign(bytes.data(), bytes.size())); }

// Puts a powered contact card behind the simulated driver and fills in the recovered keys, so that
// DDASignGet can run without the key chain.
class InternalAuth : public ::testing::Test {
 public:
  void SetUp() override {
    // Driver and reader state live outside the fixture, so they are reset before the SmartCard
    // object is made.
    tvx_sim_reset();
    cardtest::resetReaderState();
    smartCard = std::make_unique<SmartCard>(nullptr);
    card = std::make_shared<ScriptedCard>(cardtest::kAtrT1);
    // The card has to be in the reader before open and PowerOn, which would otherwise find no
    // card.
    ASSERT_EQ(tvx::sim::insertContactCard(0, card), 0);
    ASSERT_EQ(smartCard->open(READER_CONTACT), 0);
    // Static members, shared by every SmartCard object, so they are set for each test before
    // PowerOn.
    SmartCard::m_CardType = CARD_CONTACT;
    SmartCard::m_ContactCardState = 2;
    ASSERT_EQ(smartCard->PowerOn(), 0);
    // Drops what power-on may have recorded, so that commands()[0] is the first command of the
    // test itself.
    card->clearCommands();

    data = newStore();
    data->selectedCapk.modullength = 144;
    // In these tests 1 goes with the RSA keys and 4 with the SM2 keys.
    data->selectedCapk.hashInd = 1;
    setKey(&data->issuerPK, issuerKey().modulus);
    setKey(&data->iccPK, iccKey().modulus);
    data->iccPKCertLength = static_cast<uint16_t>(iccKey().modulus.size());
    put(data.get(), TAG_9F37, kUn);
    // Tag 9F37 with length 04: the card asks for the unpredictable number alone.
    put(data.get(), TAG_9F49, hex("9F3704"));
    put(data.get(), TAG_9F47, iccKey().publicExponent);
  }

  void TearDown() override {
    // The reader is closed while the SmartCard object and the simulated driver still exist; only
    // then are they released and reset.
    smartCard->Close(READER_BOTH);
    smartCard.reset();
    tvx_sim_reset();
    cardtest::resetReaderState();
    cardtest::drainCardSemaphores();
  }

  // The results tell two kinds of failure apart: -1 is a failed DDA, with which the transaction
  // can go on, and -2 stops it. 0 means that the signature is in 9F4B.
  int get() {
    DataAuthentication step(smartCard.get(), data.get());
    return step.DDASignGet();
  }

  Bytes signature() const { return signDynamic(iccKey(), kNumber, kUn); }

  std::unique_ptr<SmartCard> smartCard;
  std::shared_ptr<ScriptedCard> card;
  std::unique_ptr<EMVDataControl> data;
};

TEST_F(InternalAuth, SendsTheDdolDataAndTakesTheSignatureFromTemplate80) {
  // 60 is 96 in hexadecimal, the length of the ICC key's modulus and so of the signature.
  card->answer("8060" + toHex(signature()) + "9000");
  EXPECT_EQ(get(), 0);
  ASSERT_EQ(card->commands().size(), 1u);
  // Eighteen digits are nine bytes: the header 00 88 00 00, the length 04 and the number. Whatever
  // follows the data is not compared.
  EXPECT_EQ(card->commands()[0].substr(0, 18), "00880000041A2B3C4D");
  // The data sent are also kept, because the hash check needs the same bytes later.
  EXPECT_EQ(toHex(Bytes(data->ddolData.data, data->ddolData.data + data->ddolData.size())), "1A2B3C4D");
  EXPECT_EQ(tagValue(data.get(), TAG_9F4B), signature());
}

TEST_F(InternalAuth, DefaultDdolWhenTheCardHasNone) {
  data->removeTag(TAG_9F49);
  // Requests 4 bytes of 9F37 and 6 of 9F02, so the command carries 10 bytes, length 0A, in the
  // order of the list.
  const Bytes ddol = hex("9F37049F0206");
  std::copy(ddol.begin(), ddol.end(), data->termParams.defaultDdol);
  data->termParams.defaultDdolLength = static_cast<uint8_t>(ddol.size());
  put(data.get(), TAG_9F02, hex("000000001234"));
  card->answer("8060" + toHex(signature()) + "9000");
  EXPECT_EQ(get(), 0);
  EXPECT_EQ(card->commands()[0].substr(0, 30), "008800000A1A2B3C4D000000001234");
}

TEST_F(InternalAuth, DdolWithoutTheUnpredictableNumberOrNoDdolSendsNothing) {
  put(data.get(), TAG_9F49, hex("9F0206"));
  LogCapture log;
  EXPECT_EQ(get(), -1);
  EXPECT_TRUE(log.contains("DDASignGet, 9F37 not include in DDOL"));
  // This test sets no default DDOL in the terminal parameters, so removing the card's leaves
  // nothing to use.
  data->removeTag(TAG_9F49);
  EXPECT_EQ(get(), -1);
  EXPECT_TRUE(log.contains("DDASignGet, no DDOL"));
  // Covers both calls: the DDOL is judged before anything goes to the card.
  EXPECT_TRUE(card->commands().empty());
}

struct AnswerCase {
  const char* name;
  std::string answer;  // data and status word, hexadecimal
  int result;
  const char* log;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// InternalAuth is a plain fixture, so the parameter interface is added beside it.
class InternalAuthAnswer : public InternalAuth, public ::testing::WithParamInterface<AnswerCase> {};

// Called while kAnswers is being initialised; kNumber and kUn must therefore stand above it, since
// constants of one file are initialised in order.
std::string sig() { return toHex(signDynamic(iccKey(), kNumber, kUn)); }

// Answers whose structure is wrong stop the transaction (-2); they never count as a failed DDA.
const AnswerCase kAnswers[] = {
    {"Template77", "7763" + std::string("9F4B60") + sig() + "9000", 0, ""},
    {"Template77WithPadding", "7767" + std::string("009F4B60") + sig() + "FF0000" + "9000", 0, ""},
    {"Template77With9F24", "7767" + std::string("9F4B60") + sig() + "9F2401AA" + "9000", 0, ""},
    {"Template80WithOneByteMore", "8060" + sig() + "00" + "9000", -2, "DDASignGet, check internalAuth data error2"},
    {"Template80LongerThanTheAnswer", "8061" + sig() + "9000", -2, "DDASignGet, check internalAuth data error1"},
    {"Template80BadLength", "8085" + std::string("9000"), -2, "DDASignGet, check internalAuth data error1"},
    {"Template77LongerThanTheAnswer", "7764" + std::string("9F4B60") + sig() + "9000", -2,
     "DDASignGet, check internalAuth data error3"},
    {"Template77ObjectPastItsEnd", "7762" + std::string("9F4B60") + sig().substr(0, 190) + "9000", -2,
     "DDASignGet, check internalAuth data error7"},
    {"Template77TruncatedTag", "7701" + std::string("9F") + "9000", -2, "DDASignGet, check internalAuth data error4"},
    {"Template77TruncatedLength", "7703" + std::string("9F4B82") + "9000", -2,
     "DDASignGet, check internalAuth data error5"},
    {"Template77WithoutSignedData", "7704" + std::string("9F2401AA") + "9000", -2, ""},
    {"OtherTemplate", "6F03" + std::string("840100") + "9000", -2, "DDASignGet, check internalAuth data error8"},
    {"Refused", "6985", -2, "DDASignGet, internalAuth respCode is not 9000"},
    {"NoData", "9000", -2, "DDASignGet, internalAuth respCode is not 9000"},
};

// The sound template 77 holds 2 tag bytes, 1 length byte and 96 of signature, 99 in all, hence 63.
// Stating 64 runs past the answer. With 62 and a signature cut to 95 bytes the template fits, but
// the object inside still claims 96. In 9F4B82 the 82 announces two length bytes that do not
// follow. Padding of 00 and FF between objects is skipped.
TEST_P(InternalAuthAnswer, IsJudgedByItsForm) {
  card->answer(GetParam().answer);
  LogCapture log;
  EXPECT_EQ(get(), GetParam().result);
  if (*GetParam().log != '\0') {
    EXPECT_TRUE(log.contains(GetParam().log)) << GetParam().log;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, InternalAuthAnswer, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

TEST_F(InternalAuth, ExchangeFailureIsAProcessingError) {
  // Makes the next exchange fail in the driver, so there is no answer to judge; the result is
  // still -2.
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, 0), 0);
  LogCapture log;
  EXPECT_EQ(get(), -2);
  EXPECT_TRUE(log.contains("DDASignGet, internalAuth command error"));
}

// ---- the whole step on a contact card --------------------------------------------------------------

class DdaStep : public InternalAuth {
 public:
  void SetUp() override {
    // The base fixture creates the store, so it has to run first. The objects added here are those
    // the step wants to see present; the keys are already in place, so the certificates need not
    // be genuine.
    InternalAuth::SetUp();
    put(data.get(), TAG_82, hex("2000"));
    put(data.get(), TAG_8F, hex("92"));
    put(data.get(), TAG_90, Bytes(144, 0x11));
    put(data.get(), TAG_9F32, hex("03"));
    put(data.get(), TAG_9F46, Bytes(128, 0x33));
  }
  void run() {
    DataAuthentication step(smartCard.get(), data.get());
    step.execute();
  }
};

TEST_F(DdaStep, ValidSignatureLeavesACleanTvrAndStoresTheDynamicNumber) {
  card->answer("8060" + toHex(signature()) + "9000");
  run();
  EXPECT_EQ(data->getProcessStatus(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(data->getProcessInfo(), EMV_DATA_AUTH);
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), "0000000000");
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9B)), "8000");
  // The length byte 04 of kNumber is not stored.
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9F4C)), "C0FFEE01");
}

TEST_F(DdaStep, SignatureOverOtherDataFailsDda) {
  // The signature itself is sound but covers 4E where the terminal sent 4D as the last byte, so
  // only the hash comparison can notice it.
  card->answer("8060" + toHex(signDynamic(iccKey(), kNumber, hex("1A2B3C4E"))) + "9000");
  run();
  EXPECT_EQ(data->getProcessInfo(), EMV_DATA_AUTH);
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), "0800000000");
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9B)), "8000");
  EXPECT_FALSE(data->isTagPresent(TAG_9F4C));
}

TEST_F(DdaStep, MalformedAnswerStopsTheTransaction) {
  card->answer("6985");
  run();
  EXPECT_EQ(data->getProcessStatus(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(data->getProcessInfo(), ERR_DATA_AUTH);
  // The step stops before it marks anything: neither a DDA failure nor "performed" is recorded.
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), "0000000000");
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9B)), "0000");
}

TEST_F(DdaStep, SmSignatureFromTheCardVerifies) {
  data->selectedCapk.hashInd = 4;
  setKey(&data->issuerPK, smIssuerKey().publicKey);
  setKey(&data->iccPK, smIccKey().publicKey);
  data->iccPKCertLength = 64;
  const Bytes signedData = smSignedDynamic(smIccKey(), kNumber, kUn);
  // One length byte is enough, because the SM2 signed data stay below 128 bytes.
  card->answer("80" + toHex(Bytes{static_cast<uint8_t>(signedData.size())}) + toHex(signedData) + "9000");
  run();
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), "0000000000");
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9F4C)), "C0FFEE01");

  Bytes changed = signedData;
  changed[30] ^= 0x01;
  // The first run set "performed" in the same store. Its TVR was clean, so the 08 below can only
  // come from the second run.
  put(data.get(), TAG_9B, hex("0000"));
  card->answer("80" + toHex(Bytes{static_cast<uint8_t>(changed.size())}) + toHex(changed) + "9000");
  run();
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), "0800000000");
}

}  // namespace
