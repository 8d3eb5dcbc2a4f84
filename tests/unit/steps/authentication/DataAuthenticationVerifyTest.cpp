// The verifications once the key chain is in place: SDA (RSA and SM2), fDDA with the signed data
// already read (RSA and SM2), and the D-PAS CDA check. Signed data are built by hand from
// EMV 4.3 Book 2 and signed with OpenSSL; the kernel's result is compared with what they say.

#include <gtest/gtest.h>

#include <functional>

#include "KeyRecoveryTestSupport.h"
#include "steps/authentication/DataAuthentication.h"
#include "steps/authentication/KeyRecovery.h"
#include "store/TLVFORMAT.h"
#include "support/LogCapture.h"

using namespace authtest;

namespace {

// Three objects of 10, 6 and 5 bytes: 5A, 5F24 and 9F07. SDA hashes these bytes as they stand, so
// changing a single bit anywhere breaks the signature.
const Bytes kRecords = hex("5A0847617390010100105F24033012319F0702FF00");
// The store holds the same value in tag 82, because SDA takes the AIP for the hash from there and
// not from the records.
const Bytes kAip = hex("5C00");
// Travels inside the signed static data and ends up in 9F45 after a successful SDA.
const Bytes kDac = hex("DAC1");

void setKey(ByteBuffer<256>* key, const Bytes& bytes) { ASSERT_TRUE(key->assign(bytes.data(), bytes.size())); }

// A store whose key chain is already recovered: issuer and ICC keys of the RSA test chain.
class Verify : public ::testing::Test {
 public:
  // Sets the state that a successful key recovery leaves: key lengths, moduli and exponents. The
  // tests then call the verification directly and see its result alone.
  void SetUp() override {
    data = newStore("251231");
    data->selectedCapk.modullength = 144;
    data->selectedCapk.hashInd = 1;
    setKey(&data->issuerPK, issuerKey().modulus);
    setKey(&data->iccPK, iccKey().modulus);
    // The length of the signed dynamic data is compared with this value, 96 for the RSA key and 64
    // for the SM2 key, where the signed data have their own length rule.
    data->iccPKCertLength = static_cast<uint16_t>(iccKey().modulus.size());
    put(data.get(), TAG_9F32, issuerKey().publicExponent);
    put(data.get(), TAG_9F47, iccKey().publicExponent);
    put(data.get(), TAG_82, kAip);
    ASSERT_TRUE(data->staticAuthData.assign(kRecords.data(), kRecords.size()));
  }

  // The kernel id is not part of the store, so the tests that choose a kernel would pass it on to
  // the next one.
  void TearDown() override { setTlvKernelId(0); }

  // A new step object for each call: what carries over from one call to the next is in the store
  // alone.
  int sda() {
    DataAuthentication step(nullptr, data.get());
    return step.SDAVerify();
  }
  int ddaVerify() {
    DataAuthentication step(nullptr, data.get());
    return step.DDASignVerify();
  }

  // Public, because the setup functions of the case table reach it from outside the class.
  std::unique_ptr<EMVDataControl> data;
};

// ---- SDA, RSA --------------------------------------------------------------------------------------

TEST_F(Verify, SdaOverTheRecordsAndTheAipStoresTheDataAuthenticationCode) {
  // The list names the AIP, so its value is hashed after the records; the signature on the next
  // line covers both in that order.
  put(data.get(), TAG_StaticDataAuthTagList, hex("82"));
  put(data.get(), TAG_93, signStatic(issuerKey(), kDac, kRecords + kAip));
  LogCapture log;
  EXPECT_EQ(sda(), 0);
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9F45)), "DAC1");
  EXPECT_TRUE(log.contains("SDAVerify Finish"));
}

TEST_F(Verify, SdaWithoutTagListHashesTheRecordsAlone) {
  // The AIP is still in the store but no list names it, so it must stay out of the hash.
  put(data.get(), TAG_93, signStatic(issuerKey(), kDac, kRecords));
  EXPECT_EQ(sda(), 0);
}

// setup receives the fixture with everything valid and spoils one thing; log names the check that
// has to notice it.
struct SdaCase {
  const char* name;
  std::function<void(Verify*)> setup;
  const char* log;
};
void PrintTo(const SdaCase& c, std::ostream* os) { *os << c.name; }

// Verify is a plain fixture, so the parameter interface is added beside it.
class SdaFailure : public Verify, public ::testing::WithParamInterface<SdaCase> {};

const SdaCase kSdaCases[] = {
    {"SignedDataShorterThanTheKey",
     [](Verify* t) {
       Bytes s = signStatic(issuerKey(), kDac, kRecords + kAip);
       // One byte less than the modulus, 127 against 128: the length is refused before any
       // recovery.
       s.pop_back();
       put(t->data.get(), TAG_93, s);
     },
     "SDAVerify, SSADataLength = 127, IssuerPKModulLength = 128"},
    {"WrongFormat", [](Verify* t) { put(t->data.get(), TAG_93, signStatic(issuerKey(), kDac, kRecords + kAip, 0x05)); },
     "SDAVerify, recovSSA data is error"},
    {"TagListOfTwoBytes", [](Verify* t) { put(t->data.get(), TAG_StaticDataAuthTagList, hex("9F02")); },
     "SDAVerify, recovSSA data is error"},
    {"TagListNotTheAip", [](Verify* t) { put(t->data.get(), TAG_StaticDataAuthTagList, hex("5A")); },
     "SDAVerify, recovSSA data is error"},
    {"WrongHash",
     [](Verify* t) { put(t->data.get(), TAG_93, signStatic(issuerKey(), kDac, kRecords + kAip, 0x03, true)); },
     "SDAVerify, hashResult is not OK"},
    {"RecordBitChanged", [](Verify* t) { t->data->staticAuthData.data[10] ^= 0x20; },
     "SDAVerify, hashResult is not OK"},
    {"AipChanged", [](Verify* t) { put(t->data.get(), TAG_82, hex("5C80")); }, "SDAVerify, hashResult is not OK"},
    {"SignedDataBitChanged",
     [](Verify* t) {
       Bytes s = signStatic(issuerKey(), kDac, kRecords + kAip);
       // A changed bit in an RSA signature scrambles the whole recovered block, so the format
       // check reports it and not the hash comparison.
       s[64] ^= 0x01;
       put(t->data.get(), TAG_93, s);
     },
     "SDAVerify, recovSSA data is error"},
};

// The same -1 comes from different checks, which is why the message is compared too: length first,
// then format and tag list, then the hash.
TEST_P(SdaFailure, Fails) {
  put(data.get(), TAG_StaticDataAuthTagList, hex("82"));
  put(data.get(), TAG_93, signStatic(issuerKey(), kDac, kRecords + kAip));
  // Runs after the valid data are in place, so it replaces them; run earlier, its change would be
  // overwritten.
  GetParam().setup(this);
  LogCapture log;
  EXPECT_EQ(sda(), -1);
  EXPECT_TRUE(log.contains(GetParam().log)) << GetParam().log;
  // The code must not reach the store unless the whole check succeeds.
  EXPECT_FALSE(data->isTagPresent(TAG_9F45));
}

INSTANTIATE_TEST_SUITE_P(Table, SdaFailure, ::testing::ValuesIn(kSdaCases),
                         [](const ::testing::TestParamInfo<SdaCase>& i) { return std::string(i.param.name); });

// The whole step on a contact card: a valid SDA leaves only "SDA selected"; a failed one adds
// "SDA failed"; both set "ODA performed" and go on.
TEST_F(Verify, SdaStepSetsTheTvrAndTsiBits) {
  put(data.get(), TAG_StaticDataAuthTagList, hex("82"));
  put(data.get(), TAG_8F, hex("92"));
  put(data.get(), TAG_90, Bytes(144, 0x11));  // present; the key is already recovered
  put(data.get(), TAG_93, signStatic(issuerKey(), kDac, kRecords + kAip));
  DataAuthentication step(nullptr, data.get());
  step.execute();
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), "0200000000");
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9B)), "8000");
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9F22)), "92");
  EXPECT_EQ(data->getProcessInfo(), EMV_DATA_AUTH);

  // Both are cleared because the step adds bits to what is there; otherwise the second result
  // could not be told from the first.
  put(data.get(), TAG_95, hex("0000000000"));
  put(data.get(), TAG_9B, hex("0000"));
  // One bit of the records changes while the signature stays, so SDA fails: 40 failed + 02
  // selected = 42.
  data->staticAuthData.data[0] ^= 0x01;
  step.execute();
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), "4200000000");
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9B)), "8000");
}

// ---- SDA, SM2 -------------------------------------------------------------------------------------

class SmVerify : public Verify {
 public:
  void SetUp() override {
    Verify::SetUp();
    // Switches the verification to the SM2 form; the keys that follow replace the RSA ones set by
    // the base fixture.
    data->selectedCapk.hashInd = 4;
    setKey(&data->issuerPK, smIssuerKey().publicKey);
    setKey(&data->iccPK, smIccKey().publicKey);
    // An SM2 public key is two coordinates of 32 bytes.
    data->iccPKCertLength = 64;
  }
};

TEST_F(SmVerify, SdaStoresTheDataAuthenticationCode) {
  put(data.get(), TAG_StaticDataAuthTagList, hex("82"));
  put(data.get(), TAG_93, smSignedStatic(smIssuerKey(), kDac, kRecords + kAip));
  EXPECT_EQ(sda(), 0);
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9F45)), "DAC1");
}

TEST_F(SmVerify, SdaRefusesEveryChangedBitAndEveryWrongLength) {
  put(data.get(), TAG_StaticDataAuthTagList, hex("82"));
  const Bytes good = smSignedStatic(smIssuerKey(), kDac, kRecords + kAip);
  // Takes one byte in seven, starting with the first, and flips a single bit in it, always from
  // the valid data.
  for (size_t at = 0; at < good.size(); at += 7) {
    Bytes changed = good;
    changed[at] ^= 0x08;
    put(data.get(), TAG_93, changed);
    EXPECT_EQ(sda(), -1) << "byte " << at;
  }
  // The length has to match exactly: one byte more is refused as well as one byte less.
  put(data.get(), TAG_93, good + Bytes{0x00});
  EXPECT_EQ(sda(), -1);
  put(data.get(), TAG_93, Bytes(good.begin(), good.end() - 1));
  EXPECT_EQ(sda(), -1);
  put(data.get(), TAG_93, good);
  data->staticAuthData.data[5] ^= 0x01;
  EXPECT_EQ(sda(), -1);
  // Undoes the change, so that the tag list on the next line is the only thing wrong.
  data->staticAuthData.data[5] ^= 0x01;
  // Naming the AIP twice is refused too; the list may hold nothing but a single 82.
  put(data.get(), TAG_StaticDataAuthTagList, hex("8282"));
  EXPECT_EQ(sda(), -1);
  EXPECT_FALSE(data->isTagPresent(TAG_9F45));
  put(data.get(), TAG_StaticDataAuthTagList, hex("82"));
  // The same store verifies again, which shows that the refusals above came from the changes and
  // not from leftover state.
  EXPECT_EQ(sda(), 0);
}

// ---- fDDA, RSA ------------------------------------------------------------------------------------

const Bytes kUn = hex("1A2B3C4D");
// Six bytes, as 9F02 holds them; a different amount in the store changes the hash.
const Bytes kAmount = hex("000000001000");
const Bytes kCurrency = hex("0156");
const Bytes kNumber = hex("04C0FFEE01");  // ICC dynamic number of 4 bytes with its length

// On the quick path of qPBOC the signature comes with the card's data, so no command is sent and
// the tests put 9F4B straight into the store.
class Fdda : public Verify {
 public:
  void SetUp() override {
    Verify::SetUp();
    data->kernalType = KERNEL_TYPE_CONTACTLESS;
    useKernel(data.get(), K7_CUP);
    data->pbocProcessPath = QPBOC_PATH;
    put(data.get(), TAG_9F37, kUn);
    put(data.get(), TAG_9F02, kAmount);
    put(data.get(), TAG_5F2A, kCurrency);
  }
  // The order is part of the hash: unpredictable number, amount, currency, then 9F69. With 8 bytes
  // of 9F69 that is 4 + 6 + 2 + 8 = 20 bytes.
  Bytes terminalData(const Bytes& related) const { return kUn + kAmount + kCurrency + related; }
};

TEST_F(Fdda, SignatureOverTheTerminalDataVerifiesAndStoresTheDynamicNumber) {
  // The first byte, 01, is the fDDA version; the length of 8 is the one accepted for qPBOC.
  const Bytes related = hex("0111223344008000");
  put(data.get(), TAG_CardAuthenticationRelatedData, related);
  put(data.get(), TAG_9F4B, signDynamic(iccKey(), kNumber, terminalData(related)));
  EXPECT_EQ(ddaVerify(), 0);
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9F4C)), "C0FFEE01");
}

TEST_F(Fdda, WithoutCardAuthenticationDataOnlyTheUnpredictableNumberIsSigned) {
  // Without 9F69 the amount and currency stay out of the hash, although both are in the store.
  put(data.get(), TAG_9F4B, signDynamic(iccKey(), kNumber, kUn));
  EXPECT_EQ(ddaVerify(), 0);
}

// related and appVersion are hexadecimal, and an empty text leaves the tag out of the store. The
// signature always fits the row's data, so a result of -1 comes from the version or length rules.
struct FddaCase {
  const char* name;
  int kernelId;
  const char* related;     // 9F69 ("" absent)
  const char* appVersion;  // 9F08 ("" absent)
  bool attr0020;
  int result;
  const char* log;
};
void PrintTo(const FddaCase& c, std::ostream* os) { *os << c.name; }

class FddaVersions : public Fdda, public ::testing::WithParamInterface<FddaCase> {};

// payWave takes 9F69 of 5 or 7 bytes and refuses 4; qPBOC refuses 7 and takes 8. Version 02 is
// refused. Version 00 is refused only when 9F08 has reached 0030: with 0020 it passes, and version
// 01 passes with 0030. Without 9F69 the version counts as 00, but then 0030 is held against the
// card only under the kernel attribute.
const FddaCase kFddaCases[] = {
    {"PayWave9F69OfFiveBytes", K3_VISA, "0111223344", "", false, 0, ""},
    {"PayWave9F69OfFourBytes", K3_VISA, "01112233", "", false, -1, "TAG_9F69 len incorrect:4"},
    {"PayWave9F69OfSevenBytes", K3_VISA, "01112233440080", "", false, 0, ""},
    {"Qpboc9F69OfSevenBytes", K7_CUP, "01112233440080", "", false, -1, "TAG_9F69 len incorrect:7"},
    {"QpbocVersionTwo", K7_CUP, "0211223344008000", "", false, -1, ""},
    {"Version00WithApplicationVersion0030", K7_CUP, "0011223344008000", "0030", false, -1,
     "appVer >= 0030, but 9F08[0] = 0x00, so fdda fail"},
    {"Version00WithApplicationVersion0020", K7_CUP, "0011223344008000", "0020", false, 0, ""},
    {"Version01WithApplicationVersion0030", K7_CUP, "0111223344008000", "0030", false, 0, ""},
    {"NoCardDataAndVersion0030UnderAttribute", K7_CUP, "", "0030", true, -1,
     "fdda version should be 00,but appVer >= 0030"},
    {"NoCardDataAndVersion0030WithoutAttribute", K7_CUP, "", "0030", false, 0, ""},
};

TEST_P(FddaVersions, AreCheckedBeforeTheHash) {
  const FddaCase& c = GetParam();
  // Replaces the qPBOC kernel chosen in SetUp, since some rows belong to payWave.
  useKernel(data.get(), c.kernelId);
  const Bytes related = hex(c.related);
  if (!related.empty()) put(data.get(), TAG_CardAuthenticationRelatedData, related);
  if (*c.appVersion != '\0') put(data.get(), TAG_9F08, hex(c.appVersion));
  // Written in both cases, so that a row does not depend on what the store starts with.
  data->kernelAttr[0] = c.attr0020 ? 0x20 : 0x00;
  // Signs what the kernel will hash: the number alone without 9F69, the full terminal data with
  // it.
  put(data.get(), TAG_9F4B, signDynamic(iccKey(), kNumber, related.empty() ? kUn : terminalData(related)));
  LogCapture log;
  EXPECT_EQ(ddaVerify(), c.result);
  if (*c.log != '\0') {
    EXPECT_TRUE(log.contains(c.log)) << c.log;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FddaVersions, ::testing::ValuesIn(kFddaCases),
                         [](const ::testing::TestParamInfo<FddaCase>& i) { return std::string(i.param.name); });

TEST_F(Fdda, AnyChangeOfTheSignedDataOrTheTerminalDataFails) {
  const Bytes related = hex("0111223344008000");
  put(data.get(), TAG_CardAuthenticationRelatedData, related);
  const Bytes good = signDynamic(iccKey(), kNumber, terminalData(related));
  // Takes one byte in five; each changed signature is made from the valid one, so the changes do
  // not add up.
  for (size_t at = 0; at < good.size(); at += 5) {
    Bytes changed = good;
    changed[at] ^= 0x40;
    put(data.get(), TAG_9F4B, changed);
    EXPECT_EQ(ddaVerify(), -1) << "byte " << at;
  }
  put(data.get(), TAG_9F4B, good);
  // The signature is the valid one again and the terminal's amount differs by one, so the block is
  // recovered and only the hash disagrees.
  put(data.get(), TAG_9F02, hex("000000001001"));
  LogCapture log;
  EXPECT_EQ(ddaVerify(), -1);
  EXPECT_TRUE(log.contains("DDASignVerify, recovDDA hash is not OK"));
  // The amount is restored first, so that the format byte 06 is the only fault in what follows.
  put(data.get(), TAG_9F02, kAmount);
  put(data.get(), TAG_9F4B, signDynamic(iccKey(), kNumber, terminalData(related), 0x06));
  EXPECT_EQ(ddaVerify(), -1);
  EXPECT_TRUE(log.contains("DDASignVerify, recovDDA data is not OK"));
  // 95 bytes against a modulus of 96: the length check refuses it before recovery.
  put(data.get(), TAG_9F4B, Bytes(good.begin(), good.end() - 1));
  EXPECT_EQ(ddaVerify(), -1);
  EXPECT_TRUE(log.contains("DDASignVerify, SignDynAppDataLen = 95, recovIccPKLen = 96"));
  EXPECT_FALSE(data->isTagPresent(TAG_9F4C));
}

// A dynamic number whose stated length runs past its field or its data, under a valid signature.
TEST_F(Fdda, DynamicNumberLongerThanItsFieldOrItsDataIsRefused) {
  // The first states 9 bytes where the field holds 8, the second states 5 and brings 4, the third
  // states 8 and brings none. The signatures are valid, so the length itself has to be checked
  // before the number is copied.
  for (const char* number : {"09112233445566778899", "0511223344", "08"}) {
    put(data.get(), TAG_9F4B, signDynamic(iccKey(), hex(number), kUn));
    EXPECT_EQ(ddaVerify(), -1) << number;
    EXPECT_FALSE(data->isTagPresent(TAG_9F4C)) << number;
  }
  // Eight bytes is the longest number allowed and has to pass.
  put(data.get(), TAG_9F4B, signDynamic(iccKey(), hex("081122334455667788"), kUn));
  EXPECT_EQ(ddaVerify(), 0);
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9F4C)), "1122334455667788");
}

TEST_F(Fdda, WithoutSignedDataTheGetStepFails) {
  DataAuthentication step(nullptr, data.get());
  // With fDDA this step sends nothing and only looks for 9F4B, so it works without a card reader.
  EXPECT_EQ(step.DDASignGet(), -1);
  // A single byte is enough here: presence is checked now, the content later by DDASignVerify.
  put(data.get(), TAG_9F4B, hex("00"));
  EXPECT_EQ(step.DDASignGet(), 0);
}

// ---- fDDA, SM2 ------------------------------------------------------------------------------------

class SmFdda : public Fdda {
 public:
  void SetUp() override {
    Fdda::SetUp();
    // Only the ICC key is replaced, because the dynamic signature is checked with that key and not
    // with the issuer's.
    data->selectedCapk.hashInd = 4;
    setKey(&data->iccPK, smIccKey().publicKey);
    data->iccPKCertLength = 64;
  }
};

TEST_F(SmFdda, SignatureVerifiesAndEveryChangeFails) {
  const Bytes related = hex("0111223344008000");
  put(data.get(), TAG_CardAuthenticationRelatedData, related);
  const Bytes good = smSignedDynamic(smIccKey(), kNumber, terminalData(related));
  put(data.get(), TAG_9F4B, good);
  // Fatal on purpose: if the valid data failed, the refusals below would prove nothing.
  ASSERT_EQ(ddaVerify(), 0);
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9F4C)), "C0FFEE01");
  // Takes one byte in three and flips one bit of the valid data.
  for (size_t at = 0; at < good.size(); at += 3) {
    Bytes changed = good;
    changed[at] ^= 0x02;
    put(data.get(), TAG_9F4B, changed);
    EXPECT_EQ(ddaVerify(), -1) << "byte " << at;
  }
  LogCapture log;
  // The expected length is 71, so the extra byte makes 72 and is refused before the content is
  // looked at.
  put(data.get(), TAG_9F4B, good + Bytes{0x00});
  EXPECT_EQ(ddaVerify(), -1);
  EXPECT_TRUE(log.contains("SignDynAppDataLen error:72,71"));
  Bytes wrongFormat = good;
  // The signed data of SM2 are readable, so the format byte can be changed directly and is refused
  // before the signature is verified.
  wrongFormat[0] = 0x16;
  put(data.get(), TAG_9F4B, wrongFormat);
  EXPECT_EQ(ddaVerify(), -1);
  EXPECT_TRUE(log.contains("smRecovDDA.DataFormat != 0x15"));
  put(data.get(), TAG_9F4B, good);
  // The signed data are intact and the currency in the store differs, so the refusal comes from
  // the signature check itself.
  put(data.get(), TAG_5F2A, hex("0840"));
  EXPECT_EQ(ddaVerify(), -1);
  EXPECT_TRUE(log.contains("SM2VerifySign error, -1"));
}

TEST_F(SmFdda, WithoutCardDataAnApplicationVersionOf0030Fails) {
  put(data.get(), TAG_9F4B, smSignedDynamic(smIccKey(), kNumber, kUn));
  EXPECT_EQ(ddaVerify(), 0);
  // SM2 refuses version 0030 without 9F69 even though no kernel attribute is set here; with RSA
  // the same card passes without the attribute.
  put(data.get(), TAG_9F08, hex("0030"));
  LogCapture log;
  EXPECT_EQ(ddaVerify(), -1);
  EXPECT_TRUE(log.contains("appVer error"));
}

TEST_F(SmFdda, DynamicNumberLongerThanEightBytesIsRefused) {
  // The number states and brings 9 bytes under a valid signature, one more than the field of 8 can
  // take.
  put(data.get(), TAG_9F4B, smSignedDynamic(smIccKey(), hex("09112233445566778899"), kUn));
  EXPECT_EQ(ddaVerify(), -1);
  EXPECT_FALSE(data->isTagPresent(TAG_9F4C));
}

// ---- D-PAS CDA before GENERATE AC -----------------------------------------------------------------

// The cryptogram came with GET PROCESSING OPTIONS: the card signed its CID, the cryptogram and the
// hash of the PDOL data and the answer's other objects (the unsigned ones, 9F71 and the IAD among them).
const Bytes kDpasPdolData = hex("000000001000" "0840" "1A2B3C4D");
const Bytes kDpasCryptogram = hex("0102030405060708");

Bytes tlv(const char* tag, const Bytes& value) {
  Bytes out = hex(tag);
  // Lengths above 127 need the prefix 81. One length byte then reaches 255, which is the limit of
  // this helper.
  if (value.size() > 127) out.push_back(0x81);
  out.push_back(static_cast<uint8_t>(value.size()));
  return out + value;
}

// The answer's objects other than the signature, in the order the card sends them.
Bytes dpasObjects(const Bytes& cryptogram = kDpasCryptogram, const Bytes& cvmRequirements = hex("0100"),
                  const Bytes& iad = hex("0110A00000")) {
  // The hash covers these bytes in this order, so a changed order would fail like a changed value.
  // The parameters let a test alter one object and keep the others as signed.
  return tlv("82", hex("0001")) + tlv("9F36", hex("0007")) + tlv("9F27", hex("80")) + tlv("9F26", cryptogram) +
         tlv("9F10", iad) + tlv("9F71", cvmRequirements);
}

class DpasCda : public Verify {
 public:
  // Puts the values that the signed data are compared with into the store. Tests also call it
  // again to start over with a new store.
  void SetUp() override {
    Verify::SetUp();
    data->kernalType = KERNEL_TYPE_CONTACTLESS;
    useKernel(data.get(), K6_DPAS);
    put(data.get(), TAG_9F37, kUn);
    // The CID inside the signature has to equal this one.
    put(data.get(), TAG_9F27, hex("80"));
    put(data.get(), TAG_9F26, kDpasCryptogram);
    // The first part of the transaction data hash; the objects of the card's answer follow it.
    ASSERT_TRUE(data->pPDOLData.assign(kDpasPdolData.data(), kDpasPdolData.size()));
  }
  // number (8) | CID | cryptogram | transaction data hash
  static Bytes dynamicData(uint8_t cid, const Bytes& number = hex("081122334455667788"),
                           const Bytes& cryptogram = kDpasCryptogram, const Bytes& hash = vcard::sha1(kDpasPdolData +
                                                                                                     dpasObjects())) {
    // Length byte and number 9, CID 1, cryptogram 8 and hash 20 make 38 bytes. The default hash
    // covers the unaltered objects, so an altered answer no longer fits it.
    return number + Bytes{cid} + cryptogram + hash;
  }
  // The card's answer as the store keeps it: the objects sent and the signature, which may have been
  // made over other objects.
  void answer(const Bytes& objectsSent, const Bytes& signature) {
    put(data.get(), TAG_9F4B, signature);
    // The objects take 37 bytes and the signature object 99, together 136, so the template begins
    // 77 81 88. The signature object is part of the answer but not of the hash, as it cannot cover
    // itself.
    const Bytes whole = tlv("77", objectsSent + tlv("9F4B", signature));
    ASSERT_TRUE(data->gpoAnswer.assign(whole.data(), whole.size()));
  }
  int check() {
    DataAuthentication step(nullptr, data.get());
    // Returns 0 when the signature, the CID, the cryptogram and the hash of the answer hold,
    // otherwise -1.
    return step.c6CDASignVerify();
  }
};

TEST_F(DpasCda, SignatureOverTheAnswerVerifies) {
  answer(dpasObjects(), signDynamic(iccKey(), dynamicData(0x80), kUn));
  EXPECT_EQ(check(), 0);
  EXPECT_FALSE(data->isTagPresent(TAG_9F4C));  // nothing is stored at this step
}

// A card that sends its cryptogram only inside the signature: the hash covers the objects it did
// send, and 9F26 is taken from the signed data once the signature holds.
TEST_F(DpasCda, CryptogramOnlyInsideTheSignatureIsTakenFromIt) {
  const Bytes sent = tlv("82", hex("0001")) + tlv("9F36", hex("0007")) + tlv("9F27", hex("80")) +
                     tlv("9F10", hex("0110A00000")) + tlv("9F71", hex("0100"));
  // SetUp stored a cryptogram; it is taken out so that the value found afterwards can only come
  // from the signed data.
  data->removeTag(TAG_9F26);
  answer(sent, signDynamic(iccKey(), dynamicData(0x80, hex("081122334455667788"), kDpasCryptogram,
                                                 vcard::sha1(kDpasPdolData + sent)),
                           kUn));
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(toHex(tagValue(data.get(), TAG_9F26)), toHex(kDpasCryptogram));

  // Not when the signature fails: nothing is stored.
  SetUp();
  // The new store from SetUp has 9F26 again, so it has to be removed once more.
  data->removeTag(TAG_9F26);
  // The signature is genuine but its transaction hash is twenty bytes of 5E, which fits no answer
  // here. 9F26 must then not be taken over.
  answer(sent, signDynamic(iccKey(), dynamicData(0x80, hex("081122334455667788"), kDpasCryptogram,
                                                 Bytes(20, 0x5E)),
                           kUn));
  EXPECT_EQ(check(), -1);
  EXPECT_FALSE(data->isTagPresent(TAG_9F26));
}

// What the card signed against what it sent: every unsigned object altered after signing is a failure.
TEST_F(DpasCda, AlteredObjectsOfTheAnswerAreRefused) {
  // Keeps apart what the card sent, what the store holds and what was signed, so that a row can
  // set them against each other.
  struct Case {
    const char* name;
    Bytes sent;        // the answer's objects as received
    Bytes cryptogram;  // 9F26 in the store
    Bytes signedData;  // ICC dynamic data under the signature
    const char* log;
  };
  const Bytes altered = hex("1111111111111111");
  // In the cryptogram rows the answer and the store agree with each other and only the signed
  // value differs. The fourth row has a wrong hash as well, and its message shows that the
  // cryptogram is compared before the hash.
  const Case cases[] = {
      {"CVM requirements 9F71", dpasObjects(kDpasCryptogram, hex("0200")), kDpasCryptogram, dynamicData(0x80),
       "Check ICCDynData Dynamic Signature"},
      {"issuer application data", dpasObjects(kDpasCryptogram, hex("0100"), hex("0110A00001")), kDpasCryptogram,
       dynamicData(0x80), "Check ICCDynData Dynamic Signature"},
      {"cryptogram 9F26", dpasObjects(altered), altered, dynamicData(0x80), "ICCDynData.cryptogram is not same as 9F26"},
      // The case of a probe: a hash over nothing sent, and 9F26 = 11..11.
      {"a hash that matches nothing, 9F26 11..11", dpasObjects(altered), altered,
       dynamicData(0x80, hex("081122334455667788"), kDpasCryptogram, Bytes(20, 0x5E)),
       "ICCDynData.cryptogram is not same as 9F26"},
      {"a hash that matches nothing", dpasObjects(), kDpasCryptogram,
       dynamicData(0x80, hex("081122334455667788"), kDpasCryptogram, Bytes(20, 0x5E)),
       "Check ICCDynData Dynamic Signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each row; 9F26 is set after it because SetUp writes its own.
    SetUp();
    put(data.get(), TAG_9F26, c.cryptogram);
    answer(c.sent, signDynamic(iccKey(), c.signedData, kUn));
    LogCapture log;
    EXPECT_EQ(check(), -1);
    EXPECT_TRUE(log.contains(c.log)) << c.log;
  }
}

TEST_F(DpasCda, WithoutTheAnswerThereIsNothingToCheckTheHashAgainst) {
  answer(dpasObjects(), signDynamic(iccKey(), dynamicData(0x80), kUn));
  // The signature stays valid in 9F4B, but without the answer the hash cannot be recomputed, and
  // that counts as a failure.
  data->gpoAnswer.clear();
  LogCapture log;
  EXPECT_EQ(check(), -1);
  EXPECT_TRUE(log.contains("no transaction data to check the hash against"));
}

// The step's consequence of a refused signature: CDA failed in the TVR, ODA performed in the TSI, and
// the transaction goes on to the risk decisions.
TEST_F(DpasCda, AFailedCheckIsACdaFailureOfTheStep) {
  struct Case {
    const char* name;
    Bytes cvmRequirements;
    const char* tvr;
  };
  const Case cases[] = {{"as signed", hex("0100"), "0000000000"}, {"9F71 altered", hex("0200"), "0400000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The 01 in the first byte offers CDA and no other method, so the failure can only appear as
    // 04.
    put(data.get(), TAG_82, hex("0101"));
    put(data.get(), TAG_8F, hex("92"));
    put(data.get(), TAG_90, Bytes(144, 0x11));
    // Has to be present for the step to go on; the ICC key itself is already set by the fixture.
    put(data.get(), TAG_9F46, Bytes(96, 0x33));
    // The signature covers 9F71 as 0100 in both rows, so sending 0200 is what breaks the second.
    answer(dpasObjects(kDpasCryptogram, c.cvmRequirements), signDynamic(iccKey(), dynamicData(0x80), kUn));
    DataAuthentication step(nullptr, data.get());
    step.execute();
    EXPECT_EQ(data->getProcessStatus(), PROCESS_STATUS_CONTINUE);
    EXPECT_EQ(data->getProcessInfo(), EMV_DATA_AUTH);
    EXPECT_EQ(toHex(tagValue(data.get(), TAG_95)), c.tvr);
    EXPECT_EQ(toHex(tagValue(data.get(), TAG_9B)), "8000");
  }
}

TEST_F(DpasCda, FailuresAreRefused) {
  LogCapture log;
  EXPECT_EQ(check(), -1);
  EXPECT_TRUE(log.contains("SignDynAppData is empty"));

  // Only 9F4B is stored here and no answer: these cases have to fail before the hash over the
  // answer is reached.
  put(data.get(), TAG_9F4B, signDynamic(iccKey(), dynamicData(0x40), kUn));
  EXPECT_EQ(check(), -1);
  EXPECT_TRUE(log.contains("ICCDynData.CryptInfo[40] is not same as 9F27[80]"));

  // The signature covers 4E where the store's unpredictable number ends in 4D, so the hash of the
  // signed block itself is wrong.
  put(data.get(), TAG_9F4B, signDynamic(iccKey(), dynamicData(0x80), hex("1A2B3C4E")));
  EXPECT_EQ(check(), -1);
  EXPECT_TRUE(log.contains("Hash Error"));

  // Number and CID alone are 10 bytes, too short to hold the cryptogram and the hash that must
  // follow.
  put(data.get(), TAG_9F4B, signDynamic(iccKey(), hex("08112233445566778880"), kUn));
  EXPECT_EQ(check(), -1);
  EXPECT_TRUE(log.contains("recovCDA format error"));

  // A dynamic number longer than its 8-byte field, under a valid signature.
  put(data.get(), TAG_9F4B, signDynamic(iccKey(), dynamicData(0x80, hex("09112233445566778899")), kUn));
  // The message expected next was already logged by the case before, so the capture is emptied or
  // the check would pass on the old entry.
  log.clear();
  EXPECT_EQ(check(), -1);
  EXPECT_TRUE(log.contains("recovCDA format error"));

  Bytes good = signDynamic(iccKey(), dynamicData(0x80), kUn);
  // Dropping the first byte leaves 95 against a modulus of 96, which the length check refuses
  // before recovery.
  put(data.get(), TAG_9F4B, Bytes(good.begin() + 1, good.end()));
  EXPECT_EQ(check(), -1);
  EXPECT_TRUE(log.contains("SignDynAppDataLen[95] is not same as IccPKModulLength[96]"));
}

}  // namespace
