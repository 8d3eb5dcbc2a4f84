// The PayPass data-exchange answer: the lists that went out are emptied, a negative answer stops a
// waiting kernel, and each tag of the answer goes where it belongs, within the lists' room.

#include <gtest/gtest.h>

#include <cstring>

#include "ApiTestSupport.h"
#include "card/SmartCard.h"
#include "support/LogCapture.h"

namespace {

// Feeds answers to emv_set_det_data as TLV bytes and reads back the list of tags still to be read,
// which is a window of length bytes beginning at start, not at the front of its array.
class DataExchange : public ApiTest {
 public:
  void SetUp() override {
    ApiTest::SetUp();
    // The card object is shared between tests, so a stop or an error left by an earlier one would
    // distort the checks here.
    scsCard->stopFlag = 0;
    scsCard->setLastError(0);
  }
  static int answer(int result, const Bytes& tlv) {
    return emv_set_det_data(result, tlv.data(), static_cast<int>(tlv.size()));
  }
  static Bytes tagsToRead() {
    const TagsToReadYetList& l = emvData->tagsToReadYet;
    return Bytes(l.data + l.start, l.data + l.start + l.length);
  }
};

TEST_F(DataExchange, TheListsThatWentOutAreEmptied) {
  // The counter's two low bits are the two sent flags, which covers their four combinations. With
  // sent = 2, dataNeeded is emptied and dataToSend keeps its 9 bytes.
  for (int sent = 0; sent < 4; ++sent) {
    SCOPED_TRACE(sent);
    emvData->dataToSend.assign(hex("9F0206000000000100").data(), 9);
    emvData->dataNeeded.assign(hex("DF8112").data(), 3);
    emvData->bDataToSendSent = (sent & 1) ? 1 : 0;
    emvData->bDataNeededSent = (sent & 2) ? 1 : 0;
    EXPECT_EQ(answer(0, Bytes()), 0);
    EXPECT_EQ(emvData->dataToSend.size(), (sent & 1) ? 0u : 9u);
    EXPECT_EQ(emvData->dataNeeded.size(), (sent & 2) ? 0u : 3u);
    EXPECT_EQ(emvData->bDataToSendSent, (sent & 1) ? 1 : 0) << "the flags stay";
  }
}

TEST_F(DataExchange, ANegativeAnswerStopsAWaitingKernel) {
  struct Case {
    int result;
    bool waiting;
    int stop;
    int lastError;
  };
  // Result -1 is reported as a stop, while -2 and -100 both give the time-out error. The last row
  // shows that a kernel that is not waiting gets neither a stop nor an error.
  const Case cases[] = {{-1, true, 1, L3_STOP}, {-2, true, 1, L1_TIME_OUT_ERROR}, {-100, true, 1, L1_TIME_OUT_ERROR},
                        {-1, false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.result << " waiting " << c.waiting);
    scsCard->stopFlag = 0;
    scsCard->setLastError(0);
    emvData->bWaitingPTFWF = c.waiting ? 1 : 0;
    EXPECT_EQ(answer(c.result, hex("9F0206000000000100")), 0);
    EXPECT_EQ(scsCard->stopFlag, c.stop);
    EXPECT_EQ(scsCard->getLastError(), c.lastError);
    EXPECT_EQ(emvData->isTagSet(TAG_9F02), 0) << "a negative answer stores nothing";
  }
  // The last case already leaves the flag at 0; setting it here keeps that true for later tests if
  // the cases change.
  emvData->bWaitingPTFWF = 0;
}

TEST_F(DataExchange, TagsToReadAreAppendedWithinTheList) {
  // The first answer brings two tags, each followed by a zero length, and the second must land
  // behind them instead of replacing them.
  EXPECT_EQ(answer(0, hex("DF8112 06 9F5D00 9F7000")), 0);
  EXPECT_EQ(tagsToRead(), hex("9F5D009F7000"));
  EXPECT_EQ(answer(0, hex("DF8112 03 9F7100")), 0);
  EXPECT_EQ(tagsToRead(), hex("9F5D009F70009F7100"));

  // Fill to exactly 128 bytes, then one more byte is dropped whole.
  emvData->tagsToReadYet.start = 8;
  // With start at 8 and 9 bytes in use the list ends at 17, so 111 more bytes reach 128 exactly.
  // The room is counted from the front of the array, so the bytes before start use it up too.
  const Bytes rest(128 - 8 - 9, 0x5A);
  EXPECT_EQ(answer(0, cat({hex("DF8112 81"), Bytes{static_cast<uint8_t>(rest.size())}, rest})), 0);
  EXPECT_EQ(emvData->tagsToReadYet.start + emvData->tagsToReadYet.length, 128);
  EXPECT_EQ(answer(0, hex("DF8112 01 5A")), 0);
  // The length stays at 9 + 111 = 120: an addition that does not fit is dropped without an error,
  // as the return value 0 shows.
  EXPECT_EQ(emvData->tagsToReadYet.length, 120);
  EXPECT_EQ(answer(0, cat({hex("DF8112 81C8"), Bytes(200, 0x11)})), 0) << "a value larger than the list";
  EXPECT_EQ(emvData->tagsToReadYet.length, 120);
}

TEST_F(DataExchange, ValuesAreStoredOnlyWhereTheApplicationMaySupplyThem) {
  TLVFORMAT::KernelId = 2;
  // C1 has to be absent at first, so that the answer meets a tag with no value to replace.
  emvData->removeTag(TAG_C1);
  // 9F02 may be supplied in a data exchange; 9F1A may not; C1 only replaces a value already there.
  EXPECT_EQ(answer(0, hex("9F0206000000000100 9F1A020840 C10101")), 0);
  EXPECT_EQ(value(TAG_9F02), hex("000000000100"));
  EXPECT_NE(value(TAG_9F1A), hex("0840"));
  EXPECT_EQ(emvData->isTagSet(TAG_C1), 0);

  // Now C1 has a value, so the same kind of answer replaces it. The 9F02 item behind it has five
  // bytes instead of six and must leave the stored amount alone.
  ASSERT_EQ(emvData->putTagData(TAG_C1, hex("07").data(), 1), 1);
  EXPECT_EQ(answer(0, hex("C10109 9F020500000001")), 0);
  EXPECT_EQ(value(TAG_C1), hex("09"));
  EXPECT_EQ(value(TAG_9F02), hex("000000000100")) << "a refused length is not stored";
}

TEST_F(DataExchange, TagsToWriteGoToTheirListsNotToTheTagStore) {
  TLVFORMAT::KernelId = 2;
  LogCapture log;
  // The two lists carry five and four bytes of inner objects. The amount after them is stored only
  // if the walk steps over both by their lengths.
  EXPECT_EQ(answer(0, hex("FF8102 05 9F70020102 FF8103 04 9F710100 9F0206000000000200")), 0);
  EXPECT_TRUE(log.contains("get tagsToWriteBefGacYet"));
  EXPECT_TRUE(log.contains("get tagsToWriteAftGacYet"));
  EXPECT_EQ(emvData->isTagSet(TAG_FF8102), 0);
  EXPECT_EQ(emvData->isTagSet(TAG_FF8103), 0);
  EXPECT_EQ(value(TAG_9F02), hex("000000000200")) << "the walk goes on behind them";
}

// Shows that items are stored as the walk reaches them: a later malformed item does not undo an
// earlier one. The call still returns 0, so the store is what tells the difference.
TEST_F(DataExchange, AMalformedItemEndsTheWalk) {
  TLVFORMAT::KernelId = 2;
  // The second item claims more bytes than there are: the first is stored, nothing after.
  EXPECT_EQ(answer(0, hex("9F0206000000000100 9F0306000000")), 0);
  EXPECT_EQ(value(TAG_9F02), hex("000000000100"));
  EXPECT_EQ(emvData->isTagSet(TAG_9F03), 0);
  // A null pointer is accepted and gives 0 even with a length of 10.
  EXPECT_EQ(emv_set_det_data(0, nullptr, 10), 0);
}

}  // namespace
