/*
 * Assembles the certificates and signed data of the virtual card in two families that share no
 * state. The RSA builders check field sizes, lay out a body of exactly the modulus length minus 22
 * bytes and pass it to signRecoverable, which adds the frame and the hash. The SM builders keep
 * their fields in clear and append an SM2 signature. Data the terminal already has goes into the
 * hash or signature but not into the output. A size that does not fit, or a failed signature,
 * gives an empty result instead of an exception.
 */
#include "EmvSignatures.h"

#include "CardCrypto.h"

namespace vcard {

namespace {

// 6A | body | SHA-1(body || hashTail) | BC, signed with the private key; body is N - 22 bytes.
Bytes signRecoverable(const RsaKey& key, const Bytes& body, const Bytes& hashTail) {
  // The frame adds 1 header, 20 hash and 1 trailer byte, so a 128-byte modulus needs a body of
  // exactly 106 bytes. hashTail is hashed but not carried, so a verifier has to supply the same
  // bytes in the same order.
  size_t n = key.modulus.size();
  if (body.size() + 22 != n) return {};
  Bytes input = body;
  append(input, hashTail);
  Bytes block = {0x6A};
  append(block, body);
  append(block, sha1(input));
  block.push_back(0xBC);
  return rsaPrivate(key, block);
}

// Compares lengths only; digits and dates are not looked at. The id length varies because issuer
// certificates carry 4 bytes and ICC certificates 10.
bool fieldsValid(const Bytes& id, size_t idLength, const Bytes& expiry, const Bytes& serial) {
  return id.size() == idLength && expiry.size() == 2 && serial.size() == 3;
}

// Splits a key into the part that fits in room bytes (BB-padded) and the remainder.
void splitKey(const Bytes& key, size_t room, Bytes& field, Bytes& remainder) {
  // With room for 92 bytes, a 96-byte key leaves a remainder of 4, while a 64-byte key gets 28
  // bytes of BB. Either way field is exactly room bytes long, which the body length relies on.
  if (key.size() <= room) {
    field = key;
    field.resize(room, 0xBB);
    remainder.clear();
  } else {
    field.assign(key.begin(), key.begin() + static_cast<long>(room));
    remainder.assign(key.begin() + static_cast<long>(room), key.end());
  }
}

}  // namespace

RsaCertificate rsaIssuerCertificate(const RsaKey& ca, const Bytes& issuerId, const Bytes& expiry,
                                    const Bytes& serial, const Bytes& issuerModulus,
                                    const Bytes& issuerExponent) {
  size_t n = ca.modulus.size();
  // The lower bound on n keeps the unsigned n - 36 below from wrapping. The modulus length must
  // fit the single length byte written into the body.
  if (!fieldsValid(issuerId, 4, expiry, serial) || n < 64 || issuerModulus.empty() ||
      issuerModulus.size() > 255 || issuerExponent.empty() || issuerExponent.size() > 3) {
    return {};
  }
  Bytes field, remainder;
  // 36 is the 22 bytes of framing plus the 14 fixed bytes here: format, id 4, expiry 2, serial 3,
  // two algorithm bytes and two lengths.
  splitKey(issuerModulus, n - 36, field, remainder);
  Bytes body = {0x02};
  append(body, issuerId);
  append(body, expiry);
  append(body, serial);
  body.push_back(0x01);  // hash algorithm: SHA-1
  body.push_back(0x01);  // public key algorithm: RSA
  // This is the length of the whole modulus, not of the part in field, so a reader can tell key
  // bytes from padding and knows how much remainder to expect.
  body.push_back(static_cast<uint8_t>(issuerModulus.size()));
  body.push_back(static_cast<uint8_t>(issuerExponent.size()));
  append(body, field);
  Bytes tail = remainder;
  append(tail, issuerExponent);
  RsaCertificate out;
  out.certificate = signRecoverable(ca, body, tail);
  // The remainder is released only with a certificate, so a failed call returns both members
  // empty.
  if (!out.certificate.empty()) out.remainder = remainder;
  return out;
}

RsaCertificate rsaIccCertificate(const RsaKey& issuer, const Bytes& pan, const Bytes& expiry,
                                 const Bytes& serial, const Bytes& iccModulus,
                                 const Bytes& iccExponent, const Bytes& staticData) {
  size_t n = issuer.modulus.size();
  if (!fieldsValid(pan, 10, expiry, serial) || n < 64 || iccModulus.empty() ||
      iccModulus.size() > 255 || iccExponent.empty() || iccExponent.size() > 3) {
    return {};
  }
  Bytes field, remainder;
  // Six bytes less than in the issuer certificate, because the PAN takes 10 bytes instead of 4. A
  // 128-byte issuer key leaves room for 86.
  splitKey(iccModulus, n - 42, field, remainder);
  Bytes body = {0x04};
  append(body, pan);
  append(body, expiry);
  append(body, serial);
  body.push_back(0x01);
  body.push_back(0x01);
  body.push_back(static_cast<uint8_t>(iccModulus.size()));
  body.push_back(static_cast<uint8_t>(iccExponent.size()));
  append(body, field);
  // The hash runs over remainder, exponent and static data in this order, so changing any
  // authenticated record requires a new certificate.
  Bytes tail = remainder;
  append(tail, iccExponent);
  append(tail, staticData);
  RsaCertificate out;
  out.certificate = signRecoverable(issuer, body, tail);
  if (!out.certificate.empty()) out.remainder = remainder;
  return out;
}

Bytes rsaSignedStaticData(const RsaKey& issuer, const Bytes& dac, const Bytes& staticData) {
  size_t n = issuer.modulus.size();
  if (dac.size() != 2 || n < 64) return {};
  Bytes body = {0x03, 0x01};
  append(body, dac);
  body.resize(n - 22, 0xBB);
  return signRecoverable(issuer, body, staticData);
}

Bytes rsaSignedDynamicData(const RsaKey& icc, const Bytes& iccDynamicData, const Bytes& terminalData) {
  size_t n = icc.modulus.size();
  // Three header bytes and 22 of framing leave at most 103 bytes of dynamic data for a 128-byte
  // key. n < 64 is tested first so that n - 25 cannot wrap.
  if (n < 64 || iccDynamicData.size() > n - 25) return {};
  Bytes body = {0x05, 0x01, static_cast<uint8_t>(iccDynamicData.size())};
  append(body, iccDynamicData);
  body.resize(n - 22, 0xBB);
  return signRecoverable(icc, body, terminalData);
}

namespace {

Bytes smCertificate(uint8_t format, const Sm2Key& signer, const Bytes& id, size_t idLength,
                    const Bytes& expiry, const Bytes& serial, const Bytes& publicKey,
                    const Bytes& staticData) {
  // The key must be 64 bytes, x and y of 32 each. It is carried whole, since nothing is recovered
  // from an SM2 signature, and so there is no remainder.
  if (!fieldsValid(id, idLength, expiry, serial) || publicKey.size() != 64) return {};
  Bytes cert = {format};
  append(cert, id);
  append(cert, expiry);
  append(cert, serial);
  cert.push_back(0x04);  // signature algorithm: SM2
  cert.push_back(0x00);  // key algorithm and parameter indicators (not read by terminals)
  cert.push_back(0x00);
  cert.push_back(static_cast<uint8_t>(publicKey.size()));
  append(cert, publicKey);
  // Signing works on a copy so that staticData is covered by the signature without ending up in
  // the returned certificate.
  Bytes message = cert;
  append(message, staticData);
  Bytes signature = sm2Sign(signer, message);
  if (signature.empty()) return {};
  append(cert, signature);
  return cert;
}

}  // namespace

Bytes smIssuerCertificate(const Sm2Key& ca, const Bytes& issuerId, const Bytes& expiry,
                          const Bytes& serial, const Bytes& issuerPublicKey) {
  return smCertificate(0x12, ca, issuerId, 4, expiry, serial, issuerPublicKey, {});
}

Bytes smIccCertificate(const Sm2Key& issuer, const Bytes& pan, const Bytes& expiry,
                       const Bytes& serial, const Bytes& iccPublicKey, const Bytes& staticData) {
  return smCertificate(0x14, issuer, pan, 10, expiry, serial, iccPublicKey, staticData);
}

Bytes smSignedStaticData(const Sm2Key& issuer, const Bytes& dac, const Bytes& staticData) {
  if (dac.size() != 2) return {};
  Bytes head = {0x13};
  append(head, dac);
  Bytes message = head;
  append(message, staticData);
  Bytes signature = sm2Sign(issuer, message);
  if (signature.empty()) return {};
  append(head, signature);
  return head;
}

Bytes smSignedDynamicData(const Sm2Key& icc, const Bytes& iccDynamicData, const Bytes& terminalData) {
  // The limit comes from the one-byte length field; unlike the RSA form, the signing key's size
  // sets none.
  if (iccDynamicData.size() > 255) return {};
  Bytes head = {0x15, static_cast<uint8_t>(iccDynamicData.size())};
  append(head, iccDynamicData);
  Bytes message = head;
  append(message, terminalData);
  Bytes signature = sm2Sign(icc, message);
  if (signature.empty()) return {};
  append(head, signature);
  return head;
}

}  // namespace vcard
