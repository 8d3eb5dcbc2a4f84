// OpenSSL 3 deprecates its low-level DES_* interface, which serves here as the oracle; silence the
// deprecation in this file only.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <gtest/gtest.h>

#include <cstring>

#include "CryptoTestSupport.h"
#include "des.h"

using crypto_test::Bytes;
using crypto_test::fromHex;
using crypto_test::toHex;

namespace {

Bytes des(int mode, const Bytes& input, const Bytes& key) {
  Bytes out(8);
  DES(mode, input.data(), key.data(), out.data());
  return out;
}

Bytes triDes(int mode, const Bytes& input, const Bytes& key) {
  // The fill shows whether TriDes wrote the block: zeros found afterwards cannot be left over from
  // the vector's own initialisation.
  Bytes out(8, 0xA5);
  TriDes(mode, input.data(), key.data(), out.data());
  return out;
}

Bytes opensslDes(int encrypt, const Bytes& input, const Bytes& key) {
  DES_key_schedule schedule;
  DES_cblock k;
  std::memcpy(k, key.data(), 8);
  // The unchecked call accepts a key whatever its parity; random key bytes seldom all have the odd
  // parity that the checked variant demands.
  DES_set_key_unchecked(&k, &schedule);
  DES_cblock in, out;
  std::memcpy(in, input.data(), 8);
  DES_ecb_encrypt(&in, &out, &schedule, encrypt);
  return Bytes(out, out + 8);
}

// Bytes 0 to 7 of the key are K1 and bytes 8 to 15 are K2. OpenSSL's two-key form enciphers with
// K1, deciphers with K2 and enciphers with K1 again; deciphering runs the three steps in reverse.
Bytes openssl2KeyTdes(int encrypt, const Bytes& input, const Bytes& key) {
  DES_key_schedule k1, k2;
  DES_cblock b1, b2;
  std::memcpy(b1, key.data(), 8);
  std::memcpy(b2, key.data() + 8, 8);
  DES_set_key_unchecked(&b1, &k1);
  DES_set_key_unchecked(&b2, &k2);
  DES_cblock in, out;
  std::memcpy(in, input.data(), 8);
  DES_ecb2_encrypt(&in, &out, &k1, &k2, encrypt);
  return Bytes(out, out + 8);
}

// Known answers: NIST SP 800-20 (variable plaintext, variable key, permutation and substitution
// tables; the same values are the TDEA known answers with K1 = K2 = K3) and the worked example
// commonly used with FIPS 46-3.
struct KnownAnswer {
  const char* key;
  // plain and cipher are compared directly with the output of toHex, so they must be upper-case
  // hex without spaces.
  const char* plain;
  const char* cipher;
};
// Two tests below pick entry 7 by its index, so rows added or moved before it would change what
// they check.
const KnownAnswer kKnownAnswers[] = {
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},  // variable plaintext
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},  // variable key
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},  // permutation operation
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},  // substitution table
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
};

}  // namespace

TEST(Des, KnownAnswersInBothDirections) {
  for (const KnownAnswer& k : kKnownAnswers) {
    const Bytes key = fromHex(k.key), plain = fromHex(k.plain), cipher = fromHex(k.cipher);
    EXPECT_EQ(toHex(des(DES_MODE_ENCRYPT, plain, key)), k.cipher) << k.key;
    // Deciphering starts from the table's cipher and not from the block just enciphered, so an
    // error in one direction cannot hide an error in the other.
    EXPECT_EQ(toHex(des(DES_MODE_DECRYPT, cipher, key)), k.plain) << k.key;
  }
}

TEST(Des, OnlyModeOneDeciphers) {
  const KnownAnswer& k = kKnownAnswers[7];
  const Bytes key = fromHex(k.key), plain = fromHex(k.plain);
  // Values other than 1 must all encipher here, whereas TriDes is expected to write zeros for a
  // mode that is neither 0 nor 1.
  for (int mode : {0, 2, -1, 255}) EXPECT_EQ(toHex(des(mode, plain, key)), k.cipher) << mode;
}

TEST(Des, MatchesOpensslOnRandomBlocksAndKeys) {
  crypto_test::RandomBytes random(0xDE5);
  for (int i = 0; i < 200; ++i) {
    Bytes key = random.next(8), block = random.next(8);
    EXPECT_EQ(toHex(des(DES_MODE_ENCRYPT, block, key)), toHex(opensslDes(DES_ENCRYPT, block, key)));
    EXPECT_EQ(toHex(des(DES_MODE_DECRYPT, block, key)), toHex(opensslDes(DES_DECRYPT, block, key)));
  }
}

TEST(Des, ParityBitsOfTheKeyAreIgnored) {
  crypto_test::RandomBytes random(0xDE6);
  Bytes key = random.next(8), block = random.next(8);
  Bytes flipped = key;
  // The lowest bit of each key byte is parity and takes no part in the key schedule, so flipping
  // all eight leaves the 56 effective key bits as they were.
  for (auto& b : flipped) b ^= 0x01;
  EXPECT_EQ(toHex(des(DES_MODE_ENCRYPT, block, key)), toHex(des(DES_MODE_ENCRYPT, block, flipped)));
}

TEST(Des, InputAndOutputMayBeOneBuffer) {
  const KnownAnswer& k = kKnownAnswers[7];
  Bytes key = fromHex(k.key), buffer = fromHex(k.plain);
  DES(DES_MODE_ENCRYPT, buffer.data(), key.data(), buffer.data());
  EXPECT_EQ(toHex(buffer), k.cipher);
  // The two key halves differ, so the middle step does not cancel the first and all three passes
  // have to work in place.
  Bytes tdesKey = fromHex(std::string(k.key) + "0123456789ABCDEF"), tdesBuffer = fromHex(k.plain);
  TriDes(0, tdesBuffer.data(), tdesKey.data(), tdesBuffer.data());
  // The expected value is computed from a fresh copy of the plaintext, since tdesBuffer now holds
  // the result.
  EXPECT_EQ(toHex(tdesBuffer), toHex(openssl2KeyTdes(DES_ENCRYPT, fromHex(k.plain), tdesKey)));
}

TEST(TriDes, EqualHalvesGiveSingleDesKnownAnswers) {
  for (const KnownAnswer& k : kKnownAnswers) {
    // With K1 equal to K2 the middle decipherment undoes the first encipherment, which leaves a
    // single DES pass: E(K, D(K, E(K, x))) = E(K, x).
    const Bytes key = fromHex(std::string(k.key) + k.key);
    EXPECT_EQ(toHex(triDes(0, fromHex(k.plain), key)), k.cipher) << k.key;
    EXPECT_EQ(toHex(triDes(1, fromHex(k.cipher), key)), k.plain) << k.key;
  }
}

TEST(TriDes, MatchesOpensslTwoKeyEde) {
  crypto_test::RandomBytes random(0x3DE5);
  for (int i = 0; i < 100; ++i) {
    Bytes key = random.next(16), block = random.next(8);
    EXPECT_EQ(toHex(triDes(0, block, key)), toHex(openssl2KeyTdes(DES_ENCRYPT, block, key)));
    EXPECT_EQ(toHex(triDes(1, block, key)), toHex(openssl2KeyTdes(DES_DECRYPT, block, key)));
  }
}

TEST(TriDes, ModesOtherThanZeroAndOneWriteZeros) {
  crypto_test::RandomBytes random(0x3DE6);
  Bytes key = random.next(16), block = random.next(8);
  for (int mode : {2, -1, 7}) EXPECT_EQ(toHex(triDes(mode, block, key)), "0000000000000000") << mode;
}

TEST(DesBits, GetbitCountsFromTheMostSignificantBitOfTheFirstByte) {
  const unsigned char bytes[2] = {0x80, 0x01};
  EXPECT_EQ(getbit(bytes, 0), 1);
  EXPECT_EQ(getbit(bytes, 1), 0);
  // Bits 7 and 8 tell the two numbering orders apart: counting from the least significant bit
  // would find 0x80 at bit 7 and 0x01 at bit 8, and both would read 1.
  EXPECT_EQ(getbit(bytes, 7), 0);
  EXPECT_EQ(getbit(bytes, 8), 0);
  EXPECT_EQ(getbit(bytes, 15), 1);

  unsigned char target[2] = {0, 0};
  setbit(target, 0);
  setbit(target, 15);
  // Setting the same bit twice must leave it set; a toggle would clear it and target[1] would be
  // 0.
  setbit(target, 15);
  EXPECT_EQ(target[0], 0x80);
  EXPECT_EQ(target[1], 0x01);
}
