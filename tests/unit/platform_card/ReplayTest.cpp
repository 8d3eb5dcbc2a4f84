// Replay cards answer from a recorded transcript; wildcard bytes match what the terminal varies.

#include <gtest/gtest.h>

#include "CardTestSupport.h"

namespace cardtest {
namespace {

// Builds the profile that the strict and any-order tests share, so only the value of "order"
// differs between them. Each "?" stands for one hex digit and a closing "*" takes whatever
// follows, even nothing. READ RECORD is listed twice with different answers, so the answer shows
// which of the two entries was used.
Json transcript(const std::string& order) {
  return Json{
      {"kind", "replay"},
      {"contact", {{"atr", "3B6A0000564341524420454D5631"}}},
      {"order", order},
      {"exchanges", Json::array({
          {{"command", "00A4040007A0000000031010*"}, {"response", "6F0784050102030405" "9000"}},
          {{"command", "80A8000006 8304 ???????? 00"}, {"response", "80061800080101009000"}},
          {{"command", "80AE8000 05 ??????????"}, {"response", "9000"}},
          {{"command", "00B2010C00"}, {"response", "7003010203" "9000"}},
          {{"command", "00B2010C00"}, {"response", "7003040506" "9000"}},
      })}};
}

// A command that doesn't fit gets 6F00 and leaves the position where it was, so the expected
// command can still follow. A match moves the position on by one.
TEST(VirtualCardReplay, StrictOrderWithWildcards) {
  auto card = cardFromJson(transcript("strict"));
  ASSERT_TRUE(card);
  // The profile names no protocol. T0 of the ATR is 6A, which announces TB1 and TC1 but no TD1,
  // and without TD1 the protocol is T=0.
  EXPECT_EQ(card->contactProtocol(), 0) << "from the ATR";
  EXPECT_TRUE(card->powerOn(vcard::Interface::Contactless).empty());
  EXPECT_EQ(hexOf(card->powerOn(vcard::Interface::Contact)), "3B6A0000564341524420454D5631");

  EXPECT_EQ(send(*card, "00A4040007A000000003101000"), "6F07840501020304059000") << "open end takes the Le";
  EXPECT_EQ(send(*card, "80AE80000511223344AA"), "6F00") << "out of order";
  // Entries count from 0: the SELECT used entry 0, so entry 1 is awaited. The pattern is shown
  // without the spaces it was written with.
  EXPECT_NE(card->lastMismatch().find("test.json: exchanges[1] expects 80A80000068304????????00, got 80AE80000511223344AA"),
            std::string::npos)
      << card->lastMismatch();
  EXPECT_EQ(send(*card, "80A80000068304DEADBEEF00"), "80061800080101009000") << "wildcard unpredictable number";
  EXPECT_TRUE(card->lastMismatch().empty());
  EXPECT_EQ(send(*card, "80AE80000500000010"), "6F00") << "one byte short of the pattern";
  EXPECT_EQ(send(*card, "80AE80000500000010AB00"), "6F00") << "one byte longer than a closed pattern";
  EXPECT_EQ(send(*card, "80AE80000500000010AB"), "9000");
  EXPECT_EQ(send(*card, "00B2010C00"), "70030102039000");
  EXPECT_EQ(send(*card, "00B2010C00"), "70030405069000") << "the same command, the next answer";
  EXPECT_EQ(send(*card, "00B2010C00"), "6F00");
  EXPECT_NE(card->lastMismatch().find("transcript ended"), std::string::npos);

  card->powerOn(vcard::Interface::Contact);
  EXPECT_EQ(send(*card, "00A4040007A0000000031010"), "6F07840501020304059000") << "power-on starts again";
}

TEST(VirtualCardReplay, AnyOrderTakesTheFirstUnusedMatch) {
  auto card = cardFromJson(transcript("any"));
  ASSERT_TRUE(card);
  card->powerOn(vcard::Interface::Contact);
  EXPECT_EQ(send(*card, "00B2010C00"), "70030102039000");
  EXPECT_EQ(send(*card, "80AE80000500000010AB"), "9000");
  EXPECT_EQ(send(*card, "00B2010C00"), "70030405069000");
  // SELECT and GPO are still unused here; what counts is that both entries fitting this command
  // are used, and the later one then repeats.
  EXPECT_EQ(send(*card, "00B2010C00"), "70030405069000") << "all used: the last that fits again";
  EXPECT_EQ(send(*card, "00B2020C00"), "6F00");
  EXPECT_NE(card->lastMismatch().find("no exchange matches 00B2020C00"), std::string::npos);
}

TEST(VirtualCardReplay, BundledTranscriptPlaysATransaction) {
  auto card = bundledCard("replay-contact-minimal.json");
  ASSERT_TRUE(card);
  EXPECT_EQ(hexOf(card->powerOn(vcard::Interface::Contact)), "3B8A8131FE45564341524420454D56318C");
  EXPECT_EQ(send(*card, "00A404000E315041592E5359532E444446303100").substr(0, 4), "6F1A");
  EXPECT_EQ(send(*card, "00B2010C00").substr(0, 4), "701B");
  EXPECT_EQ(send(*card, "00B2020C00"), "6A83");  // the directory has one record
  EXPECT_EQ(send(*card, "00A4040007A000000003101000").substr(0, 4), "6F20");
  EXPECT_EQ(send(*card, "80A8000002830000"), "80061800080101009000");
  EXPECT_EQ(send(*card, "00B2010C00").substr(0, 4), "7060");
  // Any amount, date and unpredictable number.
  EXPECT_EQ(send(*card, "80AE80001D000000099999000000000000097800000080000978260101000102030400"),
            "8012800002EF7C955168E0363B06010A03A000009000");
  EXPECT_EQ(send(*card, "80AE40001F3030000000099999000000000000097800000080000978260101000102030400"),
            "80124000020D1BBF50641FBF5706010A03A000009000");
}

}  // namespace
}  // namespace cardtest
