#pragma once

// Bridge logging. Every bridge library exports these under their plain names; the tag and the
// generation's record rules are fixed when the scaffold is built for that generation.

#define HAL_EXPORT __attribute__((visibility("default")))

extern "C" {
HAL_EXPORT void hal_sys_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
HAL_EXPORT void hal_sys_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
HAL_EXPORT void hal_sys_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
HAL_EXPORT void hal_sys_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A title line "<title>: length = <n> [0x<N>]", then the bytes eight to a line as "XX ".
HAL_EXPORT void hal_sys_dump(const char* title, const unsigned char* data, unsigned int length);
}
