// The card's choice of cryptogram by the risk rules of its profile: first matching rule, capped by
// the request; the terminal's request when no rule matches.

#include <gtest/gtest.h>

#include "CardTestSupport.h"
#include "TestProfiles.h"

namespace cardtest {
namespace {

// Amounts are in minor units, so 50000 is 500.00. Order matters, since the first match wins. The
// last rule has no condition and catches every second GENERATE AC whose response code isn't
// listed. The first GENERATE AC has no such catch-all, so there the terminal's request can stand.
Json rulesProfile() {
  Json p = baseProfile();
  p["applications"][0]["generateAc"]["rules"] = Json::array({
      {{"generateAc", 1}, {"amountAbove", 50000}, {"answer", "ARQC"}},
      {{"generateAc", 1}, {"tvrAny", "0000000080"}, {"answer", "AAC"}},
      {{"generateAc", 1}, {"pinVerified", false}, {"amountAbove", 20000}, {"answer", "ARQC"}},
      {{"generateAc", 2}, {"responseCodes", {"3030", "3131"}}, {"answer", "TC"}},
      {{"generateAc", 2}, {"answer", "AAC"}},
  });
  return p;
}

// CDOL1 data with the given amount (12 digits) and TVR (10 hex digits).
std::string cdol1(const std::string& amount, const std::string& tvr) {
  // The parts must keep the order of kCdol1. They make 6+6+2+5+2+3+1+4 = 29 bytes, which is the Lc
  // of 1D that the callers write.
  return amount + "000000000000" "0840" + tvr + "0840" "251231" "00" "12345678";
}

// The CID of a format-1 answer: 80 0D CID ...
std::string cidOf(const std::string& answer) { return answer.size() > 6 ? answer.substr(4, 2) : answer; }

// P1 and the CID share their codes: 00 for AAC, 40 for TC, 80 for ARQC. Each row gets a new card,
// so a verified PIN doesn't carry over to the next one.
struct Case {
  const char* what;
  bool verifyPin;
  std::string p1;
  std::string amount, tvr;
  std::string expectedCid;
  std::string secondP1, arc, expectedSecondCid;  // empty: no second GENERATE AC
};

TEST(VirtualCardRiskRules, CryptogramByRules) {
  // Traced: 60000 is above 50000, so a requested TC becomes ARQC (80), but with AAC requested the
  // cap keeps it at 00. 30000 passes the first two rules and meets the third only while the PIN is
  // unverified. In the last row code 3030 would give TC, yet the request for AAC again caps it to
  // 00.
  const std::vector<Case> cases = {
      {"TC asked, small amount, no rule", false, "40", "000000001000", "0000000000", "40", "", "", ""},
      {"TC asked above 500.00: online", false, "40", "000000060000", "0000000000", "80", "40", "3030", "40"},
      {"AAC asked above 500.00: capped to AAC", false, "00", "000000060000", "0000000000", "00", "", "", ""},
      {"ARQC asked, no rule", false, "80", "000000001000", "0000000000", "80", "40", "3131", "40"},
      {"TVR bit set: AAC", false, "40", "000000001000", "0000000080", "00", "", "", ""},
      {"TC asked, 300.00 without PIN: online", false, "40", "000000030000", "0000000000", "80", "", "", ""},
      {"TC asked, 300.00 with PIN verified: TC", true, "40", "000000030000", "0000000000", "40", "", "", ""},
      {"TC asked, 600.00 with PIN verified: online", true, "40", "000000060000", "0000000000", "80", "", "", ""},
      {"declined online: AAC", false, "80", "000000001000", "0000000000", "80", "40", "3035", "00"},
      {"AAC asked in the second: AAC", false, "80", "000000001000", "0000000000", "80", "00", "3030", "00"},
  };
  for (const Case& c : cases) {
    auto card = cardFromJson(rulesProfile());
    ASSERT_TRUE(card);
    card->powerOn(vcard::Interface::Contact);
    send(*card, "00A4040007A000000003101000");
    // The data fills the PDOL: country 0840 and four bytes of unpredictable number, six in all
    // after tag 83. The base profile answers in format 2, hence template 77.
    ASSERT_EQ(send(*card, "80A8000008830608401234567800").substr(0, 2), "77");
    if (c.verifyPin) {
      // A plaintext PIN block: 2 is the format, 4 the number of digits, then 1234 padded with F.
      // It must equal the PIN of the base profile.
      ASSERT_EQ(send(*card, "0020008008241234FFFFFFFFFF"), "9000");
    }
    std::string data = cdol1(c.amount, c.tvr);
    EXPECT_EQ(cidOf(send(*card, "80AE" + c.p1 + "001D" + data + "00")), c.expectedCid) << c.what;
    if (!c.secondP1.empty()) {
      // CDOL2 is CDOL1 with the response code in front, so the same data is sent again behind two
      // more bytes and Lc grows from 1D to 1F.
      EXPECT_EQ(cidOf(send(*card, "80AE" + c.secondP1 + "001F" + c.arc + data + "00")), c.expectedSecondCid)
          << c.what << " (second)";
    }
  }
}

// The rule's bits are combined with the cryptogram type: ARQC 80 with 08 gives 88, AAC 00 with 01
// gives 01. The second rule has no amount condition, so 10.00 falls through to it.
TEST(VirtualCardRiskRules, AdviceAndReasonBitsJoinTheCid) {
  Json p = baseProfile();
  p["applications"][0]["generateAc"]["rules"] = Json::array({
      {{"generateAc", 1}, {"amountAbove", 50000}, {"answer", "ARQC"}, {"cidBits", "08"}},
      {{"generateAc", 1}, {"answer", "AAC"}, {"cidBits", "01"}},
  });
  for (auto [amount, cid] : {std::make_pair("000000060000", "88"), std::make_pair("000000001000", "01")}) {
    auto card = cardFromJson(p);
    ASSERT_TRUE(card);
    card->powerOn(vcard::Interface::Contact);
    send(*card, "00A4040007A000000003101000");
    send(*card, "80A8000008830608401234567800");
    EXPECT_EQ(cidOf(send(*card, "80AE40001D" + cdol1(amount, "0000000000") + "00")), cid) << amount;
  }
}

TEST(VirtualCardRiskRules, IssuerAuthenticationAndBlockedApplication) {
  Json p = baseProfile();
  // With the ARPC check off, the eight zero bytes sent below as ARPC are accepted and the card
  // counts the issuer as authenticated.
  p["applications"][0]["issuerAuthentication"] = {{"checkArpc", false}};
  p["applications"][0]["generateAc"]["rules"] = Json::array({
      {{"generateAc", 2}, {"issuerAuthenticated", true}, {"answer", "TC"}},
      {{"generateAc", 2}, {"answer", "AAC"}},
  });
  std::string data = std::string(kCdol1Data);
  struct Flow {
    const char* what;
    bool authenticate;
    bool blockFirst;
    std::string expectedSecondCid;
  };
  // The third flow also authenticates the issuer, so the first rule alone would give TC; the block
  // has to override it.
  for (const Flow& f : {Flow{"issuer authenticated: TC", true, false, "40"},
                        Flow{"no EXTERNAL AUTHENTICATE: AAC", false, false, "00"},
                        Flow{"application blocked by script: AAC", true, true, "00"}}) {
    auto card = cardFromJson(p);
    ASSERT_TRUE(card);
    card->powerOn(vcard::Interface::Contact);
    send(*card, "00A4040007A000000003101000");
    send(*card, "80A8000008830608401234567800");
    // No rule covers the first GENERATE AC, so the requested ARQC stands. The steps after it only
    // make sense once the card has gone online.
    ASSERT_EQ(cidOf(send(*card, "80AE80001D" + data + "00")), "80") << f.what;
    if (f.authenticate) {
      EXPECT_EQ(send(*card, "008200000A00000000000000003030"), "9000") << f.what;
    }
    if (f.blockFirst) {
      EXPECT_EQ(send(*card, "841E000004A1B2C3D4"), "9000") << f.what;
    }
    EXPECT_EQ(cidOf(send(*card, "80AE40001F3030" + data + "00")), f.expectedSecondCid) << f.what;
  }
}

}  // namespace
}  // namespace cardtest
