/*
 * Turns a message into a SHA-1 digest in steps driven by the caller, with the byte count and
 * chaining state carried between calls. A message starts with sha1_init, passes through
 * sha1_update_blocks in multiples of 64 bytes, and ends with one sha1_finish_tail. The last two
 * feed sha1_process, which leaves the count alone, so blocks handed to it directly are missing
 * from the length in the padding. Finishing does not reset the context; another message needs
 * sha1_init first.
 */
#include "sha1.h"

#include <cstring>

#include "CryptoWipe.h"

namespace {

// n has to stay within 1..31, since a shift by 32 is undefined.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t loadBigEndian(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void storeBigEndian(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// Joining the two words lets the carry cross them: {0xFFFFFFC0, 0} plus 64 becomes {0, 1}.
void addToTotal(sha1_context* ctx, size_t length) {
  uint64_t total = (uint64_t(ctx->total[1]) << 32) | ctx->total[0];
  total += length;
  ctx->total[0] = static_cast<uint32_t>(total);
  ctx->total[1] = static_cast<uint32_t>(total >> 32);
}

}  // namespace

extern "C" {

void sha1_init(sha1_context* ctx) {
  ctx->total[0] = 0;
  ctx->total[1] = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xEFCDAB89;
  ctx->state[2] = 0x98BADCFE;
  ctx->state[3] = 0x10325476;
  ctx->state[4] = 0xC3D2E1F0;
}

// FIPS 180-1 section 7, with the 80-word schedule kept as a rolling window of 16 words. The rounds
// are written out five at a time with the working values renamed instead of moved, so that the
// compiler keeps all of them and the window in registers.
#define SHA1_SCHEDULE(t) \
  (w[(t) & 15] = rotl(w[((t) - 3) & 15] ^ w[((t) - 8) & 15] ^ w[((t) - 14) & 15] ^ w[(t) & 15], 1))
#define SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define SHA1_ROUND(a, b, c, d, e, f, k, wt)        \
  do {                                             \
    e += rotl(a, 5) + f(b, c, d) + (k) + (wt);     \
    b = rotl(b, 30);                               \
  } while (0)
// Five renamed rounds bring each letter back to its own role, so calls can follow one another
// unchanged. wexpr is expanded once per round, which matters because SHA1_SCHEDULE writes to w.
#define SHA1_FIVE(t, f, k, wexpr)                            \
  do {                                                       \
    SHA1_ROUND(a, b, c, d, e, f, k, wexpr((t) + 0));         \
    SHA1_ROUND(e, a, b, c, d, f, k, wexpr((t) + 1));         \
    SHA1_ROUND(d, e, a, b, c, f, k, wexpr((t) + 2));         \
    SHA1_ROUND(c, d, e, a, b, f, k, wexpr((t) + 3));         \
    SHA1_ROUND(b, c, d, e, a, f, k, wexpr((t) + 4));         \
  } while (0)
#define SHA1_LOADED(t) w[t]

void sha1_process(sha1_context* ctx, const unsigned char block[64]) {
  uint32_t w[16];
  for (int t = 0; t < 16; ++t) w[t] = loadBigEndian(block + 4 * t);

  uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3], e = ctx->state[4];
  SHA1_FIVE(0, SHA1_F1, 0x5A827999u, SHA1_LOADED);
  SHA1_FIVE(5, SHA1_F1, 0x5A827999u, SHA1_LOADED);
  SHA1_FIVE(10, SHA1_F1, 0x5A827999u, SHA1_LOADED);
  SHA1_ROUND(a, b, c, d, e, SHA1_F1, 0x5A827999u, w[15]);
  // w[t & 15] still holds word t - 16 when it is replaced: t = 16 combines w[13], w[8], w[2] and
  // w[0], then overwrites w[0]. The steps must therefore run once each, in rising t.
  SHA1_ROUND(e, a, b, c, d, SHA1_F1, 0x5A827999u, SHA1_SCHEDULE(16));
  SHA1_ROUND(d, e, a, b, c, SHA1_F1, 0x5A827999u, SHA1_SCHEDULE(17));
  SHA1_ROUND(c, d, e, a, b, SHA1_F1, 0x5A827999u, SHA1_SCHEDULE(18));
  SHA1_ROUND(b, c, d, e, a, SHA1_F1, 0x5A827999u, SHA1_SCHEDULE(19));
  SHA1_FIVE(20, SHA1_F2, 0x6ED9EBA1u, SHA1_SCHEDULE);
  SHA1_FIVE(25, SHA1_F2, 0x6ED9EBA1u, SHA1_SCHEDULE);
  SHA1_FIVE(30, SHA1_F2, 0x6ED9EBA1u, SHA1_SCHEDULE);
  SHA1_FIVE(35, SHA1_F2, 0x6ED9EBA1u, SHA1_SCHEDULE);
  SHA1_FIVE(40, SHA1_F3, 0x8F1BBCDCu, SHA1_SCHEDULE);
  SHA1_FIVE(45, SHA1_F3, 0x8F1BBCDCu, SHA1_SCHEDULE);
  SHA1_FIVE(50, SHA1_F3, 0x8F1BBCDCu, SHA1_SCHEDULE);
  SHA1_FIVE(55, SHA1_F3, 0x8F1BBCDCu, SHA1_SCHEDULE);
  SHA1_FIVE(60, SHA1_F2, 0xCA62C1D6u, SHA1_SCHEDULE);
  SHA1_FIVE(65, SHA1_F2, 0xCA62C1D6u, SHA1_SCHEDULE);
  SHA1_FIVE(70, SHA1_F2, 0xCA62C1D6u, SHA1_SCHEDULE);
  SHA1_FIVE(75, SHA1_F2, 0xCA62C1D6u, SHA1_SCHEDULE);
  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
  ctx->state[4] += e;
  crypto_wipe(w, sizeof w);
}

#undef SHA1_SCHEDULE
#undef SHA1_F1
#undef SHA1_F2
#undef SHA1_F3
#undef SHA1_ROUND
#undef SHA1_FIVE
#undef SHA1_LOADED

void sha1_update_blocks(sha1_context* ctx, const unsigned char* data, size_t length) {
  addToTotal(ctx, length);
  for (size_t done = 0; done + 64 <= length; done += 64) sha1_process(ctx, data + done);
}

void sha1_finish_tail(sha1_context* ctx, const unsigned char* tail, size_t tailLength,
                      unsigned char digest[20]) {
  // The final block has room for fewer than 64 bytes; a longer tail is hashed block by block first
  // so that it can never be written past the block.
  if (tailLength >= 64) {
    size_t whole = tailLength & ~size_t(63);
    sha1_update_blocks(ctx, tail, whole);
    tail += whole;
    tailLength -= whole;
  }
  // Whole blocks were counted above, so just the rest is added: 130 bytes count as 128 + 2.
  addToTotal(ctx, tailLength);

  unsigned char block[64];
  std::memset(block, 0, sizeof block);
  // An empty tail may come with a null pointer, which memcpy does not allow even for zero bytes.
  if (tailLength > 0) std::memcpy(block, tail, tailLength);
  block[tailLength] = 0x80;
  // The 0x80 byte and 8 length bytes must fit too: a tail of 55 fills the block exactly (55 + 1 +
  // 8 = 64), while 56 pushes the length into a second block.
  if (tailLength >= 56) {
    sha1_process(ctx, block);
    std::memset(block, 0, sizeof block);
  }
  // Bytes become bits by a shift of 3 across both words: 0x20000000 bytes give high = 1 and low =
  // 0.
  uint32_t high = (ctx->total[1] << 3) | (ctx->total[0] >> 29);
  uint32_t low = ctx->total[0] << 3;
  storeBigEndian(block + 56, high);
  storeBigEndian(block + 60, low);
  sha1_process(ctx, block);
  crypto_wipe(block, sizeof block);

  for (int i = 0; i < 5; ++i) storeBigEndian(digest + 4 * i, ctx->state[i]);
}

}  // extern "C"
