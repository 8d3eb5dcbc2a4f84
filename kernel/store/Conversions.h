#pragma once

#include <cstdint>

#include "common/KernelExport.h"

// Number and digit conversions between binary, packed BCD (two digits a byte, high nibble first) and
// text. Lengths are in bytes unless said; a negative length counts as 0. No function writes more than
// the length it is given.

// The integer of the n rightmost digits of a packed BCD field of (n + 1) / 2 bytes (an odd n skips the
// high nibble of the first byte). Only the lowest 10 digits count; the sum wraps at 32 bits: for
// short fields (dates, counters). Amounts of 12 digits go through bcd_to_u64.
uint32_t bcd_to_int(const uint8_t* field, int digits);

// As bcd_to_int, exact for up to 19 digits (a 12-digit amount reaches 999 999 999 999); digits
// beyond the lowest 19 do not count.
uint64_t bcd_to_u64(const uint8_t* field, int digits);

// The value as packed BCD into length bytes, right-aligned; digits that do not fit are dropped.
void u64_to_bcd(uint8_t* out, int length, uint64_t value);

// The value as 10 packed BCD digits (5 bytes); out is zeroed and the last min(length, 5) of those bytes
// are written right-aligned. A signed value is taken as its unsigned 32-bit pattern. Returns out + length.
uint8_t* int_to_bcd(uint8_t* out, int length, const uint32_t* value);
uint8_t* int_to_bcd(uint8_t* out, int length, const int32_t* value);
uint8_t* u16_to_bcd(uint8_t* out, int length, const uint16_t* value);

// The value as 10 ASCII decimal digits; out is filled with '0' and the last min(length, 10) digits are
// written right-aligned. No NUL.
void int_to_digits(uint8_t* out, int length, const uint32_t* value);
void int_to_digits(uint8_t* out, int length, const int32_t* value);
void u16_to_digits(uint8_t* out, int length, const uint16_t* value);

// out is zeroed; the low min(length, 4) bytes of the value are written big-endian, right-aligned.
void uint_to_be_bytes(uint8_t* out, int length, const uint32_t* value);
void int_to_be_bytes(uint8_t* out, int length, const int32_t* value);

// The big-endian unsigned value of the bytes; only the last 4 count.
uint32_t be_bytes_to_uint(const uint8_t* bytes, int count);

// Two bytes as a 16-bit value: flag 0 big-endian (first byte high), any other flag little-endian.
uint16_t bytes_to_u16(const uint8_t* bytes, int flag);

// The decimal value of the bytes' low nibbles, the last byte being the units (ASCII digits or unpacked
// BCD); wraps at 32 bits.
uint32_t digits_to_int(const uint8_t* bytes, int count);

// Each byte as two upper-case hexadecimal characters, no NUL. Returns 2 * count, or -1 (nothing
// written) when capacity is below 2 * count.
int bin_to_hexstr(const uint8_t* bytes, int count, char* out, int capacity);

// The first n nibbles, high nibble of the first byte first, as upper-case hexadecimal; no NUL.
void nibbles_to_hex(char* out, const uint8_t* bytes, int nibbles);

// The n rightmost nibbles of (n + 1) / 2 bytes as upper-case hexadecimal (an odd n starts with the low
// nibble of the first byte), then a NUL. Returns the end of the characters (the NUL).
char* hex_str(char* out, const uint8_t* bytes, int nibbles);

// As hex_str without the NUL; returns the end of the characters.
extern "C" CHIPKERNEL_EXPORT char* hex_asc(char* out, const uint8_t* bytes, int nibbles);

// Packs n hexadecimal characters into (n + 1) / 2 bytes, which are zeroed first. 0-9, A-F, a-f as
// usual, '=' (the track-2 separator) as D, anything else as 0. For an odd n, flag 0 right-aligns
// (a 0 nibble in front) and any other flag left-aligns (the last low nibble stays 0).
// Returns (n + 1) / 2; -1 when n is odd and n / 2 is not below capacity; -2 when n is even and
// capacity is below n / 2 (and for a negative n).
int hexstr_to_bin(const char* text, int n, uint8_t* out, int capacity, int flag);

// The XOR of all the bytes (0 for none).
uint8_t calc_lrc(const uint8_t* bytes, int count);

int larger_of(int a, int b);
