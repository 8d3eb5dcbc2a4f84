#pragma once

#include "DriverState.h"

namespace tvx {

// With the state mutex held: queues a reader event for every handle open on the slot, to be
// delivered on the contact driver thread; returns the number of handles.
int postContactEvent(DriverState& state, int slot, int event);

// Slot parameters as the reader derives them from an ATR (ISO 7816-3 interface bytes).
SmartCardSlotInfoRecord slotInfoFromAtr(const std::vector<uint8_t>& atr);

}  // namespace tvx
