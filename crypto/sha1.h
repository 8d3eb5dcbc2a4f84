#pragma once

#include <cstddef>
#include <cstdint>

#include "CryptoExport.h"

// SHA-1 (FIPS 180-1) with a context that holds no block buffer: the caller hands over whole 64-byte
// blocks first and the tail (fewer than 64 bytes) at the end.
struct sha1_context {
  uint32_t total[2];  // bytes hashed: low word, then high word
  uint32_t state[5];  // chaining values H0..H4
};
static_assert(sizeof(sha1_context) == 28, "sha1_context is two count words and five state words");

extern "C" {

// total := 0, state := the FIPS 180-1 initial values.
void sha1_init(sha1_context* ctx);

// One compression of a 64-byte block into the state; the byte count is not changed.
CRYPTO_EXPORT void sha1_process(sha1_context* ctx, const unsigned char block[64]);

// Adds length to the count and compresses the floor(length / 64) whole blocks of data; the caller
// passes a multiple of 64 (any rest is counted but not hashed).
void sha1_update_blocks(sha1_context* ctx, const unsigned char* data, size_t length);

// Adds the tail (0..63 bytes) to the count, pads (FIPS 180-1 section 4) and writes the 20-byte digest.
void sha1_finish_tail(sha1_context* ctx, const unsigned char* tail, size_t tailLength,
                      unsigned char digest[20]);

}  // extern "C"
