#include "steps/shared/RiskAmounts.h"

#include "steps/shared/RiskTagAccess.h"
#include "store/EMVDataControl.h"

uint64_t bcd12_to_u64(const uint8_t field[6]) {
  uint64_t value = 0;
  for (int i = 0; i < 6; ++i) {
    value = value * 10 + (field[i] >> 4);
    value = value * 10 + (field[i] & 0x0F);
  }
  return value;
}

uint64_t amountAuthorised(const EMVDataControl& data) {
  uint8_t bcd[6];
  if (data.getTagLength(TAG_9F02) == sizeof bcd && data.getTagData(TAG_9F02, bcd, sizeof bcd) == sizeof bcd) {
    return bcd12_to_u64(bcd);
  }
  return tagBigEndian4(data, TAG_81);
}
