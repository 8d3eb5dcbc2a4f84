/*
 * Turns the "expresspay" JSON object into settings, where the section's mere presence already
 * switches the command data checks on.
 */
#include "ExpressPayProfile.h"

namespace vcard {

ExpressPaySettings loadExpressPaySettings(const JsonFields& f, const Json& value, const std::string& path) {
  ExpressPaySettings s;
  s.present = true;
  const Json& o = f.object(value, path, {"note", "mobileCvm"});
  // Without this object mobileCvm stays None and no 9F71 is answered; an empty object, by
  // contrast, means "cvmRequired" through the default below.
  if (!o.contains("mobileCvm")) return s;
  const std::string field = JsonFields::join(path, "mobileCvm");
  const Json& m = f.object(o["mobileCvm"], field, {"when", "verifiedOnPhone"});
  const std::string when = f.text(m, "when", field, std::string("cvmRequired"));
  if (when == "cvmRequired") {
    s.mobileCvm = ExpressPaySettings::MobileCvm::WhenRequired;
  } else if (when == "always") {
    s.mobileCvm = ExpressPaySettings::MobileCvm::Always;
  } else {
    f.fail(JsonFields::join(field, "when"), "must be \"cvmRequired\" or \"always\"");
  }
  s.verifiedOnPhone = f.boolean(m, "verifiedOnPhone", field, false);
  return s;
}

}  // namespace vcard
