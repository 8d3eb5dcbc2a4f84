/*
 * Checks the command data a JCB reader sends and answers the mag-stripe command. The class keeps
 * nothing between calls here: the PDOL data of the earlier GET PROCESSING OPTIONS and the MAC
 * function are passed in by the caller.
 */
#include "JcbCard.h"

#include "DolDataChecks.h"

namespace vcard {

namespace {

const uint8_t kDefaultDol[] = {0x9F, 0x02, 0x06, 0x9F, 0x1A, 0x02, 0x5F, 0x2A, 0x02, 0x9A,
                               0x03, 0x9C, 0x01, 0x9F, 0x53, 0x03, 0x9F, 0x4E, 0x14};

}  // namespace

// The first record whose 9F5C parses as a DOL decides; a record with an unparsable one is passed
// over, and the default list applies when none is left.
std::vector<DolEntry> JcbCard::magstripeDol(const Application& app) {
  std::vector<DolEntry> dol;
  for (const auto& [key, record] : app.records) {
    TlvItem item;
    if (findTlv(record.data(), record.size(), 0x9F5C, item) && parseDol(item.value, item.length, dol)) return dol;
  }
  parseDol(kDefaultDol, sizeof kDefaultDol, dol);
  return dol;
}

std::string JcbCard::checkGpo(const Application& app, const Bytes& pdolData) const {
  return numericDolFault(app.pdol, pdolData);
}

std::string JcbCard::checkGenerateAc(const Application& app, const Bytes& pdolData, const Bytes& cdolData) const {
  std::string fault = numericDolFault(app.cdol1, cdolData);
  if (fault.empty()) fault = amountChangeFault(app.pdol, pdolData, app.cdol1, cdolData);
  return fault;
}

// fault names only problems with the data; a wrong P1 or P2 or a failed cryptogram leaves it empty
// and shows in the status alone.
Reply JcbCard::magstripeCommand(const Application& app, const CommandApdu& c, const Bytes& pdolData, const Mac& mac,
                                std::string& fault) const {
  fault.clear();
  if (c.p1 != 0x80 || c.p2 != 0x00) return status(SW_WRONG_P1P2);
  const std::vector<DolEntry> dol = magstripeDol(app);
  size_t length = 0;
  for (const DolEntry& e : dol) length += e.length;
  const Bytes data = c.hasData ? c.data : Bytes();
  // The length has to match exactly before the values are looked at by DOL position. A command
  // without data counts as zero bytes.
  if (data.size() != length) {
    fault = "DOL data of " + std::to_string(data.size()) + " bytes, the DOL asks " + std::to_string(length);
    return status(SW_WRONG_LENGTH);
  }
  fault = numericDolFault(dol, data);
  if (fault.empty()) fault = amountChangeFault(app.pdol, pdolData, dol, data);
  if (!fault.empty()) return status(SW_WRONG_DATA);
  // A configured raw answer is sent as it is, without a 77 template or cryptogram, but only after
  // the data has passed the checks above.
  if (!app.jcb.raw.empty()) return Reply{app.jcb.raw, SW_OK};
  const Bytes ac = mac(data);
  if (ac.size() != 8) return status(SW_NO_PRECISE_DIAGNOSIS);
  Bytes value = tlv(0x57, app.jcb.track2);
  append(value, tlv(0x9F36, {static_cast<uint8_t>(app.atc >> 8), static_cast<uint8_t>(app.atc)}));
  append(value, tlv(0x9F26, ac));
  return Reply{tlv(0x77, value), SW_OK};
}

}  // namespace vcard
