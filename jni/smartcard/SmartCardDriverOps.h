#pragma once

#include "common/CEventQueue.h"
#include "common/CardEvents.h"
#include "smartcard/SlotInfoFields.h"

#include <cstdint>

using SmartCardDriverCallback = void (*)(void* user, int slot, int event);

// The contact-reader functions the newer contact bridge binds from the driver library, in lookup
// order, then its event queue and the library handle.
struct SmartCardDriverOps {
  int (*smart_card_init)();
  int (*smart_card_terminate)();
  int (*smart_card_query_max_number)();
  int (*smart_card_query_presence)(int slot);
  int (*smart_card_open)(int slot, SmartCardDriverCallback callback, void* user);
  int (*smart_card_close)(int handle);
  int (*smart_card_power_on)(int handle, uint8_t* atr, int* atrLength, SmartCardSlotInfoRecord* info);
  int (*smart_card_power_off)(int handle);
  int (*smart_card_set_slot_info)(int handle, SmartCardSlotInfoRecord* info);
  int (*smart_card_transmit)(int handle, const uint8_t* command, int length, uint8_t* response,
                             int* responseLength);
  void* smart_card_mc_read;  // memory-card functions: required at init, called by no native
  void* smart_card_mc_write;
  void* smart_card_mc_verify_data;
  CEventQueue<CSmartCardEvent>* queue;
  void* library;
};
