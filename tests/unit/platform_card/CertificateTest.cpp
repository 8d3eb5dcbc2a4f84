// The certificates and signatures the bundled cards hand out verify independently: RSA blocks are
// recovered with OpenSSL and their format bytes and SHA-1 checked as EMV 4.3 Book 2 lays them out;
// SM2 signatures are verified by OpenSSL with SM3 and the default user identity.

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "CardTestSupport.h"
#include "MiniTerminal.h"
#include "OdaChecks.h"

namespace cardtest {
namespace {

// Plays a small terminal against the bundled cards and checks their signatures from outside, with
// the OpenSSL helpers. In the tests with keys the steps form a chain: read collects the card's
// tags, static data and PDOL data, the authority key from the profile opens the issuer
// certificate, the issuer key opens the card's certificate, and the card's key checks dynamic
// signatures or enciphers a PIN. A later step is meaningful only if the one before it passed, and
// commands sent to one card share its state, so their order matters. The last test instead walks
// the whole profile folder and checks the authority keys found there.
TEST(VirtualCardCertificates, SdaCardSignedStaticData) {
  auto card = bundledCard("contact-t1-pse-sda.json");
  ASSERT_TRUE(card);
  MiniTerminal t(*card);
  ASSERT_TRUE(t.read(vcard::Interface::Contact, "A0000000031010"));
  Json app = applicationJson("contact-t1-pse-sda.json", "A0000000031010");
  RecoveredKey issuer = checkIssuerCertificate(t, app["keys"]["ca"]);
  EXPECT_EQ(hexOf(issuer.modulus), app["keys"]["issuer"]["modulus"].get<std::string>());

  Bytes r = rsaRaw(issuer.modulus, issuer.exponent, t.tags.at(0x93));
  // The recovered block is 6A, 03, 01, the two code bytes, padding, a 20-byte SHA-1 and BC. The
  // hash therefore starts at size - 21: in a 128-byte block it fills bytes 107 to 126 and BC is
  // byte 127.
  size_t size = r.size();
  EXPECT_EQ(hexOf(slice(r, 0, 3)), "6A0301");
  EXPECT_EQ(hexOf(slice(r, 3, 2)), "DAC1") << "data authentication code";
  EXPECT_EQ(r[size - 1], 0xBC);
  EXPECT_FALSE(t.staticData.empty());
  EXPECT_EQ(hexOf(slice(t.staticData, t.staticData.size() - 2, 2)), "5C00") << "9F4A: the AIP ends the data";
  // The hash covers the block without its leading 6A, its own 20 bytes and the closing BC, which
  // leaves size - 22 bytes from position 1, followed by the static data.
  EXPECT_EQ(hexOf(sha1(cat({slice(r, 1, size - 22), t.staticData}))), hexOf(slice(r, size - 21, 20)));

  // One signed byte changed: the hash no longer matches.
  Bytes tampered = t.staticData;
  tampered[0] ^= 1;
  EXPECT_NE(hexOf(sha1(cat({slice(r, 1, size - 22), tampered}))), hexOf(slice(r, size - 21, 20)));
}

TEST(VirtualCardCertificates, T0CardDdaForBothApplications) {
  // Each application has keys of its own in the profile, so the chain is checked again for each
  // AID, on a new card.
  for (const char* aid : {"A0000000031010", "A0000000032010"}) {
    auto card = bundledCard("contact-t0-aidlist-dda.json");
    ASSERT_TRUE(card);
    MiniTerminal t(*card);
    ASSERT_TRUE(t.read(vcard::Interface::Contact, aid));
    Json app = applicationJson("contact-t0-aidlist-dda.json", aid);
    RecoveredKey issuer = checkIssuerCertificate(t, app["keys"]["ca"]);
    // The three tags name the certificate, the remainder of the key and its exponent. The static
    // data goes in as well because the certificate's hash covers it, so a changed record would
    // make this step fail.
    RecoveredKey icc = checkIccCertificate(t, issuer, 0x9F46, 0x9F48, 0x9F47, t.staticData);
    EXPECT_EQ(hexOf(icc.modulus), app["keys"]["icc"]["modulus"].get<std::string>()) << aid;

    // The card's own list decides what is sent, and the same bytes go into the signature check
    // below; building them twice could give two different values.
    Bytes ddol = t.dolData(t.tags.at(0x9F49));
    uint16_t sw = 0;
    Bytes answer = t.exchange(cat({{0x00, 0x88, 0x00, 0x00, static_cast<uint8_t>(ddol.size())}, ddol}), sw);
    ASSERT_EQ(sw, 0x9000);
    ASSERT_EQ(answer[0], 0x80) << "format 1 answer";
    // In a format 1 answer the value of tag 80 is the signature itself, with no tags inside, so it
    // is passed on whole.
    checkDynamicSignature(icc, tlvValue(answer, 0x80), ddol);
    // Another INTERNAL AUTHENTICATE gives a new dynamic number.
    Bytes again = t.exchange(cat({{0x00, 0x88, 0x00, 0x00, static_cast<uint8_t>(ddol.size())}, ddol}), sw);
    // The same DDOL data are sent both times, so a difference has to come from the card.
    EXPECT_NE(hexOf(answer), hexOf(again));
    EXPECT_EQ(hexOf(sendBytes(*card, {0x00, 0x88, 0x00, 0x00, 0x02, 0x12, 0x34})), "6700") << "DDOL data of 2 bytes";
  }
}

// The CDA card as bundled, or with further objects in its GENERATE AC answers (generateAc.extra).
std::unique_ptr<vcard::Card> cdaCard(const Json& extra) {
  // An empty object or null both count as empty here, and the profile then goes to the card
  // unedited.
  if (extra.empty()) return bundledCard("contact-cda.json");
  Json profile = readJson(profilePath("contact-cda.json"));
  // Changes the parsed copy, not the bundled file, and only its first application, which must be
  // the one the test selects.
  profile["applications"][0]["generateAc"]["extra"] = extra;
  return cardFromJson(profile);
}

// Returns the tags inside template 77 in the order sent, so comparing with a list checks the order
// too. Nested tags are not listed: BF0C appears, the 9F4D inside it does not.
std::vector<uint32_t> tagsOf(const Bytes& answer) {
  std::vector<uint32_t> tags;
  for (const TlvPart& p : tlvParts(tlvValue(answer, 0x77))) tags.push_back(p.tag);
  return tags;
}

// The order of these keys matters, because the tests expect the objects in the answer in the same
// order. The Json type keeps insertion order; a sorted one would put BF0C before DF01. The inner
// braces of BF0C make a nested object, so the constructed tag is covered as well.
const Json kExtra = {{"9F24", "3132333435363738393031323334353637383930313233343536373839"},
                     {"DF01", "0102"},
                     {"BF0C", {{"9F4D", "0B0A"}}}};

TEST(VirtualCardCertificates, CdaSignaturesCoverTheTransactionData) {
  struct Case {
    const char* what;
    Json extra;
    std::vector<uint32_t> answerTags;
  };
  const Case cases[] = {
      {"bundled", Json::object(), {0x9F27, 0x9F36, 0x9F4B, 0x9F10}},
      {"extra objects", kExtra, {0x9F27, 0x9F36, 0x9F4B, 0x9F10, 0x9F24, 0xDF01, 0xBF0C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto card = cdaCard(c.extra);
    ASSERT_TRUE(card);
    MiniTerminal t(*card);
    ASSERT_TRUE(t.read(vcard::Interface::Contact, "A0000000041010"));
    Json app = applicationJson("contact-cda.json", "A0000000041010");
    RecoveredKey issuer = checkIssuerCertificate(t, app["keys"]["ca"]);
    RecoveredKey icc = checkIccCertificate(t, issuer, 0x9F46, 0x9F48, 0x9F47, t.staticData);

    // Both rounds are kept because the second hash also covers the data of the first GENERATE AC.
    Bytes cdolData[2];
    for (int round = 0; round < 2; ++round) {
      Bytes data = t.dolData(t.tags.at(round == 0 ? 0x8C : 0x8D));
      cdolData[round] = data;
      uint8_t p1 = round == 0 ? 0x90 : 0x50;  // ARQC + CDA, then TC + CDA
      uint16_t sw = 0;
      Bytes answer = t.exchange(cat({{0x80, 0xAE, p1, 0x00, static_cast<uint8_t>(data.size())}, data, {0x00}}), sw);
      ASSERT_EQ(sw, 0x9000);
      ASSERT_EQ(answer[0], 0x77);
      EXPECT_EQ(tagsOf(answer), c.answerTags) << "round " << round;
      // The order is fixed by the hash: PDOL data, first CDOL data, second CDOL data in round 1,
      // then the objects of the answer. Round 0 adds an empty part in third place.
      Bytes hashInput = cat({t.pdolData, cdolData[0], round == 1 ? cdolData[1] : Bytes()});
      // A second input that takes in only 9F27, 9F36 and 9F10. It serves to show that a hash
      // leaving out the extra objects does not match.
      Bytes cardObjectsOnly = hashInput;
      Bytes signature;
      std::string cid;
      // Objects are added as sent, tag and length included, and in the order of the answer. 9F4B
      // is left out since a signature cannot cover itself.
      for (const TlvPart& p : tlvParts(tlvValue(answer, 0x77))) {
        if (p.tag == 0x9F4B) {
          signature = p.value;
        } else {
          hashInput = cat({hashInput, p.raw});
          if (p.tag == 0x9F27 || p.tag == 0x9F36 || p.tag == 0x9F10) cardObjectsOnly = cat({cardObjectsOnly, p.raw});
        }
        if (p.tag == 0x9F27) cid = hexOf(p.value);
        EXPECT_NE(p.tag, 0x9F26u) << "the cryptogram travels inside the signature";
      }
      // P1 90 is the ARQC request 80 plus the CDA bit 10, and 50 is the TC request 40 plus the
      // same bit; the CID repeats the type without that bit.
      EXPECT_EQ(cid, round == 0 ? "80" : "40");
      Bytes dynamic = checkDynamicSignature(icc, signature, hex("CAFEBABE"));
      // 38 bytes are one length byte, an 8-byte dynamic number, the CID, an 8-byte cryptogram and
      // a 20-byte SHA-1. That puts the CID at offset 9 and the hash at offset 18.
      ASSERT_EQ(dynamic.size(), 38u);
      EXPECT_EQ(hexOf(slice(dynamic, 9, 1)), cid) << "CID inside the signature";
      EXPECT_EQ(hexOf(slice(dynamic, 18, 20)), hexOf(sha1(hashInput))) << "transaction data hash, round " << round;
      // Without extra objects the two hash inputs are identical, so the inequality can be asked
      // only in the other case.
      if (!c.extra.empty()) {
        EXPECT_NE(hexOf(slice(dynamic, 18, 20)), hexOf(sha1(cardObjectsOnly))) << "the extra objects are hashed";
      }
    }
  }
}

// Without CDA the extra objects follow 9F10 in both answers, byte for byte as the profile gives them.
TEST(VirtualCardCertificates, ExtraObjectsInPlainGenerateAcAnswers) {
  auto card = cdaCard(kExtra);
  ASSERT_TRUE(card);
  MiniTerminal t(*card);
  ASSERT_TRUE(t.read(vcard::Interface::Contact, "A0000000041010"));
  // Compared with the CDA answer, the cryptogram 9F26 stands where the signature 9F4B was.
  const std::vector<uint32_t> expected = {0x9F27, 0x9F36, 0x9F26, 0x9F10, 0x9F24, 0xDF01, 0xBF0C};
  // The lengths follow from the profile values: 29 bytes give 1D, and the 05 of BF0C counts the
  // nested 9F4D, its length byte and its two value bytes.
  const Bytes extraBytes = hex("9F241D3132333435363738393031323334353637383930313233343536373839"
                               "DF01020102" "BF0C059F4D020B0A");
  for (int round = 0; round < 2; ++round) {
    Bytes data = t.dolData(t.tags.at(round == 0 ? 0x8C : 0x8D));
    uint8_t p1 = round == 0 ? 0x80 : 0x40;  // ARQC, then TC
    uint16_t sw = 0;
    Bytes answer = t.exchange(cat({{0x80, 0xAE, p1, 0x00, static_cast<uint8_t>(data.size())}, data, {0x00}}), sw);
    ASSERT_EQ(sw, 0x9000);
    EXPECT_EQ(tagsOf(answer), expected) << "round " << round;
    // Guards the subtraction in the next check, which is unsigned and would wrap for a shorter
    // answer. The status word is handed back separately, so the extra objects are the last bytes.
    ASSERT_GT(answer.size(), extraBytes.size());
    EXPECT_EQ(hexOf(slice(answer, answer.size() - extraBytes.size(), extraBytes.size())), hexOf(extraBytes));
  }
  // A decline asked with CDA comes without a signature, extra objects still there.
  auto again = cdaCard(kExtra);
  ASSERT_TRUE(again);
  MiniTerminal u(*again);
  ASSERT_TRUE(u.read(vcard::Interface::Contact, "A0000000041010"));
  Bytes data = u.dolData(u.tags.at(0x8C));
  uint16_t sw = 0;
  // P1 10 is the AAC request 00 plus the CDA bit. The expected list is the one without CDA: 9F26
  // is there and 9F4B is not.
  Bytes answer = u.exchange(cat({{0x80, 0xAE, 0x10, 0x00, static_cast<uint8_t>(data.size())}, data, {0x00}}), sw);
  ASSERT_EQ(sw, 0x9000);
  EXPECT_EQ(tagsOf(answer), expected);
}

TEST(VirtualCardCertificates, CdaNotGivenWithAnAac) {
  auto card = bundledCard("contact-cda.json");
  ASSERT_TRUE(card);
  MiniTerminal t(*card);
  ASSERT_TRUE(t.read(vcard::Interface::Contact, "A0000000041010"));
  Bytes data = t.dolData(t.tags.at(0x8C));
  uint16_t sw = 0;
  Bytes answer = t.exchange(cat({{0x80, 0xAE, 0x10, 0x00, static_cast<uint8_t>(data.size())}, data, {0x00}}), sw);
  ASSERT_EQ(sw, 0x9000);
  // Both flags start at the opposite of what is expected, so a lookup that failed to set them
  // would fail the test.
  bool hasSignature = true, hasCryptogram = false;
  tlvValue(answer, 0x9F4B, &hasSignature);
  EXPECT_EQ(tlvValue(answer, 0x9F26, &hasCryptogram).size(), 8u);
  EXPECT_FALSE(hasSignature);
  EXPECT_TRUE(hasCryptogram);
  EXPECT_EQ(hexOf(tlvValue(answer, 0x9F27)), "00");
}

TEST(VirtualCardCertificates, ContactlessFddaInTheGpoAnswer) {
  auto card = bundledCard("contactless-ppse-fdda.json");
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->powerOn(vcard::Interface::Contact).empty()) << "a contactless-only card";
  MiniTerminal t(*card);
  ASSERT_TRUE(t.read(vcard::Interface::Contactless, "A0000000031010"));
  Json app = applicationJson("contactless-ppse-fdda.json", "A0000000031010");
  RecoveredKey issuer = checkIssuerCertificate(t, app["keys"]["ca"]);
  RecoveredKey icc = checkIccCertificate(t, issuer, 0x9F46, 0x9F48, 0x9F47, t.staticData);
  // The parts are hashed as one string, so their order and exact bytes count. 9F69 comes from the
  // card itself, which means a change to it breaks the signature as well.
  Bytes terminalData = cat({hex("CAFEBABE"), t.terminalData.at(0x9F02), hex("0840"), t.tags.at(0x9F69)});
  checkDynamicSignature(icc, t.tags.at(0x9F4B), terminalData);
  EXPECT_EQ(hexOf(t.tags.at(0x9F27)), "40");
  EXPECT_EQ(t.tags.at(0x9F26).size(), 8u);
  // 100 plus one is 101, which is 65 in hexadecimal.
  EXPECT_EQ(hexOf(t.tags.at(0x9F36)), "0065") << "ATC 100 counted once by GPO";
  // Card authentication related data repeat the CTQ in bytes 6-7 (device CVM performed).
  ASSERT_EQ(t.tags.at(0x9F69).size(), 7u);
  EXPECT_EQ(hexOf(t.tags.at(0x9F6C)), "0080");
  EXPECT_EQ(hexOf(slice(t.tags.at(0x9F69), 5, 2)), hexOf(t.tags.at(0x9F6C)));
}

TEST(VirtualCardCertificates, EncipheredOfflinePin) {
  auto card = bundledCard("contact-offline-pin.json");
  ASSERT_TRUE(card);
  MiniTerminal t(*card);
  ASSERT_TRUE(t.read(vcard::Interface::Contact, "A0000000031010"));
  Json app = applicationJson("contact-offline-pin.json", "A0000000031010");
  RecoveredKey issuer = checkIssuerCertificate(t, app["keys"]["ca"]);
  // The PIN key has a certificate of its own under other tags. The static data are passed as empty
  // because, unlike the certificate of the signing key, this one does not cover them.
  RecoveredKey pinKey = checkIccCertificate(t, issuer, 0x9F2D, 0x9F2F, 0x9F2E, Bytes());
  EXPECT_EQ(hexOf(pinKey.modulus), app["keys"]["iccPin"]["modulus"].get<std::string>());
  size_t n = pinKey.modulus.size();

  // Builds one header byte, the 8-byte PIN block and the 8-byte challenge, 17 bytes in all, and
  // fills up with 55 to the length of the modulus, since raw RSA takes a block of exactly that
  // size. The header is a parameter so that a wrong one can be sent.
  auto enciphered = [&](const std::string& pinBlock, const Bytes& challenge, uint8_t header) {
    Bytes block = cat({{header}, hex(pinBlock), challenge});
    block.resize(n, 0x55);
    return rsaRaw(pinKey.modulus, pinKey.exponent, block);
  };
  // P2 88 announces an enciphered PIN, where the plaintext command at the end uses 80. The length
  // goes into a single byte, so the PIN key may have at most 255 bytes.
  auto verify = [&](const Bytes& data) {
    return hexOf(sendBytes(*card, cat({{0x00, 0x20, 0x00, 0x88, static_cast<uint8_t>(data.size())}, data})));
  };
  // The expected 10 bytes are the 8-byte challenge and the status word, which is cut off. The size
  // is checked with EXPECT because the ASSERT macros cannot be used in a function that returns a
  // value.
  auto challenge = [&]() {
    Bytes r = sendBytes(*card, hex("0084000000"));
    EXPECT_EQ(r.size(), 10u);
    return slice(r, 0, 8);
  };

  // Has to come before the first challenge is asked for; afterwards the card would judge the block
  // itself instead of answering 6985.
  EXPECT_EQ(verify(enciphered("241234FFFFFFFFFF", Bytes(8, 0), 0x7F)), "6985") << "no challenge asked";
  Bytes c1 = challenge();
  // The PIN block 249999 is well formed, with a 4 for four digits, so the card gets as far as
  // comparing the PIN. 63C2 reports two tries left.
  EXPECT_EQ(verify(enciphered("249999FFFFFFFFFF", c1, 0x7F)), "63C2") << "wrong PIN";
  challenge();
  // The new challenge just fetched is thrown away on purpose. The card then holds one, so the
  // answer is 6A80 for a block that does not match and not 6985 for a missing challenge.
  EXPECT_EQ(verify(enciphered("241234FFFFFFFFFF", c1, 0x7F)), "6A80") << "an old challenge";
  challenge();
  // The inner call fetches the challenge before VERIFY is sent, so the block carries the newest
  // one and the header is its single wrong part.
  EXPECT_EQ(verify(enciphered("241234FFFFFFFFFF", challenge(), 0x6F)), "6A80") << "header 6F";
  Bytes c3 = challenge();
  // The block is correct before the cut, so the answer 6700 is about the length alone.
  EXPECT_EQ(verify(slice(enciphered("241234FFFFFFFFFF", c3, 0x7F), 0, n - 1)), "6700") << "one byte short";
  EXPECT_EQ(verify(enciphered("241234FFFFFFFFFF", challenge(), 0x7F)), "9000") << "right PIN";
  EXPECT_EQ(send(*card, "0020008008241234FFFFFFFFFF"), "9000") << "plaintext PIN on the same card";
}

// SM family: certificates of formats 12 and 14 and signed dynamic data of format 15.
TEST(VirtualCardCertificates, Sm2CertificatesDdaAndCda) {
  auto card = bundledCard("contact-sm2-cda.json");
  ASSERT_TRUE(card);
  MiniTerminal t(*card);
  // Set before read, so that the lists the terminal fills from then on carry this value.
  t.terminalData[0x9F1A] = hex("0156");
  ASSERT_TRUE(t.read(vcard::Interface::Contact, "A000000333010101"));
  Json app = applicationJson("contact-sm2-cda.json", "A000000333010101");
  // The profile keeps the SM2 key under the same name as an RSA modulus, but it is a curve point:
  // two coordinates of 32 bytes, 64 in all.
  Bytes caKey = hex(app["keys"]["ca"]["modulus"]);
  ASSERT_EQ(caKey.size(), 64u);

  // Unlike the RSA certificates, this one is readable as it stands: the key length is at byte 13,
  // the key starts at 14, and the last 64 bytes are the signature. With a 64-byte key that makes
  // 142 bytes.
  const Bytes& ic = t.tags.at(0x90);
  EXPECT_EQ(ic[0], 0x12);
  EXPECT_EQ(ic[10], 0x04);
  size_t l = ic[13];
  ASSERT_EQ(l, 64u);
  ASSERT_EQ(ic.size(), 14 + l + 64);
  EXPECT_TRUE(sm2Verify(caKey, slice(ic, 0, 14 + l), slice(ic, 14 + l, 64))) << "issuer certificate";
  Bytes issuerKey = slice(ic, 14, l);
  Bytes bad = slice(ic, 0, 14 + l);
  bad[5] ^= 1;
  EXPECT_FALSE(sm2Verify(caKey, bad, slice(ic, 14 + l, 64))) << "a changed expiry breaks the signature";

  const Bytes& cc = t.tags.at(0x9F46);
  EXPECT_EQ(cc[0], 0x14);
  EXPECT_EQ(cc[16], 0x04);
  Bytes pan = t.tags.at(0x5A);
  // The certificate has a fixed field of ten bytes for the account number, so a shorter one is
  // filled up with FF before comparing.
  pan.resize(10, 0xFF);
  EXPECT_EQ(hexOf(slice(cc, 1, 10)), hexOf(pan));
  // The body is longer here than in the issuer certificate: the key length is at byte 19 and the
  // key starts at 20.
  size_t lc = cc[19];
  ASSERT_EQ(cc.size(), 20 + lc + 64);
  // The static data are signed together with the certificate body but are not part of it, so they
  // have to be appended before verifying.
  EXPECT_TRUE(sm2Verify(issuerKey, cat({slice(cc, 0, 20 + lc), t.staticData}), slice(cc, 20 + lc, 64)))
      << "ICC certificate over the static data";
  Bytes iccKey = slice(cc, 20, lc);
  EXPECT_EQ(hexOf(iccKey), app["keys"]["icc"]["publicKey"].get<std::string>());

  // DDA
  Bytes ddol = t.dolData(t.tags.at(0x9F49));
  uint16_t sw = 0;
  Bytes answer = t.exchange(cat({{0x00, 0x88, 0x00, 0x00, static_cast<uint8_t>(ddol.size())}, ddol, {0x00}}), sw);
  ASSERT_EQ(sw, 0x9000);
  Bytes sdad = tlvValue(answer, 0x9F4B);
  ASSERT_GE(sdad.size(), 2u);
  EXPECT_EQ(sdad[0], 0x15);
  // The second byte counts the dynamic data that follow it. The total is therefore that count plus
  // the two leading bytes and the 64-byte signature.
  size_t ldd = sdad[1];
  ASSERT_EQ(sdad.size(), ldd + 2 + 64);
  // The signature covers the leading bytes, the dynamic data and the terminal's DDOL data, which
  // the answer itself does not contain.
  EXPECT_TRUE(sm2Verify(iccKey, cat({slice(sdad, 0, ldd + 2), ddol}), slice(sdad, ldd + 2, 64))) << "DDA";

  // CDA: the transaction data hash is SM3.
  Bytes cdol1 = t.dolData(t.tags.at(0x8C));
  answer = t.exchange(cat({{0x80, 0xAE, 0x90, 0x00, static_cast<uint8_t>(cdol1.size())}, cdol1, {0x00}}), sw);
  ASSERT_EQ(sw, 0x9000);
  Bytes hashInput = cat({t.pdolData, cdol1});
  for (const TlvPart& p : tlvParts(tlvValue(answer, 0x77))) {
    if (p.tag == 0x9F4B) {
      sdad = p.value;
    } else {
      hashInput = cat({hashInput, p.raw});
    }
  }
  ASSERT_GE(sdad.size(), 2u);
  EXPECT_EQ(sdad[0], 0x15);
  ldd = sdad[1];
  // These 50 bytes have the layout of the RSA case, but the closing hash takes 32 bytes instead of
  // 20. The CID stays at offset 9 and the hash at 18.
  ASSERT_EQ(ldd, 1u + 8 + 1 + 8 + 32);
  ASSERT_EQ(sdad.size(), ldd + 2 + 64);
  Bytes dynamic = slice(sdad, 2, ldd);
  EXPECT_EQ(hexOf(slice(dynamic, 9, 1)), "80");
  EXPECT_EQ(hexOf(slice(dynamic, 18, 32)), hexOf(sm3(hashInput))) << "SM3 transaction data hash";
  EXPECT_TRUE(sm2Verify(iccKey, cat({slice(sdad, 0, ldd + 2), hex("CAFEBABE")}), slice(sdad, ldd + 2, 64))) << "CDA";
}

TEST(VirtualCardCertificates, EveryBundledProfileLoadsWithCheckedAuthorityKeys) {
  DIR* dir = opendir(profilePath("").c_str());
  ASSERT_NE(dir, nullptr);
  int profiles = 0;
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // The size is tested first because size() - 5 would wrap around for a short name such as the
    // folder's own dot entries.
    if (name.size() < 5 || name.substr(name.size() - 5) != ".json") continue;
    ++profiles;
    std::string error;
    EXPECT_TRUE(vcard::loadCardProfile(profilePath(name), error)) << error;
    std::vector<std::vector<uint8_t>> records;
    // Loading has to succeed even for a profile that names no keys; it then leaves the list empty,
    // and the check further down decides whether that is acceptable.
    EXPECT_TRUE(vcard::loadProfileCaKeys(profilePath(name), records, error)) << error;
    for (const Bytes& r : records) {
      // The checksum in DF03 is SHA-1 over the four values joined in this order, without their
      // tags and lengths. Another order gives another hash.
      Bytes input = cat({tlvValue(r, 0x9F06), tlvValue(r, 0x9F22), tlvValue(r, 0xDF02), tlvValue(r, 0xDF04)});
      EXPECT_EQ(hexOf(tlvValue(r, 0xDF03)), hexOf(sha1(input))) << name;
    }
    // A card with certificates (8F in a record) names the authority key they need; mag-stripe
    // cards without offline data authentication have none to name.
    bool certificates = false;
    // True for names that do not begin with replay. Those that do are still loaded above, but
    // their content is not searched for certificates.
    if (name.rfind("replay", 0) != 0) {
      const Json profile = readJson(profilePath(name));
      // The profile is const, so a missing key would not be created here: a profile that reaches
      // this loop must have an applications member. Records and their data may be absent and then
      // count as empty.
      for (const Json& a : profile["applications"]) {
        for (const Json& r : a.value("records", Json::array())) {
          certificates = certificates || r.value("data", Json::object()).contains("8F");
        }
      }
    }
    if (certificates) {
      EXPECT_FALSE(records.empty()) << name << " names the authority key its certificates need";
    }
  }
  EXPECT_EQ(errno, 0) << "reading the folder: " << std::strerror(errno);
  closedir(dir);
  // Stops the test from passing on an empty or wrong folder, where the loop would have checked
  // nothing. It is a lower bound, so further profiles need no change here.
  EXPECT_GE(profiles, 6);
}

}  // namespace
}  // namespace cardtest
