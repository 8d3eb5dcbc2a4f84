#pragma once

#include <cstdint>

class EMVDataControl;

// Writes the candidate list as the application shows it: per candidate one item [n][n characters],
// the Application Preferred Name when present and its issuer code table index is absent or 1, else
// the Application Label, else the AID in upper-case hexadecimal. Returns the candidate count, or -2
// as soon as an item does not fit (the items before it stay in dst).
int writeCandidateList(EMVDataControl* data, uint8_t* dst, int capacity);
