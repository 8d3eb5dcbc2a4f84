/*
 * Turns driver-call arguments and results into the text lines of the call record. Small helpers
 * render one value each as a string; call and callback then join those strings behind a function
 * name. The code keeps no state between calls, so it needs no lock.
 */
#include "CallFormat.h"

#include <cstdio>

namespace tvx::fmt {

std::string num(long long value) { return std::to_string(value); }

std::string hex(const uint8_t* bytes, int length) {
  if (bytes == nullptr) return "null";
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::string ptr(const void* pointer) { return pointer != nullptr ? "ptr" : "null"; }

std::string fn(bool present) { return present ? "fn" : "null"; }

std::string withheld(int length) { return "<" + std::to_string(length) + " bytes withheld>"; }

std::string quoted(const char* text, int length) {
  if (text == nullptr) return "null";
  std::string out = "\"";
  for (int i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The quote and the backslash are escaped too, so neither can be mistaken for the closing
    // quote or the start of an escape.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out + "\"";
}

std::string apdu(const uint8_t* command, int length) {
  if (command == nullptr || length <= 5) return hex(command, length);
  const uint8_t ins = command[1];
  if (ins != 0x20 && ins != 0x24) return hex(command, length);
  // Only the header CLA INS P1 P2 Lc stays readable: 00 20 00 80 04 with four data bytes gives
  // "0020008004<4 bytes withheld>".
  return hex(command, 5) + withheld(length - 5);
}

static std::string joined(std::initializer_list<std::string> args) {
  std::string text;
  bool first = true;
  for (const std::string& arg : args) {
    if (!first) text += ", ";
    text += arg;
    first = false;
  }
  return text;
}

std::string call(const char* name, std::initializer_list<std::string> args, int result) {
  return std::string(name) + "(" + joined(args) + ") = " + std::to_string(result);
}

std::string callback(const char* name, std::initializer_list<std::string> args) {
  return std::string("callback ") + name + "(" + joined(args) + ")";
}

}  // namespace tvx::fmt
