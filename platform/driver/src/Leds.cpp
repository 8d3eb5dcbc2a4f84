// Stand-in LEDs: on and off per LED while the LED device is open.

#include "CallFormat.h"
#include "DriverErrors.h"
#include "DriverState.h"

namespace {

// Module 5 gives 5 << 16 = 327680, so EBADF (9 on Linux) makes this -327689.
constexpr int kNotOpen = tvx::driverError(tvx::kLeds, EBADF);
constexpr int kBadArgument = tvx::driverError(tvx::kLeds, EINVAL);

// A closed device is reported before a bad index, and a refused call changes no LED but is still
// recorded. Valid indices are 0 to 7.
int setLed(const char* name, int led, bool lit) {
  tvx::DriverState& state = tvx::driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = 0;
  if (!state.leds.open) {
    result = kNotOpen;
  } else if (led < 0 || led >= tvx::LedState::kCount) {
    result = kBadArgument;
  } else {
    state.leds.lit[static_cast<size_t>(led)] = lit;
  }
  state.recorder.add(tvx::fmt::call(name, {tvx::fmt::num(led)}, result));
  return result;
}

}  // namespace

extern "C" {

int led_open(void) {
  tvx::DriverState& state = tvx::driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Opening twice succeeds, and the lit flags are left as they were.
  state.leds.open = true;
  state.recorder.add(tvx::fmt::call("led_open", {}, 0));
  return 0;
}

int led_on(int led) { return setLed("led_on", led, true); }

int led_off(int led) { return setLed("led_off", led, false); }

// The LEDs keep their state; closing only ends access.
int led_close(void) {
  tvx::DriverState& state = tvx::driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Taken before the flag is cleared, so a second close in a row returns kNotOpen.
  const int result = state.leds.open ? 0 : kNotOpen;
  state.leds.open = false;
  state.recorder.add(tvx::fmt::call("led_close", {}, result));
  return result;
}

}  // extern "C"
