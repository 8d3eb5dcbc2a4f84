#include "store/Conversions.h"

#include <cstring>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr int kBcdDigits = 10;  // a 32-bit value has at most 10 decimal digits

// Keeps a negative length from becoming a huge size_t in the memset and memcpy calls.
int clampLength(int length) { return length < 0 ? 0 : length; }

int minInt(int a, int b) { return a < b ? a : b; }

uint8_t hexNibble(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c == '=') return 0xD;
  return 0;
}

// Nibble i of a byte string, counting from the high nibble of the first byte.
uint8_t nibbleAt(const uint8_t* bytes, int i) {
  const uint8_t b = bytes[i / 2];
  return (i % 2 == 0) ? static_cast<uint8_t>(b >> 4) : static_cast<uint8_t>(b & 0x0F);
}

}  // namespace

// Bytes 01 23 with 3 digits: firstNibble is 1, so nibbles 3, 2, 1 are read as 3 + 20 + 100 = 123.
uint32_t bcd_to_int(const uint8_t* field, int digits) {
  digits = clampLength(digits);
  // Nibble positions in the field: an odd digit count starts at the low nibble of the first byte.
  const int firstNibble = digits % 2;
  uint32_t result = 0;
  uint32_t place = 1;
  const int counted = minInt(digits, kBcdDigits);
  for (int k = 0; k < counted; ++k) {
    const int nibble = firstNibble + digits - 1 - k;  // right to left
    result += nibbleAt(field, nibble) * place;
    // The tenth multiplication passes 32 bits, but the loop ends there and the wrapped place goes
    // unused.
    place *= 10;
  }
  return result;
}

uint64_t bcd_to_u64(const uint8_t* field, int digits) {
  constexpr int kExactDigits = 19;
  digits = clampLength(digits);
  const int firstNibble = digits % 2;
  uint64_t result = 0;
  uint64_t place = 1;
  const int counted = minInt(digits, kExactDigits);
  for (int k = 0; k < counted; ++k) {
    const int nibble = firstNibble + digits - 1 - k;  // right to left
    result += nibbleAt(field, nibble) * place;
    place *= 10;
  }
  return result;
}

void u64_to_bcd(uint8_t* out, int length, uint64_t value) {
  length = clampLength(length);
  for (int i = length - 1; i >= 0; --i) {
    const uint8_t low = static_cast<uint8_t>(value % 10);
    value /= 10;
    const uint8_t high = static_cast<uint8_t>(value % 10);
    value /= 10;
    out[i] = static_cast<uint8_t>((high << 4) | low);
  }
}

// 12345 packs as 00 00 01 23 45; length 2 keeps 23 45, length 7 puts two more zero bytes in front.
uint8_t* int_to_bcd(uint8_t* out, int length, const uint32_t* value) {
  length = clampLength(length);
  uint8_t packed[kBcdDigits / 2];
  uint32_t v = *value;
  for (int i = kBcdDigits / 2 - 1; i >= 0; --i) {
    const uint8_t low = static_cast<uint8_t>(v % 10);
    v /= 10;
    const uint8_t high = static_cast<uint8_t>(v % 10);
    v /= 10;
    packed[i] = static_cast<uint8_t>((high << 4) | low);
  }
  std::memset(out, 0, static_cast<size_t>(length));
  const int n = minInt(length, kBcdDigits / 2);
  std::memcpy(out + length - n, packed + kBcdDigits / 2 - n, static_cast<size_t>(n));
  return out + length;
}

// -1 is written as 4294967295, that is 42 94 96 72 95 in five bytes.
uint8_t* int_to_bcd(uint8_t* out, int length, const int32_t* value) {
  const uint32_t v = static_cast<uint32_t>(*value);
  return int_to_bcd(out, length, &v);
}

uint8_t* u16_to_bcd(uint8_t* out, int length, const uint16_t* value) {
  const uint32_t v = *value;
  return int_to_bcd(out, length, &v);
}

// 42 in length 4 gives "0042"; 12345 in length 3 gives "345".
void int_to_digits(uint8_t* out, int length, const uint32_t* value) {
  length = clampLength(length);
  char digits[kBcdDigits];
  uint32_t v = *value;
  for (int i = kBcdDigits - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  std::memset(out, '0', static_cast<size_t>(length));
  const int n = minInt(length, kBcdDigits);
  std::memcpy(out + length - n, digits + kBcdDigits - n, static_cast<size_t>(n));
}

void int_to_digits(uint8_t* out, int length, const int32_t* value) {
  const uint32_t v = static_cast<uint32_t>(*value);
  int_to_digits(out, length, &v);
}

void u16_to_digits(uint8_t* out, int length, const uint16_t* value) {
  const uint32_t v = *value;
  int_to_digits(out, length, &v);
}

void uint_to_be_bytes(uint8_t* out, int length, const uint32_t* value) {
  length = clampLength(length);
  std::memset(out, 0, static_cast<size_t>(length));
  // The limit of 4 also keeps the shift below 32 bits.
  const int n = minInt(length, 4);
  for (int i = 0; i < n; ++i) out[length - 1 - i] = static_cast<uint8_t>(*value >> (8 * i));
}

// No sign extension: -2 in 8 bytes is four zero bytes, then FF FF FF FE.
void int_to_be_bytes(uint8_t* out, int length, const int32_t* value) {
  const uint32_t v = static_cast<uint32_t>(*value);
  uint_to_be_bytes(out, length, &v);
}

uint32_t be_bytes_to_uint(const uint8_t* bytes, int count) {
  count = clampLength(count);
  uint32_t v = 0;
  // Six bytes start at index 2; with four or fewer, every byte is read.
  for (int i = count > 4 ? count - 4 : 0; i < count; ++i) v = (v << 8) | bytes[i];
  return v;
}

uint16_t bytes_to_u16(const uint8_t* bytes, int flag) {
  // Bytes 12 34 give 0x1234 here and 0x3412 below.
  if (flag == 0) return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  return static_cast<uint16_t>((bytes[1] << 8) | bytes[0]);
}

uint32_t digits_to_int(const uint8_t* bytes, int count) {
  count = clampLength(count);
  uint32_t v = 0;
  // The mask makes ASCII 31 32 and unpacked 01 02 both give 12.
  for (int i = 0; i < count; ++i) v = v * 10 + (bytes[i] & 0x0F);
  return v;
}

int bin_to_hexstr(const uint8_t* bytes, int count, char* out, int capacity) {
  count = clampLength(count);
  // Checked before the first write, so a refusal leaves out untouched.
  if (capacity < 2 * count) return -1;
  for (int i = 0; i < count; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 0x0F];
  }
  return 2 * count;
}

// Left-aligned, unlike hex_asc: three nibbles of 12 34 give "123" here and "234" there.
void nibbles_to_hex(char* out, const uint8_t* bytes, int nibbles) {
  nibbles = clampLength(nibbles);
  for (int i = 0; i < nibbles; ++i) out[i] = kHex[nibbleAt(bytes, i)];
}

char* hex_asc(char* out, const uint8_t* bytes, int nibbles) {
  nibbles = clampLength(nibbles);
  // Right-aligned digits: an odd count skips the high nibble of the first byte.
  const int first = nibbles % 2;
  for (int i = 0; i < nibbles; ++i) out[i] = kHex[nibbleAt(bytes, first + i)];
  return out + nibbles;
}

// The NUL comes on top of the digits, so out needs room for nibbles + 1 characters.
char* hex_str(char* out, const uint8_t* bytes, int nibbles) {
  char* end = hex_asc(out, bytes, nibbles);
  *end = '\0';
  return end;
}

// "123" becomes 01 23 with flag 0 and 12 30 with any other flag.
int hexstr_to_bin(const char* text, int n, uint8_t* out, int capacity, int flag) {
  if (n < 0) return -2;
  const int bytes = (n + 1) / 2;
  if (n % 2 == 1) {
    // An odd count needs n / 2 + 1 bytes: 3 characters need a capacity of 2.
    if (n / 2 >= capacity) return -1;
  } else if (capacity < n / 2) {
    return -2;
  }
  // The loop ORs nibbles in, so the bytes must start at zero; this also supplies the padding
  // nibble.
  std::memset(out, 0, static_cast<size_t>(bytes));
  // Right alignment of an odd count starts the text at the low nibble of the first byte.
  const int offset = (n % 2 == 1 && flag == 0) ? 1 : 0;
  for (int i = 0; i < n; ++i) {
    const int pos = offset + i;
    const uint8_t nibble = hexNibble(text[i]);
    if (pos % 2 == 0) {
      out[pos / 2] = static_cast<uint8_t>(out[pos / 2] | (nibble << 4));
    } else {
      out[pos / 2] = static_cast<uint8_t>(out[pos / 2] | nibble);
    }
  }
  return bytes;
}

uint8_t calc_lrc(const uint8_t* bytes, int count) {
  count = clampLength(count);
  uint8_t lrc = 0;
  // XOR cancels equal bytes, so running this over data followed by its own LRC gives 0.
  for (int i = 0; i < count; ++i) lrc ^= bytes[i];
  return lrc;
}

int larger_of(int a, int b) { return a > b ? a : b; }
