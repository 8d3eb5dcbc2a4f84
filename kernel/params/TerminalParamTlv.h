#pragma once

#include <cstdint>

class EMVDataControl;

// Loads the terminal parameters from a TLV list: two-byte tags (5Fxx, 9Fxx, EFxx, DF19, DF20, DF21, DF7F)
// or three-byte tags (DF81xx), each with one length byte. The list is checked whole before anything
// changes; then 9F1A, 9F1C, 9F1E, 9F4E, DF8104 and DF8105 are marked absent, both copies are cleared,
// the defaults written and the items stored; the result becomes the configuration.
//
// 0 loaded. -1 refused, changing nothing: a tag the loader does not know, an item running past the
// end of the list, a merchant name (9F4E) over 20 or a floor limit (9F1B) over 4 bytes, or a PIN-pad
// key set (DF7F) of other than 56 or 0 bytes. DF7F is checked here and neither stored nor logged:
// the caller applies it (findTerminalParamItem). The
// previous configuration stays in force; when there has been none, the defaults are put in place.
// An item whose length breaks its tag's rule (including items too short for the bytes their field
// takes) is skipped and the list goes on.
int loadTerminalParamTlv(EMVDataControl* data, const uint8_t* tlv, int length);

// The value of the last item with this tag in a list the loader accepts; false when the list has no
// such item or is refused.
bool findTerminalParamItem(const uint8_t* tlv, int length, int tag, const uint8_t** value, int* valueLength);

// The torn-record settings the configuration holds: maximum record count and life in seconds.
void configuredTornRecordAttr(const EMVDataControl* data, uint8_t* maxRecords, uint16_t* maxLife);
