#pragma once

// What a profile says about an application's ExpressPay behaviour (the "expresspay" field of an
// application, platform/card/README.md): the mobile device's cardholder verification and the
// checks of the command data the card receives.

#include <string>

#include "JsonFields.h"

namespace vcard {

struct ExpressPaySettings {
  // The section is present: the card checks the ExpressPay command data (see ExpressPayCard.h).
  bool present = false;
  // A mobile device: GET PROCESSING OPTIONS answers the Mobile CVM Results (9F71).
  enum class MobileCvm { None, WhenRequired, Always } mobileCvm = MobileCvm::None;
  // The holder has verified on the phone before the first presentation.
  bool verifiedOnPhone = false;
};

// Reads the "expresspay" object of an application at path.
ExpressPaySettings loadExpressPaySettings(const JsonFields& fields, const Json& value, const std::string& path);

}  // namespace vcard
