// The RSA key chain: authority key lookup, issuer and ICC key recovery with every check of their
// certificates, and what the data authentication step makes of a failed certificate (TVR, TSI).
// Certificates are built field by field from EMV 4.3 Book 2 and signed with OpenSSL.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "KeyRecoveryTestSupport.h"
#include "steps/authentication/DataAuthentication.h"
#include "steps/authentication/KeyRecovery.h"
#include "support/LogCapture.h"

using namespace authtest;

namespace {

const Bytes kRid = hex("A000000003");
const Bytes kRecords = hex("5F24033012315F25032001015F280208409F0702FF00");
const Bytes kAip = hex("3C00");

// A contact card's data for DDA under the test authority: authority key 92 in the table, issuer and
// ICC certificates (both with remainders), PAN, AIP and static data with 9F4A = 82.
class RsaChain : public ::testing::Test {
 public:
  // No certificate is in the store yet: a test first adjusts the issuer and icc fields, then
  // install() signs them. The AIP is left out of staticAuthData on purpose; 9F4A = 82 makes
  // recovery append it, which matches signedStatic.
  void SetUp() override {
    data = newStore("251231");
    put(data.get(), TAG_4F, hex("A0000000031010"));
    put(data.get(), TAG_8F, hex("92"));
    put(data.get(), TAG_PAN, hex("4761739001010010"));
    put(data.get(), TAG_82, kAip);
    put(data.get(), TAG_StaticDataAuthTagList, hex("82"));
    ASSERT_TRUE(data->staticAuthData.assign(kRecords.data(), kRecords.size()));
    addAuthorityKey(data.get(), kRid, 0x92, caKey().modulus, caKey().publicExponent, 1);
  }

  // Signing happens here, so changes to issuer, icc and signedStatic must come before this call.
  // Changes to the tags it writes must come after it, or they are overwritten.
  void install() {
    signIssuerCert(caKey(), issuerKey(), &issuer);
    signIccCert(issuerKey(), iccKey(), signedStatic, &icc);
    put(data.get(), TAG_90, issuer.certificate);
    // A remainder is needed when the certified key is longer than the room in the signer's block:
    // the signer's modulus length minus 36 bytes for an issuer key, minus 42 for an ICC key.
    if (!issuer.remainder.empty()) put(data.get(), TAG_92, issuer.remainder);
    put(data.get(), TAG_9F32, issuerKey().publicExponent);
    put(data.get(), TAG_9F46, icc.certificate);
    if (!icc.remainder.empty()) put(data.get(), TAG_9F48, icc.remainder);
    put(data.get(), TAG_9F47, iccKey().publicExponent);
  }

  // Runs the step (the AIP asks for DDA) on a contact card; no card command is reached when the
  // chain fails.
  void runDda() {
    DataAuthentication step(nullptr, data.get());
    step.execute();
  }

  std::unique_ptr<EMVDataControl> data;
  IssuerCert issuer;
  IccCert icc;
  Bytes signedStatic = kRecords + kAip;  // what the ICC certificate's hash covers
};

TEST_F(RsaChain, RecoversTheIssuerAndIccKeysFromValidCertificates) {
  install();
  ASSERT_FALSE(issuer.remainder.empty());
  ASSERT_FALSE(icc.remainder.empty());
  ASSERT_EQ(getCAPK(data.get()), 1);
  EXPECT_EQ(data->selectedCapk.capki, 0x92);
  ASSERT_EQ(getIssuerPK(data.get()), 1);
  EXPECT_EQ(Bytes(data->issuerPK.data, data->issuerPK.data + data->issuerPK.size()), issuerKey().modulus);
  ASSERT_EQ(getIccPK(data.get()), 1);
  EXPECT_EQ(Bytes(data->iccPK.data, data->iccPK.data + data->iccPK.size()), iccKey().modulus);
  EXPECT_EQ(data->iccPKCertLength, iccKey().modulus.size());
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), "0000000000");
}

TEST_F(RsaChain, TheFirstMatchingAuthorityKeyInTableOrderIsSelected) {
  // A key with another index, then the right one, then a duplicate that must not be taken.
  addAuthorityKey(data.get(), kRid, 0x92, hex("C0FFEE"), hex("03"), 1);
  // After the swap and the next add the table reads: [0] index 93, [1] the real key under 92, [2]
  // a second 92. The search has to pass over [0] and stop at [1]. Both decoys have three-byte
  // moduli, so the modulus length shows which entry was taken.
  std::swap(data->pCAPKContainer[0], data->pCAPKContainer[1]);
  data->pCAPKContainer[0].capki = 0x93;
  addAuthorityKey(data.get(), kRid, 0x92, hex("BADBAD"), hex("03"), 1);
  ASSERT_EQ(getCAPK(data.get()), 1);
  EXPECT_EQ(data->selectedCapk.modullength, caKey().modulus.size());
}

// The terminal's key record carries its expiry date (DF05, stored as YYYYMMDD text); the
// transaction date is 25-12-31. An expired key is treated as absent, and logged.
TEST_F(RsaChain, AnExpiredAuthorityKeyIsNoKey) {
  struct Case {
    const char* name;
    const char* expiry;  // "" none given
    const char* date;    // 9A
    bool found;
  };
  // 9A has a two-digit year, so the century must be inferred: 991231 is 1999, when a key dated
  // 2025 is still valid, while 490101 is 2049, the day after 20481231. The expiry day itself still
  // counts as valid.
  const Case cases[] = {
      {"expires on the transaction date", "20251231", "251231", true},
      {"expired the day before", "20251230", "251231", false},
      {"expired a year before", "20241231", "251231", false},
      {"no expiry date", "", "251231", true},
      {"a transaction of 1999", "20251230", "991231", true},
      {"a transaction of 2049 after a key of 2048", "20481231", "490101", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds a new store for each row, so that tags, the TVR or a selected key from the previous
    // row cannot carry over.
    SetUp();
    put(data.get(), TAG_9A, hex(c.date));
    std::memset(data->pCAPKContainer[0].expiryDate, 0, sizeof data->pCAPKContainer[0].expiryDate);
    std::memcpy(data->pCAPKContainer[0].expiryDate, c.expiry, std::strlen(c.expiry));
    LogCapture log;
    EXPECT_EQ(getCAPK(data.get()), c.found ? 1 : 0);
    EXPECT_EQ(log.contains("getCAPK, key [92] expired on"), !c.found);
    if (c.found) continue;
    // The step then fails the authentication as without a key.
    install();
    // Forgets what the direct getCAPK call above may have left, so the step has to search for the
    // key itself and fail to find one.
    data->selectedCapk = CapkEntry{};
    runDda();
    EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), "0800000000");
    EXPECT_EQ(data->issuerPK.size(), 0u);
  }
}

TEST_F(RsaChain, NoAuthorityKeyWithoutAnAidOfFiveBytes) {
  // The RID is the first five bytes of the AID, so three bytes cannot identify an authority.
  put(data.get(), TAG_4F, hex("A00000"));
  EXPECT_EQ(getCAPK(data.get()), 0);
  data->removeTag(TAG_4F);
  EXPECT_EQ(getCAPK(data.get()), 0);
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), "0000000000");  // only D-PAS marks it
  data->kernelID = K6_DPAS;
  EXPECT_EQ(getCAPK(data.get()), 0);
  // 20 in TVR byte 1 means that ICC data are missing.
  EXPECT_EQ(tagValue(data.get(), TAG_95)[0], 0x20);
}

// ---- the failure table of the issuer and ICC certificates ----------------------------------------

struct CertCase {
  const char* name;
  // A field changed here is covered by the signature, so the RSA block still recovers and the
  // check of that field has to refuse it. This function and the next may be null; the test then
  // skips them.
  std::function<void(RsaChain*)> before;  // on the certificate fields before signing
  std::function<void(RsaChain*)> after;   // on the store after the data are in place
  const char* log;                        // a line the failure logs
  const char* tvr;                        // the TVR after the DDA step
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const CertCase& c, std::ostream* os) { *os << c.name; }

class IssuerCertFailure : public RsaChain, public ::testing::WithParamInterface<CertCase> {};

// DDA fails (TVR byte 1 bit 08), TSI "ODA performed", the contact transaction goes on.
const char kDdaFailed[] = "0800000000";
// 28 is 20 (ICC data missing) plus 08 (DDA failed). It applies when the card left out a needed tag
// or sent it empty; a tag with a wrong value gives 08 alone.
const char kDdaFailedDataMissing[] = "2800000000";

// Expiry is MMYY: 1125 ends a month before the transaction of 25-12-31, and 1299 must be read as
// December 1999, not 2099. Identifier 476174FF differs from PAN 476173... in the sixth digit.
// 47FFFFFF agrees with the PAN in its two digits but is refused for having too few. An absent
// authority key gives 08 without 20, because the card's own data are complete.
const CertCase kIssuerCases[] = {
    {"WrongTrailer", [](RsaChain* t) { t->issuer.trailer = 0xBB; }, nullptr,
     "getIssuerPK format error, trail:bb, Head:6a, certFormat:02, HASHInd:01", kDdaFailed},
    {"WrongHeader", [](RsaChain* t) { t->issuer.header = 0x6B; }, nullptr, "getIssuerPK format error", kDdaFailed},
    {"WrongFormat", [](RsaChain* t) { t->issuer.format = 0x04; }, nullptr, "getIssuerPK format error", kDdaFailed},
    {"WrongHashAlgorithm", [](RsaChain* t) { t->issuer.hashInd = 0x02; }, nullptr, "getIssuerPK format error",
     kDdaFailed},
    {"WrongHash", [](RsaChain* t) { t->issuer.breakHash = true; }, nullptr, "getIssuerPK HASH error", kDdaFailed},
    {"WrongKeyAlgorithm", [](RsaChain* t) { t->issuer.algoInd = 0x02; }, nullptr,
     "getIssuerPK recovIPK.IPKAlgoInd error", kDdaFailed},
    {"ExpiredTheMonthBefore", [](RsaChain* t) { t->issuer.expiry = hex("1125"); }, nullptr,
     "getIssuerPK ExpireDate error", kDdaFailed},
    {"ExpiredIn1999", [](RsaChain* t) { t->issuer.expiry = hex("1299"); }, nullptr, "getIssuerPK ExpireDate error",
     kDdaFailed},
    {"Revoked",
     nullptr,
     [](RsaChain* t) {
       // An entry revokes by RID, authority key index and certificate serial together, so all of
       // them are set to match the issuer certificate in use.
       t->data->revokedCertList.count = 1;
       RevokedCertEntry& e = t->data->revokedCertList.entries[0];
       std::memcpy(e.rid, kRid.data(), 5);
       e.capki = 0x92;
       std::memcpy(e.serialNumber, t->issuer.serial.data(), 3);
     },
     "getIssuerPK revoked", kDdaFailed},
    {"IssuerIdentifierNotThePan", [](RsaChain* t) { t->issuer.issuerId = hex("476174FF"); }, nullptr,
     "getIssuerPK IssuID error", kDdaFailed},
    {"IssuerIdentifierOfTwoDigits", [](RsaChain* t) { t->issuer.issuerId = hex("47FFFFFF"); }, nullptr,
     "getIssuerPK format2 error", kDdaFailed},
    {"MissingRemainder", nullptr, [](RsaChain* t) { t->data->removeTag(TAG_92); }, "getIssuerPK 95 missing",
     kDdaFailedDataMissing},
    {"EmptyRemainder", nullptr, [](RsaChain* t) { t->data->putTagData(TAG_92, nullptr, 0); },
     "getIssuerPK 95 missing", kDdaFailedDataMissing},
    {"RemainderChanged",
     nullptr,
     [](RsaChain* t) {
       Bytes r = t->issuer.remainder;
       // The remainder travels outside the signed block, so the block still recovers and the hash
       // over both parts is what shows the change.
       r[0] ^= 0x80;
       put(t->data.get(), TAG_92, r);
     },
     "getIssuerPK HASH error", kDdaFailed},
    {"CertificateOneBitChanged",
     nullptr,
     [](RsaChain* t) {
       Bytes c = t->issuer.certificate;
       // This bit is part of the RSA input, so the public key operation scrambles the whole
       // recovered block. The format bytes come out wrong and are refused before the hash is
       // looked at.
       c[60] ^= 0x04;
       put(t->data.get(), TAG_90, c);
     },
     "getIssuerPK format error", kDdaFailed},
    {"CertificateShorterThanTheKey",
     nullptr,
     [](RsaChain* t) {
       // Dropping the first byte leaves the certificate one byte shorter than the authority
       // modulus; the two lengths have to be equal.
       Bytes c(t->issuer.certificate.begin() + 1, t->issuer.certificate.end());
       put(t->data.get(), TAG_90, c);
     },
     "authProc, get issuerPK error", kDdaFailed},
    {"ExponentMissing", nullptr, [](RsaChain* t) { t->data->removeTag(TAG_9F32); }, "ICC Auth Data is missing",
     kDdaFailedDataMissing},
    {"MissingAuthorityKey", nullptr, [](RsaChain* t) { t->data->pCAPKContainer[0].capki = 0x94; },
     "authProc, get CAPK error", kDdaFailed},
};

TEST_P(IssuerCertFailure, IsRefusedWithTheFailureBits) {
  const CertCase& c = GetParam();
  if (c.before) c.before(this);
  install();
  if (c.after) c.after(this);
  LogCapture log;
  runDda();
  EXPECT_TRUE(log.contains(c.log)) << c.log;
  // A refused certificate must leave no key bytes behind that a later step could use.
  EXPECT_EQ(data->issuerPK.size(), 0u);
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), c.tvr);
  // TSI 80 is set although the authentication failed: it records that the check was performed,
  // while the TVR holds the result.
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9B)), "8000");
  EXPECT_EQ(data->getProcessStatus(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(data->getProcessInfo(), EMV_DATA_AUTH);
}

INSTANTIATE_TEST_SUITE_P(Table, IssuerCertFailure, ::testing::ValuesIn(kIssuerCases),
                         [](const ::testing::TestParamInfo<CertCase>& i) { return std::string(i.param.name); });

TEST_F(RsaChain, CertificateExpiringInTheTransactionMonthIsValid) {
  // A certificate lasts to the end of its month, so 1225 still holds on 31 December 2025.
  issuer.expiry = hex("1225");
  icc.expiry = hex("1225");
  install();
  ASSERT_EQ(getCAPK(data.get()), 1);
  EXPECT_EQ(getIssuerPK(data.get()), 1);
  EXPECT_EQ(getIccPK(data.get()), 1);
}

TEST_F(RsaChain, RevocationEntryDifferingOnlyInTheKeyIndexDoesNotRevoke) {
  install();
  data->revokedCertList.count = 1;
  RevokedCertEntry& e = data->revokedCertList.entries[0];
  std::memcpy(e.rid, kRid.data(), 5);
  // RID and serial match the certificate; index 93 against 92 is the one difference, and it is
  // enough to keep the certificate valid.
  e.capki = 0x93;
  std::memcpy(e.serialNumber, issuer.serial.data(), 3);
  ASSERT_EQ(getCAPK(data.get()), 1);
  EXPECT_EQ(getIssuerPK(data.get()), 1);
}

TEST_F(RsaChain, IssuerIdentifierOfFiveDigitsMatchesByThoseDigits) {
  // Five digits end in the middle of a byte: 7F against the PAN's 73 must be compared by the high
  // half alone, F being padding. Comparing whole bytes would refuse a valid certificate.
  issuer.issuerId = hex("47617FFF");
  install();
  ASSERT_EQ(getCAPK(data.get()), 1);
  EXPECT_EQ(getIssuerPK(data.get()), 1);
}

TEST_F(RsaChain, PanFromTrack2WhenThePanIsAbsent) {
  install();
  data->removeTag(TAG_PAN);
  put(data.get(), TAG_Track2EquivalentData, hex("4761739001010010D30122010000000000000F"));
  ASSERT_EQ(getCAPK(data.get()), 1);
  EXPECT_EQ(getIssuerPK(data.get()), 1);
  EXPECT_EQ(getIccPK(data.get()), 1);
  data->removeTag(TAG_Track2EquivalentData);
  // Drops the key from the earlier success, so the last call starts without one. With neither the
  // PAN nor Track 2 in the store there is nothing to compare the issuer identifier with, and
  // recovery must fail.
  data->issuerPK.clear();
  EXPECT_EQ(getIssuerPK(data.get()), 0);
}

// A remainder that holds fewer bytes than the key needs, even under a valid signature, must not
// complete the key from bytes the card never sent.
TEST_F(RsaChain, IssuerRemainderShorterThanTheKeyNeedsIsRefused) {
  install();
  Bytes shortRemainder(issuer.remainder.begin(), issuer.remainder.end() - 1);
  // Re-sign so that the hash covers the short remainder.
  const size_t n = caKey().modulus.size();
  // Format 02 built by hand: the 14 fixed bytes here plus the header, the 20-byte hash and the
  // trailer make 36. The first n - 36 modulus bytes therefore fill the block to exactly n, the
  // authority key's length.
  Bytes body = Bytes{0x02} + issuer.issuerId + issuer.expiry + issuer.serial +
               Bytes{0x01, 0x01, static_cast<uint8_t>(issuerKey().modulus.size()), 0x01} +
               Bytes(issuerKey().modulus.begin(), issuerKey().modulus.begin() + static_cast<long>(n - 36));
  Bytes block = Bytes{0x6A} + body + vcard::sha1(body + shortRemainder + issuerKey().publicExponent) + Bytes{0xBC};
  // Replaces the certificate stored by install(). Signature and hash both fit the short remainder,
  // so the length check has to stop it: the certificate states the full modulus size, but one byte
  // of it was not sent.
  put(data.get(), TAG_90, vcard::rsaPrivate(caKey(), block));
  put(data.get(), TAG_92, shortRemainder);
  LogCapture log;
  ASSERT_EQ(getCAPK(data.get()), 1);
  EXPECT_EQ(getIssuerPK(data.get()), 0);
  EXPECT_TRUE(log.contains("getIssuerPK remainder too short"));
  EXPECT_EQ(data->issuerPK.size(), 0u);
}

TEST_F(RsaChain, AuthorityModulusWithALeadingZeroByteIsRefused) {
  install();
  CapkEntry& key = data->pCAPKContainer[0];
  // A leading zero leaves the modulus the same number but makes its stated length one byte too
  // long, which would shift the recovered fields. The certificate gets a zero as well, so the
  // lengths still agree and the leading zero itself is what is refused.
  Bytes padded = Bytes{0x00} + caKey().modulus;
  std::memcpy(key.modulus, padded.data(), padded.size());
  key.modullength = static_cast<uint32_t>(padded.size());
  put(data.get(), TAG_90, Bytes{0x00} + issuer.certificate);
  LogCapture log;
  ASSERT_EQ(getCAPK(data.get()), 1);
  EXPECT_EQ(getIssuerPK(data.get()), 0);
  EXPECT_TRUE(log.contains("leading zero"));
}

TEST_F(RsaChain, AuthorityKeyTooShortForACertificateIsRefused) {
  // A 30-byte key and a 30-byte "certificate": the fields of format 02 do not fit.
  CapkEntry& key = data->pCAPKContainer[0];
  // The fixed fields of format 02 take 36 bytes, so 30 - 36 = -6 bytes would be left for the key,
  // a length that must be refused before it is used in a copy. The certificate has the same
  // 30-byte length and a smaller value than the modulus, so neither of these is a reason to refuse
  // it.
  const Bytes small = hex("C5A1D3E40F11223344556677889900AABBCCDDEEFF0011223344556677AB");
  std::memcpy(key.modulus, small.data(), small.size());
  key.modullength = static_cast<uint32_t>(small.size());
  put(data.get(), TAG_90, hex("0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E"));
  put(data.get(), TAG_9F32, hex("03"));
  ASSERT_EQ(getCAPK(data.get()), 1);
  EXPECT_EQ(getIssuerPK(data.get()), 0);
}

// ---- ICC certificate -----------------------------------------------------------------------------

class IccCertFailure : public RsaChain, public ::testing::WithParamInterface<CertCase> {};

// Rows that expect "get ICCPK error" match the step's general line and do not show which check
// refused; the others name a more specific message. The tag list must be the single byte 82: 9F02
// fails on its length and 5A on its value. The TVR stays at 08, since the list is present.
const CertCase kIccCases[] = {
    {"WrongTrailer", [](RsaChain* t) { t->icc.trailer = 0xBB; }, nullptr, "authProc, get ICCPK error", kDdaFailed},
    {"WrongHeader", [](RsaChain* t) { t->icc.header = 0x6B; }, nullptr, "authProc, get ICCPK error", kDdaFailed},
    {"WrongFormat", [](RsaChain* t) { t->icc.format = 0x02; }, nullptr, "authProc, get ICCPK error", kDdaFailed},
    {"WrongHashAlgorithm", [](RsaChain* t) { t->icc.hashInd = 0x02; }, nullptr, "authProc, get ICCPK error",
     kDdaFailed},
    {"WrongKeyAlgorithm", [](RsaChain* t) { t->icc.algoInd = 0x02; }, nullptr, "authProc, get ICCPK error",
     kDdaFailed},
    {"WrongHash", [](RsaChain* t) { t->icc.breakHash = true; }, nullptr, "hash error", kDdaFailed},
    {"StaticDataOneBitChanged", nullptr, [](RsaChain* t) { t->data->staticAuthData.data[3] ^= 0x01; }, "hash error",
     kDdaFailed},
    {"AipChanged", nullptr, [](RsaChain* t) { put(t->data.get(), TAG_82, hex("3C80")); }, "hash error", kDdaFailed},
    {"PanMismatch", [](RsaChain* t) { t->icc.pan = hex("4761739001010028FFFF"); }, nullptr, "pan error,Len[8]",
     kDdaFailed},
    {"ExpiredTheMonthBefore", [](RsaChain* t) { t->icc.expiry = hex("1125"); }, nullptr, "icc PK expired",
     kDdaFailed},
    {"MissingRemainder", nullptr, [](RsaChain* t) { t->data->removeTag(TAG_9F48); }, "9F48 not found",
     kDdaFailedDataMissing},
    {"TagListOfTwoBytes", nullptr, [](RsaChain* t) { put(t->data.get(), TAG_StaticDataAuthTagList, hex("9F02")); },
     "TAG_StaticDataAuthTagList length error", kDdaFailed},
    {"TagListNotTheAip", nullptr, [](RsaChain* t) { put(t->data.get(), TAG_StaticDataAuthTagList, hex("5A")); },
     "StaticDataAuthTagList[0] != 0x82", kDdaFailed},
    {"CertificateOneBitChanged",
     nullptr,
     [](RsaChain* t) {
       Bytes c = t->icc.certificate;
       c[100] ^= 0x10;
       put(t->data.get(), TAG_9F46, c);
     },
     "authProc, get ICCPK error", kDdaFailed},
    {"IccExponentMissing", nullptr, [](RsaChain* t) { t->data->removeTag(TAG_9F47); }, "ICC Auth Data is missing",
     kDdaFailedDataMissing},
    {"StaticDataOverflowedWhileReading", nullptr, [](RsaChain* t) { t->data->bAuthDataErrFlag = 1; },
     "startAuthentication, bAuthDataErrFlag is true", kDdaFailed},
};

TEST_P(IccCertFailure, IsRefusedWithTheFailureBits) {
  const CertCase& c = GetParam();
  if (c.before) c.before(this);
  install();
  if (c.after) c.after(this);
  LogCapture log;
  runDda();
  EXPECT_TRUE(log.contains(c.log)) << c.log;
  EXPECT_EQ(data->iccPK.size(), 0u);
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), c.tvr);
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9B)), "8000");
  EXPECT_EQ(data->getProcessInfo(), EMV_DATA_AUTH);
}

INSTANTIATE_TEST_SUITE_P(Table, IccCertFailure, ::testing::ValuesIn(kIccCases),
                         [](const ::testing::TestParamInfo<CertCase>& i) { return std::string(i.param.name); });

TEST_F(RsaChain, IccRemainderShorterThanTheKeyNeedsIsRefused) {
  install();
  ASSERT_EQ(getCAPK(data.get()), 1);
  ASSERT_EQ(getIssuerPK(data.get()), 1);
  const size_t n = issuerKey().modulus.size();
  Bytes shortRemainder(icc.remainder.begin(), icc.remainder.end() - 2);
  // Format 04 built by hand: 20 fixed bytes, with a 10-byte PAN, plus the header, hash and trailer
  // make 42. Here n is the issuer modulus length, because the issuer key signs this certificate.
  Bytes body = Bytes{0x04} + icc.pan + icc.expiry + icc.serial +
               Bytes{0x01, 0x01, static_cast<uint8_t>(iccKey().modulus.size()), 0x01} +
               Bytes(iccKey().modulus.begin(), iccKey().modulus.begin() + static_cast<long>(n - 42));
  // An ICC certificate's hash also covers the records and the AIP. With them included the hash is
  // right, and the two bytes missing from the remainder are the one fault.
  Bytes block = Bytes{0x6A} + body +
                vcard::sha1(body + shortRemainder + iccKey().publicExponent + kRecords + kAip) + Bytes{0xBC};
  put(data.get(), TAG_9F46, vcard::rsaPrivate(issuerKey(), block));
  put(data.get(), TAG_9F48, shortRemainder);
  LogCapture log;
  EXPECT_EQ(getIccPK(data.get()), 0);
  EXPECT_TRUE(log.contains("9F48 too short"));
  EXPECT_EQ(data->iccPK.size(), 0u);
}

TEST_F(RsaChain, PayPassStaticDataAlreadyEndsWithTheAip) {
  // Kernel 2 appends the AIP while reading, so 9F4A is not looked at here.
  data->kernelID = K2_MC;
  put(data.get(), TAG_StaticDataAuthTagList, hex("9F02"));
  install();
  Bytes withAip = kRecords + kAip;
  // Replaces the records stored by SetUp. The result equals signedStatic, so the hash matches only
  // if the AIP is not appended a second time.
  ASSERT_TRUE(data->staticAuthData.assign(withAip.data(), withAip.size()));
  ASSERT_EQ(getCAPK(data.get()), 1);
  ASSERT_EQ(getIssuerPK(data.get()), 1);
  EXPECT_EQ(getIccPK(data.get()), 1);
}

TEST_F(RsaChain, FullStaticDataIsHashedWhole) {
  Bytes records(2048, 0);
  // Since 7 is odd, the bytes repeat only after 256 positions (i = 37 gives 259, stored as 03), so
  // a short lost or shifted piece changes the hash. With the AIP the hash input is 2050 bytes;
  // cutting it at 2048 would fail the certificate.
  for (size_t i = 0; i < records.size(); ++i) records[i] = static_cast<uint8_t>(i * 7);
  signedStatic = records + kAip;
  install();
  ASSERT_TRUE(data->staticAuthData.assign(records.data(), records.size()));
  ASSERT_EQ(getCAPK(data.get()), 1);
  ASSERT_EQ(getIssuerPK(data.get()), 1);
  EXPECT_EQ(getIccPK(data.get()), 1);
}

// ---- ICC PIN encipherment key -----------------------------------------------------------------------

TEST_F(RsaChain, IccPinKeyIsRecoveredAndItsFailuresRefused) {
  install();
  IccCert pin;
  // Signed with empty static data, because the hash of a PIN key certificate does not cover the
  // card's records. The ICC key doubles as the PIN key here.
  signIccCert(issuerKey(), iccKey(), {}, &pin);
  put(data.get(), TAG_9F2D, pin.certificate);
  put(data.get(), TAG_9F2E, iccKey().publicExponent);
  ASSERT_EQ(getCAPK(data.get()), 1);
  ASSERT_EQ(getIssuerPK(data.get()), 1);

  EXPECT_EQ(getIccPINPK(data.get()), 0);  // remainder missing
  EXPECT_EQ(tagValue(data.get(), TAG_95)[0], 0x20);
  put(data.get(), TAG_9F2F, pin.remainder);
  ASSERT_EQ(getIccPINPK(data.get()), 1);
  EXPECT_EQ(Bytes(data->iccPinPK.data, data->iccPinPK.data + data->iccPinPK.size()), iccKey().modulus);

  // Emptied so that the size check at the end shows that neither of the failing calls below stored
  // a key.
  data->iccPinPK.clear();
  Bytes changed = pin.certificate;
  changed[5] ^= 0x01;
  put(data.get(), TAG_9F2D, changed);
  EXPECT_EQ(getIccPINPK(data.get()), 0);
  // Puts the good certificate back, so that the changed PAN is the sole reason for the next
  // refusal.
  put(data.get(), TAG_9F2D, pin.certificate);
  put(data.get(), TAG_PAN, hex("4761739001010028"));
  EXPECT_EQ(getIccPINPK(data.get()), 0);
  EXPECT_EQ(data->iccPinPK.size(), 0u);
}

// ---- splitters -----------------------------------------------------------------------------------

TEST(Splitters, SignedDynamicDataLongerThanTheKeyAllowsIsRefused) {
  auto data = newStore();
  data->iccPK.assign(Bytes(96, 0xC1).data(), 96);
  // Header, format, hash indicator and length byte, then a 20-byte hash and a trailer, take 25
  // bytes. A length of 71 fills the 96-byte block with no padding, and 72 is one too many. The
  // rest of the array is zero, so success also shows that fillSDA leaves the trailer unchecked.
  uint8_t r[96] = {0x6A, 0x05, 0x01, 96 - 25};
  RecoveredDynamicData out;
  EXPECT_EQ(fillSDA(data.get(), r, &out), 1);
  EXPECT_EQ(out.padLength, 0);
  r[3] = 96 - 24;
  EXPECT_EQ(fillSDA(data.get(), r, &out), 0);
  // A 24-byte key cannot hold even the 25 fixed bytes: with no dynamic data at all the padding
  // would be -1 bytes long.
  data->iccPK.assign(Bytes(24, 0xC1).data(), 24);
  r[3] = 0;
  EXPECT_EQ(fillSDA(data.get(), r, &out), 0);
}

TEST(Splitters, IccDynamicNumberLongerThanItsFieldIsRefused) {
  auto data = newStore();
  data->selectedCapk.hashInd = 1;
  ICCDynData out;
  // length 8 | number | CID | cryptogram | hash (20)
  Bytes dyn = Bytes{8} + Bytes(8, 0x11) + Bytes{0x40} + Bytes(8, 0x22) + Bytes(20, 0x33);
  // 1 + 8 + 1 + 8 + 20 = 38 bytes, an exact fit, so passing one byte less further down must fail.
  ASSERT_EQ(fillICCDynData(data.get(), dyn.data(), static_cast<int>(dyn.size()), &out), 1);
  EXPECT_EQ(out.CryptInfo, 0x40);
  EXPECT_EQ(out.HashResult[19], 0x33);
  // The buffer is long enough for its contents, but a nine-byte number does not fit the eight-byte
  // field and must be refused before it is copied.
  Bytes nine = Bytes{9} + Bytes(9, 0x11) + Bytes{0x40} + Bytes(8, 0x22) + Bytes(20, 0x33);
  EXPECT_EQ(fillICCDynData(data.get(), nine.data(), static_cast<int>(nine.size()), &out), 0);
  EXPECT_EQ(fillICCDynData(data.get(), dyn.data(), static_cast<int>(dyn.size()) - 1, &out), 0);
  data->selectedCapk.hashInd = 4;  // SM3: 32 bytes of hash
  // With a 32-byte hash the same layout needs 18 + 32 = 50 bytes, and just 38 are given.
  EXPECT_EQ(fillICCDynData(data.get(), dyn.data(), static_cast<int>(dyn.size()), &out), 0);
}

TEST(Splitters, PayPassAdditionalDataIsCutTo46Bytes) {
  auto data = newStore();
  data->selectedCapk.hashInd = 1;
  data->kernelID = K2_MC;
  // The fixed part takes 34 bytes and 60 follow. The surplus is cut rather than refused, so index
  // 45 is the last byte kept.
  Bytes dyn = Bytes{4} + Bytes(4, 0x11) + Bytes{0x80} + Bytes(8, 0x22) + Bytes(20, 0x33) + Bytes(60, 0x44);
  ICCDynData out;
  ASSERT_EQ(fillICCDynData(data.get(), dyn.data(), static_cast<int>(dyn.size()), &out), 1);
  EXPECT_EQ(out.additionalDataLength, 46);
  EXPECT_EQ(out.additionalData[45], 0x44);
}

TEST(Splitters, SmSignedDataMustBeExactlyItsStatedLength) {
  auto data = newStore();
  data->iccPK.assign(Bytes(64, 0xC1).data(), 64);
  // 1 + 1 + 3 + 64 = 69 bytes: format, length, dynamic data and signature.
  Bytes value = Bytes{0x15, 3, 0x02, 0xAA, 0xBB} + Bytes(64, 0x5A);
  SmSignedData out;
  ASSERT_EQ(fillSmSignedData(data.get(), value.data(), static_cast<int>(value.size()), &out), 1);
  EXPECT_EQ(out.dynDataLength, 3);
  EXPECT_EQ(out.signatureLength, 64);
  value[1] = 4;  // LDD beyond the value
  EXPECT_EQ(fillSmSignedData(data.get(), value.data(), static_cast<int>(value.size()), &out), 0);
  // FF must be read as 255, not as a negative number: 2 + 255 + 64 = 321 bytes against 69. The
  // call after it passes a single byte, so there is not even a length byte to read.
  value[1] = 0xFF;
  EXPECT_EQ(fillSmSignedData(data.get(), value.data(), static_cast<int>(value.size()), &out), 0);
  EXPECT_EQ(fillSmSignedData(data.get(), value.data(), 1, &out), 0);
}

}  // namespace
