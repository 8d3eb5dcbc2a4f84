/*
 * Runs single, two-key and three-key DES through one OpenSSL triple-DES path and builds PIN
 * blocks, check values and MACs on top of it. Each cipher operation ends in run, which widens the
 * key with expandKey, works on whole 8-byte blocks without padding, and reports failure as false.
 * ecb and cbc choose the mode, checkValue goes through ecb, and cbcMac goes through cbc.
 * format0Block uses no key: its clear block must still be enciphered by the caller. No state is
 * kept between calls.
 */
#include "PinCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace tvx::pincrypto {
namespace {

// Every key length runs as three-key triple DES: K1 K1 K1 is single DES, K1 K2 K1 two-key.
bool expandKey(const uint8_t* key, size_t keyLength, uint8_t out[24]) {
  switch (keyLength) {
    case 8:
      std::memcpy(out, key, 8);
      std::memcpy(out + 8, key, 8);
      std::memcpy(out + 16, key, 8);
      return true;
    case 16:
      std::memcpy(out, key, 16);
      std::memcpy(out + 16, key, 8);
      return true;
    case 24:
      std::memcpy(out, key, 24);
      return true;
    default:
      return false;
  }
}

// Rejects bad input before the key is expanded, so those exits leave no key copy on the stack. A
// length of 0 succeeds without touching in or out, which may then be null.
bool run(const EVP_CIPHER* cipher, const uint8_t* key, size_t keyLength, const uint8_t* iv, bool encrypt,
         const uint8_t* in, size_t length, uint8_t* out) {
  if (key == nullptr || (length % 8) != 0 || (length > 0 && (in == nullptr || out == nullptr))) return false;
  uint8_t fullKey[24];
  if (!expandKey(key, keyLength, fullKey)) return false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // Padding has to be off: with it on, OpenSSL would add a block when enciphering and write 8
  // bytes past an out buffer of exactly length bytes.
  bool ok = ctx && EVP_CipherInit_ex(ctx.get(), cipher, nullptr, fullKey, iv, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
  // The context holds its own key schedule after the init, so the expanded key can be erased
  // before any data is processed, whether or not the init succeeded.
  OPENSSL_cleanse(fullKey, sizeof fullKey);
  int written = 0;
  int tail = 0;
  ok = ok && (length == 0 || EVP_CipherUpdate(ctx.get(), out, &written, in, static_cast<int>(length)) == 1) &&
       EVP_CipherFinal_ex(ctx.get(), out + written, &tail) == 1 && static_cast<size_t>(written + tail) == length;
  return ok;
}

int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool validKeyLength(size_t length) { return length == 8 || length == 16 || length == 24; }

bool ecb(const uint8_t* key, size_t keyLength, bool encrypt, const uint8_t* in, size_t length, uint8_t* out) {
  return run(EVP_des_ede3_ecb(), key, keyLength, nullptr, encrypt, in, length, out);
}

bool cbc(const uint8_t* key, size_t keyLength, const uint8_t iv[8], bool encrypt, const uint8_t* in, size_t length,
         uint8_t* out) {
  // A null IV is refused here because run hands it straight to OpenSSL, which would take it as no
  // IV given.
  return iv != nullptr && run(EVP_des_ede3_cbc(), key, keyLength, iv, encrypt, in, length, out);
}

bool checkValue(const uint8_t* key, size_t keyLength, uint8_t out[8]) {
  const uint8_t zeros[8] = {};
  return ecb(key, keyLength, true, zeros, 8, out);
}

// Compares just as many leading bytes as the text spells out: six digits check the first three
// bytes of the check value. An odd digit count or a character outside the hexadecimal range counts
// as a mismatch.
bool checkValueMatches(const uint8_t* key, size_t keyLength, const uint8_t* text, size_t textLength) {
  uint8_t kcv[8];
  if (text == nullptr || textLength < 2 || textLength > 16 || (textLength % 2) != 0) return false;
  if (!checkValue(key, keyLength, kcv)) return false;
  for (size_t i = 0; i < textLength; i += 2) {
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0 || static_cast<uint8_t>(high << 4 | low) != kcv[i / 2]) return false;
  }
  return true;
}

bool format0Block(const std::string& pin, const char* pan, size_t panLength, uint8_t out[8]) {
  if (pin.size() < 4 || pin.size() > 12 || pan == nullptr || panLength < 1 || panLength > 19) return false;
  for (char c : pin) {
    if (c < '0' || c > '9') return false;
  }
  for (size_t i = 0; i < panLength; ++i) {
    if (pan[i] < '0' || pan[i] > '9') return false;
  }
  uint8_t pinField[8];
  uint8_t nibbles[16];
  nibbles[0] = 0x0;
  nibbles[1] = static_cast<uint8_t>(pin.size());
  // PIN 1234 gives the field 04 12 34 FF FF FF FF FF.
  for (size_t i = 0; i < 14; ++i) nibbles[2 + i] = i < pin.size() ? static_cast<uint8_t>(pin[i] - '0') : 0xF;
  for (size_t i = 0; i < 8; ++i) pinField[i] = static_cast<uint8_t>(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);

  // PAN field: the twelve rightmost digits before the check digit, zero-filled on the left.
  uint8_t panNibbles[16] = {};
  const size_t usable = panLength - 1;
  const size_t take = usable < 12 ? usable : 12;
  // PAN 1234567890123456 gives 00 00 45 67 89 01 23 45, so with PIN 1234 the block becomes 04 12
  // 71 98 76 FE DC BA. A one-digit PAN leaves this field zero.
  for (size_t i = 0; i < take; ++i) panNibbles[16 - take + i] = static_cast<uint8_t>(pan[usable - take + i] - '0');
  for (size_t i = 0; i < 8; ++i) {
    out[i] = pinField[i] ^ static_cast<uint8_t>(panNibbles[2 * i] << 4 | panNibbles[2 * i + 1]);
  }
  wipe(pinField, sizeof pinField);
  wipe(nibbles, sizeof nibbles);
  return true;
}

bool cbcMac(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length, uint8_t out[8]) {
  // The cap is itself a multiple of 8, so the padded length stays within it and fits the int that
  // run passes to OpenSSL.
  constexpr size_t kMaxMacData = size_t{1} << 24;
  if ((data == nullptr && length > 0) || length > kMaxMacData) return false;
  // Rounds up to whole blocks: 13 bytes become 16 and 16 stay 16. Empty data is taken as one zero
  // block, so there is always a last block to copy.
  const size_t padded = length == 0 ? 8 : (length + 7) / 8 * 8;
  std::vector<uint8_t> block(padded, 0);
  if (length > 0) std::memcpy(block.data(), data, length);
  std::vector<uint8_t> cipher(padded);
  const uint8_t iv[8] = {};
  const bool ok = cbc(key, keyLength, iv, true, block.data(), padded, cipher.data());
  if (ok) std::copy(cipher.end() - 8, cipher.end(), out);
  wipe(block.data(), block.size());
  return ok;
}

// OPENSSL_cleanse is used because a plain memset on a buffer that is not read again may be
// optimised away.
void wipe(void* bytes, size_t length) {
  if (bytes != nullptr && length > 0) OPENSSL_cleanse(bytes, length);
}

}  // namespace tvx::pincrypto
