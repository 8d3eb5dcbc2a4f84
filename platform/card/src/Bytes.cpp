/*
 * Stateless conversions between byte strings, hexadecimal text and numbers.
 */
#include "Bytes.h"

namespace vcard {

namespace {
int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool parseHex(const std::string& text, Bytes& out) {
  out.clear();
  // Holds the first digit of a pair, or -1 when none is pending; one left over at the end means an
  // odd count. On failure out may keep the bytes parsed so far.
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    int v = nibble(c);
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>((high << 4) | v));
      high = -1;
    }
  }
  return high < 0;
}

std::string toHex(const uint8_t* data, size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    s.push_back(digits[data[i] >> 4]);
    s.push_back(digits[data[i] & 0x0F]);
  }
  return s;
}

uint64_t bigEndianValue(const uint8_t* data, size_t length) {
  uint64_t v = 0;
  // Input longer than 8 bytes yields the value of its first 8.
  for (size_t i = 0; i < length && i < 8; ++i) v = (v << 8) | data[i];
  return v;
}

Bytes bcd(uint64_t value, size_t length) {
  Bytes out(length, 0);
  // Fills from the last byte backwards: 1234 in 3 bytes gives 00 12 34. Leading digits that do not
  // fit are dropped, so 12345 in 2 bytes gives 23 45.
  for (size_t i = length; i > 0; --i) {
    uint8_t low = static_cast<uint8_t>(value % 10);
    value /= 10;
    uint8_t high = static_cast<uint8_t>(value % 10);
    value /= 10;
    out[i - 1] = static_cast<uint8_t>((high << 4) | low);
  }
  return out;
}

}  // namespace vcard
