/*
 * Computes two 8-byte software MACs over a caller's buffer. Both entry points put their arguments
 * through one shared check, then fold the data block by block with the same XOR helper; they
 * differ in whether DES runs after each block or once at the end. The working block is wiped
 * before they return.
 */
#include "pinpad/MacFunctions.h"

#include "CryptoWipe.h"
#include "des.h"

#include <cstring>

namespace {

constexpr int kBlock = 8;

bool refused(const unsigned char* data, int length, const unsigned char* key, const unsigned char* out,
             int capacity) {
  return data == nullptr || key == nullptr || out == nullptr || length < 0 || capacity < kBlock;
}

// XORs block number index of the data (zero-filled past the end) into acc.
void xorBlock(const unsigned char* data, int length, int index, unsigned char acc[kBlock]) {
  const int start = index * kBlock;
  const int count = length - start < kBlock ? length - start : kBlock;
  for (int i = 0; i < count; ++i) acc[i] ^= data[start + i];
}

// Rounds up: 8 bytes give 15 / 8 = 1 block, 10 give 17 / 8 = 2, and 0 gives none, so empty data
// skips the loops.
int blockCount(int length) { return (length + kBlock - 1) / kBlock; }

}  // namespace

int calculate_mac_x99(const unsigned char* data, int length, const unsigned char* key, int,
                      unsigned char* out, int capacity) {
  if (refused(data, length, key, out, capacity)) return -1;
  unsigned char mac[kBlock] = {};
  for (int b = 0; b < blockCount(length); ++b) {
    xorBlock(data, length, b, mac);
    // Enciphers in place, so the next block is XORed into this ciphertext.
    DES(DES_MODE_ENCRYPT, mac, key, mac);
  }
  std::memcpy(out, mac, kBlock);
  crypto_wipe(mac, sizeof mac);
  return kBlock;
}

int calculate_mac_ecb(const unsigned char* data, int length, const unsigned char* key, int,
                      unsigned char* out, int capacity) {
  if (refused(data, length, key, out, capacity)) return -1;
  unsigned char acc[kBlock] = {};
  for (int b = 0; b < blockCount(length); ++b) xorBlock(data, length, b, acc);
  DES(DES_MODE_ENCRYPT, acc, key, out);
  crypto_wipe(acc, sizeof acc);
  return kBlock;
}
