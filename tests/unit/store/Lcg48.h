#pragma once

#include <cstdint>

// The 48-bit linear congruential generator behind srand48/lrand48, as POSIX defines it:
// X(n+1) = (0x5DEECE66D * X(n) + 0xB) mod 2^48, seeded with (seed << 16) | 0x330E; lrand48 returns
// the high 31 bits. Written out here so the expected bytes do not come from the code under test.
class Lcg48 {
 public:
  explicit Lcg48(long seed) : x_(((static_cast<uint64_t>(seed) & 0xFFFFFFFFu) << 16) | 0x330E) {}
  long next() {
    x_ = (0x5DEECE66DULL * x_ + 0xB) & ((1ULL << 48) - 1);
    return static_cast<long>(x_ >> 17);
  }

 private:
  uint64_t x_;
};
