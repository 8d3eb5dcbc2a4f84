#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// What the kernel decides but a test or a host must be able to steer: file and device paths, the
// clocks, sleeping and the operating system's random source. The defaults are the product's; tests
// swap single members through tests/support/ScopedKernelEnvironment.h.
struct KernelEnvironment {
  std::string transactionLogPath = "/sdcard/emv.log";
  std::string tornLogPath = "/sdcard/torn.log";

  time_t (*wallClock)(time_t*) = ::time;     // dates and seeds
  clock_t (*cpuClock)() = ::clock;           // timing probes
  // Microseconds of a monotonic wall clock: waits for the card count, changes of the date do not.
  uint64_t (*monotonicMicros)() = defaultMonotonicMicros;
  void (*sleepMicros)(unsigned micros) = defaultSleepMicros;

  // Fills n bytes from the operating system's cryptographic generator; false when it cannot.
  bool (*osRandom)(uint8_t* out, size_t n) = defaultOsRandom;

  static void defaultSleepMicros(unsigned micros);
  static uint64_t defaultMonotonicMicros();
  static bool defaultOsRandom(uint8_t* out, size_t n);
};

// The one environment of the process.
KernelEnvironment& kernelEnvironment();
