/*
 * Turns six packed BCD bytes into a number, high digit first: 00 00 00 01 23 45 gives 12345.
 */
#include "steps/RiskAmounts.h"

uint64_t bcd12_to_u64(const uint8_t field[6]) {
  uint64_t value = 0;
  for (int i = 0; i < 6; ++i) {
    value = value * 10 + (field[i] >> 4);
    value = value * 10 + (field[i] & 0x0F);
  }
  return value;
}
