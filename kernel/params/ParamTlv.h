#pragma once

#include <cstdint>

// One element of a parameter TLV string (AID entries, authority keys): a tag of one to three bytes
// (50, 9F06, DF810C), ONE length byte and the value.
struct ParamItem {
  int tag = 0;                     // the tag bytes as one big-endian number
  uint8_t tagBytes[3] = {};
  uint8_t tagLength = 0;
  uint8_t secondByte = 0;          // the element's second byte (tag or length), for the logs
  const uint8_t* value = nullptr;  // inside the input
  int length = 0;
};

enum class ParamItemStatus {
  Ok,
  End,        // the input ended cleanly
  Truncated,  // the tag, the length byte or the value runs past the end of the input
};

// Reads the element at *pos of (input, inputLength) and moves *pos behind it. Nothing outside the
// input is read. The length byte is taken as it stands (0 to 255), except for longFormTag, whose
// length may also be written 81 xx.
ParamItemStatus nextParamItem(const uint8_t* input, int inputLength, int* pos, ParamItem* item,
                              int longFormTag = 0);
