// The SM key chain: SM2-signed issuer (format 12) and ICC (format 14) certificates, signed with
// OpenSSL's SM2 under the default user identity. Every length the card states is checked against
// the value before anything is copied, and one changed bit anywhere fails the certificate.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "KeyRecoveryTestSupport.h"
#include "steps/authentication/DataAuthentication.h"
#include "steps/authentication/KeyRecovery.h"
#include "support/LogCapture.h"

using namespace authtest;

namespace {

const Bytes kRid = hex("A000000333");
const Bytes kPan = hex("6228480000000010");
// The tests never parse these records. The ICC certificate is signed over their bytes with the AIP
// appended, so a change to either must break its signature.
const Bytes kRecords = hex("5F24034912315F25032001015F28020156");
const Bytes kAip = hex("3C00");

class SmChain : public ::testing::Test {
 public:
  void SetUp() override {
    data = newStore("251231");
    put(data.get(), TAG_4F, hex("A000000333010101"));
    put(data.get(), TAG_8F, hex("01"));
    put(data.get(), TAG_PAN, kPan);
    put(data.get(), TAG_82, kAip);
    // With 82 in this list the AIP counts as signed static data. The store gets the records
    // without it, while the ICC certificate is signed over kRecords + kAip, so recovery has to
    // append it.
    put(data.get(), TAG_StaticDataAuthTagList, hex("82"));
    put(data.get(), TAG_DF69, hex("01"));
    ASSERT_TRUE(data->staticAuthData.assign(kRecords.data(), kRecords.size()));
    addAuthorityKey(data.get(), kRid, 0x01, smCaKey().publicKey, {}, 4);
    // Both certificates stay in members until install() runs, so a test can change or re-sign them
    // first.
    issuerCert = smIssuerCert(smCaKey(), hex("622848FF"), hex("1249"), hex("000001"), smIssuerKey().publicKey);
    iccCert = smIccCert(smIssuerKey(), kPan + hex("FFFF"), hex("1249"), hex("000002"), smIccKey().publicKey,
                        kRecords + kAip);
  }

  // Writes 90 and 9F46 and nothing else, so other tags, static data or revocation entries that a
  // case changed beforehand survive it.
  void install() {
    put(data.get(), TAG_90, issuerCert);
    put(data.get(), TAG_9F46, iccCert);
  }

  std::unique_ptr<EMVDataControl> data;
  Bytes issuerCert, iccCert;
};

// Works on its own copy, so a certificate changes only if the result is assigned back. The mask is
// XORed in: 04 with mask 07 gives 03. An offset past the end throws from at().
Bytes flipped(Bytes b, size_t at, uint8_t mask = 0x01) {
  b.at(at) ^= mask;
  return b;
}

TEST_F(SmChain, RecoversTheIssuerAndIccKeys) {
  install();
  // The calls build on one another: getCAPK selects the authority key, getIssuerPK checks 90 with
  // it, and getIccPK checks 9F46 with the recovered issuer key. ASSERT stops the test at the first
  // broken link.
  ASSERT_EQ(getCAPK(data.get()), 1);
  ASSERT_EQ(getIssuerPK(data.get()), 1);
  EXPECT_EQ(Bytes(data->issuerPK.data, data->issuerPK.data + data->issuerPK.size()), smIssuerKey().publicKey);
  ASSERT_EQ(getIccPK(data.get()), 1);
  EXPECT_EQ(Bytes(data->iccPK.data, data->iccPK.data + data->iccPK.size()), smIccKey().publicKey);
  EXPECT_EQ(data->iccPKCertLength, 64);
}

TEST_F(SmChain, ExponentsAreNotRequiredOnTheSmPath) {
  // DF69 = 01 and neither 9F32 nor 9F47: the data check passes and the chain is recovered.
  install();
  data->authMethod = AUTH_DDA;
  data->pbocProcessPath = QPBOC_PATH;  // fDDA: no command, and no 9F4B here
  LogCapture log;
  DataAuthentication step(nullptr, data.get());
  step.startAuthentication();
  EXPECT_FALSE(log.contains("ICC Auth Data is missing"));
  EXPECT_TRUE(log.contains("authProc, get ICCPK completed"));
}

struct SmCase {
  const char* name;
  // Runs before install(), so it can replace a certificate, edit one byte of it or alter the
  // store.
  std::function<void(SmChain*)> change;
  const char* log;  // "" when the failure logs nothing of its own
};
void PrintTo(const SmCase& c, std::ostream* os) { *os << c.name; }

// SmChain is already a Test, so the parameter comes from WithParamInterface; TestWithParam would
// bring in a second Test base.
class SmIssuerCertFailure : public SmChain, public ::testing::WithParamInterface<SmCase> {};

// A certificate of the issuer's format whose key is `key` (L = its length), signed validly.
Bytes issuerCertWithKey(const Bytes& key) {
  return smIssuerCert(smCaKey(), hex("622848FF"), hex("1249"), hex("000001"), key);
}

// Offsets in the issuer certificate: format 0, identifier 1-4, expiry 5-6, serial 7-9, algorithm
// 10, key length 13, key 14-77, signature 78-141. Lengths edited without signing again still give
// a format error, so they are checked before the signature. Length 40 hex with mask 02 becomes 42
// hex, 66 bytes: 14 + 66 + 64 = 144 against the 142 present. 3E hex leaves two bytes over.
const SmCase kIssuerCases[] = {
    {"WrongFormat",
     [](SmChain* t) {
       t->issuerCert = smIssuerCert(smCaKey(), hex("622848FF"), hex("1249"), hex("000001"), smIssuerKey().publicKey,
                                    0x11);
     },
     "getIssuerPK format error"},
    {"WrongAlgorithm",
     [](SmChain* t) {
       // The changed body is signed again, so the algorithm byte is the sole fault and the
       // signature cannot be what refuses it.
       Bytes part = flipped(Bytes(t->issuerCert.begin(), t->issuerCert.begin() + 78), 10, 0x07);  // 04 -> 03
       t->issuerCert = part + vcard::sm2Sign(smCaKey(), part);
     },
     "getIssuerPK format error"},
    {"KeyLengthBeyondTheValue", [](SmChain* t) { t->issuerCert = flipped(t->issuerCert, 13, 0x02); },
     "getIssuerPK format error"},
    {"KeyLengthShort", [](SmChain* t) { t->issuerCert[13] = 0x3E; }, "getIssuerPK format error"},
    {"KeyOfMoreThan128Bytes", [](SmChain* t) { t->issuerCert = issuerCertWithKey(Bytes(130, 0x5C)); },
     "getIssuerPK format error"},
    {"KeyOfOddLength", [](SmChain* t) { t->issuerCert = issuerCertWithKey(Bytes(63, 0x5C)); },
     "getIssuerPK format error"},
    {"SignatureCutShort", [](SmChain* t) { t->issuerCert.pop_back(); }, "getIssuerPK format error"},
    {"ByteAfterTheSignature", [](SmChain* t) { t->issuerCert.push_back(0x00); }, "getIssuerPK format error"},
    {"SerialNumberBitChanged", [](SmChain* t) { t->issuerCert = flipped(t->issuerCert, 9); },
     "getIssuerPK verify sign error, -1"},
    {"UncheckedByteChanged", [](SmChain* t) { t->issuerCert = flipped(t->issuerCert, 12, 0x80); },
     "getIssuerPK verify sign error, -1"},
    {"KeyBitChanged", [](SmChain* t) { t->issuerCert = flipped(t->issuerCert, 40); },
     "getIssuerPK verify sign error, -1"},
    {"SignatureRBitChanged", [](SmChain* t) { t->issuerCert = flipped(t->issuerCert, 78 + 5); },
     "getIssuerPK verify sign error"},
    {"SignatureSBitChanged", [](SmChain* t) { t->issuerCert = flipped(t->issuerCert, 78 + 60); },
     "getIssuerPK verify sign error"},
    {"SignatureOfZeros",
     [](SmChain* t) {
       // Clears both r and s. SM2 verification must reject them, since each has to be at least 1.
       for (size_t i = 78; i < t->issuerCert.size(); ++i) t->issuerCert[i] = 0;
     },
     "getIssuerPK verify sign error, 6"},
    {"Expired",
     [](SmChain* t) { t->issuerCert = smIssuerCert(smCaKey(), hex("622848FF"), hex("1125"), hex("000001"),
                                                   smIssuerKey().publicKey); },
     "getIssuerPK ExpireDate error"},
    {"IssuerIdentifierNotThePan",
     [](SmChain* t) { t->issuerCert = smIssuerCert(smCaKey(), hex("622849FF"), hex("1249"), hex("000001"),
                                                   smIssuerKey().publicKey); },
     "getIssuerPK byteIssuID error"},
    {"Revoked",
     [](SmChain* t) {
       t->data->revokedCertList.count = 1;
       RevokedCertEntry& e = t->data->revokedCertList.entries[0];
       std::memcpy(e.rid, kRid.data(), 5);
       e.capki = 0x01;
       // Sets just the last serial byte. The entry matches serial 000001 because its first two
       // bytes are expected to be zero already.
       e.serialNumber[2] = 0x01;
     },
     "getIssuerPK revoked error"},
    {"PanOnlyInTrack2",
     [](SmChain* t) {
       // The SM path is expected to give no key when the PAN is found only in Track 2, whereas the
       // RSA path accepts it from there.
       t->data->removeTag(TAG_PAN);
       put(t->data.get(), TAG_Track2EquivalentData, hex("6228480000000010D49122010000000000000F"));
     },
     ""},
};

TEST_P(SmIssuerCertFailure, IsRefused) {
  // The change has to come before install(), or edits to the certificate members would not reach
  // the store.
  GetParam().change(this);
  install();
  LogCapture log;
  ASSERT_EQ(getCAPK(data.get()), 1);
  EXPECT_EQ(getIssuerPK(data.get()), 0);
  EXPECT_EQ(data->issuerPK.size(), 0u);
  if (*GetParam().log != '\0') {
    EXPECT_TRUE(log.contains(GetParam().log)) << GetParam().log;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SmIssuerCertFailure, ::testing::ValuesIn(kIssuerCases),
                         [](const ::testing::TestParamInfo<SmCase>& i) { return std::string(i.param.name); });

class SmIccCertFailure : public SmChain, public ::testing::WithParamInterface<SmCase> {};

// These rows name no log line and the test reads none, so a case proves the refusal, not which
// check caused it. Offsets in the ICC certificate: format 0, PAN 1-10, expiry 11-12, serial 13-15,
// key length 19, key 20-83, signature from 84.
const SmCase kIccCases[] = {
    {"WrongFormat",
     [](SmChain* t) {
       t->iccCert = smIccCert(smIssuerKey(), kPan + hex("FFFF"), hex("1249"), hex("000002"), smIccKey().publicKey,
                              kRecords + kAip, 0x12);
     },
     ""},
    {"KeyLengthBeyondTheValue", [](SmChain* t) { t->iccCert[19] = 0x42; }, ""},
    {"SignatureCutShort", [](SmChain* t) { t->iccCert.pop_back(); }, ""},
    {"PanMismatch",
     [](SmChain* t) {
       // Signed again over the other PAN, so the signature holds and the comparison with the
       // card's PAN has to refuse it.
       t->iccCert = smIccCert(smIssuerKey(), hex("6228480000000028FFFF"), hex("1249"), hex("000002"),
                              smIccKey().publicKey, kRecords + kAip);
     },
     ""},
    {"Expired",
     [](SmChain* t) {
       t->iccCert = smIccCert(smIssuerKey(), kPan + hex("FFFF"), hex("1125"), hex("000002"), smIccKey().publicKey,
                              kRecords + kAip);
     },
     ""},
    {"StaticDataBitChanged", [](SmChain* t) { t->data->staticAuthData.data[0] ^= 0x01; }, ""},
    {"AipChanged", [](SmChain* t) { put(t->data.get(), TAG_82, hex("3C80")); }, ""},
    {"TagListOfTwoBytes", [](SmChain* t) { put(t->data.get(), TAG_StaticDataAuthTagList, hex("8200")); }, ""},
    {"HeaderBitChanged", [](SmChain* t) { t->iccCert = flipped(t->iccCert, 15); }, ""},
    {"KeyBitChanged", [](SmChain* t) { t->iccCert = flipped(t->iccCert, 50); }, ""},
    {"SignatureBitChanged", [](SmChain* t) { t->iccCert = flipped(t->iccCert, 84 + 40); }, ""},
};

TEST_P(SmIccCertFailure, IsRefused) {
  GetParam().change(this);
  install();
  ASSERT_EQ(getCAPK(data.get()), 1);
  ASSERT_EQ(getIssuerPK(data.get()), 1);
  EXPECT_EQ(getIccPK(data.get()), 0);
  EXPECT_EQ(data->iccPK.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, SmIccCertFailure, ::testing::ValuesIn(kIccCases),
                         [](const ::testing::TestParamInfo<SmCase>& i) { return std::string(i.param.name); });

// Through the step: a failed SM certificate sets the failure bits as an RSA one does.
TEST_F(SmChain, FailedIccCertificateFailsDdaWithItsBits) {
  iccCert = flipped(iccCert, 30);
  install();
  DataAuthentication step(nullptr, data.get());
  // execute() takes DDA from AIP 3C00 (bit 20 of byte 1) and runs the key chain itself, so no get
  // function is called first.
  step.execute();
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), "0800000000");
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9B)), "8000");
  EXPECT_EQ(data->getProcessInfo(), EMV_DATA_AUTH);
}

}  // namespace
