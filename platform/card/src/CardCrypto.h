#pragma once

// Card-side cryptography of the virtual card and its issuing tool, over OpenSSL's libcrypto:
// RSA private operations, SHA-1, SM3, SM2 signatures, the DES cryptogram and the checksum of a
// certification authority key. Everything returns an empty result (or false) on failure.

#include <cstddef>
#include <cstdint>

#include "Bytes.h"
#include "CardProfile.h"

namespace vcard {

Bytes sha1(const Bytes& data);
Bytes sm3(const Bytes& data);

// SHA-1 of RID || index || modulus || exponent (EMV 4.3 Book 2 11.2.2).
Bytes caChecksum(const Bytes& rid, const Bytes& index, const Bytes& modulus, const Bytes& exponent);

// block^d mod n; block must be as long as the modulus and below it.
Bytes rsaPrivate(const RsaKey& key, const Bytes& block);
// block^e mod n with a public key.
Bytes rsaPublic(const Bytes& modulus, const Bytes& exponent, const Bytes& block);
// A fresh key of the given modulus length in bits (a multiple of 8) and public exponent (3 or 65537).
RsaKey generateRsaKey(int bits, unsigned long exponent);
// True when the private exponent inverts the public one for this modulus (checked on a sample).
bool rsaKeyPairMatches(const RsaKey& key);

// SM2 over the curve of GM/T 0003 with the default user identity "1234567812345678" and SM3
// (GM/T 0009); the signature is r || s, 32 bytes each.
Bytes sm2Sign(const Sm2Key& key, const Bytes& message);
bool sm2Verify(const Bytes& publicKey, const Bytes& message, const Bytes& signature);
Sm2Key generateSm2Key();
bool sm2KeyPairMatches(const Sm2Key& key);

// Double-length DES (DES-EDE, keys K1 K2 K1) over 8-byte blocks.
Bytes tdesEncrypt(const Bytes& key16, const Bytes& blocks);
// CBC-MAC under double-length DES with a zero start value, ISO/IEC 9797-1 padding method 2;
// returns the last 8-byte block.
Bytes tdesMac(const Bytes& key16, const Bytes& data);

// Random bytes from OpenSSL; false when it has none to give.
bool randomBytes(uint8_t* out, size_t length);

}  // namespace vcard
