#pragma once

#include "DriverState.h"

namespace tvx {

// With the state mutex held: when the reader polls and a card is in the field, schedules its report
// after the poll interval, on the contactless driver thread.
void scheduleCardReport(DriverState& state);

// With the state mutex held: ends the search and queues a raw event for the open reader.
// False when the reader is closed.
bool postContactlessEvent(DriverState& state, int event, std::vector<uint8_t> data);

}  // namespace tvx
