#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Lcg48.h"
#include "support/LogCapture.h"
#include "support/ScopedKernelEnvironment.h"
#include "store/RandomNumbers.h"
#include "store/TimingProbes.h"

namespace {

time_t g_now = 0;
time_t fixedTime(time_t* out) {
  if (out) *out = g_now;
  return g_now;
}

bool failingOsRandom(uint8_t*, size_t) { return false; }

// Bytes 0x00, 0x01, 0x02 ... from a fixed "operating system" generator.
uint8_t g_nextByte = 0;
bool countingOsRandom(uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = g_nextByte++;
  return true;
}

TEST(Random, Fill4TakesTheOperatingSystemsBytes) {
  ScopedKernelEnvironment env;
  env->osRandom = countingOsRandom;
  g_nextByte = 0x40;
  uint8_t out[4];
  random_fill4(out, 7);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x40, 0x41, 0x42, 0x43}));
}

TEST(Random, UnpredictableNumberDigitsFromTheOperatingSystem) {
  ScopedKernelEnvironment env;
  env->osRandom = countingOsRandom;
  // Draws 0x0201 = 513 (digits 5 to 8) and 0x0403 = 1027 (digits 1 to 4).
  g_nextByte = 0x01;
  uint8_t out[4];
  random_un_digits(out, 8);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x10, 0x27, 0x05, 0x13}));
}

// Without the operating system's generator, the clock-seeded 48-bit generator stands in.
TEST(Random, Fill4FallbackSeedsWithAddendAndLowTimeBits) {
  ScopedKernelEnvironment env;
  env->wallClock = fixedTime;
  env->osRandom = failingOsRandom;
  g_now = 0x6543A1B2;  // low 16 bits 0xA1B2
  for (int addend : {0, 7, -3}) {
    SCOPED_TRACE(addend);
    // Only the low half of the clock enters the seed, so the 0x6543 above it must leave no trace.
    // For addend -3 the seed is 0xA1AF.
    Lcg48 lcg(addend + 0xA1B2);
    const long first = lcg.next();
    const long second = lcg.next();
    uint8_t out[4];
    random_fill4(out, addend);
    EXPECT_EQ(out[0], first & 0xFF);
    EXPECT_EQ(out[1], (first >> 8) & 0xFF);
    EXPECT_EQ(out[2], second & 0xFF);
    EXPECT_EQ(out[3], (second >> 8) & 0xFF);
  }
}

// Packs two decimal digits into one byte, 27 giving 0x27; the argument must be below 100.
uint8_t bcdPair(unsigned twoDigits) { return static_cast<uint8_t>(((twoDigits / 10) << 4) | (twoDigits % 10)); }

TEST(Random, UnpredictableNumberDigitsFallback) {
  ScopedKernelEnvironment env;
  env->wallClock = fixedTime;
  env->osRandom = failingOsRandom;
  g_now = 0x00012345;  // low 16 bits 0x2345
  Lcg48 lcg(0x2345);
  // The draws stand in separate statements because their order matters: the first one supplies the
  // right-hand digits.
  const unsigned right = static_cast<unsigned>(lcg.next() & 0xFFFF) % 10000;  // digits 5 to 8
  const unsigned left = static_cast<unsigned>(lcg.next() & 0xFFFF) % 10000;   // digits 1 to 4
  const uint8_t all[4] = {bcdPair(left / 100), bcdPair(left % 100), bcdPair(right / 100), bcdPair(right % 100)};

  struct Case {
    int nUN;
    std::vector<uint8_t> want;
  };
  // Digits fill from the right, so an odd count masks the high nibble of its leading byte: 3 keeps
  // one digit of all[2] and both of all[3].
  const Case cases[] = {
      {3, {0x00, 0x00, static_cast<uint8_t>(all[2] & 0x0F), all[3]}},
      {4, {0x00, 0x00, all[2], all[3]}},
      {6, {0x00, all[1], all[2], all[3]}},
      {7, {static_cast<uint8_t>(all[0] & 0x0F), all[1], all[2], all[3]}},
      {8, {all[0], all[1], all[2], all[3]}},
      {1, {0x00, 0x00, 0x00, static_cast<uint8_t>(all[3] & 0x0F)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nUN);
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // One set of expected draws serves every case, since each call has to reseed from the same
    // frozen clock.
    random_un_digits(out, c.nUN);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), c.want);
  }
  uint8_t none[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  random_un_digits(none, 0);
  EXPECT_EQ(std::vector<uint8_t>(none, none + 4), std::vector<uint8_t>(4, 0));
}

TEST(Random, UnpredictableNumberIsAlwaysDecimal) {
  ScopedKernelEnvironment env;
  env->wallClock = fixedTime;
  env->osRandom = failingOsRandom;
  // The loop variable is the fake clock itself, so each pass changes the fallback's seed; steps of
  // 7 give 429 seeds.
  for (g_now = 0; g_now < 3000; g_now += 7) {
    uint8_t out[4];
    random_un_digits(out, 8);
    for (uint8_t b : out) {
      ASSERT_LE(b >> 4, 9);
      ASSERT_LE(b & 0x0F, 9);
    }
  }
}

clock_t g_clock = 0;
clock_t fixedClock() { return g_clock; }

// Elapsed ticks are expected unscaled as microseconds, and the total of an id grows across start
// and stop pairs: 500, then 500 + 250 = 750.
TEST(Timing, ProbesAccumulateAndLog) {
  ScopedKernelEnvironment env;
  env->cpuClock = fixedClock;
  LogCapture log;
  timer_reset_all();
  g_clock = 1000;
  timer_start(0);
  EXPECT_TRUE(log.contains("time start begin id:[0]"));
  g_clock = 1500;
  timer_stop(0);
  EXPECT_TRUE(log.contains("time elapsed id:[0],[500,total:500] us"));
  g_clock = 2000;
  timer_start(0);
  g_clock = 2250;
  timer_stop(0);
  EXPECT_TRUE(log.contains("time elapsed id:[0],[250,total:750] us"));

  timer_reset_all();
  g_clock = 3000;
  timer_start(31);
  g_clock = 3100;
  timer_stop(31);
  EXPECT_TRUE(log.contains("time elapsed id:[31],[100,total:100] us"));
  g_clock = 3200;
  timer_stop(0);  // reset: start 0, total 0
  EXPECT_TRUE(log.contains("time elapsed id:[0],[3200,total:3200] us"));
}

TEST(Timing, IdsOutsideTheTableDoNothing) {
  ScopedKernelEnvironment env;
  env->cpuClock = fixedClock;
  LogCapture log;
  for (int id : {32, 40, -1}) {
    timer_start(id);
    timer_stop(id);
  }
  EXPECT_TRUE(log.records().empty());
}

}  // namespace
