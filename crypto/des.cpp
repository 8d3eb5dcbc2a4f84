#include "des.h"

#include <cstdint>
#include <cstring>

#include "CryptoWipe.h"

// FIPS 46-3 with the standard's tables (written with its 1-based bit positions). The exported key
// functions fill the one-bit-a-byte work area; a block is computed on packed words instead: lookup
// tables derived at compile time from the same tables apply PC-1, PC-2, IP and its inverse several
// bits at a time, and each round combines the eight S-boxes with P (the usual SP tables), so a
// block with its key schedule costs a few hundred table lookups instead of thousands of one-bit
// steps. The key schedule is still built for every block.

namespace {

constexpr unsigned char kMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

constexpr unsigned char kPC1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr unsigned char kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr unsigned char kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr unsigned char kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                               62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                               57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                               61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr unsigned char kIPInverse[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                      38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                      36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                      34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr unsigned char kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                              12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                              22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                              2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// S-boxes by row (outer bits of the six) and column (inner four bits).
constexpr unsigned char kS[8][4][16] = {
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

// ---- packed form ----------------------------------------------------------------------------
// A 64-bit string is a uint64_t with the standard's bit 1 as its most significant bit; the CD
// register is 56 bits (C above D); a round key is eight 6-bit groups, group b (key bits 6b+1 ..
// 6b+6, the first as its high bit) in byte b.

struct PermutationNibbles {
  uint64_t entry[16][16];  // [nibble of the input, most significant first][its value]
};

// out bit i (1-based, of outBits) := in bit table[i - 1] (of inBits), applied a nibble at a time.
constexpr PermutationNibbles nibbleTables(const unsigned char* table, int outBits, int inBits) {
  PermutationNibbles t{};
  for (int q = 0; q < inBits / 4; ++q) {
    for (int v = 0; v < 16; ++v) {
      uint64_t out = 0;
      for (int i = 0; i < outBits; ++i) {
        const int source = table[i] - 1;  // 0-based input bit
        if (source / 4 == q && ((v >> (3 - source % 4)) & 1)) out |= uint64_t(1) << (outBits - 1 - i);
      }
      t.entry[q][v] = out;
    }
  }
  return t;
}

constexpr PermutationNibbles kPackedPC1 = nibbleTables(kPC1, 56, 64);
constexpr PermutationNibbles kPackedIP = nibbleTables(kIP, 64, 64);
constexpr PermutationNibbles kPackedIPInverse = nibbleTables(kIPInverse, 64, 64);

// PC-2 from the 56-bit CD register, seven bits at a time, straight into the 6-bit groups.
struct Pc2Chunks {
  uint64_t entry[8][128];  // [chunk, most significant first][its value]
};

constexpr Pc2Chunks pc2Chunks() {
  Pc2Chunks t{};
  for (int q = 0; q < 8; ++q) {
    for (int v = 0; v < 128; ++v) {
      uint64_t out = 0;
      for (int m = 0; m < 48; ++m) {
        const int source = kPC2[m] - 1;
        if (source / 7 == q && ((v >> (6 - source % 7)) & 1)) out |= uint64_t(1) << (8 * (m / 6) + 5 - m % 6);
      }
      t.entry[q][v] = out;
    }
  }
  return t;
}

constexpr Pc2Chunks kPackedPC2 = pc2Chunks();

// S-box b followed by P, indexed by the six input bits (the first as the high bit).
struct SpTables {
  uint32_t entry[8][64];
};

constexpr SpTables spTables() {
  SpTables t{};
  for (int b = 0; b < 8; ++b) {
    for (int g = 0; g < 64; ++g) {
      const int row = (((g >> 5) & 1) << 1) | (g & 1);
      const int column = (g >> 1) & 0xF;
      const int s = kS[b][row][column];
      uint32_t out = 0;
      for (int i = 0; i < 32; ++i) {
        const int source = kP[i] - 1;  // bit of the S-box output, 0-based
        if (source / 4 == b && ((s >> (3 - source % 4)) & 1)) out |= uint32_t(1) << (31 - i);
      }
      t.entry[b][g] = out;
    }
  }
  return t;
}

constexpr SpTables kSp = spTables();

inline uint64_t permute(const PermutationNibbles& t, uint64_t in, int inBits) {
  uint64_t out = 0;
  for (int q = 0; q < inBits / 4; ++q) out |= t.entry[q][(in >> (inBits - 4 - 4 * q)) & 0xF];
  return out;
}

inline uint64_t loadBigEndian64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

inline void storeBigEndian64(unsigned char* p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(v);
    v >>= 8;
  }
}

inline uint32_t rotate28(uint32_t half, int count) {
  return ((half << count) | (half >> (28 - count))) & 0x0FFFFFFFu;
}

inline uint32_t rotl32(uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

struct PackedSchedule {
  uint64_t roundKey[16];
};

void packedSchedule(PackedSchedule& ks, const unsigned char key[8]) {
  const uint64_t cd = permute(kPackedPC1, loadBigEndian64(key), 64);
  uint32_t c = uint32_t(cd >> 28) & 0x0FFFFFFFu, d = uint32_t(cd) & 0x0FFFFFFFu;
  for (int round = 0; round < 16; ++round) {
    c = rotate28(c, kRotations[round]);
    d = rotate28(d, kRotations[round]);
    ks.roundKey[round] = kPackedPC2.entry[0][c >> 21] | kPackedPC2.entry[1][(c >> 14) & 0x7F] |
                         kPackedPC2.entry[2][(c >> 7) & 0x7F] | kPackedPC2.entry[3][c & 0x7F] |
                         kPackedPC2.entry[4][d >> 21] | kPackedPC2.entry[5][(d >> 14) & 0x7F] |
                         kPackedPC2.entry[6][(d >> 7) & 0x7F] | kPackedPC2.entry[7][d & 0x7F];
  }
}

// The cipher function f(R, K): box b reads R's bits 4b .. 4b+5 (1-based, cyclic), which a left
// rotation by 4b - 1 brings to the top six bits.
inline uint32_t feistel(uint32_t r, uint64_t k) {
  return kSp.entry[0][(rotl32(r, 31) >> 26) ^ (k & 0x3F)] ^ kSp.entry[1][(rotl32(r, 3) >> 26) ^ ((k >> 8) & 0x3F)] ^
         kSp.entry[2][(rotl32(r, 7) >> 26) ^ ((k >> 16) & 0x3F)] ^
         kSp.entry[3][(rotl32(r, 11) >> 26) ^ ((k >> 24) & 0x3F)] ^
         kSp.entry[4][(rotl32(r, 15) >> 26) ^ ((k >> 32) & 0x3F)] ^
         kSp.entry[5][(rotl32(r, 19) >> 26) ^ ((k >> 40) & 0x3F)] ^
         kSp.entry[6][(rotl32(r, 23) >> 26) ^ ((k >> 48) & 0x3F)] ^
         kSp.entry[7][(rotl32(r, 27) >> 26) ^ ((k >> 56) & 0x3F)];
}

void packedBlock(const PackedSchedule& ks, bool decrypt, const unsigned char input[8], unsigned char output[8]) {
  const uint64_t lr = permute(kPackedIP, loadBigEndian64(input), 64);
  uint32_t l = uint32_t(lr >> 32), r = uint32_t(lr);
  for (int round = 0; round < 16; ++round) {
    const uint32_t next = l ^ feistel(r, ks.roundKey[decrypt ? 15 - round : round]);
    l = r;
    r = next;
  }
  // Pre-output R16 L16, then the inverse initial permutation.
  storeBigEndian64(output, permute(kPackedIPInverse, (uint64_t(r) << 32) | l, 64));
}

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

void getsubkey(void) {
  uint64_t key = 0;
  for (int i = 0; i < 64; ++i) key = (key << 1) | (g_work.keyBits[i] & 1u);
  unsigned char keyBytes[8];
  storeBigEndian64(keyBytes, key);
  PackedSchedule ks;
  packedSchedule(ks, keyBytes);
  // The register ends where it began: the rotations of the sixteen rounds add up to 28.
  const uint64_t cd = permute(kPackedPC1, key, 64);
  for (int i = 0; i < 56; ++i) g_work.cd[i] = static_cast<unsigned char>((cd >> (55 - i)) & 1u);
  for (int round = 0; round < 16; ++round) {
    for (int m = 0; m < 48; ++m) {
      g_work.roundKeys[round][m] = static_cast<unsigned char>((ks.roundKey[round] >> (8 * (m / 6) + 5 - m % 6)) & 1u);
    }
  }
  crypto_wipe(&ks, sizeof ks);
  crypto_wipe(keyBytes, sizeof keyBytes);
}

void DES_setkey(const unsigned char key[8]) {
  for (int i = 0; i < 64; ++i) g_work.keyBits[i] = static_cast<unsigned char>(getbit(key, static_cast<des_bit_number>(i)));
  getsubkey();
}

void DES(int mode, const unsigned char input[8], const unsigned char key[8], unsigned char output[8]) {
  std::memcpy(deskey, key, sizeof deskey);
  PackedSchedule ks;
  packedSchedule(ks, deskey);
  packedBlock(ks, mode == DES_MODE_DECRYPT, input, output);

  // Nothing of the key stays behind, in the schedule or in the work area.
  crypto_wipe(&ks, sizeof ks);
  crypto_wipe(&g_work, sizeof g_work);
  crypto_wipe(deskey, sizeof deskey);
}

void TriDes(int mode, const unsigned char input[8], const unsigned char key[16], unsigned char output[8]) {
  if (mode != DES_MODE_ENCRYPT && mode != DES_MODE_DECRYPT) {
    std::memset(output, 0, 8);
    return;
  }
  // E(K1) D(K2) E(K1) or D(K1) E(K2) D(K1), each key scheduled once.
  const bool decrypt = mode == DES_MODE_DECRYPT;
  PackedSchedule k1, k2;
  packedSchedule(k1, key);
  packedSchedule(k2, key + 8);
  packedBlock(k1, decrypt, input, output);
  packedBlock(k2, !decrypt, output, output);
  packedBlock(k1, decrypt, output, output);
  crypto_wipe(&k1, sizeof k1);
  crypto_wipe(&k2, sizeof k2);
  crypto_wipe(&g_work, sizeof g_work);
}

}  // extern "C"
