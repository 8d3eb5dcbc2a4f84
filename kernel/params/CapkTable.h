#pragma once

#include <cstdint>

class EMVDataControl;

// The certification-authority public keys (EMV 4.3 Book 2, 5.1), loaded one at a time from a TLV
// string, each with the SHA-1 check value over RID, key index, modulus and exponent (Book 2, 11.2.2).

// capk_num 0, every record cleared.
void clearCapkTable(EMVDataControl* data);

// Appends one key: 0 added; -1 when the table is full (100), an element runs past the end of the
// input, or a value is longer than its field (RID 5, modulus 248, exponent 3, check value 20);
// -2 when the check value DF03 is given and does not match (nothing is stored). Unknown tags are
// logged and skipped. A key without DF03 is stored unchecked.
int addCapk(EMVDataControl* data, const uint8_t* tlv, int length);
