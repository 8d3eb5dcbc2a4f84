#pragma once

#include <cstdint>

// Amounts of 12 BCD digits (6 bytes, EMV 4.3 Book 3 Annex A format n 12) reach 999 999 999 999,
// which does not fit 32 bits; they are compared as 64-bit numbers.

// The value of the 12 digits; a nibble above 9 counts as its own value in its position, so the
// result stays defined for a malformed field and never exceeds 15 * (10^12 - 1) / 9.
uint64_t bcd12_to_u64(const uint8_t field[6]);

class EMVDataControl;

// The amount authorised as the risk and CVM decisions compare it: 9F02 (exact for every amount the
// application can set) when it holds its 6 bytes, else the binary 81; 0 when neither is present.
uint64_t amountAuthorised(const EMVDataControl& data);
