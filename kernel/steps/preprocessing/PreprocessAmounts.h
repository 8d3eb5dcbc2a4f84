#pragma once

#include <cstdint>
#include <cstring>

#include "store/EMVDataControl.h"

// The authorised amount 9F02 as the reader-limit checks compare it: a value of 1 to 6 bytes copied to
// the start of a 6-byte zero buffer, six zero bytes otherwise.
inline void authorisedAmountBcd(const EMVDataControl* data, uint8_t out[6]) {
  std::memset(out, 0, 6);
  const uint16_t length = data->getTagLength(TAG_9F02);
  if (length < 1 || length > 6) return;
  uint8_t value[6];
  if (data->getTagData(TAG_9F02, value, sizeof value) == length) std::memcpy(out, value, length);
}
