#pragma once

// What a profile says about an application's PayPass commands (the "paypass" field of an
// application, platform/card/README.md).

#include <optional>
#include <string>

#include "Bytes.h"
#include "JsonFields.h"

namespace vcard {

struct PayPassSettings {
  // EXCHANGE RELAY RESISTANCE DATA: answered when relayResistance is set.
  bool relayResistance = false;
  std::optional<Bytes> deviceEntropy;  // 4 bytes; random per exchange when absent
  Bytes minTime{0x00, 0x00};           // Min Time For Processing Relay Resistance APDU
  Bytes maxTime{0x00, 0x00};           // Max Time For Processing Relay Resistance APDU
  Bytes transmissionTime{0x00, 0x00};  // Device Estimated Transmission Time For RR R-APDU
  int answerDelayMs = 0;               // wall-clock time the card takes before it answers
  // GENERATE AC answers computed but not sent (the card leaves the field), counted over the card
  // object's life; RECOVER AC then gives the last of them.
  int tearGenerateAc = 0;
  // COMPUTE CRYPTOGRAPHIC CHECKSUM: answered when magstripe is set.
  bool magstripe = false;
  bool cvc3 = true;         // 9F61 in the answer (and 9F60 with cvc3Track1)
  bool cvc3Track1 = false;
  std::optional<Bytes> pos;  // DF4B, 3 bytes
};

// Reads the "paypass" object of an application at path.
PayPassSettings loadPayPassSettings(const JsonFields& fields, const Json& value, const std::string& path);

}  // namespace vcard
