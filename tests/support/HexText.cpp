/*
 * Converts between hex text and bytes for test data, and builds single BER-TLV objects as hex text
 * from hex parts, so that only the length has to be worked out in bytes.
 */
#include "support/HexText.h"

namespace testsupport {

Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string toHex(const uint8_t* bytes, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

std::string tlvHex(const std::string& tagHex, const std::string& valueHex) {
  const size_t length = valueHex.size() / 2;
  Bytes lengthBytes;
  // Lengths from 128 on need the prefix byte 81: a 200-byte value gets 81C8, a 127-byte one just
  // 7F.
  if (length >= 0x80) lengthBytes.push_back(0x81);
  lengthBytes.push_back(static_cast<uint8_t>(length));
  return tagHex + toHex(lengthBytes) + valueHex;
}

}  // namespace testsupport
