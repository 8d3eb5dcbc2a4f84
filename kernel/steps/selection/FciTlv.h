#pragma once

#include <cstdint>

// One BER-TLV object inside a SELECT answer or a directory record, read with the bounds of the whole
// buffer: nothing outside (data, length) is ever read. Selection walks templates by position because
// the card may pad between objects with 00 or FF (EMV 4.3 Book 3, Annex B), which a plain TLV string
// reader would take for tags.
enum class FciTlvStatus {
  Ok,
  Truncated,       // the tag or length field runs past the buffer, or the position is outside it
  BadLength,       // the length field does not parse (more than 10 bytes, or above 65535)
  ValueOverrun,    // the value runs past the buffer
};

struct FciTlv {
  int tag = 0;               // the tag bytes as one big-endian number
  uint8_t tagBytes[3] = {};
  uint8_t tagLength = 0;
  int valuePos = 0;          // where the value starts in the buffer
  int valueLength = 0;
  int next = 0;              // the position after the value
};

// True for the padding bytes allowed between data objects.
inline bool isTlvPadding(uint8_t b) { return b == 0x00 || b == 0xFF; }

// Reads the object that starts at pos.
FciTlvStatus readFciTlv(const uint8_t* data, int length, int pos, FciTlv* out);
