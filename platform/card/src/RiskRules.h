#pragma once

// The card's choice of cryptogram for GENERATE AC (the card risk rules of a profile).

#include <optional>

#include "CardProfile.h"

namespace vcard {

// What the card knows when the terminal asks for a cryptogram.
struct RiskContext {
  int generateAc = 1;            // 1 first, 2 second
  Cryptogram request = Cryptogram::AAC;
  const std::vector<DolEntry>* dol = nullptr;  // CDOL1 or CDOL2
  const Bytes* dolData = nullptr;              // the data the terminal sent for it
  std::optional<bool> issuerAuthenticated;     // unset when no EXTERNAL AUTHENTICATE ran
  bool pinVerified = false;
  bool applicationBlocked = false;
};

// Never more than asked for: AAC < ARQC < TC (EMV 4.3 Book 3 6.5.5.4).
Cryptogram capToRequest(Cryptogram answer, Cryptogram request);

struct RiskAnswer {
  Cryptogram type = Cryptogram::AAC;
  uint8_t cidBits = 0;
};

// The first rule whose conditions all hold gives the answer, capped by the request; with no rule
// matching the card gives what was asked. A blocked application always gives an AAC.
RiskAnswer chooseCryptogram(const std::vector<RiskRule>& rules, const RiskContext& context);

// The value of a DOL entry inside DOL related data; nullopt when the DOL lacks the tag or the
// data are shorter than the DOL.
std::optional<Bytes> dolValue(const std::vector<DolEntry>& dol, const Bytes& data, Tag tag);

}  // namespace vcard
