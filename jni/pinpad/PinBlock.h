#pragma once

// Software PIN-block helpers of the older PIN-pad bridge library, exported under their C++ names.
// Single DES comes from the library's own copy of the kernel's DES code.

#define PINBLOCK_EXPORT __attribute__((visibility("default")))

// Packs count ASCII digits two to a byte into bcd; an odd last digit gets an F low nibble.
// Returns the bytes written, (count + 1) / 2, or -1 when capacity is smaller (nothing written).
PINBLOCK_EXPORT int asscii_to_bcd(const char* ascii, int count, unsigned char* bcd, int capacity);

// ISO 9564-1 format 0 (ANSI X9.8) PIN block, enciphered with single DES under the first 8 bytes of
// key (keyLength is not read). pan and pin are NUL-terminated ASCII digits; the PAN needs at least
// 12 digits and the PIN at most 14. Writes 8 bytes to out; 0, or -1 for a refused argument.
PINBLOCK_EXPORT int ansi_98_pin_block(const char* pan, const char* pin, const unsigned char* key,
                                      int keyLength, unsigned char* out);
