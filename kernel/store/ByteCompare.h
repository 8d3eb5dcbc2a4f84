#pragma once

#include <cstdint>

// 1 when the pattern occurs anywhere in the window [start, start + windowLength) of buffer, else 0
// (and 0 when either length is 0 or less). Overlapping candidates count: 9F 37 is found in 9F 9F 37.
int find_bytes(const uint8_t* buffer, int start, int windowLength, const uint8_t* pattern, int patternLength);

// 1 when the second date is not later than the first, else 0. Dates are packed BCD (YY, YYMM or
// YYMMDD; length 1 to 3) at first + firstPos and second + secondPos. YY up to 49 is in the 2000s,
// above in the 1900s. 0 for a length outside 1 to 3.
int date_not_after(const uint8_t* first, int firstPos, const uint8_t* second, int secondPos, int length);
