#pragma once

#include <cstdint>

// The kernel's one log function: debug priority, tag "EMV", printf style.
void emv_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// One debug line "%s[%d]:%s": the label, the byte count and the bytes as upper-case hexadecimal.
// Never pass a PIN, PIN block or key; card data that may hold a PAN goes through the masking helpers.
void log_hex(const char* label, const uint8_t* bytes, int count);
