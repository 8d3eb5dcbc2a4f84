#pragma once

// A certification authority public key as a terminal loads it: RID, index, algorithms, modulus
// (the point x || y for SM2), exponent, SHA-1 check value and expiry, with its TLV record
// (9F06 RID, 9F22 index, DF06 hash algorithm, DF07 key algorithm, DF02 modulus, DF04 exponent,
// DF03 check value, DF05 expiry YYYYMMDD).

#include "Bytes.h"

namespace vcard {

struct CaPublicKey {
  bool sm2 = false;
  Bytes rid;       // 5 bytes
  Bytes index;     // 1 byte
  Bytes modulus;   // RSA modulus, or the 64-byte SM2 point
  Bytes exponent;  // RSA only
  Bytes expiry;    // 4 bytes BCD, YYYYMMDD
};

// Hash algorithm indicator 01 (SHA-1) or 07 (SM3); key algorithm 01 (RSA) or 04 (SM2).
inline uint8_t hashAlgorithmOf(const CaPublicKey& k) { return k.sm2 ? 0x07 : 0x01; }
inline uint8_t keyAlgorithmOf(const CaPublicKey& k) { return k.sm2 ? 0x04 : 0x01; }

// SHA-1 over RID || index || modulus || exponent (EMV 4.3 Book 2 11.2.2).
Bytes caPublicKeyChecksum(const CaPublicKey& key);
Bytes caPublicKeyTlv(const CaPublicKey& key);

}  // namespace vcard
