#pragma once

#include "common/HalLog.h"

#include <cstring>

// Contact reader event: the driver's event (0 inserted, 1 removed) and slot.
struct CSmartCardEvent {
  int nEventID = -1;
  int nSlotIndex = -1;

  CSmartCardEvent() = default;
  CSmartCardEvent(int eventId, int slotIndex) : nEventID(eventId), nSlotIndex(slotIndex) {}
};

// Contactless reader event: the driver's event and up to 64 bytes of its data.
struct CContactlessCardEvent {
  static constexpr int kMaxData = 64;

  int nEventID = -1;
  unsigned char data[kMaxData] = {};
  int len = 0;

  CContactlessCardEvent() = default;
  CContactlessCardEvent(int eventId, const void* bytes, int length) : nEventID(eventId) {
    len = length < 0 ? 0 : (length > kMaxData ? kMaxData : length);
    if (len > 0 && bytes != nullptr) std::memcpy(data, bytes, static_cast<size_t>(len));
    if (bytes == nullptr) len = 0;
  }

  void explore() const {
    hal_sys_info("event id = %d\n", nEventID);
    hal_sys_info("event data length = %d\n", len);
    if (len > 0) hal_sys_dump("event data", data, static_cast<unsigned>(len));
  }
};
