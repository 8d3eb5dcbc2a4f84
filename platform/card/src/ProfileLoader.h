#pragma once

// Reads a card profile's JSON into the checked card model; throws ProfileError with the file, the
// field and the reason on anything malformed or inconsistent.

#include <string>
#include <variant>

#include "CardProfile.h"
#include "JsonFields.h"

namespace vcard {

using LoadedProfile = std::variant<CardProfileData, ReplayProfileData>;

// requireKeys false skips the check that an application offering dynamic authentication has its
// ICC key: the issuing tool reads profiles before their keys exist.
LoadedProfile readProfile(const std::string& text, const std::string& file, bool requireKeys = true);

// Which protocol the ATR offers first (ISO/IEC 7816-3 8.2): 0 or 1; -1 when the ATR is malformed.
// reason names what is wrong.
int atrProtocol(const Bytes& atr, std::string& reason);

}  // namespace vcard
