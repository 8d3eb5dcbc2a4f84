/*
 * Hashes a message with SHA-1 while keeping only a byte count and five chaining words in the
 * caller's context. The calls go init, then whole-block updates, then the tail, which pads the
 * message and writes the digest. Since the context keeps no leftover bytes between calls, the
 * block updates and the tail must cover the message in order without gaps. Every path ends in the
 * same compression function, which folds one block into the state.
 */
#include "sha1.h"

#include <cstring>

#include "CryptoWipe.h"

namespace {

// n must lie in 1..31, because a shift by 32 is undefined; the callers use 1, 5 and 30.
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

// FIPS 180-1 section 7, with the 80-word schedule kept as a rolling window of 16 words.
void sha1_process(sha1_context* ctx, const unsigned char block[64]) {
  uint32_t w[16];
  for (int t = 0; t < 16; ++t) w[t] = loadBigEndian(block + 4 * t);

  uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3], e = ctx->state[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t wt;
    if (t < 16) {
      wt = w[t];
    } else {
      // Slot t & 15 still holds word t-16 until it is overwritten below. At t = 16 the slots read
      // are 13, 8, 2 and 0.
      wt = rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
      w[t & 15] = wt;
    }
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t temp = rotl(a, 5) + f + e + wt + k;
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = temp;
  }
  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
  ctx->state[4] += e;
  crypto_wipe(w, sizeof w);
}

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
  // The whole blocks were already counted by sha1_update_blocks, so only the remainder is added
  // here.
  addToTotal(ctx, tailLength);

  unsigned char block[64];
  std::memset(block, 0, sizeof block);
  if (tailLength > 0) std::memcpy(block, tail, tailLength);
  block[tailLength] = 0x80;
  // With 55 bytes the 0x80 marker sits at index 55 and the length still fits behind it. With 56
  // the marker falls into the length field, so this block is hashed without a length and a zeroed
  // one carries it.
  if (tailLength >= 56) {
    sha1_process(ctx, block);
    std::memset(block, 0, sizeof block);
  }
  // Turns the byte count into bits: the top three bits of the low word move into the high one.
  uint32_t high = (ctx->total[1] << 3) | (ctx->total[0] >> 29);
  uint32_t low = ctx->total[0] << 3;
  storeBigEndian(block + 56, high);
  storeBigEndian(block + 60, low);
  sha1_process(ctx, block);
  crypto_wipe(block, sizeof block);

  for (int i = 0; i < 5; ++i) storeBigEndian(digest + 4 * i, ctx->state[i]);
}

}  // extern "C"
