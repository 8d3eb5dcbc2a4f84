#pragma once

#include <cstdint>

#include "CryptoExport.h"

#define SM4_ENCRYPT 1
#define SM4_DECRYPT 0

// SM4 block cipher (GM/T 0002-2012): 128-bit block and key, 32 rounds.
struct sm4_context {
  int mode;         // SM4_ENCRYPT or SM4_DECRYPT
  uint32_t sk[32];  // round keys in the order of use
};

extern "C" {

// mode := encrypt; round keys in the standard order.
CRYPTO_EXPORT void sm4_setkey_enc(sm4_context* ctx, const unsigned char key[16]);
// mode := decrypt; the same round keys in reverse order.
CRYPTO_EXPORT void sm4_setkey_dec(sm4_context* ctx, const unsigned char key[16]);
// Transforms consecutive 16-byte blocks until length is used up; a final partial block is
// transformed as a whole block, so both buffers must hold whole blocks. No padding.
CRYPTO_EXPORT void sm4_crypt_ecb(sm4_context* ctx, int length, const unsigned char* input, unsigned char* output);
// CBC over 16-byte blocks in the context's mode; iv is updated in place (the last ciphertext block).
CRYPTO_EXPORT void sm4_crypt_cbc(sm4_context* ctx, int length, unsigned char iv[16], const unsigned char* input,
                                 unsigned char* output);

}  // extern "C"
