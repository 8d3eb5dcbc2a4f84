// APDU exchange through the stand-in driver: every builder's bytes, the 61xx / 6Cxx / T=0 rules,
// driver failures, stop requests, the raw exchange and the APDU trace signal.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CardTestSupport.h"
#include "card/SmartCard.h"
#include "support/LogCapture.h"
#include "tolvexan_sim.h"
#include "tolvexan_sim.hpp"

namespace {

using cardtest::Bytes;
using cardtest::fromHex;
using cardtest::ScriptedCard;
using cardtest::toHex;

// The order matters when reading failures: the builder test traces the reader as a number, 0 for
// ContactT0 to 2 for Contactless.
enum class Reader { ContactT0, ContactT1, Contactless };

// Fixture for every test here. The reader state is static in SmartCard and the simulated driver is
// global, so both are reset before and after each test; otherwise one test's card or counters
// would show up in the next.
class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    tvx_sim_reset();
    cardtest::resetReaderState();
    smartCard_ = std::make_unique<SmartCard>(nullptr);
  }

  void TearDown() override {
    // Closing comes first, while the object and the simulated card still exist; the reset of the
    // driver follows once nothing uses it.
    smartCard_->Close(READER_BOTH);
    smartCard_.reset();
    tvx_sim_reset();
    cardtest::resetReaderState();
    // No card threads run in these tests, so wake-ups posted by a card's arrival would otherwise
    // stay counted for later tests.
    cardtest::drainCardSemaphores();
  }

  // Puts a scripted card in the reader and powers it, as the card-event handlers do.
  void present(Reader reader) {
    // An ASSERT that fails in this helper ends present() only, not the test that called it.
    if (reader == Reader::Contactless) {
      card_ = std::make_shared<ScriptedCard>();
      ASSERT_EQ(tvx::sim::tapContactlessCard(card_), 0);
      ASSERT_EQ(smartCard_->open(READER_CONTACTLESS), 0);
      // Nothing handles card events here, so the type and the state are set by hand. State 2
      // stands for a card that is present but not yet powered, which is what PowerOn() below
      // starts from.
      SmartCard::m_CardType = CARD_CONTACTLESS;
      SmartCard::m_ContactlessCardState = 2;
    } else {
      // The ATR decides the protocol: kAtrT1 announces T=1 and kAtrT0 announces T=0, and the
      // expected bytes of many commands differ between the two.
      card_ = std::make_shared<ScriptedCard>(reader == Reader::ContactT1 ? cardtest::kAtrT1 : cardtest::kAtrT0);
      ASSERT_EQ(tvx::sim::insertContactCard(0, card_), 0);
      ASSERT_EQ(smartCard_->open(READER_CONTACT), 0);
      SmartCard::m_CardType = CARD_CONTACT;
      SmartCard::m_ContactCardState = 2;
    }
    ASSERT_EQ(smartCard_->PowerOn(), 0);
  }

  // Data only: m_RespLen leaves out SW1 SW2, which are kept in their own fields. An answer of
  // 70009000 gives "7000" here.
  std::string response() const {
    return toHex(Bytes(smartCard_->m_Resp, smartCard_->m_Resp + smartCard_->m_RespLen));
  }
  std::string statusWord() const { return toHex(Bytes{smartCard_->m_Sw1, smartCard_->m_Sw2}); }

  std::unique_ptr<SmartCard> smartCard_;
  // Shared with the simulated driver, so answers queued through this pointer are the ones the
  // exchange receives, and its log holds what the exchange sent.
  std::shared_ptr<ScriptedCard> card_;
};

// ---- builders ------------------------------------------------------------------------------------

const Bytes kAid = fromHex("FFFFA0000000031010");  // two bytes before the name: the offset is used
const Bytes kData2 = fromHex("0102");
const Bytes kData4 = fromHex("11223344");
const Bytes kArpc = fromHex("00112233445566778899");
const Bytes kPinBlock = fromHex("24123FFFFFFFFFFF");

// One command with the exact bytes each kind of reader must see. The three strings are kept apart
// even when equal, because the trailing Le depends on the protocol.
struct BuilderCase {
  const char* name;
  // Returns 1 for a completed exchange and 0 for a refused or failed one.
  std::function<int(SmartCard&)> send;
  const char* t0;           // bytes sent to a T=0 contact card
  const char* t1;           // to a T=1 contact card
  const char* contactless;  // to a contactless card
};

// GoogleTest finds this by name when it prints a parameter; without it a failure would show the
// raw bytes of the struct.
void PrintTo(const BuilderCase& c, std::ostream* os) { *os << c.name; }

// On T=0 the commands that carry data and expect an answer mostly drop their trailing Le, so Gpo
// ends at 0102 there and at 010200 elsewhere. The checksum, RecoverAc, MagStripeD0 and
// relay-resistance commands keep it on all readers, while PutData and Verify never have one. In
// ReadRecord, P2 is the SFI shifted left by three plus 4: SFI 2 gives 14, and 1E gives F4.
// GenerateAc sets bit 10 of P1 from the CDA argument alone, so 80 with CDA becomes 90, and 50
// without it becomes 40.
const BuilderCase kBuilders[] = {
    {"SelectFirst", [](SmartCard& c) { return c.selectApplication(kAid.data(), 2, 7, 1); },
     "00A4040007A0000000031010", "00A4040007A000000003101000", "00A4040007A000000003101000"},
    {"SelectNext", [](SmartCard& c) { return c.selectApplication(kAid.data(), 2, 7, 0); },
     "00A4040207A0000000031010", "00A4040207A000000003101000", "00A4040207A000000003101000"},
    {"ReadRecord", [](SmartCard& c) { return c.readRecord(2, 3); }, "00B2031400", "00B2031400", "00B2031400"},
    {"ReadRecordHighSfi", [](SmartCard& c) { return c.readRecord(0x1E, 1); }, "00B201F400", "00B201F400",
     "00B201F400"},
    {"Gpo", [](SmartCard& c) { return c.getProcessingOptions(kData2.data(), 0, 2); }, "80A80000020102",
     "80A8000002010200", "80A8000002010200"},
    {"GetData", [](SmartCard& c) { return c.getData(0x9F, 0x36); }, "80CA9F3600", "80CA9F3600", "80CA9F3600"},
    {"PutData", [](SmartCard& c) { return c.putData(0x9F, 0x70, kData4.data(), 1, 3); }, "80DA9F7003223344",
     "80DA9F7003223344", "80DA9F7003223344"},
    {"InternalAuthenticate", [](SmartCard& c) { return c.internalAuthenticate(kData4.data(), 0, 4); },
     "008800000411223344", "00880000041122334400", "00880000041122334400"},
    {"GenerateAcWithCda", [](SmartCard& c) { return c.generateAC(0x80, 1, kData2.data(), 0, 2); },
     "80AE9000020102", "80AE900002010200", "80AE900002010200"},
    {"GenerateAcWithoutCda", [](SmartCard& c) { return c.generateAC(0x50, 0, kData2.data(), 0, 2); },
     "80AE4000020102", "80AE400002010200", "80AE400002010200"},
    {"GenerateAcEmptyData", [](SmartCard& c) { return c.generateAC(0x40, 0, nullptr, 0, 0); }, "80AE400000",
     "80AE40000000", "80AE40000000"},
    {"ExternalAuthenticate", [](SmartCard& c) { return c.externalAuthenticate(kArpc.data(), 0, 10); },
     "008200000A00112233445566778899", "008200000A0011223344556677889900", "008200000A0011223344556677889900"},
    {"GetChallenge", [](SmartCard& c) { return c.getChallenge(); }, "0084000000", "0084000000", "0084000000"},
    {"Verify", [](SmartCard& c) { return c.verify(0x80, kPinBlock.data(), 8); }, "002000800824123FFFFFFFFFFF",
     "002000800824123FFFFFFFFFFF", "002000800824123FFFFFFFFFFF"},
    {"ComputeCryptographicChecksum", [](SmartCard& c) { return c.computeCryptographicChecksum(kData4.data(), 4); },
     "802A8E80041122334400", "802A8E80041122334400", "802A8E80041122334400"},
    {"RecoverAc", [](SmartCard& c) { return c.recoverAC(kData2.data(), 2); }, "80D0000002010200",
     "80D0000002010200", "80D0000002010200"},
    {"MagStripeD0", [](SmartCard& c) { return c.sendD0Command(0x01, kData2.data(), 2); }, "80D0010002010200",
     "80D0010002010200", "80D0010002010200"},
    {"ExchangeRelayResistanceData",
     [](SmartCard& c) { return c.exchangeRelayResistanceData(kData4.data(), 4); }, "80EA0000041122334400",
     "80EA0000041122334400", "80EA0000041122334400"},
    {"GetResponse",
     [](SmartCard& c) {
       c.m_SavedSw1 = 0x61;  // as the 61xx rule leaves it: the GET RESPONSE's own status is kept
       return c.getResponse(0x10);
     },
     "00C0000010", "00C0000010", "00C0000010"},
    {"ScriptWithoutData",
     [](SmartCard& c) {
       // Header and P3 only: there is no data field, so no Le is taken off even on T=0.
       const Bytes cmd = fromHex("8418000000");
       return c.sendScriptCommand(cmd.data(), 0, 5);
     },
     "8418000000", "8418000000", "8418000000"},
    {"ScriptWithData",
     [](SmartCard& c) {
       const Bytes cmd = fromHex("AA8424000208112233445566778800");  // trailing Le is the issuer's
       // Offset 1 skips the AA, and 14 bytes cover the header (4), Lc (1), the data (8) and Le
       // (1). T=0 sends 13 of them, without the Le.
       return c.sendScriptCommand(cmd.data(), 1, 14);
     },
     "84240002081122334455667788", "8424000208112233445566778800", "8424000208112233445566778800"},
    {"ScriptHeaderWithLe",
     [](SmartCard& c) {
       // The fifth byte is Le, not Lc, since no data follows it. It must reach the card as 10 on
       // each reader.
       const Bytes cmd = fromHex("80CA9F1710");
       return c.sendScriptCommand(cmd.data(), 0, 5);
     },
     "80CA9F1710", "80CA9F1710", "80CA9F1710"},
};

class Builder : public Exchange, public ::testing::WithParamInterface<BuilderCase> {};

TEST_P(Builder, SendsExactBytesOnEachReader) {
  const struct {
    Reader reader;
    const char* expected;
  } readers[] = {{Reader::ContactT0, GetParam().t0},
                 {Reader::ContactT1, GetParam().t1},
                 {Reader::Contactless, GetParam().contactless}};
  for (const auto& r : readers) {
    SCOPED_TRACE(static_cast<int>(r.reader));
    // One SmartCard object serves all three readers, so the previous card is closed and the driver
    // and static state are reset before the next card is presented.
    smartCard_->Close(READER_BOTH);
    tvx_sim_reset();
    cardtest::resetReaderState();
    present(r.reader);
    EXPECT_EQ(GetParam().send(*smartCard_), 1);
    // Comparing the whole log with a single entry also proves that neither power-on nor a
    // follow-up command sent anything more. The unscripted card answers 9000, so no status-word
    // rule applies.
    const std::vector<std::string> expected = {r.expected};
    EXPECT_EQ(card_->commands(), expected);
    EXPECT_EQ(statusWord(), "9000");
    EXPECT_EQ(smartCard_->getLastError(), 0);
  }
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(AllBuilders, Builder, ::testing::ValuesIn(kBuilders),
                         [](const ::testing::TestParamInfo<BuilderCase>& info) { return std::string(info.param.name); });

TEST_F(Exchange, BuildersSetTheirCommandIdentifier) {
  // All the commands run on one powered card without a reset between them, so each builder has to
  // replace the identifier left by the one before.
  present(Reader::ContactT0);
  const struct {
    std::function<int(SmartCard&)> send;
    uint8_t id;
  } cases[] = {
      {[](SmartCard& c) { return c.selectApplication(kAid.data(), 2, 7, 1); }, CMD_SELECT},
      {[](SmartCard& c) { return c.readRecord(1, 1); }, CMD_READ_RECORD},
      {[](SmartCard& c) { return c.verify(0x80, kPinBlock.data(), 8); }, CMD_VERIFY},
      {[](SmartCard& c) { return c.getProcessingOptions(kData2.data(), 0, 2); }, CMD_GPO},
      {[](SmartCard& c) { return c.internalAuthenticate(kData4.data(), 0, 4); }, CMD_INTERNAL_AUTHENTICATE},
      {[](SmartCard& c) { return c.getData(0x9F, 0x13); }, CMD_GET_DATA},
      {[](SmartCard& c) { return c.generateAC(0x40, 0, kData2.data(), 0, 2); }, CMD_GENERATE_AC},
      {[](SmartCard& c) { return c.externalAuthenticate(kArpc.data(), 0, 10); }, CMD_EXTERNAL_AUTHENTICATE},
      {[](SmartCard& c) { return c.putData(0x9F, 0x70, kData2.data(), 0, 2); }, CMD_PUT_DATA},
      {[](SmartCard& c) { return c.getChallenge(); }, CMD_GET_CHALLENGE},
      {[](SmartCard& c) { return c.computeCryptographicChecksum(kData4.data(), 4); }, CMD_CCC},
      {[](SmartCard& c) { return c.recoverAC(kData2.data(), 2); }, CMD_RECOVER_AC},
      {[](SmartCard& c) { return c.sendD0Command(0x01, kData2.data(), 2); }, CMD_MAGSTRIPE_D0},
      {[](SmartCard& c) { return c.exchangeRelayResistanceData(kData4.data(), 4); }, CMD_EXCHANGE_RRD},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.send(*smartCard_), 1);
    EXPECT_EQ(smartCard_->m_CmdId, c.id);
  }
}

TEST_F(Exchange, DataBeyondTheCommandBufferIsRefusedUnsent) {
  present(Reader::ContactT1);
  // One byte more than a single Lc byte can count, 255 being its largest value.
  const Bytes big(256, 0x11);
  EXPECT_EQ(smartCard_->getProcessingOptions(big.data(), 0, 256), 0);
  // A negative offset would read in front of the caller's array, so it must be refused as well.
  EXPECT_EQ(smartCard_->selectApplication(kAid.data(), -1, 7, 1), 0);
  const Bytes shortScript = fromHex("842400020811223344");  // Lc 8, four data bytes
  EXPECT_EQ(smartCard_->sendScriptCommand(shortScript.data(), 0, static_cast<int>(shortScript.size())), 0);
  // The refusal happens before the transport: the card sees nothing and the last error stays 0.
  // Callers therefore learn of it from the return value alone.
  EXPECT_TRUE(card_->commands().empty());
  EXPECT_EQ(smartCard_->getLastError(), 0);
}

// ---- status-word rules ---------------------------------------------------------------------------

struct ChainCase {
  const char* name;
  Reader reader;
  std::function<int(SmartCard&)> send;
  std::vector<std::string> answers;   // the card's answers, in order
  std::vector<std::string> commands;  // what the card must receive
  const char* data;                   // what the caller sees
  // Status left in m_Sw1 and m_Sw2. After the T=0 warning rule this is the saved warning, not the
  // 9000 that came with the fetched data.
  const char* sw;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// 6Cxx repeats the command once with P3 set to xx, and only if P3 was 00: readRecord goes out as
// 00B2010C00, then as 00B2010C1A, while 6C10 to a command with P3 02 is handed back. 61xx fetches
// xx bytes with GET RESPONSE, whose own 6Cxx is again followed once but whose 61xx is not. On T=0,
// a warning to SELECT or GENERATE AC also triggers a GET RESPONSE. So 6283 leads to 00C0000000,
// 6C20 to 00C0000020, and the caller gets that data with 6283 restored.
const ChainCase kChains[] = {
    {"WrongLengthResendsWithTheCardsLe", Reader::Contactless, [](SmartCard& c) { return c.readRecord(1, 1); },
     {"6C1A", "700A5A0847617390010101199000"}, {"00B2010C00", "00B2010C1A"}, "700A5A084761739001010119", "9000"},
    {"WrongLengthOnT0Too", Reader::ContactT0, [](SmartCard& c) { return c.readRecord(1, 1); },
     {"6C1A", "70009000"}, {"00B2010C00", "00B2010C1A"}, "7000", "9000"},
    {"SecondWrongLengthReturnedAsIs", Reader::ContactT1, [](SmartCard& c) { return c.readRecord(1, 1); },
     {"6C1A", "6C1B"}, {"00B2010C00", "00B2010C1A"}, "", "6C1B"},
    {"WrongLengthIgnoredWhenP3WasNotZero", Reader::ContactT1,
     [](SmartCard& c) { return c.getProcessingOptions(kData2.data(), 0, 2); }, {"6C10"}, {"80A8000002010200"}, "",
     "6C10"},
    {"MoreDataFetchedWithGetResponse", Reader::ContactT1, [](SmartCard& c) { return c.getData(0x9F, 0x36); },
     {"6104", "9F3602000A9000"}, {"80CA9F3600", "00C0000004"}, "9F3602000A", "9000"},
    {"GetResponseAnsweredWrongLengthRepeatedOnce", Reader::ContactT0,
     [](SmartCard& c) { return c.internalAuthenticate(kData4.data(), 0, 4); },
     {"6110", "6C08", "80061122334455669000"}, {"008800000411223344", "00C0000010", "00C0000008"},
     "8006112233445566", "9000"},
    {"MoreDataAfterGetResponseReturnedAsIs", Reader::ContactT0, [](SmartCard& c) { return c.getChallenge(); },
     {"6108", "11223344556677886102"}, {"0084000000", "00C0000008"}, "1122334455667788", "6102"},
    {"T0SelectWarningFetchesDataAndKeepsTheWarning", Reader::ContactT0,
     [](SmartCard& c) { return c.selectApplication(kAid.data(), 2, 7, 1); },
     {"6283", "6C20", "6F1E8407A0000000031010A513500B56495341204352454449549F38039F1A029000"},
     {"00A4040007A0000000031010", "00C0000000", "00C0000020"},
     "6F1E8407A0000000031010A513500B56495341204352454449549F38039F1A02", "6283"},
    {"T1SelectWarningReturnedAtOnce", Reader::ContactT1,
     [](SmartCard& c) { return c.selectApplication(kAid.data(), 2, 7, 1); }, {"6283"},
     {"00A4040007A000000003101000"}, "", "6283"},
    {"ContactlessSelectWarningReturnedAtOnce", Reader::Contactless,
     [](SmartCard& c) { return c.selectApplication(kAid.data(), 2, 7, 1); }, {"6283"},
     {"00A4040007A000000003101000"}, "", "6283"},
    {"T0GenerateAcSuccessNeedsNoGetResponse", Reader::ContactT0,
     [](SmartCard& c) { return c.generateAC(0x40, 0, kData2.data(), 0, 2); }, {"9000"}, {"80AE4000020102"}, "",
     "9000"},
    {"T0GenerateAcWarning9001", Reader::ContactT0,
     [](SmartCard& c) { return c.generateAC(0x40, 0, kData2.data(), 0, 2); }, {"9001", "77029F279000"},
     {"80AE4000020102", "00C0000000"}, "77029F27", "9001"},
    {"T0GenerateAcWarning63", Reader::ContactT0,
     [](SmartCard& c) { return c.generateAC(0x40, 0, kData2.data(), 0, 2); }, {"63C2", "80009000"},
     {"80AE4000020102", "00C0000000"}, "8000", "63C2"},
    {"T0WarningRuleOnlyForSelectAndGenerateAc", Reader::ContactT0,
     [](SmartCard& c) { return c.readRecord(1, 1); }, {"6283"}, {"00B2010C00"}, "", "6283"},
    {"RawCommandKeepsTransportRulesButNotTheWarningRule", Reader::ContactT0,
     [](SmartCard& c) {
       const Bytes select = fromHex("00A4040007A0000000031010");
       uint8_t out[64];
       // transmitRaw returns the number of bytes written, status word included. Two means the bare
       // 6283 came back, and it is turned into the 1 that the table expects for success.
       return c.transmitRaw(select.data(), static_cast<int>(select.size()), out, sizeof out) == 2 ? 1 : 0;
     },
     {"6283"}, {"00A4040007A0000000031010"}, "", "6283"},
    {"RawCommandFollowsMoreData", Reader::ContactT0,
     [](SmartCard& c) {
       const Bytes cmd = fromHex("0084000000");
       uint8_t out[64];
       // Four data bytes from the GET RESPONSE plus its 9000 make six; the intermediate 6104 isn't
       // counted.
       return c.transmitRaw(cmd.data(), static_cast<int>(cmd.size()), out, sizeof out) == 6 ? 1 : 0;
     },
     {"6104", "112233449000"}, {"0084000000", "00C0000004"}, "11223344", "9000"},
};

class Chain : public Exchange, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(Chain, FollowsTheTransportRules) {
  const ChainCase& c = GetParam();
  present(c.reader);
  // The script can only be filled after present(), which creates the card. Each transmission takes
  // one answer, so the order here is the order of the exchange.
  for (const auto& a : c.answers) card_->answer(a);
  EXPECT_EQ(c.send(*smartCard_), 1);
  // The full log is compared, so a repeat too many fails the case just as a wrong byte does.
  EXPECT_EQ(card_->commands(), c.commands);
  EXPECT_EQ(response(), c.data);
  EXPECT_EQ(statusWord(), c.sw);
  EXPECT_EQ(smartCard_->getLastError(), 0);
}

INSTANTIATE_TEST_SUITE_P(StatusWords, Chain, ::testing::ValuesIn(kChains),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

TEST_F(Exchange, GetResponseRestoresTheCommandIdentifier) {
  present(Reader::ContactT0);
  // The warning makes a T=0 SELECT fetch its data, and that GET RESPONSE gets the default 9000
  // because the script is then empty. The identifier must still be the one of SELECT after this
  // second command.
  card_->answer("6283");
  EXPECT_EQ(smartCard_->selectApplication(kAid.data(), 2, 7, 1), 1);
  EXPECT_EQ(smartCard_->m_CmdId, CMD_SELECT);
}

// ---- failures ------------------------------------------------------------------------------------

struct FailureCase {
  const char* name;
  Reader reader;
  // The simulated driver operation to fail; it has to match the reader, or the injected failure
  // would not meet the exchange.
  int op;
  // Raw driver result to inject, also expected unchanged in cardRet and in the log line.
  int result;
  // What getLastError() makes of that result. Time-outs keep a code of their own; the other
  // negative results tried here share L1_TRANSMISSION_ERROR.
  int lastError;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DriverFailure : public Exchange, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DriverFailure, GivesTheLastError) {
  present(GetParam().reader);
  // Armed after present() and for one call only, so opening and power-on go through and the second
  // getChallenge() below can succeed.
  ASSERT_EQ(tvx_sim_fail_next(GetParam().op, 1, GetParam().result), 0);
  LogCapture capture;
  EXPECT_EQ(smartCard_->getChallenge(), 0);
  EXPECT_EQ(smartCard_->getLastError(), GetParam().lastError);
  EXPECT_EQ(cardRet.load(), GetParam().result);
  EXPECT_TRUE(capture.contains("TransmitPointer return FALSE[" + std::to_string(GetParam().result) + "]"));
  // The next exchange starts clean.
  EXPECT_EQ(smartCard_->getChallenge(), 1);
  // A successful exchange must clear the error of the failed one, since callers read it after each
  // command.
  EXPECT_EQ(smartCard_->getLastError(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Transmit, DriverFailure,
    ::testing::Values(
        FailureCase{"ContactTimeOut", Reader::ContactT0, TVX_SIM_OP_CONTACT_TRANSMIT, TVX_SIM_RESULT_TIMEOUT,
                    L1_TIME_OUT_ERROR},
        FailureCase{"ContactTransmissionError", Reader::ContactT1, TVX_SIM_OP_CONTACT_TRANSMIT,
                    TVX_SIM_RESULT_IO_ERROR, L1_TRANSMISSION_ERROR},
        FailureCase{"ContactOtherNegative", Reader::ContactT0, TVX_SIM_OP_CONTACT_TRANSMIT, -1,
                    L1_TRANSMISSION_ERROR},
        FailureCase{"ContactlessTimeOut", Reader::Contactless, TVX_SIM_OP_CONTACTLESS_TRANSMIT,
                    TVX_SIM_RESULT_TIMEOUT, L1_TIME_OUT_ERROR},
        FailureCase{"ContactlessTransmissionError", Reader::Contactless, TVX_SIM_OP_CONTACTLESS_TRANSMIT,
                    TVX_SIM_RESULT_IO_ERROR, L1_TRANSMISSION_ERROR}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(Exchange, NoCurrentCardIsATransmissionError) {
  present(Reader::ContactT0);
  // Only the card type is changed and the card stays powered, so the failure comes from the
  // missing type and not from a dead card. The empty log shows that neither reader was tried.
  SmartCard::m_CardType = CARD_NONE;
  EXPECT_EQ(smartCard_->getChallenge(), 0);
  EXPECT_EQ(smartCard_->getLastError(), L1_TRANSMISSION_ERROR);
  EXPECT_TRUE(card_->commands().empty());
}

TEST_F(Exchange, ContactPowerOnFailureBeforeTheExchangeLeavesNoError) {
  present(Reader::ContactT0);
  smartCard_->PowerOff(READER_CONTACT);
  // The exchange chooses its reader by this type. It is set again after the power-off because
  // CARD_NONE would end in a transmission error, as in the test above, before any power-on was
  // attempted.
  SmartCard::m_CardType = CARD_CONTACT;
  ASSERT_EQ(SmartCard::m_ContactCardState.load(), 2);
  // A power-on result of 0 counts as a failure. It is injected once, so the next exchange can
  // power the card.
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACT_POWER_ON, 1, 0), 0);
  LogCapture capture;
  EXPECT_EQ(smartCard_->getChallenge(), 0);
  // The exchange failed with no last error set, so a 0 here does not mean success; the return
  // value has to be checked first.
  EXPECT_EQ(smartCard_->getLastError(), 0);
  EXPECT_TRUE(capture.contains("power on fail"));
  // Powered by the exchange itself the next time.
  EXPECT_EQ(smartCard_->getChallenge(), 1);
  // The state went from 2, present but unpowered, to 1 once the exchange had powered the card
  // itself.
  EXPECT_EQ(SmartCard::m_ContactCardState.load(), 1);
}

TEST_F(Exchange, StopRequestSendsTheCommandAndDiscardsTheAnswer) {
  present(Reader::Contactless);
  // Set before the exchange begins, yet the command is still sent; the request is only acted on
  // when the answer is in.
  smartCard_->stopFlag = 1;
  LogCapture capture;
  EXPECT_EQ(smartCard_->getChallenge(), 0);
  EXPECT_EQ(smartCard_->getLastError(), L3_STOP);
  // The flag is used up by the exchange it stops, which is why the last getChallenge() of this
  // test succeeds.
  EXPECT_EQ(smartCard_->stopFlag.load(), 0);
  // The card did process the command, so its own state may have moved on although the caller got
  // no answer.
  EXPECT_EQ(card_->commands().size(), 1u);
  EXPECT_TRUE(capture.contains("Stop Command, TransmitPointer return FALSE"));
  EXPECT_EQ(smartCard_->getChallenge(), 1);
}

TEST_F(Exchange, AnswerLongerThanTheReceiveBufferIsAFailedExchange) {
  present(Reader::ContactT1);
  card_->answer(std::string(257 * 2, 'A') + "9000");  // 257 data bytes: no room in 258
  EXPECT_EQ(smartCard_->getChallenge(), 0);
  EXPECT_EQ(smartCard_->getLastError(), L1_TRANSMISSION_ERROR);
  // 256 data bytes and the status word fill the 258 bytes exactly, where 257 would need 259. The
  // oversized answer was already taken from the script, so this one is next.
  card_->answer(std::string(256 * 2, 'B') + "9000");  // exactly full
  EXPECT_EQ(smartCard_->getChallenge(), 1);
  // Counts the data without SW1 SW2, so a full buffer gives 256 and not 258.
  EXPECT_EQ(smartCard_->m_RespLen, 256);
}

// ---- raw exchange ----------------------------------------------------------------------------------

TEST_F(Exchange, RawExchangeNeedsRoomForDataAndStatusWord) {
  present(Reader::ContactT1);
  const Bytes cmd = fromHex("0084000005");
  uint8_t out[16] = {};
  card_->answer("01020304059000");
  // Seven is the smallest size that works: five data bytes and two for the status word.
  EXPECT_EQ(smartCard_->transmitRaw(cmd.data(), 5, out, 7), 7);
  EXPECT_EQ(toHex(Bytes(out, out + 7)), "01020304059000");
  EXPECT_EQ(smartCard_->m_CmdId, CMD_RAW);

  card_->answer("01020304059000");
  LogCapture capture;
  // One byte short gives -2, apart from the -1 of a failed exchange. The log reports a length of 5
  // because it counts data only, although 7 bytes were needed.
  EXPECT_EQ(smartCard_->transmitRaw(cmd.data(), 5, out, 6), -2);
  EXPECT_TRUE(capture.contains("transmit error -2, respDataLength[6] ApduResp.LengthOut[5]"));

  // A transmit result of 0 is a failure too, not an empty answer.
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, 0), 0);
  EXPECT_EQ(smartCard_->transmitRaw(cmd.data(), 5, out, 16), -1);
  // A short APDU has at most 261 bytes: four of header, Lc, 255 of data and Le. Longer input gives
  // the same -1 as a failed exchange.
  const Bytes tooLong(265, 0x00);
  EXPECT_EQ(smartCard_->transmitRaw(tooLong.data(), 265, out, 16), -1);
}

// ---- logs and trace ------------------------------------------------------------------------------

TEST_F(Exchange, LogShowsNoPinAndNoPanMiddleDigits) {
  present(Reader::ContactT0);
  LogCapture capture;
  // The record holds the card number 4761739001010119 under tag 5A. Its first six and last four
  // digits may be logged, so 900101 is the part that must be masked.
  card_->answer("700E5A0847617390010101195F3401019000");
  EXPECT_EQ(smartCard_->readRecord(1, 1), 1);
  EXPECT_EQ(smartCard_->verify(0x80, kPinBlock.data(), 8), 1);
  EXPECT_TRUE(capture.contains("SCS SEND[5]:00B2010C00"));
  // The mask replaces digit for digit and keeps the length: 16 bytes of record and two of status
  // word still read as 18.
  EXPECT_TRUE(capture.contains("SCS RECV[18]:700E5A08476173******01195F3401019000"));
  // The five header bytes stay readable, and sixteen asterisks stand for the eight bytes of the
  // PIN block.
  EXPECT_TRUE(capture.contains("SCS SEND[13]:0020008008****************"));
  // Searches all captured records, not just the SEND and RECV lines, so a leak through some other
  // message fails the test as well.
  for (const auto& record : capture.records()) {
    EXPECT_EQ(record.message.find("900101"), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find("24123F"), std::string::npos) << record.message;
  }
}

// The signal callback is a plain function pointer without a context argument, so the frames have
// to be static. They outlive a test, and each test that uses them clears them first.
struct TraceRecorder {
  static void callback(int type, const uint8_t* data, int length) {
    // Turned into hex at once, so the record does not depend on the sender's buffer after the
    // call. A length of 0 gives an empty string.
    frames.push_back({type, toHex(Bytes(data, data + length))});
  }
  static std::vector<std::pair<int, std::string>> frames;
};
std::vector<std::pair<int, std::string>> TraceRecorder::frames;

TEST_F(Exchange, ContactlessExchangesAreTracedContactOnesAreNot) {
  TraceRecorder::frames.clear();
  smartCard_->setSignalCallback(TraceRecorder::callback);
  smartCard_->setSignalEnables(0, 0, 0, 1);
  present(Reader::Contactless);
  card_->answer("11223344556677889000");
  EXPECT_EQ(smartCard_->getChallenge(), 1);
  // The traced command goes out but no answer comes back, which must still give a frame, with an
  // empty response part.
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACTLESS_TRANSMIT, 1, 0), 0);
  EXPECT_EQ(smartCard_->getChallenge(), 0);
  EXPECT_EQ(smartCard_->verify(0x80, kPinBlock.data(), 8), 1);
  // A frame is AA, a two-byte length and the command, then BB, a two-byte length and the response
  // with its status word. For the first one, 0005 covers 0084000000 and 000A covers eight data
  // bytes and 9000. The failed exchange ends in BB0000. In the VERIFY frame the length stays 000D
  // and the eight PIN bytes are zeros.
  const std::vector<std::pair<int, std::string>> expected = {
      {SIGNAL_APDU_TRACE, "AA00050084000000BB000A11223344556677889000"},
      {SIGNAL_APDU_TRACE, "AA00050084000000BB0000"},
      // A PIN never leaves the kernel, not even in the trace.
      {SIGNAL_APDU_TRACE, "AA000D00200080080000000000000000BB00029000"},
  };
  EXPECT_EQ(TraceRecorder::frames, expected);

  TraceRecorder::frames.clear();
  // The callback and the enables are not set again for the contact card; this part relies on those
  // made at the start of the test.
  smartCard_->Close(READER_BOTH);
  tvx_sim_reset();
  cardtest::resetReaderState();
  present(Reader::ContactT1);
  EXPECT_EQ(smartCard_->getChallenge(), 1);
  EXPECT_TRUE(TraceRecorder::frames.empty());
}

TEST_F(Exchange, HeldTraceFramesSurroundTheDataExchange) {
  TraceRecorder::frames.clear();
  smartCard_->setSignalCallback(TraceRecorder::callback);
  smartCard_->setSignalEnables(0, 0, 1, 1);
  present(Reader::Contactless);
  // From here on trace frames are held back instead of being sent with each exchange, which is why
  // the recorder is still empty after getData().
  smartCard_->setBlockCmd(1);
  card_->answer("77029F279000");
  EXPECT_EQ(smartCard_->getData(0x9F, 0x27), 1);
  EXPECT_TRUE(TraceRecorder::frames.empty());
  const Bytes send = fromHex("9F2701");
  // This call releases the held frames around its own signal: command first, then the data
  // exchange, then the response.
  smartCard_->sendDataExchange(1, send.data(), 3, 1, nullptr, 0);
  // Held frames come out as separate AA and BB parts, not joined as in the test above. The data
  // exchange is FF8104 with length 03 and its three bytes. Then comes DF8106 with length 00,
  // present but empty because the fourth argument is 1 and the last length is 0.
  const std::vector<std::pair<int, std::string>> expected = {
      {SIGNAL_APDU_TRACE, "AA000580CA9F2700"},
      {SIGNAL_DATA_EXCHANGE, "FF8104039F2701DF810600"},
      {SIGNAL_APDU_TRACE, "BB000677029F279000"},
  };
  EXPECT_EQ(TraceRecorder::frames, expected);
}

// A stopped exchange's answer never reaches the kernel: its held trace is that of a failed
// exchange, not the previous answer's length and status word over zeroed bytes.
TEST_F(Exchange, HeldTraceOfAStoppedExchangeIsAFailedOne) {
  TraceRecorder::frames.clear();
  smartCard_->setSignalCallback(TraceRecorder::callback);
  smartCard_->setSignalEnables(0, 0, 1, 1);
  present(Reader::Contactless);
  smartCard_->setBlockCmd(1);
  card_->answer("77029F279000");
  EXPECT_EQ(smartCard_->getData(0x9F, 0x27), 1);
  smartCard_->stopFlag = 1;
  card_->answer("9F36020001" "9000");
  EXPECT_EQ(smartCard_->getData(0x9F, 0x36), 0);
  EXPECT_EQ(smartCard_->getLastError(), L3_STOP);
  smartCard_->setBlockCmd(0);
  const std::vector<std::pair<int, std::string>> expected = {
      {SIGNAL_APDU_TRACE, "AA000580CA9F2700"},
      {SIGNAL_APDU_TRACE, "BB000677029F279000"},
      {SIGNAL_APDU_TRACE, "AA000580CA9F3600"},
      {SIGNAL_APDU_TRACE, "BB0000"},
  };
  EXPECT_EQ(TraceRecorder::frames, expected);
}

TEST_F(Exchange, DataExchangeLengthsUseTheLongForms) {
  TraceRecorder::frames.clear();
  smartCard_->setSignalCallback(TraceRecorder::callback);
  smartCard_->setSignalEnables(1, 1, 1, 2);  // only the value 1 enables: no trace
  const Bytes value(300, 0xAB);
  // With the fourth argument 0 the DF8106 object is left out altogether.
  smartCard_->sendDataExchange(1, value.data(), 200, 0, nullptr, 0);
  smartCard_->sendDataExchange(1, value.data(), 300, 1, value.data(), 128);
  smartCard_->sendDataExchange(1, nullptr, 0, 0, nullptr, 0);
  ASSERT_EQ(TraceRecorder::frames.size(), 3u);
  // 200 is above 127, the limit of the one-byte form, so the length is 81 C8. Three tag bytes and
  // two length bytes make the 5 in the size check below.
  EXPECT_EQ(TraceRecorder::frames[0].second.substr(0, 10), "FF810481C8");
  EXPECT_EQ(TraceRecorder::frames[0].second.size(), (5u + 200u) * 2);
  // 300 no longer fits one byte and becomes 82 01 2C, which makes this header 6 bytes long.
  EXPECT_EQ(TraceRecorder::frames[1].second.substr(0, 12), "FF810482012C");
  // The second object starts after 6 + 300 bytes, at two hex digits per byte. Its length of 128 is
  // the smallest that needs the 81 form, hence 81 80.
  EXPECT_EQ(TraceRecorder::frames[1].second.substr((6 + 300) * 2, 10), "DF81068180");
  EXPECT_EQ(TraceRecorder::frames[2].second, "FF810400");
  // The 2 passed for the trace is stored as 0, not kept as given.
  EXPECT_EQ(smartCard_->signalEnable[SIGNAL_APDU_TRACE].load(), 0);

  smartCard_->setBlockCmd(1);  // trace disabled: holding stays off
  EXPECT_EQ(SmartCard::blockCmd.load(), 0);
}

TEST_F(Exchange, SignalsNeedTheirEnableAndACallback) {
  TraceRecorder::frames.clear();
  const uint8_t uird[22] = {0x17};
  smartCard_->setSignalEnables(1, 1, 1, 1);
  // Without a callback the signals are dropped, not queued: only the later pair is counted below.
  smartCard_->sendOutcomeSignal();
  smartCard_->sendUserInterfaceRequest(uird);
  EXPECT_TRUE(TraceRecorder::frames.empty());  // no callback yet
  smartCard_->setSignalCallback(TraceRecorder::callback);
  smartCard_->sendOutcomeSignal();
  smartCard_->sendUserInterfaceRequest(uird);
  // Switches off the first two signals while the callback stays set, so the next outcome signal
  // must not add a third frame.
  smartCard_->setSignalEnables(0, 0, 1, 1);
  smartCard_->sendOutcomeSignal();
  ASSERT_EQ(TraceRecorder::frames.size(), 2u);
  // The outcome signal carries no data. The cast gives the pair an int as its first type, to match
  // what the recorder stores.
  EXPECT_EQ(TraceRecorder::frames[0], std::make_pair(static_cast<int>(SIGNAL_OUTCOME), std::string()));
  EXPECT_EQ(TraceRecorder::frames[1].first, SIGNAL_UI_REQUEST);
  // Tag DF8116, length 16 in hex for 22 bytes, the 17 set above, and 21 zero bytes written as 42
  // digits.
  EXPECT_EQ(TraceRecorder::frames[1].second, "DF81161617" + std::string(42, '0'));
}

}  // namespace
