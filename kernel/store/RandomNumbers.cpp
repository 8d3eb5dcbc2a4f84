#include "store/RandomNumbers.h"

#include <cstdlib>
#include <cstring>

#include "common/KernelEnvironment.h"

namespace {

long lowTimeBits() { return static_cast<long>(kernelEnvironment().wallClock(nullptr) & 0xFFFF); }

// 16-bit draws: the operating system's generator, or the clock-seeded 48-bit generator when the
// former fails (seeded once, on the first draw that needs it).
class Draws {
 public:
  explicit Draws(long seed) : seed_(seed) {}

  uint16_t next() {
    uint8_t bytes[2];
    if (!fallback_ && kernelEnvironment().osRandom(bytes, sizeof bytes)) {
      return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    }
    if (!fallback_) {
      fallback_ = true;
      srand48(seed_);
    }
    return static_cast<uint16_t>(lrand48() & 0xFFFF);
  }

 private:
  long seed_;
  bool fallback_ = false;
};

}  // namespace

void random_fill4(uint8_t out[4], int seedAddend) {
  Draws draws(seedAddend + lowTimeBits());
  const uint16_t first = draws.next();
  const uint16_t second = draws.next();
  out[0] = static_cast<uint8_t>(first);
  out[1] = static_cast<uint8_t>(first >> 8);
  out[2] = static_cast<uint8_t>(second);
  out[3] = static_cast<uint8_t>(second >> 8);
}

void random_un_digits(uint8_t out[4], int nUN) {
  std::memset(out, 0, 4);
  if (nUN <= 0) return;
  if (nUN > 8) nUN = 8;
  Draws draws(lowTimeBits());
  // Groups of four digits from the right: bytes 2-3, then bytes 0-1.
  for (int group = 0; group * 4 < nUN; ++group) {
    unsigned digits = draws.next() % 10000u;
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
