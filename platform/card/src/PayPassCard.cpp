/*
 * Answers the card's PayPass commands from the profile's settings and a little state kept in the
 * object. tearGenerateAc stores an answer with the DRDOL values that recoverAc later compares. The
 * live summary and balance are seeded from the settings at first use and then go their own way.
 */
#include "PayPassCard.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "CardCrypto.h"
#include "Tlv.h"

namespace vcard {

Reply PayPassCard::exchangeRelayResistanceData(const PayPassSettings& s, const CommandApdu& c, const Random& random) {
  if (!s.relayResistance) return status(SW_INS_NOT_SUPPORTED);
  if (c.p1 != 0 || c.p2 != 0) return status(SW_WRONG_P1P2);
  if (!c.hasData || c.data.size() != 4) return status(SW_WRONG_LENGTH);
  // A slow card, or one behind a relay: the terminal's stopwatch runs meanwhile.
  if (s.answerDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.answerDelayMs));
  Bytes device(4, 0);
  if (s.deviceEntropy) {
    device = *s.deviceEntropy;
  } else if (!random(device.data(), device.size())) {
    return status(SW_NO_PRECISE_DIAGNOSIS);
  }
  Bytes value = device;
  append(value, s.minTime);
  append(value, s.maxTime);
  append(value, s.transmissionTime);
  // Assignment, not append: a second exchange replaces the first, leaving 4 + 4 + 2 + 2 + 2 = 14
  // bytes. A refused exchange returns earlier and keeps the former values.
  relayData_ = c.data;
  append(relayData_, value);
  Reply reply;
  reply.data = {0x80, static_cast<uint8_t>(value.size())};
  append(reply.data, value);
  return reply;
}

Reply PayPassCard::computeCryptographicChecksum(const PayPassSettings& s, const CommandApdu& c, uint16_t atc,
                                                const Mac& mac) {
  if (!s.magstripe) return status(SW_INS_NOT_SUPPORTED);
  if (c.p1 != 0x8E || c.p2 != 0x80) return status(SW_WRONG_P1P2);
  const Bytes data = c.hasData ? c.data : Bytes();
  Bytes value;
  if (s.cvc3) {
    const Bytes m = mac(data);
    if (m.size() < 4) return status(SW_NO_PRECISE_DIAGNOSIS);
    // A MAC ending in 55 66 77 88 gives 9F61 = 77 88 and 9F60 = 55 66, hence the minimum of four
    // bytes.
    value = tlv(0x9F61, Bytes(m.end() - 2, m.end()));
    if (s.cvc3Track1) append(value, tlv(0x9F60, Bytes(m.end() - 4, m.end() - 2)));
  }
  append(value, tlv(0x9F36, {static_cast<uint8_t>(atc >> 8), static_cast<uint8_t>(atc)}));
  if (s.pos) append(value, tlv(0xDF4B, *s.pos));
  Reply reply;
  reply.data = tlv(0x77, value);
  return reply;
}

bool PayPassCard::tearGenerateAc(const PayPassSettings& s, const Reply& answer, const std::vector<DolEntry>& drdol,
                                 const std::vector<DolEntry>& cdol1, const Bytes& cdol1Data) {
  // torn_ never goes down: with a setting of 2, the first two successful answers are torn and the
  // third is sent. Refused commands do not use up the count.
  if (answer.sw != SW_OK || torn_ >= s.tearGenerateAc) return false;
  ++torn_;
  tornAnswer_ = answer;
  tornDrdol_ = drdol;
  tornDrdolValues_.clear();
  for (const DolEntry& e : drdol) {
    size_t pos = 0;
    std::optional<Bytes> value;
    for (const DolEntry& c : cdol1) {
      if (pos + c.length > cdol1Data.size()) break;
      if (c.tag == e.tag) {
        // A tag found with another length stays without a value, so recoverAc accepts whatever
        // bytes come for it.
        if (c.length == e.length) value = Bytes(cdol1Data.begin() + static_cast<long>(pos),
                                                cdol1Data.begin() + static_cast<long>(pos + c.length));
        break;
      }
      pos += c.length;
    }
    // Pushed for unknown values too, because recoverAc pairs both lists by index.
    tornDrdolValues_.push_back(value);
  }
  return true;
}

Reply PayPassCard::recoverAc(const CommandApdu& c) {
  if (c.p1 != 0 || c.p2 != 0) return status(SW_WRONG_P1P2);
  if (!tornAnswer_) return status(SW_CONDITIONS_NOT_SATISFIED);
  const Bytes data = c.hasData ? c.data : Bytes();
  size_t expected = 0;
  for (const DolEntry& e : tornDrdol_) expected += e.length;
  // The total must match before the loop below, which then cannot read past the end of data.
  if (data.size() != expected) return status(SW_WRONG_LENGTH);
  size_t pos = 0;
  for (size_t i = 0; i < tornDrdol_.size(); ++i) {
    const std::optional<Bytes>& value = tornDrdolValues_[i];
    if (value && !std::equal(value->begin(), value->end(), data.begin() + static_cast<long>(pos))) {
      return status(SW_WRONG_DATA);
    }
    pos += tornDrdol_[i].length;
  }
  // Copied before the reset, so a repeated RECOVER AC finds nothing until another answer is torn.
  Reply reply = *tornAnswer_;
  tornAnswer_.reset();
  return reply;
}

Bytes PayPassCard::storageGpoObjects(const PayPassSettings& s) {
  if (!s.dataStorage) return {};
  if (!summary_) summary_ = s.summary;
  Bytes out = tlv(0x9F5F, s.slotAvailability);
  append(out, tlv(0x9F7D, *summary_));
  append(out, tlv(0x9F7F, s.storageUnpredictable));
  return out;
}

Bytes PayPassCard::storageSummaries(const PayPassSettings& s, const Bytes& dsdolData) {
  if (!s.dataStorage) return {};
  if (!summary_) summary_ = s.summary;
  Bytes before = *summary_;
  Bytes after = before;
  if (!dsdolData.empty() && s.storageWrites) {
    Bytes input = before;
    append(input, dsdolData);
    const Bytes digest = sha1(input);
    // Cutting the 20-byte digest to the old length keeps the summary at its size from write to
    // write.
    after.assign(digest.begin(), digest.begin() + static_cast<long>(before.size()));
    summary_ = after;
  }
  Bytes out = s.signedSummary ? *s.signedSummary : before;
  append(out, after);
  return out;
}

std::optional<Bytes> PayPassCard::balance(const PayPassSettings& s) {
  if (!s.balance) return std::nullopt;
  if (!balance_) balance_ = *s.balance;
  return bcd(*balance_, 6);
}

void PayPassCard::spend(const PayPassSettings& s, uint64_t amount) {
  if (!s.balance) return;
  if (!balance_) balance_ = *s.balance;
  // An amount above the balance changes nothing, so the unsigned value cannot wrap.
  if (*balance_ >= amount) *balance_ -= amount;
}

}  // namespace vcard
