#pragma once

// The PayPass commands of the virtual card: EXCHANGE RELAY RESISTANCE DATA, COMPUTE CRYPTOGRAPHIC
// CHECKSUM, RECOVER AC and torn GENERATE AC answers. The EMV card routes them here; what lasts
// over the card object's life (torn answers) lives here too.

#include <functional>
#include <optional>
#include <vector>

#include "CommandApdu.h"
#include "PayPassProfile.h"
#include "Tlv.h"

namespace vcard {

class PayPassCard {
 public:
  using Random = std::function<bool(uint8_t* out, size_t length)>;
  // The application cryptogram over some data (the EMV card's MAC under its cryptogram key).
  using Mac = std::function<Bytes(const Bytes& data)>;

  // A new session (power-on or selection): the relay resistance values are forgotten.
  void resetSession() { relayData_.clear(); }

  // 80 EA 00 00 04 entropy: 80 0A, device entropy, min and max time, transmission time.
  Reply exchangeRelayResistanceData(const PayPassSettings& s, const CommandApdu& c, const Random& random);
  // The 14 bytes CDA signs after the transaction data hash when relay resistance ran in this
  // session (terminal entropy, device entropy, min, max, transmission time); empty otherwise.
  const Bytes& relayResistanceData() const { return relayData_; }

  // 80 2A 8E 80 Lc UDOL data: 77 { 9F61, [9F60], 9F36, [DF4B] }. CVC3 = the last two bytes of the
  // MAC over the UDOL data (with the AIP and ATC, as for a cryptogram).
  Reply computeCryptographicChecksum(const PayPassSettings& s, const CommandApdu& c, uint16_t atc, const Mac& mac);

  // After a GENERATE AC answer: true when this one is torn (kept for RECOVER AC, not sent). The
  // values the DRDOL asks for are taken from the GENERATE AC's CDOL1 data, as the card saw them.
  bool tearGenerateAc(const PayPassSettings& s, const Reply& answer, const std::vector<DolEntry>& drdol,
                      const std::vector<DolEntry>& cdol1, const Bytes& cdol1Data);
  // 80 D0 00 00 Lc DRDOL data: the torn answer, once, when the data are those of the torn
  // transaction (each DRDOL value that the CDOL1 also held must be equal); 6700 for data of
  // another length than the DRDOL's, 6A80 for other values (the torn answer stays kept), 6985
  // when none is kept.
  Reply recoverAc(const CommandApdu& c);

  // Data storage: the objects the GPO answer carries (9F5F, the live DS Summary 1 9F7D, 9F7F);
  // empty without data storage.
  Bytes storageGpoObjects(const PayPassSettings& s);
  // A CDA signature over a GENERATE AC with these DSDOL data (empty: none came): DS Summary 2 (the
  // summary before) and DS Summary 3 (after the write) as the ICC dynamic data carry them. DSDOL
  // data write a new summary, the first bytes of SHA-1 over the old summary and the data. Empty
  // without data storage.
  Bytes storageSummaries(const PayPassSettings& s, const Bytes& dsdolData);
  // The offline balance (9F50, 6 BCD bytes); none when the profile gives no balance.
  std::optional<Bytes> balance(const PayPassSettings& s);
  // A TC for this amount (minor units) lowers the balance, when it covers the amount.
  void spend(const PayPassSettings& s, uint64_t amount);

 private:
  Bytes relayData_;
  int torn_ = 0;                // GENERATE AC answers torn so far
  std::optional<Reply> tornAnswer_;
  std::vector<DolEntry> tornDrdol_;
  std::vector<std::optional<Bytes>> tornDrdolValues_;  // per DRDOL entry; none when not in the CDOL1
  std::optional<Bytes> summary_;    // the live DS Summary 1, once data storage was used
  std::optional<uint64_t> balance_;  // the live balance, once it was asked for
};

}  // namespace vcard
