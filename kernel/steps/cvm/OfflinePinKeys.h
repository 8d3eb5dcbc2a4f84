#pragma once

#include <cstdint>

// The PIN pad's key set for offline PIN entry. The kernel loads the master key (in the clear, with
// its check value) and the user key (enciphered under the master key) into the PIN pad, selects the
// user key for PIN blocks, and deciphers the PIN pad's blocks with single DES under pinBlockKey; the
// set is consistent when the user key the PIN pad recovers acts as single DES under pinBlockKey.
//
// The values belong to the terminal's configuration, never to the code: the kernel asks the
// settings below for them at each use, keeps them only for that use and wipes its copy after.
struct OfflinePinKeySet {
  uint8_t masterKey[16];
  uint8_t userKey[16];           // the PIN key enciphered under the master key
  uint8_t masterCheckValue[16];  // hexadecimal text of the master key enciphering eight zero bytes
  uint8_t pinBlockKey[8];        // single-DES key that deciphers the PIN pad's blocks
};

struct OfflinePinSettings {
  // Fills *out with the terminal's key set; false when none is configured. Null: none configured,
  // so offline PIN entry fails as when the PIN pad refuses its keys.
  bool (*loadKeySet)(OfflinePinKeySet* out) = nullptr;
};

OfflinePinSettings& offlinePinSettings();

// The key set for one use: loaded from the settings when made, wiped when it goes.
class ScopedOfflinePinKeys {
 public:
  ScopedOfflinePinKeys();
  ~ScopedOfflinePinKeys();
  ScopedOfflinePinKeys(const ScopedOfflinePinKeys&) = delete;
  ScopedOfflinePinKeys& operator=(const ScopedOfflinePinKeys&) = delete;

  // False when no key set is configured (the keys are then all zero).
  bool loaded() const { return loaded_; }
  const OfflinePinKeySet& keys() const { return keys_; }

 private:
  OfflinePinKeySet keys_;
  bool loaded_;
};
