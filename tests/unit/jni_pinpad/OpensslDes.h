#pragma once

// OpenSSL 3 deprecates its low-level DES_* interface, which serves here as the oracle.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <cstring>

#include "CryptoTestSupport.h"

namespace pinpad_test {

using crypto_test::Bytes;

// Single-DES ECB encryption of whole 8-byte blocks under the first 8 bytes of key.
inline Bytes opensslDesEcb(const Bytes& data, const Bytes& key) {
  DES_cblock k;
  std::memcpy(k, key.data(), 8);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&k, &schedule);
  Bytes out(data.size());
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    DES_cblock in, cipher;
    std::memcpy(in, data.data() + i, 8);
    DES_ecb_encrypt(&in, &cipher, &schedule, DES_ENCRYPT);
    std::memcpy(out.data() + i, cipher, 8);
  }
  return out;
}

// Single-DES CBC encryption with a zero IV of whole 8-byte blocks.
inline Bytes opensslDesCbc(const Bytes& data, const Bytes& key) {
  DES_cblock k;
  std::memcpy(k, key.data(), 8);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&k, &schedule);
  DES_cblock iv = {};
  Bytes out(data.size());
  DES_ncbc_encrypt(data.data(), out.data(), static_cast<long>(data.size()), &schedule, &iv, DES_ENCRYPT);
  return out;
}

inline Bytes xorBytes(const Bytes& a, const Bytes& b) {
  Bytes out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = static_cast<unsigned char>(a[i] ^ b[i]);
  return out;
}

}  // namespace pinpad_test
