#pragma once

// Software MACs of the older PIN-pad bridge library, exported under their C++ names. Both take the
// data in 8-byte blocks, the last one zero-filled (a whole last block adds none), and use single DES
// under the first 8 bytes of key (keyLength is not read). 8 with the MAC in out, or -1 when data, key
// or out is null, the length is negative or capacity is below 8.

#define MAC_EXPORT __attribute__((visibility("default")))

// ANSI X9.9 / ISO 9797-1 algorithm 1: CBC with a zero IV, the last cipher block is the MAC.
MAC_EXPORT int calculate_mac_x99(const unsigned char* data, int length, const unsigned char* key,
                                 int keyLength, unsigned char* out, int capacity);

// All blocks XORed together, then enciphered once.
MAC_EXPORT int calculate_mac_ecb(const unsigned char* data, int length, const unsigned char* key,
                                 int keyLength, unsigned char* out, int capacity);
