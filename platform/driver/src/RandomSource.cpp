// Stand-in secure module's random numbers, reached through the service library: the operating
// system's random bytes, or a fixed sequence for replay.

#include <sys/random.h>

#include "CallFormat.h"
#include "DriverErrors.h"
#include "DriverState.h"
#include "ServiceHooks.h"

namespace {

constexpr int kNotOpen = tvx::driverError(tvx::kSecureModule, EBADF);
constexpr int kBadArgument = tvx::driverError(tvx::kSecureModule, EINVAL);
constexpr int kNoDevice = tvx::driverError(tvx::kSecureModule, ENODEV);
constexpr int kFailure = tvx::driverError(tvx::kSecureModule, EIO);

// getrandom may deliver fewer bytes than asked, so the loop asks for the rest: after 256 of 300
// bytes, the next call wants 44 at offset 256.
bool osRandom(uint8_t* buffer, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = getrandom(buffer + done, n - done, 0);
    if (got < 0) {
      // A signal came before any byte was delivered; done is unchanged, so the same request is
      // repeated.
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

extern "C" {

int tvx_service_hsm_open(void) {
  tvx::DriverState& state = tvx::driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = 0;
  // When takeFailure returns true, result is the injected failure and no handle is used up.
  if (!state.takeFailure(TVX_SIM_OP_HSM_OPEN, kNoDevice, result)) {
    result = state.nextHandle++;
    state.random.openHandles[result] = 1;
  }
  state.recorder.add(tvx::fmt::call("hsm_open", {}, result));
  return result;
}

// Takes no handle: one open handle, whoever holds it, is enough. The checks run in order, so a
// closed module hides a bad argument, and a call refused by either check does not reach
// takeFailure.
int tvx_service_hsm_get_random_number(uint8_t* buffer, int n) {
  tvx::DriverState& state = tvx::driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  tvx::RandomState& random = state.random;
  int result = 0;
  if (random.openHandles.empty()) {
    result = kNotOpen;
  } else if (buffer == nullptr || n <= 0) {
    result = kBadArgument;
  } else if (!state.takeFailure(TVX_SIM_OP_HSM_RANDOM, kFailure, result)) {
    if (random.fixed.empty()) {
      result = osRandom(buffer, static_cast<size_t>(n)) ? n : kFailure;
    } else {
      for (int i = 0; i < n; ++i) {
        // The position carries over between calls. With the sequence 1, 2, 3 and n = 5 from
        // position 0, the buffer gets 1, 2, 3, 1, 2 and the next call starts at 3.
        buffer[i] = random.fixed[random.fixedPosition];
        random.fixedPosition = (random.fixedPosition + 1) % random.fixed.size();
      }
      result = n;
    }
  }
  // The bytes themselves stay out of the record: callers may use them as secrets.
  state.recorder.add(tvx::fmt::call("hsm_get_random_number", {tvx::fmt::ptr(buffer), tvx::fmt::num(n)}, result));
  return result;
}

int tvx_service_hsm_close(int handle) {
  tvx::DriverState& state = tvx::driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // erase returns how many entries it removed, so closing the same handle twice gives kNotOpen the
  // second time.
  const int result = state.random.openHandles.erase(handle) == 1 ? 0 : kNotOpen;
  state.recorder.add(tvx::fmt::call("hsm_close", {tvx::fmt::num(handle)}, result));
  return result;
}

}  // extern "C"
