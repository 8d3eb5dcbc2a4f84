#pragma once

// What a profile says about an application's JCB behaviour (the "jcb" field of an application,
// platform/card/README.md): the mag-stripe command and the checks of the command data.

#include <string>

#include "Bytes.h"
#include "JsonFields.h"

namespace vcard {

struct JcbSettings {
  // The section is present: the card checks the command data (see JcbCard.h).
  bool present = false;
  // The mag-stripe command 80 D0 80 00 is answered, with this Track 2 Equivalent Data (57).
  bool magstripe = false;
  Bytes track2;
  Bytes raw;  // answer with these bytes verbatim instead (malformed answers for the kernel's tests)
};

// Reads the "jcb" object of an application at path.
JcbSettings loadJcbSettings(const JsonFields& fields, const Json& value, const std::string& path);

}  // namespace vcard
