// ExpressPay (kernel id 4) end to end: the bundled ExpressPay cards tapped on the stand-in
// contactless reader and run through libChipKernel.so's exports. The reader's ExpressPay
// parameters (9F6D, 9F6E) come with its AID entry; the rows configure it in the contact AID table
// and leave the contactless table empty (one test lists it in the contactless table). Limits:
// floor 20.00, CVM 50.00, contactless 100.00 (the dynamic reader limits' default entry carries
// them). Expected bytes are derived by hand from the cards' profiles.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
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

e2e::KernelExports& kernel() { return e2e::loadedKernel(e2e::Signals::Off); }

Bytes tlv(const std::string& tag, const std::string& valueHex) { return fromHex(testsupport::tlvHex(tag, valueHex)); }

void add(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

enum class Online { None, Approve, Decline };

struct Case {
  const char* name;
  const char* profile;
  const char* amount;
  std::function<void(Json&)> change;  // of the card's profile
  const char* readerCaps;             // 9F6E of the AID entry
  const char* readerEmv;              // 9F6D of the AID entry
  std::vector<Status> pauses;         // the pauses on the way, in order
  Online online;
  Status end;
  const char* cid;  // 9F27 at the end, "" absent
  const char* tvr;
  const char* tsi;
  const char* cvmResults;  // 9F34
  std::vector<std::string> commands;  // first five bytes of each command
  bool cardReadSignal = true;         // GENERATE AC answered: the LED tells the card is read
  const char* gpoSeen = "";           // in what the card saw of GET PROCESSING OPTIONS
  const char* drlSetOne = "";         // limits of a DRL entry for set id 01 (contactless, floor, CVM)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kCardReadSignal = {"led_open() = 0", "led_on(1) = 0", "led_off(1) = 0",
                                                  "led_close() = 0"};

class ExpressPayRig : public e2e::KernelSoTest {
 protected:
  ExpressPayRig() : e2e::KernelSoTest(e2e::Signals::Off) {}

  // A see-phone end lasts in the kernel until a transaction completes, as at a terminal where the
  // next customer's tap follows: each test starts after a completed one.
  void SetUp() override {
    e2e::KernelSoTest::SetUp();
    const char* p = "expresspay-emv-cda.json";
    configure("40600000", "C0");
    e2e::loadCaKeys(kernel(), p);
    e2e::tapAndStart(kernel(), e2e::loadCard(p), "1000");
    ASSERT_EQ(e2e::runToPause(kernel()), (Status{PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}));
    kernel().closeReader(2);
  }

  enum class Table { Contact, Contactless };
  void configure(const char* readerCaps, const char* readerEmv, const std::string& drlSetOne = "",
                 Table table = Table::Contact) {
    Bytes terminal;
    for (const auto& [t, v] : std::vector<std::pair<const char*, const char*>>{
             {"9F33", "E0F8C8"}, {"9F35", "22"}, {"9F1A", "0840"}, {"5F2A", "0840"}, {"5F36", "02"},
             {"9F40", "6000F0A001"}, {"EF04", "00"}}) {
      add(terminal, tlv(t, v));
    }
    ASSERT_EQ(kernel().terminalParamSetTlv(terminal.data(), static_cast<int>(terminal.size())), 0);
    // The default entry (no program id) of the dynamic reader limits.
    const std::string entry = std::string("01") + std::string(32, '0') + "00" + "0000" + "01000000010000" +
                              "01000000002000" + "01000000005000";
    // An entry of program id length 1 for the card's DRL set id (9F70 byte 2, low nibble) 01.
    const std::string setOne = drlSetOne.empty() ? ""
                               : std::string("01") + "01" + std::string(30, '0') + "01" + "0000" + "01" +
                                     drlSetOne.substr(0, 12) + "01" + drlSetOne.substr(12, 12) + "01" +
                                     drlSetOne.substr(24, 12);
    const Bytes drl = fromHex("01" + entry + setOne);  // enabled, then the entries
    ASSERT_EQ(kernel().setDrl(drl.data(), static_cast<unsigned>(drl.size())), 0);
    kernel().contactlessAidClear();
    kernel().aidClear();
    Bytes aid;
    for (const auto& [t, v] : std::vector<std::pair<const char*, const char*>>{
             {"9F06", "A00000002501"}, {"DF01", "00"}, {"9F09", "0001"}, {"DF20", "000000010000"},
             {"DF19", "000000002000"}, {"DF21", "000000005000"}, {"DF11", "DC4000A800"}, {"DF12", "DC4004F800"},
             {"DF13", "0010000000"}, {"DF18", "01"}, {"9F6D", readerEmv}, {"9F6E", readerCaps}}) {
      add(aid, tlv(t, v));
    }
    if (table == Table::Contact) {
      ASSERT_EQ(kernel().aidAdd(aid.data(), static_cast<int>(aid.size())), 0);
    } else {
      ASSERT_EQ(kernel().contactlessAidAdd(aid.data(), static_cast<int>(aid.size())), 0);
    }
  }

  // Answers a pause as the application does: the online PIN is entered, the issuer answers.
  Status answer(const Status& pause, Online online) {
    if (pause[1] == EMV_ONLINE_ENC_PIN) {
      kernel().setOnlinePinEntered(1);
    } else if (pause[1] == EMV_PROCESS_ONLINE) {
      const Bytes code = fromHex(online == Online::Approve ? "3030" : "3035");
      EXPECT_EQ(kernel().setOnlineResult(online == Online::Approve ? 1 : 0, code.data(), nullptr, 0), 0);
    }
    return e2e::runToPause(kernel());
  }

  static std::string tag(int t) { return kernel().tagHex(t, 64); }
};

class ExpressPayE2e : public ExpressPayRig, public ::testing::WithParamInterface<Case> {};

TEST_P(ExpressPayE2e, Transaction) {
  const Case& c = GetParam();
  configure(c.readerCaps, c.readerEmv, c.drlSetOne);
  e2e::loadCaKeys(kernel(), c.profile);
  std::shared_ptr<vcard::Card> card = e2e::loadCard(c.profile, c.change);
  e2e::tapAndStart(kernel(), card, c.amount);
  Status status = e2e::runToPause(kernel());
  for (const Status& pause : c.pauses) {
    EXPECT_EQ(status, pause);
    status = answer(status, c.online);
  }
  EXPECT_EQ(status, c.end);
  EXPECT_EQ(tag(0x9F27), c.cid);
  EXPECT_EQ(tag(0x95), c.tvr);
  EXPECT_EQ(tag(0x9B), c.tsi);
  EXPECT_EQ(tag(0x9F34), c.cvmResults);
  EXPECT_EQ(tag(0x9F35), "22") << "the terminal type is changed only for the PDOL data";
  EXPECT_EQ(e2e::commandHeads(), c.commands);
  EXPECT_EQ(e2e::ledCalls(), c.cardReadSignal ? kCardReadSignal : std::vector<std::string>());
  for (const std::string& seen : card->observations()) {
    EXPECT_EQ(seen.find("refused"), std::string::npos) << seen;
  }
  if (*c.gpoSeen != '\0') {
    ASSERT_FALSE(card->observations().empty());
    EXPECT_NE(card->observations().front().find(c.gpoSeen), std::string::npos) << card->observations().front();
  }
}

const char kReaderCaps[] = "40600000";  // online PIN and signature, online capable
const char kReaderEmv[] = "C0";         // EMV mode

const std::vector<std::string> kRead = {"00A404000E", "00A4040006", "80A800001F", "00B2010C00",
                                        "00B2011400", "00B2021400", "00B2011C00", "00B2021C00"};
std::vector<std::string> readThenFrom(std::vector<std::string> out, std::initializer_list<const char*> more) {
  out.insert(out.end(), more.begin(), more.end());
  return out;
}
// The same reading with a PDOL without 9F6E (4 bytes fewer).
const std::vector<std::string> kReadShortPdol =
    readThenFrom({"00A404000E", "00A4040006", "80A800001B"},
                 {"00B2010C00", "00B2011400", "00B2021400", "00B2011C00", "00B2021C00"});
std::vector<std::string> readThen(std::initializer_list<const char*> more) {
  std::vector<std::string> out = kRead;
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

const Status kOnline{PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE};

std::vector<Case> emvCases() {
  const char* p = "expresspay-emv-cda.json";
  return {
      {"approved offline with CDA", p, "1000", {}, kReaderCaps, kReaderEmv, {}, Online::None,
       {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}, "40", "0000000000", "A800", "1F0302",
       readThen({"80AE50001D"})},
      {"card risk decline over its own limit", p, "1800", {}, kReaderCaps, kReaderEmv, {}, Online::None,
       {PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE}, "00", "0000000000", "A800", "1F0302",
       readThen({"80AE50001D"})},
      {"online approved over the floor limit", p, "3000", {}, kReaderCaps, kReaderEmv, {kOnline}, Online::Approve,
       {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}, "80", "0000008000", "A800", "1F0302",
       readThen({"80AE90001D"})},
      {"online declined", p, "3000", {}, kReaderCaps, kReaderEmv, {kOnline}, Online::Decline,
       {PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_ONLINE}, "80", "0000008000", "A800", "1F0302",
       readThen({"80AE90001D"})},
      {"CVM required: online PIN", p, "6000", {}, kReaderCaps, kReaderEmv,
       {{PROCESS_STATUS_CONTINUE, EMV_ONLINE_ENC_PIN}, kOnline}, Online::Approve,
       {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}, "80", "0000048000", "E800", "420300",
       readThen({"80AE90001D"}),
       true, "9F6E=40604000"},
      {"reader capabilities with bits the reader must not send", p, "1000", {}, "40603F00", kReaderEmv, {},
       Online::None, {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}, "40", "0000000000", "A800", "1F0302",
       readThen({"80AE50001D"}), true, "9F6E=40600000"},
      {"CVM required on a reader without online PIN: signature", p, "6000", {}, "40200000", kReaderEmv, {kOnline},
       Online::Approve, {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}, "80", "0000008000", "E800", "1E0300",
       readThen({"80AE90001D"}), true, "9F6E=40204000"},
      {"GENERATE AC answer without its ATC", p, "1000",
       [](Json& j) { j["applications"][0]["generateAc"]["raw"] = "770F9F2701409F26081122334455667788"; },
       kReaderCaps, kReaderEmv, {}, Online::None, {PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE}, "40", "0000000000",
       "2800", "1F0302", readThen({"80AE50001D"})},
      {"GENERATE AC answer without its ATC on a reader that sends to contact", p, "1000",
       [](Json& j) { j["applications"][0]["generateAc"]["raw"] = "770F9F2701409F26081122334455667788"; },
       "C0600000", kReaderEmv, {}, Online::None, {PROCESS_STATUS_ERROR, ERR_CONTACTLESS_TERMINATED}, "40",
       "0000000000", "2800", "1F0302", readThen({"80AE50001D"})},
      {"mag-stripe GENERATE AC with another ATC than GET DATA gave", "expresspay-magstripe.json", "1000",
       [](Json& j) { j["applications"][0]["generateAc"]["raw"] = "800B8000001122334455667788"; }, kReaderCaps,
       kReaderEmv, {}, Online::None, {PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE}, "80", "8000000000", "2800", "1F0302",
       {"00A404000E", "00A4040006", "80A800001F", "00B2010C00", "00B2011400", "00B2021400", "80CA9F3600",
       "80AE80001D"}},
      {"over the contactless limit", p, "10001", {}, kReaderCaps, kReaderEmv, {}, Online::None,
       {PROCESS_STATUS_ERROR, ERR_AMOUNT_OVER_LIMIT}, "", "0000000000", "0000", "000000", kRead, false},
      {"over the limit on a reader that sends to contact", p, "10001", {}, "C0600000", kReaderEmv, {}, Online::None,
       {PROCESS_STATUS_ERROR, ERR_CONTACTLESS_TERMINATED}, "", "0000000000", "0000", "000000", kRead, false},
      {"CDA fails on a changed record", p, "1000",
       [](Json& j) { j["applications"][0]["records"][1]["data"]["5F28"] = "0826"; }, kReaderCaps, kReaderEmv, {},
       Online::None, {PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE}, "40", "0400000000", "2800", "1F0302",
       readThen({"80AE50001D"})},
      {"hostile GPO answer", p, "1000",
       [](Json& j) { j["applications"][0]["gpo"]["raw"] = "770A8202198094080801010010"; }, kReaderCaps, kReaderEmv,
       {}, Online::None, {PROCESS_STATUS_ERROR, ERR_GPO_FAILED}, "", "0000000000", "0000", "000000",
       {"00A404000E", "00A4040006", "80A800001F"}, false},
      {"GENERATE AC refused 6984: see phone", p, "1000",
       [](Json& j) { j["applications"][0]["forcedStatus"] = {{"80AE", "6984"}}; }, kReaderCaps, kReaderEmv, {},
       Online::None, {PROCESS_STATUS_ERROR, ERR_SEE_PHONE}, "", "0000000000", "0800", "1F0302",
       readThen({"80AE50001D"}), false},
      {"offline-only reader, default codes match: AAC", p, "3000", {}, "40608000", kReaderEmv, {}, Online::None,
       {PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE}, "00", "8000008000", "A800", "1F0302",
       readThen({"80AE00001D"})},
      // Mag-stripe mode by the reader's choice: only an ARQC goes on, the card's TC declines.
      {"EMV card on a reader without EMV mode", p, "1000", {}, kReaderCaps, "40", {}, Online::None,
       {PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE}, "40", "0000000000", "2800", "1F0302",
       readThen({"80CA9F3600", "80AE50001D"})},
      {"AFL entry with the low bits of its SFI byte set", p, "1000",
       [](Json& j) { j["applications"][0]["gpo"]["raw"] = "770E8202198094080901010010010201"; }, kReaderCaps,
       kReaderEmv, {},
       Online::None, {PROCESS_STATUS_ERROR, ERR_READ_APP_DATA}, "", "0000000000", "0000", "000000",
       {"00A404000E", "00A4040006", "80A800001F"}, false},
      {"PDOL without 9F6E: the terminal type carries the reader capabilities", p, "1000",
       [](Json& j) { j["applications"][0]["fci"]["9F38"] = "9F35019F02069F03069F1A025F2A029A039C019F3704"; },
       kReaderCaps, kReaderEmv, {}, Online::None, {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}, "40",
       "0000000000", "A800", "1F0302", readThenFrom(kReadShortPdol, {"80AE50001D"}), true,
       "GET PROCESSING OPTIONS 9F35=E2 9F02="},
      {"PDOL without 9F6E, CVM required: the terminal type carries it too", p, "6000",
       [](Json& j) { j["applications"][0]["fci"]["9F38"] = "9F35019F02069F03069F1A025F2A029A039C019F3704"; },
       kReaderCaps, kReaderEmv, {{PROCESS_STATUS_CONTINUE, EMV_ONLINE_ENC_PIN}, kOnline}, Online::Approve,
       {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}, "80", "0000048000", "E800", "420300",
       readThenFrom(kReadShortPdol, {"80AE90001D"}), true, "GET PROCESSING OPTIONS 9F35=EA 9F02="},
      {"DRL entry of the card's set id: its own contactless limit", p, "2500",
       [](Json& j) { j["applications"][0]["records"][2]["data"]["9F70"] = "0001"; }, kReaderCaps, kReaderEmv, {},
       Online::None, {PROCESS_STATUS_ERROR, ERR_AMOUNT_OVER_LIMIT}, "", "0000000000", "0000", "000000", kRead, false,
       "", "000000002000" "000000001000" "000000001500"},
      {"DRL entry of the card's set id: its own CVM limit", p, "1600",
       [](Json& j) { j["applications"][0]["records"][2]["data"]["9F70"] = "0001"; }, kReaderCaps, kReaderEmv,
       {{PROCESS_STATUS_CONTINUE, EMV_ONLINE_ENC_PIN}, kOnline}, Online::Approve,
       {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}, "80", "0000048000", "E800", "420300",
       readThen({"80AE90001D"}),
       true, "",
       "000000002000" "000000001000" "000000001500"},
  };
}

INSTANTIATE_TEST_SUITE_P(EmvMode, ExpressPayE2e, ::testing::ValuesIn(emvCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return caseName(info.param.name); });

std::vector<Case> mobileCases() {
  const char* p = "expresspay-mobile.json";
  auto always = [](Json& j) { j["applications"][0]["expresspay"]["mobileCvm"]["when"] = "always"; };
  auto verified = [](Json& j) { j["applications"][0]["expresspay"]["mobileCvm"]["verifiedOnPhone"] = true; };
  return {
      {"under the CVM limit: no CVM", p, "1000", {}, kReaderCaps, kReaderEmv, {}, Online::None,
       {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}, "40", "0000000000", "A800", "1F0302",
       readThen({"80AE50001D"})},
      {"CVM required, not verified on the phone: see phone", p, "6000", {}, kReaderCaps, kReaderEmv, {}, Online::None,
       {PROCESS_STATUS_ERROR, ERR_SEE_PHONE}, "", "0000000000", "0000", "410001", kRead, false},
      {"CVM required, verified on the phone", p, "6000", verified, kReaderCaps, kReaderEmv, {kOnline},
       Online::Approve, {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}, "80", "0000008000", "E800", "410002",
       readThen({"80AE90001D"})},
      {"CVM required: mobile CVM and signature", p, "6000",
       [](Json& j) {
         j["applications"][0]["records"][2]["data"]["8E"] = "00000000000000000300";
         j["applications"][0]["expresspay"]["mobileCvm"]["verifiedOnPhone"] = true;
       },
       "40A00000", kReaderEmv, {kOnline}, Online::Approve, {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}, "80",
       "0000008000", "E800", "030000", readThen({"80AE90001D"})},
      {"CVM required: mobile CVM and signature on a reader without either: CVM failed", p, "6000",
       [](Json& j) {
         j["applications"][0]["records"][2]["data"]["8E"] = "00000000000000000300";
         j["applications"][0]["expresspay"]["mobileCvm"]["verifiedOnPhone"] = true;
       },
       "40400000", kReaderEmv, {kOnline}, Online::Approve, {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}, "80",
       "0000808000", "E800", "3F0001", readThen({"80AE90001D"})},
      {"phone with its CVM blocked", p, "1000",
       [](Json& j) {
         j["applications"][0].erase("expresspay");
         j["applications"][0]["gpo"]["extra"] = {{"9F71", "3F0003"}};
       },
       kReaderCaps, kReaderEmv, {}, Online::None, {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}, "40",
       "0000200000", "A800", "1F0302", readThen({"80AE50001D"})},
      {"phone asking for its CVM on every tap: see phone", p, "1000", always, kReaderCaps, kReaderEmv, {},
       Online::None, {PROCESS_STATUS_ERROR, ERR_SEE_PHONE}, "", "0000000000", "0000", "000000", kRead, false},
  };
}

INSTANTIATE_TEST_SUITE_P(Mobile, ExpressPayE2e, ::testing::ValuesIn(mobileCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return caseName(info.param.name); });

// See phone, then the second tap of the same phone after the holder verified on it: the phone
// reports its CVM done (9F71 01 00 02) and the transaction goes on to the issuer.
TEST_F(ExpressPayRig, SecondTapAfterSeePhoneGoesOnline) {
  const char* p = "expresspay-mobile.json";
  configure(kReaderCaps, kReaderEmv);
  e2e::loadCaKeys(kernel(), p);
  std::shared_ptr<vcard::Card> phone = e2e::loadCard(p);
  e2e::tapAndStart(kernel(), phone, "6000");
  EXPECT_EQ(e2e::runToPause(kernel()), (Status{PROCESS_STATUS_ERROR, ERR_SEE_PHONE}));
  EXPECT_EQ(tag(0x9F71), "010001");
  kernel().closeReader(2);

  e2e::tapAndStart(kernel(), phone, "6000");
  EXPECT_EQ(e2e::runToPause(kernel()), kOnline);
  EXPECT_EQ(tag(0x9F71), "010002");
  EXPECT_EQ(tag(0x9F34), "410002");
  EXPECT_EQ(answer(kOnline, Online::Approve), (Status{PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}));
  EXPECT_EQ(e2e::commandHeads(), readThen({"80AE90001D"}));
  const std::vector<std::string> seen = phone->observations();
  ASSERT_EQ(seen.size(), 3u);  // GPO, GPO, GENERATE AC
  EXPECT_NE(seen[0].find("9F6E=40604000"), std::string::npos) << seen[0];
  EXPECT_NE(seen[1].find("9F6E=40604000"), std::string::npos) << seen[1];
  kernel().closeReader(2);

  // The completed transaction ends the see-phone state: another phone not yet verified sees phone.
  e2e::tapAndStart(kernel(), e2e::loadCard(p), "6000");
  EXPECT_EQ(e2e::runToPause(kernel()), (Status{PROCESS_STATUS_ERROR, ERR_SEE_PHONE}));
}

// The card leaves the field after answering `answered` commands: the command that finds no card
// ends the transaction with a card command error, whichever step sent it.
struct LeavingCase {
  const char* name;
  int answered;
  std::vector<std::string> commands;  // the ones the card answered, then the one that failed
  const char* outcome = "";           // DF8129 bytes 1-2 where the step sets them
};

void PrintTo(const LeavingCase& c, std::ostream* os) { *os << c.name; }

class ExpressPayCardLeaves : public ExpressPayRig, public ::testing::WithParamInterface<LeavingCase> {};

TEST_P(ExpressPayCardLeaves, EndsWithACardCommandError) {
  const LeavingCase& c = GetParam();
  const char* p = "expresspay-emv-cda.json";
  configure(kReaderCaps, kReaderEmv);
  e2e::loadCaKeys(kernel(), p);
  e2e::tapAndStart(kernel(), vcard::leavingFieldAfter(e2e::loadCard(p), c.answered), "1000");
  EXPECT_EQ(e2e::runToPause(kernel()), (Status{PROCESS_STATUS_ERROR, ERR_CARD_COMMAND}));
  EXPECT_EQ(e2e::commandHeads(), c.commands);
  EXPECT_TRUE(e2e::ledCalls().empty());
  if (*c.outcome != '\0') {
    // A failed GPO exchange asks for the card again (try again, start B), the transmission error
    // in the error indication's first byte.
    EXPECT_EQ(tag(0xDF8129).substr(0, 4), c.outcome);
    EXPECT_EQ(tag(0xDF8115).substr(0, 2), "02");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressPayCardLeaves,
    ::testing::Values(LeavingCase{"at GET PROCESSING OPTIONS", 2, {"00A404000E", "00A4040006", "80A800001F"}, "7010"},
                      LeavingCase{"during the records", 4,
                                  {"00A404000E", "00A4040006", "80A800001F", "00B2010C00", "00B2011400"}},
                      LeavingCase{"at GENERATE AC", 8, readThen({"80AE50001D"})}),
    [](const ::testing::TestParamInfo<LeavingCase>& info) { return caseName(info.param.name); });

// A card that refused GENERATE AC with 6984 (see phone) and does so again on the second tap: the
// see-phone end is not repeated.
TEST_F(ExpressPayRig, SecondRefusalAfterSeePhoneEndsTheTransaction) {
  const char* p = "expresspay-emv-cda.json";
  configure(kReaderCaps, kReaderEmv);
  e2e::loadCaKeys(kernel(), p);
  std::shared_ptr<vcard::Card> card =
      e2e::loadCard(p, [](Json& j) { j["applications"][0]["forcedStatus"] = {{"80AE", "6984"}}; });
  e2e::tapAndStart(kernel(), card, "1000");
  EXPECT_EQ(e2e::runToPause(kernel()), (Status{PROCESS_STATUS_ERROR, ERR_SEE_PHONE}));
  kernel().closeReader(2);
  e2e::tapAndStart(kernel(), card, "1000");
  EXPECT_EQ(e2e::runToPause(kernel()), (Status{PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE}));
  EXPECT_EQ(e2e::commandHeads(), readThen({"80AE50001D"}));
}

// Mag-stripe mode: the pseudo tracks carry what the card answered. Expected images are assembled
// here from the recorded exchanges: the unpredictable number sent in GENERATE AC (00 00 YY MM),
// the cryptogram and the ATC the card answered.
struct MagstripeCase {
  const char* name;
  const char* amount;
  Online online;
  Status end;
  const char* cid;
  const char* tvr;
  std::function<void(Json&)> change = {};           // of the card's profile
  std::string pan15 = "374245001771002";            // the PAN field of both tracks
  std::string name21 = "EXPRESS/MAGNET       ";     // the name field of track 1
};

void PrintTo(const MagstripeCase& c, std::ostream* os) { *os << c.name; }

class ExpressPayMagstripe : public ExpressPayRig, public ::testing::WithParamInterface<MagstripeCase> {};

std::string digits(unsigned long value, int width) {
  std::string text = std::to_string(value);
  return text.size() >= static_cast<size_t>(width) ? text.substr(text.size() - width)
                                                   : std::string(width - text.size(), '0') + text;
}

TEST_P(ExpressPayMagstripe, Transaction) {
  const MagstripeCase& c = GetParam();
  const char* p = "expresspay-magstripe.json";
  configure(kReaderCaps, kReaderEmv);
  e2e::loadCaKeys(kernel(), p);
  std::shared_ptr<vcard::Card> card = e2e::loadCard(p, c.change);
  e2e::tapAndStart(kernel(), card, c.amount);
  Status status = e2e::runToPause(kernel());
  if (c.online != Online::None) {
    EXPECT_EQ(status, kOnline);
    status = answer(status, c.online);
  }
  EXPECT_EQ(status, c.end);
  EXPECT_EQ(tag(0x9F27), c.cid);
  EXPECT_EQ(tag(0x95), c.tvr);
  EXPECT_EQ(e2e::commandHeads(),
            (std::vector<std::string>{"00A404000E", "00A4040006", "80A800001F", "00B2010C00", "00B2011400",
                                      "00B2021400", "80CA9F3600", "80AE80001D"}));
  for (const std::string& seen : card->observations()) EXPECT_EQ(seen.find("refused"), std::string::npos) << seen;

  const std::vector<e2e::Exchange> exchanges = e2e::recordedExchanges(e2e::Transmit::Contactless);
  ASSERT_EQ(exchanges.size(), 8u);
  const std::string atcAnswer = exchanges[6].response;  // 9F36 02 xxxx 9000
  ASSERT_EQ(atcAnswer.size(), 14u);
  const unsigned long atc = std::stoul(atcAnswer.substr(6, 4), nullptr, 16);
  const std::string genAc = exchanges[7].command;
  const std::string un = genAc.substr(genAc.size() - 10, 8);  // the CDOL's last entry, before Le
  EXPECT_EQ(un.substr(0, 4), "0000");
  const size_t ac = exchanges[7].response.find("9F2608");
  ASSERT_NE(ac, std::string::npos);
  const unsigned long ac3 = std::stoul(exchanges[7].response.substr(ac + 6 + 10, 6), nullptr, 16);
  const std::string un4 = un.substr(4, 4), ac5 = digits(ac3 % 100000, 5), atc5 = digits(atc, 5);

  uint8_t track[80] = {};
  if (c.online == Online::None) {
    EXPECT_EQ(kernel().pseudoTrack2(track, sizeof track), 39);  // built whatever the outcome
    return;
  }
  ASSERT_EQ(kernel().pseudoTrack2(track, sizeof track), 39);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(track), 39), ";" + c.pan15 + "=3012201" + un4 + ac5 + atc5 + "?");
  ASSERT_EQ(kernel().pseudoTrack1(track, sizeof track), 62);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(track), 62),
            "%B" + c.pan15 + "^" + c.name21 + atc5 + "^3012201" + un4 + ac5 + "?");
  // A buffer too small for an image gets nothing written.
  std::fill(std::begin(track), std::end(track), 'x');
  EXPECT_EQ(kernel().pseudoTrack2(track, 38), 0);
  EXPECT_EQ(kernel().pseudoTrack1(track, 61), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(track), sizeof track), std::string(sizeof track, 'x'));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressPayMagstripe,
    ::testing::Values(MagstripeCase{"online approved", "1000", Online::Approve,
                                    {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}, "80", "8000000000"},
                      MagstripeCase{"online declined", "1000", Online::Decline,
                                    {PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_ONLINE}, "80", "8000000000"},
                      MagstripeCase{"card declines over its own limit", "4000", Online::None,
                                    {PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE}, "00", "8000008000"},
                      MagstripeCase{"a name longer than its field", "1000", Online::Approve,
                                    {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}, "80", "8000000000",
                                    [](Json& j) {
                                      j["applications"][0]["records"][0]["data"]["5F20"] =
                                          "4558505245535320434152442F4D41474E455449432053545249";
                                    },
                                    "374245001771002", "EXPRESS CARD/MAGNETIC"},
                      MagstripeCase{"a PAN of 14 digits", "1000", Online::Approve,
                                    {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}, "80", "8000000000",
                                    [](Json& j) {
                                      j["applications"][0]["records"][0]["data"]["5A"] = "37424500177100";
                                    },
                                    "37424500177100F"}),
    [](const ::testing::TestParamInfo<MagstripeCase>& info) { return caseName(info.param.name); });

// A terminal that lists its contactless AIDs apart gives the ExpressPay reader capabilities there:
// the card runs in EMV mode (CDA, TC approved offline), not as on a mag-stripe-only reader.
TEST_F(ExpressPayRig, ContactlessAidListOffersEmvMode) {
  const char* p = "expresspay-emv-cda.json";
  configure("40600000", "C0", "", Table::Contactless);
  e2e::loadCaKeys(kernel(), p);
  e2e::tapAndStart(kernel(), e2e::loadCard(p), "1000");
  EXPECT_EQ(e2e::runToPause(kernel()), (Status{PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}));
  EXPECT_EQ(tag(0x9F27), "40");
  EXPECT_EQ(tag(0x95), "0000000000");
  kernel().closeReader(2);
}

}  // namespace
