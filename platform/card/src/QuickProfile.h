#pragma once

// What a profile says about a quick contactless card (qPBOC, payWave MSD, D-PAS and ZIP): the
// "quick" object of an application (platform/card/README.md).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "JsonFields.h"
#include "Tlv.h"

namespace vcard {

struct QuickRule {
  std::optional<uint64_t> amountAbove;  // 9F02 of the PDOL data, greater than
  uint8_t answer = 0x00;                // cryptogram type bits: 00 AAC, 40 TC, 80 ARQC
};

struct QuickSettings {
  bool present = false;
  // The card checks the PDOL data it is sent: numeric objects in BCD, a valid date, a TTQ that
  // offers a path, an unpredictable number that is not zero (all digits with this flag).
  bool numericUnpredictableNumber = false;
  // The cryptogram of the GPO answer is the one the TTQ asks for (online cryptogram required:
  // ARQC, else TC), capped by the first rule that holds.
  std::vector<QuickRule> rules;
  // 9F10 that the card appends, its byte decisionByte (1-based) carrying the decision in bits
  // 0x30: 0x10 TC, 0x20 ARQC, 0x00 AAC.
  Bytes issuerApplicationData;
  int decisionByte = 0;
  // D-PAS: a TC answer (any answer when the answer's 9F71 byte 1 has bit 0x20) carries signed
  // dynamic data 9F4B over the cryptogram instead of the cryptogram 9F26.
  bool dpasCda = false;
  // Mag-stripe: the record object (9F7E, three bytes) that holds the card's dCVV, one digit a
  // byte, made over the unpredictable number and the ATC.
  Tag dcvvTag = 0;
  // The card leaves the field instead of answering the first command that starts with these
  // bytes (CLA INS P1 P2 [Lc data]) and answers nothing after it: a card pulled away mid-tap.
  Bytes leaveFieldAt;
};

QuickSettings loadQuickSettings(const JsonFields& fields, const Json& value, const std::string& path,
                                const std::vector<DolEntry>& pdol);

}  // namespace vcard
