#pragma once

#include <cstdint>

// The PIN pad's key set as a terminal setting: tag DF7F, given through emv_terminal_param_set_tlv or
// emv_set_tag_data like any other terminal parameter, never kept in the tag store.
constexpr int kTagOfflinePinKeySet = 0xDF7F;
constexpr int kOfflinePinKeySetLength = 56;  // master key 16, user key 16, check value 16, PIN-block key 8

// length 0 removes the set; 56 bytes replace it (the old set wiped). 0 done; -1 for any other length
// or missing bytes, and nothing changes. The bytes are never logged.
int setOfflinePinKeySetting(const uint8_t* value, int length);
