/*
 * Checks AesCipher, one block at a time and over whole buffers, against two fixed FIPS 197 vectors
 * and against OpenSSL's AES-128-ECB. Random keys and blocks come from seeded generators, so each
 * run repeats the same data. AesCipher works in place, so a test keeps a copy of the plaintext
 * before it encrypts, and results are compared as hex text so that a mismatch prints readably.
 */
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstring>

#include "CryptoTestSupport.h"
#include "aes.h"

using crypto_test::Bytes;
using crypto_test::fromHex;
using crypto_test::toHex;

namespace {

Bytes opensslAesEcb(const Bytes& key, const Bytes& input) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(input.size() + 16);
  int n1 = 0, n2 = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr), 1);
  // With padding on, OpenSSL would add a 16th-byte-aligned extra block to whole-block input and
  // the result would be longer than AesCipher's. With it off, the input must be a multiple of 16
  // bytes or the final call fails.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n1, input.data(), static_cast<int>(input.size())), 1);
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

}  // namespace

TEST(Aes128, Fips197Examples) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"2B7E151628AED2A6ABF7158809CF4F3C", "3243F6A8885A308D313198A2E0370734", "3925841D02DC09FBDC118597196A0B32"},
      {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF", "69C4E0D86A7B0430D8CDB78070B4C55A"},
  };
  for (const Case& c : cases) {
    const Bytes key = fromHex(c.key);
    AesCipher aes(key.data());
    Bytes block = fromHex(c.plain);
    aes.encryptBlock(block.data());
    EXPECT_EQ(toHex(block), c.cipher);
    aes.decryptBlock(block.data());
    EXPECT_EQ(toHex(block), c.plain);
  }
}

TEST(Aes128, MatchesOpensslOnRandomKeysAndBlocks) {
  crypto_test::RandomBytes random(0xAE5);
  for (int i = 0; i < 50; ++i) {
    const Bytes key = random.next(16);
    Bytes buffer = random.next(48);
    const Bytes expected = opensslAesEcb(key, buffer);
    AesCipher aes(key.data());
    const Bytes plain = buffer;
    aes.encrypt(buffer.data(), 48);
    EXPECT_EQ(toHex(buffer), toHex(expected));
    aes.decrypt(buffer.data(), 48);
    EXPECT_EQ(toHex(buffer), toHex(plain));
  }
}

TEST(Aes128, BufferFunctionsTakeEveryBlockThatStartsBelowTheLength) {
  crypto_test::RandomBytes random(0xAE6);
  const Bytes key = random.next(16);
  const Bytes plain = random.next(48);
  const Bytes all = opensslAesEcb(key, plain);
  AesCipher aes(key.data());

  Bytes buffer = plain;
  // Blocks start at offsets 0, 16 and 32; the first two offsets lie below 17, the third does not.
  aes.encrypt(buffer.data(), 17);  // two blocks, the third untouched
  EXPECT_EQ(toHex(Bytes(buffer.begin(), buffer.begin() + 32)), toHex(Bytes(all.begin(), all.begin() + 32)));
  EXPECT_EQ(toHex(Bytes(buffer.begin() + 32, buffer.end())), toHex(Bytes(plain.begin() + 32, plain.end())));

  // Length 0: the text and its terminating zero: 16 characters and the zero make two blocks.
  Bytes text(48, 0);
  // Only the 16 characters are copied; the zero fill of the buffer supplies the terminator at
  // index 16 and the rest of the second block.
  std::memcpy(text.data(), "0123456789ABCDEF", 16);
  const Bytes textCipher = opensslAesEcb(key, text);
  aes.encrypt(text.data(), 0);
  EXPECT_EQ(toHex(Bytes(text.begin(), text.begin() + 32)), toHex(Bytes(textCipher.begin(), textCipher.begin() + 32)));
  EXPECT_EQ(toHex(Bytes(text.begin() + 32, text.end())), toHex(Bytes(16, 0)));
}
