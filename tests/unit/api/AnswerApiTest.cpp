// What the answers do once taken: the candidate-list texts, the online PIN answer's side effects and
// the online result with its issuer data.

#include <gtest/gtest.h>

#include <string>

#include "ApiTestSupport.h"
#include "store/CandidateList.h"
#include "support/LogCapture.h"

namespace {

// Adds a candidate writer to the API fixture. An empty label or name is passed on with its
// presence flag at 0, which is how a test leaves it out.
class Answers : public ApiTest {
 public:
  static void addCandidate(const Bytes& aid, const std::string& label, const std::string& name, int ictiPresent,
                           uint8_t icti) {
    // A failed ASSERT returns from this helper, not from the calling test, which goes on with
    // fewer candidates.
    ASSERT_EQ(saveToCandidateAID(emvData, 0, aid.data(), static_cast<int>(aid.size()), 0, 0, !label.empty(),
                                 reinterpret_cast<const uint8_t*>(label.data()), static_cast<int>(label.size()),
                                 !name.empty(), reinterpret_cast<const uint8_t*>(name.data()),
                                 static_cast<int>(name.size()), ictiPresent, icti),
              1);
  }
};

// Checks the choice of text for each candidate and the output layout, one length byte before each
// text. The return value is the number of candidates, or -2 when the buffer is too small.
TEST_F(Answers, CandidateTextsPreferTheNameThenTheLabelThenTheAid) {
  addCandidate(hex("A0000000031010"), "VISA", "VISA CREDIT", 0, 0);  // no code table index: the name
  addCandidate(hex("A0000000041010"), "MASTERCARD", "MC DEBIT", 1, 1);  // index 1: the name
  addCandidate(hex("A0000003330101"), "UNIONPAY", "PBOC NAME", 1, 2);   // index 2: the label
  addCandidate(hex("A0000000651010"), "", "", 0, 0);                    // neither: the AID as text
  setState(PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST);
  LogCapture log;
  uint8_t out[128] = {};
  ASSERT_EQ(emv_get_candidate_list(out, sizeof(out)), 4);
  // The items take 12, 9, 9 and 15 bytes with their length bytes, 45 in total; the buffer sizes
  // tried below follow from these sums.
  const Bytes expected = cat({Bytes{11}, text("VISA CREDIT"), Bytes{8}, text("MC DEBIT"), Bytes{8}, text("UNIONPAY"),
                              Bytes{14}, text("A0000000651010")});
  EXPECT_EQ(Bytes(out, out + expected.size()), expected);
  EXPECT_TRUE(log.contains("set AppPreferredName: VISA CREDIT"));
  EXPECT_TRUE(log.contains("set AppLabel: UNIONPAY"));
  EXPECT_TRUE(log.contains("emv_get_candidate_list: "));

  // Each item must fit whole; what fitted stays.
  std::fill(out, out + sizeof(out), 0xEE);
  // Twenty bytes hold the first item (12) but not the second, which would end at 21. The untouched
  // byte 12 shows that not even the second item's length was written.
  EXPECT_EQ(emv_get_candidate_list(out, 20), -2);
  EXPECT_EQ(Bytes(out, out + 12), cat({Bytes{11}, text("VISA CREDIT")}));
  EXPECT_EQ(out[12], 0xEE);
  // Here the second item fits exactly and the third does not. The next two calls do the same for
  // the whole list: 45 bytes are enough, 44 are not.
  EXPECT_EQ(emv_get_candidate_list(out, 21), -2);
  EXPECT_EQ(emv_get_candidate_list(out, 45), 4);
  EXPECT_EQ(emv_get_candidate_list(out, 44), -2);
}

TEST_F(Answers, OnlinePinNotEnteredMayBypassAndAskForASignature) {
  struct Case {
    const char* what;
    int value;
    uint8_t attr0;
    int kernelId;
    int entered;
    int bypassed;
    int signature;
  };
  // The first case sets both the attribute 0x08 and kernel id 7, so it also shows that an entered
  // PIN suppresses the bypass and the signature.
  const Case cases[] = {
      {"entered", 1, 0x08, 7, 1, 0, 0},
      {"not entered", 0, 0x00, 0, 0, 0, 0},
      {"not entered, attribute 0x08: bypassed", 0, 0x08, 0, 0, 1, 0},
      {"not entered under qPBOC: signature", 0, 0x00, 7, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emv_trans_initialize();
    emvData->kernelAttr[0] = c.attr0;
    emvData->kernelID = c.kernelId;
    emvData->bNeedOnlinePIN = 1;
    setState(PROCESS_STATUS_CONTINUE, EMV_ONLINE_ENC_PIN);
    LogCapture log;
    EXPECT_EQ(emv_set_online_pin_entered(c.value), 0);
    EXPECT_TRUE(log.contains("SetOnlinePINEntered[" + std::to_string(c.value) + "]"));
    // These two hold in every case: the request counts as answered even when no PIN was entered.
    EXPECT_EQ(emvData->bNeedOnlinePIN, 0);
    EXPECT_EQ(emvData->bOnlinePinAnswered, 1);
    EXPECT_EQ(emvData->bOnlinePinEntered, c.entered);
    EXPECT_EQ(emvData->bPinBypassed, c.bypassed);
    EXPECT_EQ(emvData->bNeedSignature, c.signature);
  }
  // emvData is shared by the tests, and the fixture's TearDown resets kernelID but not this
  // attribute byte, so the test sets it itself.
  emvData->kernelAttr[0] = 0x60;
}

// Runs two answers on one transaction, so the second shows what a result without an online answer
// clears and what it leaves.
TEST_F(Answers, OnlineResultWithAndWithoutAnAnswer) {
  setState(PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE);
  // A complete 91 object of ten bytes and then a lone 71. The comparison below expects all 13
  // bytes back, so the data must be kept as received, without being cut at the incomplete item.
  const Bytes data = hex("910A1122334455667788990071");
  EXPECT_EQ(emv_set_online_result(0, text("05").data(), data.data(), static_cast<int>(data.size())), 0);
  EXPECT_EQ(emvData->bTermOnline, 1);
  EXPECT_EQ(emvData->bOnlineResult, 0);
  EXPECT_EQ(value(TAG_8A), text("05"));
  EXPECT_EQ(Bytes(emvData->issuerRespData.data, emvData->issuerRespData.data + emvData->issuerRespData.size()), data);

  // No online answer: the flags are cleared and 8A stays.
  EXPECT_EQ(emv_set_online_result(-1, text("00").data(), nullptr, 0), 0);
  // The call passed the code "00", yet 8A still reads "05": with result -1 the response code given
  // is not stored.
  EXPECT_EQ(emvData->bTermOnline, 0);
  EXPECT_EQ(emvData->bOnlineResult, 0);
  EXPECT_EQ(value(TAG_8A), text("05"));
}

// Tries the limit from both sides: 257 bytes are accepted and 258 refused.
TEST_F(Answers, IssuerDataMustFitItsArea) {
  setState(PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE);
  const Bytes full(257, 0x71);
  EXPECT_EQ(emv_set_online_result(1, text("00").data(), full.data(), 257), 0);
  EXPECT_EQ(emvData->issuerRespData.size(), 257u);

  // The accepted answer above left its flag and data behind; the checks for an unchanged store
  // need a fresh transaction.
  emv_trans_initialize();
  setState(PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE);
  const Bytes arcBefore = value(TAG_8A);
  const Bytes tooLong(258, 0x72);
  // The code "Z9" would show up in 8A if a refused call stored it before checking the data. The
  // calls after it cover a null pointer with a length, and a missing response code.
  EXPECT_EQ(emv_set_online_result(1, text("Z9").data(), tooLong.data(), 258), -1);
  EXPECT_EQ(emv_set_online_result(1, text("Z9").data(), nullptr, 10), -1);
  EXPECT_EQ(emv_set_online_result(1, nullptr, nullptr, 0), -1);
  EXPECT_EQ(emvData->bTermOnline, 0) << "a refused answer changes nothing";
  EXPECT_EQ(emvData->issuerRespData.size(), 0u);
  EXPECT_EQ(value(TAG_8A), arcBefore);
}

}  // namespace
