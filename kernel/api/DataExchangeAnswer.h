#pragma once

#include <cstdint>

class EMVDataControl;
class SmartCard;

// The application's answer to a PayPass data exchange (EMV Contactless Book C-2, DET signal).
// Empties the Data To Send and Data Needed lists that went out with the last exchange. A negative
// result while the kernel waits for the answer stops the transaction (-1 as a stop, any other as a
// time-out). Otherwise the TLV string is routed: DF8112 extends the tags still to read, FF8102 and
// FF8103 the tags to write before and after GENERATE AC, C1 to C7 replace values already present, and
// any other known tag that the application may supply in a data exchange is stored. The string is
// read only inside (tlv, length); a malformed item ends the walk; a Tags To Read value that does not
// fit the rest of the 128-byte list is dropped.
void applyDataExchangeAnswer(EMVDataControl* data, SmartCard* card, int result, const uint8_t* tlv,
                             int length);
