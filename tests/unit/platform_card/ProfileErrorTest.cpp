// A malformed or inconsistent profile is refused with a message naming the file, the field and
// the reason; nothing is loaded and nothing crashes.

#include <functional>

#include <gtest/gtest.h>

#include "CardTestSupport.h"
#include "TestProfiles.h"

namespace cardtest {
namespace {

using Edit = std::function<void(Json&)>;

// One row of the table. edit damages a fresh copy of the valid base profile, and message is the
// beginning of the error the parser must then give. what only labels a failure, so it can be
// reworded freely.
struct BadProfile {
  const char* what;
  // The profile comes by reference, so an edit may change one field or assign a whole new document
  // to p, as the replay rows do.
  Edit edit;
  std::string message;  // expected after "test.json: "
};

// The reference lets an edit write straight into the profile. Indexing a missing key creates it,
// which is how rows add unknown fields such as pinn.
Json& app(Json& p) { return p["applications"][0]; }

// 64 bytes in hexadecimal. The first byte C1 has its top bit set, so the value passes the form
// check that the row with 41 in its place fails. As a character array it also allows kRsaModulus +
// 2, the same digits without the first byte.
const char kRsaModulus[] =
    "C1D0C3A6B4F2E1C6A8E6D4B2F0A2C4E6F8A0B2C4D6E8F0A2B4C6D8E0F2A4B6C8"
    "DAECFE1022344658687A8C9EB0C2D4E6F80A1C2E40526476889AACBED0E2F406";

// The parser reports a single error, so a row has to break one thing and leave the rest
// acceptable, or another message may come first. That is why the row without an interface removes
// pse along with contact: a PSE without a contact interface has an error of its own, tested
// further down.
const std::vector<BadProfile>& cases() {
  // The ATR rows rest on counting. In 3B6A00005641 the format byte 6A announces two interface
  // bytes and ten historical bytes, so 2 + 2 + 10 = 14 bytes are due and 6 are there. 3BF0
  // announces four interface bytes and has none. In the TCK row the XOR of the bytes from 8A to 31
  // is 8C, one off the given 8D. The AFL rows work likewise: 08010300 asks for records 1 to 3 of
  // SFI 1, and 08010203 signs three records out of a range of two.
  static const std::vector<BadProfile> list = {
      {"top level not an object", [](Json& p) { p = Json::array(); }, "(top level): must be a JSON object"},
      {"unknown top-level field", [](Json& p) { p["colour"] = "red"; }, "colour: unknown field"},
      {"unknown kind", [](Json& p) { p["kind"] = "magnetic"; }, "kind: 'magnetic' is neither \"emv\" nor \"replay\""},
      {"no interface", [](Json& p) { p.erase("contact"); p.erase("pse"); },
       "contact: missing (neither contact nor contactless given)"},
      {"ATR with a bad TS", [](Json& p) { p["contact"]["atr"] = "3C6A0000"; }, "contact.atr: TS 3C is neither 3B nor 3F"},
      {"ATR longer than its T0 says", [](Json& p) { p["contact"]["atr"] = "3B6A00005641"; },
       "contact.atr: length 6 bytes, but its format byte and interface bytes give 14"},
      {"ATR with a wrong TCK", [](Json& p) { p["contact"]["atr"] = "3B8A8131FE45564341524420454D56318D"; },
       "contact.atr: TCK 8D is wrong"},
      {"ATR interface bytes cut off", [](Json& p) { p["contact"]["atr"] = "3BF0"; },
       "contact.atr: interface bytes run past the end"},
      {"protocol against the ATR", [](Json& p) { p["contact"]["protocol"] = "T=0"; },
       "contact.protocol: T=0 but the ATR offers T=1"},
      {"unknown protocol", [](Json& p) { p["contact"]["protocol"] = "T=2"; },
       "contact.protocol: 'T=2' is neither \"T=0\" nor \"T=1\""},
      {"ATR not hexadecimal", [](Json& p) { p["contact"]["atr"] = "3B6X"; }, "contact.atr: is not valid hexadecimal"},
      {"ATR as a number", [](Json& p) { p["contact"]["atr"] = 59; }, "contact.atr: must be a hexadecimal string"},
      {"no applications", [](Json& p) { p.erase("applications"); }, "applications: missing"},
      {"empty applications", [](Json& p) { p["applications"] = Json::array(); }, "applications: is empty"},
      {"short AID", [](Json& p) { app(p)["aid"] = "A000"; }, "applications[0].aid: length 2 bytes, expected 5..16"},
      {"duplicate AID", [](Json& p) { p["applications"][1]["aid"] = "A0000000031010"; },
       "applications[1].aid: duplicate AID"},
      {"unknown application field", [](Json& p) { app(p)["pinn"] = 1; }, "applications[0].pinn: unknown field"},
      {"interfaces empty", [](Json& p) { app(p)["interfaces"] = Json::array(); }, "applications[0].interfaces: is empty"},
      {"interfaces with a typo", [](Json& p) { app(p)["interfaces"] = {"contactles"}; },
       "applications[0].interfaces: entries must be \"contact\" or \"contactless\""},
      {"no GPO answer", [](Json& p) { app(p).erase("gpo"); }, "applications[0].gpo: missing"},
      {"GPO format 3", [](Json& p) { app(p)["gpo"]["format"] = 3; },
       "applications[0].gpo.format: value 3 out of range 1..2"},
      {"GPO format as text", [](Json& p) { app(p)["gpo"]["format"] = "2"; }, "applications[0].gpo.format: must be an integer"},
      {"AIP of 3 bytes", [](Json& p) { app(p)["gpo"]["aip"] = "1C0000"; },
       "applications[0].gpo.aip: length 3 bytes, expected 2"},
      {"AFL of 5 bytes", [](Json& p) { app(p)["gpo"]["afl"] = "0801020000"; },
       "applications[0].gpo.afl: length 5 is not a multiple of 4"},
      {"AFL names a missing record", [](Json& p) { app(p)["gpo"]["afl"] = "08010300"; },
       "applications[0].gpo.afl: entry 1 names SFI 1 record 3, which records does not give"},
      {"AFL with SFI 0", [](Json& p) { app(p)["gpo"]["afl"] = "00010100"; },
       "applications[0].gpo.afl: entry 1: SFI byte 00 invalid"},
      {"AFL range reversed", [](Json& p) { app(p)["gpo"]["afl"] = "08020100"; },
       "applications[0].gpo.afl: entry 1: record range 2..1 invalid"},
      {"AFL signs more records than it names", [](Json& p) { app(p)["gpo"]["afl"] = "08010203"; },
       "applications[0].gpo.afl: entry 1: more records for data authentication than in the range"},
      {"format 1 with extra objects", [](Json& p) { app(p)["gpo"]["format"] = 1; app(p)["gpo"]["extra"] = {{"9F36", "0001"}}; },
       "applications[0].gpo.extra: format 1 carries only AIP and AFL"},
      {"fDDA without the unpredictable number in the PDOL",
       [](Json& p) { app(p)["fci"]["9F38"] = "9F1A02"; app(p)["gpo"]["fdda"] = true; },
       "applications[0].gpo.fdda: the PDOL (9F38) does not ask for the unpredictable number (9F37)"},
      {"malformed PDOL", [](Json& p) { app(p)["fci"]["9F38"] = "9F"; }, "applications[0].fci.9F38: malformed PDOL"},
      {"templates nested too deep",
       [](Json& p) {
         // A braced list of pairs that start with a string becomes a JSON object, so this is an
         // object with the single field 87, the innermost content.
         Json inner = {{"87", "01"}};
         // Nine turns put nine BF0C templates around it, one more than the eight levels allowed.
         // The expected path names eight of them, since the parser stops there and does not reach
         // the ninth.
         for (int i = 0; i < 9; ++i) inner = Json{{"BF0C", inner}};
         app(p)["fci"] = inner;
       },
       "applications[0].fci.BF0C.BF0C.BF0C.BF0C.BF0C.BF0C.BF0C.BF0C: templates nest deeper than 8 levels"},
      {"FCI tag that is no tag", [](Json& p) { app(p)["fci"]["9F"] = "01"; }, "applications[0].fci.9F: '9F' is not a valid tag"},
      {"primitive tag holding objects", [](Json& p) { app(p)["fci"]["50"] = {{"87", "01"}}; },
       "applications[0].fci.50: holds data objects but the tag is primitive"},
      {"fci and fciTemplate", [](Json& p) { app(p)["fciTemplate"] = "6F00"; },
       "applications[0].fciTemplate: give either fci or fciTemplate"},
      {"record given twice", [](Json& p) { app(p)["records"][1]["record"] = 1; },
       "applications[0].records[1]: SFI 1 record 1 given twice"},
      {"record SFI 31", [](Json& p) { app(p)["records"][1]["sfi"] = 31; },
       "applications[0].records[1].sfi: value 31 out of range 1..30"},
      {"record with data and raw", [](Json& p) { app(p)["records"][1]["raw"] = "7000"; },
       "applications[0].records[1]: give either data or raw"},
      {"record without content", [](Json& p) { app(p)["records"][1].erase("data"); },
       "applications[0].records[1]: needs data or raw"},
      {"malformed CDOL1", [](Json& p) { app(p)["records"][0]["data"]["8C"] = "9F02069F"; },
       "applications[0].records: SFI 1 record 1: malformed DOL 8C"},
      {"PIN with a letter", [](Json& p) { app(p)["pin"]["value"] = "12a4"; },
       "applications[0].pin.value: must be 4 to 12 decimal digits"},
      {"PIN of 3 digits", [](Json& p) { app(p)["pin"]["value"] = "123"; },
       "applications[0].pin.value: must be 4 to 12 decimal digits"},
      {"try counter above the limit", [](Json& p) { app(p)["pin"]["tryCounter"] = 5; },
       "applications[0].pin.tryCounter: exceeds tryLimit 3"},
      {"ATC too big", [](Json& p) { app(p)["atc"] = 70000; }, "applications[0].atc: value 70000 out of range 0..65535"},
      {"GET DATA tag of 3 bytes", [](Json& p) { app(p)["getData"]["DF8101"] = "00"; },
       "applications[0].getData.DF8101: GET DATA reaches tags of one or two bytes only"},
      {"CDOL1 without generateAc", [](Json& p) { app(p).erase("generateAc"); },
       "applications[0].generateAc: missing, but the records give a CDOL1 (8C)"},
      {"generateAc without CDOL1", [](Json& p) { p["applications"][1]["generateAc"] = Json::object(); },
       "applications[1].generateAc: given, but no record holds a CDOL1 (8C)"},
      {"no cryptogram key", [](Json& p) { app(p).erase("cryptogramKey"); },
       "applications[0].cryptogramKey: missing, but the card answers GENERATE AC"},
      {"cryptogram key of 8 bytes", [](Json& p) { app(p)["cryptogramKey"] = "0123456789ABCDEF"; },
       "applications[0].cryptogramKey: length 8 bytes, expected 16"},
      {"GENERATE AC extra objects with format 1", [](Json& p) { app(p)["generateAc"]["extra"] = {{"DF01", "01"}}; },
       "applications[0].generateAc.extra: format 1 carries only CID, ATC, cryptogram and issuer application data"},
      {"GENERATE AC extra object the card writes itself",
       [](Json& p) {
         // Format 2 has to be set first: with format 1 extra is refused as a whole, as an earlier
         // row shows, and the check of the single tags would not be seen.
         app(p)["generateAc"]["format"] = 2;
         // DF01 is an ordinary object that may stand here. The message has to name 9F36, the ATC,
         // which the card puts into the answer from its own counter.
         app(p)["generateAc"]["extra"] = {{"DF01", "01"}, {"9F36", "0001"}};
       },
       "applications[0].generateAc.extra.9F36: the card writes this object itself"},
      {"GENERATE AC extra objects not a map",
       [](Json& p) {
         // Format 2 again, so that the complaint is about the type of extra and not about its
         // presence.
         app(p)["generateAc"]["format"] = 2;
         // These digits would be a well-formed data object in hexadecimal, but extra takes a map
         // of tags and not encoded bytes.
         app(p)["generateAc"]["extra"] = "DF0101";
       },
       "applications[0].generateAc.extra: must be an object of tag: value"},
      {"rule answer unknown", [](Json& p) { app(p)["generateAc"]["rules"] = {{{"answer", "AAR"}}}; },
       "applications[0].generateAc.rules[0].answer: 'AAR' is not AAC, TC or ARQC"},
      {"rule CID bits in the type bits", [](Json& p) { app(p)["generateAc"]["rules"] = {{{"answer", "TC"}, {"cidBits", "40"}}}; },
       "applications[0].generateAc.rules[0].cidBits: only the low bits (08 advice, 01..07 reason) may be given"},
      {"rule field unknown", [](Json& p) { app(p)["generateAc"]["rules"] = {{{"answer", "TC"}, {"amount", 1}}}; },
       "applications[0].generateAc.rules[0].amount: unknown field"},
      {"rule on the ARC without 8A in CDOL2",
       [](Json& p) {
         // A well-formed CDOL2 that asks for 6 + 6 + 2 + 5 + 2 + 3 + 1 + 4 = 29 bytes, with no 8A
         // among them. A malformed list would be refused for its form instead.
         app(p)["records"][0]["data"]["8D"] = "9F02069F03069F1A0295055F2A029A039C019F3704";
         // The outer braces make an array with one rule. The rule itself is valid; it is refused
         // because the card would not receive the response code it has to compare.
         app(p)["generateAc"]["rules"] = {{{"responseCodes", {"3030"}}, {"answer", "TC"}}};
       },
       "applications[0].generateAc.rules[0].responseCodes: the CDOL2 does not ask for the authorisation response code (8A)"},
      {"rule on the TVR without 95 in the CDOLs",
       [](Json& p) {
         // Both lists are replaced, because a TVR asked for in either one could serve the rule.
         // This one asks for the six bytes of 9F02 alone.
         app(p)["records"][0]["data"]["8C"] = "9F0206";
         // CDOL2 is cut down to the two bytes of 8A, which leaves 95 in neither list.
         app(p)["records"][0]["data"]["8D"] = "8A02";
         // The mask is five bytes long, as a TVR is, so its length gives no cause for an error.
         app(p)["generateAc"]["rules"] = {{{"tvrAny", "8000000000"}, {"answer", "AAC"}}};
       },
       "applications[0].generateAc.rules[0].tvrAny: the CDOLs do not ask for the TVR (95)"},
      {"DDA without an ICC key", [](Json& p) { app(p)["gpo"]["aip"] = "3C00"; },
       "applications[0].keys.icc: missing, but the card offers DDA (AIP)"},
      {"CDA without an ICC key", [](Json& p) { app(p)["gpo"]["aip"] = "1D00"; },
       "applications[0].keys.icc: missing, but the card offers CDA (AIP)"},
      {"RSA key that does not match",
       [](Json& p) {
         // The key has the right fields and an acceptable modulus, so the parser gets as far as
         // comparing the exponents, and 0123 does not undo 03 for this modulus.
         app(p)["keys"] = {{"icc", {{"modulus", kRsaModulus}, {"publicExponent", "03"}, {"privateExponent", "0123"}}}};
       },
       "applications[0].keys.icc: private exponent does not match modulus and public exponent"},
      {"RSA modulus without its top bit",
       [](Json& p) {
         // 41 is C1 without its top bit; the length stays at 64 bytes. The private exponent is as
         // wrong as in the row before, so the expected message also shows that the modulus is
         // checked before the exponents are compared. The parentheses are needed: kRsaModulus + 2
         // must skip two digits before the strings are joined.
         app(p)["keys"] = {{"icc", {{"modulus", std::string("41") + (kRsaModulus + 2)}, {"publicExponent", "03"},
                                    {"privateExponent", "0123"}}}};
       },
       "applications[0].keys.icc.modulus: the top bit must be set"},
      {"SM2 point that is not the key's",
       [](Json& p) {
         // 64 digits make a 32-byte private key and 128 digits a 64-byte point, two coordinates of
         // 32 bytes. With the sizes right, what is left to refuse is that the point does not
         // belong to the key.
         app(p)["keys"] = {{"icc", {{"algorithm", "SM2"}, {"privateKey", std::string(64, '1')}, {"publicKey", std::string(128, '2')}}}};
       },
       "applications[0].keys.icc: publicKey is not the point of privateKey"},
      {"unknown key algorithm", [](Json& p) { app(p)["keys"] = {{"icc", {{"algorithm", "DSA"}}}}; },
       "applications[0].keys.icc.algorithm: 'DSA' is neither \"RSA\" nor \"SM2\""},
      {"authority key with a wrong checksum",
       [](Json& p) {
         // Forty zeros are 20 bytes, the length of a SHA-1 value, so the checksum fails by its
         // content and not by its size.
         app(p)["keys"] = {{"ca", {{"rid", "A000000003"}, {"index", "92"}, {"modulus", kRsaModulus}, {"exponent", "03"},
                                   {"checksum", std::string(40, '0')}}}};
       },
       "applications[0].keys.ca.checksum: is not SHA-1 of RID, index, modulus and exponent"},
      {"SM2 authority key with an exponent",
       [](Json& p) {
         // This key stands in the list at the top level, so the expected path starts at caKeys[0]
         // and names no application. The modulus has the 64 bytes of an SM2 point, and the
         // exponent is the one field too many.
         p["caKeys"] = {{{"algorithm", "SM2"}, {"rid", "A000000333"}, {"index", "01"}, {"modulus", std::string(128, '1')},
                         {"exponent", "03"}}};
       },
       "caKeys[0].exponent: an SM2 key has no exponent"},
      {"PSE on a contactless-only card",
       [](Json& p) { p.erase("contact"); p["contactless"] = {{"activation", "3B80800101"}}; },
       "pse: given but the card has no contact interface"},
      {"PPSE with directory records", [](Json& p) {
         // The base profile has no contactless section, so one is added to give the PPSE an
         // interface to belong to.
         p["contactless"] = {{"activation", "3B80800101"}};
         // One of the three directory fields is enough to be refused; the message lists them all.
         p["ppse"] = {{"sfi", 2}};
       },
       "ppse: a PPSE has no directory records (sfi, records, entriesPerRecord)"},
      {"forced status with a bad prefix", [](Json& p) { app(p)["forcedStatus"] = {{"8", "6985"}}; },
       "applications[0].forcedStatus.8: the key must be 2 to 40 command bytes in hexadecimal (CLA INS ...)"},
      {"forced status of 3 bytes", [](Json& p) { app(p)["forcedStatus"] = {{"80A8", "698500"}}; },
       "applications[0].forcedStatus.80A8: length 3 bytes, expected 2"},
      {"script MAC of 9 bytes", [](Json& p) { app(p)["scripts"] = {{"macLength", 9}}; },
       "applications[0].scripts.macLength: value 9 out of range 0..8"},
      {"replay without exchanges", [](Json& p) { p = {{"kind", "replay"}, {"contact", {{"atr", kAtrT1}}}}; },
       "exchanges: missing"},
      {"replay with an empty transcript",
       [](Json& p) { p = {{"kind", "replay"}, {"contact", {{"atr", kAtrT1}}}, {"exchanges", Json::array()}}; },
       "exchanges: is empty"},
      {"replay pattern with a star inside",
       [](Json& p) {
         // The star stands between 80A8 and 00, where it would leave open how many bytes it
         // covers. The replay rows replace the whole profile, so the ATR has to be given again.
         p = {{"kind", "replay"}, {"contact", {{"atr", kAtrT1}}},
              {"exchanges", {{{"command", "80A8*00"}, {"response", "9000"}}}}};
       },
       "exchanges[0].command: '*' may only end the pattern"},
      {"replay pattern with a bad byte",
       [](Json& p) {
         // The pattern is read two characters at a time, as 80, A8, G0 and 00, so the message
         // names G0 and not the single letter.
         p = {{"kind", "replay"}, {"contact", {{"atr", kAtrT1}}},
              {"exchanges", {{{"command", "80A8G000"}, {"response", "9000"}}}}};
       },
       "exchanges[0].command: 'G0' is neither a hexadecimal byte nor ??"},
      {"replay pattern shorter than a header",
       [](Json& p) {
         // 80A8 gives CLA and INS; P1 and P2 are missing from the four header bytes. The response
         // is valid, which leaves the command as the cause.
         p = {{"kind", "replay"}, {"contact", {{"atr", kAtrT1}}}, {"exchanges", {{{"command", "80A8"}, {"response", "9000"}}}}};
       },
       "exchanges[0].command: shorter than a command header (4 bytes)"},
      {"replay answer without a status word",
       [](Json& p) {
         // The single byte 90 is half a status word. The range in the message is the two status
         // bytes alone up to 256 data bytes with them, 258 in all.
         p = {{"kind", "replay"}, {"contact", {{"atr", kAtrT1}}}, {"exchanges", {{{"command", "80A80000"}, {"response", "90"}}}}};
       },
       "exchanges[0].response: length 1 bytes, expected 2..258"},
      {"replay order unknown",
       [](Json& p) {
         // The transcript is valid here, so the unknown order is the one thing to report.
         p = {{"kind", "replay"}, {"contact", {{"atr", kAtrT1}}}, {"order", "random"},
              {"exchanges", {{{"command", "80A80000"}, {"response", "9000"}}}}};
       },
       "order: 'random' is neither \"strict\" nor \"any\""},
  };
  return list;
}

TEST(VirtualCardProfileErrors, EachBadProfileNamesFileFieldAndReason) {
  // ASSERT ends the test at once: if the base profile were refused, the rows below would fail for
  // a reason that has nothing to do with their edits.
  ASSERT_TRUE(cardFromJson(baseProfile())) << "the base profile itself loads";
  for (const BadProfile& c : cases()) {
    // Each row starts from a new copy, so edits do not add up and the order of the rows does not
    // matter.
    Json p = baseProfile();
    c.edit(p);
    // Declared inside the loop, so a message left by the row before cannot pass for this one.
    std::string error;
    // The edited profile is written out as text and parsed again, the way a file's content would
    // be. test.json is just the name for the messages; no such file is opened.
    auto card = vcard::parseCardProfile(p.dump(), "test.json", {}, error);
    EXPECT_FALSE(card) << c.what;
    // rfind with position 0 can match only at the very start, so this is a prefix test: the parser
    // may add detail after the expected text, but file, field and reason have to come first and in
    // this order.
    EXPECT_EQ(error.rfind("test.json: " + c.message, 0), 0u) << c.what << "\n  got: " << error;
  }
}

// Covers what a table of edited profiles cannot: a file that does not open, text that is not JSON,
// and the loader of authority keys, which reads a file by itself.
TEST(VirtualCardProfileErrors, FileAndSyntaxErrors) {
  std::string error;
  EXPECT_FALSE(vcard::loadCardProfile("/nonexistent/card.json", error));
  EXPECT_EQ(error, "/nonexistent/card.json: (file): cannot be opened");

  // The text has a comma with no field after it and lacks the last closing brace, so the JSON
  // parser stops inside the first line.
  std::string path = writeTemp("broken.json", "{\"contact\": {\"atr\": \"3B00\",}");
  EXPECT_FALSE(vcard::loadCardProfile(path, error));
  // Compared as a prefix, because the rest is the JSON parser's own wording; the next check asks
  // only that it still gives the line.
  EXPECT_EQ(error.rfind(path + ": (top level): not valid JSON: ", 0), 0u) << error;
  EXPECT_NE(error.find("line 1"), std::string::npos) << "the parser's position is kept: " << error;

  // The same broken file goes to the authority key loader, which has to fail as well and leave the
  // list empty, with no half-read keys in it.
  std::vector<std::vector<uint8_t>> records;
  EXPECT_FALSE(vcard::loadProfileCaKeys(path, records, error));
  EXPECT_TRUE(records.empty());
  // Removed only after both loaders have read it. The checks above use EXPECT, so this line is
  // reached even when one of them fails.
  std::remove(path.c_str());

  // From no text at all to bytes that are not UTF-8. null and [1,2] are valid JSON but no object,
  // and in the fourth text kind has the wrong type.
  for (const char* text : {"", "null", "[1,2]", "{\"kind\": 5}", "\xFF\xFE"}) {
    EXPECT_FALSE(vcard::parseCardProfile(text, "x.json", {}, error)) << text;
    // Only the file name is checked, since the reason differs from text to text. The name also
    // differs from the one in the messages above, so an error left over from the broken file would
    // not match.
    EXPECT_EQ(error.rfind("x.json: ", 0), 0u) << error;
  }
}

}  // namespace
}  // namespace cardtest
