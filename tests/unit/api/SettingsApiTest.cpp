// Transaction settings, results and reader settings: the value rules of each setter and the queries'
// capacity rules.

#include <gtest/gtest.h>

#include <cstring>

#include "ApiTestSupport.h"
#include "card/SmartCard.h"
#include "support/LogCapture.h"

namespace {

class Settings : public ApiTest {};

TEST_F(Settings, KernelType) {
  const struct {
    int type;
    int expected;
  } cases[] = {{0, -1}, {1, 0}, {2, 0}, {3, 0}, {4, -1}, {255, -1}};
  // Starts from a valid type, since the first case is a refusal and has to leave something
  // meaningful in force.
  emvData->kernalType = 1;
  for (const auto& c : cases) {
    EXPECT_EQ(emv_set_kernel_type(static_cast<uint8_t>(c.type)), c.expected) << c.type;
    EXPECT_EQ(emv_get_kernel_type(), c.expected == 0 ? c.type : emv_get_kernel_type());
  }
  // Types 4 and 255 came after 3 and were refused, so 3 still being in force shows that a refusal
  // keeps the earlier type.
  EXPECT_EQ(emv_get_kernel_type(), 3);
  emv_set_kernel_type(1);
}

TEST_F(Settings, CurrencySymbolAndKernelAttributes) {
  EXPECT_EQ(emv_set_currency_symbol(text("RMB").data(), 3), 0);
  // The field holds five bytes: the three letters 52 4D 42 are followed by zeros up to its end.
  EXPECT_EQ(Bytes(emvData->currencySymbol, emvData->currencySymbol + 5), hex("524D420000"));
  EXPECT_EQ(emv_set_currency_symbol(text("ABCDEF").data(), 6), -1);
  EXPECT_EQ(emv_set_currency_symbol(text("X").data(), -1), -1);
  EXPECT_EQ(Bytes(emvData->currencySymbol, emvData->currencySymbol + 5), hex("524D420000")) << "refusals change nothing";
  // Five characters fill the field exactly, leaving no room for a terminating zero, so a reader
  // has to go by the field size.
  EXPECT_EQ(emv_set_currency_symbol(text("EURO$").data(), 5), 0);
  EXPECT_EQ(Bytes(emvData->currencySymbol, emvData->currencySymbol + 5), text("EURO$"));

  // The attributes are changed in the shared emvData, so they are saved here and put back at the
  // end of the test.
  const uint8_t before[2] = {emvData->kernelAttr[0], emvData->kernelAttr[1]};
  // The buffer holds two bytes but the length says three: the length has to be refused before
  // anything is read.
  EXPECT_EQ(emv_set_kernel_attr(hex("0102").data(), 3), -1);
  EXPECT_EQ(emv_set_kernel_attr(hex("01").data(), -1), -1);
  EXPECT_EQ(emvData->kernelAttr[0], before[0]);
  EXPECT_EQ(emv_set_kernel_attr(hex("6880").data(), 2), 0);
  EXPECT_EQ(emvData->kernelAttr[0], 0x68);
  EXPECT_EQ(emvData->kernelAttr[1], 0x80);
  EXPECT_EQ(emv_set_kernel_attr(hex("60").data(), 1), 0);
  EXPECT_EQ(emvData->kernelAttr[1], 0x80) << "only the given bytes";
  emvData->kernelAttr[0] = before[0];
  emvData->kernelAttr[1] = before[1];
}

TEST_F(Settings, SwitchesAndTvrBits) {
  LogCapture log;
  EXPECT_EQ(emv_set_force_online(1), 0);
  EXPECT_EQ(emvData->bForceOnline, 1);
  EXPECT_TRUE(log.contains("set_force_online true"));
  // This switch refuses a value other than 0 or 1 with -1 and keeps its state, whereas
  // emv_set_force_aac below answers 0 to a 5 and simply leaves its flag at 0.
  EXPECT_EQ(emv_set_force_online(2), -1);
  EXPECT_EQ(emvData->bForceOnline, 1);
  EXPECT_EQ(emv_set_force_online(0), 0);
  EXPECT_TRUE(log.contains("set_force_online false"));

  EXPECT_EQ(emv_set_force_aac(5), 0);
  EXPECT_EQ(emvData->bForceAAC, 0);
  EXPECT_EQ(emv_set_force_aac(1), 0);
  EXPECT_EQ(emvData->bForceAAC, 1);
  EXPECT_EQ(emv_set_bypass_pin(0), 0);
  EXPECT_EQ(emvData->bBypassPinAllowed, 0);
  EXPECT_EQ(emv_set_bypass_pin(1), 0);

  // Each switch sets its TVR bit only for the value 1.
  EXPECT_EQ(emv_set_floor_limit(2), 0);
  EXPECT_EQ(emv_set_random_selection(0), 0);
  EXPECT_EQ(value(TAG_95), hex("0000000000"));
  EXPECT_EQ(emv_set_floor_limit(1), 0);
  EXPECT_EQ(emv_set_random_selection(1), 0);
  EXPECT_EQ(emv_set_black_card(1), 0);
  // The first byte 0x10 is the exception file bit from the black card switch. In the fourth byte,
  // floor limit exceeded (0x80) and random selection (0x10) add up to 0x90.
  EXPECT_EQ(value(TAG_95), hex("1000009000"));
}

TEST_F(Settings, AmountsFromDigitText) {
  LogCapture log;
  // One digit string fills two tags: 9F02 takes it as twelve decimal digits, padded on the left,
  // and 81 as a four-byte binary number, where 123456 is 0x0001E240.
  EXPECT_EQ(emv_set_trans_amount(reinterpret_cast<const uint8_t*>("123456")), 0);
  EXPECT_EQ(value(TAG_9F02), hex("000000123456"));
  EXPECT_EQ(value(TAG_81), hex("0001E240"));
  EXPECT_TRUE(log.contains("setTransAmount = 123456"));
  EXPECT_EQ(emv_set_other_amount(reinterpret_cast<const uint8_t*>("100")), 0);
  EXPECT_EQ(value(TAG_9F03), hex("000000000100"));
  EXPECT_EQ(value(TAG_9F04), hex("00000064"));
  EXPECT_EQ(emv_set_trans_amount(nullptr), -1);
  EXPECT_EQ(emv_set_trans_type(0x09), 0);
  EXPECT_EQ(value(TAG_9C), hex("09"));
}

TEST_F(Settings, VersionStringAndCardRecords) {
  uint8_t out[512];
  // The 0xEE filling shows which bytes a query wrote: none on a refusal, and none past the
  // reported length on success.
  std::memset(out, 0xEE, sizeof(out));
  EXPECT_EQ(emv_get_version_string(out, 17), -1);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(emv_get_version_string(out, 18), 18);
  // Sixteen characters, a zero and the letter L make the 18 bytes, so a capacity of 17 is refused
  // outright and not filled partly.
  EXPECT_EQ(Bytes(out, out + 18), cat({text("4.3G_01_20180928"), Bytes{0, 'L'}}));
  EXPECT_EQ(out[18], 0xEE);

  emvData->cardRecords.count = 3;
  // This is the last byte of the whole table: ten records of 45 bytes put it at 9 * 45 + 44 = 449.
  // The query needs room for all 450 bytes and copies them all, though it returns the record
  // count, 3.
  emvData->cardRecords.records[9][44] = 0x77;
  EXPECT_EQ(emv_get_card_record(out, 449), -1);
  EXPECT_EQ(emv_get_card_record(out, 450), 3);
  EXPECT_EQ(out[449], 0x77);
  EXPECT_EQ(out[450], 0xEE);
}

TEST_F(Settings, StopNeedsARunningTransactionWithACard) {
  // The card type is a static member shared by every test in the process, so it has to be
  // restored.
  const int savedType = SmartCard::m_CardType;
  struct Case {
    const char* what;
    int status;
    int cardType;
    uint8_t stopDisabled;
    int expected;
    uint8_t stopFlag;
  };
  // With stopping disabled the call still returns 0 but raises no stop flag, so a result of 0
  // alone does not mean that a stop was requested.
  const Case cases[] = {
      {"running with a contact card", PROCESS_STATUS_CONTINUE, CARD_CONTACT, 0, 0, 1},
      {"stop disabled", PROCESS_STATUS_CONTINUE, CARD_CONTACTLESS, 1, 0, 0},
      {"no card", PROCESS_STATUS_CONTINUE, CARD_NONE, 0, -1, 0},
      {"ended", PROCESS_STATUS_COMPLETE, CARD_CONTACT, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setState(c.status, EMV_READ_APP_DATA);
    SmartCard::m_CardType = c.cardType;
    scsCard->stopDisabled = c.stopDisabled;
    scsCard->stopFlag = 0;
    // Cleared before the call so that the check below can tell the outcomes apart: a refused stop
    // sets it to 1, an accepted one leaves it at 0.
    SmartCard::detachAllowed = 0;
    EXPECT_EQ(emv_stop_process(), c.expected);
    EXPECT_EQ(scsCard->stopFlag, c.stopFlag);
    EXPECT_EQ(SmartCard::detachAllowed, c.expected == -1 ? 1 : 0);
  }
  SmartCard::m_CardType = savedType;
  scsCard->stopDisabled = 0;
  scsCard->stopFlag = 0;
  SmartCard::detachAllowed = 1;
}

TEST_F(Settings, ReaderSwitches) {
  EXPECT_EQ(emv_set_anti_shake(1), 1);
  EXPECT_EQ(SmartCard::antiShakeEnable, 1);
  // A value other than 1 switches anti-shake off and returns 0; the fastest-qPBOC switch below
  // refuses 2 and -1 instead.
  EXPECT_EQ(emv_set_anti_shake(2), 0);
  EXPECT_EQ(SmartCard::antiShakeEnable, 0);
  EXPECT_EQ(emv_set_fastest_qpboc_process(2), -1);
  EXPECT_EQ(emv_set_fastest_qpboc_process(-1), -1);
  EXPECT_EQ(emv_set_fastest_qpboc_process(1), 0);
  EXPECT_EQ(SmartCard::fastestQpbocProcess, 1);
  EXPECT_EQ(emv_set_fastest_qpboc_process(0), 0);
  EXPECT_EQ(set_contactless_detach_enable(1), 1);
  EXPECT_EQ(detachMust, 1);
  EXPECT_EQ(set_contactless_detach_enable(2), 2);
  // Two of the four arguments are 1 and two signals end up enabled; the 2 does not switch anything
  // on.
  EXPECT_EQ(emv_set_mastercard_signal_attr(1, 0, 1, 2), 0);
  EXPECT_EQ(scsCard->signalEnable[SIGNAL_UI_REQUEST], 1);
  EXPECT_EQ(scsCard->signalEnable[SIGNAL_OUTCOME], 0);
  EXPECT_EQ(scsCard->signalEnable[SIGNAL_DATA_EXCHANGE], 1);
  EXPECT_EQ(scsCard->signalEnable[SIGNAL_APDU_TRACE], 0);
  emv_set_mastercard_signal_attr(0, 0, 0, 0);
  // The error is reported only while cccPending is set, so the same cccError reads first as 0 and
  // then as 1.
  cccError = 1;
  SmartCard::cccPending = 0;
  EXPECT_EQ(emv_is_ccc_error(), 0);
  SmartCard::cccPending = 1;
  EXPECT_EQ(emv_is_ccc_error(), 1);
  cccError = 0;
  SmartCard::cccPending = 0;
  uint8_t response[8];
  // Only four bytes stand behind the pointer, so the length has to be refused before the command
  // is copied.
  EXPECT_EQ(transmit_card(hex("00A40400").data(), 265, response, 8), -1) << "longer than the command buffer";
  EXPECT_EQ(transmit_card(nullptr, 4, response, 8), -1);
}

}  // namespace
