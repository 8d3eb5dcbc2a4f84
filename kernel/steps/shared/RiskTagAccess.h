#pragma once

#include <cstdint>
#include <cstring>

#include "store/EMVDataControl.h"

// Small bounded reads of the store's tag values shared by processing restrictions, cardholder
// verification and terminal risk management. None of them reads past the value the store holds.

// The most bytes one of these steps reads from a single tag (the CVM list, 8E, is the longest).
constexpr int kRiskTagBuffer = 256;

// Copies the first n bytes of the tag's value into out, zero-filling behind a shorter value.
// True when the tag holds one or more bytes; out is all zeros otherwise.
inline bool readTagPrefix(const EMVDataControl& data, int index, uint8_t* out, int n) {
  std::memset(out, 0, static_cast<size_t>(n));
  uint8_t value[kRiskTagBuffer];
  const int length = data.getTagData(index, value, sizeof value);
  if (length <= 0) return false;
  std::memcpy(out, value, static_cast<size_t>(length < n ? length : n));
  return true;
}

// The first byte of the tag's value, 0 when absent.
inline uint8_t tagFirstByte(const EMVDataControl& data, int index) {
  uint8_t byte = 0;
  readTagPrefix(data, index, &byte, 1);
  return byte;
}

// The first four bytes of the tag's value as a big-endian number (a shorter value is padded with
// zero bytes on the right, as the bytes are copied from the left); 0 when absent.
inline uint32_t tagBigEndian4(const EMVDataControl& data, int index) {
  uint8_t bytes[4];
  readTagPrefix(data, index, bytes, 4);
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

// True when every bit of the bit code is set in the tag's value (false when absent or too short).
inline bool tagBitsSet(const EMVDataControl& data, int index, int code) {
  return data.testTagBits(index, code) == TAG_BITS_ALL_SET;
}

inline void setTagBit(EMVDataControl& data, int index, int code) {
  data.modifyTagBits(index, TAG_BITS_SET, code);
}

inline void clearTagBit(EMVDataControl& data, int index, int code) {
  data.modifyTagBits(index, TAG_BITS_CLEAR, code);
}
