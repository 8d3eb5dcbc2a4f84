// The virtual card's ExpressPay and JCB behaviour on the bundled profiles: what the card refuses in
// the command data it receives and says it saw, the Mobile CVM Results of a phone over two
// presentations, and the JCB mag-stripe command.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CardTestSupport.h"

namespace cardtest {
namespace {

const std::string kSelectPpse = "00A404000E325041592E5359532E444446303100";

std::string status(const std::string& answer) { return answer.size() >= 4 ? answer.substr(answer.size() - 4) : ""; }

std::unique_ptr<vcard::Card> selected(const std::string& profile, const std::string& selectAid) {
  std::unique_ptr<vcard::Card> card = bundledCard(profile, countingRandom());
  if (!card) return card;
  EXPECT_FALSE(card->powerOn(vcard::Interface::Contactless).empty());
  EXPECT_EQ(status(send(*card, kSelectPpse)), "9000");
  EXPECT_EQ(status(send(*card, selectAid)), "9000");
  return card;
}

const std::string kSelectExpressPay = "00A4040006A0000000250100";
const std::string kSelectJcb = "00A4040007A000000065101000";

// ExpressPay PDOL 9F35 01 9F6E 04 9F02 06 9F03 06 9F1A 02 5F2A 02 9A 03 9C 01 9F37 04.
std::string expressPayGpo(const std::string& caps, const std::string& amount, const std::string& date) {
  return "80A800001F831D22" + caps + amount + "000000000000" "0840" "0840" + date + "00" "11223344" "00";
}
// CDOL1 9F02 06 9F03 06 9F1A 02 95 05 5F2A 02 9A 03 9C 01 9F37 04.
std::string expressPayGenerateAc(const std::string& p1, const std::string& amount, const std::string& un) {
  return "80AE" + p1 + "001D" + amount + "000000000000" "0840" "0000000000" "0840" "260615" "00" + un + "00";
}

struct Case {
  const char* name;
  const char* profile;
  std::vector<std::string> commands;  // after the selection; the last one is the one looked at
  const char* status;                 // its status word
  const char* seen;                   // the card's last observation contains this
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ExpressPayChecks : public ::testing::TestWithParam<Case> {};

TEST_P(ExpressPayChecks, CommandData) {
  const Case& c = GetParam();
  auto card = selected(c.profile, kSelectExpressPay);
  ASSERT_TRUE(card);
  std::string answer;
  for (const std::string& command : c.commands) answer = send(*card, command);
  EXPECT_EQ(status(answer), c.status);
  const std::vector<std::string> seen = card->observations();
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(seen.back().find(c.seen), std::string::npos) << seen.back();
}

const std::string kGoodGpo = expressPayGpo("40600000", "000000001000", "260615");

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressPayChecks,
    ::testing::Values(
        Case{"GPO accepted", "expresspay-emv-cda.json", {kGoodGpo}, "9000",
             "GET PROCESSING OPTIONS 9F35=22 9F6E=40600000 9F02=000000001000 9F03=000000000000 9F1A=0840 "
             "5F2A=0840 9A=260615 9C=00 9F37=11223344"},
        Case{"amount not numeric", "expresspay-emv-cda.json", {expressPayGpo("40600000", "00000000100A", "260615")},
             "6A80", "GET PROCESSING OPTIONS refused: 9F02 00000000100A is not numeric"},
        Case{"transaction date no date", "expresspay-emv-cda.json",
             {expressPayGpo("40600000", "000000001000", "261315")}, "6A80", "refused: 9A 261315 is no date"},
        Case{"reader capabilities with other bits in byte 3", "expresspay-emv-cda.json",
             {expressPayGpo("40600100", "000000001000", "260615")}, "6A80",
             "refused: 9F6E 40600100 has bits of byte 3 other than 80 and 40"},
        Case{"GENERATE AC for another amount", "expresspay-emv-cda.json",
             {kGoodGpo, expressPayGenerateAc("40", "000000002000", "11223344")}, "6A80",
             "GENERATE AC 1 refused: 9F02 000000002000, but 000000001000 in GET PROCESSING OPTIONS"},
        Case{"mag-stripe number of the effective month", "expresspay-magstripe.json",
             {kGoodGpo, expressPayGenerateAc("80", "000000001000", "00002001")}, "9000", "9F37=00002001"},
        Case{"mag-stripe number 60 months before", "expresspay-magstripe.json",
             {kGoodGpo, expressPayGenerateAc("80", "000000001000", "00001501")}, "9000", "9F37=00001501"},
        Case{"mag-stripe number 61 months before", "expresspay-magstripe.json",
             {kGoodGpo, expressPayGenerateAc("80", "000000001000", "00001412")}, "6A80",
             "refused: 9F37 00001412 is not within 60 months before the effective date 200101"},
        Case{"mag-stripe number after the effective month", "expresspay-magstripe.json",
             {kGoodGpo, expressPayGenerateAc("80", "000000001000", "00002002")}, "6A80", "is not within 60 months"},
        Case{"mag-stripe number not month-coded", "expresspay-magstripe.json",
             {kGoodGpo, expressPayGenerateAc("80", "000000001000", "11223344")}, "6A80",
             "refused: 9F37 11223344 is not 0000YYMM"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// A phone asked for its CVM answers "not done" on the first presentation and "successful" on the
// next; without a CVM required it reports none.
TEST(ExpressPayMobile, MobileCvmResultsOverTwoPresentations) {
  struct Step {
    const char* caps;
    const char* mobileCvmResults;
  };
  const Step steps[] = {{"40600000", "3F0000"}, {"40604000", "010001"}, {"40604000", "010002"}, {"40600000", "3F0000"}};
  std::unique_ptr<vcard::Card> phone = bundledCard("expresspay-mobile.json", countingRandom());
  ASSERT_TRUE(phone);
  for (const Step& s : steps) {
    ASSERT_FALSE(phone->powerOn(vcard::Interface::Contactless).empty());
    ASSERT_EQ(status(send(*phone, kSelectPpse)), "9000");
    ASSERT_EQ(status(send(*phone, kSelectExpressPay)), "9000");
    const std::string answer = send(*phone, expressPayGpo(s.caps, "000000001000", "260615"));
    ASSERT_EQ(status(answer), "9000");
    EXPECT_EQ(hexOf(tlvValue(hex(answer.substr(0, answer.size() - 4)), 0x9F71)), s.mobileCvmResults) << s.caps;
  }
}

// JCB mag-stripe card: PDOL 9F66 04 9F02 06 9F1A 02 5F2A 02 9A 03 9C 01 9F37 04; the mag-stripe
// command's default DOL 9F02 06 9F1A 02 5F2A 02 9A 03 9C 01 9F53 03 9F4E 14 (37 bytes).
const std::string kJcbGpo = "80A80000188316" "20000000" "000000001000" "0392" "0392" "260615" "00" "11223344" "00";
std::string jcbMagstripe(const std::string& p1, const std::string& amount, const std::string& date) {
  return "80D0" + p1 + "0025" + amount + "0392" "0392" + date + "00" "000000" + std::string(40, '0') + "00";
}

TEST(JcbCard, MagstripeCommand) {
  struct Row {
    const char* name;
    std::string command;
    const char* status;
    const char* seen;  // in the card's last observation
  };
  const Row rows[] = {
      {"answered", jcbMagstripe("80", "000000001000", "260615"), "9000", "MAG-STRIPE 9F02=000000001000 9F1A=0392"},
      {"another amount", jcbMagstripe("80", "000000002000", "260615"), "6A80",
       "MAG-STRIPE refused: 9F02 000000002000, but 000000001000 in GET PROCESSING OPTIONS"},
      {"no date", jcbMagstripe("80", "000000001000", "260600"), "6A80", "refused: 9A 260600 is no date"},
      {"short data", "80D0800024" + std::string(72, '0') + "00", "6700",
       "refused: DOL data of 36 bytes, the DOL asks 37"},
  };
  for (const Row& r : rows) {
    auto card = selected("jcb-magstripe.json", kSelectJcb);
    ASSERT_TRUE(card);
    ASSERT_EQ(status(send(*card, kJcbGpo)), "9000");
    const std::string answer = send(*card, r.command);
    EXPECT_EQ(status(answer), r.status) << r.name;
    ASSERT_FALSE(card->observations().empty());
    const std::string last = card->observations().back();
    EXPECT_NE(last.find(r.seen), std::string::npos) << r.name << ": " << last;
    if (std::string(r.status) == "9000") {
      const Bytes data = hex(answer.substr(0, answer.size() - 4));
      EXPECT_EQ(hexOf(tlvValue(data, 0x57)), "3540599999991054D3012201000001234F");
      EXPECT_EQ(hexOf(tlvValue(data, 0x9F36)), "003D");  // 60 before, counted by GPO
      EXPECT_EQ(tlvValue(data, 0x9F26).size(), 8u);
    }
  }
  // P1 00 is RECOVER AC, which the card has nothing for.
  auto card = selected("jcb-magstripe.json", kSelectJcb);
  ASSERT_TRUE(card);
  ASSERT_EQ(status(send(*card, kJcbGpo)), "9000");
  EXPECT_EQ(send(*card, "80D0000002AABB00"), "6985");
}

// Profile fields of the two schemes: a misspelt or unusable one is refused with its path.
TEST(SchemeProfiles, RefusedFields) {
  struct Row {
    const char* profile;
    std::function<void(Json&)> change;
    const char* error;
  };
  const Row rows[] = {
      {"expresspay-mobile.json", [](Json& j) { j["applications"][0]["expresspay"]["mobileCvm"]["when"] = "never"; },
       "applications[0].expresspay.mobileCvm.when: must be \"cvmRequired\" or \"always\""},
      {"expresspay-mobile.json", [](Json& j) { j["applications"][0]["expresspay"]["mobile"] = true; },
       "applications[0].expresspay"},
      {"jcb-magstripe.json", [](Json& j) { j["applications"][0].erase("cryptogramKey"); },
       "applications[0].cryptogramKey: missing, but jcb.magstripe gives a cryptogram"},
      {"jcb-magstripe.json", [](Json& j) { j["applications"][0]["jcb"]["magstripe"]["track2"] = "12"; },
       "applications[0].jcb.magstripe.track2"},
  };
  for (const Row& r : rows) {
    Json profile = readJson(profilePath(r.profile));
    r.change(profile);
    std::string error;
    EXPECT_EQ(vcard::parseCardProfile(profile.dump(), "test.json", {}, error), nullptr) << r.error;
    EXPECT_NE(error.find(std::string("test.json: ") + r.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace cardtest
