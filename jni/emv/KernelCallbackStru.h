#pragma once

#include <cstdint>

// What a kernel bridge hands to the kernel: the card-event callback first, the process callback (a
// 32-byte status record, of which the bridge reads the first two bytes) second.
struct KernelCallback_Stru {
  void (*CardEventCallback)(int event);
  void (*ProcessCallback)(const uint8_t* record);
};
