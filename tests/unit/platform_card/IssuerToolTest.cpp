// cardissuer issues certificates a terminal can check: the issued profile loads, its certificates
// and signatures verify independently, a second run replaces the first, and unusable inputs are
// refused with the file, the field and the reason.

#include <cstdio>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "CaKeyFile.h"
#include "CardTestSupport.h"
#include "MiniTerminal.h"
#include "OdaChecks.h"
#include "ProfileIssuer.h"

namespace cardtest {
namespace {

// The 8C value for the template's first record. It asks for 29 bytes in all, but no cryptogram is
// requested in these tests: here it serves as static data that gets signed.
const char kCdol1[] = "9F02069F03069F1A0295055F2A029A039C019F3704";

// An application without certificates or keys for data authentication, holding what issuing needs.
// AIP 7C00 asks for SDA and DDA. The AFL 08010101 reads SFI 1 record 1 and signs it; 10010100
// reads SFI 2 record 1 unsigned. 9F4A with 82 adds the AIP to the signed data, and the DDOL 9F3704
// calls for a 4-byte number. Each call builds a fresh object, so tests may edit it freely.
Json templateProfile() {
  Json app = {
      {"aid", "A0000000999901"},
      {"fci", {{"50", "54455354"}}},
      {"gpo", {{"format", 1}, {"aip", "7C00"}, {"afl", "0801010110010100"}}},
      {"records", Json::array({
          {{"sfi", 1}, {"record", 1}, {"data", {{"5A", "5413330089010012"}, {"5F24", "301231"}, {"8C", kCdol1}, {"9F4A", "82"}}}},
          {{"sfi", 2}, {"record", 1}, {"data", {{"9F49", "9F3704"}}}},
      })},
      {"cryptogramKey", "0123456789ABCDEFFEDCBA9876543210"},
      {"generateAc", Json::object()},
  };
  return Json{{"contact", {{"atr", "3B8A8131FE45564341524420454D56318C"}}}, {"applications", Json::array({app})}};
}

std::string caFile(const char* name) { return profilePath(std::string("keys/") + name); }

// Owns the temporary files of one run and the options pointing at them. The tag names the files,
// so two objects alive together need different tags.
struct Issue {
  std::string profile, issuerKey;
  cardissuer::IssueOptions options;
  explicit Issue(const Json& p, const std::string& tag) {
    profile = writeTemp(tag + ".json", p.dump(2));
    issuerKey = writeTemp(tag + "-issuer.json", "");
    // The file is created to obtain a path and then removed, so that the first run finds no issuer
    // key and has to make one instead of reading an empty file.
    std::remove(issuerKey.c_str());
    options.caPath = caFile("ca-rsa-A000000003-92.json");
    options.profilePath = profile;
    // The sizes descend along the chain, as a key may not be longer than the one that certifies
    // it: the authority's 1408, the issuer's 1024, the card's 768.
    options.issuerBits = 1024;
    options.iccBits = 768;
    options.pinBits = 768;
  }
  // Cleans up also when an ASSERT returns early or an exception leaves the test. Removing an
  // issuer key that was not kept just fails without effect.
  ~Issue() {
    std::remove(profile.c_str());
    std::remove(issuerKey.c_str());
  }
};

// Counts the records carrying a "note", which the template's own records lack, so the number
// stands for what cardissuer added.
size_t issuedRecords(const Json& app) {
  size_t n = 0;
  for (const Json& r : app["records"]) n += r.contains("note") ? 1 : 0;
  return n;
}

// Follows the chain as a terminal would: the authority key opens the issuer certificate, the
// issuer key checks the static signature and both card certificates, and the ICC key checks a
// fresh signature. Each step needs the key recovered by the one before.
TEST(CardIssuer, RsaSdaDdaAndPinKeyVerify) {
  Issue run(templateProfile(), "rsa");
  run.options.pinKey = true;
  // Keeps the issuer key in a file; the second run below depends on it to certify with the same
  // key.
  run.options.issuerKeyPath = run.issuerKey;
  std::vector<std::string> report = cardissuer::issueIntoProfile(run.options);
  ASSERT_FALSE(report.empty());

  std::string error;
  auto card = vcard::loadCardProfile(run.profile, error);
  ASSERT_TRUE(card) << error;
  MiniTerminal t(*card);
  ASSERT_TRUE(t.read(vcard::Interface::Contact, "A0000000999901"));
  Json app = applicationJsonAt(run.profile, "A0000000999901");
  EXPECT_EQ(app["keys"]["ca"]["rid"], "A000000003");
  RecoveredKey issuer = checkIssuerCertificate(t, app["keys"]["ca"]);
  EXPECT_EQ(hexOf(issuer.modulus), readJson(run.issuerKey)["modulus"].get<std::string>()) << "the kept issuer key";
  checkSignedStaticData(t, issuer, "DAC1");
  // The AIP stands last in the signed data, after the record contents.
  EXPECT_EQ(hexOf(slice(t.staticData, t.staticData.size() - 2, 2)), "7C00") << "AIP signed through 9F4A";
  // The ICC certificate also covers the static data, so it is passed in here. The PIN key
  // certificate below does not, hence its empty Bytes().
  RecoveredKey icc = checkIccCertificate(t, issuer, 0x9F46, 0x9F48, 0x9F47, t.staticData);
  // 768 bits are 96 bytes.
  EXPECT_EQ(icc.modulus.size(), 96u);
  RecoveredKey pin = checkIccCertificate(t, issuer, 0x9F2D, 0x9F2F, 0x9F2E, Bytes());
  EXPECT_NE(hexOf(pin.modulus), hexOf(icc.modulus));

  uint16_t sw = 0;
  // The four data bytes match the DDOL's single 9F37 entry. The same bytes go into the signature
  // check below, tying the answer to this request.
  Bytes answer = t.exchange(hex("008800000401020304"), sw);
  ASSERT_EQ(sw, 0x9000);
  checkDynamicSignature(icc, tlvValue(answer, 0x9F4B), hex("01020304"));

  // A second run replaces what the first wrote and reuses the issuer key.
  Json before = app;
  // A changed DAC makes the second run recognizable: finding 1234 in the signature at the end
  // proves it was written anew.
  run.options.dac = "1234";
  cardissuer::issueIntoProfile(run.options);
  Json after = applicationJsonAt(run.profile, "A0000000999901");
  // Equal counts and an equal AFL show replacement: records appended beside the old ones would
  // raise both.
  EXPECT_EQ(issuedRecords(after), issuedRecords(before));
  EXPECT_EQ(after["gpo"]["afl"], before["gpo"]["afl"]);
  EXPECT_EQ(after["keys"]["issuer"]["modulus"], before["keys"]["issuer"]["modulus"]);
  EXPECT_NE(after["keys"]["icc"]["modulus"], before["keys"]["icc"]["modulus"]) << "a new ICC key";
  // The first card was loaded before the second run and still holds the old data. The terminal t
  // belongs to that card, so the checks after this line use t2.
  card = vcard::loadCardProfile(run.profile, error);
  ASSERT_TRUE(card) << error;
  MiniTerminal t2(*card);
  ASSERT_TRUE(t2.read(vcard::Interface::Contact, "A0000000999901"));
  checkSignedStaticData(t2, checkIssuerCertificate(t2, after["keys"]["ca"]), "1234");
}

TEST(CardIssuer, Sm2SignedStaticData) {
  Json p = templateProfile();
  // 4000 leaves SDA alone switched on, so no ICC key should be made; the last check of the test
  // relies on this.
  p["applications"][0]["gpo"]["aip"] = "4000";
  Issue run(p, "sm2");
  run.options.caPath = caFile("ca-sm2-A000000333-01.json");
  cardissuer::issueIntoProfile(run.options);
  std::string error;
  auto card = vcard::loadCardProfile(run.profile, error);
  ASSERT_TRUE(card) << error;
  MiniTerminal t(*card);
  ASSERT_TRUE(t.read(vcard::Interface::Contact, "A0000000999901"));
  Json app = applicationJsonAt(run.profile, "A0000000999901");
  EXPECT_EQ(app["keys"]["ca"]["algorithm"], "SM2");
  const Bytes& ic = t.tags.at(0x90);
  // 14 bytes of header, the issuer's 64-byte public key and a 64-byte signature, 142 in all.
  // Unlike the RSA certificates, nothing is recovered from the signature: the fields are in clear.
  ASSERT_EQ(ic.size(), 14u + 64 + 64);
  // The authority signs the first 78 bytes, 14 + 64, and the signature starts right after them.
  EXPECT_TRUE(sm2Verify(hex(app["keys"]["ca"]["modulus"]), slice(ic, 0, 78), slice(ic, 78, 64)));
  // The PAN starts 541333; the field has room for eight digits and is filled up with FF.
  EXPECT_EQ(hexOf(slice(ic, 1, 4)), "541333FF") << "issuer identifier: six PAN digits";
  const Bytes& ssad = t.tags.at(0x93);
  ASSERT_EQ(ssad.size(), 3u + 64);
  EXPECT_EQ(hexOf(slice(ssad, 0, 3)), "13DAC1");
  // The verifying key is cut from the certificate just checked, at offset 14. The signed message
  // is the three leading bytes, DAC included, followed by the static data.
  EXPECT_TRUE(sm2Verify(slice(ic, 14, 64), cat({slice(ssad, 0, 3), t.staticData}), slice(ssad, 3, 64)));
  EXPECT_FALSE(t.tags.count(0x9F46)) << "no ICC key for an SDA-only AIP";
}

// Checks the public record in both its forms, JSON fields and TLV, against each other, for an RSA
// and an SM2 authority.
TEST(CardIssuer, AuthorityKeyRecordForTerminals) {
  for (const char* name : {"ca-rsa-A000000003-92.json", "ca-sm2-A000000333-01.json"}) {
    cardissuer::CaKey key = cardissuer::readCaKey(caFile(name));
    Json record = cardissuer::caPublicKeyJson(key.record);
    Bytes rid = hex(record["rid"]), index = hex(record["index"]), modulus = hex(record["modulus"]);
    // SM2 records have no exponent; an empty one lets the checksum formula below serve both
    // algorithms.
    Bytes exponent = record.contains("exponent") ? hex(record["exponent"]) : Bytes();
    EXPECT_EQ(record["checksum"], hexOf(sha1(cat({rid, index, modulus, exponent})))) << name;
    Bytes tlv = hex(record["tlv"]);
    EXPECT_EQ(hexOf(tlvValue(tlv, 0x9F06)), hexOf(rid));
    EXPECT_EQ(hexOf(tlvValue(tlv, 0xDF02)), hexOf(modulus));
    EXPECT_EQ(hexOf(tlvValue(tlv, 0xDF03)), record["checksum"].get<std::string>());
    EXPECT_EQ(hexOf(tlvValue(tlv, 0xDF05)), "20491231");
    bool sm2 = key.record.sm2;
    EXPECT_EQ(hexOf(tlvValue(tlv, 0xDF06)), sm2 ? "07" : "01") << name;
    EXPECT_EQ(hexOf(tlvValue(tlv, 0xDF07)), sm2 ? "04" : "01") << name;
    bool hasExponent = false;
    // The flag is what tells an absent DF04 from an empty one, as the returned value is ignored.
    tlvValue(tlv, 0xDF04, &hasExponent);
    EXPECT_EQ(hasExponent, !sm2) << name;
    if (!sm2) {  // the private key in the file belongs to the record
      // As long as the modulus but with a leading 00, so its value stays below the modulus, which
      // raw RSA requires to give the same bytes back.
      Bytes sample = cat({{0x00}, Bytes(modulus.size() - 1, 0x42)});
      EXPECT_EQ(hexOf(rsaRaw(modulus, exponent, rsaRaw(modulus, key.rsa.privateExponent, sample))), hexOf(sample));
    }
  }
}

// One bad input. The edit may change the profile, the options or both, and message is matched as a
// substring because the full text can begin with a temporary path.
struct Refusal {
  const char* what;
  std::function<void(Json&, cardissuer::IssueOptions&)> edit;
  std::string message;  // expected inside the error
};

TEST(CardIssuer, UnusableInputsAreRefused) {
  // Each edit breaks one rule of an otherwise issuable template, so the named message can come
  // from that rule alone. The sizes sit beyond the limit yet remain multiples of 8: 1416 is 1408 +
  // 8, and 1152 exceeds the issuer's 1024. Messages beginning with a colon follow the path of the
  // file at fault.
  const std::vector<Refusal> refusals = {
      {"no PAN", [](Json& p, auto&) { p["applications"][0]["records"][0]["data"].erase("5A"); },
       ": applications[0].records: no record holds a PAN (5A) of 1 to 10 bytes"},
      {"nothing to issue", [](Json& p, auto&) { p["applications"][0]["gpo"]["aip"] = "1C00"; },
       ": applications[0].gpo.aip: asks for no offline data authentication"},
      {"ICC key longer than the issuer's", [](Json&, cardissuer::IssueOptions& o) { o.iccBits = 1152; },
       "option --icc-bits: must be a multiple of 8 from 512 to the issuer's 1024"},
      {"issuer key longer than the authority's", [](Json&, cardissuer::IssueOptions& o) { o.issuerBits = 1416; },
       "option --issuer-bits: must be a multiple of 8 from 512 to the authority's 1408"},
      {"PIN key under an SM2 authority",
       [](Json&, cardissuer::IssueOptions& o) {
         o.caPath = caFile("ca-sm2-A000000333-01.json");
         // Both settings are needed: the PIN key is refused because of the algorithm of the
         // authority chosen here.
         o.pinKey = true;
       },
       "algorithm: PIN encipherment keys are RSA, this authority is SM2"},
      {"a certificate already in a record",
       [](Json& p, auto&) { p["applications"][0]["records"][1]["data"]["90"] = "00"; },
       ": applications[0].records: SFI 2 record 1 already holds 90; cardissuer writes the authentication data itself"},
      {"signed record that is no 70 template",
       [](Json& p, auto&) {
         p["applications"][0]["records"][1]["data"].erase("9F49");
         p["applications"][0]["records"][1].erase("data");
         p["applications"][0]["records"][1]["raw"] = "7103010203";
         // The last AFL byte goes from 00 to 01, which makes the SFI 2 record signed. Without that
         // its 71 template would not matter to data authentication.
         p["applications"][0]["gpo"]["afl"] = "0801010110010101";
       },
       ": applications[0].records: SFI 2 record 1 is signed for data authentication but is not one 70 template"},
      {"unknown AID", [](Json&, cardissuer::IssueOptions& o) { o.aid = "A0000000999999"; },
       ": applications: no application has the AID A0000000999999"},
      {"bad expiry", [](Json&, cardissuer::IssueOptions& o) { o.expiry = "1349"; }, "option --expiry: '1349' is not MMYY"},
      {"bad serial", [](Json&, cardissuer::IssueOptions& o) { o.iccSerial = "01"; },
       "option --icc-serial: '01' must be 3 bytes in hexadecimal"},
      {"SFI already used", [](Json&, cardissuer::IssueOptions& o) { o.sfi = 2; },
       ": applications[0].records: SFI 2 already holds records"},
      {"replay profile",
       [](Json& p, auto&) {
         // Replaces the whole profile, not one field, since the kind is decided at the top level.
         p = {{"kind", "replay"}, {"contact", {{"atr", "3B8A8131FE45564341524420454D56318C"}}},
              {"exchanges", {{{"command", "00A40400"}, {"response", "9000"}}}}};
       },
       ": kind: a replay profile has no keys to issue"},
      {"missing authority file", [](Json&, cardissuer::IssueOptions& o) { o.caPath = "/nonexistent/ca.json"; },
       "/nonexistent/ca.json: (file): cannot be opened"},
      {"profile as authority", [](Json&, cardissuer::IssueOptions& o) { o.caPath = o.profilePath; },
       ": contact: unknown field"},
  };
  for (const Refusal& r : refusals) {
    Json p = templateProfile();
    Issue run(p, "refused");
    // Runs after Issue is built because an edit can use its paths, as the "profile as authority"
    // row does.
    r.edit(p, run.options);
    // The constructor wrote the unedited template, so the file is overwritten. The temporary
    // stream closes at the end of this statement, which flushes the text before it is read back.
    std::ofstream(run.profile, std::ios::trunc) << p.dump(2);
    std::string before = readJson(run.profile).dump();
    try {
      cardissuer::issueIntoProfile(run.options);
      ADD_FAILURE() << r.what << ": accepted";
    } catch (const vcard::ProfileError& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << r.what << "\n  got: " << e.what();
    }
    // Compares the file after the attempt with its content before: a refusal must not leave a
    // half-issued profile.
    EXPECT_EQ(readJson(run.profile).dump(), before) << r.what << ": the profile is left as it was";
  }
}

}  // namespace
}  // namespace cardtest
