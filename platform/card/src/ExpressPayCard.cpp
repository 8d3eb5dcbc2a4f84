/*
 * Checks ExpressPay command data against the DOLs and records of an application, and builds the
 * 9F71 object of a mobile device. The checks are const and return the first fault found as text,
 * or an empty string. Only gpoExtra changes state: holderVerified_ carries over from one GET
 * PROCESSING OPTIONS to the next, so each call counts as a presentation.
 */
#include "ExpressPayCard.h"

#include "DolDataChecks.h"
#include "RiskRules.h"

namespace vcard {

namespace {

// Searches the records in their iteration order; the first one holding the tag wins, and its value
// is copied out.
std::optional<Bytes> recordValue(const Application& app, Tag tag) {
  for (const auto& [key, record] : app.records) {
    TlvItem item;
    if (findTlv(record.data(), record.size(), tag, item)) return Bytes(item.value, item.value + item.length);
  }
  return std::nullopt;
}

unsigned bcdByte(uint8_t b) { return (b >> 4) * 10u + (b & 0x0Fu); }

// The mag-stripe unpredictable number: 00 00 YY MM, 0..60 months before the effective date.
std::string magstripeNumberFault(const Application& app, const Bytes& un) {
  auto effective = recordValue(app, 0x5F25);
  // Without a three-byte effective date there is nothing to compare with, so the number passes
  // unchecked.
  if (!effective || effective->size() != 3) return "";
  if (un.size() != 4 || un[0] != 0 || un[1] != 0 || !isBcd(un) || bcdByte(un[3]) < 1 || bcdByte(un[3]) > 12) {
    return "9F37 " + toHex(un) + " is not 0000YYMM";
  }
  // Both dates become month counts. An effective date of 24 03 gives 24 * 12 + 3 = 291; a number
  // ending 19 03 gives 231, exactly 60 earlier, and passes, while 19 02 gives 230 and is refused.
  const int months = static_cast<int>(bcdByte(un[2]) * 12 + bcdByte(un[3]));
  const int from = static_cast<int>(bcdByte((*effective)[0]) * 12 + bcdByte((*effective)[1]));
  if (months > from || from - months > 60) {
    return "9F37 " + toHex(un) + " is not within 60 months before the effective date " + toHex(*effective);
  }
  return "";
}

}  // namespace

// An AIP shorter than two bytes also counts as mag-stripe mode.
bool expressPayMagstripeMode(const Application& app) { return app.aip.size() < 2 || (app.aip[1] & 0x80) == 0; }

std::string ExpressPayCard::checkGpo(const Application& app, const Bytes& pdolData) const {
  std::string fault = numericDolFault(app.pdol, pdolData);
  if (!fault.empty()) return fault;
  auto caps = dolValue(app.pdol, pdolData, 0x9F6E);
  if (caps && caps->size() == 4 && ((*caps)[2] & 0x3F) != 0) {
    return "9F6E " + toHex(*caps) + " has bits of byte 3 other than 80 and 40";
  }
  return "";
}

// With WhenRequired and bit 40 set in byte 3 of 9F6E, the first call answers 01 00 01 and the
// second 01 00 02, unless verifiedOnPhone gives 01 00 02 at once. With the bit clear the answer is
// 3F 00 00 and holderVerified_ stays as it was.
Bytes ExpressPayCard::gpoExtra(const Application& app, const Bytes& pdolData) {
  const ExpressPaySettings& s = app.expresspay;
  if (s.mobileCvm == ExpressPaySettings::MobileCvm::None) return {};
  auto caps = dolValue(app.pdol, pdolData, 0x9F6E);
  const bool cvmRequired = caps && caps->size() == 4 && ((*caps)[2] & 0x40) != 0;
  const bool wanted = s.mobileCvm == ExpressPaySettings::MobileCvm::Always || cvmRequired;
  Bytes results = {0x3F, 0x00, 0x00};  // no CVM performed
  if (wanted && (s.verifiedOnPhone || holderVerified_)) {
    results = {0x01, 0x00, 0x02};  // mobile CVM successful
  } else if (wanted) {
    results = {0x01, 0x00, 0x01};  // not done: the holder is asked to verify on the phone
    holderVerified_ = true;        // and does so before the next presentation
  }
  return tlv(0x9F71, results);
}

std::string ExpressPayCard::checkGenerateAc(const Application& app, const Bytes& pdolData,
                                            const Bytes& cdolData) const {
  std::string fault = numericDolFault(app.cdol1, cdolData);
  if (fault.empty()) fault = amountChangeFault(app.pdol, pdolData, app.cdol1, cdolData);
  if (fault.empty() && expressPayMagstripeMode(app)) {
    auto un = dolValue(app.cdol1, cdolData, 0x9F37);
    if (un) fault = magstripeNumberFault(app, *un);
  }
  return fault;
}

}  // namespace vcard
