#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The PIN pad's cryptography: the DES family (ANSI X9.52; an 8-byte key is single DES, 16 bytes
// two-key and 24 bytes three-key triple DES), key check values and ISO 9564-1 format 0 PIN blocks.
namespace tvx::pincrypto {

bool validKeyLength(size_t length);

// ECB or CBC over whole 8-byte blocks (length a multiple of 8); false on a bad key or length.
bool ecb(const uint8_t* key, size_t keyLength, bool encrypt, const uint8_t* in, size_t length, uint8_t* out);
bool cbc(const uint8_t* key, size_t keyLength, const uint8_t iv[8], bool encrypt, const uint8_t* in, size_t length,
         uint8_t* out);

// The key check value: the key enciphering eight zero bytes.
bool checkValue(const uint8_t* key, size_t keyLength, uint8_t out[8]);
// A check value given as hexadecimal text (upper or lower case, 2 to 16 digits) against the key's.
bool checkValueMatches(const uint8_t* key, size_t keyLength, const uint8_t* text, size_t textLength);

// ISO 9564-1 format 0 clear PIN block: PIN field (0, length, digits, F fill) XOR PAN field (0000 and
// the twelve rightmost PAN digits without the check digit). False when the PIN or PAN is malformed.
bool format0Block(const std::string& pin, const char* pan, size_t panLength, uint8_t out[8]);

// ISO 9797-1 MAC algorithm 1 with padding method 1 (zero fill), under the whole key.
bool cbcMac(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length, uint8_t out[8]);

void wipe(void* bytes, size_t length);

}  // namespace tvx::pincrypto
