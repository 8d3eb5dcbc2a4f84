#pragma once

#include <cstdint>

class EMVDataControl;

// The most DOL related data the builder produces: every command that carries it has room for 256 bytes.
constexpr unsigned DOL_DATA_MAX = 256;
constexpr int SHA1_DIGEST_SIZE = 20;

// Builds DOL related data (EMV 4.3 Book 3, 5.4): for each entry of the DOL (a tag and ONE length
// byte) the terminal's value fitted to the requested length: numeric (n) right-justified or cut to its
// rightmost bytes, compressed numeric (cn) left-justified and FF-padded, anything else left-justified
// and zero-padded; an unknown or absent value gives zeros. Tag 98 adds the 20-byte TC hash value of
// the TDOL (card TDOL 97, else the default TDOL, which sets TVR "default TDOL used").
// lastEntryUnpadded (the PayPass data storage DOL) copies the last entry's value without padding.
// The DOL is read only inside (dol, dolLength); a trailing entry without its length byte is ignored.
// Returns 1 with *outLength the bytes written; 0 with *outLength 0 when the data would exceed
// capacity (at most DOL_DATA_MAX). The caller zeroes out beforehand.
int getDOLData(EMVDataControl* data, const uint8_t* dol, unsigned dolLength, uint8_t* out,
               uint16_t* outLength, int lastEntryUnpadded, unsigned capacity = DOL_DATA_MAX);

// The sum of the lengths a DOL requests (lengths read in their BER form); reads only inside the DOL.
int sumDolLengths(EMVDataControl* data, const uint8_t* dol, unsigned dolLength);

// SHA-1 (FIPS 180-1) of length bytes at data into digest; the kernel's one way to hash.
void sha1Digest(const uint8_t* data, int length, uint8_t digest[SHA1_DIGEST_SIZE]);

// Turns the unpredictable number 9F37 into decimal digits (D-PAS mag-stripe): each nibble A to F
// becomes 18 minus its value; 9F37 becomes those 4 bytes (00 00 00 00 when it was absent or longer
// than 4 bytes).
void makeUnpredictableNumberNumeric(EMVDataControl* data);
