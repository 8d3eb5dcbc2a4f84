/*
 * Reads the "paypass" object section by section. The presence of relayResistance, magstripe,
 * dataStorage or balance switches that feature on, and its fields are then checked for length and
 * range, with the field's path passed along for the error text.
 */
#include "PayPassProfile.h"

namespace vcard {

PayPassSettings loadPayPassSettings(const JsonFields& f, const Json& value, const std::string& path) {
  PayPassSettings s;
  const Json& o = f.object(value, path, {"note", "relayResistance", "tearGenerateAc", "magstripe", "dataStorage", "balance", "cdaForAac"});
  if (o.contains("relayResistance")) {
    const std::string field = JsonFields::join(path, "relayResistance");
    const Json& rr = f.object(o["relayResistance"], field, {"deviceEntropy", "minTime", "maxTime", "transmissionTime", "answerDelayMs"});
    s.relayResistance = true;
    // Left unset when absent, not zero, because the card then draws fresh random bytes for each
    // exchange.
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
  if (o.contains("dataStorage")) {
    const std::string field = JsonFields::join(path, "dataStorage");
    const Json& d = f.object(o["dataStorage"], field, {"summary", "slotAvailability", "unpredictableNumber", "writes", "signedSummary"});
    s.dataStorage = true;
    s.summary = f.hex(d, "summary", field, 8, 16);
    // The range check above lets 9 to 15 bytes through; only the two ends are valid.
    if (s.summary.size() != 8 && s.summary.size() != 16) f.fail(JsonFields::join(field, "summary"), "not 8 or 16 bytes");
    if (auto v = f.optionalHex(d, "slotAvailability", field, 1, 1)) s.slotAvailability = *v;
    if (auto v = f.optionalHex(d, "unpredictableNumber", field, 4, 4)) s.storageUnpredictable = *v;
    s.storageWrites = f.boolean(d, "writes", field, true);
    // Has to match the summary's length, so the summary must be read first.
    s.signedSummary = f.optionalHex(d, "signedSummary", field, s.summary.size(), s.summary.size());
  }
  if (o.contains("balance")) {
    // The upper bound is twelve nines, the largest number six BCD bytes can hold. A balance of 0
    // is still a balance, unlike an absent field.
    s.balance = static_cast<uint64_t>(f.integer(o, "balance", path, 0, 999999999999LL, 0));
  }
  s.cdaForAac = f.boolean(o, "cdaForAac", path, false);
  return s;
}

}  // namespace vcard
