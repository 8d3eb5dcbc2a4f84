// The terminal's PIN-pad key set for offline PIN entry, given by the application like every other
// terminal parameter: no key is built into the kernel.

#include "api/KernelApi.h"
#include "api/OfflinePinKeySetting.h"

#include <cstring>
#include <mutex>

#include "CryptoWipe.h"
#include "steps/cvm/OfflinePinKeys.h"

namespace {

std::mutex g_keysMutex;
OfflinePinKeySet g_keys;
bool g_configured = false;

bool loadConfiguredKeys(OfflinePinKeySet* out) {
  std::lock_guard<std::mutex> lock(g_keysMutex);
  if (!g_configured) return false;
  std::memcpy(out, &g_keys, sizeof g_keys);
  return true;
}

}  // namespace

namespace {

void replaceKeySet(const uint8_t* keySet) {
  static_assert(sizeof(OfflinePinKeySet) == kOfflinePinKeySetLength, "the key set record is 56 bytes");
  std::lock_guard<std::mutex> lock(g_keysMutex);
  crypto_wipe(&g_keys, sizeof g_keys);
  g_configured = keySet != nullptr;
  if (g_configured) {
    std::memcpy(&g_keys, keySet, sizeof g_keys);
    offlinePinSettings().loadKeySet = loadConfiguredKeys;
  }
}

}  // namespace

int setOfflinePinKeySetting(const uint8_t* value, int length) {
  if (length == 0) {
    replaceKeySet(nullptr);
    return 0;
  }
  if (value == nullptr || length != kOfflinePinKeySetLength) return -1;
  replaceKeySet(value);
  return 0;
}

// keySet: master key (16), user key enciphered under it (16), the master key's check value (16),
// the DES key that deciphers the PIN pad's blocks (8) — 56 bytes; null or length 0 removes the set.
// 0 done, -1 for any other length. The bytes are never logged; the old set is wiped.
int emv_set_offline_pin_keys(const uint8_t* keySet, int length) {
  return setOfflinePinKeySetting(keySet, keySet != nullptr ? length : 0);
}
