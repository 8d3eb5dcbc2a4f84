// The terminal's PIN-pad key set for offline PIN entry, given by the application like every other
// terminal parameter: no key is built into the kernel.

#include "api/KernelApi.h"

#include <cstring>
#include <mutex>

#include "CryptoWipe.h"
#include "steps/OfflinePinKeys.h"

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

// keySet: master key (16), user key enciphered under it (16), the master key's check value (16),
// the DES key that deciphers the PIN pad's blocks (8) — 56 bytes; null or length 0 removes the set.
// 0 done, -1 for any other length. The bytes are never logged; the old set is wiped.
int emv_set_offline_pin_keys(const uint8_t* keySet, int length) {
  static_assert(sizeof(OfflinePinKeySet) == 56, "the key set record is 56 bytes");
  if (keySet != nullptr && length != 0 && length != static_cast<int>(sizeof(OfflinePinKeySet))) return -1;
  std::lock_guard<std::mutex> lock(g_keysMutex);
  crypto_wipe(&g_keys, sizeof g_keys);
  g_configured = keySet != nullptr && length > 0;
  if (g_configured) {
    std::memcpy(&g_keys, keySet, sizeof g_keys);
    offlinePinSettings().loadKeySet = loadConfiguredKeys;
  }
  return 0;
}
