#pragma once

#include <cstdint>

class EMVDataControl;

// Writes the known, present tags of the list as BER-TLV into dst: the tag in 1 to 3 bytes (leading
// zero bytes dropped), the length in 1 (below 128), 2 (81 L) or 3 (82 L L) bytes, the value. Unknown
// and absent tags are skipped; an empty value, or one longer than the whole capacity, is written with
// length 0. Returns the bytes written, -1 when none, -2 as soon as an item does not fit (the items
// before it stay in dst).
int encodeTagList(EMVDataControl* data, const int* tags, int count, uint8_t* dst, int capacity);

// Stores each known tag of a BER-TLV string (a refused length is skipped). The string must be shorter
// than 256 bytes and is read only inside (tlv, length). Returns the position reached (the length for
// a well-formed string); -1 for a length of 256 or more, a negative length, or a tag, length field or
// value running past the end (the values before it stay stored).
int storeTagList(EMVDataControl* data, const uint8_t* tlv, int length);
