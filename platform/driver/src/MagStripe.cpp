// Stand-in magnetic-stripe reader: the tracks of the last swipe and the swipe notifier, which is
// called on the reader's own thread.

#include "MagStripe.h"

#include <cstring>

#include "CallFormat.h"
#include "DriverErrors.h"

namespace tvx {
namespace {

// Module 2 gives 2 << 16 = 131072, so EBADF (9 on Linux) makes this -131081.
constexpr int kNotOpen = driverError(kMagStripe, EBADF);
constexpr int kBadArgument = driverError(kMagStripe, EINVAL);
constexpr int kNoDevice = driverError(kMagStripe, ENODEV);

// Runs on msrThread with the pair that was registered at the time of the swipe. The pair is
// compared again under the lock, because the notifier may have been removed or replaced while the
// task was queued.
void notify(MsrSwipeCallback callback, void* user) {
  DriverState& state = driverState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // Unregistered meanwhile: the swipe stays readable, the notice is dropped.
    if (state.msr.callback != callback || state.msr.user != user) return;
    state.recorder.add(fmt::callback("msr", {fmt::ptr(user)}));
  }
  // Called after the lock is released, so the callback can itself call the msr functions, which
  // take the same mutex.
  callback(user);
}

// The pointer refers into the shared state, so it may be used only while the caller holds the
// mutex.
const MsrTrack* track(const DriverState& state, int index) {
  if (index < 0 || index > 2) return nullptr;
  return &state.msr.tracks[static_cast<size_t>(index)];
}

}  // namespace

// Returns -1 when the reader is closed, 0 when the tracks are stored but nobody is registered, and
// 1 when a notice was queued. The tracks are stored before the notice is posted, so the callback
// can read them.
int swipeCard(DriverState& state, std::array<MsrTrack, 3> tracks) {
  if (!state.msr.open) return -1;
  state.msr.tracks = std::move(tracks);
  if (state.msr.callback == nullptr) return 0;
  MsrSwipeCallback callback = state.msr.callback;
  void* user = state.msr.user;
  // The pair is captured by value, since the registration can change before the task runs.
  state.msrThread.post([callback, user] { notify(callback, user); });
  return 1;
}

}  // namespace tvx

using tvx::driverState;
using tvx::DriverState;
namespace fmt = tvx::fmt;

extern "C" {

int msr_open(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = 0;
  // An armed failure leaves the open flag as it was and returns its code, or kNoDevice when none
  // was given.
  if (!state.takeFailure(TVX_SIM_OP_MSR_OPEN, tvx::kNoDevice, result)) state.msr.open = true;
  state.recorder.add(fmt::call("msr_open", {}, result));
  return result;
}

int msr_close(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Read before the state is replaced, which also drops the notifier; a notice still queued then
  // finds no match and is not delivered.
  const int result = state.msr.open ? 0 : tvx::kNotOpen;
  state.msr = tvx::MsrState{};  // the last swipe goes with the reader
  state.recorder.add(fmt::call("msr_close", {}, result));
  return result;
}

int msr_register_notifier(MsrSwipeCallback callback, void* user) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = 0;
  if (!state.msr.open) {
    result = tvx::kNotOpen;
  } else if (callback == nullptr) {
    result = tvx::kBadArgument;
  } else if (!state.takeFailure(TVX_SIM_OP_MSR_REGISTER, tvx::kNoDevice, result)) {
    // Reached only when no armed failure takes the call. A failure is asked for last, so calls
    // refused for other reasons do not use one up. A new registration replaces the previous one.
    state.msr.callback = callback;
    state.msr.user = user;
  }
  state.recorder.add(fmt::call("msr_register_notifier", {fmt::fn(callback != nullptr), fmt::ptr(user)}, result));
  return result;
}

int msr_unregister_notifier(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Succeeds even when the reader is closed or nothing was registered.
  state.msr.callback = nullptr;
  state.msr.user = nullptr;
  state.recorder.add(fmt::call("msr_unregister_notifier", {}, 0));
  return 0;
}

int msr_get_track_error(int index) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const tvx::MsrTrack* t = tvx::track(state, index);
  // A closed reader is reported before a bad index; valid indices are 0 to 2.
  const int result = !state.msr.open ? tvx::kNotOpen : t == nullptr ? tvx::kBadArgument : t->error;
  state.recorder.add(fmt::call("msr_get_track_error", {fmt::num(index)}, result));
  return result;
}

int msr_get_track_data_length(int index) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const tvx::MsrTrack* t = tvx::track(state, index);
  const int result = !state.msr.open        ? tvx::kNotOpen
                     : t == nullptr         ? tvx::kBadArgument
                                            : static_cast<int>(t->data.size());
  state.recorder.add(fmt::call("msr_get_track_data_length", {fmt::num(index)}, result));
  return result;
}

int msr_get_track_data(int index, uint8_t* buffer, int capacity) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const tvx::MsrTrack* t = tvx::track(state, index);
  int result;
  if (!state.msr.open) {
    result = tvx::kNotOpen;
  } else if (t == nullptr || buffer == nullptr || capacity < 0) {
    result = tvx::kBadArgument;
  } else {
    // A short buffer gets the first bytes and no error: 40 bytes of track with capacity 16 return
    // 16.
    const size_t count = std::min(t->data.size(), static_cast<size_t>(capacity));
    // Skipped for an empty track, whose data pointer may be null.
    if (count > 0) std::memcpy(buffer, t->data.data(), count);
    result = static_cast<int>(count);
  }
  state.recorder.add(fmt::call("msr_get_track_data", {fmt::num(index), fmt::ptr(buffer), fmt::num(capacity)}, result));
  return result;
}

}  // extern "C"
