#include "DolDataChecks.h"

#include "RiskRules.h"

namespace vcard {

namespace {

std::string tagText(Tag tag) { return toHex(encodeTag(tag)); }

bool validDate(const Bytes& d) {
  if (d.size() != 3 || !isBcd(d)) return false;
  return d[1] >= 0x01 && d[1] <= 0x12 && d[2] >= 0x01 && d[2] <= 0x31;
}

}  // namespace

bool isBcd(const Bytes& value) {
  for (uint8_t b : value) {
    if ((b >> 4) > 9 || (b & 0x0F) > 9) return false;
  }
  return true;
}

std::string describeDolData(const std::vector<DolEntry>& dol, const Bytes& data) {
  std::string out;
  size_t offset = 0;
  for (const DolEntry& e : dol) {
    if (offset + e.length > data.size()) break;
    if (!out.empty()) out += ' ';
    out += tagText(e.tag) + "=" + toHex(data.data() + offset, e.length);
    offset += e.length;
  }
  return out;
}

std::string numericDolFault(const std::vector<DolEntry>& dol, const Bytes& data) {
  for (Tag tag : {Tag(0x9F02), Tag(0x9F03), Tag(0x5F2A), Tag(0x9F1A), Tag(0x9C)}) {
    auto v = dolValue(dol, data, tag);
    if (v && !isBcd(*v)) return tagText(tag) + " " + toHex(*v) + " is not numeric";
  }
  auto date = dolValue(dol, data, 0x9A);
  if (date && !validDate(*date)) return "9A " + toHex(*date) + " is no date";
  return "";
}

std::string amountChangeFault(const std::vector<DolEntry>& earlierDol, const Bytes& earlierData,
                              const std::vector<DolEntry>& laterDol, const Bytes& laterData) {
  auto before = dolValue(earlierDol, earlierData, 0x9F02);
  auto now = dolValue(laterDol, laterData, 0x9F02);
  if (!before || !now || *before == *now) return "";
  return "9F02 " + toHex(*now) + ", but " + toHex(*before) + " in GET PROCESSING OPTIONS";
}

}  // namespace vcard
