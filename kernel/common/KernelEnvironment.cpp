#include "common/KernelEnvironment.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

void KernelEnvironment::defaultSleepMicros(unsigned micros) { usleep(micros); }

uint64_t KernelEnvironment::defaultMonotonicMicros() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

bool KernelEnvironment::defaultOsRandom(uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the rest is
    // requested again.
    ssize_t got = getrandom(out + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

KernelEnvironment& kernelEnvironment() {
  static KernelEnvironment environment;
  return environment;
}
