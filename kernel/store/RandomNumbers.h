#pragma once

#include <cstdint>

// Random numbers for the steps: drawn from the operating system's cryptographic generator
// (kernelEnvironment().osRandom). Only when that generator fails do they fall back to the
// process-wide 48-bit generator (srand48 / lrand48), seeded from the wall clock as before.

// Four random bytes. Fallback: seeds with seedAddend + the low 16 bits of the time in seconds, then
// draws twice: bytes 0-1 are the low 16 bits of the first draw, bytes 2-3 those of the second, each
// little-endian.
void random_fill4(uint8_t out[4], int seedAddend);

// The PayPass numeric unpredictable number: out holds 8 packed BCD digits, of which the nUN (1 to 8)
// rightmost are random and the others 0. Each group of four digits, from the right, is the last four
// decimal digits of one 16-bit draw (fallback: seeded with the low 16 bits of the time).
// out is written whole; an nUN of 0 or less leaves 8 zero digits, above 8 counts as 8.
void random_un_digits(uint8_t out[4], int nUN);
