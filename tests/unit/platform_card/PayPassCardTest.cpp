// The virtual card's PayPass commands on the bundled PayPass profiles: EXCHANGE RELAY RESISTANCE
// DATA, COMPUTE CRYPTOGRAPHIC CHECKSUM (CVC3 checked with the OpenSSL oracle), a torn GENERATE AC
// and RECOVER AC, and the profile checks of the "paypass" field.

#include <gtest/gtest.h>

#include <string>

#include "CardTestSupport.h"
#include "MiniTerminal.h"
#include "OdaChecks.h"

namespace cardtest {
namespace {

const std::string kKey = "0123456789ABCDEFFEDCBA9876543210";
const std::string kSelectPpse = "00A404000E325041592E5359532E444446303100";
const std::string kSelectAid = "00A4040007A000000004101000";
const std::string kGpo = "80A8000002830000";

std::string status(const std::string& answer) { return answer.size() >= 4 ? answer.substr(answer.size() - 4) : ""; }

std::unique_ptr<vcard::Card> selected(const std::string& profile, const Json* patched = nullptr) {
  std::unique_ptr<vcard::Card> card = patched != nullptr ? cardFromJson(*patched, countingRandom())
                                                         : bundledCard(profile, countingRandom());
  if (!card) return card;
  EXPECT_FALSE(card->powerOn(vcard::Interface::Contactless).empty());
  EXPECT_EQ(status(send(*card, kSelectPpse)), "9000");
  EXPECT_EQ(status(send(*card, kSelectAid)), "9000");
  return card;
}

TEST(PayPassCard, ExchangeRelayResistanceData) {
  auto card = selected("paypass-emv.json");
  ASSERT_TRUE(card);
  EXPECT_EQ(send(*card, "80EA00000411223344" "00"), "6985") << "before GET PROCESSING OPTIONS";
  ASSERT_EQ(status(send(*card, kGpo)), "9000");
  struct Case {
    const char* command;
    const char* answer;
  };
  const Case cases[] = {
      {"80EA00000411223344" "00", "800A" "0A0B0C0D" "0010" "0FFF" "0012" "9000"},
      {"80EA000003112233" "00", "6700"},
      {"80EA01000411223344" "00", "6A86"},
  };
  for (const Case& c : cases) EXPECT_EQ(send(*card, c.command), c.answer) << c.command;

  // A card without relay resistance does not know the command.
  auto magstripe = selected("paypass-magstripe.json");
  ASSERT_TRUE(magstripe);
  ASSERT_EQ(status(send(*magstripe, kGpo)), "9000");
  EXPECT_EQ(send(*magstripe, "80EA00000411223344" "00"), "6D00");
}

// CVC3: the last two bytes of the cryptogram MAC over the UDOL data, the AIP and the ATC.
TEST(PayPassCard, ComputeCryptographicChecksum) {
  struct Case {
    const char* name;
    const char* magstripe;  // the profile's paypass.magstripe
    bool cvc3;
    bool cvc3Track1;
    const char* pos;
  };
  const Case cases[] = {
      {"CVC3 and POS information", R"({"pos": "000000"})", true, false, "000000"},
      {"both CVC3", R"({"cvc3Track1": true})", true, true, nullptr},
      {"no CVC3", R"({"cvc3": false, "pos": "000100"})", false, false, "000100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json profile = readJson(profilePath("paypass-magstripe.json"));
    profile["applications"][0]["paypass"]["magstripe"] = Json::parse(c.magstripe);
    auto card = selected("", &profile);
    ASSERT_TRUE(card);
    EXPECT_EQ(send(*card, "802A8E800400001234" "00"), "6985") << "before GET PROCESSING OPTIONS";
    ASSERT_EQ(status(send(*card, kGpo)), "9000");  // the ATC goes from 41 to 42
    const std::string answer = send(*card, "802A8E800400001234" "00");
    ASSERT_EQ(status(answer), "9000");
    const Bytes body = hex(answer.substr(0, answer.size() - 4));
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body[0], 0x77);
    const Bytes mac = desEdeCbcMac(hex(kKey), hex("00001234" "0000" "002A"));
    bool found = false;
    const Bytes cvc3 = tlvValue(body, 0x9F61, &found);
    EXPECT_EQ(found, c.cvc3);
    if (c.cvc3) {
      EXPECT_EQ(hexOf(cvc3), hexOf(Bytes(mac.end() - 2, mac.end())));
    }
    const Bytes cvc3Track1 = tlvValue(body, 0x9F60, &found);
    EXPECT_EQ(found, c.cvc3Track1);
    if (c.cvc3Track1) {
      EXPECT_EQ(hexOf(cvc3Track1), hexOf(Bytes(mac.end() - 4, mac.end() - 2)));
    }
    EXPECT_EQ(hexOf(tlvValue(body, 0x9F36)), "002A");
    const Bytes pos = tlvValue(body, 0xDF4B, &found);
    EXPECT_EQ(found, c.pos != nullptr);
    if (c.pos != nullptr) {
      EXPECT_EQ(hexOf(pos), c.pos);
    }
    EXPECT_EQ(send(*card, "802A8E000400001234" "00"), "6A86");
  }
}

// The first GENERATE AC of the card object is torn: computed but not answered; a RECOVER AC in the
// next session with the DRDOL data of the torn transaction gives that answer, once. With a DRDOL
// asking for 9F37 and 9F02, the card holds the values its CDOL1 brought.
TEST(PayPassCard, TornGenerateAcAndRecoverAc) {
  Json profile = readJson(profilePath("paypass-emv.json"));
  profile["applications"][0]["paypass"]["tearGenerateAc"] = 1;
  profile["applications"][0]["records"][2]["data"]["9F51"] = "9F37049F0206";
  auto card = selected("", &profile);
  ASSERT_TRUE(card);
  ASSERT_EQ(status(send(*card, kGpo)), "9000");
  // CDOL1: 9F02 9F03 9F1A 95 5F2A 9A 9C 9F37 = 29 bytes.
  const std::string cdol1 = "000000001000" "000000000000" "0056" "0000000000" "0978" "251231" "00" "11223344";
  const std::string generateAc = "80AE40001D" + cdol1 + "00";
  EXPECT_EQ(send(*card, generateAc), "") << "torn: no answer at all";

  // The second tap: the card recovers the torn answer for the torn transaction's data only.
  EXPECT_FALSE(card->powerOn(vcard::Interface::Contactless).empty());
  EXPECT_EQ(status(send(*card, kSelectPpse)), "9000");
  EXPECT_EQ(status(send(*card, kSelectAid)), "9000");
  ASSERT_EQ(status(send(*card, kGpo)), "9000");
  struct Case {
    const char* name;
    const char* command;
    const char* status;
  };
  const Case refused[] = {
      {"OtherUnpredictableNumber", "80D000000A" "11223345" "000000001000" "00", "6A80"},
      {"OtherAmount", "80D000000A" "11223344" "000000002000" "00", "6A80"},
      {"UnpredictableNumberOnly", "80D0000004" "11223344" "00", "6700"},
      {"NoData", "80D0000000", "6700"},
      {"OneByteMore", "80D000000B" "11223344" "000000001000" "00" "00", "6700"},
  };
  for (const Case& c : refused) EXPECT_EQ(send(*card, c.command), c.status) << c.name;
  const std::string recovered = send(*card, "80D000000A" "11223344" "000000001000" "00");
  ASSERT_EQ(status(recovered), "9000");
  const Bytes body = hex(recovered.substr(0, recovered.size() - 4));
  EXPECT_EQ(hexOf(tlvValue(body, 0x9F27)), "40");
  // The ATC of the torn GENERATE AC: 7, counted to 8 by the first GPO.
  EXPECT_EQ(hexOf(tlvValue(body, 0x9F36)), "0008");
  const Bytes ac = desEdeCbcMac(hex(kKey), hex(cdol1 + "1881" "0008"));
  EXPECT_EQ(hexOf(tlvValue(body, 0x9F26)), hexOf(ac));
  EXPECT_EQ(send(*card, "80D000000A" "11223344" "000000001000" "00"), "6985") << "recovered once";
  // Later GENERATE ACs are answered.
  EXPECT_EQ(status(send(*card, generateAc)), "9000");
}

// After relay resistance, the ICC dynamic data of a CDA signature end with the terminal entropy and
// the card's relay resistance values (signature recovered with OpenSSL).
TEST(PayPassCard, CdaSignsTheRelayResistanceValues) {
  Json profile = readJson(profilePath("contact-cda.json"));
  profile["applications"][0]["paypass"] =
      Json::parse(R"({"relayResistance": {"deviceEntropy": "0A0B0C0D", "minTime": "0010", "maxTime": "0040",
                      "transmissionTime": "0012"}})");
  for (bool relayResistance : {true, false}) {
    SCOPED_TRACE(relayResistance ? "after relay resistance" : "without relay resistance");
    auto card = cardFromJson(profile);
    ASSERT_TRUE(card);
    MiniTerminal t(*card);
    ASSERT_TRUE(t.read(vcard::Interface::Contact, "A0000000041010"));
    Json app = applicationJson("contact-cda.json", "A0000000041010");
    RecoveredKey issuer = checkIssuerCertificate(t, app["keys"]["ca"]);
    RecoveredKey icc = checkIccCertificate(t, issuer, 0x9F46, 0x9F48, 0x9F47, t.staticData);
    uint16_t sw = 0;
    if (relayResistance) {
      t.exchange(hex("80EA000004CAFEBABE00"), sw);
      ASSERT_EQ(sw, 0x9000);
    }
    const Bytes data = t.dolData(t.tags.at(0x8C));
    Bytes answer = t.exchange(cat({{0x80, 0xAE, 0x90, 0x00, static_cast<uint8_t>(data.size())}, data, {0x00}}), sw);
    ASSERT_EQ(sw, 0x9000);
    const Bytes dynamic = checkDynamicSignature(icc, tlvValue(answer, 0x9F4B), hex("CAFEBABE"));
    ASSERT_EQ(dynamic.size(), relayResistance ? 52u : 38u);
    if (relayResistance) {
      EXPECT_EQ(hexOf(slice(dynamic, 38, 14)), "CAFEBABE" "0A0B0C0D" "0010" "0040" "0012");
    }
  }
}

TEST(PayPassCard, ProfileChecks) {
  struct Case {
    const char* name;
    const char* paypass;
    bool dropKey;
    const char* error;  // part of the message
  };
  const Case cases[] = {
      {"unknown field", R"({"relay": {}})", false, "applications[0].paypass"},
      {"entropy of 3 bytes", R"({"relayResistance": {"deviceEntropy": "010203", "minTime": "0001",
        "maxTime": "0002", "transmissionTime": "0003"}})", false, "deviceEntropy"},
      {"a time missing", R"({"relayResistance": {"minTime": "0001", "maxTime": "0002"}})", false,
       "transmissionTime"},
      {"checksum without a key", R"({"magstripe": {}})", true, "cryptogramKey"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json profile = readJson(profilePath("paypass-magstripe.json"));
    profile["applications"][0]["paypass"] = Json::parse(c.paypass);
    if (c.dropKey) profile["applications"][0].erase("cryptogramKey");
    std::string error;
    auto card = vcard::parseCardProfile(profile.dump(), "card.json", vcard::CardOptions(), error);
    EXPECT_FALSE(card);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace cardtest
