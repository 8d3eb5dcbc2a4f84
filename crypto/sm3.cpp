/*
 * Computes SM3 digests of bytes that arrive in pieces, from memory or from a file. A context goes
 * through sm3_starts, then any number of sm3_update calls, then one sm3_finish. sm3_update passes
 * full 64-byte blocks to sm3_process, which folds them into the chaining value, and keeps the rest
 * in the buffer. The byte count doubles as the buffer's fill level. sm3_finish sends its padding
 * through sm3_update as well, so the context must be started again before it can hash another
 * message.
 */
#include "sm3.h"

#include <cstdio>
#include <cstring>

#include "CryptoWipe.h"

namespace {

inline uint32_t rotl(uint32_t x, unsigned n) {
  // Shifting a 32-bit value by 32 is undefined, so a count of 0 takes the other branch.
  n &= 31;
  return n ? (x << n) | (x >> (32 - n)) : x;
}

inline uint32_t loadBigEndian(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void storeBigEndian(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

inline uint32_t p0(uint32_t x) { return x ^ rotl(x, 9) ^ rotl(x, 17); }
inline uint32_t p1(uint32_t x) { return x ^ rotl(x, 15) ^ rotl(x, 23); }

// One 0x80 byte and then zeros: a prefix of 1 to 64 bytes serves as the padding for every message
// length.
const unsigned char kPadding[64] = {0x80};

// Tj <<< j: 79CC4519 for rounds 0 to 15, 7A879D8A for rounds 16 to 63.
struct RoundConstants {
  uint32_t t[64];
};
constexpr RoundConstants roundConstants() {
  RoundConstants c{};
  for (int j = 0; j < 64; ++j) {
    const uint32_t t = j < 16 ? 0x79CC4519u : 0x7A879D8Au;
    const unsigned n = unsigned(j) & 31;
    c.t[j] = n ? (t << n) | (t >> (32 - n)) : t;
  }
  return c;
}
constexpr RoundConstants kRoundConstantTable = roundConstants();
constexpr const uint32_t* kRoundConstants = kRoundConstantTable.t;

}  // namespace

extern "C" {

void sm3_starts(sm3_context* ctx) {
  ctx->total[0] = 0;
  ctx->total[1] = 0;
  ctx->state[0] = 0x7380166F;
  ctx->state[1] = 0x4914B2B9;
  ctx->state[2] = 0x172442D7;
  ctx->state[3] = 0xDA8A0600;
  ctx->state[4] = 0xA96F30BC;
  ctx->state[5] = 0x163138AA;
  ctx->state[6] = 0xE38DEE4D;
  ctx->state[7] = 0xB0FB0E4E;
}

// GM/T 0004-2012 section 5.3: message expansion to W0..W67 (W'j = Wj ^ Wj+4 is formed as it is
// used), 64 rounds written out four at a time with the registers renamed instead of moved.
#define SM3_FF0(x, y, z) ((x) ^ (y) ^ (z))
#define SM3_FF1(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define SM3_GG0(x, y, z) ((x) ^ (y) ^ (z))
// Bitwise choice without a NOT: a 1 bit in x selects y's bit, a 0 bit selects z's.
#define SM3_GG1(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Only d and h get new values, becoming the next round's a and e; b and f are rotated in place.
// The macro reads w from the calling scope.
#define SM3_ROUND(a, b, c, d, e, f, g, h, j, FF, GG)      \
  do {                                                    \
    const uint32_t a12 = rotl(a, 12);                     \
    const uint32_t ss1 = rotl(a12 + e + kRoundConstants[j], 7); \
    const uint32_t ss2 = ss1 ^ a12;                       \
    d += FF(a, b, c) + ss2 + (w[j] ^ w[(j) + 4]);         \
    h += GG(e, f, g) + ss1 + w[j];                        \
    b = rotl(b, 9);                                       \
    f = rotl(f, 19);                                      \
    h = p0(h);                                            \
  } while (0)
// After four rounds each variable is back in its own role, so the loops can step by four and the
// final XOR needs no reordering.
#define SM3_FOUR(j, FF, GG)                                  \
  do {                                                       \
    SM3_ROUND(a, b, c, d, e, f, g, h, (j) + 0, FF, GG);      \
    SM3_ROUND(d, a, b, c, h, e, f, g, (j) + 1, FF, GG);      \
    SM3_ROUND(c, d, a, b, g, h, e, f, (j) + 2, FF, GG);      \
    SM3_ROUND(b, c, d, a, f, g, h, e, (j) + 3, FF, GG);      \
  } while (0)

void sm3_process(sm3_context* ctx, const unsigned char block[64]) {
  uint32_t w[68];
  for (int j = 0; j < 16; ++j) w[j] = loadBigEndian(block + 4 * j);
#pragma GCC unroll 52
  // Expansion runs to 68 words because round 63 reads w[67].
  for (int j = 16; j < 68; ++j) {
    w[j] = p1(w[j - 16] ^ w[j - 9] ^ rotl(w[j - 3], 15)) ^ rotl(w[j - 13], 7) ^ w[j - 6];
  }

  uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
  uint32_t e = ctx->state[4], f = ctx->state[5], g = ctx->state[6], h = ctx->state[7];
#pragma GCC unroll 4
  for (int j = 0; j < 16; j += 4) SM3_FOUR(j, SM3_FF0, SM3_GG0);
#pragma GCC unroll 12
  for (int j = 16; j < 64; j += 4) SM3_FOUR(j, SM3_FF1, SM3_GG1);
  ctx->state[0] ^= a;
  ctx->state[1] ^= b;
  ctx->state[2] ^= c;
  ctx->state[3] ^= d;
  ctx->state[4] ^= e;
  ctx->state[5] ^= f;
  ctx->state[6] ^= g;
  ctx->state[7] ^= h;
  // The first 16 words of w are the message block itself.
  crypto_wipe(w, sizeof w);
}

#undef SM3_FF0
#undef SM3_FF1
#undef SM3_GG0
#undef SM3_GG1
#undef SM3_ROUND
#undef SM3_FOUR

void sm3_update(sm3_context* ctx, const unsigned char* input, int length) {
  if (length <= 0) return;
  size_t remaining = static_cast<size_t>(length);
  // The low six bits stay right even when the low word wraps, since 2^32 is a multiple of 64.
  size_t left = ctx->total[0] & 0x3F;
  const size_t fill = 64 - left;

  ctx->total[0] += static_cast<uint32_t>(remaining);
  // A sum below its addend means the low word wrapped: 0xFFFFFFF0 + 0x20 gives 0x10, so the high
  // word takes the carry.
  if (ctx->total[0] < static_cast<uint32_t>(remaining)) ctx->total[1]++;

  // With 60 bytes buffered and 70 arriving, 4 complete the block, 64 are processed directly from
  // input and 2 are buffered.
  if (left != 0 && remaining >= fill) {
    std::memcpy(ctx->buffer + left, input, fill);
    sm3_process(ctx, ctx->buffer);
    input += fill;
    remaining -= fill;
    left = 0;
  }
  while (remaining >= 64) {
    sm3_process(ctx, input);
    input += 64;
    remaining -= 64;
  }
  if (remaining > 0) std::memcpy(ctx->buffer + left, input, remaining);
}

void sm3_finish(sm3_context* ctx, unsigned char digest[32]) {
  // The bit count is taken before padding, because the sm3_update calls below advance total.
  const uint32_t high = (ctx->total[0] >> 29) | (ctx->total[1] << 3);
  const uint32_t low = ctx->total[0] << 3;
  unsigned char bitCount[8];
  storeBigEndian(bitCount, high);
  storeBigEndian(bitCount + 4, low);

  const uint32_t last = ctx->total[0] & 0x3F;
  // Padding ends at byte 56 of a block, so the 8 count bytes complete it: 55 leftover bytes need 1
  // byte of padding, 56 need 64.
  const int padLength = static_cast<int>(last < 56 ? 56 - last : 120 - last);
  sm3_update(ctx, kPadding, padLength);
  sm3_update(ctx, bitCount, 8);
  for (int i = 0; i < 8; ++i) storeBigEndian(digest + 4 * i, ctx->state[i]);
}

void sm3(const unsigned char* input, int length, unsigned char digest[32]) {
  sm3_context ctx;
  std::memset(&ctx, 0, sizeof ctx);
  sm3_starts(&ctx);
  sm3_update(&ctx, input, length);
  sm3_finish(&ctx, digest);
  crypto_wipe(&ctx, sizeof ctx);
}

int sm3_file(const char* path, unsigned char digest[32]) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 1;
  sm3_context ctx;
  std::memset(&ctx, 0, sizeof ctx);
  sm3_starts(&ctx);
  unsigned char piece[1024];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) sm3_update(&ctx, piece, static_cast<int>(n));
  // fread returns 0 both at the end and on an error; the stream's error flag must be read before
  // fclose.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (!failed) sm3_finish(&ctx, digest);
  crypto_wipe(&ctx, sizeof ctx);
  crypto_wipe(piece, sizeof piece);
  return failed ? 2 : 0;
}

}  // extern "C"
