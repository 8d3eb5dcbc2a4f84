// The virtual card answers the commands of a contact transaction, refusals included, as a script
// of command / expected answer pairs over a profile written here.

#include <gtest/gtest.h>

#include "CardTestSupport.h"
#include "TestProfiles.h"

namespace cardtest {
namespace {

// One exchange of a script. The answer holds the response data and the status word together in
// hexadecimal, so a refusal is simply four digits, while what appears only in the failure message.
// Command and answer are std::string because many rows splice in cryptograms computed at run time.
struct Step {
  std::string command;
  std::string answer;
  const char* what;
};

// The steps share one card, so each row runs in the state its predecessors left: moving, adding or
// dropping a row can change later answers. A mismatch is recorded and the script goes on, so when
// several rows fail the first is the one to look at. The printed step number counts from 0.
void runScript(vcard::Card& card, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(send(card, steps[i].command), steps[i].answer) << "step " << i << ": " << steps[i].what;
  }
}

// Computes the expected cryptogram apart from the card: a MAC under kKey over the DOL data, then
// the AIP, then the ATC, in that order. The 0601 that follows the cryptogram in the card's answer
// is not part of the MAC input.
std::string cryptogramOver(const std::string& dolData, const std::string& aip, const std::string& atc) {
  return hexOf(desEdeCbcMac(hex(kKey), hex(dolData + aip + atc)));
}

const std::string kPse = "00A404000E315041592E5359532E444446303100";
// The trailing 88 01 01 gives SFI 1 for the directory. That is why the directory is read with P2
// 0C: SFI 1 shifted left by three, plus the bits 100 that say P1 is a record number. P2 14
// addresses SFI 2 in the same way.
const std::string kPseFci = "6F15840E315041592E5359532E4444463031A503880101";
// Two 61 entries of 20 and 16 bytes, with their 2-byte headers, make the 28 (40 bytes) of the 70
// template. The first entry is longer because it also has a priority, 87 01 01; a changed label or
// AID length must be carried into both length levels.
const std::string kDirectoryRecord =
    "7028" "61144F07A00000000310105006435245444954870101" "61104F07A000000003201050054445424954";
// The PDOL in 9F38 asks for 9F1A (2 bytes) and 9F37 (4 bytes). The GPO commands below therefore
// send 83 06 and six bytes, 0840 12345678, and the row with 83 02 is refused as too short.
const std::string kApp1Fci = "6F1F8407A0000000031010A5145006435245444954870101" "9F38069F1A029F3704";
const std::string kApp2Fci = "6F128407A0000000032010A50750054445424954";
// Length 3A is 58: 10 bytes of PAN object, 23 of CDOL1 (2 + 21) and 25 of CDOL2 (2 + 23). Altering
// either list in the shared profile means correcting the lengths here.
const std::string kRecord1 = std::string("703A5A084761739001010010") + "8C15" + kCdol1 + "8D17" + kCdol2;

// Walks one card from power-on through selection, GPO, PIN, both GENERATE ACs and an application
// block. Refused variants stand just before the accepted command, which proves that a refusal does
// not use up the transaction step.
TEST(VirtualCardCommands, ContactTransactionWithRefusals) {
  auto card = cardFromJson(baseProfile(), countingRandom());
  ASSERT_TRUE(card);
  EXPECT_EQ(hexOf(card->powerOn(vcard::Interface::Contact)), kAtrT1);
  EXPECT_TRUE(card->powerOn(vcard::Interface::Contactless).empty());
  // Powers the contact side again after the contactless attempt, so the script starts on the
  // contact interface with nothing selected, as its first row expects. ASSERT is used because no
  // row makes sense without a powered card.
  ASSERT_EQ(hexOf(card->powerOn(vcard::Interface::Contact)), kAtrT1);

  std::string cdol1 = kCdol1Data;
  // CDOL2 data is the two ARC bytes 3030 followed by the CDOL1 data: 29 bytes become 31, hence Lc
  // 1D in the first GENERATE AC and 1F in the second.
  std::string cdol2 = std::string("3030") + kCdol1Data;
  // The profile's counter stands at 0022 and the one accepted GPO raises it to 0023. The answer 80
  // 0D then holds 13 bytes: one for the cryptogram type, two for the ATC, eight for this MAC and
  // the two bytes 0601.
  std::string ac1 = cryptogramOver(cdol1, "1C00", "0023");
  // Uses the same AIP and ATC as the first cryptogram, since both belong to one GPO; only the DOL
  // data differs.
  std::string ac2 = cryptogramOver(cdol2, "1C00", "0023");

  // Rows to keep in order: the partial name A000000003 fits both applications, so "next" depends
  // on the previous SELECT. A second GPO is refused until a new SELECT. A wrong PIN takes one try
  // from 3, the right one restores it. A PIN block such as 24 1234 FFFFFFFFFF has control nibble
  // 2, length 4, the digits and F filler. A mismatching ARPC still spends the single EXTERNAL
  // AUTHENTICATE, so the next gets 6985. APPLICATION BLOCK comes late because the application
  // refuses GPO afterwards.
  runScript(*card, {
      {"00B2010C00", "6986", "READ RECORD with nothing selected"},
      {kPse, kPseFci + "9000", "SELECT PSE"},
      {"00B2010C00", kDirectoryRecord + "9000", "PSE record 1"},
      {"00B2020C00", "6A83", "PSE record 2 is not there"},
      {"00B2011400", "6A82", "no SFI 2 in the PSE"},
      {"00B2010800", "6A86", "P2 without the record-number bits 100"},
      {"00B2000C00", "6A86", "record number 0"},
      {"00A404020E315041592E5359532E444446303100", "6A82", "no next PSE"},
      {"00A4040005A00000000300", kApp1Fci + "9000", "partial name, first occurrence"},
      {"00A4040205A00000000300", kApp2Fci + "6283", "partial name, next occurrence: the blocked one"},
      {"00A4040205A00000000300", "6A82", "no further occurrence"},
      {"00A4000007A000000003101000", "6A86", "select by file identifier is not offered"},
      {"00A4040107A000000003101000", "6A86", "P2 neither first nor next"},
      {"00A4040007A000000009999900", "6A82", "unknown AID"},
      {"00A4040007A000000003101000", kApp1Fci + "9000", "SELECT the application"},
      {"00B2010C00", kRecord1 + "9000", "records may be read before GPO"},
      {"80AE80001D" + cdol1 + "00", "6985", "GENERATE AC before GPO"},
      {"00A8000008830608401234567800", "6E00", "GPO with class 00"},
      {"80A8010008830608401234567800", "6A86", "GPO with P1 01"},
      {"80A80000048302084000", "6700", "PDOL data shorter than the PDOL"},
      {"80A8000008840608401234567800", "6A80", "GPO data not in tag 83"},
      {"80A8000008830608401234567800", "770A82021C00940408010200" "9000", "GPO, format 2"},
      {"80A8000008830608401234567800", "6985", "a second GPO"},
      {"80CA9F3600", "9F36020023" "9000", "ATC counted by GPO"},
      {"80CA9F1700", "9F170103" "9000", "PIN try counter"},
      {"80CA9F1300", "9F13020005" "9000", "last online ATC from the profile"},
      {"80CA9F5000", "6A88", "GET DATA of an object the card lacks"},
      {"00CA9F3600", "6E00", "GET DATA with class 00"},
      {"0084010000", "6A86", "GET CHALLENGE with P1 01"},
      {"0084000000", "0102030405060708" "9000", "GET CHALLENGE"},
      {"0084000004", "6C08", "GET CHALLENGE with Le 4"},
      {"0020008108241234FFFFFFFFFF", "6A86", "VERIFY with P2 81"},
      {"0020008005241234FFFF", "6700", "plaintext PIN block of 5 bytes"},
      {"0020008008341234FFFFFFFFFF", "6A80", "PIN block with control nibble 3"},
      {"0020008008231234FFFFFFFFFF", "6A80", "PIN length 3"},
      {"00200080082412A4FFFFFFFFFF", "6A80", "a PIN digit A"},
      {"0020008008241234FFFFFFFF0F", "6A80", "filler other than F"},
      {"0020008008241111FFFFFFFFFF", "63C2", "wrong PIN"},
      {"80CA9F1700", "9F170102" "9000", "one try used"},
      {"0020008008241234FFFFFFFFFF", "9000", "right PIN"},
      {"80CA9F1700", "9F170103" "9000", "tries restored"},
      {"0020008808" "0102030405060708", "6A86", "enciphered PIN without a PIN key"},
      {"008800000412345678", "6D00", "INTERNAL AUTHENTICATE on a card without a key"},
      {"008200000A11223344556677883030", "6985", "EXTERNAL AUTHENTICATE before a cryptogram"},
      {"841E000004A1B2C3D4", "6985", "script command before a cryptogram"},
      {"80AEC0001D" + cdol1 + "00", "6A86", "reference control C0"},
      {"80AE80001C" + cdol1.substr(0, 56) + "00", "6700", "CDOL1 data one byte short"},
      {"80AE80001D" + cdol1 + "00", "800D800023" + ac1 + "0601" "9000", "first GENERATE AC, ARQC"},
      {"008200000A11223344556677883030", "6300", "ARPC that does not match"},
      {"008200000A11223344556677883030", "6985", "second EXTERNAL AUTHENTICATE"},
      {"80AE80001F" + cdol2 + "00", "6A86", "an ARQC asked for in the second GENERATE AC"},
      {"80AE40001D" + cdol1 + "00", "6700", "CDOL1-sized data in the second GENERATE AC"},
      {"80AE40001F" + cdol2 + "00", "800D400023" + ac2 + "0601" "9000", "second GENERATE AC, TC"},
      {"80AE40001F" + cdol2 + "00", "6985", "a third GENERATE AC"},
      {"841E000004A1B2C3D4", "9000", "APPLICATION BLOCK"},
      {"00A4040007A000000003101000", kApp1Fci + "6283", "the blocked application still answers SELECT"},
      {"80A8000008830608401234567800", "6985", "a blocked application refuses GPO"},
      {"00FF000000", "6D00", "unknown instruction"},
      {"00A4", "6700", "two bytes are no command"},
      {"00A404000700", "6700", "Lc 07 with one data byte"},
  });
}

// Covers the issuer's side: an ARPC the card accepts, then script commands checked by reading back
// what they changed. The script rows carry the same four MAC bytes over differing data, so they
// test framing and effect, not the MAC value.
TEST(VirtualCardCommands, ArpcAcceptedAndIssuerScriptsTakeEffect) {
  auto card = cardFromJson(baseProfile(), countingRandom());
  ASSERT_TRUE(card);
  card->powerOn(vcard::Interface::Contact);
  std::string cdol1 = kCdol1Data;
  std::string ac = cryptogramOver(cdol1, "1C00", "0023");
  // ARPC method 1: DES-EDE of the cryptogram with the ARC exclusive-ored into its first two bytes.
  Bytes x = hex(ac);
  // 30 30 is the ARC, and the same two bytes follow the ARPC in the EXTERNAL AUTHENTICATE data (8
  // + 2 = 0A). Changing the ARC in one place without the other makes the card answer 6300.
  x[0] ^= 0x30;
  x[1] ^= 0x30;
  std::string arpc = hexOf(desEdeEncrypt(hex(kKey), x));
  // Two wrong PINs come first so that PIN UNBLOCK has something to restore, from 1 back to 3. Lc
  // includes the MAC: PUT DATA 06 is the value 02AA plus four bytes, UPDATE RECORD 0A is six
  // record bytes plus four, and Lc 03 cannot even hold the MAC. CARD BLOCK must stay last, because
  // everything after it gets 6A81.
  runScript(*card, {
      {"00A4040007A000000003101000", kApp1Fci + "9000", "SELECT"},
      {"80A8000008830608401234567800", "770A82021C00940408010200" "9000", "GPO"},
      {"0020008008241111FFFFFFFFFF", "63C2", "wrong PIN"},
      {"0020008008241111FFFFFFFFFF", "63C1", "wrong PIN"},
      {"80AE80001D" + cdol1 + "00", "800D800023" + ac + "0601" "9000", "ARQC"},
      {"008200000A" + arpc + "3030", "9000", "ARPC that matches"},
      {"8424000004A1B2C3D4", "9000", "PIN UNBLOCK"},
      {"80CA9F1700", "9F170103" "9000", "tries restored by the script"},
      {"84DA9F130602AAA1B2C3D4", "9000", "PUT DATA 9F13 (value AA, MAC A1B2C3D4... of 4 bytes)"},
      {"80CA9F1300", "9F130202AA" "9000", "the new value"},
      {"84DA9F360600AAA1B2C3D4", "6A80", "the ATC cannot be written"},
      {"84DC030C0A70035F240199A1B2C3D4", "6A83", "UPDATE RECORD of a record the card lacks"},
      {"84DC020C0A70035F240199A1B2C3D4", "9000", "UPDATE RECORD 2 of SFI 1"},
      {"00B2020C00", "70035F240199" "9000", "the updated record"},
      {"84DC020C03A1B2C3", "6700", "UPDATE RECORD shorter than its MAC"},
      {"841E010004A1B2C3D4", "6A86", "APPLICATION BLOCK with P1 01"},
      {"8416000004A1B2C3D4", "9000", "CARD BLOCK"},
      {"80CA9F3600", "6A81", "a blocked card refuses everything"},
  });
  // The same card object is powered again, not reloaded from the profile, so this shows the block
  // is kept in the card across sessions.
  card->powerOn(vcard::Interface::Contact);
  EXPECT_EQ(send(*card, "00A4040007A000000003101000"), "6A81") << "the block outlives a reset";
}

TEST(VirtualCardCommands, PinTryLimitBlocksVerify) {
  auto card = cardFromJson(baseProfile());
  ASSERT_TRUE(card);
  card->powerOn(vcard::Interface::Contact);
  // VERIFY needs a selected application but no GPO, so the PIN rows can follow the SELECT
  // directly.
  send(*card, "00A4040007A000000003101000");
  runScript(*card, {
      {"0020008008249999FFFFFFFFFF", "63C2", "1st wrong PIN"},
      {"0020008008249999FFFFFFFFFF", "63C1", "2nd wrong PIN"},
      {"0020008008249999FFFFFFFFFF", "63C0", "3rd wrong PIN"},
      {"0020008008241234FFFFFFFFFF", "6983", "even the right PIN is refused now"},
      {"80CA9F1700", "9F170100" "9000", "counter 0"},
  });
  card->powerOn(vcard::Interface::Contact);
  // Selects again after the reset, so that the 6983 below comes from the exhausted try counter and
  // not from a missing selection.
  send(*card, "00A4040007A000000003101000");
  EXPECT_EQ(send(*card, "0020008008241234FFFFFFFFFF"), "6983") << "the counter outlives a reset";
}

TEST(VirtualCardCommands, ForcedStatusWordsAnswerInsteadOfTheCommand) {
  Json p = baseProfile();
  // The keys are leading command bytes of differing length. 80A8 stops at CLA and INS, whereas
  // 80CA9F17 also fixes P1 and P2, so GET DATA for 9F36 is still answered normally.
  p["applications"][0]["forcedStatus"] = {{"80A8", "6985"}, {"80CA9F17", "6A81"}};
  auto card = cardFromJson(p);
  ASSERT_TRUE(card);
  card->powerOn(vcard::Interface::Contact);
  // The last row reads the ATC as 0022, the profile's starting value: a forced answer replaces the
  // whole command, including the counting GPO would have done.
  runScript(*card, {
      {"00A4040007A000000003101000", kApp1Fci + "9000", "SELECT is not forced"},
      {"80A8000008830608401234567800", "6985", "GPO forced to 6985"},
      {"80CA9F1700", "6A81", "GET DATA 9F17 forced to 6A81"},
      {"80CA9F3600", "9F36020022" "9000", "other GET DATA answered; the refused GPO counted nothing"},
  });
}

TEST(VirtualCardCommands, VerbatimGpoAnswerStillCountsTheTransaction) {
  Json p = baseProfile();
  // A well-formed 77 template of 8 bytes, but with the AIP twice and no AFL. The card must send it
  // as written, adding just the status word, with no repair or refusal.
  p["applications"][0]["gpo"]["raw"] = "770882021C0082021C00";  // AIP twice
  auto card = cardFromJson(p);
  ASSERT_TRUE(card);
  card->powerOn(vcard::Interface::Contact);
  send(*card, "00A4040007A000000003101000");
  EXPECT_EQ(send(*card, "80A8000008830608401234567800"), "770882021C0082021C009000");
  // 0022 has become 0023: the raw answer replaces the response data, not the processing behind it.
  EXPECT_EQ(send(*card, "80CA9F3600"), "9F360200239000");
}

TEST(VirtualCardCommands, PoweredOffCardAndNullCommandAreSafe) {
  auto card = cardFromJson(baseProfile());
  ASSERT_TRUE(card);
  // Must run before the first powerOn, since it tests a card that has not been started.
  EXPECT_EQ(send(*card, "00A4040007A000000003101000"), "6F00") << "not powered";
  card->powerOn(vcard::Interface::Contact);
  // A null pointer with a nonzero length must be caught before the bytes are read; it gets the
  // same 6700 as a command that is too short.
  EXPECT_EQ(hexOf(card->transmit(nullptr, 5)), "6700");
  EXPECT_EQ(hexOf(card->transmit(nullptr, 0)), "6700");
}

TEST(VirtualCardCommands, PpseOnlyOnTheContactlessInterface) {
  Json p = baseProfile();
  p["contactless"] = {{"activation", "3B8880010000000000000000"}};
  // An empty object is enough to offer the PPSE, as its entries are gathered from the
  // applications.
  p["ppse"] = Json::object();
  // Keeps the second application off the contactless interface, so it must be missing from the
  // PPSE and refuse direct selection by AID too.
  p["applications"][1]["interfaces"] = {"contact"};
  // Adds 9F2A to the first application's directory entry. Entry 61 is then 9 bytes of AID object
  // plus 4, giving the 0D in the expected answer; BF0C holds 0F and A5 holds 12.
  p["applications"][0]["directoryEntry"] = {{"9F2A", "03"}};
  auto card = cardFromJson(p);
  ASSERT_TRUE(card);
  const std::string ppse = "00A404000E325041592E5359532E444446303100";
  EXPECT_EQ(hexOf(card->powerOn(vcard::Interface::Contactless)), "3B8880010000000000000000");
  // 6F { 84 2PAY.SYS.DDF01, A5 { BF0C { 61 { 4F aid, 9F2A 03 } } } }: only the contactless application.
  EXPECT_EQ(send(*card, ppse),
            "6F24840E325041592E5359532E4444463031A512BF0C0F610D4F07A00000000310109F2A0103" "9000");
  EXPECT_EQ(send(*card, kPse), "6A82") << "no PSE over the contactless interface";
  EXPECT_EQ(send(*card, "00A4040007A000000003201000"), "6A82") << "contact-only application";
  // Switches the same card to the other interface, which shows that the PPSE follows the interface
  // powered last.
  card->powerOn(vcard::Interface::Contact);
  EXPECT_EQ(send(*card, ppse), "6A82") << "no PPSE over the contact interface";
}

}  // namespace
}  // namespace cardtest

namespace cardtest {
namespace {

// Random commands (with the headers of real ones mixed in) never break the card: every answer has
// a status word, and the sanitizer builds watch the memory.
TEST(VirtualCardCommands, RandomCommandsAlwaysGetAStatusWord) {
  // The names do double duty: the prefix "contactless" decides below which interface is powered,
  // so a new profile must follow that naming.
  const char* profiles[] = {"contact-t1-pse-sda.json", "contact-t0-aidlist-dda.json", "contact-cda.json",
                            "contact-offline-pin.json", "contactless-ppse-fdda.json", "contact-sm2-cda.json"};
  const uint8_t heads[][2] = {{0x00, 0xA4}, {0x00, 0xB2}, {0x80, 0xA8}, {0x80, 0xCA}, {0x00, 0x84}, {0x00, 0x20},
                              {0x00, 0x88}, {0x80, 0xAE}, {0x00, 0x82}, {0x84, 0x1E}, {0x84, 0xDA}, {0x00, 0xC0}};
  // A fixed seed makes a failure repeatable. The sequence runs on from one profile to the next, so
  // reordering the profiles or adding a draw changes the commands that follow.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 23 because the low bits of such a generator repeat after short periods; the
    // % 2 choices below would otherwise alternate.
    return static_cast<uint8_t>(seed >> 16);
  };
  for (const char* name : profiles) {
    auto card = bundledCard(name);
    ASSERT_TRUE(card) << name;
    // rfind with position 0 can match only at the start, so this is a prefix test; the names
    // beginning "contact-" do not pass it.
    bool contactless = std::string(name).rfind("contactless", 0) == 0;
    card->powerOn(contactless ? vcard::Interface::Contactless : vcard::Interface::Contact);
    // A selected application first, so the deeper commands run.
    Json p = readJson(profilePath(name));
    Bytes aid = hex(p["applications"][0]["aid"]);
    sendBytes(*card, cat({{0x00, 0xA4, 0x04, 0x00, static_cast<uint8_t>(aid.size())}, aid}));
    for (int i = 0; i < 3000; ++i) {
      // Lengths run from 0 to 39, so empty commands and headers cut short are included.
      Bytes command(next() % 40);
      for (uint8_t& b : command) b = next();
      // About half the commands of two bytes or more receive a real CLA and INS; the others stay
      // fully random.
      if (command.size() >= 2 && next() % 2 == 0) {
        const uint8_t* h = heads[next() % (sizeof heads / sizeof heads[0])];
        command[0] = h[0];
        command[1] = h[1];
        // Makes Lc plausible, so commands get past the length check: for 10 bytes it is 5, all
        // data, or 4, leaving the last byte as Le. The size guard keeps the subtraction from going
        // below zero.
        if (command.size() > 5) command[4] = static_cast<uint8_t>(command.size() - 5 - next() % 2);
      }
      Bytes answer = sendBytes(*card, command);
      ASSERT_GE(answer.size(), 2u) << name << " command " << hexOf(command);
      // At most 256 bytes of data plus the two of the status word.
      ASSERT_LE(answer.size(), 258u) << name;
      // Reselects now and then, as random commands may lose the selection. Six of the 256 byte
      // values divide by 50, so this is about one command in 43.
      if (next() % 50 == 0) sendBytes(*card, cat({{0x00, 0xA4, 0x04, 0x00, static_cast<uint8_t>(aid.size())}, aid}));
    }
  }
}

}  // namespace
}  // namespace cardtest
