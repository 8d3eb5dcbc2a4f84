// The parsers of selection (FCI, BF0C with its PPSE entries, directory records), the match against the
// terminal's AID list, and final selection's own rules, with hand-built card answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ApplicationSelectRig.h"
#include "store/CandidateList.h"
#include "store/EmvConstants.h"
#include "store/TLVFORMAT.h"
#include "support/LogCapture.h"
#include "tolvexan_sim.h"

namespace {

using selecttest::fromHex;
using selecttest::Reader;
using selecttest::ScriptCard;
using selecttest::SelectionRig;
using selecttest::toHex;

// ---- checkDfRetData ---------------------------------------------------------------------------------

struct FciCase {
  // Becomes part of the test's name, so it must be unique in the table and consist of letters,
  // digits and underscores.
  const char* name;
  // Decides which rules apply: a missing A5 gives 1 for kernel 0 but 5 for kernel 2, and a
  // priority outside A5 gives 1 for kernel 0 but 3 for kernel 6.
  int kernelId;
  bool pse;          // the PSE / PPSE answer
  bool finalSelect;
  bool contactless;
  const char* selected;  // the name that was selected (hex, or PSE text for pse cases)
  const char* fci;       // the response data
  // 0 means accepted. Other values are refusals, and the exact number is compared because it
  // differs by kernel.
  int result;
  // Left out by rows where the result says enough. It also gets the rig, because PPSE entries end
  // up in the candidate list and the kernel number, not in FciData.
  std::function<void(const FciData&, SelectionRig&)> check = nullptr;
};

void PrintTo(const FciCase& c, std::ostream* os) { *os << c.name; }

const char* const kA = "A0000000031010";
// 6F 14: 84 A0000000031010, A5 09: 50 "VISA", 87 02.
const char* const kFciA = "6F148407A0000000031010A509500456495341870102";

// Many rows are kFciA with one thing altered. Its template length 14 is 9 bytes for 84 plus 11 for
// A5, 20 in all: writing 13 makes the last object run past the template, and 20 announces 32 bytes
// where only 20 follow. When an object is added to a row, the lengths around it must grow too, or
// the row fails for another reason than its name says.
const FciCase kFciCases[] = {
    {"Accepted", 0, false, false, false, kA, kFciA, 0,
     [](const FciData& f, SelectionRig&) {
       EXPECT_EQ(toHex(f.DFName.value, f.DFName.length), kA);
       EXPECT_EQ(f.FCIPropExist, 1);
       EXPECT_EQ(toHex(f.AppLabel.value, f.AppLabel.length), "56495341");
       EXPECT_EQ(f.priority.present, 1);
       EXPECT_EQ(f.priority.value[0], 0x02);
     }},
    {"Empty", 0, false, false, false, kA, "", 1},
    {"NotAnFciTemplate", 0, false, false, false, kA, "70148407A0000000031010A509500456495341870102", 1},
    {"TemplateLongerThanAnswer", 0, false, false, false, kA, "6F208407A0000000031010A509500456495341870102", 1},
    {"LastObjectRunsPastTemplate", 0, false, false, false, kA, "6F138407A0000000031010A509500456495341870102", 1},
    {"BytesAfterTemplateIgnored", 0, false, false, false, kA, "6F148407A0000000031010A5095004564953418701029F1101",
     0},
    {"PaddingBetweenObjects", 0, false, false, false, kA, "6F17008407A0000000031010FFA50A00500456495341870102", 0},
    {"DuplicateDfName", 0, false, false, false, kA,
     "6F1D8407A00000000310108407A0000000031010A509500456495341870102", 1},
    {"DfNameInsideA5", 0, false, false, false, kA, "6F1D8407A0000000031010A5128407A0000000031010500456495341870102",
     1},
    {"DfNameOfAnotherApplication", 0, false, false, false, kA,
     "6F148407A0000000041010A509500456495341870102", 1},
    {"DfNameShorterThanSevenComparedBytes", 0, false, false, false, kA, "6F108403A00000A509500456495341870102", 1},
    {"PartialNameLongerDfName", 0, false, false, false, "A000000003", kFciA, 0},
    {"PseNameOf13Bytes", 0, true, false, false, "", "6F14840D315041592E5359532E44444630A503880101", 1},
    {"PseNameAllZeros", 0, true, false, false, "", "6F15840E0000000000000000000000000000A503880101", 1},
    {"LabelTooLongIsSkipped", 0, false, false, false, kA,
     "6F1E8407A0000000031010A51350114142434445464748495051525354555657", 0,
     [](const FciData& f, SelectionRig&) { EXPECT_EQ(f.AppLabel.present, 0); }},
    {"PriorityOutsideA5", 0, false, false, false, kA, "6F148407A0000000031010870101A506500456495341", 1},
    {"PriorityOutsideA5Discover", 6, false, false, false, kA, "6F148407A0000000031010870101A506500456495341", 3},
    {"NoA5", 0, false, false, false, kA, "6F098407A0000000031010", 1},
    {"NoA5PayPassBeforeFinal", 2, false, false, true, kA, "6F098407A0000000031010", 5},
    {"NoA5PayPassFinal", 2, false, true, true, kA, "6F098407A0000000031010", 0},
    {"A5ShorterThanItsContent", 0, false, false, false, kA, "6F148407A0000000031010A508500456495341870102", 1},
    {"DuplicatePdol", 0, false, false, false, kA, "6F178407A0000000031010A50C9F38039F66049F38039F6604", 1},
    {"LogEntryOfThreeBytesSkipped", 0, false, false, false, kA,
     "6F148407A0000000031010A509BF0C069F4D030B0A01", 0,
     [](const FciData& f, SelectionRig&) {
       // Only the 9F4D object is dropped, not the answer: the result stays 0 and the BF0C around
       // it still counts as present. Two bytes are the length that is stored.
       EXPECT_EQ(f.logEntry.present, 0);
       EXPECT_EQ(f.issuerDiscretExist, 1);
     }},
    {"SecondLogEntry", 0, false, false, false, kA, "6F188407A0000000031010A50DBF0C0A9F4D020B0A9F4D020B0A", 1},
    {"PayPassCapabilitiesOfFourBytes", 2, false, true, true, kA, "6F158407A0000000031010A50ABF0C079F6E0401020304",
     1},
    {"PayPassCapabilitiesOfFiveBytes", 2, false, true, true, kA,
     "6F168407A0000000031010A50BBF0C089F6E050102030405", 0,
     [](const FciData& f, SelectionRig&) { EXPECT_EQ(toHex(f.tag9F6E.value, f.tag9F6E.length), "0102030405"); }},
    {"PayPassC1OverflowsItsRoom", 2, false, true, true, kA,
     "6F198407A0000000031010A50EBF0C0BC109010203040506070809", 1},
    {"PayPassC1Stored", 2, false, true, true, kA, "6F188407A0000000031010A50DBF0C0AC1080102030405060708", 0,
     [](const FciData& f, SelectionRig&) { EXPECT_EQ(f.tagC[0].length, 8); }},
    {"PayPassCardTagOutsideItsTemplate", 2, false, true, true, kA,
     "6F158407A0000000031010A5005A085413330089600037", 1},
    {"PayPassUnknownTagSkipped", 2, false, true, true, kA, "6F0F8407A0000000031010A500DF7F01AA", 0},
    // PPSE answers (contactless, with the terminal's AIDs A0000000041010 and A0000000031010).
    {"PpseEntryBecomesCandidate", 2, true, false, true, "",
     "6F23840E325041592E5359532E4444463031A511BF0C0E610C4F07A0000000041010870101", 0,
     [](const FciData&, SelectionRig& rig) {
       // The entry's AID equals the first AID in the terminal's list, which makes it a candidate.
       EXPECT_EQ(rig.candidateAids(), std::vector<std::string>{"A0000000041010"});
       EXPECT_EQ(rig.data().kernelID.load(), K2_MC);
     }},
    {"PpseEntryPriorityOfTwoBytes", 2, true, false, true, "",
     "6F24840E325041592E5359532E4444463031A512BF0C0F610D4F07A000000004101087020101", 1},
    {"PpseMastercardKernelIdentifierWithBits38", 2, true, false, true, "",
     "6F27840E325041592E5359532E4444463031A515BF0C1261104F07A00000000410109F2A0108870101", 0,
     [](const FciData&, SelectionRig& rig) { EXPECT_EQ(rig.data().candidateCount, 0); }},
    {"PpseVisaKernelIdentifierIgnored", 3, true, false, true, "",
     "6F27840E325041592E5359532E4444463031A515BF0C1261104F07A00000000310109F2A0108870101", 0,
     [](const FciData&, SelectionRig& rig) {
       // The 9F2A value 08 that keeps A0000000041010 off the list in the row before has no effect
       // on this AID: the entry is kept and recorded as having no kernel identifier.
       EXPECT_EQ(rig.candidateAids(), std::vector<std::string>{"A0000000031010"});
       EXPECT_EQ(rig.data().candidateList[0].record.kernelIdentifierPresent, 0);
     }},
    {"PpseKernelFollowsTheLastEntry", 0, true, false, true, "",
     "6F31840E325041592E5359532E4444463031A51FBF0C1C610C4F07A0000000041010870101610C4F07A0000000031010870102", 0,
     [](const FciData&, SelectionRig& rig) {
       // The kernel starts as 0 and is set again by each matching entry, so after parsing it
       // belongs to the second entry even though the first has the better priority.
       EXPECT_EQ(rig.candidateAids(), (std::vector<std::string>{"A0000000041010", "A0000000031010"}));
       EXPECT_EQ(rig.data().kernelID.load(), K3_VISA);
     }},
    {"DirectoryEntryOutsidePpseSkipped", 2, false, true, true, kA,
     "6F208407A0000000031010A515BF0C1261104F07A00000000410109F2A0100870101", 0,
     [](const FciData&, SelectionRig& rig) {
       // The entry would match the terminal's list, but this is not a PSE answer, so it is passed
       // over and the kernel stays as the row set it.
       EXPECT_EQ(rig.data().candidateCount, 0);
       EXPECT_EQ(rig.data().kernelID.load(), K2_MC);
     }},
};

// Tag and value (below 128 bytes) as hex.
std::string tlv(const std::string& tag, const std::string& value) {
  // The length is written as a single byte, which is valid BER only up to 127. For example, tag
  // 9F38 with value 9F3704 gives 9F38039F3704.
  const uint8_t length = static_cast<uint8_t>(value.size() / 2);
  return tag + toHex(&length, 1) + value;
}

// The tables may hold blanks between objects to stay readable; they are removed before the text is
// converted to bytes.
std::string stripSpaces(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

class CheckDfRetData : public ::testing::TestWithParam<FciCase> {};

// Calls the parser directly, with no card and no earlier steps, so the state that selection would
// have built up by then is set by hand first.
TEST_P(CheckDfRetData, Result) {
  const FciCase& c = GetParam();
  SelectionRig rig;
  // A static member, so it is set for contact rows as well; otherwise a contact row could run with
  // the type left by a contactless one.
  SmartCard::m_CardType = c.contactless ? CARD_CONTACTLESS : CARD_CONTACT;
  rig.data().kernalType = c.contactless ? KERNEL_TYPE_CONTACTLESS : KERNEL_TYPE_CONTACT;
  // The kernel is set in two places, in the data store and through setTlvKernelId, and both must
  // name the same one for a row to test that kernel's rules.
  rig.data().kernelID = c.kernelId;
  setTlvKernelId(c.kernelId);
  rig.data().bAppSelectedFromContactlessAidList = c.contactless ? 1 : 0;
  // The flag above and the list filled here must agree with the card type, or entries would be
  // matched against an empty list.
  AidParamList& list = c.contactless ? rig.data().contactlessAidList : rig.data().aidList;
  list.count = 2;
  std::memcpy(list.entries[0].aid, fromHex("A0000000041010").data(), 7);
  list.entries[0].aidLength = 7;
  // 0xFF stands for any kernel type, so the match depends on the AID alone.
  list.entries[0].kernelType = 0xFF;
  std::memcpy(list.entries[1].aid, fromHex(kA).data(), 7);
  list.entries[1].aidLength = 7;
  list.entries[1].kernelType = 0xFF;

  ApplicationSelect& step = rig.step();
  // These two flags change how the same bytes are judged. With selectPSE, 61 entries become
  // candidates; with finalSelect, kernel 2 accepts an FCI that has no A5.
  step.selectPSE = c.pse ? 1 : 0;
  step.finalSelect = c.finalSelect ? 1 : 0;
  // Cleared so that a present flag seen by the row's check can only come from this parse.
  FciData fci;
  fci.clear();
  const selecttest::Bytes data = fromHex(stripSpaces(c.fci));
  const selecttest::Bytes name = fromHex(c.selected);
  // The answer in a buffer of its exact size, so a read past its end is seen by the sanitizers.
  std::vector<uint8_t> exact(data.begin(), data.end());
  // The row with the empty answer passes a null pointer with length 0 and expects the ordinary
  // refusal 1.
  EXPECT_EQ(step.checkDfRetData(&fci, exact.empty() ? nullptr : exact.data(), static_cast<int>(exact.size()),
                                name.data(), static_cast<int>(name.size())),
            c.result);
  if (c.check) c.check(fci, rig);
}

INSTANTIATE_TEST_SUITE_P(Fci, CheckDfRetData, ::testing::ValuesIn(kFciCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Extended selection appends 9F29 to the AID when the result fits 16 bytes.
TEST(PpseExtendedSelection, AppendedWhenItFits) {
  // The AID has 7 bytes: with 9 more the result is exactly 16 and is used, with 10 it would be 17,
  // so the plain AID becomes the candidate.
  struct Case {
    const char* extended;
    const char* candidate;
  } cases[] = {{"010203040506070809", "A0000000041010010203040506070809"},
               {"0102030405060708090A", "A0000000041010"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extended);
    SelectionRig rig;
    SmartCard::m_CardType = CARD_CONTACTLESS;
    rig.data().kernalType = KERNEL_TYPE_CONTACTLESS;
    // Appending depends on this terminal setting, so it has to be on for both cases.
    rig.data().termParams.extendedSelection = 1;
    rig.data().bAppSelectedFromContactlessAidList = 1;
    rig.data().contactlessAidList.count = 1;
    rig.data().contactlessAidList.entries[0].aidLength = 7;
    rig.data().contactlessAidList.entries[0].kernelType = 0xFF;
    std::memcpy(rig.data().contactlessAidList.entries[0].aid, fromHex("A0000000041010").data(), 7);
    // Built with tlv because the entry's length changes with the case: 9 bytes for 4F plus 12 for
    // 9F29 give 61 15, and one byte more gives 61 16.
    const std::string bf0c = tlv("61", "4F07A0000000041010" + tlv("9F29", c.extended));
    FciData fci;
    fci.clear();
    // Directory entries are read only in a PSE or PPSE answer; without the flag no candidate would
    // appear.
    rig.step().selectPSE = 1;
    const selecttest::Bytes value = fromHex(bf0c);
    // Takes the content of BF0C, without the BF0C tag and length.
    EXPECT_EQ(rig.step().checkIssuerDiscret(&fci, value.data(), static_cast<int>(value.size())), 0);
    EXPECT_EQ(rig.candidateAids(), std::vector<std::string>{c.candidate});
  }
}

// ---- matchTerminalAid -------------------------------------------------------------------------------

TEST(MatchTerminalAid, PrefixCompleteMatchingAndKernelIdentifier) {
  // The expected value is the index in the terminal's list, or -1 for no match. For
  // A0000000031010AA, entry 1 is a prefix but demands the exact name, so the search goes on and
  // entry 2, A000000003, is returned.
  struct Case {
    const char* name;
    const char* cardAid;
    // With 0 here the kernel identifier next to it plays no part in the match.
    int kernelIdPresent;
    uint8_t kernelId;
    int expected;
  } cases[] = {
      {"prefix of a longer card AID", "A000000004101001", 0, 0, 0},
      {"exact entry passed over, next entry", "A0000000031010AA", 0, 0, 2},
      {"entry longer than the card AID", "A00000000410", 0, 0, -1},
      {"kernel identifier of kernel type 2", "A0000000041010", 1, 0x82, 0},
      {"kernel identifier bits 38", "A0000000041010", 1, 0x08, -1},
      {"kernel type differs", "A0000000049999", 1, 0xC3, -1},
      {"kernel type any", "A0000000031010", 1, 0xC3, 1},
  };
  SelectionRig rig;
  SmartCard::m_CardType = CARD_CONTACT;
  AidParamList& list = rig.data().aidList;
  // The order carries meaning: the exact entry stands before the shorter partial one with the same
  // start, so the tests can see whether the search continues past it. Moving an entry changes the
  // expected indexes.
  const struct {
    const char* aid;
    bool exact;
    uint8_t kernelType;
  } entries[] = {{"A0000000041010", false, 2}, {"A0000000031010", true, 0xFF}, {"A000000003", false, 0xFF}};
  list.count = 3;
  for (int i = 0; i < 3; ++i) {
    const selecttest::Bytes aid = fromHex(entries[i].aid);
    list.entries[i].aidLength = static_cast<uint8_t>(aid.size());
    std::memcpy(list.entries[i].aid, aid.data(), aid.size());
    // 1 demands the whole name, 0 accepts a card AID that merely begins with the entry.
    list.entries[i].appSelectionIndicator = entries[i].exact ? 1 : 0;
    list.entries[i].kernelType = entries[i].kernelType;
  }
  // The list is filled once for all cases, so the case name in the message is what identifies a
  // failing one.
  for (const Case& c : cases) {
    const selecttest::Bytes aid = fromHex(c.cardAid);
    EXPECT_EQ(rig.step().matchTerminalAid(aid.data(), static_cast<int>(aid.size()), c.kernelIdPresent, c.kernelId),
              c.expected)
        << c.name;
  }
}

// ---- checkRecordRetData -----------------------------------------------------------------------------

TEST(CheckRecordRetData, DirectoryRecords) {
  // Results are 0 for an accepted record and 1 for a refused one; the two counts are the state
  // left behind in either case.
  struct Case {
    const char* name;
    const char* record;
    int result;
    // A refusal does not take back what was already stored: the record whose template claims 32
    // bytes but holds 20 is refused, yet its one complete entry stays as a candidate.
    int candidates;
    // The count begins at 1, so 1 means nothing was added and 2 that the DDF entry was queued.
    int queued;
  } cases[] = {
      {"ADF with label", "701461124F07A0000000031010500456495341870101", 0, 1, 1},
      {"ADF without label", "700B61094F07A0000000031010", 1, 0, 1},
      {"entry without name", "7008610650045649534 1", 1, 0, 1},
      {"second 4F", "701A61184F07A00000000310104F07A0000000031010500456495341", 1, 0, 1},
      {"entry content past the entry", "7011610A4F07A0000000031010500456495341", 1, 0, 1},
      {"record template past the record", "702061124F07A0000000031010500456495341870101", 1, 1, 1},
      {"padding and other tags", "701B005F5001FF61124F07A000000003101050045649534187010100FF", 0, 1, 1},
      {"DDF entry queued", "700C610A9D08D1D2D3D4D5D6D7D8", 0, 0, 2},
      {"not a record template", "6F1461124F07A0000000031010500456495341870101", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionRig rig;
    SmartCard::m_CardType = CARD_CONTACT;
    rig.data().aidList.count = 1;
    rig.data().aidList.entries[0].aidLength = 7;
    std::memcpy(rig.data().aidList.entries[0].aid, fromHex(kA).data(), 7);
    // One place counts as taken from the start, as it is in a real walk, where the PSE itself
    // occupies the first entry.
    DdfEntry queue[DDF_QUEUE_SIZE] = {};
    int queued = 1;
    const selecttest::Bytes record = fromHex(stripSpaces(c.record));
    // A copy of the exact size, so that reading past the record's end leaves the allocation and
    // can be noticed by a memory checker.
    std::vector<uint8_t> exact(record.begin(), record.end());
    EXPECT_EQ(rig.step().checkRecordRetData(queue, &queued, exact.data(), static_cast<int>(exact.size())), c.result);
    EXPECT_EQ(rig.data().candidateCount, c.candidates);
    EXPECT_EQ(queued, c.queued);
  }
}

// The same record is accepted while the queue has room. With the count already at DDF_QUEUE_SIZE
// it must be refused and the count left alone, since the next free index would lie outside the
// array.
TEST(CheckRecordRetData, FullQueueRefusesTheRecord) {
  SelectionRig rig;
  SmartCard::m_CardType = CARD_CONTACT;
  DdfEntry queue[DDF_QUEUE_SIZE] = {};
  int queued = DDF_QUEUE_SIZE;
  const selecttest::Bytes record = fromHex("700C610A9D08D1D2D3D4D5D6D7D8");
  EXPECT_EQ(rig.step().checkRecordRetData(queue, &queued, record.data(), static_cast<int>(record.size())), 1);
  EXPECT_EQ(queued, DDF_QUEUE_SIZE);
}

// ---- final selection ----------------------------------------------------------------------------------

// A contactless card with scripted answers; the candidate list is set by hand.
class FinalSelection : public ::testing::Test {
 protected:
  // Brings the rig to the point where a list has been built and a choice made, without running
  // execute. The commands seen afterwards are therefore those of the final selection alone.
  void start(std::function<std::string(const std::string&)> responder, std::vector<std::string> candidates,
             uint8_t kernelType = 0xFF) {
    ASSERT_TRUE(rig_.present(Reader::Contactless, std::make_shared<ScriptCard>(Reader::Contactless, responder)));
    std::vector<selecttest::TerminalAid> aids;
    // Every candidate is also entered as a terminal AID, in the same order, with 0xFF (any kernel)
    // unless a test asks for a certain type.
    for (const std::string& c : candidates) aids.push_back({c, false, kernelType});
    rig_.setAids(aids);
    rig_.data().bAppSelectedFromContactlessAidList = 1;
    for (size_t i = 0; i < candidates.size(); ++i) {
      const selecttest::Bytes aid = fromHex(candidates[i]);
      // The first number is the position in the list, so candidates keep the order given by the
      // test; 1 is the value returned when the entry was stored.
      ASSERT_EQ(saveToCandidateAID(&rig_.data(), static_cast<int>(i), aid.data(), static_cast<int>(aid.size()), 0,
                                   0, 0, nullptr, 0, 0, nullptr, 0, 0, 0),
                1);
    }
    // Tests that need another choice set the index after calling start.
    rig_.data().selectedCandidate = 0;
  }
  SelectionRig rig_;
};

const char* const kMc = "A0000000041010";
const char* const kMaestro = "A0000000043060";

// The FCI holds only the DF name: 6F 09 around the 9 bytes of tag 84. Kernel 2 accepts that at the
// final selection, while the parser table shows the same bytes refused with 5 before it.
TEST_F(FinalSelection, PayPassFciWithoutA5Accepted) {
  start([](const std::string&) { return std::string("6F098407A00000000410109000"); }, {kMc});
  rig_.step().selectOneApp();
  EXPECT_EQ(rig_.data().getProcessInfo(), EMV_APP_SELECTED);
  EXPECT_EQ(rig_.tag(TAG_84), kMc);
}

TEST_F(FinalSelection, PayPassFciWithoutDfNameTriesTheNext) {
  start(
      [](const std::string& c) {
        // This answer has an A5 with a label but no tag 84, so it cannot be tied to the selected
        // application and the candidate fails.
        if (c.find(kMc) != std::string::npos) return std::string("6F05A50350014D9000");
        return std::string("6F098407A00000000430609000");
      },
      {kMc, kMaestro});
  // Runs without a signal callback, so moving on to the next candidate must not depend on somebody
  // receiving the signal.
  rig_.card().setSignalCallback(nullptr);
  rig_.step().selectOneApp();
  // Both SELECTs come from the single selectOneApp call: the failed candidate is dropped and the
  // next one tried without returning to the application.
  EXPECT_EQ(rig_.commands(), (std::vector<std::string>{"00A4040007A000000004101000", "00A4040007A000000004306000"}));
  EXPECT_EQ(rig_.data().getProcessInfo(), EMV_APP_SELECTED);
  EXPECT_EQ(rig_.candidateAids(), std::vector<std::string>{kMaestro});
}

TEST_F(FinalSelection, PayPassSelectNextOutcomeSignalled) {
  // The error indication and outcome are those of the card-data-missing SELECT NEXT when the signal
  // arrives; they are reset to their defaults afterwards.
  static std::string seenErrorIndication;
  // Static because the callback is a lambda without captures and can reach only variables of
  // static duration.
  static std::string seenOutcome;
  static EMVDataControl* store = nullptr;
  start([](const std::string&) { return std::string("6F05A50350014D9000"); }, {kMc, kMaestro});
  store = &rig_.data();
  // Statics keep their values when the test is repeated in one process, and a non-empty string
  // would make the callback ignore the new signal.
  seenErrorIndication.clear();
  rig_.card().setSignalCallback([](int type, const uint8_t*, int) {
    // Only the first outcome signal is recorded. The second candidate fails as well, and later
    // signals would overwrite the values of the SELECT NEXT.
    if (type != SIGNAL_OUTCOME || !seenErrorIndication.empty()) return;
    uint8_t value[32];
    // Read inside the callback, because the values are reset once the signal has been delivered.
    int n = store->getTagData(TAG_DF8115, value, sizeof value);
    seenErrorIndication = toHex(value, static_cast<size_t>(n));
    n = store->getTagData(TAG_DF8129, value, sizeof value);
    seenOutcome = toHex(value, static_cast<size_t>(n));
  });
  rig_.step().selectOneApp();
  EXPECT_EQ(seenErrorIndication, "0001000000FF");
  EXPECT_EQ(seenOutcome.substr(0, 4), "5020");
  EXPECT_EQ(seenOutcome.substr(8, 2), "90");
  // Both candidates failed, the last for missing card data.
  EXPECT_EQ(rig_.data().getProcessStatus(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig_.data().getProcessInfo(), ERR_MISSING_DATA);
  // After the last candidate the indication is that of a final error, with 0A in byte 2, where the
  // signal before carried 01.
  EXPECT_EQ(rig_.tag(TAG_DF8115).substr(2, 2), "0A");
}

TEST_F(FinalSelection, FieldOffDetectionFromCapabilities) {
  // BF0C 9F5D 01 04 00: application capabilities with field off detection.
  start([](const std::string&) { return std::string("6F148407A0000000041010A509BF0C069F5D030104009000"); }, {kMc});
  rig_.step().selectOneApp();
  EXPECT_EQ(rig_.data().getProcessInfo(), EMV_APP_SELECTED);
  EXPECT_EQ(rig_.tag(TAG_9F5D), "010400");
  // Digits 12 and 13 are byte 7 of the outcome, the field off request.
  EXPECT_EQ(rig_.tag(TAG_DF8129).substr(12, 2), "0D");
}

TEST_F(FinalSelection, QpbocOnlyCandidateRefused) {
  // The list has this one candidate, so its refusal leaves nothing to fall back on.
  start([](const std::string&) { return std::string("6985"); }, {"A000000333010101"});
  rig_.step().selectOneApp();
  EXPECT_EQ(rig_.data().getProcessStatus(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig_.data().getProcessInfo(), ERR_CONTACTLESS_TERMINATED);
  // Besides the general error this road fills its own two-byte code, F0 10, which the other tests
  // here do not expect.
  EXPECT_EQ(rig_.data().qpbocErrorCode[0], 0xF0);
  EXPECT_EQ(rig_.data().qpbocErrorCode[1], 0x10);
  EXPECT_EQ(rig_.tag(TAG_DF8115).substr(2, 2), "0A");
}

TEST_F(FinalSelection, ExchangeFailureAsksToTryAgain) {
  start([](const std::string&) { return std::string("9000"); }, {kMc});
  // Armed after start, so the failure hits the SELECT itself. The scripted 9000 is therefore not
  // what the step gets to see; it gets a timeout.
  tvx_sim_fail_next(TVX_SIM_OP_CONTACTLESS_TRANSMIT, 1, TVX_SIM_RESULT_TIMEOUT);
  rig_.step().selectOneApp();
  EXPECT_EQ(rig_.data().getProcessInfo(), ERR_CARD_COMMAND);
  // Byte 1 is set for a failure of the exchange, whereas a refusal by the card shows in byte 2.
  // The outcome 70 10 then asks for another try.
  EXPECT_EQ(rig_.tag(TAG_DF8115).substr(0, 2), "01");
  EXPECT_EQ(rig_.tag(TAG_DF8129).substr(0, 4), "7010");
  EXPECT_EQ(SmartCard::detachAllowed.load(), 0);
  EXPECT_EQ(selecttest::outcomeSignals(), 1);
}

TEST_F(FinalSelection, SelectedIndexOutOfRange) {
  start([](const std::string&) { return std::string("9000"); }, {kMc});
  // With a single candidate index 0 is the only valid one, so 1 is the first value past the end.
  rig_.data().selectedCandidate = 1;
  rig_.step().selectOneApp();
  // The index is checked before anything is sent, so the card sees no command.
  EXPECT_EQ(rig_.commands().size(), 0u);
  EXPECT_EQ(rig_.data().getProcessInfo(), ERR_SELECT_FAILED);
}

// The data objects of an earlier final selection do not survive into the next one.
TEST_F(FinalSelection, EarlierFciObjectsRemoved) {
  start(
      [](const std::string& c) {
        // Only the first application's FCI carries a log entry (9F4D); the second has an empty A5,
        // so a value found after the second selection could only be a leftover.
        if (c.find(kMc) != std::string::npos) return std::string("6F138407A0000000041010A508BF0C059F4D020B0A9000");
        return std::string("6F0B8407A0000000043060A5009000");
      },
      {kMc, kMaestro});
  rig_.step().selectOneApp();
  ASSERT_EQ(rig_.data().getProcessInfo(), EMV_APP_SELECTED);
  EXPECT_EQ(rig_.tag(TAG_9F4D), "0B0A");
  // A successful selection leaves the list as it was, so index 1 still names the second candidate.
  rig_.data().selectedCandidate = 1;
  rig_.step().selectOneApp();
  ASSERT_EQ(rig_.data().getProcessInfo(), EMV_APP_SELECTED);
  // The rig returns the text "absent" for an object that is not stored, which differs from one
  // stored with no content.
  EXPECT_EQ(rig_.tag(TAG_9F4D), "absent");
  EXPECT_EQ(rig_.tag(TAG_84), kMaestro);
}

// An FCI holding every data object final selection stores (84, the A5 objects, the BF0C objects and
// C1 to C6: 21 objects) is valid: all of them are stored (but 9F5A, which the dictionary holds for
// payWave only), and the next final selection removes them all again.
TEST_F(FinalSelection, FciWithEveryStoredObjectIsAccepted) {
  // The eight BF0C objects and C1 to C6 take 58 bytes (3A). Their values are short to keep the
  // whole FCI within one-byte lengths.
  const std::string bf0c = "9F4D020B0A" "DF4D020C0A" "9F5A0101" "9F5D03010000" "9F5E0101" "9F6E050102030405"
                           "5F530101" "9F050101" "C10101" "C20101" "C30101" "C40101" "C50101" "C60101";
  const std::string a5 = "50024D43" "870101" "9F3803 9F3704" "5F2D02656E" "9F110101" "9F12024D43";
  const std::string fci = tlv("6F", "8407A0000000041010" + tlv("A5", stripSpaces(a5) + tlv("BF0C", bf0c)));
  // The sum is 101 bytes: 27 for the plain A5 objects, 61 for BF0C, 2 for the A5 header, 9 for tag
  // 84 and 2 for 6F. From 128 on, tlv could no longer write the length correctly.
  ASSERT_LT(fci.size() / 2, 128u);
  start(
      [fci](const std::string& c) {
        if (c.find(kMc) != std::string::npos) return fci + "9000";
        return std::string("6F0B8407A0000000043060A5009000");
      },
      {kMc, kMaestro});
  rig_.step().selectOneApp();
  ASSERT_EQ(rig_.data().getProcessStatus(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig_.data().getProcessInfo(), EMV_APP_SELECTED);
  struct Stored {
    int index;
    const char* value;
  };
  // The entries are dictionary indexes, not tag numbers. C2 to C6 are reached by adding to TAG_C1,
  // which relies on the six standing next to each other. 9F5A is left out because it is not stored
  // for this kernel.
  const Stored stored[] = {{TAG_84, "A0000000041010"}, {TAG_50, "4D43"},      {TAG_87, "01"},
                           {TAG_PDOL, "9F3704"},       {TAG_5F2D, "656E"},    {TAG_9F11, "01"},
                           {TAG_9F12, "4D43"},         {TAG_9F4D, "0B0A"},    {TAG_DF4D, "0C0A"},
                           {TAG_9F5D, "010000"},       {TAG_9F5E, "01"},
                           {TAG_9F6E, "0102030405"},   {TAG_5F53, "01"},      {TAG_9F05, "01"},
                           {TAG_C1, "01"},             {TAG_C1 + 1, "01"},    {TAG_C1 + 2, "01"},
                           {TAG_C1 + 3, "01"},         {TAG_C1 + 4, "01"},    {TAG_C1 + 5, "01"}};
  for (const Stored& s : stored) {
    SCOPED_TRACE(s.index);
    EXPECT_EQ(rig_.tag(s.index), s.value);
  }

  // The second application returns just its name and an empty A5, so whichever of the listed
  // objects is still present afterwards was not removed.
  rig_.data().selectedCandidate = 1;
  rig_.step().selectOneApp();
  ASSERT_EQ(rig_.data().getProcessInfo(), EMV_APP_SELECTED);
  for (const Stored& s : stored) {
    // Tag 84 is replaced rather than removed, and is compared with the new name after the loop.
    if (s.index == TAG_84) continue;  // the second application's own
    SCOPED_TRACE(s.index);
    EXPECT_EQ(rig_.tag(s.index), "absent");
  }
  EXPECT_EQ(rig_.tag(TAG_84), kMaestro);
}

// A directory entry in the selected application's FCI neither adds a candidate nor changes the kernel.
TEST_F(FinalSelection, DirectoryEntryInFinalFciIgnored) {
  start([](const std::string&) {
    return std::string("6F208407A0000000041010A515BF0C1261104F07A00000000310109F2A01008701019000");
  }, {kMc});
  // Replaces the list made by start, adding the AID named in the directory entry. Without it the
  // entry would be ignored simply for matching no terminal AID, and the test would prove nothing.
  rig_.setAids({{kMc}, {"A0000000031010"}});
  rig_.step().selectOneApp();
  EXPECT_EQ(rig_.data().getProcessInfo(), EMV_APP_SELECTED);
  // Had the entry been read, A0000000031010 would have switched the kernel to K3_VISA and joined
  // the candidate list.
  EXPECT_EQ(rig_.data().kernelID.load(), K2_MC);
  EXPECT_EQ(rig_.candidateAids(), std::vector<std::string>{kMc});
}

}  // namespace
