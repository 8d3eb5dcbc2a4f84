/*
 * Turns the "jcb" object into settings; the mere presence of the object, and of "magstripe" inside
 * it, sets the matching flag.
 */
#include "JcbProfile.h"

namespace vcard {

JcbSettings loadJcbSettings(const JsonFields& f, const Json& value, const std::string& path) {
  JcbSettings s;
  s.present = true;
  const Json& o = f.object(value, path, {"note", "magstripe"});
  if (o.contains("magstripe")) {
    const std::string field = JsonFields::join(path, "magstripe");
    const Json& m = f.object(o["magstripe"], field, {"track2", "raw"});
    s.magstripe = true;
    // Required even when raw is given.
    s.track2 = f.hex(m, "track2", field, 8, 19);
    if (m.contains("raw")) s.raw = f.hexValue(m["raw"], JsonFields::join(field, "raw"), 1, 256);
  }
  return s;
}

}  // namespace vcard
