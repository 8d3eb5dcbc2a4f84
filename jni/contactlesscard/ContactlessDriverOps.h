#pragma once

#include "common/CEventQueue.h"
#include "common/CardEvents.h"

#include <cstdint>

using ContactlessDriverCallback = void (*)(void* user, int event, const uint8_t* data, int length);

// The contactless-reader functions the newer contactless bridge binds from the driver library, in
// lookup order, then its event queue, the reader handle of the last successful open and the library
// handle.
struct ContactlessDriverOps {
  int (*contactless_card_open)(ContactlessDriverCallback callback, void* user, int* error);
  int (*contactless_card_close)(int handle);
  int (*contactless_card_search_target_begin)(int handle, int cardTypes, int mode, int timeoutMs);
  int (*contactless_card_search_target_end)(int handle);
  int (*contactless_card_attach_target)(int handle, uint8_t* atr, int capacity);
  int (*contactless_card_detach_target)(int handle);
  int (*contactless_card_transmit)(int handle, const uint8_t* command, int length, uint8_t* response,
                                   int* responseLength);
  int (*contactless_card_send_control_command)(int handle, int command, uint8_t* data, int length);
  CEventQueue<CContactlessCardEvent>* queue;
  int handle;
  void* library;
};
