#include "QuickGpoCard.h"

#include "CardCrypto.h"
#include "RiskRules.h"

namespace vcard {

namespace {

bool allDigits(const Bytes& b) {
  for (uint8_t byte : b) {
    if ((byte >> 4) > 9 || (byte & 0x0F) > 9) return false;
  }
  return true;
}

uint64_t bcd(const Bytes& b) {
  uint64_t v = 0;
  for (uint8_t byte : b) v = v * 100 + (byte >> 4) * 10 + (byte & 0x0F);
  return v;
}

bool validDate(const Bytes& yymmdd) {
  if (yymmdd.size() != 3 || !allDigits(yymmdd)) return false;
  const uint64_t month = bcd({yymmdd[1]}), day = bcd({yymmdd[2]});
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

int rank(uint8_t type) { return type == 0x00 ? 0 : type == 0x80 ? 1 : 2; }

}  // namespace

std::string checkQuickPdolData(const QuickSettings& s, const std::vector<DolEntry>& pdol, const Bytes& data) {
  for (Tag tag : {Tag(0x9F02), Tag(0x9F03), Tag(0x9C), Tag(0x5F2A), Tag(0x9F1A), Tag(0x9F21)}) {
    auto v = dolValue(pdol, data, tag);
    if (v && !allDigits(*v)) return toHex(encodeTag(tag).data(), encodeTag(tag).size()) + " is not numeric";
  }
  if (auto date = dolValue(pdol, data, 0x9A); date && !validDate(*date)) return "9A is not a date";
  if (auto ttq = dolValue(pdol, data, 0x9F66); ttq && (ttq->empty() || ((*ttq)[0] & 0xE0) == 0)) {
    return "9F66 offers no contactless path";
  }
  if (auto un = dolValue(pdol, data, 0x9F37)) {
    bool zero = true;
    for (uint8_t b : *un) zero = zero && b == 0;
    if (zero) return "9F37 is zero";
    if (s.numericUnpredictableNumber && !allDigits(*un)) return "9F37 is not numeric";
  }
  if (auto sm = dolValue(pdol, data, 0xDF69); sm && !sm->empty() && (*sm)[0] > 1) return "DF69 is neither 00 nor 01";
  return "";
}

Cryptogram quickCryptogram(const QuickSettings& s, const std::vector<DolEntry>& pdol, const Bytes& data) {
  uint8_t asked = 0x40;
  if (auto ttq = dolValue(pdol, data, 0x9F66); ttq && ttq->size() >= 2 && ((*ttq)[1] & 0x80) != 0) asked = 0x80;
  uint8_t answer = asked;
  for (const QuickRule& rule : s.rules) {
    if (rule.amountAbove) {
      auto amount = dolValue(pdol, data, 0x9F02);
      if (!amount || !allDigits(*amount) || bcd(*amount) <= *rule.amountAbove) continue;
    }
    answer = rank(rule.answer) < rank(asked) ? rule.answer : asked;
    break;
  }
  return static_cast<Cryptogram>(answer);
}

Bytes quickIssuerApplicationData(const QuickSettings& s, Cryptogram answer) {
  Bytes iad = s.issuerApplicationData;
  if (s.decisionByte > 0) {
    uint8_t& b = iad[static_cast<size_t>(s.decisionByte - 1)];
    const uint8_t bits = answer == Cryptogram::TC ? 0x10 : answer == Cryptogram::ARQC ? 0x20 : 0x00;
    b = static_cast<uint8_t>((b & ~0x30) | bits);
  }
  return iad;
}

bool quickSignsWithCda(const QuickSettings& s, Cryptogram answer, const Bytes& gpoExtra) {
  if (!s.dpasCda) return false;
  TlvItem cpr;
  const bool cdaRequired = findTlv(gpoExtra.data(), gpoExtra.size(), 0x9F71, cpr) && cpr.length >= 1 &&
                           (cpr.value[0] & 0x20) != 0;
  return cdaRequired || answer == Cryptogram::TC;
}

Bytes quickDcvv(const Bytes& cryptogramKey, const Bytes& unpredictableNumber, uint16_t atc) {
  Bytes input = unpredictableNumber;
  input.push_back(static_cast<uint8_t>(atc >> 8));
  input.push_back(static_cast<uint8_t>(atc));
  const Bytes mac = tdesMac(cryptogramKey, input);
  if (mac.size() < 3) return {};
  return {static_cast<uint8_t>(mac[0] % 10), static_cast<uint8_t>(mac[1] % 10), static_cast<uint8_t>(mac[2] % 10)};
}

Bytes withDcvv(const Bytes& record, Tag tag, const Bytes& digits) {
  TlvItem item;
  if (digits.size() != 3 || !findTlv(record.data(), record.size(), tag, item) || item.length != 3) return record;
  Bytes out = record;
  const size_t at = static_cast<size_t>(item.value - record.data());
  for (size_t i = 0; i < 3; ++i) out[at + i] = digits[i];
  return out;
}

}  // namespace vcard
