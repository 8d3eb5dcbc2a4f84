// T=0 transport rules of the virtual card (ISO/IEC 7816-3, 7816-4 5.3.4; EMV 4.3 Book 1 9.3.1):
// 61xx with GET RESPONSE for commands carrying data, 6Cxx for a wrong Le, a warning status alone
// with its data held for GET RESPONSE; and the same commands under T=1 and contactless.

#include <gtest/gtest.h>

#include "CardTestSupport.h"
#include "TestProfiles.h"

namespace cardtest {
namespace {

const char kAtrT0[] = "3B6A0000564341524420454D5631";
const std::string kSelect1 = "00A4040007A0000000031010";  // no Le: a case 4 command under T=0
const std::string kSelect2 = "00A4040007A0000000032010";
// The expected lengths in the tests come from these strings: 6F1F is 31 bytes plus tag and length,
// 33 or 21 hex. In the same way kApp2Fci has 20 bytes (14) and kRecord1 has 60 (3C).
const std::string kApp1Fci = "6F1F8407A0000000031010A5145006435245444954870101" "9F38069F1A029F3704";
const std::string kApp2Fci = "6F128407A0000000032010A50750054445424954";
const std::string kRecord1 = std::string("703A5A084761739001010010") + "8C15" + kCdol1 + "8D17" + kCdol2;

// Replaces the base profile's whole contact entry with a T=0 one and adds a contactless interface,
// so one card can be tried on both.
std::unique_ptr<vcard::Card> t0Card() {
  Json p = baseProfile();
  p["contact"] = {{"atr", kAtrT0}, {"protocol", "T=0"}};
  p["contactless"] = {{"activation", "3B8880010000000000000000"}};
  return cardFromJson(p);
}

struct Exchange {
  std::string command, answer;
  const char* what;
};

// The steps run on one card and build on each other, so their order is part of the test. A failed
// step doesn't stop the rest.
void run(vcard::Card& card, const std::vector<Exchange>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(send(card, steps[i].command), steps[i].answer) << "step " << i << ": " << steps[i].what;
  }
}

// GET RESPONSE may take less than is held: 16 of 33 bytes leave 17, reported as 6111. READ RECORD
// instead needs the exact length. A wrong Le (6C21) keeps the held data, while another command or
// a bad P1 drops it.
TEST(VirtualCardTransport, T0GetResponseChainsAndWrongLe) {
  auto card = t0Card();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->contactProtocol(), 0);
  ASSERT_EQ(hexOf(card->powerOn(vcard::Interface::Contact)), kAtrT0);
  // The lengths follow from the profile: the GPO answer is 77 0A with ten bytes (0C), and the
  // cryptogram answer is 80 0D with thirteen (0F). The counter starts at 0022 and reads 0023 after
  // GPO. One wrong PIN out of three tries leaves two, hence 63C2.
  run(*card, {
      {"00C0000000", "6985", "GET RESPONSE with nothing held"},
      {kSelect1, "6121", "SELECT: 33 bytes wait"},
      {"00C0000000", "6C21", "GET RESPONSE with Le 00 for 33 bytes"},
      {"00C0000010", kApp1Fci.substr(0, 32) + "6111", "16 bytes, 17 still held"},
      {"00C0000011", kApp1Fci.substr(32) + "9000", "the rest"},
      {"00C0000011", "6985", "nothing held any more"},
      {"00B2010C00", "6C3C", "READ RECORD with P3 00: the right Le is 3C"},
      {"00B2010C10", "6C3C", "READ RECORD with P3 10"},
      {"00B2010C3C", kRecord1 + "9000", "READ RECORD with the right Le"},
      {"80A8000008830608401234567800", "610C", "GPO (a trailing Le byte is tolerated)"},
      {"80CA9F3600", "6C05", "GET DATA with P3 00"},
      {"00C000000C", "6985", "another command dropped the held GPO answer"},
      {"80CA9F3605", "9F36020023" "9000", "GET DATA with the right Le"},
      {"80AE80001D" + std::string(kCdol1Data), "610F", "GENERATE AC: the answer waits"},
      {"00C001000F", "6A86", "GET RESPONSE with P1 01"},
      {"00C0000000", "6985", "the bad GET RESPONSE dropped the data"},
      {"8000C0000F", "6D00", "class 80 with the GET RESPONSE instruction is not GET RESPONSE"},
      {"0020008008241111FFFFFFFFFF", "63C2", "a warning without data comes alone"},
  });
}

// The status 6283 takes the place of the 6114 that would announce the data. The data must then be
// fetched, and it ends with 9000 because the warning has already been given.
TEST(VirtualCardTransport, T0WarningComesAloneWithItsDataHeld) {
  auto card = t0Card();
  ASSERT_TRUE(card);
  card->powerOn(vcard::Interface::Contact);
  run(*card, {
      {kSelect2, "6283", "the blocked application: warning first"},
      {"00C0000000", "6C14", "GET RESPONSE Le 00: 20 bytes wait"},
      {"00C0000014", kApp2Fci + "9000", "the FCI"},
  });
}

// The first application is selected again before READ RECORD because the blocked one has no
// records. A wrong non-zero Le still gets 6C3C, as under T=0.
TEST(VirtualCardTransport, T1AndContactlessAnswerAtOnce) {
  auto card = cardFromJson(baseProfile());
  ASSERT_TRUE(card);
  EXPECT_EQ(card->contactProtocol(), 1);
  card->powerOn(vcard::Interface::Contact);
  run(*card, {
      {kSelect1 + "00", kApp1Fci + "9000", "SELECT with Le 00"},
      {kSelect1, kApp1Fci + "9000", "SELECT without Le"},
      {kSelect2 + "00", kApp2Fci + "6283", "the warning comes with the data"},
      {kSelect1 + "00", kApp1Fci + "9000", "back to the first"},
      {"00B2010C00", kRecord1 + "9000", "Le 00 takes the whole record"},
      {"00B2010C10", "6C3C", "a wrong non-zero Le"},
      {"00C0000000", "6985", "nothing is held under T=1"},
  });

  // The T=0 rules depend on the interface that was powered, not on the card: the same profile
  // answers here without 61xx.
  auto dual = t0Card();
  ASSERT_TRUE(dual);
  dual->powerOn(vcard::Interface::Contactless);
  run(*dual, {
      {kSelect1 + "00", kApp1Fci + "9000", "a T=0 card's contactless interface answers at once"},
      {kSelect2 + "00", kApp2Fci + "6283", "warning with data"},
  });
}

}  // namespace
}  // namespace cardtest
