#pragma once

#include <cstdint>

class EMVDataControl;
struct TornTransaction_Stru;

// The PayPass torn record: what a transaction needs to be finished with RECOVER AC after the card
// was pulled away during GENERATE AC (EMV Contactless Book C-2, the torn transaction log).

// Fills the store's tornEntry from the current transaction: zeroed first, then marked in use; an
// item that is absent or does not fit its field stays zero.
void c2CreateTornTransaction(EMVDataControl* data);

// Puts the store's tornEntry back into the store: the amounts, the card and terminal data, the
// DOL related data, the reference control parameter and the relay-resistance values.
void restoreFromTornEntry(EMVDataControl* data);

// Serialises a record into the Torn Record FF8101 for the application, then zeroes the record.
void c2SaveTornEntry(EMVDataControl* data, TornTransaction_Stru* record);
