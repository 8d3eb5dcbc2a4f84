/*
 * Checks the sm4_* functions against a fixed known answer and against OpenSSL's own SM4. In each
 * test a context gets its key from sm4_setkey_enc or sm4_setkey_dec before a crypt call uses it,
 * and buffers are compared as hex text. The tests also pin down two effects around the cipher
 * itself: how a length that is no multiple of 16 is treated, and what the CBC calls leave in the
 * caller's IV.
 */
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstring>

#include "CryptoTestSupport.h"
#include "sm4.h"

using crypto_test::Bytes;
using crypto_test::fromHex;
using crypto_test::toHex;

namespace {

const char* kStandardKey = "0123456789ABCDEFFEDCBA9876543210";

// One pass of OpenSSL's SM4 in ECB or CBC without padding.
Bytes opensslSm4(const EVP_CIPHER* cipher, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& input) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(input.size() + 16);
  int n1 = 0, n2 = 0;
  EXPECT_EQ(EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0), 1);
  // Padding must be off: with it on, encrypting 64 bytes would give 80, and the comparison with
  // the 64 bytes of sm4_crypt_ecb would fail.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n1, input.data(), static_cast<int>(input.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n1, &n2), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

}  // namespace

TEST(Sm4, StandardExampleOnceAndAMillionTimes) {
  const Bytes key = fromHex(kStandardKey);
  sm4_context enc, dec;
  sm4_setkey_enc(&enc, key.data());
  sm4_setkey_dec(&dec, key.data());
  EXPECT_EQ(enc.mode, SM4_ENCRYPT);
  EXPECT_EQ(dec.mode, SM4_DECRYPT);

  Bytes block = key;  // the example enciphers the key itself
  sm4_crypt_ecb(&enc, 16, block.data(), block.data());
  EXPECT_EQ(toHex(block), "681EDF34D206965E86B3E94F536E4246");
  sm4_crypt_ecb(&dec, 16, block.data(), block.data());
  EXPECT_EQ(toHex(block), kStandardKey);

  // Each result is the next input, and the decryption above has put the key back into block, so
  // the million passes start from the key.
  for (int i = 0; i < 1000000; ++i) sm4_crypt_ecb(&enc, 16, block.data(), block.data());
  EXPECT_EQ(toHex(block), "595298C7C6FD271F0402F804C33D3F66");
}

TEST(Sm4, EcbMatchesOpensslAndTakesAPartialBlockWhole) {
  crypto_test::RandomBytes random(0x5E4);
  const Bytes key = random.next(16);
  Bytes input = random.next(64);
  sm4_context enc;
  sm4_setkey_enc(&enc, key.data());
  Bytes out(64);
  sm4_crypt_ecb(&enc, 64, input.data(), out.data());
  EXPECT_EQ(toHex(out), toHex(opensslSm4(EVP_sm4_ecb(), true, key, {}, input)));

  // A length of 17 transforms two whole blocks and nothing beyond them.
  Bytes partial(48, 0xA5);
  sm4_crypt_ecb(&enc, 17, input.data(), partial.data());
  EXPECT_EQ(toHex(Bytes(partial.begin(), partial.begin() + 32)), toHex(Bytes(out.begin(), out.begin() + 32)));
  EXPECT_EQ(toHex(Bytes(partial.begin() + 32, partial.end())), toHex(Bytes(16, 0xA5)));
}

TEST(Sm4, CbcMatchesOpensslRoundTripsAndAdvancesTheIv) {
  crypto_test::RandomBytes random(0x5E5);
  const Bytes key = random.next(16), startIv = random.next(16);
  const Bytes plain = random.next(80);
  sm4_context enc, dec;
  sm4_setkey_enc(&enc, key.data());
  sm4_setkey_dec(&dec, key.data());

  Bytes iv = startIv, cipher(80);
  sm4_crypt_cbc(&enc, 80, iv.data(), plain.data(), cipher.data());
  EXPECT_EQ(toHex(cipher), toHex(opensslSm4(EVP_sm4_cbc(), true, key, startIv, plain)));
  EXPECT_EQ(toHex(iv), toHex(Bytes(cipher.end() - 16, cipher.end())));

  // The encryption has moved iv on to the last cipher block, so it must be set back before
  // deciphering.
  iv = startIv;
  Bytes buffer = cipher;  // deciphered in place
  sm4_crypt_cbc(&dec, 80, iv.data(), buffer.data(), buffer.data());
  EXPECT_EQ(toHex(buffer), toHex(plain));
  // The in-place call has overwritten the ciphertext in buffer, so the expected IV comes from the
  // separate copy in cipher.
  EXPECT_EQ(toHex(iv), toHex(Bytes(cipher.end() - 16, cipher.end())));
}
