#pragma once

#include <cstdint>

#include "CryptoExport.h"

// SM3 hash (GM/T 0004-2012): 256-bit digest over 64-byte blocks.
struct sm3_context {
  uint32_t total[2];         // bytes absorbed: low word, then high word
  uint32_t state[8];         // chaining value
  unsigned char buffer[64];  // partial block
};
static_assert(sizeof(sm3_context) == 104, "sm3_context is two count words, eight state words and a block");

extern "C" {

// total := 0, state := the standard's initial value.
CRYPTO_EXPORT void sm3_starts(sm3_context* ctx);
// Absorbs length bytes; a length below 1 changes nothing.
CRYPTO_EXPORT void sm3_update(sm3_context* ctx, const unsigned char* input, int length);
// Pads, appends the 64-bit bit count and writes the 32-byte digest.
CRYPTO_EXPORT void sm3_finish(sm3_context* ctx, unsigned char digest[32]);
// One-shot digest.
CRYPTO_EXPORT void sm3(const unsigned char* input, int length, unsigned char digest[32]);
// Digest of a file: 0 done, 1 the file cannot be opened, 2 a read error (digest not written then).
CRYPTO_EXPORT int sm3_file(const char* path, unsigned char digest[32]);
// One compression of a 64-byte block.
void sm3_process(sm3_context* ctx, const unsigned char block[64]);

}  // extern "C"
