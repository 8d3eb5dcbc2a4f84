#pragma once

// Checks a scheme card makes of the DOL data a terminal sends (amounts, dates and codes in numeric
// format, the amount the same in every command), and the text the card gives of what it saw.

#include <string>
#include <vector>

#include "Bytes.h"
#include "Tlv.h"

namespace vcard {

// "9F02=000000001000 9A=260615 ...": each DOL entry with the value the terminal sent.
std::string describeDolData(const std::vector<DolEntry>& dol, const Bytes& data);

// The first fault of the numeric items (9F02, 9F03, 9A, 9C, 5F2A, 9F1A) of the DOL data, "" none.
std::string numericDolFault(const std::vector<DolEntry>& dol, const Bytes& data);

// "" when the authorised amount (9F02) of the later command equals that of the earlier one, or
// when one of them does not carry it; else what differs.
std::string amountChangeFault(const std::vector<DolEntry>& earlierDol, const Bytes& earlierData,
                              const std::vector<DolEntry>& laterDol, const Bytes& laterData);

// Packed BCD digits only (each nibble 0..9).
bool isBcd(const Bytes& value);

}  // namespace vcard
