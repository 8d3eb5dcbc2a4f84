/*
 * Compares the SM3 code with OpenSSL's digest and with fixed examples, through the one-call form,
 * the starts, update, finish sequence, and the file form. It also checks that updates without data
 * leave the context as it was, and that a failed file digest leaves the output buffer alone.
 */
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "CryptoTestSupport.h"
#include "sm3.h"

using crypto_test::Bytes;
using crypto_test::toHex;

namespace {

Bytes opensslSm3(const unsigned char* data, size_t length) {
  Bytes digest(32);
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(data, length, digest.data(), &size, EVP_sm3(), nullptr), 1);
  EXPECT_EQ(size, 32u);
  return digest;
}

Bytes oneShot(const Bytes& message) {
  Bytes digest(32);
  sm3(message.data(), static_cast<int>(message.size()), digest.data());
  return digest;
}

}  // namespace

TEST(Sm3, StandardExamples) {
  const std::string abc = "abc";
  std::string sixtyFour;
  // Sixteen times four bytes fill exactly one 64-byte block, so the padding takes a block of its
  // own.
  for (int i = 0; i < 16; ++i) sixtyFour += "abcd";
  Bytes digest(32);
  sm3(reinterpret_cast<const unsigned char*>(abc.data()), 3, digest.data());
  EXPECT_EQ(toHex(digest), "66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0");
  sm3(reinterpret_cast<const unsigned char*>(sixtyFour.data()), 64, digest.data());
  EXPECT_EQ(toHex(digest), "DEBE9FF92275B8A138604889C18E5A4D6FDB70E5387E5765293DCBA39C0C5732");
}

TEST(Sm3, MatchesOpensslOnRandomInputs) {
  crypto_test::RandomBytes random(0x5E3);
  // Passes the block boundaries at 64, 128 and 192, and the lengths 56, 120 and 184 where the
  // padding first needs an extra block.
  for (size_t length = 0; length <= 200; ++length) {
    Bytes message = random.next(length);
    EXPECT_EQ(toHex(oneShot(message)), toHex(opensslSm3(message.data(), message.size()))) << length;
  }
  Bytes large = random.next(2048 + 17);
  EXPECT_EQ(toHex(oneShot(large)), toHex(opensslSm3(large.data(), large.size())));
}

TEST(Sm3, PiecesGiveTheSameDigestAsOneCall) {
  crypto_test::RandomBytes random(0x5E4);
  Bytes message = random.next(1000);
  const Bytes expected = opensslSm3(message.data(), message.size());
  // Sizes around the 64-byte block: 63 leaves a block one byte short, 64 stays aligned, and 65
  // carries a byte over each time. The last piece is cut to what remains, for example 40 bytes
  // after 15 pieces of 64.
  for (int piece : {1, 63, 64, 65}) {
    sm3_context ctx;
    sm3_starts(&ctx);
    for (size_t done = 0; done < message.size(); done += static_cast<size_t>(piece)) {
      int n = static_cast<int>(std::min(static_cast<size_t>(piece), message.size() - done));
      sm3_update(&ctx, message.data() + done, n);
    }
    Bytes digest(32);
    sm3_finish(&ctx, digest.data());
    EXPECT_EQ(toHex(digest), toHex(expected)) << piece;
  }
}

TEST(Sm3, EmptyOrNegativeLengthsChangeNothing) {
  sm3_context ctx, before;
  sm3_starts(&ctx);
  const unsigned char data[3] = {'a', 'b', 'c'};
  sm3_update(&ctx, data, 3);
  // Copied as raw bytes, padding included, so that the later memcmp detects a change to any byte
  // of the context.
  std::memcpy(&before, &ctx, sizeof ctx);
  sm3_update(&ctx, data, 0);
  sm3_update(&ctx, data, -5);
  EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);

  Bytes digest(32);
  sm3(nullptr, 0, digest.data());
  EXPECT_EQ(toHex(digest), toHex(opensslSm3(nullptr, 0)));
}

TEST(Sm3, FileDigestAndFailures) {
  crypto_test::RandomBytes random(0x5E5);
  Bytes content = random.next(3000);  // several 1,024-byte pieces and a rest
  // A writable array, because mkstemp replaces the X characters in place; path then names the file
  // that was created.
  char path[] = "/tmp/sm3-test-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);

  Bytes digest(32);
  EXPECT_EQ(sm3_file(path, digest.data()), 0);
  EXPECT_EQ(toHex(digest), toHex(opensslSm3(content.data(), content.size())));
  // Removed before the failure checks, which reuse the path as a file that no longer exists.
  std::remove(path);

  // The filler 0xA5 makes a write to the output visible. Code 1 is for a file that cannot be
  // opened, 2 for a read that fails.
  Bytes untouched(32, 0xA5);
  EXPECT_EQ(sm3_file(path, untouched.data()), 1);  // removed: cannot be opened
  EXPECT_EQ(toHex(untouched), toHex(Bytes(32, 0xA5)));
  EXPECT_EQ(sm3_file("/tmp", untouched.data()), 2);  // opens, but reading a directory fails
  EXPECT_EQ(toHex(untouched), toHex(Bytes(32, 0xA5)));
}
