// PayPass after the cryptogram: the answer judged against the request, the outcome and its user
// interface message, the balance read after GENERATE AC, CDA with the relay-resistance values and
// the data storage summaries, and the track 2 rebuilt without CDA.

#include <gtest/gtest.h>

#include <cstring>

#include "CardCrypto.h"
#include "EmvSignatures.h"
#include "TransactionProcessPayPassTest.h"

namespace txntest {
namespace {

const Bytes kAtcTlv = tlv("9F36", {0x00, 0x05});
const Bytes kAcTlv = tlv("9F26", fromHex("0102030405060708"));
const Bytes kIadTlv = tlv("9F10", fromHex("06010A03A00000"));

// The two top bits carry the type: 0x00 AAC, 0x40 TC, 0x80 ARQC, 0xC0 AAR.
Bytes cidTlv(uint8_t cid) { return tlv("9F27", {cid}); }

// --- the answer and the outcome -------------------------------------------------------------

struct AnswerCase {
  const char* name;
  // Type asked for in the two top bits, with 0x10 added when a CDA signature is wanted, as in 0x90
  // for a signed ARQC.
  uint8_t refControl;
  std::string answer;  // to GENERATE AC, with the status word
  std::vector<std::pair<int, std::string>> tags;
  int status;
  int info;
  int outcome;  // DF8129 byte 1
  int message;  // DF8116 byte 1
  int l2Error;  // DF8115 byte 2
  // Bytes 3 to 5 of DF8116, which are hex digits 4 to 9 of the tag.
  const char* holdTime;
  int logged;  // transaction log records afterwards
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AnswerTable : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTable, EndsWithTheOutcome) {
  const AnswerCase& c = GetParam();
  PayPassRig rig;
  rig.startPayPass([&](const std::string& command) {
    if (command.compare(0, 4, "80AE") == 0) return c.answer;
    if (command.compare(0, 8, "80CA9F50") == 0) return std::string("9F50060000000012349000");
    return std::string("6D00");
  });
  for (const auto& t : c.tags) rig.setTag(t.first, t.second);
  rig.data().RefControlParameter = c.refControl;
  // c2PrepareGenerateAC does not run in this test, so the flag has to be derived from the request
  // by hand; the two must agree.
  rig.step().bCdaRequested = (c.refControl & 0x10) != 0 ? 1 : 0;
  rig.step().buildCdolData(1);
  rig.step().generateAC(c.refControl, 1);
  EXPECT_EQ(rig.status(), c.status);
  EXPECT_EQ(rig.info(), c.info);
  EXPECT_EQ(rig.outcomeByte(1), c.outcome);
  EXPECT_EQ(rig.uiByte(1), c.message);
  EXPECT_EQ(rig.errorByte(2), c.l2Error);
  EXPECT_EQ(rig.tag(TAG_DF8116).substr(4, 6), c.holdTime);
  EXPECT_EQ(rig.loggedTransactions(), c.logged);
  // Each path must report exactly once, the error paths included.
  EXPECT_EQ(rig.outcomes(), 1);
}

// The extra objects go behind the four regular ones, which is how rows add DF4B to an otherwise
// normal answer.
std::string answer(uint8_t cid, const Bytes& more = {}) {
  return format2Answer(concat({cidTlv(cid), kAtcTlv, kAcTlv, kIadTlv, more}));
}

// The card may lower the request but not raise it: a TC for an ARQC is error 0x06, while an ARQC
// for a TC goes online. An AAC is accepted unless a signed AAC was asked for. For a purchase it
// moves to another interface with 0x60, but declines with 0x20 when 9F6E shows a phone or 9F33 is
// 006808. In DF4B, 01 in byte 2 means see phone and 01 in byte 3 means try again. One log record
// is written, for an approval only.
const AnswerCase kAnswerCases[] = {
    {"TcApproves", 0x40, answer(0x40), {}, PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE, 0x10, 0x03, 0, "000013",
     1},
    {"TcWithSignatureAsksToSign", 0x40, answer(0x40), {{TAG_DF8129, "40F0F01010F0FF00"}}, PROCESS_STATUS_COMPLETE,
     COMPLETE_APPROVE_OFFLINE, 0x10, 0x1A, 0, "000013", 1},
    {"TcForArqcIsACardDataError", 0x80, answer(0x40), {}, PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE, 0x40, 0x1C, 0x06,
     "000013", 0},
    {"AarIsACardDataError", 0x80, answer(0xC0), {}, PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE, 0x40, 0x1C, 0x06,
     "000013", 0},
    {"ArqcForTcGoesOnline", 0x40, answer(0x80), {}, PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE, 0x30, 0x1B, 0,
     "000000", 0},
    // Once the answer is accepted the card-read message went out with no hold time.
    {"ArqcWithoutSignatureWhenCdaAsked", 0x90, answer(0x80), {}, PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE, 0x40, 0x1C,
     0x06, "000000", 0},
    {"AacPurchaseNoDeviceTriesContact", 0x40, answer(0x00), {}, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, 0x60,
     0x1D, 0, "000013", 0},
    {"AacPurchaseFromAPhoneDeclines", 0x40, answer(0x00), {{TAG_9F6E, "08260000" "3031"}}, PROCESS_STATUS_COMPLETE,
     COMPLETE_DECLINE_OFFLINE, 0x20, 0x07, 0, "000013", 0},
    {"AacPurchaseContactlessOnlyTerminalDeclines", 0x40, answer(0x00), {{TAG_9F33, "006808"}},
     PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, 0x20, 0x07, 0, "000013", 0},
    {"AacRefundEndsWithClearDisplay", 0x40, answer(0x00), {{TAG_9C, "20"}}, PROCESS_STATUS_COMPLETE,
     COMPLETE_DECLINE_OFFLINE, 0x40, 0x1E, 0, "000000", 0},
    {"AacAfterAskingForASignedAac", 0x10, answer(0x00), {}, PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE, 0x40, 0x1C,
     0x06, "000000", 0},
    {"SeePhoneAfterTc", 0x40, answer(0x40, tlv("DF4B", {0x00, 0x01, 0x00})), {}, PROCESS_STATUS_ERROR, ERR_SEE_PHONE,
     0x40, 0x20, 0, "000000", 0},
    {"DeclinedOnThePhoneTryAgain", 0x40, answer(0x40, tlv("DF4B", {0x00, 0x00, 0x01})), {}, PROCESS_STATUS_ERROR,
     ERR_TRY_AGAIN, 0x40, 0x07, 0, "000000", 0},
    {"StatusWordRefusal", 0x40, "6985", {}, PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE, 0x40, 0x1C, 0x03, "000013", 0},
    {"NoCryptogramIsMissingData", 0x40, format2Answer(concat({cidTlv(0x40), kAtcTlv, kIadTlv})), {},
     PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE, 0x40, 0x1C, 0x01, "000000", 0},
};

INSTANTIATE_TEST_SUITE_P(PayPass, AnswerTable, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(PayPassAnswer, SeePhoneRestartsAtStartBWithTheUiOnRestart) {
  PayPassRig rig;
  rig.startPayPass([&](const std::string&) { return answer(0x40, tlv("DF4B", {0x00, 0x01, 0x00})); });
  rig.data().RefControlParameter = 0x40;
  rig.step().generateAC(0x40, 1);
  EXPECT_EQ(rig.outcomeByte(2), 0x10);
  EXPECT_NE(rig.outcomeByte(5) & 0x40, 0);
  // The stored message ends with status 02, ready to read, because the card is to be presented
  // again.
  EXPECT_EQ(rig.tag(TAG_DF8116).substr(0, 10), "2002000000");
  EXPECT_EQ(SmartCard::detachAllowed.load(), 0);
  // The UI request went out with the message before the status became ready to read.
  bool seen = false;
  for (const SignalRecord& s : rig.signals) {
    // The signal carries the whole TLV: three tag bytes, one length byte and 22 value bytes make
    // 26. Index 4 is therefore the message identifier and index 5 the status, here still 00.
    if (s.type == SIGNAL_UI_REQUEST && s.data.size() == 26) seen = seen || (s.data[4] == 0x20 && s.data[5] == 0x00);
  }
  EXPECT_TRUE(seen);
}

TEST(PayPassAnswer, BalanceReadAfterTheCryptogramIsShownWithTheApproval) {
  PayPassRig rig;
  rig.startPayPass([&](const std::string& command) {
    if (command.compare(0, 4, "80AE") == 0) return answer(0x40);
    if (command.compare(0, 8, "80CA9F50") == 0) return std::string("9F50060000000012349000");
    return std::string("6D00");
  });
  // Bit 0x02 in byte 2 says that the card can give its balance.
  rig.setTag(TAG_9F5D, "000200");
  // Present but empty is the request to read the balance; an absent DF8105 means that nobody asked
  // for it.
  rig.data().putTagData(TAG_DF8105, nullptr, 0);
  rig.setTag(TAG_9F42, "0978");
  rig.data().RefControlParameter = 0x40;
  rig.step().generateAC(0x40, 1);
  EXPECT_EQ(rig.tag(TAG_DF8105), "000000001234");
  // Hex digit 26 is byte 14 of the message. From there follow one byte for the kind of value, six
  // for the balance and two for the currency from 9F42: 9 bytes, 18 digits.
  EXPECT_EQ(rig.tag(TAG_DF8116).substr(26, 18), "20" "000000001234" "0978");
  EXPECT_EQ(rig.uiByte(1), 0x03);
}

TEST(PayPassAnswer, BalanceIsNotReadUnlessAskedFor) {
  struct Case {
    const char* name;
    const char* aci;
    bool balanceSet;
    std::string getDataAnswer;
    std::string balanceAfter;
  };
  // An empty string means that DF8105 is still there without a value, "absent" that it was never
  // created. A balance with a length of five bytes instead of six is dropped like a refused
  // command, and the request stays as it was.
  const Case cases[] = {
      {"NoBalanceBit", "000000", true, "9F5006000000001234" "9000", ""},
      {"BalanceNotRequested", "000200", false, "9F5006000000001234" "9000", "absent"},
      {"WrongLength", "000200", true, "9F500500000012349000", ""},
      {"Refused", "000200", true, "6A88", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    rig.startPayPass([&](const std::string& command) {
      if (command.compare(0, 8, "80CA9F50") == 0) return c.getDataAnswer;
      return std::string("6D00");
    });
    rig.setTag(TAG_9F5D, c.aci);
    if (c.balanceSet) rig.data().putTagData(TAG_DF8105, nullptr, 0);
    // Called directly, without a GENERATE AC, so that the conditions of the read are tested alone.
    rig.step().c2ReadBalanceAfterGenAC();
    EXPECT_EQ(rig.tag(TAG_DF8105), c.balanceAfter);
  }
}

// --- track 2 without CDA after relay resistance ----------------------------------------------

TEST(PayPassTrack2, DiscretionaryDataCarryTheRelayResistanceValues) {
  struct Case {
    const char* name;
    const char* track2;
    int32_t measured;
    const char* expected;
  };
  // For a 16-digit PAN the 13 new digits are 5 from 8F, 1 for the retry count, 12345 from entropy
  // bytes 3-4, 001 from byte 2 and three for the time. The time is divided by 10 and capped: 5000
  // gives 500, 12345 gives 999. A 19-digit PAN has room for ten digits, so byte 2 is left out.
  // Both come to 37 digits, and the F fills the last byte.
  const Case cases[] = {
      {"SixteenDigitPan", "5413330089000039D25122010000000000000F", 12345,
       "5413330089000039D2512201" "5112345001999" "F"},
      {"SixteenDigitPanShortTime", "5413330089000039D25122010000000F", 5000,
       "5413330089000039D2512201" "5112345001500" "F"},
      {"NineteenDigitPan", "5413330089000039123D25122010000000000F", 12345, "5413330089000039123D2512201" "5112345999" "F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    rig.startPayPass([&](const std::string&) { return answer(0x40); });
    rig.setTag(TAG_Track2EquivalentData, c.track2);
    rig.setTag(TAG_8F, "05");
    rig.setTag(TAG_95, "0000000002");  // relay resistance performed
    rig.data().c2RrRetryCount = 1;
    const uint8_t entropy[4] = {0xAA, 0x01, 0x30, 0x39};  // 12345 in bytes 3-4, 1 in byte 2
    std::memcpy(rig.data().deviceRREntropy, entropy, 4);
    rig.data().measuredRRPTime = c.measured;
    // No signature is requested. Together with the TVR bit set above, this is the condition for
    // rebuilding track 2.
    rig.data().RefControlParameter = 0x40;
    rig.step().generateAC(0x40, 1);
    EXPECT_EQ(rig.info(), COMPLETE_APPROVE_OFFLINE);
    EXPECT_EQ(rig.tag(TAG_Track2EquivalentData), c.expected);
  }
}

TEST(PayPassTrack2, KeptWithoutRelayResistance) {
  PayPassRig rig;
  rig.startPayPass([&](const std::string&) { return answer(0x40); });
  rig.setTag(TAG_Track2EquivalentData, "5413330089000039D25122010000000000000F");
  rig.data().RefControlParameter = 0x40;
  rig.step().generateAC(0x40, 1);
  // Same request but no relay resistance bit in the TVR: the discretionary data must come back
  // unchanged.
  EXPECT_EQ(rig.tag(TAG_Track2EquivalentData), "5413330089000039D25122010000000000000F");
}

// --- CDA --------------------------------------------------------------------------------------

const vcard::RsaKey& iccKey() {
  // Made once and shared: the card signs with this key and the reader is given its modulus, so a
  // new key on each call would make every signature fail.
  static const vcard::RsaKey key = vcard::generateRsaKey(1024, 3);
  return key;
}

// A PayPass card answering GENERATE AC with CDA: the ICC dynamic data carry the additional data
// (relay-resistance values, data storage summaries) behind the transaction data hash.
struct PayPassCdaCard {
  Bytes additional;
  Bytes pdolData;
  // Leaves the CDOL1 data out of the hash, so that the signature itself is good but the
  // transaction data hash is wrong.
  bool hashWithoutCdol = false;
  uint8_t cid = 0x40;

  std::string answer(const std::string& hex) {
    if (hex.compare(0, 4, "80AE") != 0) return "6D00";
    const Bytes command = fromHex(hex);
    // The data follow the five header bytes, and Lc at index 4 gives their length. Hashing what
    // was really sent makes the test fail if the reader hashes other CDOL1 data.
    const Bytes data(command.begin() + 5, command.begin() + 5 + command[4]);
    // These must be the objects of the answer in the same order, without 9F4B, because the reader
    // hashes the answer with the signature taken out.
    const Bytes objects = concat({cidTlv(cid), kAtcTlv, kIadTlv});
    const Bytes hash = vcard::sha1(concat({pdolData, hashWithoutCdol ? Bytes{} : data, objects}));
    // Length 08 and the dynamic number, the CID, the cryptogram and the 20-byte hash: 1 + 8 + 1 +
    // 8 + 20 = 38 bytes before the additional data.
    const Bytes dyn = concat({Bytes{0x08}, fromHex("0102030405060708"), Bytes{cid}, fromHex("A1A1A1A1A1A1A1A1"),
                              hash, additional});
    // The signature covers the unpredictable number, so this must equal the 9F37 that the
    // transaction uses.
    const Bytes un = fromHex("11223344");
    const Bytes signature = vcard::rsaSignedDynamicData(iccKey(), dyn, un);
    // There is no 9F26 in the clear: the reader can take the cryptogram only from the recovered
    // signature.
    return format2Answer(concat({cidTlv(cid), kAtcTlv, tlv("9F4B", signature), kIadTlv}));
  }
};

// Puts the control data into the state that follows a successful recovery of the certificates, so
// that GENERATE AC can be tested without them. The exponent in 9F47 must be the 3 with which the
// ICC key was made.
void cdaKeysRecovered(PayPassRig& rig) {
  EMVDataControl& d = rig.data();
  d.authMethod = AUTH_CDA;
  d.selectedCapk.modullength = 1;
  d.selectedCapk.hashInd = 1;
  const uint8_t issuer = 0x01;
  d.issuerPK.assign(&issuer, 1);
  d.iccPK.assign(iccKey().modulus.data(), iccKey().modulus.size());
  rig.setTag(TAG_9F47, "03");
}

// Terminal entropy, device entropy, minimum time, maximum time and transmission time: 4 + 4 + 2 +
// 2 + 2 = 14 bytes, in the order in which the card signs them.
const Bytes kRelay = fromHex("11223344" "A1A2A3A4" "0010" "0040" "0012");

// The input must hold all 14 bytes, which is why rows without relay resistance pass 14 zeros and
// not an empty array.
void storeRelay(EMVDataControl& d, const Bytes& values) {
  std::memcpy(d.terminalRREntropy, values.data(), 4);
  std::memcpy(d.deviceRREntropy, values.data() + 4, 4);
  std::memcpy(d.minTimeRRA, values.data() + 8, 2);
  std::memcpy(d.maxTimeRRA, values.data() + 10, 2);
  std::memcpy(d.deviceTransmissionTimeRRRAPDU, values.data() + 12, 2);
}

struct CdaCase {
  const char* name;
  bool rrp;
  Bytes additional;
  // What the reader kept from its own exchange, to be compared with the signed values in
  // additional.
  Bytes storedRelay;
  bool hashWithoutCdol;
  int info;
  int l2Error;
  bool cdaFailed;
};

void PrintTo(const CdaCase& c, std::ostream* os) { *os << c.name; }

class PayPassCdaTable : public ::testing::TestWithParam<CdaCase> {};

TEST_P(PayPassCdaTable, VerifiesTheSignedAnswer) {
  const CdaCase& c = GetParam();
  PayPassCdaCard card;
  card.additional = c.additional;
  card.hashWithoutCdol = c.hashWithoutCdol;
  card.pdolData = fromHex("3600000000000100");
  PayPassRig rig;
  rig.startPayPass([&](const std::string& command) { return card.answer(command); });
  cdaKeysRecovered(rig);
  // The hash starts with the PDOL data, so the reader must hold the same bytes as the card.
  rig.data().pPDOLData.assign(card.pdolData.data(), card.pdolData.size());
  // This bit makes the reader look for the relay values behind the hash; without it they are not
  // expected.
  if (c.rrp) rig.setTag(TAG_95, "0000000002");
  storeRelay(rig.data(), c.storedRelay);
  rig.data().RefControlParameter = 0x50;
  rig.step().bCdaRequested = 1;
  // Needed before GENERATE AC, since these data are both sent to the card and included in the hash
  // on either side.
  rig.step().buildCdolData(1);
  rig.step().generateAC(0x50, 1);
  EXPECT_EQ(rig.info(), c.info);
  EXPECT_EQ(rig.errorByte(2), c.l2Error);
  EXPECT_EQ(rig.tvrBit(TVR_CDA_FAIL), c.cdaFailed);
  if (c.info == COMPLETE_APPROVE_OFFLINE) {
    // Both values come out of the signature: the dynamic number and the cryptogram
    // A1A1A1A1A1A1A1A1.
    EXPECT_EQ(rig.tag(TAG_9F4C), "0102030405060708");
    EXPECT_EQ(rig.tag(TAG_9F26), "A1A1A1A1A1A1A1A1");
  }
}

// The differing row changes only the last byte, 0012 against 0013, and that is enough to fail.
// Each failure gives error 0x02 and sets the CDA bit in the TVR, whether the values differ, are
// missing or the hash is wrong.
const CdaCase kCdaCases[] = {
    {"PlainCda", false, {}, Bytes(14, 0), false, COMPLETE_APPROVE_OFFLINE, 0, false},
    {"RelayValuesSignedAsMeasured", true, kRelay, kRelay, false, COMPLETE_APPROVE_OFFLINE, 0, false},
    {"RelayValuesDiffer", true, kRelay, fromHex("11223344" "A1A2A3A4" "0010" "0040" "0013"), false,
     ERR_GEN_AC_RESPONSE, 0x02, true},
    {"RelayValuesMissing", true, {}, kRelay, false, ERR_GEN_AC_RESPONSE, 0x02, true},
    {"TransactionDataHashWrong", false, {}, Bytes(14, 0), true, ERR_GEN_AC_RESPONSE, 0x02, true},
};

INSTANTIATE_TEST_SUITE_P(PayPass, PayPassCdaTable, ::testing::ValuesIn(kCdaCases),
                         [](const ::testing::TestParamInfo<CdaCase>& info) { return info.param.name; });

TEST(PayPassCda, DataStorageSummariesDecideTheWriteStatus) {
  struct Case {
    const char* name;
    const char* summary1;  // 9F7D read from the card
    Bytes additional;      // DS Summary 2 and 3 as the card signs them
    const char* odsInfoForReader;
    int info;
    int l2Error;
    int summaryStatus;  // DF810B
  };
  const Bytes s1 = fromHex("0102030405060708");
  const Bytes s3 = fromHex("1112131415161718");
  // Summary 2 must equal the 9F7D read earlier: one ending in 09 against 08 stops with 0x0B.
  // Summary 3 then shows whether the card wrote: different from summary 2 gives status 0xC0, equal
  // gives 0x80. An unwritten card is accepted unless DF810A has bit 0x02, which stops with 0x0C.
  // Without summary 2 the error is 0x01 and the status stays 0x00.
  const Case cases[] = {
      {"WrittenSummary3Differs", "0102030405060708", concat({s1, s3}), "00", COMPLETE_APPROVE_OFFLINE, 0, 0xC0},
      {"NotWrittenSummary3SameStops", "0102030405060708", concat({s1, s1}), "02", ERR_GEN_AC_RESPONSE, 0x0C, 0x80},
      {"NotWrittenAccepted", "0102030405060708", concat({s1, s1}), "00", COMPLETE_APPROVE_OFFLINE, 0, 0x80},
      {"ReadSummaryDiffers", "0102030405060709", concat({s1, s3}), "00", ERR_GEN_AC_RESPONSE, 0x0B, 0x00},
      {"Summary2Missing", "0102030405060708", {}, "00", ERR_GEN_AC_RESPONSE, 0x01, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The PDOL data stay empty on the card's side and are not set in the rig either, so the two
    // hashes still agree.
    PayPassCdaCard card;
    card.additional = c.additional;
    PayPassRig rig;
    rig.startPayPass([&](const std::string& command) { return card.answer(command); });
    cdaKeysRecovered(rig);
    // In use and write requested, the state that c2PrepareGenerateAC leaves behind when it grants
    // the write.
    rig.data().c2IdsStatus = 0xC0;
    rig.setTag(TAG_9F7D, c.summary1);
    rig.setTag(TAG_DF810A, c.odsInfoForReader);
    rig.data().RefControlParameter = 0x50;
    rig.step().bCdaRequested = 1;
    rig.step().buildCdolData(1);
    rig.step().generateAC(0x50, 1);
    EXPECT_EQ(rig.info(), c.info);
    EXPECT_EQ(rig.errorByte(2), c.l2Error);
    EXPECT_EQ(rig.tag(TAG_DF810B), toHex(Bytes{static_cast<uint8_t>(c.summaryStatus)}));
  }
}

}  // namespace
}  // namespace txntest
