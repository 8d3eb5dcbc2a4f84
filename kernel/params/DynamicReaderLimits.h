#pragma once

#include <cstdint>

class EMVDataControl;

// Size of one dynamic reader limit entry as the application passes it.
constexpr unsigned DRL_ENTRY_SIZE = 41;

// Loads the dynamic reader limits: a first byte (1 enables them) followed by 0 to 4 entries of
// 41 bytes each. Disabling (any first byte but 1) leaves the entries as they are and returns 0.
// Enabling: 0, or -1 when the length does not hold whole entries, holds more than four, or an
// entry in use names a program id longer than its 16 bytes (the old entries stay then).
// An empty input is refused with -1 and changes nothing.
int loadDynamicReaderLimits(EMVDataControl* data, const uint8_t* bytes, unsigned length);
