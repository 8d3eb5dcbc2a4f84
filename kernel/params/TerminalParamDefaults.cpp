/*
 * Sets the starting state for a parameter load. A loader calls resetTerminalParams, overwrites
 * fields in the working copy and ends with commitTerminalParams; until then the configured copy is
 * all zero.
 */
#include "params/TerminalParamDefaults.h"

#include <cstring>

#include "store/EMVDataControl.h"

namespace {

void put16(uint8_t out[2], unsigned value) {
  // High byte first, whatever the byte order of the platform: 300 is stored as 01 2C.
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}

}  // namespace

void writeTerminalDefaults(TerminalParams* params, TerminalDefaults kind) {
  std::memset(params->ctlNoOnDeivceCVM, 0x99, sizeof(params->ctlNoOnDeivceCVM));
  std::memset(params->ctlOnDeivceCVM, 0x99, sizeof(params->ctlOnDeivceCVM));
  put16(params->minRRGracePeriod, 20);
  put16(params->maxRRGracePeriod, 50);
  put16(params->rrExpectedCapduTime, 18);
  put16(params->rrExpectedRapduTime, 24);
  put16(params->rrAccuracyThreshold, 300);
  params->rrMismatchThreshold = 50;
  if (kind == TerminalDefaults::Tlv) {
    params->cdcvmSupport = 1;
    params->messageHoldTime[0] = 0x00;
    params->messageHoldTime[1] = 0x00;
    params->messageHoldTime[2] = 0x13;
  }
}

void resetTerminalParams(EMVDataControl* data, TerminalDefaults kind) {
  std::memset(&data->termParamsConfig, 0, sizeof(data->termParamsConfig));
  std::memset(&data->termParams, 0, sizeof(data->termParams));
  // The defaults must follow the clearing, which would otherwise wipe them.
  writeTerminalDefaults(&data->termParams, kind);
}

void commitTerminalParams(EMVDataControl* data) { data->termParamsConfig = data->termParams; }
