/*
 * Describes the driver as a table of C function pointers, so callers reach it through this record
 * instead of link-time symbols. Every function except open takes the reader handle as its first
 * argument. A caller must test an optional pointer for null before calling through it.
 */
#pragma once

#include <cstdint>

namespace legacy_bridge {

using ContactlessEventNotifier = void (*)(void* user, int event, const uint8_t* data, int length);

// The contactless-reader and memory-card functions the older contactless bridge binds, the reader
// handle of its open and the library handle. Optional functions the driver lacks stay null.
struct ContactlessDriverOps {
  // The notifier is a plain function pointer with no captured state, so the caller's context
  // travels separately as the opaque user pointer.
  int (*contactless_card_open)(ContactlessEventNotifier notifier, void* user, int* error);
  int (*contactless_card_close)(int handle);
  int (*contactless_card_search_target_begin)(int handle, int a, int b, int c);
  int (*contactless_card_search_target_end)(int handle);
  int (*contactless_card_attach_target)(int handle, uint8_t* atr, int capacity);
  int (*contactless_card_detach_target)(int handle);
  // Takes no separate capacity for response, unlike attach_target, which is given one for its atr
  // buffer.
  int (*contactless_card_transmit)(int handle, const uint8_t* command, int length, uint8_t* response,
                                   int* responseLength);
  int (*contactless_card_send_control_command)(int handle, int command, uint8_t* data, int length);
  int (*contactless_card_mc_verify_pin)(int handle, int a, int b, uint8_t* data, int length);
  int (*contactless_card_mc_read)(int handle, int a, int b, uint8_t* buffer, int length);
  int (*contactless_card_mc_write)(int handle, int a, int b, uint8_t* buffer, int length);
  int (*contactless_card_query_info)(int handle, int* first, int* second);
  int (*contactless_card_mc_read_value)(int handle, int a, int b, uint8_t* buffer, int length, uint8_t* second);
  int (*contactless_card_mc_write_value)(int handle, int a, int b, int* value, int c, uint8_t d);
  int (*contactless_card_mc_increment)(int handle, int a, int b, int* value, int length);
  int (*contactless_card_mc_decrement)(int handle, int a, int b, int* value, int length);
  int (*contactless_card_mc_transfer)(int handle, int a, int b);
  int (*contactless_card_mc_restore)(int handle, int a, int b);
  int (*contactless_card_final_touch_card)(int handle);
  int handle;
  // The function pointers lead into this library's mapping, so none may be called once it is
  // unloaded.
  void* library;
};

}  // namespace legacy_bridge
