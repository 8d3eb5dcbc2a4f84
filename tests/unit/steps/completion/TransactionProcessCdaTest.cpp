// CDA after GENERATE AC, RSA and SM2: the signed dynamic data are made by a card-side signer over
// OpenSSL (the virtual card's crypto), the ICC key is put into the store as key recovery leaves it.

#include <gtest/gtest.h>

#include <cstring>

#include "CardCrypto.h"
#include "EmvSignatures.h"
#include "TransactionProcessRig.h"

namespace txntest {
namespace {

// Picks the key type and the hash together: RSA goes with SHA-1 and SM2 with SM3, on the card and
// in the store alike.
enum class Family { Rsa, Sm2 };

// The key is made on the first call and kept for the whole run, because the card signs with it and
// keysRecovered stores its modulus. A fresh key per call would make every signature fail.
const vcard::RsaKey& rsaKey() {
  static const vcard::RsaKey key = vcard::generateRsaKey(1024, 3);
  return key;
}
// Has the same size and exponent as the first key, so a failure with it comes from the key value
// and not from a length check.
const vcard::RsaKey& otherRsaKey() {
  static const vcard::RsaKey key = vcard::generateRsaKey(1024, 3);
  return key;
}
const vcard::Sm2Key& sm2Key() {
  static const vcard::Sm2Key key = vcard::generateSm2Key();
  return key;
}
// The signer for the SM2 rows with wrongKey, while the store still holds the public key of sm2Key.
const vcard::Sm2Key& otherSm2Key() {
  static const vcard::Sm2Key key = vcard::generateSm2Key();
  return key;
}

// A card that answers GENERATE AC with CDA as EMV 4.3 Book 2 6.6 describes, with switches for the
// ways a signature can go wrong.
struct CdaCard {
  Family family = Family::Rsa;
  uint8_t firstAnswer = 0x40;   // cryptogram type of the first answer (capped by nothing)
  uint8_t secondAnswer = 0x40;
  Bytes furtherObjects;         // after 9F10, inside the hash as sent
  // The objects are still sent, just not hashed, so the terminal's own hash over the answer comes
  // out different.
  bool hashOmitsFurther = false;
  bool wrongKey = false;
  // Lets the clear CID and the signed one disagree: a clear 40 with a delta of 40 is signed as 80,
  // and a clear 80 with a delta of minus 40 is signed as 40.
  int signedCidDelta = 0;       // added to the CID inside the signed data
  size_t signatureCut = 0;      // bytes cut from the end of 9F4B

  // Kept from the first GENERATE AC, because the hash of the second answer starts with it.
  Bytes cdol1;
  // Counts GENERATE AC commands only and tells the second from the first. A card object therefore
  // serves one transaction and must not be shared between cases.
  int calls = 0;

  std::string answer(const std::string& hex) {
    if (hex.compare(0, 4, "80AE") != 0) return "6D00";
    const Bytes command = fromHex(hex);
    // Byte 2 is P1, and its bit 10 is the CDA request. Without it the card sends its cryptogram in
    // the clear.
    const bool cda = (command[2] & 0x10) != 0;
    // Takes Lc bytes after the five header bytes, which leaves a trailing Le out of the data and
    // so out of the hash.
    const Bytes data(command.begin() + 5, command.begin() + 5 + command[4]);
    ++calls;
    const bool second = calls == 2;
    if (!second) cdol1 = data;
    uint8_t cid = second ? secondAnswer : firstAnswer;
    // A terminal that asks for an AAC gets one whatever the case set up, as a card may not answer
    // with more than was requested.
    if ((command[2] & 0xC0) == 0x00) cid = 0x00;
    // The two cryptograms differ so that a test can tell from tag 9F26 which answer ended up in
    // the store.
    const Bytes ac = fromHex(second ? "A2A2A2A2A2A2A2A2" : "A1A1A1A1A1A1A1A1");
    const Bytes cidTlv = tlv("9F27", {cid});
    const Bytes atcTlv = tlv("9F36", {0x00, 0x05});
    const Bytes iadTlv = tlv("9F10", fromHex("06010A03A00000"));
    // An AAC is never signed, even when CDA was requested. Here 9F26 is sent openly. The signed
    // answer further down leaves it out, so the terminal can get the cryptogram only by recovering
    // 9F4B.
    if (!cda || cid == 0x00) return format2Answer(concat({cidTlv, atcTlv, tlv("9F26", ac), iadTlv, furtherObjects}));

    // The hash covers the command data and then the answer's objects in the order sent, without
    // 9F4B. For the second answer the CDOL1 data come before the CDOL2 data, and swapping them
    // would change the hash.
    Bytes hashInput = second ? concat({cdol1, data}) : data;
    hashInput = concat({hashInput, cidTlv, atcTlv, iadTlv});
    if (!hashOmitsFurther) hashInput = concat({hashInput, furtherObjects});
    const Bytes hash = family == Family::Rsa ? vcard::sha1(hashInput) : vcard::sm3(hashInput);
    const Bytes number = fromHex("0102030405060708");
    // The layout is a length byte of 08, the 8-byte dynamic number, the CID, the 8-byte cryptogram
    // and the hash: 38 bytes with SHA-1 and 50 with SM3.
    const Bytes dyn = concat({Bytes{0x08}, number, Bytes{static_cast<uint8_t>(cid + signedCidDelta)}, ac, hash});
    // The unpredictable number ends the data of CDOL1 9F02 06 95 05 9F37 04 and CDOL2 8A 02 95 05 9F37 04.
    const Bytes un(data.end() - 4, data.end());
    Bytes signature = family == Family::Rsa
                          ? vcard::rsaSignedDynamicData(wrongKey ? otherRsaKey() : rsaKey(), dyn, un)
                          : vcard::smSignedDynamicData(wrongKey ? otherSm2Key() : sm2Key(), dyn, un);
    // Shortens the value before it is wrapped, so the TLV stays well formed. A cut of 1 turns the
    // 128 bytes of a 1024-bit key into 127.
    signature.resize(signature.size() - signatureCut);
    return format2Answer(concat({cidTlv, atcTlv, tlv("9F4B", signature), iadTlv, furtherObjects}));
  }
};

// The store as key recovery leaves it for CDA: authority key chosen, issuer and ICC keys there.
void keysRecovered(Rig& rig, Family family) {
  EMVDataControl& d = rig.data();
  d.authMethod = AUTH_CDA;
  d.selectedCapk.modullength = 1;
  // The hash indicator has to agree with the family the card signs with: 1 for the RSA cases and 2
  // for the SM2 cases.
  d.selectedCapk.hashInd = family == Family::Rsa ? 1 : 2;
  const uint8_t issuer = 0x01;
  d.issuerPK.assign(&issuer, 1);
  if (family == Family::Rsa) {
    d.iccPK.assign(rsaKey().modulus.data(), rsaKey().modulus.size());
    // The exponent is the 3 given to generateRsaKey. An SM2 public key has none, so the other
    // branch sets no tag.
    rig.setTag(TAG_9F47, "03");
  } else {
    d.iccPK.assign(sm2Key().publicKey.data(), sm2Key().publicKey.size());
  }
}

struct CdaCase {
  const char* name;
  Family family;
  // A plain function pointer, so the lambdas in the table cannot capture anything. Null leaves the
  // card at its defaults: an honest TC.
  void (*shape)(CdaCard&);
  const char* tvr;  // before the analysis: clean gives a TC request, a floor limit bit an ARQC
  int info;
  size_t gacCount;
  const char* secondP1;  // "" when there is no second command
  bool cdaFailed;
};

void PrintTo(const CdaCase& c, std::ostream* os) { *os << c.name; }

class CdaTable : public ::testing::TestWithParam<CdaCase> {};

// Runs a single execute and expects the fallback, if there is one, to happen inside it: a second
// GENERATE AC for an AAC is sent without any online step between.
TEST_P(CdaTable, VerifiesTheSignatureOrFallsBack) {
  const CdaCase& c = GetParam();
  CdaCard card;
  card.family = c.family;
  if (c.shape != nullptr) c.shape(card);
  Rig rig;
  // The card is captured by reference because its call count and CDOL1 data have to last from one
  // command to the next.
  rig.start([&](const std::string& command) { return card.answer(command); });
  keysRecovered(rig, c.family);
  rig.setTag(TAG_95, c.tvr);
  rig.step().execute();

  const std::vector<std::string> gac = rig.commandsWithIns(0xAE);
  ASSERT_EQ(gac.size(), c.gacCount);
  // The request is 40 or 80 plus the CDA bit 10. The TVR is a char pointer, so it is wrapped in a
  // string to compare the text and not the address.
  EXPECT_EQ(gac[0].substr(4, 2), std::string(c.tvr) == "0000000000" ? "50" : "90");
  if (c.gacCount > 1) {
    EXPECT_EQ(gac[1].substr(4, 2), c.secondP1);
  }
  EXPECT_EQ(rig.info(), c.info);
  // Expected in failing rows too: the bit says that the authentication was carried out, not that
  // it succeeded.
  EXPECT_TRUE(rig.tsiBit(TSI_ODA_PERFORMED));
  EXPECT_EQ(rig.tvrBit(TVR_CDA_FAIL), c.cdaFailed);
  if (!c.cdaFailed) {
    // Neither value was sent in the clear, so finding them in the store shows that they were taken
    // from the signature.
    EXPECT_EQ(rig.tag(TAG_9F26), "A1A1A1A1A1A1A1A1");
    EXPECT_EQ(rig.tag(TAG_9F4C), "0102030405060708");
  } else {
    EXPECT_EQ(rig.tag(TAG_8A), "5A31");
  }
}

constexpr const char* kClean = "0000000000";
constexpr const char* kFloorLimit = "0000008000";

// The count of commands depends on what the card is still waiting for. After a TC with a bad
// signature the card is finished, so the terminal just declines (1 command). After an ARQC it must
// still ask for an AAC (2 commands). Where the signed CID differs, the signed one decides: a clear
// 40 signed as 80 gives 2 commands, and a clear 80 signed as 40 gives 1.
const CdaCase kCdaCases[] = {
    {"RsaTc", Family::Rsa, nullptr, kClean, COMPLETE_APPROVE_OFFLINE, 1, "", false},
    {"RsaTcWithFurtherObjects", Family::Rsa,
     [](CdaCard& c) { c.furtherObjects = concat({tlv("9F24", Bytes(29, 'A')), fromHex("DF7F020102")}); }, kClean,
     COMPLETE_APPROVE_OFFLINE, 1, "", false},
    {"RsaArqc", Family::Rsa, [](CdaCard& c) { c.firstAnswer = 0x80; }, kFloorLimit, EMV_PROCESS_ONLINE, 1, "", false},
    {"RsaTcHashLeavingOutObjectsFails", Family::Rsa,
     [](CdaCard& c) {
       c.furtherObjects = fromHex("DF7F020102");
       c.hashOmitsFurther = true;
     },
     kClean, COMPLETE_DECLINE_OFFLINE, 1, "", true},
    {"RsaTcWrongKeyDeclines", Family::Rsa, [](CdaCard& c) { c.wrongKey = true; }, kClean, COMPLETE_DECLINE_OFFLINE, 1,
     "", true},
    {"RsaArqcWrongKeyAsksForAnAac", Family::Rsa,
     [](CdaCard& c) {
       c.firstAnswer = 0x80;
       c.wrongKey = true;
     },
     kFloorLimit, COMPLETE_DECLINE_OFFLINE, 2, "00", true},
    {"RsaTcSignedCidDiffersAsksForAnAac", Family::Rsa, [](CdaCard& c) { c.signedCidDelta = 0x40; }, kClean,
     COMPLETE_DECLINE_OFFLINE, 2, "00", true},
    {"RsaArqcSignedCidDiffersDeclines", Family::Rsa,
     [](CdaCard& c) {
       // The clear CID is 80 and the signed one 80 - 40 = 40, a TC, so no second command follows.
       c.firstAnswer = 0x80;
       c.signedCidDelta = -0x40;
     },
     kFloorLimit, COMPLETE_DECLINE_OFFLINE, 1, "", true},
    {"RsaSignatureShorterThanTheKeyFails", Family::Rsa, [](CdaCard& c) { c.signatureCut = 1; }, kClean,
     COMPLETE_DECLINE_OFFLINE, 1, "", true},
    {"Sm2Tc", Family::Sm2, nullptr, kClean, COMPLETE_APPROVE_OFFLINE, 1, "", false},
    {"Sm2TcWithFurtherObjects", Family::Sm2, [](CdaCard& c) { c.furtherObjects = fromHex("DF7F020102"); }, kClean,
     COMPLETE_APPROVE_OFFLINE, 1, "", false},
    {"Sm2Arqc", Family::Sm2, [](CdaCard& c) { c.firstAnswer = 0x80; }, kFloorLimit, EMV_PROCESS_ONLINE, 1, "", false},
    {"Sm2TcWrongKeyDeclines", Family::Sm2, [](CdaCard& c) { c.wrongKey = true; }, kClean, COMPLETE_DECLINE_OFFLINE,
     1, "", true},
    {"Sm2ArqcWrongHashAsksForAnAac", Family::Sm2,
     [](CdaCard& c) {
       c.firstAnswer = 0x80;
       c.furtherObjects = fromHex("DF7F020102");
       c.hashOmitsFurther = true;
     },
     kFloorLimit, COMPLETE_DECLINE_OFFLINE, 2, "00", true},
};

INSTANTIATE_TEST_SUITE_P(TransactionProcess, CdaTable, ::testing::ValuesIn(kCdaCases),
                         [](const ::testing::TestParamInfo<CdaCase>& info) { return info.param.name; });

// Here keysRecovered is not called, so the card signs properly but the terminal has no key to
// check with. That must count as a failed CDA and a decline, not as an error of the transaction.
TEST(TransactionProcessCda, KeysThatCannotBeRecoveredFailTheSignature) {
  CdaCard card;
  Rig rig;
  rig.start([&](const std::string& command) { return card.answer(command); });
  rig.data().authMethod = AUTH_CDA;  // no authority key in the table: getCAPK fails
  rig.step().execute();
  EXPECT_EQ(rig.info(), COMPLETE_DECLINE_OFFLINE);
  EXPECT_TRUE(rig.tvrBit(TVR_CDA_FAIL));
}

TEST(TransactionProcessCda, SecondCryptogramIsVerifiedOverBothCdolData) {
  struct Case {
    const char* name;
    size_t cut;
    int info;
    bool cdaFailed;
  };
  // A 9F4B shorter than the RSA key is declined without a check.
  const Case cases[] = {{"Verified", 0, COMPLETE_APPROVE_ONLINE, false},
                        {"ShortSignatureDeclined", 1, COMPLETE_DECLINE_ONLINE, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CdaCard card;
    card.firstAnswer = 0x80;
    Rig rig;
    rig.start([&](const std::string& command) {
      // The count is read before the card raises it, so 1 means that the second GENERATE AC is
      // arriving. The first signature stays whole, otherwise the case would never reach the online
      // step.
      card.signatureCut = card.calls == 1 ? c.cut : 0;
      return card.answer(command);
    });
    keysRecovered(rig, Family::Rsa);
    rig.setTag(TAG_95, kFloorLimit);
    rig.step().execute();
    ASSERT_EQ(rig.info(), EMV_PROCESS_ONLINE);
    // Hands over an approval by hand: the terminal was online, the issuer said yes, and 8A holds
    // 3030, the ASCII code "00".
    rig.data().bTermOnline = 1;
    rig.data().bOnlineResult = 1;
    rig.setTag(TAG_8A, "3030");
    rig.step().processAfterGoOnline();
    const std::vector<std::string> gac = rig.commandsWithIns(0xAE);
    ASSERT_EQ(gac.size(), 2u);
    // The second request is a TC with the CDA bit again, 40 + 10, in both cases. The cut is found
    // only in the answer.
    EXPECT_EQ(gac[1].substr(4, 2), "50");
    EXPECT_EQ(rig.info(), c.info);
    EXPECT_EQ(rig.tvrBit(TVR_CDA_FAIL), c.cdaFailed);
    if (!c.cdaFailed) {
      // The second cryptogram must replace the A1 value of the first. It is recoverable only if
      // the terminal hashed the CDOL1 data followed by the CDOL2 data.
      EXPECT_EQ(rig.tag(TAG_9F26), "A2A2A2A2A2A2A2A2");
    }
  }
}

}  // namespace
}  // namespace txntest
