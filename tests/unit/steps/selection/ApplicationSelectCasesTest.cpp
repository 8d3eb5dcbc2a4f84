// Application selection against virtual cards through the stand-in driver, contact T=0 and T=1 and
// contactless: the exact commands sent, the candidate list and the status, for each selection road.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ApplicationSelectRig.h"
#include "store/EmvConstants.h"

namespace {

using selecttest::profileCard;
using selecttest::Reader;
using selecttest::ScriptCard;
using selecttest::SelectionRig;
using selecttest::TerminalAid;
using Commands = std::vector<std::string>;

// SELECT by name with the 14-byte (0E) PSE name. The T=0 form ends with the name because a T=0
// command that carries data has no Le; the T=1 and PPSE forms below append Le 00. The name's first
// byte tells the two directories apart: 31 for the PSE, 32 for the PPSE.
const char* const kSelectPseT0 = "00A404000E315041592E5359532E4444463031";
const char* const kSelectPseT1 = "00A404000E315041592E5359532E444446303100";
const char* const kSelectPpse = "00A404000E325041592E5359532E444446303100";
const char* const kAidA = "A0000000031010";
const char* const kAidB = "A0000000041010";
const char* const kAidMaestro = "A0000000043060";

// Application A (label VISA, priority 02) and B (label MC, priority 01) as the card answers them;
// their FCIs are 22 (0x16) and 20 (0x14) bytes long.
const char* const kAppA = R"({"aid": "A0000000031010", "fci": {"50": "56495341", "87": "02"},
                              "gpo": {"format": 1, "aip": "1800", "afl": ""}})";
// The 14 is summed from the parts: 84 with its 7-byte name takes 9 bytes, A5 takes 2 + 4 (label) +
// 3 (priority) = 9, and the 6F header 2, so 20. Changing the label here changes the GET RESPONSE
// length the T=0 rows expect.
const char* const kAppB = R"({"aid": "A0000000041010", "fci": {"50": "4D43", "87": "01"},
                              "gpo": {"format": 1, "aip": "1800", "afl": ""}})";

// Returns a JSON member without the surrounding braces; contactCard adds them. Whatever is not
// ContactT0 gets the T=1 entry, so a contactless reader must not be passed here.
std::string contactHeader(Reader reader) {
  return reader == Reader::ContactT0 ? R"("contact": {"atr": "3B600000", "protocol": "T=0"})"
                                     : R"("contact": {"atr": "3B800181", "protocol": "T=1"})";
}

// Both texts are pasted in as raw JSON: pse is a whole object, apps one or more objects joined by
// commas. An empty pse leaves the key out, which is how the cases describe a card without a PSE.
std::string contactCard(Reader reader, const std::string& pse, const std::string& apps) {
  std::string text = "{" + contactHeader(reader);
  if (!pse.empty()) text += R"(, "pse": )" + pse;
  return text + R"(, "applications": [)" + apps + "]}";
}

// An empty ppse leaves the key out and makes the card answer as one without a PPSE, while "{}"
// gives a PPSE whose entries come from the listed applications.
std::string contactlessCard(const std::string& ppse, const std::string& apps) {
  std::string text = R"({"contactless": {"activation": "0812345678"})";
  if (!ppse.empty()) text += R"(, "ppse": )" + ppse;
  return text + R"(, "applications": [)" + apps + "]}";
}

// One row of the contact table. Rows are filled by position, so a new field must keep the order of
// the existing ones; the members with defaults stand last so that rows which never pause can leave
// them out.
struct SelectionCase {
  const char* name;
  Reader reader;
  // A factory rather than a card, so that the card is made when the test runs and for the reader
  // of that row.
  std::function<std::shared_ptr<vcard::Card>(Reader)> card;
  std::vector<TerminalAid> aids;
  // 0x00 in the ordinary rows. The row with 0x0A shows the exception: the blocked application that
  // ends in ERR_APP_BLOCKED under 0x00 is selected there.
  uint8_t transType;
  Commands commands;                 // sent by execute
  // Listed in the order the step leaves them, by priority and not by the terminal's list. Compared
  // when the step continues; for a row that ends in error the braces are only a placeholder.
  std::vector<std::string> candidates;  // after execute
  int status, info;                  // after execute
  // When execute pauses at the candidate list: the application's choice, then what follows.
  int choice = -1;
  // Holds only what selectOneApp sends, since the commands of the first phase are cleared before
  // it.
  Commands commandsAfterChoice = {};
  int statusAfterChoice = 0, infoAfterChoice = 0;
};

// Found by GoogleTest through argument-dependent lookup; without it a failing row would be printed
// as a dump of the struct's bytes.
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

// With only the SFI given, the card lists both applications in a single directory record. Its
// entries take 20 and 18 bytes and the 70 header 2, so 40 bytes, the "28" with which the T=0 row
// repeats the read.
std::shared_ptr<vcard::Card> twoAppsWithPse(Reader r) {
  return profileCard(contactCard(r, R"({"sfi": 1})", std::string(kAppA) + "," + kAppB));
}
std::shared_ptr<vcard::Card> twoAppsWithoutPse(Reader r) {
  return profileCard(contactCard(r, "", std::string(kAppA) + "," + kAppB));
}
// A still returns its FCI, but under a warning status, so the T=0 row fetches the data with the
// longer exchange of "warned". B then remains as the only candidate.
std::shared_ptr<vcard::Card> blockedAWithoutPse(Reader r) {
  return profileCard(contactCard(r, "",
                                 R"({"aid": "A0000000031010", "blocked": true, "fci": {"50": "56495341", "87": "02"},
                                     "gpo": {"format": 1, "aip": "1800", "afl": ""}},)" +
                                     std::string(kAppB)));
}
// The directory record does not show that A is blocked, so A becomes a candidate and the blocking
// comes to light only at the final SELECT.
std::shared_ptr<vcard::Card> blockedAWithPse(Reader r) {
  return profileCard(contactCard(r, R"({"sfi": 1})",
                                 R"({"aid": "A0000000031010", "blocked": true, "fci": {"50": "56495341", "87": "02"},
                                     "gpo": {"format": 1, "aip": "1800", "afl": ""}})"));
}
// The very first command, the SELECT of the PSE, already gets 6A81, and selection must stop there
// instead of trying the terminal's AIDs.
std::shared_ptr<vcard::Card> blockedCard(Reader r) {
  return std::make_shared<ScriptCard>(r, [](const std::string&) { return std::string("6A81"); });
}
// No PSE; the first terminal AID finds a blocked card.
std::shared_ptr<vcard::Card> blockedAfterPse(Reader r) {
  // The pattern is the start of the PSE name in hex. Only that SELECT is told "not found", which
  // sends selection on to the list of AIDs, where the first one meets 6A81.
  return std::make_shared<ScriptCard>(r, [](const std::string& command) {
    return std::string(command.find("315041592E") != std::string::npos ? "6A82" : "6A81");
  });
}
// Two applications under the RID A000000003, without priority: FCIs of 19 (0x13) bytes.
std::shared_ptr<vcard::Card> twoUnderOneRid(Reader r) {
  // Both names begin with A000000003, so a SELECT of that partial AID finds the first, the next
  // occurrence the second, and one more finds nothing and ends the loop. Neither has a tag 87, so
  // the candidates stay in the order found.
  return profileCard(contactCard(r, "",
                                 R"({"aid": "A0000000031010", "fci": {"50": "56495341"},
                                     "gpo": {"format": 1, "aip": "1800", "afl": ""}},
                                    {"aid": "A0000000032010", "fci": {"50": "56495332"},
                                     "gpo": {"format": 1, "aip": "1800", "afl": ""}})"));
}
// The priority is given as two hex digits. Its top bit asks for cardholder confirmation: with 81
// even a single candidate pauses at the list, with 01 it is selected at once.
std::shared_ptr<vcard::Card> oneApp(Reader r, const char* priority) {
  return profileCard(contactCard(r, R"({"sfi": 1})",
                                 std::string(R"({"aid": "A0000000031010", "fci": {"50": "56495341", "87": ")") +
                                     priority + R"("}, "gpo": {"format": 1, "aip": "1800", "afl": ""}})"));
}
// The directory lists A (priority 01) and B (02); the card holds only B.
std::shared_ptr<vcard::Card> directoryListsMissingApp(Reader r) {
  // The record is written out by hand because a directory built from the applications could not
  // name one the card lacks. It is 40 bytes long (70 26, then 38 bytes), hence "28" in the
  // expected repeat of the read.
  return profileCard(contactCard(
      r, R"({"sfi": 1, "records": ["702661124F07A000000003101050045649534187010161104F07A000000004101050024D43870102"]})",
      R"({"aid": "A0000000041010", "fci": {"50": "4D43", "87": "02"}, "gpo": {"format": 1, "aip": "1800", "afl": ""}})"));
}

// Builds the same rows for either contact protocol. The helpers add what differs on the wire, the
// Le byte and the follow-up commands of T=0, so a row describes the selection logic once.
std::vector<SelectionCase> contactCases(Reader r) {
  const bool t0 = r == Reader::ContactT0;
  const std::string pse = t0 ? kSelectPseT0 : kSelectPseT1;
  const std::string le = t0 ? "" : "00";
  // The AID is hex text, so its byte length is half the number of digits: A0000000031010 has 14
  // and gives 07, and on T=1 the result is 00A4040007A000000003101000. P2 is 00 for the first
  // occurrence and 02 for the next.
  auto select = [&](const std::string& aid, bool next = false) {
    char header[32];
    std::snprintf(header, sizeof header, "00A404%s%02zX", next ? "02" : "00", aid.size() / 2);
    return header + aid + le;
  };
  // On T=0 the data of a SELECT follow with GET RESPONSE; the warning's data after a 6C.
  auto withData = [&](Commands commands, const char* length) {
    // The GET RESPONSE goes after the last command passed in. A row with several answered commands
    // must therefore wrap them one by one and join the results. T=1 brings the data in the answer
    // itself, so nothing is added.
    if (t0) commands.push_back(std::string("00C00000") + length);
    return commands;
  };
  // A warning status does not tell the length, so the first GET RESPONSE asks with 00 and the
  // second with the length from the card. For "16" that is 00C0000000, then 00C0000016.
  auto warned = [&](Commands commands, const char* length) {
    if (t0) {
      commands.push_back("00C0000000");
      commands.push_back(std::string("00C00000") + length);
    }
    return commands;
  };
  // P2 0C is SFI 1 in the upper five bits plus 4 for "P1 is the record number": 1 * 8 + 4 = 12. On
  // T=0 the read is sent first with Le 00 and then again with the exact length.
  auto readRecord = [&](const char* length) {
    Commands c = {"00B2010C00"};
    if (t0) c.push_back(std::string("00B2010C") + length);
    return c;
  };
  // Keeps the order of the parts, which matters because runCase compares whole command lists.
  auto join = [](std::initializer_list<Commands> parts) {
    Commands all;
    for (const Commands& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // A stands before B although B has the better priority, so a result of {B, A} proves that the
  // list was sorted and not copied from the terminal's order.
  const std::vector<TerminalAid> aidsAB = {{kAidA}, {kAidB}};

  // The choice counts in the sorted list. In the first row priorities 02 and 01 put B at 0 and A
  // at 1, so choice 1 sends the SELECT of A and reads 16 bytes. Where the PSE is absent, an AID
  // can be selected twice: once to find the candidate and once as the final selection.
  return {
      {"PsePresentTwoByPriority", r, twoAppsWithPse, aidsAB, 0x00,
       join({withData({pse}, "17"), readRecord("28"), {"00B2020C00"}}), {kAidB, kAidA}, PROCESS_STATUS_CONTINUE,
       EMV_CANDIDATE_LIST, 1, withData({select(kAidA)}, "16"), PROCESS_STATUS_CONTINUE, EMV_APP_SELECTED},
      {"PseAbsentFallsBackToAids", r, twoAppsWithoutPse, aidsAB, 0x00,
       join({{pse}, withData({select(kAidA)}, "16"), withData({select(kAidB)}, "14")}), {kAidB, kAidA},
       PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST, 0, withData({select(kAidB)}, "14"), PROCESS_STATUS_CONTINUE,
       EMV_APP_SELECTED},
      {"BlockedApplicationNeverCandidate", r, blockedAWithoutPse, aidsAB, 0x00,
       join({{pse}, warned({select(kAidA)}, "16"), withData({select(kAidB)}, "14"), withData({select(kAidB)}, "14")}),
       {kAidB}, PROCESS_STATUS_CONTINUE, EMV_APP_SELECTED},
      {"OnlyCandidateBlockedAtFinalSelect", r, blockedAWithPse, {{kAidA}}, 0x00,
       join({withData({pse}, "17"), readRecord("16"), {"00B2020C00"}, warned({select(kAidA)}, "16")}), {},
       PROCESS_STATUS_ERROR, ERR_APP_BLOCKED},
      {"BlockedApplicationForCardLogQuery", r, blockedAWithPse, {{kAidA}}, 0x0A,
       join({withData({pse}, "17"), readRecord("16"), {"00B2020C00"}, warned({select(kAidA)}, "16")}), {kAidA},
       PROCESS_STATUS_CONTINUE, EMV_APP_SELECTED},
      {"BlockedCardAtPse", r, blockedCard, aidsAB, 0x00, {pse}, {}, PROCESS_STATUS_ERROR, ERR_CARD_BLOCKED},
      {"BlockedCardAtFirstAid", r, blockedAfterPse, aidsAB, 0x00, {pse, select(kAidA)}, {}, PROCESS_STATUS_ERROR,
       ERR_CARD_BLOCKED},
      {"PartialMatchTwoNextOccurrences", r, twoUnderOneRid, {{"A000000003"}}, 0x00,
       join({{pse}, withData({select("A000000003")}, "13"), withData({select("A000000003", true)}, "13"),
             {select("A000000003", true)}}),
       {kAidA, "A0000000032010"}, PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST, 1,
       withData({select("A0000000032010")}, "13"), PROCESS_STATUS_CONTINUE, EMV_APP_SELECTED},
      {"ExactMatchRefusesLongerNames", r, twoUnderOneRid, {{"A000000003", true}}, 0x00,
       join({{pse}, withData({select("A000000003")}, "13"), withData({select("A000000003", true)}, "13"),
             {select("A000000003", true)}}),
       {}, PROCESS_STATUS_ERROR, ERR_NO_APPLICATION},
      {"OneCandidateWithConfirmationPauses", r, [](Reader x) { return oneApp(x, "81"); }, {{kAidA}}, 0x00,
       join({withData({pse}, "17"), readRecord("16"), {"00B2020C00"}}), {kAidA}, PROCESS_STATUS_CONTINUE,
       EMV_CANDIDATE_LIST, 0, withData({select(kAidA)}, "16"), PROCESS_STATUS_CONTINUE, EMV_APP_SELECTED},
      {"OneCandidateSelectedAtOnce", r, [](Reader x) { return oneApp(x, "01"); }, {{kAidA}}, 0x00,
       join({withData({pse}, "17"), readRecord("16"), {"00B2020C00"}, withData({select(kAidA)}, "16")}), {kAidA},
       PROCESS_STATUS_CONTINUE, EMV_APP_SELECTED},
      {"FailingFinalSelectRemovedThenNext", r, directoryListsMissingApp, aidsAB, 0x00,
       join({withData({pse}, "17"), readRecord("28"), {"00B2020C00"}}), {kAidA, kAidB}, PROCESS_STATUS_CONTINUE,
       EMV_CANDIDATE_LIST, 0, {select(kAidA)}, PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST},
  };
}

class ContactSelection : public ::testing::TestWithParam<SelectionCase> {};

// Plays one row in up to two phases: execute, and, if the row has a choice, selectOneApp as the
// application would call it after showing the list.
void runCase(const SelectionCase& c) {
  SelectionRig rig;
  ASSERT_TRUE(rig.present(c.reader, c.card(c.reader)));
  rig.setAids(c.aids);
  rig.data().setTransactionType(c.transType);

  rig.step().execute();
  EXPECT_EQ(rig.commands(), c.commands);
  EXPECT_EQ(rig.data().getProcessStatus(), c.status);
  EXPECT_EQ(rig.data().getProcessInfo(), c.info);
  // A negative choice marks a row that is finished after execute, by a selected application or by
  // an error.
  if (c.choice < 0) {
    if (c.status == PROCESS_STATUS_CONTINUE) {
      EXPECT_EQ(rig.candidateAids(), c.candidates);
    }
    return;
  }
  EXPECT_EQ(rig.candidateAids(), c.candidates);
  // Without this the commands of execute would still head the list compared after the choice.
  rig.clearCommands();
  rig.data().selectedCandidate = static_cast<uint16_t>(c.choice);
  rig.step().selectOneApp();
  EXPECT_EQ(rig.commands(), c.commandsAfterChoice);
  EXPECT_EQ(rig.data().getProcessStatus(), c.statusAfterChoice);
  EXPECT_EQ(rig.data().getProcessInfo(), c.infoAfterChoice);
}

TEST_P(ContactSelection, CommandsCandidatesAndStatus) { runCase(GetParam()); }

// Both suites reuse the same row names; the prefixes T0 and T1 keep the resulting test names
// distinct.
INSTANTIATE_TEST_SUITE_P(T0, ContactSelection, ::testing::ValuesIn(contactCases(Reader::ContactT0)),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(T1, ContactSelection, ::testing::ValuesIn(contactCases(Reader::ContactT1)),
                         [](const auto& info) { return std::string(info.param.name); });

// After a candidate fails its final SELECT, the shortened list is offered again and the next choice
// is selected.
TEST(ContactSelectionRetry, ShortenedListOfferedAgain) {
  // A new rig and card for each protocol, so that the list shortened in the first pass is not the
  // start of the second.
  for (Reader r : {Reader::ContactT0, Reader::ContactT1}) {
    SCOPED_TRACE(selecttest::readerName(r));
    SelectionRig rig;
    ASSERT_TRUE(rig.present(r, directoryListsMissingApp(r)));
    rig.setAids({{kAidA}, {kAidB}});
    rig.step().execute();
    // A has priority 01 and stands first, but the card does not hold it, so this choice is bound
    // to fail its SELECT.
    rig.data().selectedCandidate = 0;
    rig.step().selectOneApp();
    ASSERT_EQ(rig.data().getProcessInfo(), EMV_CANDIDATE_LIST);
    EXPECT_EQ(rig.candidateAids(), std::vector<std::string>{kAidB});
    rig.clearCommands();
    rig.step().selectOneApp();  // the index still names the first entry, now B
    // B's FCI is 20 bytes long, hence the GET RESPONSE with 14 on T=0; T=1 needs the one command.
    const bool t0 = r == Reader::ContactT0;
    const Commands expected = t0 ? Commands{"00A4040007A0000000041010", "00C0000014"}
                                 : Commands{"00A4040007A000000004101000"};
    EXPECT_EQ(rig.commands(), expected);
    EXPECT_EQ(rig.data().getProcessStatus(), PROCESS_STATUS_CONTINUE);
    EXPECT_EQ(rig.data().getProcessInfo(), EMV_APP_SELECTED);
    // These values must be B's. Anything left over from the failed attempt with A would show here,
    // for instance priority 01 instead of 02.
    EXPECT_EQ(rig.tag(TAG_84), kAidB);
    EXPECT_EQ(rig.tag(TAG_4F), kAidB);
    EXPECT_EQ(rig.tag(TAG_50), "4D43");
    EXPECT_EQ(rig.tag(TAG_87), "02");
    EXPECT_EQ(rig.tag(TAG_9F39), "05");
  }
}

// ---- contactless -------------------------------------------------------------------------------

const char* const kMcApp = R"({"aid": "A0000000041010", "fci": {"50": "4D43", "87": "02"},
                               "gpo": {"format": 1, "aip": "1800", "afl": ""}})";
// Priority 01 beats the 02 of kMcApp, so this application is taken first although the card lists
// it second.
const char* const kMaestroApp = R"({"aid": "A0000000043060", "fci": {"50": "4D41455354524F", "87": "01"},
                                    "gpo": {"format": 1, "aip": "1800", "afl": ""}})";

// There is no choice to play here: in these rows the contactless step does not pause at the
// candidate list but selects the first by priority itself.
struct ContactlessCase {
  const char* name;
  std::function<std::shared_ptr<vcard::Card>()> card;
  std::vector<TerminalAid> aids;
  Commands commands;
  std::vector<std::string> candidates;  // after the step (selected one first in list order)
  int status, info;
  // Six bytes, with the card's status word in bytes 4 and 5: 0003006A811C carries 6A81. When no
  // application matches there is no status word to report, and those bytes are 0000.
  std::string errorIndication;  // DF8115, "" for not checked
  // One for the rows that end in error, none where an application is selected.
  int outcomeSignals;
};

void PrintTo(const ContactlessCase& c, std::ostream* os) { *os << c.name; }

class ContactlessSelection : public ::testing::TestWithParam<ContactlessCase> {};

// With a PPSE the AID is selected once, as the final selection. Without it the same SELECT appears
// twice, first to build the list and then to select from it.
const ContactlessCase kContactlessCases[] = {
    {"PpseOneCandidate", [] { return profileCard(contactlessCard("{}", kMcApp)); }, {{kAidB}},
     {kSelectPpse, "00A4040007A000000004101000"}, {kAidB}, PROCESS_STATUS_CONTINUE, EMV_APP_SELECTED, "", 0},
    {"PpseTwoCandidatesFirstByPriority",
     [] { return profileCard(contactlessCard("{}", std::string(kMcApp) + "," + kMaestroApp)); },
     {{kAidB}, {kAidMaestro}},
     {kSelectPpse, "00A4040007A000000004306000"}, {kAidMaestro, kAidB}, PROCESS_STATUS_CONTINUE, EMV_APP_SELECTED,
     "", 0},
    {"PpseAbsentFallsBackToAids", [] { return profileCard(contactlessCard("", kMcApp)); }, {{kAidB}},
     {kSelectPpse, "00A4040007A000000004101000", "00A4040007A000000004101000"}, {kAidB}, PROCESS_STATUS_CONTINUE,
     EMV_APP_SELECTED, "", 0},
    {"PpseBlockedCard",
     [] { return std::make_shared<ScriptCard>(Reader::Contactless, [](const std::string&) { return "6A81"; }); },
     {{kAidB}}, {kSelectPpse}, {}, PROCESS_STATUS_ERROR, ERR_CARD_BLOCKED, "0003006A811C", 1},
    {"PpseOtherStatusEnds",
     [] { return std::make_shared<ScriptCard>(Reader::Contactless, [](const std::string&) { return "6985"; }); },
     {{kAidB}}, {kSelectPpse}, {}, PROCESS_STATUS_ERROR, ERR_SELECT_FAILED, "00030069851C", 1},
    {"PpseNoMatchingEntry", [] { return profileCard(contactlessCard("{}", kMcApp)); }, {{kAidA}}, {kSelectPpse}, {},
     PROCESS_STATUS_ERROR, ERR_NO_APPLICATION, "000A0000001C", 1},
    {"FailingFinalSelectNextTaken",
     [] {
       // The PPSE names A0000000041010 with priority 01, which the card lacks, and A0000000043060
       // with 02, which it has. The first final SELECT fails and the second follows within the
       // same execute, where a contact card would pause at the list again.
       return profileCard(contactlessCard(
           R"({"fciTemplate": "6F3E840E325041592E5359532E4444463031A52CBF0C2961104F07A000000004101050024D4387010161154F07A000000004306050074D41455354524F870102"})",
           kMaestroApp));
     },
     {{kAidB}, {kAidMaestro}},
     {kSelectPpse, "00A4040007A000000004101000", "00A4040007A000000004306000"}, {kAidMaestro},
     PROCESS_STATUS_CONTINUE, EMV_APP_SELECTED, "", 0},
};

TEST_P(ContactlessSelection, CommandsCandidatesAndStatus) {
  const ContactlessCase& c = GetParam();
  SelectionRig rig;
  ASSERT_TRUE(rig.present(Reader::Contactless, c.card()));
  rig.setAids(c.aids);
  // A recognisable value: it must come back as the last three of the DF8116 bytes checked below,
  // 1C 00 followed by 000100.
  static const uint8_t kHoldTime[3] = {0x00, 0x01, 0x00};
  std::memcpy(rig.data().termParams.messageHoldTime, kHoldTime, sizeof kHoldTime);
  rig.step().execute();
  EXPECT_EQ(rig.commands(), c.commands);
  EXPECT_EQ(rig.data().getProcessStatus(), c.status);
  EXPECT_EQ(rig.data().getProcessInfo(), c.info);
  if (c.status != PROCESS_STATUS_ERROR) {
    EXPECT_EQ(rig.candidateAids(), c.candidates);
  }
  // Positions count hex digits, two to a byte, so digit 8 begins byte 5. Rows without an expected
  // error indication skip the outcome checks altogether.
  if (!c.errorIndication.empty()) {
    EXPECT_EQ(rig.tag(TAG_DF8115), c.errorIndication);
    const std::string outcome = rig.tag(TAG_DF8129);
    EXPECT_EQ(outcome.substr(0, 2), "40");         // END APPLICATION
    EXPECT_EQ(outcome.substr(8, 2), "90");         // byte 5: UI request on outcome (default 10 | 80)
    EXPECT_EQ(rig.tag(TAG_DF8116).substr(0, 10), "1C00000100");
  }
  EXPECT_EQ(selecttest::outcomeSignals(), c.outcomeSignals);
  // Holds for the whole table because the AIDs selected in it, A0000000041010 and A0000000043060,
  // both belong to kernel 2. A row selecting for another kernel would need its own expected value.
  if (c.status == PROCESS_STATUS_CONTINUE && c.info == EMV_APP_SELECTED) {
    EXPECT_EQ(rig.data().kernelID.load(), K2_MC);
    EXPECT_EQ(rig.tag(TAG_9F39), "07");
  }
}

INSTANTIATE_TEST_SUITE_P(Ppse, ContactlessSelection, ::testing::ValuesIn(kContactlessCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
