#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvx {

// A virtual card's answer (data + SW1 SW2) handed to the reader's caller: copied into response when
// it fits the capacity, *responseLength set; 0, or the reader's I/O error for an answer without a
// status word, or its no-room error.
int deliverCardAnswer(const std::vector<uint8_t>& answer, uint8_t* response, int capacity, int* responseLength);

// The call-record line of one exchange of either reader, with the answer when it succeeded.
std::string exchangeRecordLine(const char* name, int handle, const uint8_t* command, int commandLength,
                               int capacity, int result, const std::vector<uint8_t>& answer);

}  // namespace tvx
