#include "steps/cvm/OfflinePinKeys.h"

#include "CryptoWipe.h"

OfflinePinSettings& offlinePinSettings() {
  static OfflinePinSettings settings;
  return settings;
}

ScopedOfflinePinKeys::ScopedOfflinePinKeys() : keys_{}, loaded_(false) {
  bool (*load)(OfflinePinKeySet*) = offlinePinSettings().loadKeySet;
  loaded_ = load != nullptr && load(&keys_);
  if (!loaded_) crypto_wipe(&keys_, sizeof keys_);
}

ScopedOfflinePinKeys::~ScopedOfflinePinKeys() { crypto_wipe(&keys_, sizeof keys_); }
