// Offline data authentication end to end: virtual cards signed by the test issuer (RSA and SM2, on
// contact T=0, T=1 and contactless), read by the kernel's own initiation and record reading, then
// authenticated. The certificates of the failure table are built here field by field and signed
// with OpenSSL under the bundled test keys; the expected bits are those EMV gives each failure.

#include <gtest/gtest.h>

#include <functional>

#include "KeyRecoveryTestSupport.h"
#include "OdaRig.h"
#include "support/LogCapture.h"

using authe2e::Json;
using authe2e::OdaRig;
using authe2e::Terminal;
using inittest::Reader;

namespace {

Json bundled(const std::string& name) { return authe2e::readJson(authe2e::bundledPath(name)); }

// The bundled fDDA card as it is: its CTQ and its card authentication data agree.
Json fddaCard() { return bundled("contactless-ppse-fdda.json"); }

// ---- cards that authenticate -------------------------------------------------------------------------

TEST(OdaE2e, SdaCardOnContactT1) {
  OdaRig rig;
  ASSERT_TRUE(rig.readCard(bundled("contact-t1-pse-sda.json"), Reader::ContactT1));
  rig.authenticate();
  EXPECT_EQ(rig.steps.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.steps.info(), EMV_DATA_AUTH);
  // The first TVR byte is 02, the bit for SDA selected; the 08 of a failed DDA and the 20 of
  // missing card data stay clear.
  EXPECT_EQ(rig.tvr(), "0200000000");  // SDA selected, nothing failed
  EXPECT_EQ(rig.tsi(), "8000");
  // The data authentication code is not read from a record: it comes out of the signed static
  // data, so its value shows that the signature was really recovered.
  EXPECT_EQ(rig.steps.tag(TAG_9F45), "DAC1");
}

TEST(OdaE2e, DdaCardOnContactT0) {
  OdaRig rig;
  ASSERT_TRUE(rig.readCard(bundled("contact-t0-aidlist-dda.json"), Reader::ContactT0));
  // Drops the commands of the card reading, so that index 0 below is the first one authentication
  // sends.
  rig.steps.clearCommands();
  rig.authenticate();
  EXPECT_EQ(rig.steps.info(), EMV_DATA_AUTH);
  EXPECT_EQ(rig.tvr(), "0000000000");
  EXPECT_EQ(rig.tsi(), "8000");
  ASSERT_FALSE(rig.steps.commands().empty());
  // INTERNAL AUTHENTICATE: header 00 88 00 00, a length of 04 and the four bytes of the
  // unpredictable number.
  EXPECT_EQ(rig.steps.commands()[0], "00880000041A2B3C4D");  // the DDOL 9F3704 with the terminal's number
  EXPECT_TRUE(rig.steps.data().isTagPresent(TAG_9F4C));
}

TEST(OdaE2e, DdaCardSecondApplicationWithItsOwnIccKey) {
  OdaRig rig;
  // The trailing 1 selects the card's second application, counted from 0, whose ICC key differs
  // from that of the first.
  ASSERT_TRUE(rig.readCard(bundled("contact-t0-aidlist-dda.json"), Reader::ContactT0, Terminal(), 1));
  rig.authenticate();
  EXPECT_EQ(rig.tvr(), "0000000000");
  EXPECT_EQ(rig.tsi(), "8000");
}

TEST(OdaE2e, FddaCardOnContactless) {
  OdaRig rig;
  ASSERT_TRUE(rig.readCard(fddaCard(), Reader::Contactless));
  // These three conditions place the card on the path under test; if one did not hold, the checks
  // after authentication would say nothing about fDDA.
  ASSERT_EQ(rig.steps.data().kernelID, K3_VISA);
  ASSERT_EQ(rig.steps.data().pbocProcessPath, QPBOC_PATH);
  ASSERT_EQ(rig.steps.data().CardDecision, DECISION_TC);
  rig.steps.clearCommands();
  rig.authenticate();
  EXPECT_EQ(rig.steps.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.steps.info(), EMV_DATA_AUTH);
  EXPECT_TRUE(rig.steps.commands().empty());  // the signed data came with GET PROCESSING OPTIONS
  EXPECT_TRUE(rig.steps.data().isTagPresent(TAG_9F4C));
  EXPECT_EQ(rig.tvr(), "0000000000");
}

TEST(OdaE2e, FddaOverAnotherAmountDeclines) {
  OdaRig rig;
  ASSERT_TRUE(rig.readCard(fddaCard(), Reader::Contactless));
  // Changed after the card has signed: its signature covers the amount sent at reading, while the
  // kernel now hashes 9999, so the hashes differ. On this contactless path the failure ends the
  // transaction with a decline, where the contact cards of the failure table set TVR bits and
  // continue.
  rig.steps.setTag(TAG_9F02, "000000009999");
  LogCapture log;
  rig.authenticate();
  EXPECT_EQ(rig.steps.status(), PROCESS_STATUS_COMPLETE);
  EXPECT_EQ(rig.steps.info(), COMPLETE_DECLINE_OFFLINE);
  EXPECT_TRUE(log.contains("DDASignVerify, recovDDA hash is not OK"));
}

// SM cards issued now from the SM template, with the method of the AIP.
Json smCard(const std::string& aip) { return authe2e::issue("contact-sm2-cda.json", "ca-sm2-A000000333-01.json", aip); }

TEST(OdaE2e, SmSdaCard) {
  OdaRig rig;
  Terminal terminal;
  terminal.smSupport = true;
  // The first AIP byte 5C has the SDA bit 40 set and the DDA bit 20 clear, so the kernel has to
  // choose SDA.
  ASSERT_TRUE(rig.readCard(smCard("5C00"), Reader::ContactT1, terminal));
  rig.authenticate();
  EXPECT_EQ(rig.steps.info(), EMV_DATA_AUTH);
  EXPECT_EQ(rig.tvr(), "0200000000");
  EXPECT_EQ(rig.tsi(), "8000");
  EXPECT_EQ(rig.steps.tag(TAG_9F45), "DAC1");
}

TEST(OdaE2e, SmDdaCard) {
  OdaRig rig;
  Terminal terminal;
  terminal.smSupport = true;
  // 3C is the reverse of the SDA card: bit 20 for DDA is set and bit 40 for SDA is clear.
  ASSERT_TRUE(rig.readCard(smCard("3C00"), Reader::ContactT1, terminal));
  rig.authenticate();
  EXPECT_EQ(rig.steps.info(), EMV_DATA_AUTH);
  EXPECT_EQ(rig.tvr(), "0000000000");
  EXPECT_EQ(rig.tsi(), "8000");
  EXPECT_TRUE(rig.steps.data().isTagPresent(TAG_9F4C));
}

TEST(OdaE2e, SmCdaCardRecoversTheIccKeyForLater) {
  OdaRig rig;
  Terminal terminal;
  terminal.smSupport = true;
  // Kept in a variable because the expected public key is read from the same JSON at the end.
  const Json card = bundled("contact-sm2-cda.json");
  ASSERT_TRUE(rig.readCard(card, Reader::ContactT1, terminal));
  rig.authenticate();
  EXPECT_EQ(rig.steps.info(), EMV_DATA_AUTH);
  EXPECT_EQ(rig.tvr(), "0000000000");
  EXPECT_EQ(rig.tsi(), "0000");  // set when the signature is checked after GENERATE AC
  const EMVDataControl& d = rig.steps.data();
  // Compares the key recovered through the certificate chain with the one the card was issued
  // with. A CDA card needs it after this step, when the signature returned with GENERATE AC is
  // checked.
  EXPECT_EQ(authe2e::toHex(authe2e::Bytes(d.iccPK.data, d.iccPK.data + d.iccPK.size())),
            card["applications"][0]["keys"]["icc"]["publicKey"].get<std::string>());
}

// ---- the failure table of the RSA chain ------------------------------------------------------------

const char kDdaCard[] = "contact-t0-aidlist-dda.json";

// The base every issuer row starts from. The identifier is the leading PAN digits 476173 filled up
// with F, and the expiry is MMYY, so 1249 is December 2049.
authtest::IssuerCert issuerCert() {
  authtest::IssuerCert c;
  c.issuerId = authtest::hex("476173FF");
  c.expiry = authtest::hex("1249");
  c.serial = authtest::hex("000001");
  return c;
}

// Takes the certificate by value, so the caller's copy keeps its fields while signing fills in
// this one. The certificate (90) and the key remainder (92) are written together because they are
// two parts of one issuer key.
void putIssuerCert(Json& p, authtest::IssuerCert c) {
  authtest::signIssuerCert(authe2e::rsaAuthority(), authe2e::rsaIssuer(), &c);
  authe2e::setRecordTag(p, "90", authtest::toHex(c.certificate));
  authe2e::setRecordTag(p, "92", authtest::toHex(c.remainder));
}

// Signs a new ICC certificate for the card's existing key and puts it in the records. The
// signature also covers the card's static data, which is read from p at this moment, so a change
// to those records has to be made before this call.
void putIccCert(Json& p, authtest::IccCert c) {
  const Json& key = p["applications"][0]["keys"]["icc"];
  vcard::RsaKey icc;
  icc.modulus = authtest::hex(key["modulus"].get<std::string>());
  icc.publicExponent = authtest::hex(key["publicExponent"].get<std::string>());
  const authe2e::CardReading reading = authe2e::readDirectly(p, vcard::Interface::Contact);
  authtest::signIccCert(authe2e::rsaIssuer(), icc, reading.staticData, &c);
  authe2e::setRecordTag(p, "9F46", authtest::toHex(c.certificate));
  authe2e::setRecordTag(p, "9F48", authtest::toHex(c.remainder));
}

authtest::IccCert iccCert() {
  authtest::IccCert c;
  // The 16 digits of the PAN are filled up with F to the ten bytes of the certificate field.
  c.pan = authtest::hex("4761739001010010FFFF");
  c.serial = authtest::hex("000002");
  return c;
}

// The certificates built here are the tool's own when their fields are: the table changes exactly
// the one field it names.
TEST(OdaE2eTable, CertificatesBuiltHereMatchTheIssuedOnes) {
  Json p = bundled(kDdaCard);
  // Read before the two put functions overwrite the same tags in p. Should a default field drift
  // from the issued card, this test fails first, instead of table rows breaking for a reason other
  // than the one they name.
  const std::string issued90 = authe2e::recordTag(p, "90");
  const std::string issued9F46 = authe2e::recordTag(p, "9F46");
  putIssuerCert(p, issuerCert());
  putIccCert(p, iccCert());
  EXPECT_EQ(authe2e::recordTag(p, "90"), issued90);
  EXPECT_EQ(authe2e::recordTag(p, "9F46"), issued9F46);
}

// One row of the table: change alters the card, the terminal or both before reading. Many rows end
// with the same TVR, so log holds the text that tells which check stopped the chain.
struct FailureCase {
  const char* name;
  std::function<void(Json&, Terminal&)> change;
  const char* tvr;
  const char* log;
};
// GoogleTest finds this by argument lookup and prints the row's name instead of the raw bytes of
// the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class OdaFailure : public ::testing::TestWithParam<FailureCase> {};

// In the first TVR byte 08 is DDA failed and 20 is ICC data missing. A certificate that is present
// but wrong gives 08; a missing remainder sets both, 20 + 08 = 28.
const FailureCase kFailures[] = {
    {"IssuerWrongTrailer",
     [](Json& p, Terminal&) {
       auto c = issuerCert();
       // The recovered certificate has to end in BC. The wrong byte shows up in the expected log
       // text as b0.
       c.trailer = 0xB0;
       putIssuerCert(p, c);
     },
     "0800000000", "getIssuerPK format error, trail:b0"},
    {"IssuerWrongHeader",
     [](Json& p, Terminal&) {
       auto c = issuerCert();
       // The recovered certificate must begin with 6A, so 6B differs from it in a single bit.
       c.header = 0x6B;
       putIssuerCert(p, c);
     },
     "0800000000", "getIssuerPK format error"},
    {"IssuerWrongFormat",
     [](Json& p, Terminal&) {
       auto c = issuerCert();
       c.format = 0x03;
       putIssuerCert(p, c);
     },
     "0800000000", "getIssuerPK format error"},
    {"IssuerWrongHash",
     [](Json& p, Terminal&) {
       auto c = issuerCert();
       c.breakHash = true;
       putIssuerCert(p, c);
     },
     "0800000000", "getIssuerPK HASH error"},
    {"IssuerExpiredTheMonthBefore",
     [](Json& p, Terminal& t) {
       // A certificate is valid to the end of its month. 1125 runs out on 30 November 2025, and
       // the terminal date 251201 is the first day after it.
       auto c = issuerCert();
       c.expiry = authtest::hex("1125");
       putIssuerCert(p, c);
       t.date = "251201";
     },
     "0800000000", "getIssuerPK ExpireDate error"},
    {"IssuerRevoked", [](Json&, Terminal& t) { t.revoked = {"A00000000392000001"}; }, "0800000000",
     "getIssuerPK revoked"},
    {"IssuerIdentifierNotThePan",
     [](Json& p, Terminal&) {
       auto c = issuerCert();
       // Differs from the PAN in the sixth digit only, 476174 against 476173, and is signed after
       // the change, so the comparison with the PAN is what has to catch it.
       c.issuerId = authtest::hex("476174FF");
       putIssuerCert(p, c);
     },
     "0800000000", "getIssuerPK IssuID error"},
    {"IssuerRemainderMissing", [](Json& p, Terminal&) { authe2e::setRecordTag(p, "92", ""); }, "2800000000",
     "getIssuerPK 95 missing"},
    {"AuthorityKeyMissing", [](Json&, Terminal& t) { t.loadAuthorityKey = false; }, "0800000000",
     "authProc, get CAPK error"},
    {"IccPanMismatch",
     [](Json& p, Terminal&) {
       auto c = iccCert();
       // Again signed after the change: the certificate names a PAN ending in 0028, while the
       // card's own ends in 0010.
       c.pan = authtest::hex("4761739001010028FFFF");
       putIccCert(p, c);
     },
     "0800000000", "pan error"},
    {"IccExpiredTheMonthBefore",
     [](Json& p, Terminal& t) {
       auto c = iccCert();
       c.expiry = authtest::hex("1125");
       putIccCert(p, c);
       t.date = "251201";
     },
     "0800000000", "icc PK expired"},
    {"IccWrongHash",
     [](Json& p, Terminal&) {
       auto c = iccCert();
       c.breakHash = true;
       putIccCert(p, c);
     },
     "0800000000", "hash error"},
    {"IccRemainderMissing", [](Json& p, Terminal&) { authe2e::setRecordTag(p, "9F48", ""); }, "2800000000",
     "9F48 not found"},
    {"IccCertificateBitChanged",
     [](Json& p, Terminal&) {
       authtest::Bytes c = authtest::hex(authe2e::recordTag(p, "9F46"));
       // Nothing is signed again here. A single changed bit in an RSA certificate garbles the
       // whole recovered block, so the failure shows as an unrecoverable ICC key and not as one
       // wrong field.
       c[77] ^= 0x08;
       authe2e::setRecordTag(p, "9F46", authtest::toHex(c));
     },
     "0800000000", "authProc, get ICCPK error"},
};

TEST_P(OdaFailure, SetsExactlyTheFailureBits) {
  Json p = bundled(kDdaCard);
  Terminal terminal;
  // Has to come before readCard(), which takes both the card and the terminal settings.
  GetParam().change(p, terminal);
  OdaRig rig;
  ASSERT_TRUE(rig.readCard(p, Reader::ContactT0, terminal));
  LogCapture log;
  rig.authenticate();
  EXPECT_EQ(rig.steps.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.steps.info(), EMV_DATA_AUTH);
  EXPECT_EQ(rig.tvr(), GetParam().tvr);
  // The TSI says that data authentication was performed, not that it succeeded, so it is 8000 for
  // the failures too.
  EXPECT_EQ(rig.tsi(), "8000");
  EXPECT_TRUE(log.contains(GetParam().log)) << GetParam().log;
  // The chain breaks before a dynamic signature can be verified, so the ICC dynamic number,
  // present after a good DDA, must be absent.
  EXPECT_FALSE(rig.steps.data().isTagPresent(TAG_9F4C));
}

// GoogleTest builds the test names from these strings, so a new row needs a unique name made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, OdaFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

// The other side of the two expiry rows: 1225 against 251231, the last day on which both
// certificates still count.
TEST(OdaE2eTable, CertificatesExpiringInTheTransactionMonthAreValid) {
  Json p = bundled(kDdaCard);
  auto issuer = issuerCert();
  issuer.expiry = authtest::hex("1225");
  putIssuerCert(p, issuer);
  auto icc = iccCert();
  icc.expiry = authtest::hex("1225");
  putIccCert(p, icc);
  Terminal terminal;
  terminal.date = "251231";
  OdaRig rig;
  ASSERT_TRUE(rig.readCard(p, Reader::ContactT0, terminal));
  rig.authenticate();
  EXPECT_EQ(rig.tvr(), "0000000000");
  EXPECT_EQ(rig.tsi(), "8000");
}

TEST(OdaE2eTable, RevocationOfAnotherAuthorityKeyIndexDoesNotCount) {
  Terminal terminal;
  // An entry joins the authority's RID A000000003, the key index and the certificate serial. The
  // card uses index 92 and serial 000001; the first entry differs in the index, the second in the
  // serial, so neither may match.
  terminal.revoked = {"A00000000393000001", "A00000000392000002"};
  OdaRig rig;
  ASSERT_TRUE(rig.readCard(bundled(kDdaCard), Reader::ContactT0, terminal));
  rig.authenticate();
  EXPECT_EQ(rig.tvr(), "0000000000");
}

// ---- SM chain failures -------------------------------------------------------------------------------

struct SmFailureCase {
  const char* name;
  std::function<void(Json&)> change;
  const char* tvr;
};
void PrintTo(const SmFailureCase& c, std::ostream* os) { *os << c.name; }

class SmOdaFailure : public ::testing::TestWithParam<SmFailureCase> {};

// Changes the lowest bit of one byte, counted from 0, and does not sign again, so the existing
// signature no longer fits the value. at() throws when the offset lies beyond the value, so a
// wrong offset cannot pass unnoticed.
void flipRecordBit(Json& p, const std::string& tag, size_t at) {
  authtest::Bytes v = authtest::hex(authe2e::recordTag(p, tag));
  v.at(at) ^= 0x01;
  authe2e::setRecordTag(p, tag, authtest::toHex(v));
}

// The rows break the issuer certificate (90) or the ICC certificate (9F46) in its content or its
// signature and expect DDA failed, 08. Only the row that removes the certificate adds the 20 for
// missing data.
const SmFailureCase kSmFailures[] = {
    {"IssuerCertificateKeyBit", [](Json& p) { flipRecordBit(p, "90", 20); }, "0800000000"},
    {"IssuerCertificateSignatureBit", [](Json& p) { flipRecordBit(p, "90", 100); }, "0800000000"},
    {"IssuerCertificateExpiryBit", [](Json& p) { flipRecordBit(p, "90", 6); }, "0800000000"},
    {"IssuerKeyLengthBeyondTheValue", [](Json& p) { flipRecordBit(p, "90", 13); }, "0800000000"},
    {"IccCertificatePanBit", [](Json& p) { flipRecordBit(p, "9F46", 4); }, "0800000000"},
    {"IccCertificateSignatureBit", [](Json& p) { flipRecordBit(p, "9F46", 120); }, "0800000000"},
    {"IccCertificateMissing", [](Json& p) { authe2e::setRecordTag(p, "9F46", ""); }, "2800000000"},
};

TEST_P(SmOdaFailure, FailsDdaWithItsBits) {
  // Issued anew for each row with an AIP that selects DDA, so one row's damage cannot reach the
  // next.
  Json p = smCard("3C00");
  GetParam().change(p);
  Terminal terminal;
  terminal.smSupport = true;
  OdaRig rig;
  ASSERT_TRUE(rig.readCard(p, Reader::ContactT1, terminal));
  rig.authenticate();
  EXPECT_EQ(rig.steps.info(), EMV_DATA_AUTH);
  EXPECT_EQ(rig.tvr(), GetParam().tvr);
  // As in the RSA table, a failed authentication still counts as performed.
  EXPECT_EQ(rig.tsi(), "8000");
}

INSTANTIATE_TEST_SUITE_P(Table, SmOdaFailure, ::testing::ValuesIn(kSmFailures),
                         [](const ::testing::TestParamInfo<SmFailureCase>& i) { return std::string(i.param.name); });

}  // namespace
