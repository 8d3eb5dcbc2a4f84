#pragma once

struct TerminalParams;
class EMVDataControl;

// Which loader the defaults are for: the TLV loader also sets on-device CVM support and the PayPass
// message hold time.
enum class TerminalDefaults { Record, Tlv };

// Clears both copies of the terminal parameters (configured and working) and writes the defaults into
// the working copy: the two PayPass contactless limits 99 99 99 99 99 99 and the relay-resistance
// settings (grace periods 20 and 50, expected C-APDU 18 and R-APDU 24, accuracy threshold 300,
// mismatch threshold 50 percent).
void resetTerminalParams(EMVDataControl* data, TerminalDefaults kind);

// Writes the defaults into one block without clearing it first.
void writeTerminalDefaults(TerminalParams* params, TerminalDefaults kind);

// The working copy becomes the configuration kept across transactions.
void commitTerminalParams(EMVDataControl* data);
