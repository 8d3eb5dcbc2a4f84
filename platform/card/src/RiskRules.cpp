/*
 * Selects the cryptogram for a GENERATE AC by testing the profile's rules in order against what
 * the terminal sent. chooseCryptogram asks matches about each rule, and matches uses dolValue to
 * cut the amount, TVR or response code out of the DOL data. The context's dol and dolData must be
 * set whenever a rule carries one of those three conditions, since they are dereferenced directly.
 */
#include "RiskRules.h"

namespace vcard {

namespace {
int rank(Cryptogram c) { return c == Cryptogram::AAC ? 0 : c == Cryptogram::ARQC ? 1 : 2; }

// Packed BCD amount (n 12) as a number; non-BCD nibbles make it unreadable.
std::optional<uint64_t> bcdValue(const Bytes& b) {
  uint64_t v = 0;
  for (uint8_t byte : b) {
    uint8_t hi = byte >> 4, lo = byte & 0x0F;
    if (hi > 9 || lo > 9) return std::nullopt;
    // Each byte adds two decimal digits: 01 23 45 goes 1, 123, 12345.
    v = v * 100 + hi * 10 + lo;
  }
  return v;
}

// A condition the rule leaves unset passes; one whose data object is missing or unreadable fails
// the rule.
bool matches(const RiskRule& rule, const RiskContext& c) {
  if (rule.generateAc != 0 && rule.generateAc != c.generateAc) return false;
  if (rule.request && *rule.request != c.request) return false;
  if (rule.amountAbove) {
    auto amount = dolValue(*c.dol, *c.dolData, 0x9F02);
    auto value = amount ? bcdValue(*amount) : std::nullopt;
    if (!value || *value <= *rule.amountAbove) return false;
  }
  if (!rule.tvrAny.empty()) {
    auto tvr = dolValue(*c.dol, *c.dolData, 0x95);
    if (!tvr || tvr->size() != rule.tvrAny.size()) return false;
    bool any = false;
    // One shared bit is enough, and the size check above keeps both indexes valid.
    for (size_t i = 0; i < tvr->size(); ++i) any = any || ((*tvr)[i] & rule.tvrAny[i]) != 0;
    if (!any) return false;
  }
  if (!rule.responseCodes.empty()) {
    auto arc = dolValue(*c.dol, *c.dolData, 0x8A);
    bool listed = false;
    for (const Bytes& code : rule.responseCodes) listed = listed || (arc && *arc == code);
    if (!listed) return false;
  }
  // No EXTERNAL AUTHENTICATE counts as false, so a rule asking for false also matches then.
  if (rule.issuerAuthenticated && c.issuerAuthenticated.value_or(false) != *rule.issuerAuthenticated) {
    return false;
  }
  if (rule.pinVerified && c.pinVerified != *rule.pinVerified) return false;
  return true;
}
}  // namespace

Cryptogram capToRequest(Cryptogram answer, Cryptogram request) {
  return rank(answer) <= rank(request) ? answer : request;
}

RiskAnswer chooseCryptogram(const std::vector<RiskRule>& rules, const RiskContext& context) {
  if (context.applicationBlocked) return RiskAnswer{Cryptogram::AAC, 0};
  for (const RiskRule& rule : rules) {
    // cidBits come from the rule even when the cap changes its answer.
    if (matches(rule, context)) return RiskAnswer{capToRequest(rule.answer, context.request), rule.cidBits};
  }
  return RiskAnswer{context.request, 0};
}

std::optional<Bytes> dolValue(const std::vector<DolEntry>& dol, const Bytes& data, Tag tag) {
  size_t pos = 0;
  for (const DolEntry& e : dol) {
    if (pos + e.length > data.size()) return std::nullopt;
    // With entry lengths 6, 6 and 5, the third value starts at offset 12.
    if (e.tag == tag) return Bytes(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + e.length));
    pos += e.length;
  }
  return std::nullopt;
}

}  // namespace vcard
