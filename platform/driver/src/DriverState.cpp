/*
 * Holds the process-wide state that the driver calls share, and wipes key bytes before they are
 * replaced or freed. takeFailure and resetLocked change that state under the caller's lock.
 * waitIdle must be called without the lock, because queued tasks need it to finish.
 */
#include "DriverState.h"

#include <openssl/crypto.h>

namespace tvx {

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) {
    // Cleansed before the assignment, which may free the old buffer with the key bytes still in
    // it.
    wipe();
    bytes_ = other.bytes_;
  }
  return *this;
}

void SecretBytes::wipe() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

DriverState& driverState() {
  static DriverState* state = new DriverState;
  return *state;
}

bool DriverState::takeFailure(int op, int defaultResult, int& result) {
  auto it = failures.find(op);
  if (it == failures.end() || it->second.remaining == 0) return false;
  result = it->second.result != 0 ? it->second.result : defaultResult;
  // Only a positive count goes down: with 2 armed, two calls fail and the entry goes, while -1
  // stays until cleared.
  if (it->second.remaining > 0 && --it->second.remaining == 0) failures.erase(it);
  return true;
}

void DriverState::resetLocked() {
  contact = ContactState{};
  const uint64_t generation = contactless.searchGeneration + 1;
  contactless = ContactlessState{};
  contactless.searchGeneration = generation;  // delayed reports of the old search stay void
  pinpad = PinpadState{};
  msr = MsrState{};
  leds = LedState{};
  random = RandomState{};
  failures.clear();
  contactMemory = {};
  contactlessMemory = ContactlessMemoryCard{};
  recorder.clear();
  recorder.enable(true);
}

bool DriverState::waitIdle(std::chrono::milliseconds timeout) {
  const auto deadline = EventThread::Clock::now() + timeout;
  // A callback may cause work on another driver thread, so idle means all idle in one pass.
  for (;;) {
    bool waited = false;
    for (EventThread* thread : {&contactThread, &contactlessThread, &pinpadThread, &msrThread}) {
      if (thread->idleNow()) continue;
      if (!thread->waitIdle(deadline)) return false;
      waited = true;
    }
    if (!waited) return true;
  }
}

}  // namespace tvx
