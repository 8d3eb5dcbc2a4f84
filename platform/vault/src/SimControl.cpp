// The control interface of vault_sim.h over the engine's state.

#include "VaultState.h"
#include "vault_sim.h"

#include <openssl/x509.h>

#include <algorithm>
#include <cstring>

// C linkage keeps the exported names unmangled so they can be looked up by plain name, and default
// visibility keeps them in the dynamic symbol table even when the library is built with hidden
// symbols.
#define VAULT_SIM_EXPORT extern "C" __attribute__((visibility("default")))

using vault::State;

namespace {

// Holds the state mutex for the life of the object, so a value in a return statement is read
// before the lock goes. The mutex is not recursive: a function that holds a Locked must not
// construct a vault::Call or call an engine function that does, or it would deadlock on itself.
class Locked {
 public:
  Locked() : lock_(vault::stateMutex()) {}
  State& state() { return vault::unlockedState(); }

 private:
  std::lock_guard<std::mutex> lock_;
};

}  // namespace

VAULT_SIM_EXPORT void vault_sim_reset(void) {
  Locked l;
  State& s = l.state();
  s.clearSecrets();
  s.open = false;
  s.tamperStatus = 0;
  s.sensorMask = 0;
  // Resetting the optional frees the string without overwriting it, so the code is wiped first.
  if (s.resetCode) vault::wipe(*s.resetCode);
  s.resetCode.reset();
  s.failures.clear();
  s.fixedRandom.clear();
  s.fixedRandomPos = 0;
  s.record.clear();
}

// A positive count fails that many calls of fn, a negative one is never used up, and zero disarms
// it. With count 2 the next two calls fail and the third runs normally. Arming again replaces the
// earlier entry, and a result of 0 is turned into EIO when the failure is delivered.
VAULT_SIM_EXPORT int vault_sim_fail_next(int fn, int count, int result) {
  if (fn < VAULT_SIM_FN_OPEN || fn > VAULT_SIM_FN_COUNT) return -1;
  Locked l;
  if (count == 0) {
    l.state().failures.erase(fn);
  } else {
    l.state().failures[fn] = vault::Failure{count, result};
  }
  return 0;
}

VAULT_SIM_EXPORT void vault_sim_set_tamper_status(int status) {
  Locked l;
  l.state().tamperStatus = status;
}

VAULT_SIM_EXPORT int vault_sim_sensor_mask(void) {
  Locked l;
  return l.state().sensorMask;
}

VAULT_SIM_EXPORT void vault_sim_set_reset_code(const char* code) {
  Locked l;
  State& s = l.state();
  if (s.resetCode) vault::wipe(*s.resetCode);
  s.resetCode.reset();
  // Null leaves no code set, while an empty string is stored as a code that is present but has no
  // characters.
  if (code != nullptr) s.resetCode = std::string(code);
}

VAULT_SIM_EXPORT int vault_sim_random_fixed(const uint8_t* bytes, int length) {
  if (bytes == nullptr || length <= 0) return -1;
  Locked l;
  l.state().fixedRandom.assign(bytes, bytes + length);
  // The position belongs to the previous sequence, so it goes back to the start whenever the bytes
  // are replaced.
  l.state().fixedRandomPos = 0;
  return 0;
}

VAULT_SIM_EXPORT void vault_sim_random_os(void) {
  Locked l;
  l.state().fixedRandom.clear();
  l.state().fixedRandomPos = 0;
}

VAULT_SIM_EXPORT int vault_sim_is_open(void) {
  Locked l;
  return l.state().open ? 1 : 0;
}

VAULT_SIM_EXPORT int vault_sim_key_pair_bits(const char* keyLabel) {
  Locked l;
  vault::KeyPair* pair = vault::findKeyPair(l.state(), keyLabel);
  return pair != nullptr ? EVP_PKEY_get_bits(pair->key.get()) : -1;
}

VAULT_SIM_EXPORT int vault_sim_sym_key_length(int keyType, int keyIndex) {
  Locked l;
  vault::SymmetricKey* key = vault::findSymmetricKey(l.state(), keyType, keyIndex);
  return key != nullptr ? static_cast<int>(key->key.size()) : -1;
}

// Writes the key as a DER SubjectPublicKeyInfo and returns its length. A buffer that is too small
// gets -1 and no bytes.
VAULT_SIM_EXPORT int vault_sim_public_key(const char* keyLabel, uint8_t* out, int capacity) {
  Locked l;
  vault::KeyPair* pair = vault::findKeyPair(l.state(), keyLabel);
  if (pair == nullptr || out == nullptr) return -1;
  // With a null output i2d_PUBKEY only measures, which lets the capacity be checked before
  // anything is written.
  int n = i2d_PUBKEY(pair->key.get(), nullptr);
  if (n <= 0 || n > capacity) return -1;
  // i2d_PUBKEY advances the pointer it is given, so it gets a copy.
  unsigned char* p = out;
  return i2d_PUBKEY(pair->key.get(), &p);
}

// Returns -1 when no object has this id, 1 when the password matches and 0 when it is null or
// different. The label, type and length are filled in even when the answer is 0.
VAULT_SIM_EXPORT int vault_sim_object(const char* id, const char* password, char* label, int labelCapacity,
                                      int* objectType, int* dataLength) {
  if (id == nullptr) return -1;
  Locked l;
  for (const vault::KeyObject& o : l.state().objects) {
    if (o.id != id) continue;
    if (label != nullptr && labelCapacity > 0) {
      // One byte is kept for the NUL: a capacity of 8 takes at most 7 characters of the label.
      size_t n = std::min(o.label.size(), static_cast<size_t>(labelCapacity - 1));
      std::memcpy(label, o.label.data(), n);
      label[n] = '\0';
    }
    if (objectType != nullptr) *objectType = o.type;
    if (dataLength != nullptr) *dataLength = static_cast<int>(o.data.size());
    return password != nullptr && o.password == password ? 1 : 0;
  }
  return -1;
}

VAULT_SIM_EXPORT int vault_sim_record_count(void) {
  Locked l;
  return static_cast<int>(l.state().record.size());
}

// Returns the full length of the line even when the copy is cut, so a caller can detect
// truncation: a 25-character line read with capacity 10 gives 9 characters, a NUL and the result
// 25. Index 0 is the oldest line still held, and indices shift down once the record is full and
// drops its front.
VAULT_SIM_EXPORT int vault_sim_record_line(int index, char* buffer, int capacity) {
  Locked l;
  const auto& record = l.state().record;
  if (index < 0 || static_cast<size_t>(index) >= record.size() || buffer == nullptr || capacity <= 0) return -1;
  const std::string& line = record[static_cast<size_t>(index)];
  size_t n = std::min(line.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(buffer, line.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(line.size());
}

VAULT_SIM_EXPORT void vault_sim_record_clear(void) {
  Locked l;
  l.state().record.clear();
}
