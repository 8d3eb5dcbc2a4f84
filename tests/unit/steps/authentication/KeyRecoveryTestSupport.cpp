#include "KeyRecoveryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "store/TLVFORMAT.h"

namespace authtest {

Bytes hex(const std::string& text) {
  Bytes out;
  EXPECT_TRUE(vcard::parseHex(text, out)) << text;
  return out;
}

std::string toHex(const Bytes& bytes) { return vcard::toHex(bytes); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

namespace {

vcard::RsaKey makeRsa(int bits) {
  vcard::RsaKey key = vcard::generateRsaKey(bits, 3);
  EXPECT_EQ(key.modulus.size(), static_cast<size_t>(bits / 8));
  return key;
}

// The key field of a certificate: the key, or its leftmost digits, padded with BB to width bytes.
Bytes keyField(const Bytes& key, size_t width, Bytes* remainder) {
  Bytes field(key.begin(), key.begin() + static_cast<long>(std::min(width, key.size())));
  remainder->clear();
  if (key.size() > width) remainder->assign(key.begin() + static_cast<long>(width), key.end());
  field.resize(width, 0xBB);
  return field;
}

// header | body | SHA-1 of body || hashed | trailer, signed with the private key.
Bytes sealRsa(const vcard::RsaKey& signer, uint8_t header, const Bytes& body, const Bytes& hashed, uint8_t trailer,
              bool breakHash) {
  Bytes hash = vcard::sha1(body + hashed);
  if (breakHash) hash[7] ^= 0x01;
  Bytes block = Bytes{header} + body + hash + Bytes{trailer};
  EXPECT_EQ(block.size(), signer.modulus.size());
  Bytes signature = vcard::rsaPrivate(signer, block);
  EXPECT_EQ(signature.size(), signer.modulus.size());
  return signature;
}

}  // namespace

const vcard::RsaKey& caKey() {
  static const vcard::RsaKey key = makeRsa(1152);
  return key;
}
const vcard::RsaKey& issuerKey() {
  static const vcard::RsaKey key = makeRsa(1024);
  return key;
}
const vcard::RsaKey& iccKey() {
  static const vcard::RsaKey key = makeRsa(768);
  return key;
}
const vcard::Sm2Key& smCaKey() {
  static const vcard::Sm2Key key = vcard::generateSm2Key();
  return key;
}
const vcard::Sm2Key& smIssuerKey() {
  static const vcard::Sm2Key key = vcard::generateSm2Key();
  return key;
}
const vcard::Sm2Key& smIccKey() {
  static const vcard::Sm2Key key = vcard::generateSm2Key();
  return key;
}

void signIssuerCert(const vcard::RsaKey& ca, const vcard::RsaKey& issuer, IssuerCert* c) {
  const size_t n = ca.modulus.size();
  Bytes body = Bytes{c->format} + c->issuerId + c->expiry + c->serial +
               Bytes{c->hashInd, c->algoInd, static_cast<uint8_t>(issuer.modulus.size()),
                     static_cast<uint8_t>(issuer.publicExponent.size())} +
               keyField(issuer.modulus, n - 36, &c->remainder);
  c->certificate = sealRsa(ca, c->header, body, c->remainder + issuer.publicExponent, c->trailer, c->breakHash);
}

void signIccCert(const vcard::RsaKey& issuer, const vcard::RsaKey& icc, const Bytes& staticData, IccCert* c) {
  const size_t n = issuer.modulus.size();
  Bytes body = Bytes{c->format} + c->pan + c->expiry + c->serial +
               Bytes{c->hashInd, c->algoInd, static_cast<uint8_t>(icc.modulus.size()),
                     static_cast<uint8_t>(icc.publicExponent.size())} +
               keyField(icc.modulus, n - 42, &c->remainder);
  c->certificate =
      sealRsa(issuer, c->header, body, c->remainder + icc.publicExponent + staticData, c->trailer, c->breakHash);
}

Bytes signStatic(const vcard::RsaKey& issuer, const Bytes& dac, const Bytes& staticData, uint8_t format,
                 bool breakHash) {
  const size_t n = issuer.modulus.size();
  Bytes body = Bytes{format, 0x01} + dac + Bytes(n - 26, 0xBB);
  return sealRsa(issuer, 0x6A, body, staticData, 0xBC, breakHash);
}

Bytes signDynamic(const vcard::RsaKey& icc, const Bytes& iccDynamicData, const Bytes& terminalData, uint8_t format,
                  bool breakHash) {
  const size_t n = icc.modulus.size();
  Bytes body = Bytes{format, 0x01, static_cast<uint8_t>(iccDynamicData.size())} + iccDynamicData +
               Bytes(n - 25 - iccDynamicData.size(), 0xBB);
  return sealRsa(icc, 0x6A, body, terminalData, 0xBC, breakHash);
}

Bytes smIssuerCert(const vcard::Sm2Key& ca, const Bytes& issuerId, const Bytes& expiry, const Bytes& serial,
                   const Bytes& issuerPublicKey, uint8_t format) {
  Bytes signedPart = Bytes{format} + issuerId + expiry + serial + Bytes{0x04, 0x00, 0x00} +
                     Bytes{static_cast<uint8_t>(issuerPublicKey.size())} + issuerPublicKey;
  return signedPart + vcard::sm2Sign(ca, signedPart);
}

Bytes smIccCert(const vcard::Sm2Key& issuer, const Bytes& pan, const Bytes& expiry, const Bytes& serial,
                const Bytes& iccPublicKey, const Bytes& staticData, uint8_t format) {
  Bytes signedPart = Bytes{format} + pan + expiry + serial + Bytes{0x04, 0x00, 0x00} +
                     Bytes{static_cast<uint8_t>(iccPublicKey.size())} + iccPublicKey;
  return signedPart + vcard::sm2Sign(issuer, signedPart + staticData);
}

Bytes smSignedStatic(const vcard::Sm2Key& issuer, const Bytes& dac, const Bytes& staticData) {
  Bytes signedPart = Bytes{0x13} + dac;
  return signedPart + vcard::sm2Sign(issuer, signedPart + staticData);
}

Bytes smSignedDynamic(const vcard::Sm2Key& icc, const Bytes& dyn, const Bytes& terminalData) {
  Bytes signedPart = Bytes{0x15, static_cast<uint8_t>(dyn.size())} + dyn;
  return signedPart + vcard::sm2Sign(icc, signedPart + terminalData);
}

std::unique_ptr<EMVDataControl> newStore(const std::string& date) {
  auto data = std::make_unique<EMVDataControl>();
  data->initTransactionData();
  data->kernalType = KERNEL_TYPE_CONTACT;
  put(data.get(), TAG_9A, hex(date));
  return data;
}

void useKernel(EMVDataControl* data, int kernelId) {
  data->kernelID = kernelId;
  ASSERT_EQ(setTlvKernelId(kernelId), 1);
}

void put(EMVDataControl* data, int index, const Bytes& value) {
  ASSERT_EQ(data->putTagData(index, value.data(), static_cast<int>(value.size())), 1)
      << "tag index " << index << " refused " << value.size() << " bytes";
}

void addAuthorityKey(EMVDataControl* data, const Bytes& rid, uint8_t index, const Bytes& modulus,
                     const Bytes& exponent, uint8_t hashInd) {
  ASSERT_LT(data->capk_num, CAPK_TABLE_SIZE);
  ASSERT_LE(modulus.size(), sizeof(CapkEntry::modulus));
  ASSERT_LE(exponent.size(), sizeof(CapkEntry::exponent));
  CapkEntry& e = data->pCAPKContainer[data->capk_num++];
  e = CapkEntry{};
  std::memcpy(e.rid, rid.data(), 5);
  e.capki = index;
  e.hashInd = hashInd;
  e.pkAlgInd = hashInd == 1 ? 1 : 4;
  e.modullength = static_cast<uint32_t>(modulus.size());
  std::memcpy(e.modulus, modulus.data(), modulus.size());
  e.exponentLength = static_cast<uint8_t>(exponent.size());
  if (!exponent.empty()) std::memcpy(e.exponent, exponent.data(), exponent.size());
}

Bytes tagValue(const EMVDataControl* data, int index) {
  uint8_t buffer[1024];
  const int length = data->getTagData(index, buffer, sizeof buffer);
  return Bytes(buffer, buffer + length);
}

}  // namespace authtest
