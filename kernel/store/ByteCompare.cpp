#include "store/ByteCompare.h"

#include <cstring>

int find_bytes(const uint8_t* buffer, int start, int windowLength, const uint8_t* pattern, int patternLength) {
  if (windowLength <= 0 || patternLength <= 0 || patternLength > windowLength) return 0;
  // Every position is a candidate start, so a partial match never hides one that overlaps it.
  const int lastStart = start + windowLength - patternLength;
  for (int i = start; i <= lastStart; ++i) {
    if (std::memcmp(buffer + i, pattern, static_cast<size_t>(patternLength)) == 0) return 1;
  }
  return 0;
}

namespace {

// Century byte, then the date bytes: comparable as unsigned bytes.
void withCentury(const uint8_t* date, int length, uint8_t out[4]) {
  // The packed byte compares directly: 49 gives 2049, 50 gives 1950.
  out[0] = date[0] <= 0x49 ? 0x20 : 0x19;
  std::memcpy(out + 1, date, static_cast<size_t>(length));
}

}  // namespace

int date_not_after(const uint8_t* first, int firstPos, const uint8_t* second, int secondPos, int length) {
  // Three date bytes plus the century fill the four-byte arrays exactly.
  if (length < 1 || length > 3) return 0;
  uint8_t a[4];
  uint8_t b[4];
  withCentury(first + firstPos, length, a);
  withCentury(second + secondPos, length, b);
  return std::memcmp(b, a, static_cast<size_t>(length) + 1) <= 0 ? 1 : 0;
}
