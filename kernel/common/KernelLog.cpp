/*
 * Writes formatted text and hexadecimal dumps to the Android log under one tag, without masking
 * anything.
 */
#include "common/KernelLog.h"

#include <android/log.h>

#include <cstdarg>
#include <string>

namespace {
constexpr const char* kTag = "EMV";
}

void emv_log(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  __android_log_vprint(ANDROID_LOG_DEBUG, kTag, fmt, args);
  va_end(args);
}

void log_hex(const char* label, const uint8_t* bytes, int count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  // Null or empty input still logs a line, with the count as given and no digits.
  if (count > 0 && bytes != nullptr) {
    hex.resize(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
      // Each byte takes two characters, high half first.
      hex[2 * i] = digits[bytes[i] >> 4];
      hex[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
  }
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s[%d]:%s", label ? label : "", count, hex.c_str());
}
