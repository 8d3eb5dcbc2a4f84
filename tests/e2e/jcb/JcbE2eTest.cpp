// JCB (kernel id 5) end to end: the bundled JCB cards tapped on the stand-in contactless reader
// and run through libChipKernel.so's exports, one emv_process_next a step. The reader's TTQ
// (9F66 byte 1 20) makes the pre-processing compare the amount with the contactless AID entry's
// limits: floor 20.00, CVM 50.00, contactless 100.00; terminal risk management compares the amount
// with the terminal floor limit 9F1B (20.00) of the same entry. Expected bytes are derived by hand from the
// cards' profiles.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/support/ContactlessTap.h"
#include "e2e/support/KernelExports.h"
#include "e2e/support/KernelRecorder.h"
#include "e2e/support/KernelSoTest.h"
#include "e2e/support/SimExchanges.h"
#include "store/EmvConstants.h"
#include "support/HexText.h"
#include "support/ParamName.h"

namespace {

using Bytes = std::vector<uint8_t>;
using e2e::Status;
using testsupport::caseName;
using testsupport::fromHex;
using Json = nlohmann::ordered_json;

// Asks for the library with signals off, the same setting the fixture passes to KernelSoTest. The
// two have to stay in step.
e2e::KernelExports& kernel() { return e2e::loadedKernel(e2e::Signals::Off); }

Bytes tlv(const std::string& tag, const std::string& valueHex) { return fromHex(testsupport::tlvHex(tag, valueHex)); }

// None means the case must end at its first pause without any issuer answer. Approve and Decline
// both require the kernel to stop for the issuer first.
enum class Online { None, Approve, Decline };

// The value (hex) of a data object of one-byte lengths inside the 77 template of an answer.
std::string valueIn(const std::string& answer, const std::string& tagHex) {
  // Positions count hexadecimal digits, so 4 is two bytes. This holds while the template length
  // takes one byte.
  size_t i = 4;  // past 77 and its length
  while (i + 4 <= answer.size()) {
    // Low five bits all set announce a second tag byte: 9F gives 1F, so 9F26 is read as four
    // digits, while 57 gives 17 and stays at two.
    const bool twoBytes = (std::stoul(answer.substr(i, 2), nullptr, 16) & 0x1F) == 0x1F;
    const std::string t = answer.substr(i, twoBytes ? 4 : 2);
    i += t.size();
    // The length byte counts bytes and the text has two digits for each, so 11 (17 bytes) becomes
    // 34 digits.
    const size_t length = std::stoul(answer.substr(i, 2), nullptr, 16) * 2;
    i += 2;
    if (t == tagHex) return answer.substr(i, length);
    i += length;
  }
  // The status word after the template does no harm: 9000 reads as tag 90 with length 00, and the
  // walk ends there. An absent tag gives the same result as an empty one.
  return "";
}

// One row of the transaction table: the card and amount to run, the answers the application gives
// at the pauses, then the state expected at the end. The last two fields have defaults, so most
// rows leave them out.
struct Case {
  const char* name;
  const char* profile;
  const char* amount;
  std::function<void(Json&)> change;  // of the card's profile
  Online online;                      // the issuer's answer when the kernel goes online
  // The pair of the last status record: the process status first, then its reason code. A row
  // ending in PROCESS_STATUS_ERROR also switches off the track 2 comparison at the end of the
  // test.
  Status end;
  const char* cid;  // 9F27 at the end, "" absent
  const char* ttq;  // 9F66 the card received, "" when no GPO was sent
  const char* tvr;
  const char* tsi;
  const char* cvmResults;  // 9F34
  int signature;           // emv_is_need_signature
  // Class, instruction, P1, P2 and the data length. The length makes a wrongly built data field
  // show up: 80AE50001D carries 29 bytes.
  std::vector<std::string> commands;  // first five bytes of each command
  const char* seen = "";              // in one of the card's observations
  bool onlinePin = false;             // the kernel asks for the online PIN before going online
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages in
// place of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class JcbE2e : public e2e::KernelSoTest, public ::testing::WithParamInterface<Case> {
 protected:
  JcbE2e() : e2e::KernelSoTest(e2e::Signals::Off) {}

  // ttq: the reader's TTQ byte 1 (20 online capable, 28 offline only).
  void configure(const char* ttq = "20") {
    // The terminal parameters go over as one string of concatenated data objects, in a single
    // call.
    Bytes terminal;
    for (const auto& [t, v] : std::vector<std::pair<const char*, const char*>>{
             {"9F66", ttq}, {"9F33", "E0F8C8"}, {"9F35", "22"}, {"9F1A", "0392"}, {"5F2A", "0392"},
             {"5F36", "00"}, {"9F40", "6000F0A001"}, {"EF04", "00"}}) {
      const Bytes item = tlv(t, v);
      terminal.insert(terminal.end(), item.begin(), item.end());
    }
    ASSERT_EQ(kernel().terminalParamSetTlv(terminal.data(), static_cast<int>(terminal.size())), 0);
    const Bytes noDrl = fromHex("00");
    ASSERT_EQ(kernel().setDrl(noDrl.data(), static_cast<unsigned>(noDrl.size())), 0);
    // Both lists are emptied first, so the entry added below is the one application the terminal
    // knows, whatever an earlier test configured.
    kernel().aidClear();
    kernel().contactlessAidClear();
    Bytes aid;
    // The amounts here come in two codings. 9F1B is binary, so 000007D0 is 2000, or 20.00; DF19,
    // DF20 and DF21 hold decimal digits, so 000000002000 is also 20.00. A changed floor limit has
    // to be written in both.
    for (const auto& [t, v] : std::vector<std::pair<const char*, const char*>>{
             {"9F06", "A0000000651010"}, {"DF01", "00"}, {"9F09", "0200"}, {"DF20", "000000010000"},
             {"DF19", "000000002000"}, {"9F1B", "000007D0"}, {"DF21", "000000005000"},
             {"DF11", "DC4000A800"}, {"DF12", "DC4004F800"},
             {"DF13", "0010000000"}, {"DF18", "01"}}) {
      const Bytes item = tlv(t, v);
      aid.insert(aid.end(), item.begin(), item.end());
    }
    ASSERT_EQ(kernel().contactlessAidAdd(aid.data(), static_cast<int>(aid.size())), 0);
  }

  static std::string tag(int t) { return kernel().tagHex(t, 64); }
};

// Runs one row from tap to end. Each runToPause call stops where the application has to answer or
// where the transaction is over, so the answers below must come in the order in which the kernel
// asks for them.
TEST_P(JcbE2e, Transaction) {
  const Case& c = GetParam();
  configure();
  e2e::loadCaKeys(kernel(), c.profile);
  std::shared_ptr<vcard::Card> card = e2e::loadCard(c.profile, c.change);
  e2e::tapAndStart(kernel(), card, c.amount);
  Status status = e2e::runToPause(kernel());
  // The PIN pause comes before the online pause, and a row may have both. The assertions stop the
  // test here because a later answer would otherwise go to the wrong pause.
  if (c.onlinePin) {
    ASSERT_EQ(status, (Status{PROCESS_STATUS_CONTINUE, EMV_ONLINE_ENC_PIN}));
    EXPECT_EQ(kernel().setOnlinePinEntered(1), 0);
    status = e2e::runToPause(kernel());
  }
  if (c.online != Online::None) {
    ASSERT_EQ(status, (Status{PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE}));
    // The response code is two ASCII characters: 3030 is "00" for approved and 3035 is "05" for
    // declined. The first argument below has to agree with it.
    const Bytes code = fromHex(c.online == Online::Approve ? "3030" : "3035");
    EXPECT_EQ(kernel().setOnlineResult(c.online == Online::Approve ? 1 : 0, code.data(), nullptr, 0), 0);
    status = e2e::runToPause(kernel());
  }
  // The kernel's data objects are read after the transaction has ended, so these checks also show
  // that the values outlive it, in the error rows too.
  EXPECT_EQ(status, c.end);
  EXPECT_EQ(tag(0x9F27), c.cid);
  EXPECT_EQ(tag(0x95), c.tvr);
  EXPECT_EQ(tag(0x9B), c.tsi);
  EXPECT_EQ(tag(0x9F34), c.cvmResults);
  EXPECT_EQ(kernel().isNeedSignature(), c.signature);
  EXPECT_EQ(e2e::commandHeads(), c.commands);
  EXPECT_TRUE(e2e::ledCalls().empty()) << "the card-read LED is ExpressPay's and PayPass's";
  std::string gpo;
  for (const std::string& seen : card->observations()) {
    // Applies to every row, including those that expect an error: an observation containing this
    // word fails the case.
    EXPECT_EQ(seen.find("refused"), std::string::npos) << seen;
    // A prefix match, since rfind with position 0 looks at the start alone. If several match, the
    // last one is kept.
    if (seen.rfind("GET PROCESSING OPTIONS ", 0) == 0) gpo = seen;
  }
  // Skips the five characters of "9F66=" and takes eight digits, the four bytes of the TTQ. No GPO
  // observation gives an empty string, which is what the rows stopped before GPO expect.
  EXPECT_EQ(gpo.empty() ? "" : gpo.substr(gpo.find("9F66=") + 5, 8), c.ttq);
  if (*c.seen != '\0') {
    bool found = false;
    for (const std::string& seen : card->observations()) found = found || seen.find(c.seen) != std::string::npos;
    EXPECT_TRUE(found) << c.seen;
  }
  // A mag-stripe answer the kernel took: it keeps the card's track 2 and cryptogram as sent.
  for (const e2e::Exchange& x : e2e::recordedExchanges(e2e::Transmit::Contactless)) {
    // Skips rows that end in an error, commands other than the mag-stripe one and answers without
    // 9000. The size test comes before the substr, whose start would wrap around on a shorter
    // response.
    if (c.end[0] == PROCESS_STATUS_ERROR || x.command.rfind("80D08000", 0) != 0 || x.response.size() < 4 ||
        x.response.substr(x.response.size() - 4) != "9000") {
      continue;
    }
    EXPECT_EQ(tag(0x57), valueIn(x.response, "57"));
    EXPECT_EQ(tag(0x9F26), valueIn(x.response, "9F26"));
    // The fixed value keeps the comparison above from passing on nothing: if both the answer and
    // the kernel lacked tag 57, two empty strings would be equal.
    EXPECT_EQ(valueIn(x.response, "57"), "3540599999991054D3012201000001234F");
  }
}

// SELECT of the payment directory and of the application, GPO, then five records. P2 of READ
// RECORD is the file number shifted left by three plus 4, so 0C, 14 and 1C are files 1, 2 and 3.
const std::vector<std::string> kEmvRead = {"00A404000E", "00A4040007", "80A800001E", "00B2010C00",
                                           "00B2011400", "00B2021400", "00B2011C00", "00B2021C00"};
// Works on a copy, so the shared list stays as it is for the next row.
std::vector<std::string> readThen(std::initializer_list<const char*> more) {
  std::vector<std::string> out = kEmvRead;
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// The amounts are chosen around the limits: 1000 is under all of them, 3000 is over the floor
// limit of 2000, 6000 is also over the CVM limit of 5000, and 10000 equals the contactless limit,
// which is already enough to be turned away.
std::vector<Case> emvCases() {
  // P1 of GENERATE AC is 50 for an offline approval with CDA and 90 for an online request with
  // CDA. The card may answer lower than asked: the 1800 row asks with 50 and gets cryptogram
  // information 00, a decline.
  const char* p = "jcb-emv-cda.json";
  // TTQ byte 2 follows the limits: over the floor limit it gains 80, over the CVM limit also 40,
  // hence C0 at 6000. In the online PIN row the CVM list starts with 00001388, or 5000; condition
  // 07 applies above that amount, so 6000 selects its first rule, 42, and the result is 420700.
  return {
      {"approved offline with CDA", p, "1000", {}, Online::None, {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE},
       "40", "20000000", "0000000000", "E800", "1F0302", 0, readThen({"80AE50001D"})},
      {"card risk decline over its own limit", p, "1800", {}, Online::None,
       {PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE}, "00", "20000000", "0000000000", "E800", "1F0302", 0,
       readThen({"80AE50001D"})},
      {"online approved over the floor limit", p, "3000", {}, Online::Approve,
       {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}, "80", "20800000", "0000008000", "E800", "1F0302", 0,
       readThen({"80AE90001D"})},
      {"online declined", p, "3000", {}, Online::Decline, {PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_ONLINE}, "80",
       "20800000", "0000008000", "E800", "1F0302", 0, readThen({"80AE90001D"})},
      {"CVM required: signature", p, "6000", {}, Online::Approve, {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE},
       "80", "20C00000", "0000008000", "E800", "1E0700", 1, readThen({"80AE90001D"})},
      // The PIN asked by the CVM list comes before the cryptogram: the card is still asked for it.
      {"CVM required: online PIN", p, "6000",
       [](Json& j) { j["applications"][0]["records"][2]["data"]["8E"] = "000013880000000042071E071F03"; },
       Online::Approve, {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}, "80", "20C00000", "0000048000", "E800",
       "420700", 0, readThen({"80AE90001D"}), "", true},
      {"at the contactless limit: another interface", p, "10000", {}, Online::None,
       {PROCESS_STATUS_ERROR, ERR_TRY_OTHER_INTERFACE}, "", "", "0000000000", "0000", "000000", 0,
       {"00A404000E", "00A4040007"}},
      {"CDA fails on a changed record", p, "1000",
       [](Json& j) { j["applications"][0]["records"][1]["data"]["5F28"] = "0840"; }, Online::None,
       {PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE}, "", "20000000", "0400000000", "8000", "000000", 0,
       kEmvRead},
      {"EMV mode without an AFL", p, "1000", [](Json& j) { j["applications"][0]["gpo"]["raw"] = "770482021980"; },
       Online::None, {PROCESS_STATUS_ERROR, ERR_TRY_OTHER_INTERFACE}, "", "20000000", "0000000000", "0000", "000000", 0,
       {"00A404000E", "00A4040007", "80A800001E"}},
      {"EMV mode with an empty AFL", p, "1000", [](Json& j) { j["applications"][0]["gpo"]["afl"] = ""; },
       Online::None, {PROCESS_STATUS_ERROR, ERR_GPO_FAILED}, "", "20000000", "0000000000", "0000", "000000", 0,
       {"00A404000E", "00A4040007", "80A800001E"}},
      {"GENERATE AC answer without its ATC", p, "1000",
       [](Json& j) { j["applications"][0]["generateAc"]["raw"] = "770F9F2701409F26081122334455667788"; },
       Online::None, {PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE}, "40", "20000000", "0000000000", "6800", "1F0302", 0,
       readThen({"80AE50001D"})},
      {"hostile GPO answer", p, "1000",
       [](Json& j) { j["applications"][0]["gpo"]["raw"] = "770A8202198094080801010010"; }, Online::None,
       {PROCESS_STATUS_ERROR, ERR_GPO_FAILED}, "", "20000000", "0000000000", "0000", "000000", 0,
       {"00A404000E", "00A4040007", "80A800001E"}},
  };
}

INSTANTIATE_TEST_SUITE_P(EmvMode, JcbE2e, ::testing::ValuesIn(emvCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return caseName(info.param.name); });

// Three records instead of five, then the mag-stripe command in place of GENERATE AC. Its data
// length, 25, is 37 bytes.
const std::vector<std::string> kMagstripe = {"00A404000E", "00A4040007", "80A8000018", "00B2010C00",
                                             "00B2011400", "00B2021400", "80D0800025"};

// There is no GENERATE AC in this mode, so 9F27 is absent and the TVR, TSI and CVM results stay
// zero, even at 3000, where the TTQ does show the floor limit exceeded. An amount of 1000 goes
// online here, though the EMV card approves it offline.
std::vector<Case> magstripeCases() {
  const char* p = "jcb-magstripe.json";
  // In the row with the card's own DOL the command carries 6 + 2 + 4 bytes for 9F02, 9F1A and
  // 9F37, which is why its length is 0C. The malformed answers all end in ERR_READ_APP_DATA after
  // the command was sent; the card without an AFL gets the same error before it.
  return {
      {"online approved", p, "1000", {}, Online::Approve, {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}, "",
       "20000000", "0000000000", "0000", "000000", 0, kMagstripe},
      {"online declined", p, "3000", {}, Online::Decline, {PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_ONLINE}, "",
       "20800000", "0000000000", "0000", "000000", 0, kMagstripe},
      {"the card's own mag-stripe DOL", p, "1000",
       [](Json& j) { j["applications"][0]["records"][0]["data"]["9F5C"] = "9F02069F1A029F3704"; }, Online::Approve,
       {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}, "", "20000000", "0000000000", "0000", "000000", 0,
       {"00A404000E", "00A4040007", "80A8000018", "00B2010C00", "00B2011400", "00B2021400", "80D080000C"},
       "MAG-STRIPE 9F02=000000001000 9F1A=0392 9F37="},
      {"mag-stripe command refused", p, "1000",
       [](Json& j) { j["applications"][0]["forcedStatus"] = {{"80D080", "6985"}}; }, Online::None,
       {PROCESS_STATUS_ERROR, ERR_READ_APP_DATA}, "", "20000000", "0000000000", "0000", "000000", 0, kMagstripe},
      {"mag-stripe card without an AFL: no mag-stripe command", p, "1000",
       [](Json& j) { j["applications"][0]["gpo"]["raw"] = "770482020000"; }, Online::None,
       {PROCESS_STATUS_ERROR, ERR_READ_APP_DATA}, "", "20000000", "0000000000", "0000", "000000", 0,
       {"00A404000E", "00A4040007", "80A8000018"}},
      {"mag-stripe answer running past its template", p, "1000",
       [](Json& j) { j["applications"][0]["jcb"]["magstripe"]["raw"] = "770657115413"; }, Online::None,
       {PROCESS_STATUS_ERROR, ERR_READ_APP_DATA}, "", "20000000", "0000000000", "0000", "000000", 0, kMagstripe},
      {"mag-stripe answer with an overlong track 2", p, "1000",
       [](Json& j) {
         j["applications"][0]["jcb"]["magstripe"]["raw"] = "771657143540599999991054D3012201000001234F0000";
       },
       Online::None, {PROCESS_STATUS_ERROR, ERR_READ_APP_DATA}, "", "20000000", "0000000000", "0000", "000000", 0,
       kMagstripe},
      {"mag-stripe answer without track 2", p, "1000",
       [](Json& j) { j["applications"][0]["jcb"]["magstripe"]["raw"] = "77049F360200AA"; }, Online::None,
       {PROCESS_STATUS_ERROR, ERR_READ_APP_DATA}, "", "20000000", "0000000000", "0000", "000000", 0, kMagstripe},
  };
}

INSTANTIATE_TEST_SUITE_P(Magstripe, JcbE2e, ::testing::ValuesIn(magstripeCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return caseName(info.param.name); });

// An offline-only reader refuses a contactless transaction over its floor limit before GPO; under
// it the card approves offline.
TEST_F(JcbE2e, OfflineOnlyReader) {
  // A plain TEST_F has no parameter, so GetParam cannot be used here and the rows are local.
  struct Row {
    const char* amount;
    Status end;
    std::vector<std::string> commands;
  };
  const Row rows[] = {
      {"3000", {PROCESS_STATUS_ERROR, ERR_TRY_OTHER_INTERFACE}, {"00A404000E", "00A4040007"}},
      {"1000", {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}, readThen({"80AE50001D"})},
  };
  // Configured once: parameters and keys serve both taps, and what changes between the rows is the
  // amount.
  configure("28");
  e2e::loadCaKeys(kernel(), "jcb-emv-cda.json");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.amount);
    e2e::tapAndStart(kernel(), e2e::loadCard("jcb-emv-cda.json"), r.amount);
    EXPECT_EQ(e2e::runToPause(kernel()), r.end);
    EXPECT_EQ(e2e::commandHeads(), r.commands);
    // Closes the contactless reader so that the next row begins with a new tap. Each expected list
    // starts at the first SELECT.
    kernel().closeReader(2);
  }
}

// The card leaves the field after answering `answered` commands: the command that finds no card
// ends the transaction with a card command error.
struct LeavingCase {
  const char* name;
  const char* profile;
  // The command list has one entry more than this number, because the command that found no card
  // was still sent: 2 answered means 3 recorded.
  int answered;
  std::vector<std::string> commands;  // the ones the card answered, then the one that failed
};

// Takes over configure from the parameterized fixture but gets a suite name of its own; its test
// is a plain TEST_F without a parameter.
class JcbCardLeaves : public JcbE2e {};

TEST_F(JcbCardLeaves, EndsWithACardCommandError) {
  const LeavingCase cases[] = {
      {"at GET PROCESSING OPTIONS", "jcb-emv-cda.json", 2, {"00A404000E", "00A4040007", "80A800001E"}},
      {"during the records", "jcb-emv-cda.json", 4,
       {"00A404000E", "00A4040007", "80A800001E", "00B2010C00", "00B2011400"}},
      {"at GENERATE AC", "jcb-emv-cda.json", 8, readThen({"80AE50001D"})},
      {"at the mag-stripe command", "jcb-magstripe.json", 6, kMagstripe},
  };
  configure();
  for (const LeavingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Loaded inside the loop because the rows use different profiles.
    e2e::loadCaKeys(kernel(), c.profile);
    // 1000 is under every limit, so no amount check ends the transaction before the command at
    // which the card is meant to be gone.
    e2e::tapAndStart(kernel(), vcard::leavingFieldAfter(e2e::loadCard(c.profile), c.answered), "1000");
    EXPECT_EQ(e2e::runToPause(kernel()), (Status{PROCESS_STATUS_ERROR, ERR_CARD_COMMAND}));
    EXPECT_EQ(e2e::commandHeads(), c.commands);
    kernel().closeReader(2);
  }
}

}  // namespace
