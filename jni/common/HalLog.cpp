/*
 * Formats printf-style messages into Android log records under one build-time tag, with each
 * public function choosing the priority for writeRecord. hal_sys_dump prints bytes as hex, eight
 * to a line, through writeDumpLine.
 */
#include "common/HalLog.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kTag = HAL_LOG_TAG;
constexpr bool kOlderGeneration = HAL_OLDER_GENERATION != 0;

void writeRecord(int priority, bool trailingNewline, const char* format, va_list args) {
  __android_log_vprint(priority, kTag, format, args);
  // Both generations follow each message with a lone "\n" record; only the newer hal_sys_info omits it.
  if (trailingNewline) __android_log_write(priority, kTag, "\n");
}

void writeDumpLine(const unsigned char* bytes, unsigned int count) {
  // Eight bytes take 24 characters plus the terminator, so count must stay at 8 or below to fit
  // comfortably.
  char line[32];
  std::memset(line, 0, sizeof line);
  for (unsigned int i = 0; i < count; ++i) {
    // Each write starts on the previous terminator, joining the pieces into one string.
    std::snprintf(line + 3 * i, sizeof line - 3 * i, "%02X ", static_cast<unsigned>(bytes[i]));
  }
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s\n", line);
}

}  // namespace

extern "C" {

void hal_sys_info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeRecord(ANDROID_LOG_INFO, kOlderGeneration, format, args);
  va_end(args);
}

void hal_sys_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeRecord(ANDROID_LOG_ERROR, true, format, args);
  va_end(args);
}

void hal_sys_warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeRecord(ANDROID_LOG_WARN, true, format, args);
  va_end(args);
}

void hal_sys_debug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeRecord(ANDROID_LOG_DEBUG, true, format, args);
  va_end(args);
}

void hal_sys_dump(const char* title, const unsigned char* data, unsigned int length) {
  // The title is logged even when there is no data, at info priority, while the hex lines use
  // debug.
  if (title != nullptr) hal_sys_info("%s: length = %d [0x%X]\r\n", title, length, length);
  if (length == 0 || data == nullptr) return;
  for (unsigned int group = 0; group < length / 8; ++group) writeDumpLine(data + 8 * group, 8);
  // For 20 bytes, two full lines are followed by the last 4, starting at offset 16.
  if (length % 8 != 0) writeDumpLine(data + length - length % 8, length % 8);
}

}  // extern "C"
