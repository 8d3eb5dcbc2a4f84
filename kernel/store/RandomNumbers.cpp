#include "store/RandomNumbers.h"

#include <cstdlib>
#include <cstring>

#include "common/KernelEnvironment.h"

namespace {

long lowTimeBits() { return static_cast<long>(kernelEnvironment().wallClock(nullptr) & 0xFFFF); }

uint16_t draw16() { return static_cast<uint16_t>(lrand48() & 0xFFFF); }

}  // namespace

void random_fill4(uint8_t out[4], int seedAddend) {
  srand48(seedAddend + lowTimeBits());
  const uint16_t first = draw16();
  const uint16_t second = draw16();
  out[0] = static_cast<uint8_t>(first);
  out[1] = static_cast<uint8_t>(first >> 8);
  out[2] = static_cast<uint8_t>(second);
  out[3] = static_cast<uint8_t>(second >> 8);
}

void random_un_digits(uint8_t out[4], int nUN) {
  std::memset(out, 0, 4);
  if (nUN <= 0) return;
  if (nUN > 8) nUN = 8;
  srand48(lowTimeBits());
  // Groups of four digits from the right: bytes 2-3, then bytes 0-1.
  for (int group = 0; group * 4 < nUN; ++group) {
    unsigned digits = draw16() % 10000u;
    uint8_t* pair = out + 2 - 2 * group;
    pair[1] = static_cast<uint8_t>(((digits / 10 % 10) << 4) | (digits % 10));
    pair[0] = static_cast<uint8_t>(((digits / 1000 % 10) << 4) | (digits / 100 % 10));
  }
  // Leading digits beyond nUN are 0: clear 8 - nUN nibbles from the left.
  for (int nibble = 0; nibble < 8 - nUN; ++nibble) {
    uint8_t& b = out[nibble / 2];
    b = (nibble % 2 == 0) ? static_cast<uint8_t>(b & 0x0F) : static_cast<uint8_t>(b & 0xF0);
  }
}
