#pragma once

class EMVDataControl;
class SmartCard;
class TornTransaction;

// Wipes the torn-transaction log (mode 1), or hands every record that can no longer be recovered
// (torn on another day, or older than the log's maximum life) to the application as a Torn Record
// FF8101 with an outcome signal each, then resets the transaction data. The local time comes from
// the kernel environment's wall clock. Always 0.
int tornLogClear(EMVDataControl* data, TornTransaction* log, SmartCard* card, int mode);
