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
  // Integrated data storage: the GPO answer carries 9F5F, the live DS Summary 1 (9F7D) and 9F7F;
  // a CDA signature carries DS Summary 2 and 3 after the transaction data hash, and DSDOL data at
  // the end of the GENERATE AC command data write a new summary.
  bool dataStorage = false;
  Bytes summary;                        // DS Summary 1 at issue, 8 or 16 bytes
  Bytes slotAvailability{0x01};         // 9F5F
  Bytes storageUnpredictable{0, 0, 0, 0};  // 9F7F
  bool storageWrites = true;            // false: DSDOL data are taken but nothing is written
  std::optional<Bytes> signedSummary;   // signed as DS Summary 2 instead of the live summary
  // Offline balance (9F50) for GET DATA, lowered by the amount of every TC the card gives.
  std::optional<uint64_t> balance;
  // CDA also over an AAC (Application Capabilities Information byte 2 bit 01).
  bool cdaForAac = false;
};

// Reads the "paypass" object of an application at path.
PayPassSettings loadPayPassSettings(const JsonFields& fields, const Json& value, const std::string& path);

}  // namespace vcard
