#pragma once

#include <cstdint>

class EMVDataControl;

// The terminal exception file (cards to be flagged, EMV 4.3 Book 3, 10.6.1) and the certification
// authority's revocation list (Book 2, 5.1.2): fixed records appended in call order.

// Count 0 and every entry cleared.
void clearExceptionFile(EMVDataControl* data);
// Appends a 20-byte entry (PAN as 19 upper-case hexadecimal characters padded with F, then the PAN
// sequence number); 0, or -1 when 100 entries exist or the entry is null.
int addExceptionFileEntry(EMVDataControl* data, const uint8_t* entry);

// Count 0 and every entry cleared.
void clearRevocationList(EMVDataControl* data);
// Appends a 9-byte entry (RID 5, key index 1, certificate serial number 3); 0, or -1 when 100
// entries exist or the entry is null.
int addRevocationListEntry(EMVDataControl* data, const uint8_t* entry);
