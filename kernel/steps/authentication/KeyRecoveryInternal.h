#pragma once

// Pieces shared by the key recovery and verification sources; not for other steps.

#include <cstdint>
#include <cstring>

#include "store/EMVDataControl.h"

namespace keyrecovery {

// The value of a tag when it has 1 to N bytes (length 0 otherwise: absent, empty or longer).
template <int N>
struct TagValue {
  uint8_t bytes[N];
  int length;
  TagValue(const EMVDataControl* data, int index) : bytes{}, length(data->getTagData(index, bytes, N)) {}
  bool present() const { return length > 0; }
};

// The slot length of a tag: -1 absent, else its byte count.
inline int tagLength(const EMVDataControl* data, int index) {
  const uint16_t length = data->getTagLength(index);
  return length == 0xFFFF ? -1 : static_cast<int>(length);
}

// Copies the first n bytes of a tag into dest, zero-filled behind a shorter value (all zeros when
// absent): the fixed-width fields of the signed terminal data (9F37).
void tagPrefix(const EMVDataControl* data, int index, uint8_t* dest, int n);

// The PAN as a 10-byte field padded with FF: from 5A when it has 1 to 10 bytes, else (when
// allowTrack2) from the digits of 57 before its separator. false when neither gives one.
bool cardPan(const EMVDataControl* data, bool allowTrack2, uint8_t pan[10]);

// Issuer identifier against the PAN's first 4 bytes (Book 2, 5.3 step 6): 1 equal, 0 different,
// -1 when positions 3 to 8 of the identifier are all F.
int issuerIdMatches(const uint8_t issuerId[4], const uint8_t pan[4]);

// 1 when the SHA-1 of the input equals the 20-byte hash.
int sha1Matches(const uint8_t* input, int length, const uint8_t* hash);

// A log_hex style line of bytes that hold cardholder data: the 10 PAN bytes at panOffset (none when
// negative) are masked as 5A is, and the staticLength bytes of records at staticOffset as card TLV.
void logCardBytes(const char* label, const uint8_t* bytes, int length, int panOffset, int staticOffset,
                  int staticLength);

// The SM family of getIssuerPK and getIccPK (selected authority key's hashInd not 1).
int getIssuerPKSm(EMVDataControl* data);
int getIccPKSm(EMVDataControl* data);

}  // namespace keyrecovery
