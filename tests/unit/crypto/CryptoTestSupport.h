/*
 * Converts between byte vectors and hex text and draws bytes from a seeded Mersenne Twister, so
 * that tests can write their vectors as text and compare results as text.
 */
#pragma once

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// Small helpers shared by the primitive tests: hexadecimal text and reproducible random bytes.
namespace crypto_test {

using Bytes = std::vector<unsigned char>;

// Spaces are dropped before pairing, so "01 0a" gives the bytes 0x01 and 0x0A. An odd number of
// digits or a character that is not a hex digit throws.
inline Bytes fromHex(const std::string& hex) {
  Bytes out;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("not a hex digit");
  };
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex length");
  for (size_t i = 0; i < digits.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(nibble(digits[i]) << 4 | nibble(digits[i + 1])));
  }
  return out;
}

inline std::string toHex(const unsigned char* bytes, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

inline std::string toHex(const Bytes& bytes) { return toHex(bytes.data(), bytes.size()); }

// Reproducible pseudo-random bytes: a failing case can be replayed from its seed.
class RandomBytes {
 public:
  explicit RandomBytes(uint32_t seed) : engine_(seed) {}
  Bytes next(size_t count) {
    Bytes out(count);
    // Each byte costs one engine step, so the order and sizes of earlier calls decide which bytes
    // a test gets.
    for (auto& b : out) b = static_cast<unsigned char>(engine_() & 0xFF);
    return out;
  }
  // bound must not be 0, as the remainder would divide by zero.
  uint32_t below(uint32_t bound) { return static_cast<uint32_t>(engine_() % bound); }

 private:
  std::mt19937 engine_;
};

}  // namespace crypto_test
