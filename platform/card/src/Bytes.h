#pragma once

// Byte strings and hexadecimal text for the virtual card and its tools.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vcard {

using Bytes = std::vector<uint8_t>;

// Parses hexadecimal text; spaces are allowed between digits. False on an odd digit count or a
// character that is not a hexadecimal digit.
bool parseHex(const std::string& text, Bytes& out);

// Upper-case hexadecimal without separators.
std::string toHex(const uint8_t* data, size_t length);
inline std::string toHex(const Bytes& data) { return toHex(data.data(), data.size()); }

inline void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// Big-endian unsigned value of up to 8 bytes.
uint64_t bigEndianValue(const uint8_t* data, size_t length);

// Packed BCD of a decimal value in the given number of bytes (n format).
Bytes bcd(uint64_t value, size_t length);

}  // namespace vcard
