#pragma once

#include "CryptoExport.h"

// DES (FIPS 46-3) on single 8-byte blocks and two-key triple DES. The key functions fill a global
// one-bit-a-byte work area, which a block clears: not reentrant, one block at a time per process. The code depends on nothing outside
// this folder so that the older PIN-pad bridge can compile it into itself; that build defines
// CRYPTO_DES_PINPAD_BRIDGE, which exports DES and TriDes as well and takes bit numbers as int.

#if defined(CRYPTO_DES_PINPAD_BRIDGE)
#define DES_BLOCK_EXPORT CRYPTO_EXPORT
typedef int des_bit_number;
#else
#define DES_BLOCK_EXPORT
typedef short des_bit_number;
#endif

#define DES_MODE_ENCRYPT 0
#define DES_MODE_DECRYPT 1

extern "C" {

// One block: mode DES_MODE_DECRYPT (1) deciphers, any other value enciphers. Input and output may
// be the same buffer.
DES_BLOCK_EXPORT void DES(int mode, const unsigned char input[8], const unsigned char key[8],
                          unsigned char output[8]);

// Two-key triple DES (ANSI X9.52 / SP 800-67 keying option 2) with K1 = key[0..7], K2 = key[8..15]:
// mode 0 enciphers E(K1) D(K2) E(K1), mode 1 deciphers D(K1) E(K2) D(K1), any other mode writes
// eight zero bytes.
DES_BLOCK_EXPORT void TriDes(int mode, const unsigned char input[8], const unsigned char key[16],
                             unsigned char output[8]);

// Unpacks the key into the work area and builds the 16 round keys.
CRYPTO_EXPORT void DES_setkey(const unsigned char key[8]);
// Builds the 16 round keys from the unpacked key bits.
CRYPTO_EXPORT void getsubkey(void);
// Bit number bit of a byte string (bit 0 is the most significant bit of the first byte): 0 or 1.
CRYPTO_EXPORT int getbit(const unsigned char* bytes, des_bit_number bit);
// Sets that bit to 1.
CRYPTO_EXPORT void setbit(unsigned char* bytes, des_bit_number bit);

}  // extern "C"
