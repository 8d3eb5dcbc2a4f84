// SHA_CTX's fields serve to set up the independent oracle's byte count; silence OpenSSL 3's
// deprecation of the low-level SHA-1 interface in this file only.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CryptoTestSupport.h"
#include "sha1.h"

using crypto_test::Bytes;
using crypto_test::fromHex;
using crypto_test::toHex;

namespace {

// The kernel's calling order: whole blocks first, the tail at the end.
Bytes digestByContract(const unsigned char* data, size_t length) {
  sha1_context ctx;
  sha1_init(&ctx);
  // Rounds down to a multiple of 64, because sha1_update_blocks gets whole blocks here. A length
  // of 130 gives 128 bytes for the block update and 2 for the tail; a length of 64 gives 64 and 0.
  size_t whole = length - length % 64;
  sha1_update_blocks(&ctx, data, whole);
  Bytes digest(20);
  sha1_finish_tail(&ctx, data + whole, length % 64, digest.data());
  return digest;
}

Bytes opensslSha1(const unsigned char* data, size_t length) {
  Bytes digest(20);
  SHA1(data, length, digest.data());
  return digest;
}

}  // namespace

TEST(Sha1, Fips180Vectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  // Digests are in upper case because they are compared as text with toHex. The third message is
  // 56 bytes long, so the 0x80 marker and the 8-byte length no longer fit in its block and the
  // padding runs into a second one.
  const Case cases[] = {
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
  };
  for (const Case& c : cases) {
    Bytes digest = digestByContract(reinterpret_cast<const unsigned char*>(c.message.data()), c.message.size());
    EXPECT_EQ(toHex(digest), c.digest) << '"' << c.message << '"';
  }
}

TEST(Sha1, MillionTimesA) {
  const std::string message(1000000, 'a');
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  EXPECT_EQ(toHex(digestByContract(data, message.size())), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");

  // The same message handed over in several runs of whole blocks.
  sha1_context ctx;
  sha1_init(&ctx);
  size_t done = 0;
  // The pieces add up to 64,512 bytes and leave 935,488, which is 14,617 whole blocks, so the last
  // update also keeps to block multiples.
  for (size_t piece : {64u * 1u, 64u * 1000u, 64u * 7u}) {
    sha1_update_blocks(&ctx, data + done, piece);
    done += piece;
  }
  sha1_update_blocks(&ctx, data + done, message.size() - done);
  Bytes digest(20);
  // One million is 15,625 times 64, so nothing remains for the tail; a null pointer with length 0
  // must still pad and produce the digest.
  sha1_finish_tail(&ctx, nullptr, 0, digest.data());
  EXPECT_EQ(toHex(digest), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
}

TEST(Sha1, MatchesOpensslForEveryTailLength) {
  crypto_test::RandomBytes random(0x5A1);
  for (size_t blocks : {0u, 1u, 3u}) {
    // Going from 55 to 56 tail bytes is where the padding starts to need another block. At 64 the
    // helper moves the bytes into the block update and the tail is empty again.
    for (size_t tail = 0; tail <= 64; ++tail) {
      Bytes message = random.next(64 * blocks + tail);
      EXPECT_EQ(toHex(digestByContract(message.data(), message.size())),
                toHex(opensslSha1(message.data(), message.size())))
          << blocks << " blocks, tail " << tail;
    }
  }
}

TEST(Sha1, ProcessIsOneCompressionOfTheState) {
  crypto_test::RandomBytes random(0x5A2);
  Bytes block = random.next(64);
  sha1_context ctx;
  sha1_init(&ctx);
  sha1_process(&ctx, block.data());
  SHA_CTX oracle;
  SHA1_Init(&oracle);
  SHA1_Transform(&oracle, block.data());
  const uint32_t expected[5] = {oracle.h0, oracle.h1, oracle.h2, oracle.h3, oracle.h4};
  // Both sides hold the state as five 32-bit words in host order, so the raw memory can be
  // compared without converting to digest bytes.
  EXPECT_EQ(std::memcmp(ctx.state, expected, sizeof expected), 0);
  EXPECT_EQ(ctx.total[0], 0u);  // the count is the caller's business
  EXPECT_EQ(ctx.total[1], 0u);
}

TEST(Sha1, CountCarriesIntoTheHighWord) {
  Bytes block(64, 0x61);
  sha1_context ctx;
  sha1_init(&ctx);
  // This is 2^32 - 64: counting one more block wraps the low word to exactly 0 and must carry 1
  // into the high word.
  ctx.total[0] = 0xFFFFFFC0u;
  sha1_update_blocks(&ctx, block.data(), 64);
  EXPECT_EQ(ctx.total[0], 0u);
  EXPECT_EQ(ctx.total[1], 1u);
}

TEST(Sha1, BitCountTakesTheHighWordAfterFourGigabytes) {
  // Both sides start from the initial state with 2^32 bytes counted (OpenSSL counts bits: 2^35,
  // so its high word is 8) and finish the same three-byte tail.
  const unsigned char tail[] = {'a', 'b', 'c'};
  sha1_context ctx;
  sha1_init(&ctx);
  ctx.total[0] = 0;
  ctx.total[1] = 1;
  Bytes digest(20);
  sha1_finish_tail(&ctx, tail, sizeof tail, digest.data());

  SHA_CTX oracle;
  SHA1_Init(&oracle);
  // Set after SHA1_Init, which clears the counters. 2^32 bytes is a multiple of 64, so an empty
  // block buffer agrees with this count.
  oracle.Nl = 0;
  oracle.Nh = 8;
  SHA1_Update(&oracle, tail, sizeof tail);
  Bytes expected(20);
  SHA1_Final(expected.data(), &oracle);
  EXPECT_EQ(toHex(digest), toHex(expected));
}

TEST(Sha1, TailOfABlockOrMoreIsHashedWithoutOverrun) {
  crypto_test::RandomBytes random(0x5A3);
  // These tails go straight to sha1_finish_tail with no block update before it. For 130 bytes it
  // has to process two whole blocks itself, then pad the last 2 bytes, and count all 130.
  for (size_t tail : {64u, 65u, 130u}) {
    Bytes message = random.next(tail);
    sha1_context ctx;
    sha1_init(&ctx);
    Bytes digest(20);
    sha1_finish_tail(&ctx, message.data(), message.size(), digest.data());
    EXPECT_EQ(toHex(digest), toHex(opensslSha1(message.data(), message.size()))) << tail;
  }
}
