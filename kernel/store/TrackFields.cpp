/*
 * Cuts fields out of track texts by position. The track 2 functions locate the separator with
 * findSeparator and count their offsets from it; track 1 counts from its second caret. Lengths are
 * checked before each copy, because the fields themselves carry no terminator.
 */
#include "store/TrackFields.h"

#include <cstring>

#include "common/KernelLog.h"

namespace {

// Characters after the separator that precede the discretionary data: YYMM and the service code.
constexpr int kExpiryAndServiceCode = 7;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSeparator(char c) { return c == 'D' || c == '='; }

// Scans a track-2 text for its PAN: digits from position 0 up to the separator.
// Returns true with *separator set; otherwise *panStart and *separator tell what was found (-1 none).
bool findSeparator(const char* text, int length, int* panStart, int* separator) {
  *panStart = -1;
  *separator = -1;
  // Digits can only start at position 0, since any other first character returns at once. On
  // success the separator index is therefore also the number of PAN digits.
  for (int i = 0; i < length; ++i) {
    if (isDigit(text[i])) {
      if (*panStart < 0) *panStart = i;
      continue;
    }
    if (isSeparator(text[i])) {
      if (*panStart < 0) {
        *separator = i;  // a separator before any digit
        return false;
      }
      *separator = i;
      return true;
    }
    *panStart = -1;  // neither digit nor separator
    return false;
  }
  // The text was empty or all digits, so *separator is still -1.
  return false;
}

// start must not exceed length: a negative n would turn into a huge size_t in memcpy. When they
// are equal, nothing is copied and the count is 0.
void copyTail(char* out, uint16_t* outLength, const char* text, int start, int length) {
  const int n = length - start;
  std::memcpy(out, text + start, static_cast<size_t>(n));
  *outLength = static_cast<uint16_t>(n);
}

}  // namespace

int track2_get_pan(char* pan, uint16_t* panLength, const char* text, int length) {
  int panStart = -1;
  int separator = -1;
  if (!findSeparator(text, length, &panStart, &separator)) return 0;
  if (separator > TRACK_PAN_MAX_DIGITS) return 0;
  std::memcpy(pan, text, static_cast<size_t>(separator));
  *panLength = static_cast<uint16_t>(separator);
  return 1;
}

int track2_split(char* pan, uint16_t* panLength, char expiry[4], char serviceCode[3], const char* text,
                 int length) {
  uint16_t n = 0;
  if (!track2_get_pan(pan, &n, text, length)) return 0;
  // A 16-digit PAN needs 16 + 1 + 7 = 24 characters: expiry at 17 to 20, service code at 21 to 23.
  // On this failure pan is already filled, but *panLength is untouched.
  if (length < n + 1 + kExpiryAndServiceCode) return 0;
  std::memcpy(expiry, text + n + 1, 4);
  std::memcpy(serviceCode, text + n + 5, 3);
  *panLength = n;
  return 1;
}

int track2_get_service_code(char serviceCode[3], const char* text, int length) {
  int panStart = -1;
  int separator = -1;
  if (!findSeparator(text, length, &panStart, &separator)) return 0;
  if (length < separator + 1 + kExpiryAndServiceCode) return 0;
  std::memcpy(serviceCode, text + separator + 5, 3);
  return 3;
}

int getTrack2DiscretionaryData(char* out, uint16_t* outLength, const char* text, int length) {
  int panStart = -1;
  int separator = -1;
  const bool found = findSeparator(text, length, &panStart, &separator);
  // Meaningful only when found is true. The separator is then at least 1, so a successful start is
  // at least 9 and cannot be confused with the failure value 0.
  const int start = separator + 1 + kExpiryAndServiceCode;
  if (!found || start > length) {
    emv_log("getTrack2DiscretionaryData false, panStart = %d, panEnd = %d", panStart, separator);
    return 0;
  }
  copyTail(out, outLength, text, start, length);
  return start;
}

int track1_get_discretionary_data(char* out, uint16_t* outLength, const char* text, int length) {
  int carets = 0;
  for (int i = 0; i < length; ++i) {
    // The count rises only on a caret, as || stops at the first true operand. In B4^A^ the second
    // caret is at 4, so the data starts at 12.
    if (text[i] != '^' || ++carets < 2) continue;
    const int start = i + 1 + kExpiryAndServiceCode;
    if (start > length) return 0;
    copyTail(out, outLength, text, start, length);
    return start;
  }
  return 0;
}
