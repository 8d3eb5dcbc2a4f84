/*
 * Supplies the default sleep and random source and the single environment object shared by the
 * process.
 */
#include "common/KernelEnvironment.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

void KernelEnvironment::defaultSleepMicros(unsigned micros) { usleep(micros); }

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
