#pragma once

// Hex text and bytes for tests: what a test writes as hex digits and what it reads back as
// upper-case hex. No kernel code here, so the suites that load libChipKernel.so by name can use it.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// Pairs of hex digits to bytes (a trailing odd digit is ignored); bytes to upper-case hex.
Bytes fromHex(const std::string& hex);
std::string toHex(const uint8_t* bytes, size_t count);
inline std::string toHex(const Bytes& bytes) { return toHex(bytes.data(), bytes.size()); }

// One BER-TLV data object as hex: the tag's hex, its length (81 xx from 128 bytes on, up to 255),
// the value's hex.
std::string tlvHex(const std::string& tagHex, const std::string& valueHex);

}  // namespace testsupport
