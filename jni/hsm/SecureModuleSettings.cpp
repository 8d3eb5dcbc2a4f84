/*
 * Hands out one shared settings object and reads the key-object password from the environment on
 * each call, copying it into the caller's buffer without keeping it here.
 */
#include "hsm/SecureModuleSettings.h"

#include <cstdlib>
#include <cstring>

const SecureModuleSettings& secureModuleSettings() {
  static const SecureModuleSettings settings;
  return settings;
}

bool keyObjectPassword(char* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return false;
  std::memset(out, 0, capacity);
  const char* value = std::getenv(secureModuleSettings().keyObjectPasswordVariable);
  if (value == nullptr || capacity <= static_cast<size_t>(kKeyObjectPasswordLength)) return false;
  // The scan goes one character past the limit, so a 9-character value counts as 9 and is refused,
  // not cut to 8.
  if (strnlen(value, kKeyObjectPasswordLength + 1) != static_cast<size_t>(kKeyObjectPasswordLength)) return false;
  std::memcpy(out, value, kKeyObjectPasswordLength);
  return true;
}
