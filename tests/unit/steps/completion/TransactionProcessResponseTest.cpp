// The card's answer to GENERATE AC: both formats parsed into the store, the objects CDA hashes,
// and the decision taken on the cryptogram type.

#include <gtest/gtest.h>

#include <cstring>

#include "TransactionProcessRig.h"

namespace txntest {
namespace {

// Puts an answer (data without the status word, as hex) where the step reads the last exchange.
void lastAnswerIs(Rig& rig, const std::string& hex) {
  const Bytes bytes = fromHex(hex);
  std::memset(rig.reader().m_Resp, 0, sizeof rig.reader().m_Resp);
  if (!bytes.empty()) std::memcpy(rig.reader().m_Resp, bytes.data(), bytes.size());
  rig.reader().m_RespLen = static_cast<int>(bytes.size());
}

const std::string kCid = toHex(tlv("9F27", {0x80}));
const std::string kAtc = toHex(tlv("9F36", {0x00, 0x07}));
const std::string kAc = toHex(tlv("9F26", fromHex("0102030405060708")));
const std::string kIad = toHex(tlv("9F10", fromHex("06010A03A00000")));

std::string format2(const std::string& objectsHex) { return toHex(tlv("77", fromHex(objectsHex))); }

struct ParseCase {
  const char* name;
  std::string answer;
  int expected;
  bool cdaRequested = false;
  const char* storedPan = nullptr;  // 5A already read from the records
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, ParsesOrRefuses) {
  const ParseCase& c = GetParam();
  Rig rig;
  rig.start([](const std::string&) { return std::string("9000"); });
  if (c.storedPan != nullptr) rig.setTag(TAG_PAN, c.storedPan);
  rig.step().bCdaRequested = c.cdaRequested ? 1 : 0;
  lastAnswerIs(rig, c.answer);
  EXPECT_EQ(rig.step().parseGenerateAC(), c.expected);
}

const ParseCase kParseCases[] = {
    {"Format1ElevenBytes", "800B" "80" "0007" "0102030405060708", 0},
    {"Format1FortyThreeBytes", "802B" "40" "0007" "0102030405060708" + std::string(64, 'A'), 0},
    {"Format1TenBytesRefused", "800A" "80" "0007" "01020304050607", 1},
    {"Format1FortyFourBytesRefused", "802C" "40" "0007" "0102030405060708" + std::string(66, 'A'), 1},
    {"Format1LengthBeyondAnswerRefused", "800C" "80" "0007" "0102030405060708", 1},
    {"Format1ZeroCidAtcAndCryptogramStartRefused", "800B" "00" "0000" "0000030405060708", 1},
    {"Format2", format2(kCid + kAtc + kAc + kIad), 0},
    {"Format2PaddingBetweenObjects", format2("00" + kCid + "FFFF" + kAtc + kAc + "00"), 0},
    {"Format2UnknownTagSkipped", format2(kCid + kAtc + "DF7F020102" + kAc), 0},
    {"Format2TerminalTagSkippedOnContact", format2(kCid + kAtc + kAc + "9F0206000000001000"), 0},
    {"Format2RepeatedCardTagRefused", format2(kCid + kAtc + kAc + "5A084761739001010010"), 1, false,
     "4761739001010010"},
    {"Format2CardTagOfAnotherTemplateRefused", format2(kCid + kAtc + kAc + "8407A0000000031010"), 1},
    {"Format2MissingCidIsMissingData", format2(kAtc + kAc), 5},
    {"Format2MissingAtcIsMissingData", format2(kCid + kAc), 5},
    {"Format2MissingCryptogramIsMissingData", format2(kCid + kAtc + kIad), 5},
    {"Format2AacNeedsNoCryptogram", format2("9F270100" + kAtc), 0},
    {"Format2CdaWithoutSignatureIsMissingData", format2(kCid + kAtc + kIad), 5, true},
    {"Format2CdaWithSignature", format2(kCid + kAtc + toHex(tlv("9F4B", Bytes(128, 0x5A))) + kIad), 0, true},
    {"Format2TwoByteCidRefused", format2("9F27028000" + kAtc + kAc), 1},
    {"Format2ObjectRunningPastTemplateRefused", "770F" + kCid + kAtc + "9F2608010203", 1},
    {"Format2TemplateLongerThanAnswerRefused", "7720" + kCid + kAtc + kAc, 1},
    {"OtherTemplateRefused", "7007" + kCid + "9F3602", 1},
    {"EmptyAnswerRefused", "", 1},
};

INSTANTIATE_TEST_SUITE_P(TransactionProcess, ParseTable, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(TransactionProcessResponse, Format1IsStoredFieldByField) {
  Rig rig;
  rig.start([](const std::string&) { return std::string("9000"); });
  lastAnswerIs(rig, "8012" "80" "0007" "0102030405060708" "06010A03A00000");
  ASSERT_EQ(rig.step().parseGenerateAC(), 0);
  EXPECT_EQ(rig.tag(TAG_9F27), "80");
  EXPECT_EQ(rig.step().cid, 0x80);
  EXPECT_EQ(rig.tag(TAG_9F36), "0007");
  EXPECT_EQ(rig.tag(TAG_9F26), "0102030405060708");
  EXPECT_EQ(rig.tag(TAG_9F10), "06010A03A00000");
}

TEST(TransactionProcessResponse, AnAtcAlreadyInTheStoreMakesTheAnswerARepeat) {
  const char* repeated[] = {"9F36", "9F4B"};
  for (const char* which : repeated) {
    SCOPED_TRACE(which);
    Rig rig;
    rig.start([](const std::string&) { return std::string("9000"); });
    if (std::string(which) == "9F36") {
      rig.setTag(TAG_9F36, "0006");
    } else {
      rig.setTag(TAG_9F4B, "00");
    }
    lastAnswerIs(rig, format2(kCid + kAtc + kAc));
    EXPECT_EQ(rig.step().parseGenerateAC(), 1);
  }
}

// CDA hashes every object of the answer but the signed dynamic data, in the order sent, whatever
// the objects are (EMV 4.3 Book 2, 6.6.1).
TEST(TransactionProcessResponse, HashBlockHoldsEveryObjectButTheSignature) {
  Rig rig;
  rig.start([](const std::string&) { return std::string("9000"); });
  const std::string signature = toHex(tlv("9F4B", Bytes(130, 0x5A)));  // 81 length form
  const std::string extra = "9F2403414243" "DF7F020102" "C103010203";
  const Bytes answer = fromHex(format2(kCid + "00" + kAtc + signature + kIad + extra));
  uint8_t out[600];
  std::memset(out, 0xEE, sizeof out);
  const int n = rig.step().fillGenAcRespBlock(answer.data(), static_cast<int>(answer.size()), out, 3, sizeof out);
  EXPECT_EQ(toHex(out + 3, static_cast<size_t>(n > 0 ? n : 0)), kCid + kAtc + kIad + extra);
  EXPECT_EQ(out[2], 0xEE);
}

TEST(TransactionProcessResponse, HashBlockRefusesWhatIsNotAWholeTemplate) {
  struct Case {
    const char* name;
    std::string answer;
    int capacity;
  };
  const Case cases[] = {
      {"NotTemplate77", "8005" "8000070102", 600},
      {"LengthBeyondTheAnswer", "7710" + kCid + kAtc, 600},
      {"LengthShortOfTheAnswer", "7704" + kCid + kAtc, 600},
      {"ObjectRunningPastTheTemplate", "7709" + kCid + "9F3604AABB", 600},
      {"NoRoomLeft", format2(kCid + kAtc + kIad), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.start([](const std::string&) { return std::string("9000"); });
    const Bytes answer = fromHex(c.answer);
    uint8_t out[600];
    EXPECT_EQ(rig.step().fillGenAcRespBlock(answer.data(), static_cast<int>(answer.size()), out, 0, c.capacity), 0);
  }
}

struct ChoiceCase {
  const char* name;
  uint8_t cid;
  uint8_t p1;
  int first;
  int kernelId;
  int status;
  int info;
  bool advice;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ChoiceTable : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTable, DecidesOnTheCryptogramType) {
  const ChoiceCase& c = GetParam();
  Rig rig;
  rig.start([](const std::string&) { return std::string("9000"); });
  rig.useKernel(c.kernelId);
  rig.data().setProcessContinue(EMV_TRANS_PROCESS);
  rig.step().cid = c.cid;
  rig.step().bFinalOnline = c.first ? 0 : 1;
  rig.step().makeProcessChoice(c.p1, c.first);
  EXPECT_EQ(rig.status(), c.status);
  EXPECT_EQ(rig.info(), c.info);
  EXPECT_EQ(rig.data().bNeedAdvice != 0, c.advice);
}

const ChoiceCase kChoiceCases[] = {
    {"TcForTc", 0x40, 0x40, 1, K0_CONTACT, PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE, false},
    {"ArqcForTcGoesOnline", 0x80, 0x40, 1, K0_CONTACT, PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE, false},
    {"TcForArqcRefused", 0x40, 0x80, 1, K0_CONTACT, PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE, false},
    {"TcForArqcDeclinesExpressPay", 0x40, 0x80, 1, K4_AE, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, false},
    {"ArqcForAacRefused", 0x80, 0x00, 1, K0_CONTACT, PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE, false},
    {"AacDeclines", 0x00, 0x80, 1, K0_CONTACT, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, false},
    {"AarRefused", 0xC0, 0x80, 1, K0_CONTACT, PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE, false},
    {"ServiceNotAllowedBeforeAnyType", 0x41, 0x40, 1, K0_CONTACT, PROCESS_STATUS_ERROR, ERR_SERVICE_NOT_ALLOWED,
     false},
    {"AdviceWithArqc", 0x88, 0x80, 1, K0_CONTACT, PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE, true},
    {"SecondTcApprovesOnline", 0x40, 0x40, 0, K0_CONTACT, PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE, false},
    {"SecondTcForAacDeclines", 0x40, 0x00, 0, K0_CONTACT, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_ONLINE, false},
    {"SecondAacDeclines", 0x00, 0x40, 0, K0_CONTACT, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_ONLINE, false},
};

INSTANTIATE_TEST_SUITE_P(TransactionProcess, ChoiceTable, ::testing::ValuesIn(kChoiceCases),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST(TransactionProcessResponse, SecondCryptogramAnswerReplacesTheFirst) {
  // First an ARQC, then the TC of the second GENERATE AC: the old ATC, cryptogram and CID are gone
  // before the new answer is parsed, so it is not taken for a repeat.
  Rig rig;
  int calls = 0;
  rig.start([&](const std::string& command) {
    if (command.compare(0, 4, "80AE") != 0) return std::string("6D00");
    ++calls;
    return calls == 1 ? format1Answer(0x80, "0005", "1111111111111111")
                      : format1Answer(0x40, "0005", "2222222222222222", "");
  });
  rig.step().execute();
  ASSERT_EQ(rig.info(), EMV_PROCESS_ONLINE);
  rig.data().bTermOnline = 1;
  rig.data().bOnlineResult = 1;
  rig.setTag(TAG_8A, "3030");
  rig.step().processAfterGoOnline();
  EXPECT_EQ(rig.info(), COMPLETE_APPROVE_ONLINE);
  EXPECT_EQ(rig.tag(TAG_9F26), "2222222222222222");
  EXPECT_EQ(rig.tag(TAG_9F27), "40");
  EXPECT_EQ(rig.tag(TAG_9F10), "absent");
}

}  // namespace
}  // namespace txntest
