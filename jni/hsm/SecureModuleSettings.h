#pragma once

#include <cstddef>

// What the secure-module bridge takes from its surroundings rather than from its code.
struct SecureModuleSettings {
  // Where the wrapper library is on the terminal.
  const char* wrapperPath = "/system/lib/libvaultcore.so";
  // The key-object password comes from the process environment under this name (the application
  // sets it before it saves or deletes the key object); it is never built in.
  const char* keyObjectPasswordVariable = "HSM_KEY_OBJECT_PASSWORD";
};

const SecureModuleSettings& secureModuleSettings();

// The key-object password: exactly kKeyObjectPasswordLength characters, copied NUL-terminated into
// out (capacity at least kKeyObjectPasswordLength + 1). False, with out zeroed, when the setting is
// absent or not of that length.
constexpr int kKeyObjectPasswordLength = 8;
bool keyObjectPassword(char* out, size_t capacity);
