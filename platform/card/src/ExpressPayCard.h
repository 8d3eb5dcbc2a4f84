#pragma once

// The ExpressPay behaviour of the virtual card: a mobile device's Mobile CVM Results (9F71) in the
// GET PROCESSING OPTIONS answer, and the checks of the command data an ExpressPay reader sends.
// What lasts over the card object's life (the holder verified on the phone after a first
// presentation that asked for it) lives here.
//
// Checks (a fault is refused with 6A80 and named in the card's observations):
// - GET PROCESSING OPTIONS: amounts, dates and codes numeric; the Enhanced Contactless Reader
//   Capabilities (9F6E) with only the offline-only (80) and CVM-required (40) bits in byte 3.
// - GENERATE AC: the same numeric checks; the amount the one of GET PROCESSING OPTIONS; in
//   mag-stripe mode (AIP byte 2 bit 80 clear) the unpredictable number is 00 00 YY MM, a month at
//   most 60 months before the card's effective date (5F25).

#include <string>

#include "CardProfile.h"

namespace vcard {

class ExpressPayCard {
 public:
  // The fault of the PDOL data, "" none.
  std::string checkGpo(const Application& app, const Bytes& pdolData) const;
  // Further data objects of the GPO answer (9F71 of a mobile device); notes that the holder was
  // asked to verify on the phone, so that the next presentation reports the verification.
  Bytes gpoExtra(const Application& app, const Bytes& pdolData);
  // The fault of the CDOL1 data, "" none.
  std::string checkGenerateAc(const Application& app, const Bytes& pdolData, const Bytes& cdolData) const;

 private:
  bool holderVerified_ = false;
};

// ExpressPay mag-stripe mode: AIP byte 2 bit 80 (EMV mode) clear.
bool expressPayMagstripeMode(const Application& app);

}  // namespace vcard
