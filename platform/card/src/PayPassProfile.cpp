#include "PayPassProfile.h"

namespace vcard {

PayPassSettings loadPayPassSettings(const JsonFields& f, const Json& value, const std::string& path) {
  PayPassSettings s;
  const Json& o = f.object(value, path, {"note", "relayResistance", "tearGenerateAc", "magstripe"});
  if (o.contains("relayResistance")) {
    const std::string field = JsonFields::join(path, "relayResistance");
    const Json& rr = f.object(o["relayResistance"], field, {"deviceEntropy", "minTime", "maxTime", "transmissionTime", "answerDelayMs"});
    s.relayResistance = true;
    s.deviceEntropy = f.optionalHex(rr, "deviceEntropy", field, 4, 4);
    s.minTime = f.hex(rr, "minTime", field, 2, 2);
    s.maxTime = f.hex(rr, "maxTime", field, 2, 2);
    s.transmissionTime = f.hex(rr, "transmissionTime", field, 2, 2);
    s.answerDelayMs = static_cast<int>(f.integer(rr, "answerDelayMs", field, 0, 10000, 0));
  }
  s.tearGenerateAc = static_cast<int>(f.integer(o, "tearGenerateAc", path, 0, 255, 0));
  if (o.contains("magstripe")) {
    const std::string field = JsonFields::join(path, "magstripe");
    const Json& m = f.object(o["magstripe"], field, {"cvc3", "cvc3Track1", "pos"});
    s.magstripe = true;
    s.cvc3 = f.boolean(m, "cvc3", field, true);
    s.cvc3Track1 = f.boolean(m, "cvc3Track1", field, false);
    s.pos = f.optionalHex(m, "pos", field, 3, 3);
  }
  return s;
}

}  // namespace vcard
