// The candidate list: insertion by priority, the full list, removal of the selected entry and the
// restart after a failed application.

#include <gtest/gtest.h>

#include <string>

#include "StoreTestSupport.h"
#include "store/CandidateList.h"

namespace {

// The tests give each candidate a one-character name, kept as the last AID byte, so that the order
// of the whole list can be compared as a short string.
class CandidateList : public StoreTest {
 protected:
  // Inserts a candidate named by a one-byte AID suffix, with or without a priority.
  int insert(uint8_t name, int priorityPresent, uint8_t priority) {
    // The name also serves as the terminal AID index, which ties an entry to its index after
    // sorting.
    const Bytes aid = {0xA0, 0x00, 0x00, 0x00, name};
    return saveToCandidateAID(store.get(), name, aid.data(), 5, priorityPresent, priority, 0, nullptr, 0, 0,
                              nullptr, 0, 0, 0);
  }
  // Reads AID byte 4, so it is meaningful just for candidates added through insert().
  std::string order() const {
    std::string out;
    for (int i = 0; i < store->candidateCount; ++i) out.push_back(static_cast<char>(store->candidateList[i].record.aid[4]));
    return out;
  }
};

TEST_F(CandidateList, PriorityOrdersAndTiesKeepDiscoveryOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<char, int>> discovered;  // name, priority byte (-1: no 87)
    const char* expected;
  };
  // In "mixed", R has priority 1 and comes first, P and S share 2 and keep their order, and Q
  // without a priority ranks equal to T with 0, after the rest. The low nibble alone decides:
  // 0x32, 0x21 and 0x0F count as 2, 1 and 15.
  const Case cases[] = {
      {"mixed", {{'P', 0x02}, {'Q', -1}, {'R', 0x01}, {'S', 0x02}, {'T', 0x00}}, "RPSQT"},
      {"confirmation bit plays no part", {{'A', 0x81}, {'B', 0x01}, {'C', 0x81}}, "ABC"},
      {"high nibble plays no part", {{'A', 0x32}, {'B', 0x21}, {'C', 0x0F}}, "BAC"},
      {"no priorities: discovery order", {{'A', -1}, {'B', 0x00}, {'C', -1}}, "ABC"},
      {"descending priorities", {{'A', 0x0F}, {'B', 0x08}, {'C', 0x01}}, "CBA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store = std::make_unique<EMVDataControl>();
    for (const auto& [name, priority] : c.discovered) {
      // A priority of -1 becomes a cleared present flag with a byte of 0, while 0x00 keeps the
      // flag set.
      ASSERT_EQ(insert(static_cast<uint8_t>(name), priority >= 0, static_cast<uint8_t>(priority < 0 ? 0 : priority)), 1);
    }
    EXPECT_EQ(order(), c.expected);
  }
  // Each entry keeps its terminal AID index.
  EXPECT_EQ(store->candidateList[0].aidListIndex, 'C');
}

TEST_F(CandidateList, AFullListRefusesANewEntryAndChangesNothing) {
  for (int i = 0; i < CANDIDATE_LIST_SIZE; ++i) ASSERT_EQ(insert(static_cast<uint8_t>('0' + i), 1, 5), 1);
  store->selectedCandidate = 3;
  // Priority 1 would go ahead of all the entries with 5, but a full list refuses it and does not
  // push out the last one.
  EXPECT_EQ(insert('X', 1, 1), 0);
  EXPECT_EQ(insert('Y', 0, 0), 0);
  EXPECT_EQ(store->candidateCount, CANDIDATE_LIST_SIZE);
  EXPECT_EQ(store->selectedCandidate, 3);
  EXPECT_EQ(order(), "0123456789");
}

TEST_F(CandidateList, FieldsAreCopiedOnlyWhenPresentAndOnlyWhenTheyFit) {
  const Bytes aid = hex("A0000000031010");
  const Bytes label = {'V', 'I', 'S', 'A'};
  const Bytes name(16, 'N');
  // The priority and the preferred name carry real values with their present flags at 0, to show
  // that the flag decides and not the value.
  ASSERT_EQ(saveToCandidateAID(store.get(), 2, aid.data(), 7, 0, 0x01, 1, label.data(), 4, 0, name.data(), 16, 1, 0x01), 1);
  const CandidateRecord& r = store->candidateList[0].record;
  EXPECT_EQ(r.aidPresent, 1);
  EXPECT_EQ(r.aidLength, 7);
  EXPECT_EQ(r.labelPresent, 1);
  EXPECT_EQ(r.labelLength, 4);
  EXPECT_EQ(r.preferredNamePresent, 0);
  EXPECT_EQ(r.preferredName[0], 0) << "not copied without its present flag";
  EXPECT_EQ(r.priorityPresent, 0);
  EXPECT_EQ(r.issuerCodeTableIndexPresent, 1);

  const Bytes tooLong(17, 'L');
  // Each of these four calls has one bad length: label, preferred name and AID one byte over 16,
  // then a negative AID length.
  EXPECT_EQ(saveToCandidateAID(store.get(), 2, aid.data(), 7, 0, 0, 1, tooLong.data(), 17, 0, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(saveToCandidateAID(store.get(), 2, aid.data(), 7, 0, 0, 0, nullptr, 0, 1, tooLong.data(), 17, 0, 0), 0);
  EXPECT_EQ(saveToCandidateAID(store.get(), 2, tooLong.data(), 17, 0, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(saveToCandidateAID(store.get(), 2, aid.data(), -1, 0, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(store->candidateCount, 1);
}

TEST_F(CandidateList, RemovalKeepsTheSelectedIndex) {
  for (char name : std::string("ABCD")) insert(static_cast<uint8_t>(name), 0, 0);
  store->selectedCandidate = 1;
  removeSelectedCandidate(store.get());
  EXPECT_EQ(order(), "ACD");
  EXPECT_EQ(store->selectedCandidate, 1) << "now names the entry that followed";

  // Index 2 now names D, the last entry.
  store->selectedCandidate = 2;
  removeSelectedCandidate(store.get());
  EXPECT_EQ(order(), "AC");
  EXPECT_EQ(store->selectedCandidate, 2) << "removing the last leaves the index equal to the count";

  // An index that names no entry removes nothing.
  removeSelectedCandidate(store.get());
  EXPECT_EQ(order(), "AC");
  // With an empty list, index 0 also equals the count and must name no entry.
  store->candidateCount = 0;
  store->selectedCandidate = 0;
  removeSelectedCandidate(store.get());
  EXPECT_EQ(store->candidateCount, 0);
}

TEST_F(CandidateList, RetryGoesBackToTheChoiceOrEnds) {
  struct Case {
    const char* what;
    int candidates;
    int kernelId;
    int status;
    int info;
  };
  // The selected candidate is removed first, so starting with one leaves none. The kernel ID then
  // picks the error: 0 gives ERR_GPO_FAILED and 3 gives ERR_CONTACTLESS_TERMINATED.
  const Case cases[] = {
      {"candidates left", 2, 0, PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST},
      {"none left, contact", 1, 0, PROCESS_STATUS_ERROR, ERR_GPO_FAILED},
      {"none left, contactless kernel", 1, 3, PROCESS_STATUS_ERROR, ERR_CONTACTLESS_TERMINATED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store = std::make_unique<EMVDataControl>();
    for (int i = 0; i < c.candidates; ++i) insert(static_cast<uint8_t>('A' + i), 0, 0);
    store->kernelID = c.kernelId;
    store->selectedCandidate = 0;
    store->bSeePhoneEnd = 1;
    ASSERT_EQ(store->putTagData(TAG_PAN, hex("4761739001010010").data(), 8), 1);
    // Starts from a state that matches none of the expected results, so the status and info
    // checked below must come from the retry.
    store->setProcessContinue(EMV_APP_SELECTED);
    retryNextCandidate(store.get());
    EXPECT_EQ(store->getProcessStatus(), c.status);
    EXPECT_EQ(store->getProcessInfo(), c.info);
    EXPECT_EQ(store->candidateCount, c.candidates - 1);
    if (c.candidates > 1) {
      EXPECT_EQ(store->isTagSet(TAG_PAN), 0) << "card data cleared for the next candidate";
      EXPECT_EQ(value(TAG_DF8129), hex("40F0F0F010F0FF00")) << "outcome defaults";
    } else {
      // Set to 1 above, so the retry must have reset it on the way to ending the transaction.
      EXPECT_EQ(store->bSeePhoneEnd, 0);
    }
  }
}

}  // namespace
