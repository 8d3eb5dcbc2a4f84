#pragma once

#include <cstdint>

#include "common/KernelExport.h"

class EMVDataControl;

// Pseudo magnetic-stripe track images (ISO/IEC 7813 text: start sentinel, field separators, end
// sentinel) built after an ExpressPay (kernel 4) or D-PAS / ZIP (kernel 6) mag-stripe mode
// transaction from the store's data objects; D-PAS / ZIP images end with an LRC byte. They only read
// the store. Each returns the image length written to out; 0 when capacity is too small; -1 when the
// transaction does not qualify, lacks the data the image needs, or the card data would make an image
// longer than a track holds (80 characters for track 1, 40 for track 2). Nothing is written unless
// the image is returned.
int buildPseudoTrack1(const EMVDataControl& data, uint8_t* out, int capacity);
int buildPseudoTrack2(const EMVDataControl& data, uint8_t* out, int capacity);

extern "C" {
// The same on the kernel's own store, for the application.
CHIPKERNEL_EXPORT int emv_generate_pseudo_track1(uint8_t* track, int capacity);
CHIPKERNEL_EXPORT int emv_generate_pseudo_track2(uint8_t* track, int capacity);
}
