#pragma once

#include <cstddef>
#include <cstdint>

// BER-TLV tag and length fields (EMV 4.3 Book 3, Annex B; ISO/IEC 8825-1).
//
// The bounded readers take the bytes available from p and never read beyond them. Card data is read
// through them, usually by way of TlvCursor (store/TlvCursor.h). The three functions without a bound
// keep their long-standing signatures for callers that walk data they have already bounded; they read
// only the bytes of the field itself.

// Result of a bounded read.
enum class TlvFieldStatus {
  Ok,
  Truncated,     // the field runs past the available bytes
  LengthTooBig,  // the long form has more than 10 length bytes or a value above 65535
};

// Tag field: one byte, two when the low five bits of the first are all set, three when the second byte
// is above 0x80 (0x80 itself ends the tag). Never more than three bytes. tagOut receives the tag bytes,
// *count their number.
TlvFieldStatus readTlvTag(const uint8_t* p, size_t available, uint8_t tagOut[3], uint8_t* count);

// Length field: short form (below 0x80) or long form 0x80+k with k following bytes, all of which count.
// *count receives the bytes of the whole field, *len the value length (0 for the byte 0x80).
TlvFieldStatus readTlvLength(const uint8_t* p, size_t available, uint8_t* count, uint16_t* len);

// Unbounded tag read: as readTlvTag; the caller guarantees the tag's bytes are inside its buffer.
void parseTlvTag(const uint8_t* p, uint8_t* tagOut, uint8_t* count);

// The tag bytes as one big-endian number; 0 for a count other than 1, 2 or 3.
int tagBytesToInt(const uint8_t* p, int count);

// Unbounded length read: 1, *count (bytes of the whole field) and *len; or 0 when the long form has
// more than 10 length bytes or a value above 65535 (*count then holds the number of following bytes).
int parseTlvLength(const uint8_t* p, uint8_t* count, uint16_t* len);
