#include "store/BerTlv.h"

namespace {

// Long-form lengths with more following bytes than this are refused outright.
constexpr uint8_t kMaxLengthBytes = 10;

}  // namespace

TlvFieldStatus readTlvTag(const uint8_t* p, size_t available, uint8_t tagOut[3], uint8_t* count) {
  *count = 0;
  if (available < 1) return TlvFieldStatus::Truncated;
  uint8_t n = 1;
  if ((p[0] & 0x1F) == 0x1F) {
    if (available < 2) return TlvFieldStatus::Truncated;
    n = 2;
    // A second byte of exactly 0x80 ends the tag; the third byte never announces a fourth.
    if (p[1] > 0x80) {
      if (available < 3) return TlvFieldStatus::Truncated;
      n = 3;
    }
  }
  for (uint8_t i = 0; i < n; ++i) tagOut[i] = p[i];
  *count = n;
  return TlvFieldStatus::Ok;
}

TlvFieldStatus readTlvLength(const uint8_t* p, size_t available, uint8_t* count, uint16_t* len) {
  *len = 0;
  *count = 0;
  if (available < 1) return TlvFieldStatus::Truncated;
  if (p[0] < 0x80) {
    *count = 1;
    *len = p[0];
    return TlvFieldStatus::Ok;
  }
  const uint8_t following = p[0] & 0x7F;
  *count = following;
  if (following > kMaxLengthBytes) return TlvFieldStatus::LengthTooBig;
  if (available < static_cast<size_t>(following) + 1) return TlvFieldStatus::Truncated;
  // Every length byte counts: leading zero bytes are harmless, a value above 16 bits is refused
  // rather than cut to its last two bytes.
  uint32_t value = 0;
  for (uint8_t i = 1; i <= following; ++i) {
    value = (value << 8) | p[i];
    if (value > 0xFFFF) return TlvFieldStatus::LengthTooBig;
  }
  *len = static_cast<uint16_t>(value);
  *count = static_cast<uint8_t>(following + 1);
  return TlvFieldStatus::Ok;
}

void parseTlvTag(const uint8_t* p, uint8_t* tagOut, uint8_t* count) {
  // The tag field is at most three bytes and readTlvTag reads only the bytes the field itself needs.
  readTlvTag(p, 3, tagOut, count);
}

int tagBytesToInt(const uint8_t* p, int count) {
  switch (count) {
    case 1:
      return p[0];
    case 2:
      return (p[0] << 8) | p[1];
    case 3:
      return (p[0] << 16) | (p[1] << 8) | p[2];
    default:
      return 0;
  }
}

int parseTlvLength(const uint8_t* p, uint8_t* count, uint16_t* len) {
  // At most 1 + 10 bytes; readTlvLength reads only the bytes of the field itself.
  return readTlvLength(p, 1 + kMaxLengthBytes, count, len) == TlvFieldStatus::Ok ? 1 : 0;
}
