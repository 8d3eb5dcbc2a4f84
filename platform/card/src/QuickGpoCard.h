#pragma once

// The quick contactless answers of the virtual card: the checks of the PDOL data, the card's
// decision, its issuer application data, the D-PAS CDA signature input and the dCVV record.

#include <string>

#include "CardProfile.h"

namespace vcard {

// Why the PDOL data are not what a terminal sends ("" when they are): the first object at fault.
std::string checkQuickPdolData(const QuickSettings& s, const std::vector<DolEntry>& pdol, const Bytes& data);

// The TTQ's request (ARQC when byte 2 asks for an online cryptogram, else TC), capped by the
// first rule that holds.
Cryptogram quickCryptogram(const QuickSettings& s, const std::vector<DolEntry>& pdol, const Bytes& data);

// 9F10 with the decision in its bits 0x30; empty when the profile gives none.
Bytes quickIssuerApplicationData(const QuickSettings& s, Cryptogram answer);

// Whether a D-PAS answer of this type is signed (9F4B) rather than given in the clear (9F26).
bool quickSignsWithCda(const QuickSettings& s, Cryptogram answer, const Bytes& gpoExtra);

// The three dCVV digits (one a byte, 0 to 9) over the unpredictable number and the ATC.
Bytes quickDcvv(const Bytes& cryptogramKey, const Bytes& unpredictableNumber, uint16_t atc);

// The record with the value of the dCVV object replaced; unchanged without the object.
Bytes withDcvv(const Bytes& record, Tag tag, const Bytes& digits);

}  // namespace vcard
