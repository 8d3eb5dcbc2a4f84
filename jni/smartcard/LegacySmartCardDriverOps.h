/*
 * Function-pointer table through which the older contact bridge calls a driver library that it
 * opens at run time.
 */
#pragma once

#include "smartcard/SlotInfoFields.h"

#include <cstdint>

namespace legacy_bridge {

using SmartCardEventNotifier = void (*)(void* user, int slot, int event);

// The contact-reader and memory-card functions the older contact bridge binds, then the library
// handle. Optional functions the driver lacks stay null.
struct SmartCardDriverOps {
  // The members have no initializers, so a table needs value-initialization (= {}) before its null
  // pointers can mean "not bound". The namespace keeps this type apart from the global struct of
  // the same name, whose members differ.
  int (*smart_card_query_max_number)();
  int (*smart_card_query_presence)(int slot);
  int (*smart_card_open)(int slot, SmartCardEventNotifier notifier, void* user);
  int (*smart_card_close)(int handle);
  int (*smart_card_set_card_info)(int handle, int a, int b);
  int (*smart_card_power_on)(int handle, uint8_t* atr, int* atrLength, SmartCardSlotInfoRecord* info);
  int (*smart_card_power_off)(int handle);
  int (*smart_card_set_slot_info)(int handle, SmartCardSlotInfoRecord* info);
  int (*smart_card_transmit)(int handle, const uint8_t* command, int length, uint8_t* response,
                             int* responseLength);
  int (*smart_card_mc_read)(int handle, int address, uint8_t* buffer, int length, uint8_t type);
  // Takes type as an int where the plain read takes a byte, so the two pointers are not
  // interchangeable; the write pair differs likewise.
  int (*smart_card_mc_read_E)(int handle, int address, uint8_t* buffer, int length, int type);
  int (*smart_card_mc_write)(int handle, int address, uint8_t* buffer, int length, uint8_t type);
  int (*smart_card_mc_write_E)(int handle, int address, uint8_t* buffer, int length, int type);
  int (*smart_card_mc_verify_data)(int handle, uint8_t* data, int length);
  int (*smart_card_mc_verify_data_E)(int handle, uint8_t* data, int length, int value);
  int (*smart_card_touch)(int handle);
  // Closing this handle can unload the code, so no pointer above may be called afterwards.
  void* library;
};

}  // namespace legacy_bridge
