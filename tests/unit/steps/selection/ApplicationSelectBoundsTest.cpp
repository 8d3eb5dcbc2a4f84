// Cards that would keep selection going without end, or fill its fixed arrays past their room:
// every walk is bounded and ends as a failed selection does.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ApplicationSelectRig.h"
#include "store/EmvConstants.h"

namespace {

using selecttest::Reader;
using selecttest::ScriptCard;
using selecttest::SelectionRig;
using Commands = std::vector<std::string>;

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

Commands selects(const Commands& all) {
  Commands out;
  for (const std::string& c : all) {
    if (startsWith(c, "00A404")) out.push_back(c);
  }
  return out;
}

Commands readRecords(const Commands& all) {
  Commands out;
  for (const std::string& c : all) {
    if (startsWith(c, "00B2")) out.push_back(c);
  }
  return out;
}

bool isPse(const std::string& command) {
  return command.find("315041592E5359532E4444463031") != std::string::npos ||
         command.find("325041592E5359532E4444463031") != std::string::npos;
}

// FCI of DF name A0000000031010 with label VISA, and of A0000000041010 with label MCMC.
const char* const kFciVisa = "6F118407A0000000031010A5065004564953419000";
const char* const kFciMc = "6F118407A0000000041010A50650044D434D439000";

class NextOccurrenceBound : public ::testing::TestWithParam<Reader> {};

// Every SELECT of the partial AID, first or next occurrence, is answered with the same longer DF
// name: after the first SELECT and MAX_NEXT_OCCURRENCES next ones selection ends.
TEST_P(NextOccurrenceBound, CardAnsweringEveryNextEndsSelection) {
  SelectionRig rig;
  ASSERT_TRUE(rig.present(GetParam(), std::make_shared<ScriptCard>(GetParam(), [](const std::string& c) {
    return std::string(isPse(c) ? "6A82" : kFciMc);
  })));
  rig.setAids({{"A000000004"}, {"A0000000031010"}});
  rig.step().execute();

  const Commands sent = selects(rig.commands());
  ASSERT_EQ(sent.size(), 2u + MAX_NEXT_OCCURRENCES);
  const std::string le = GetParam() == Reader::ContactT0 ? "" : "00";
  EXPECT_EQ(sent[1], "00A4040005A000000004" + le);
  for (size_t i = 2; i < sent.size(); ++i) EXPECT_EQ(sent[i], "00A4040205A000000004" + le) << i;
  EXPECT_EQ(rig.data().getProcessStatus(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig.data().getProcessInfo(), ERR_SELECT_FAILED);
}

// A card that stops asking for the next occurrence just inside the bound is selected normally: its
// ten first answers fill the candidate list (the rest are not stored), which the application sees.
TEST_P(NextOccurrenceBound, LastAllowedNextOccurrenceStillWorks) {
  int nexts = 0;
  SelectionRig rig;
  ASSERT_TRUE(rig.present(GetParam(), std::make_shared<ScriptCard>(GetParam(), [&nexts](const std::string& c) {
    if (isPse(c)) return std::string("6A82");
    if (startsWith(c, "00A4040205")) return std::string(++nexts >= MAX_NEXT_OCCURRENCES ? "6A82" : kFciMc);
    return std::string(kFciMc);
  })));
  rig.setAids({{"A000000004"}});
  rig.step().execute();
  const Commands sent = selects(rig.commands());
  // PSE, first, MAX next ones (the last answered 6A82); contactless then selects the first candidate.
  const bool ctls = GetParam() == Reader::Contactless;
  EXPECT_EQ(sent.size(), 2u + MAX_NEXT_OCCURRENCES + (ctls ? 1 : 0));
  EXPECT_EQ(rig.data().getProcessStatus(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.data().getProcessInfo(), ctls ? EMV_APP_SELECTED : EMV_CANDIDATE_LIST);
  EXPECT_EQ(rig.data().candidateCount, CANDIDATE_LIST_SIZE);  // the same application each time
}

INSTANTIATE_TEST_SUITE_P(Readers, NextOccurrenceBound,
                         ::testing::Values(Reader::ContactT0, Reader::ContactT1, Reader::Contactless),
                         [](const auto& info) { return std::string(selecttest::readerName(info.param)); });

// PSE FCI with SFI 1, and a directory record naming an application the terminal does not have.
const char* const kPseFci = "6F15840E315041592E5359532E4444463031A5038801019000";
const char* const kForeignRecord = "700F610D4F07A0000000991010500258589000";

class DirectoryBound : public ::testing::TestWithParam<Reader> {};

// A PSE that never answers 6A83: the walk stops after record 255 and the terminal's list of AIDs
// follows, as after any failed directory.
TEST_P(DirectoryBound, PseThatNeverEndsFallsBackAfterRecord255) {
  SelectionRig rig;
  ASSERT_TRUE(rig.present(GetParam(), std::make_shared<ScriptCard>(GetParam(), [](const std::string& c) {
    if (isPse(c)) return std::string(kPseFci);
    if (startsWith(c, "00B2")) return std::string(kForeignRecord);
    return std::string("6A82");
  })));
  rig.setAids({{"A0000000031010"}});
  rig.step().execute();

  const Commands all = rig.commands();
  const Commands records = readRecords(all);
  ASSERT_EQ(records.size() % MAX_DIRECTORY_RECORD, 0u);
  Commands firstReads;
  for (const std::string& r : records) {
    if (r.size() == 10) firstReads.push_back(r);  // T=0 repeats each with its length
  }
  ASSERT_EQ(firstReads.size(), static_cast<size_t>(MAX_DIRECTORY_RECORD));
  for (int n = 1; n <= MAX_DIRECTORY_RECORD; ++n) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "00B2%02X0C00", n);
    EXPECT_EQ(firstReads[static_cast<size_t>(n - 1)], expected);
  }
  const Commands sent = selects(all);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(startsWith(sent[1], "00A4040007A0000000031010"));
  EXPECT_TRUE(startsWith(all.back(), "00A4040007A0000000031010"));
  EXPECT_EQ(rig.data().getProcessStatus(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig.data().getProcessInfo(), ERR_NO_APPLICATION);
}

// A directory that names itself as a DDF over and over fills the DDF queue; the record that would
// overflow it is a format error and the list of AIDs follows.
TEST_P(DirectoryBound, DdfNamingItselfFillsTheQueueAndFallsBack) {
  SelectionRig rig;
  ASSERT_TRUE(rig.present(GetParam(), std::make_shared<ScriptCard>(GetParam(), [](const std::string& c) {
    if (isPse(c)) return std::string(kPseFci);
    // DDF D1D2D3D4D5D6D7D8, its directory in SFI 2.
    if (c.find("D1D2D3D4D5D6D7D8") != std::string::npos) {
      return std::string("6F0F8408D1D2D3D4D5D6D7D8A5038801029000");
    }
    // Every record names the DDF again.
    if (startsWith(c, "00B201")) return std::string("700C610A9D08D1D2D3D4D5D6D7D89000");
    if (startsWith(c, "00B2")) return std::string("6A83");
    return std::string("6A82");
  })));
  rig.setAids({{"A0000000031010"}});
  rig.step().execute();
  const Commands sent = selects(rig.commands());
  // PSE, the DDF selected once per queued entry: the PSE record adds one, each DDF record one more,
  // until the queue (PSE + 9) is full; the tenth addition fails that record. Then the AID.
  ASSERT_EQ(sent.size(), 1u + (DDF_QUEUE_SIZE - 1) + 1u);
  for (size_t i = 1; i < sent.size() - 1; ++i) EXPECT_NE(sent[i].find("D1D2D3D4D5D6D7D8"), std::string::npos);
  EXPECT_NE(sent.back().find("A0000000031010"), std::string::npos);
  EXPECT_EQ(rig.data().getProcessInfo(), ERR_NO_APPLICATION);
}

// A nested DDF is read after the PSE's own directory; its applications become candidates.
TEST_P(DirectoryBound, NestedDdfIsRead) {
  SelectionRig rig;
  ASSERT_TRUE(rig.present(GetParam(), std::make_shared<ScriptCard>(GetParam(), [](const std::string& c) {
    if (isPse(c)) return std::string(kPseFci);
    if (c.find("D1D2D3D4D5D6D7D8") != std::string::npos) {
      return std::string("6F0F8408D1D2D3D4D5D6D7D8A5038801029000");
    }
    if (startsWith(c, "00B2010C")) return std::string("700C610A9D08D1D2D3D4D5D6D7D89000");
    if (startsWith(c, "00B20114")) return std::string("701661124F07A000000003101050045649534187010100009000");
    if (startsWith(c, "00B2")) return std::string("6A83");
    if (startsWith(c, "00A4040007A0000000031010")) return std::string(kFciVisa);
    return std::string("6A82");
  })));
  rig.setAids({{"A0000000031010"}});
  rig.step().execute();
  Commands firstCommands;
  for (const std::string& c : rig.commands()) {
    if (!startsWith(c, "00C0") && !(startsWith(c, "00B2") && c.substr(8, 2) != "00")) firstCommands.push_back(c);
  }
  const std::string le = GetParam() == Reader::ContactT0 ? "" : "00";
  const Commands expected = {"00A404000E315041592E5359532E4444463031" + le,
                             "00B2010C00",
                             "00B2020C00",
                             "00A4040008D1D2D3D4D5D6D7D8" + le,
                             "00B2011400",
                             "00B2021400",
                             "00A4040007A0000000031010" + le};
  EXPECT_EQ(firstCommands, expected);
  EXPECT_EQ(rig.candidateAids(), std::vector<std::string>{"A0000000031010"});
  EXPECT_EQ(rig.data().getProcessInfo(), EMV_APP_SELECTED);
}

// Eleven matching applications in the directory: the record that would add the eleventh candidate
// is a format error; the list of AIDs follows and keeps the first ten.
TEST_P(DirectoryBound, EleventhCandidateOfADirectoryRecord) {
  std::string record;
  for (int k = 0; k < CANDIDATE_LIST_SIZE + 1; ++k) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "610D4F08A0000000031010%02X50015A", k);
    record += entry;
  }
  char header[32];
  std::snprintf(header, sizeof header, "7081%02zX", record.size() / 2);
  const std::string answer = header + record + "9000";
  SelectionRig rig;
  ASSERT_TRUE(rig.present(GetParam(), std::make_shared<ScriptCard>(GetParam(), [answer](const std::string& c) {
    if (isPse(c)) return std::string(kPseFci);
    if (startsWith(c, "00B2010C")) return answer;
    if (startsWith(c, "00B2")) return std::string("6A83");
    return std::string("6A82");
  })));
  rig.setAids({{"A0000000031010"}});
  rig.step().execute();
  const Commands sent = selects(rig.commands());
  ASSERT_EQ(sent.size(), 2u);  // PSE, then the list of AIDs
  EXPECT_EQ(readRecords(rig.commands()).back().substr(0, 8), "00B2010C");
  EXPECT_EQ(rig.data().getProcessInfo(), ERR_NO_APPLICATION);
}

INSTANTIATE_TEST_SUITE_P(Contact, DirectoryBound, ::testing::Values(Reader::ContactT0, Reader::ContactT1),
                         [](const auto& info) { return std::string(selecttest::readerName(info.param)); });

}  // namespace
