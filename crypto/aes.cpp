/*
 * Builds the AES substitution tables at compile time and runs AES-128 over buffers in place. The
 * constructor copies the tables into the object and expands the key into eleven round keys; both
 * directions then only read them. A block is rearranged from its column-ordered bytes into a
 * row-ordered state, put through ten rounds and arranged back. Decryption undoes the encryption
 * steps in reverse order with the same round keys. In longer buffers each block is transformed on
 * its own, with no chaining.
 */
#include "aes.h"

#include <cstring>

#include "CryptoWipe.h"

namespace {

// The S-box as FIPS-197 section 5.1.1 defines it: the multiplicative inverse in GF(2^8) followed
// by the affine transformation; built at compile time into constant tables.
constexpr unsigned char xtime(unsigned char a) {
  // A top bit shifted out stands for x^8, which the field polynomial replaces by 0x1B: 0x80 gives
  // 0x1B, while 0x57 simply gives 0xAE.
  return static_cast<unsigned char>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

// Adds up the doublings of a selected by the bits of b, lowest first: b = 3 gives a ^ xtime(a).
constexpr unsigned char gfMul(unsigned char a, unsigned char b) {
  unsigned char r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return r;
}

constexpr unsigned char rotl8(unsigned char x, int n) {
  return static_cast<unsigned char>((x << n) | (x >> (8 - n)));
}

struct SboxTables {
  unsigned char forward[256];
  unsigned char inverse[256];
};

constexpr SboxTables makeSboxTables() {
  SboxTables t{};
  for (int x = 0; x < 256; ++x) {
    // x^254 is the inverse of x (and 0 for 0).
    unsigned char inv = 1, base = static_cast<unsigned char>(x);
    // 254 is 11111110 in binary, so x^2, x^4 up to x^128 are multiplied in and x itself is
    // skipped. For x = 0 the first product is 0 and stays 0.
    for (int e = 254; e != 0; e >>= 1) {
      if (e & 1) inv = gfMul(inv, base);
      base = gfMul(base, base);
    }
    // For x = 1 the inverse is 1, the rotations combine to 0x1F, and 0x1F ^ 0x63 gives 0x7C.
    unsigned char s = static_cast<unsigned char>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^
                                                 rotl8(inv, 4) ^ 0x63);
    t.forward[x] = s;
    // The forward table is a permutation, so this fills each inverse entry exactly once; entry
    // 0x63 gets 0.
    t.inverse[s] = static_cast<unsigned char>(x);
  }
  return t;
}

constexpr SboxTables kSboxTables = makeSboxTables();
static_assert(kSboxTables.forward[0x00] == 0x63 && kSboxTables.forward[0x53] == 0xED,
              "FIPS-197 S-box examples");

const unsigned char kRoundConstants[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

}  // namespace

// Multiplies a byte by a constant of up to four bits in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
static unsigned char gfMultiply(unsigned char a, unsigned char constant) { return gfMul(a, constant); }

AesCipher::AesCipher(const unsigned char key[16]) {
  // The tables must be in place before expandKey, which reads m_sbox.
  std::memcpy(m_sbox, kSboxTables.forward, sizeof m_sbox);
  std::memcpy(m_invSbox, kSboxTables.inverse, sizeof m_invSbox);
  expandKey(key);
}

AesCipher::~AesCipher() { crypto_wipe(m_roundKeys, sizeof m_roundKeys); }

// FIPS-197 section 5.2, on columns; each round key is then stored row by row.
void AesCipher::expandKey(const unsigned char key[16]) {
  unsigned char w[44][4];
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) w[c][r] = key[4 * c + r];
  }
  // 44 words make eleven round keys of four words; the first four are the key itself.
  for (int i = 4; i < 44; ++i) {
    unsigned char temp[4] = {w[i - 1][0], w[i - 1][1], w[i - 1][2], w[i - 1][3]};
    // i / 4 - 1 runs from 0 to 9 here, one round constant for each derived round key.
    if (i % 4 == 0) {
      // Kept aside because temp[0] is overwritten before temp[3] needs its old value.
      unsigned char first = temp[0];
      temp[0] = static_cast<unsigned char>(m_sbox[temp[1]] ^ kRoundConstants[i / 4 - 1]);
      temp[1] = m_sbox[temp[2]];
      temp[2] = m_sbox[temp[3]];
      temp[3] = m_sbox[first];
    }
    for (int r = 0; r < 4; ++r) w[i][r] = w[i - 4][r] ^ temp[r];
  }
  for (int round = 0; round < 11; ++round) {
    for (int c = 0; c < 4; ++c) {
      // Storing in the layout of the state lets addRoundKey combine the two index by index.
      for (int r = 0; r < 4; ++r) m_roundKeys[round][4 * r + c] = w[4 * round + c][r];
    }
  }
  crypto_wipe(w, sizeof w);
}

void AesCipher::addRoundKey(unsigned char state[16], int round) const {
  for (int i = 0; i < 16; ++i) state[i] ^= m_roundKeys[round][i];
}

void AesCipher::subBytes(unsigned char state[16]) const {
  for (int i = 0; i < 16; ++i) state[i] = m_sbox[state[i]];
}

void AesCipher::invSubBytes(unsigned char state[16]) const {
  for (int i = 0; i < 16; ++i) state[i] = m_invSbox[state[i]];
}

void AesCipher::shiftRows(unsigned char state[16]) {
  // Row 0 does not move. Row 1 holding a b c d becomes b c d a, built in a copy so that no byte is
  // overwritten before it is read.
  for (int r = 1; r < 4; ++r) {
    unsigned char row[4];
    for (int c = 0; c < 4; ++c) row[c] = state[4 * r + (c + r) % 4];
    std::memcpy(state + 4 * r, row, 4);
  }
}

void AesCipher::invShiftRows(unsigned char state[16]) {
  for (int r = 1; r < 4; ++r) {
    unsigned char row[4];
    // The offset is on the destination side here, so b c d a in row 1 returns to a b c d.
    for (int c = 0; c < 4; ++c) row[(c + r) % 4] = state[4 * r + c];
    std::memcpy(state + 4 * r, row, 4);
  }
}

void AesCipher::mixColumns(unsigned char state[16]) {
  for (int c = 0; c < 4; ++c) {
    // All four bytes are read first, since each output byte depends on the whole column.
    unsigned char a0 = state[c], a1 = state[4 + c], a2 = state[8 + c], a3 = state[12 + c];
    state[c] = gfMultiply(a0, 2) ^ gfMultiply(a1, 3) ^ a2 ^ a3;
    state[4 + c] = a0 ^ gfMultiply(a1, 2) ^ gfMultiply(a2, 3) ^ a3;
    state[8 + c] = a0 ^ a1 ^ gfMultiply(a2, 2) ^ gfMultiply(a3, 3);
    state[12 + c] = gfMultiply(a0, 3) ^ a1 ^ a2 ^ gfMultiply(a3, 2);
  }
}

void AesCipher::invMixColumns(unsigned char state[16]) {
  for (int c = 0; c < 4; ++c) {
    unsigned char a0 = state[c], a1 = state[4 + c], a2 = state[8 + c], a3 = state[12 + c];
    // These factors invert the 2, 3, 1, 1 of mixColumns. Either set XORs to 1, so a column of four
    // equal bytes passes through both unchanged.
    state[c] = gfMultiply(a0, 0x0E) ^ gfMultiply(a1, 0x0B) ^ gfMultiply(a2, 0x0D) ^ gfMultiply(a3, 0x09);
    state[4 + c] = gfMultiply(a0, 0x09) ^ gfMultiply(a1, 0x0E) ^ gfMultiply(a2, 0x0B) ^ gfMultiply(a3, 0x0D);
    state[8 + c] = gfMultiply(a0, 0x0D) ^ gfMultiply(a1, 0x09) ^ gfMultiply(a2, 0x0E) ^ gfMultiply(a3, 0x0B);
    state[12 + c] = gfMultiply(a0, 0x0B) ^ gfMultiply(a1, 0x0D) ^ gfMultiply(a2, 0x09) ^ gfMultiply(a3, 0x0E);
  }
}

void AesCipher::encryptBlock(unsigned char block[16]) {
  unsigned char state[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) state[4 * r + c] = block[r + 4 * c];
  }
  addRoundKey(state, 0);
  for (int round = 1; round < 10; ++round) {
    subBytes(state);
    shiftRows(state);
    mixColumns(state);
    addRoundKey(state, round);
  }
  // The last round has no mixColumns, so decryptBlock starts without an inverse for it.
  subBytes(state);
  shiftRows(state);
  addRoundKey(state, 10);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) block[r + 4 * c] = state[4 * r + c];
  }
  crypto_wipe(state, sizeof state);
}

void AesCipher::decryptBlock(unsigned char block[16]) {
  unsigned char state[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) state[4 * r + c] = block[r + 4 * c];
  }
  addRoundKey(state, 10);
  for (int round = 9; round >= 1; --round) {
    invShiftRows(state);
    invSubBytes(state);
    // The round key comes off before invMixColumns because encryption added it after mixColumns;
    // swapping the two would need transformed round keys.
    addRoundKey(state, round);
    invMixColumns(state);
  }
  invShiftRows(state);
  invSubBytes(state);
  addRoundKey(state, 0);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) block[r + 4 * c] = state[4 * r + c];
  }
  crypto_wipe(state, sizeof state);
}

void AesCipher::encrypt(unsigned char* buffer, int length) {
  // A 20-character text gives 21, so two blocks are enciphered, including the bytes that follow
  // the terminator up to position 31.
  if (length == 0) length = static_cast<int>(std::strlen(reinterpret_cast<const char*>(buffer))) + 1;
  for (int offset = 0; offset < length; offset += 16) encryptBlock(buffer + offset);
}

void AesCipher::decrypt(unsigned char* buffer, int length) {
  // A length of 0 does nothing here: enciphered bytes may contain zeros, so their length cannot be
  // found by searching for a terminator.
  for (int offset = 0; offset < length; offset += 16) decryptBlock(buffer + offset);
}
