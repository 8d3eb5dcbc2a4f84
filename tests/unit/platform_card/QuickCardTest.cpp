// The virtual card's quick contactless answers on the bundled qPBOC, D-PAS and ZIP profiles: the
// checks of the PDOL data it is sent, the decision by TTQ and amount (9F27 and the IAD's decision
// bits), the D-PAS CDA signature in the GPO answer (recovered with OpenSSL), the dCVV record and a
// card leaving the field.

#include <gtest/gtest.h>

#include <string>

#include "CardTestSupport.h"
#include "OdaChecks.h"

namespace cardtest {
namespace {

const std::string kSelectPpse = "00A404000E325041592E5359532E444446303100";

std::string status(const std::string& answer) { return answer.size() >= 4 ? answer.substr(answer.size() - 4) : ""; }
Bytes data(const std::string& answer) { return hex(answer.substr(0, answer.size() - 4)); }

std::unique_ptr<vcard::Card> selected(const Json& profile, const std::string& select) {
  std::unique_ptr<vcard::Card> card = cardFromJson(profile, countingRandom());
  if (!card) return card;
  EXPECT_FALSE(card->powerOn(vcard::Interface::Contactless).empty());
  EXPECT_EQ(status(send(*card, kSelectPpse)), "9000");
  EXPECT_EQ(status(send(*card, select)), "9000");
  return card;
}

// GPO with PDOL data (hex) for the qPBOC PDOL: 9F66 04, 9F02 06, 9F03 06, 9F1A 02, 95 05, 5F2A 02,
// 9A 03, 9C 01, 9F37 04.
std::string qpbocGpo(const std::string& ttq, const std::string& amount, const std::string& date = "260615",
                     const std::string& un = "11223344", const std::string& type = "00") {
  const std::string pdolData = ttq + amount + "000000000000" + "0156" + "0000000000" + "0156" + date + type + un;
  return "80A8000023" "8321" + pdolData + "00";
}

const std::string kQpbocSelect = "00A4040008A00000033301010200";

TEST(QuickCard, RefusesPdolDataNoTerminalSends) {
  struct Case {
    const char* name;
    std::string command;
    const char* sw;
    const char* said;  // what the card says it saw
  };
  const Case cases[] = {
      {"well formed", qpbocGpo("26000080", "000000005000"), "9000", ""},
      {"amount not in BCD", qpbocGpo("26000080", "0000000050A0"), "6A80", "9F02 is not numeric"},
      {"month 13", qpbocGpo("26000080", "000000005000", "261315"), "6A80", "9A is not a date"},
      {"day 00", qpbocGpo("26000080", "000000005000", "260600"), "6A80", "9A is not a date"},
      {"TTQ offering no path", qpbocGpo("06000080", "000000005000"), "6A80", "9F66 offers no contactless path"},
      {"unpredictable number zero", qpbocGpo("26000080", "000000005000", "260615", "00000000"), "6A80",
       "9F37 is zero"},
      {"transaction type not in BCD", qpbocGpo("26000080", "000000005000", "260615", "11223344", "0B"), "6A80",
       "9C is not numeric"},
  };
  for (const Case& c : cases) {
    auto card = selected(readJson(profilePath("qpboc-fdda-rsa.json")), kQpbocSelect);
    ASSERT_TRUE(card);
    EXPECT_EQ(status(send(*card, c.command)), c.sw) << c.name;
    EXPECT_EQ(card->lastMismatch(), c.said) << c.name;
    // A refused GPO counts no transaction: the next well-formed one still runs.
    if (std::string(c.sw) != "9000") {
      EXPECT_EQ(status(send(*card, qpbocGpo("26000080", "000000005000"))), "9000") << c.name;
    }
  }
}

TEST(QuickCard, DecidesByTheTtqAndItsRules) {
  struct Case {
    const char* name;
    const char* ttq;
    const char* amount;
    uint8_t cid;
    uint8_t iadByte5;  // decision bits 0x30 over the profile's 0x90
  };
  const Case cases[] = {
      {"TC when the reader allows offline", "26000080", "000000005000", 0x40, 0x90},
      {"ARQC when the reader asks online", "26800080", "000000005000", 0x80, 0xA0},
      {"ARQC by the card's rule above 80.00", "26000080", "000000008001", 0x80, 0xA0},
      {"AAC by the card's rule above 200.00", "26800080", "000000020001", 0x00, 0x80},
      {"at 80.00 still TC", "26000080", "000000008000", 0x40, 0x90},
  };
  for (const Case& c : cases) {
    auto card = selected(readJson(profilePath("qpboc-fdda-rsa.json")), kQpbocSelect);
    ASSERT_TRUE(card);
    const std::string answer = send(*card, qpbocGpo(c.ttq, c.amount));
    ASSERT_EQ(status(answer), "9000") << c.name;
    EXPECT_EQ(tlvValue(data(answer), 0x9F27), Bytes{c.cid}) << c.name;
    const Bytes iad = tlvValue(data(answer), 0x9F10);
    ASSERT_GE(iad.size(), 5u) << c.name;
    EXPECT_EQ(iad[4], c.iadByte5) << c.name;
  }
}

// D-PAS PDOL: 9F66 04, 9F02 06, 9F03 06, 9F1A 02, 5F2A 02, 9A 03, 9C 01, 9F37 04.
std::string dpasPdolData(const std::string& amount) {
  return std::string("26000000") + amount + "000000000000" + "0840" + "0840" + "260615" + "00" + "A1B2C3D4";
}

TEST(QuickCard, DpasSignsATcWithCdaAndGivesOtherAnswersInTheClear) {
  const Json profile = readJson(profilePath("dpas-emv-cda.json"));
  const Json& icc = profile["applications"][0]["keys"]["icc"];
  const RecoveredKey key{hex(icc["modulus"].get<std::string>()), hex(icc["publicExponent"].get<std::string>())};
  struct Case {
    const char* name;
    const char* amount;
    uint8_t cid;
    bool signedAnswer;
  };
  const Case cases[] = {
      {"TC signed", "000000005000", 0x40, true},
      {"ARQC in the clear", "000000009000", 0x80, false},
      {"AAC in the clear", "000000025000", 0x00, false},
  };
  for (const Case& c : cases) {
    auto card = selected(profile, "00A4040007A000000152301000");
    ASSERT_TRUE(card);
    const std::string pdolData = dpasPdolData(c.amount);
    const std::string answer = send(*card, "80A800001E831C" + pdolData + "00");
    ASSERT_EQ(status(answer), "9000") << c.name;
    const Bytes body = data(answer);
    bool has9F26 = false, has9F4B = false;
    const Bytes ac = tlvValue(body, 0x9F26, &has9F26);
    const Bytes signature = tlvValue(body, 0x9F4B, &has9F4B);
    EXPECT_EQ(tlvValue(body, 0x9F27), Bytes{c.cid}) << c.name;
    EXPECT_EQ(has9F26, !c.signedAnswer) << c.name;
    EXPECT_EQ(has9F4B, c.signedAnswer) << c.name;
    if (!c.signedAnswer) {
      EXPECT_EQ(ac.size(), 8u) << c.name;
      continue;
    }
    // ICC dynamic data: number (length 8), CID, cryptogram (8), transaction data hash over the PDOL
    // data and the answer's objects before 9F4B; the signature's terminal data is the UN.
    const Bytes dynamic = checkDynamicSignature(key, signature, hex("A1B2C3D4"));
    ASSERT_EQ(dynamic.size(), 1u + 8 + 1 + 8 + 20) << c.name;
    EXPECT_EQ(dynamic[0], 8) << c.name;
    EXPECT_EQ(dynamic[9], c.cid) << c.name;
    const std::vector<TlvPart> parts = tlvParts(tlvValue(body, 0x77));
    Bytes hashed = hex(pdolData);
    for (const TlvPart& p : parts) {
      if (p.tag == 0x9F4B) break;
      hashed.insert(hashed.end(), p.raw.begin(), p.raw.end());
    }
    EXPECT_EQ(slice(dynamic, 18, 20), sha1(hashed)) << c.name;
  }
}

TEST(QuickCard, ZipRecordCarriesTheDcvvOfTheUnpredictableNumberAndAtc) {
  const Json profile = readJson(profilePath("zip-magstripe.json"));
  const Bytes key = hex(profile["applications"][0]["cryptogramKey"].get<std::string>());
  const uint16_t atcBefore = static_cast<uint16_t>(profile["applications"][0]["atc"].get<int>());
  auto card = selected(profile, "00A4040007A000000324101000");
  ASSERT_TRUE(card);
  EXPECT_EQ(hexOf(tlvValue(data(send(*card, "00B2010C00")), 0x9F7E)), "000000") << "before GPO no dCVV is made";
  // The ZIP card wants a numeric unpredictable number, as the reader makes it.
  EXPECT_EQ(send(*card, "80A8000006830412A4567800"), "6A80");
  ASSERT_EQ(status(send(*card, "80A800000683041234567800")), "9000");
  const Bytes mac = desEdeCbcMac(key, cat({hex("12345678"), {0x00, static_cast<uint8_t>(atcBefore + 1)}}));
  const Bytes dcvv = {static_cast<uint8_t>(mac[0] % 10), static_cast<uint8_t>(mac[1] % 10),
                      static_cast<uint8_t>(mac[2] % 10)};
  EXPECT_EQ(tlvValue(data(send(*card, "00B2010C00")), 0x9F7E), dcvv);
}

TEST(QuickCard, LeavesTheFieldAtTheCommandNamed) {
  Json profile = readJson(profilePath("zip-magstripe.json"));
  profile["applications"][0]["quick"]["leaveFieldAt"] = "00B2";
  auto card = selected(profile, "00A4040007A000000324101000");
  ASSERT_TRUE(card);
  ASSERT_EQ(status(send(*card, "80A800000683041234567800")), "9000");
  EXPECT_EQ(card->transmit(hex("00B2010C00").data(), 5), Bytes{}) << "the named command goes unanswered";
  EXPECT_EQ(card->transmit(hex(kSelectPpse).data(), hex(kSelectPpse).size()), Bytes{}) << "and so does what follows";
  EXPECT_FALSE(card->powerOn(vcard::Interface::Contactless).empty());
  EXPECT_EQ(status(send(*card, kSelectPpse)), "9000") << "a new activation answers again";
}

TEST(QuickCard, ProfileChecks) {
  struct Case {
    const char* name;
    const char* field;
    Json value;
    const char* error;
  };
  const Case cases[] = {
      {"dCVV in another tag", "dcvv", "9F10", "quick.dcvv: must be 9F7E"},
      {"decision byte beyond the IAD", "decisionByte", 33, "quick.decisionByte"},
      {"unknown field", "typo", true, "quick.typo: unknown field"},
      {"answer no cryptogram", "rules", Json::parse(R"([{"answer": "TCX"}])"), "quick.rules[0].answer"},
  };
  for (const Case& c : cases) {
    Json profile = readJson(profilePath("qpboc-fdda-rsa.json"));
    profile["applications"][0]["quick"][c.field] = c.value;
    std::string error;
    auto card = vcard::parseCardProfile(profile.dump(), "q.json", {}, error);
    EXPECT_FALSE(card) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
}  // namespace cardtest
