#pragma once

#include <cstdint>

using MsrSwipeNotifier = void (*)(void* user);

// The magnetic-stripe functions the newer magnetic-stripe bridge binds from the driver library, in
// lookup order, then the library handle (null while the bridge is closed). Tracks 0, 1, 2 are
// tracks 1, 2, 3.
struct MsrDriverOps {
  int (*msr_open)();
  int (*msr_close)();
  int (*msr_register_notifier)(MsrSwipeNotifier callback, void* user);
  int (*msr_unregister_notifier)();
  int (*msr_get_track_error)(int track);
  int (*msr_get_track_data_length)(int track);
  int (*msr_get_track_data)(int track, uint8_t* buffer, int capacity);
  void* library;
};
