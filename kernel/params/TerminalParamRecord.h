#pragma once

#include <cstdint>

class EMVDataControl;

// The shortest terminal parameter record; longer records add groups of fields up to byte 126.
constexpr int TERMINAL_RECORD_MIN_LENGTH = 53;

// Loads the fixed-layout terminal parameter record: each field is read at its byte offset, and each
// group after byte 52 only when the record is long enough for it (above 76, 80, 85, 97, 112, 126).
// Both copies are cleared and the defaults written first; the result becomes the configuration.
// 0; -1 with nothing changed when the record is shorter than 53 bytes or its merchant name length
// (byte 30) exceeds the 20 bytes of the field.
int loadTerminalParamRecord(EMVDataControl* data, const uint8_t* record, int length);
