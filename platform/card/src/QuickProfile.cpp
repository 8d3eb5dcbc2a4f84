#include "QuickProfile.h"

namespace vcard {

namespace {
bool dolAsks(const std::vector<DolEntry>& dol, Tag tag) {
  for (const DolEntry& e : dol) {
    if (e.tag == tag) return true;
  }
  return false;
}
}  // namespace

QuickSettings loadQuickSettings(const JsonFields& f, const Json& value, const std::string& path,
                                const std::vector<DolEntry>& pdol) {
  QuickSettings s;
  s.present = true;
  const Json& o = f.object(value, path, {"note", "numericUnpredictableNumber", "rules", "issuerApplicationData",
                                         "decisionByte", "dpasCda", "dcvv", "leaveFieldAt"});
  s.numericUnpredictableNumber = f.boolean(o, "numericUnpredictableNumber", path, false);
  if (o.contains("rules")) {
    const std::string field = JsonFields::join(path, "rules");
    const Json& rules = f.array(o["rules"], field);
    for (size_t i = 0; i < rules.size(); ++i) {
      const std::string rp = JsonFields::index(field, i);
      const Json& r = f.object(rules[i], rp, {"note", "amountAbove", "answer"});
      QuickRule rule;
      if (r.contains("amountAbove")) {
        rule.amountAbove = static_cast<uint64_t>(f.integer(r, "amountAbove", rp, 0, 999999999999LL));
        if (!dolAsks(pdol, 0x9F02)) f.fail(JsonFields::join(rp, "amountAbove"), "the PDOL does not ask for the amount (9F02)");
      }
      const std::string answer = f.text(r, "answer", rp);
      if (answer == "AAC") rule.answer = 0x00;
      else if (answer == "TC") rule.answer = 0x40;
      else if (answer == "ARQC") rule.answer = 0x80;
      else f.fail(JsonFields::join(rp, "answer"), "'" + answer + "' is not AAC, TC or ARQC");
      s.rules.push_back(rule);
    }
  }
  s.issuerApplicationData = f.optionalHex(o, "issuerApplicationData", path, 1, 32).value_or(Bytes());
  s.decisionByte = static_cast<int>(f.integer(o, "decisionByte", path, 0, 32, 0));
  if (s.decisionByte > static_cast<int>(s.issuerApplicationData.size())) {
    f.fail(JsonFields::join(path, "decisionByte"), "lies beyond issuerApplicationData");
  }
  s.dpasCda = f.boolean(o, "dpasCda", path, false);
  if (o.contains("dcvv")) {
    const std::string field = JsonFields::join(path, "dcvv");
    s.dcvvTag = f.tag(f.text(o, "dcvv", path), field);
    if (s.dcvvTag != 0x9F7E) f.fail(field, "must be 9F7E");
    if (!dolAsks(pdol, 0x9F37)) f.fail(field, "the PDOL does not ask for the unpredictable number (9F37)");
  }
  s.leaveFieldAt = f.optionalHex(o, "leaveFieldAt", path, 1, 40).value_or(Bytes());
  return s;
}

}  // namespace vcard
