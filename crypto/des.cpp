/*
 * Enciphers and deciphers single blocks with DES and combines three such passes into two-key
 * triple DES. Bits are unpacked into a shared work area so that every permutation becomes a table
 * lookup. DES builds the round keys, runs sixteen rounds on the two halves, packs the result into
 * the output and clears the work area. Round keys prepared by a separate DES_setkey call therefore
 * do not survive a DES call, which derives its own from the key it is given.
 */
#include "des.h"

#include <cstring>

#include "CryptoWipe.h"

// Literal FIPS 46-3: one byte per bit, the standard's tables applied entry by entry (the tables are
// written with the standard's 1-based bit positions), the key schedule rebuilt for every block.

namespace {

// Bit 0 is the top bit of a byte, so bit number 9 means byte 1 with mask 0x40.
const unsigned char kMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// Positions 8, 16 and so on up to 64 are absent, so the lowest bit of each key byte has no effect.
// The first 28 entries form one half of cd, the rest the other.
const unsigned char kPC1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// The counts add up to 28, a full turn of each half, so cd ends where it started.
const unsigned char kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// The first 24 entries draw on positions 1 to 28 and the last 24 on 29 to 56, so each half of cd
// feeds four S-boxes.
const unsigned char kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

const unsigned char kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                               62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                               57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                               61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

const unsigned char kIPInverse[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                      38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                      36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                      34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

// Widens 32 bits to 48: each group of six takes four bits plus the neighbouring bit on either
// side, wrapping round at the ends.
const unsigned char kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                              12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                              22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

const unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                              2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// S-boxes by row (outer bits of the six) and column (inner four bits).
const unsigned char kS[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// The global work area, one bit a byte.
struct DesWorkArea {
  // Kept in enciphering order; deciphering reads them from the last to the first.
  unsigned char roundKeys[16][48];
  unsigned char cd[56];
  unsigned char keyBits[64];
  unsigned char expanded[48];  // E(R) xor round key
  // Four bits for each S-box, before the kP permutation.
  unsigned char sOut[32];
  // Left half in 0 to 31, right half in 32 to 63.
  unsigned char lr[64];
  unsigned char nextLr[64];
};

DesWorkArea g_work;
unsigned char deskey[8];  // the key of the current block

// Moves one place at a time; memmove is needed because source and destination overlap.
void rotateLeft(unsigned char* half28, int count) {
  for (int c = 0; c < count; ++c) {
    unsigned char first = half28[0];
    std::memmove(half28, half28 + 1, 27);
    half28[27] = first;
  }
}

}  // namespace

extern "C" {

// A negative number reads as 0, but there is no upper check: the caller must keep the bit inside
// the array.
int getbit(const unsigned char* bytes, des_bit_number bit) {
  if (bit < 0) return 0;
  return (bytes[bit >> 3] & kMask[bit & 7]) ? 1 : 0;
}

// Can only turn bits on, so the caller has to clear the bytes beforehand.
void setbit(unsigned char* bytes, des_bit_number bit) {
  if (bit < 0) return;
  bytes[bit >> 3] |= kMask[bit & 7];
}

// Needs keyBits filled first, as DES_setkey does. The rotations accumulate from round to round, so
// the third round key comes from halves turned by 1 + 1 + 2 = 4 places.
void getsubkey(void) {
  for (int i = 0; i < 56; ++i) g_work.cd[i] = g_work.keyBits[kPC1[i] - 1];
  for (int round = 0; round < 16; ++round) {
    rotateLeft(g_work.cd, kRotations[round]);
    rotateLeft(g_work.cd + 28, kRotations[round]);
    for (int i = 0; i < 48; ++i) g_work.roundKeys[round][i] = g_work.cd[kPC2[i] - 1];
  }
}

void DES_setkey(const unsigned char key[8]) {
  for (int i = 0; i < 64; ++i) g_work.keyBits[i] = static_cast<unsigned char>(getbit(key, static_cast<des_bit_number>(i)));
  getsubkey();
}

void DES(int mode, const unsigned char input[8], const unsigned char key[8], unsigned char output[8]) {
  // The key is copied and expanded before any output is written.
  std::memcpy(deskey, key, sizeof deskey);
  DES_setkey(deskey);

  // The tables count from 1 and getbit from 0, hence the subtraction: i = 0 takes bit 57, mask
  // 0x40 of byte 7. The whole input is read here, which is what allows output to be the same
  // buffer.
  for (int i = 0; i < 64; ++i) g_work.lr[i] = static_cast<unsigned char>(getbit(input, static_cast<des_bit_number>(kIP[i] - 1)));

  for (int round = 0; round < 16; ++round) {
    const unsigned char* roundKey = g_work.roundKeys[mode == DES_MODE_DECRYPT ? 15 - round : round];
    unsigned char* left = g_work.lr;
    unsigned char* right = g_work.lr + 32;
    // The old right half becomes the new left. The new state is built apart because the old left
    // half is still needed below.
    std::memcpy(g_work.nextLr, right, 32);
    for (int i = 0; i < 48; ++i) g_work.expanded[i] = right[kE[i] - 1] ^ roundKey[i];
    for (int box = 0; box < 8; ++box) {
      const unsigned char* six = g_work.expanded + 6 * box;
      // Each entry is 0 or 1, so row stays within 0 to 3 and column within 0 to 15. For the bits
      // 011011 row is 1 and column is 13; the first box then gives 5, stored as 0101.
      int row = (six[0] << 1) | six[5];
      int column = (six[1] << 3) | (six[2] << 2) | (six[3] << 1) | six[4];
      unsigned char value = kS[box][row][column];
      for (int b = 0; b < 4; ++b) g_work.sOut[4 * box + b] = (value >> (3 - b)) & 1;
    }
    for (int i = 0; i < 32; ++i) g_work.nextLr[32 + i] = g_work.sOut[kP[i] - 1] ^ left[i];
    std::memcpy(g_work.lr, g_work.nextLr, 64);
  }

  // Pre-output R16 L16, then the inverse initial permutation.
  std::memcpy(g_work.nextLr, g_work.lr + 32, 32);
  // Exchanging the halves once more lets the same sixteen rounds decipher with just the key order
  // reversed.
  std::memcpy(g_work.nextLr + 32, g_work.lr, 32);
  // setbit never clears a bit, so the output must start at zero.
  std::memset(output, 0, 8);
  for (int i = 0; i < 64; ++i) {
    if (g_work.nextLr[kIPInverse[i] - 1]) setbit(output, static_cast<des_bit_number>(i));
  }

  // Nothing of the key or the block stays behind in the work area.
  crypto_wipe(&g_work, sizeof g_work);
  crypto_wipe(deskey, sizeof deskey);
}

void TriDes(int mode, const unsigned char input[8], const unsigned char key[16], unsigned char output[8]) {
  if (mode == DES_MODE_ENCRYPT) {
    DES(DES_MODE_ENCRYPT, input, key, output);
    // The output buffer carries the intermediate results while key is still being read, so the two
    // must not overlap. With equal key halves this pass cancels the first, leaving single DES.
    DES(DES_MODE_DECRYPT, output, key + 8, output);
    DES(DES_MODE_ENCRYPT, output, key, output);
  } else if (mode == DES_MODE_DECRYPT) {
    // Undoes the three passes in reverse order, starting with the last one.
    DES(DES_MODE_DECRYPT, input, key, output);
    DES(DES_MODE_ENCRYPT, output, key + 8, output);
    DES(DES_MODE_DECRYPT, output, key, output);
  } else {
    // DES itself would encipher for an unknown mode, so such a mode is caught here before any pass
    // runs.
    std::memset(output, 0, 8);
  }
}

}  // extern "C"
