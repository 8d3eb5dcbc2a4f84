// The quick contactless answers of the EMV card (qPBOC, payWave, D-PAS, ZIP): see QuickGpoCard.h.

#include <algorithm>

#include "CardCrypto.h"
#include "EmvCard.h"
#include "QuickGpoCard.h"
#include "RiskRules.h"

namespace vcard {

// Builds one 77 template in a fixed order. The CDA branch returns early with the cryptogram inside
// 9F4B; otherwise 9F26 goes out in the clear, and an fDDA signature may follow. Any missing
// cryptogram, random number or signature turns the whole answer into an error status.
Reply EmvCard::quickGpoAnswer(Application& app) {
  const Bytes& pdolData = session_.pdolData;
  Bytes value = tlv(0x82, app.aip);
  append(value, tlv(0x94, app.afl));
  append(value, app.gpoExtra);
  std::optional<Cryptogram> type;
  if (app.gpoCryptogram) type = capToRequest(quickCryptogram(app.quick, app.pdol, pdolData), *app.gpoCryptogram);
  if (!app.quick.issuerApplicationData.empty()) {
    append(value, tlv(0x9F10, quickIssuerApplicationData(app.quick, type.value_or(Cryptogram::ARQC))));
  }
  const Bytes atc = {static_cast<uint8_t>(app.atc >> 8), static_cast<uint8_t>(app.atc)};
  if (type) {
    const Bytes ac = cryptogram(app, pdolData);
    if (ac.size() != 8) return status(SW_NO_PRECISE_DIAGNOSIS);
    const uint8_t cid = static_cast<uint8_t>(*type);
    append(value, tlv(0x9F27, {cid}));
    if (quickSignsWithCda(app.quick, *type, app.gpoExtra)) {
      // The cryptogram travels inside the signature, with the hash of the PDOL data and of the
      // answer's objects before it.
      append(value, tlv(0x9F36, atc));
      // The hash covers the PDOL data and then value as it stands here, up to and including 9F36.
      // An object appended before 9F4B but after this point would be sent without being covered by
      // the hash.
      Bytes hashInput = pdolData;
      append(hashInput, value);
      Bytes dynamicData = dynamicNumber();
      if (dynamicData.empty()) return status(SW_NO_PRECISE_DIAGNOSIS);
      dynamicData.push_back(cid);
      append(dynamicData, ac);
      append(dynamicData, app.iccKey.kind == IccSigningKey::Kind::Sm2 ? sm3(hashInput) : sha1(hashInput));
      // A PDOL that does not ask for 9F37 is signed with four zero bytes instead.
      const Bytes un = dolValue(app.pdol, pdolData, 0x9F37).value_or(Bytes(4, 0));
      const Bytes signature = signDynamic(app, dynamicData, un);
      if (signature.empty()) return status(SW_NO_PRECISE_DIAGNOSIS);
      append(value, tlv(0x9F4B, signature));
      return Reply{tlv(0x77, value), SW_OK};
    }
    append(value, tlv(0x9F26, ac));
  }
  // The CDA branch has already returned, so 9F36 cannot appear twice.
  if (app.gpoIncludesAtc || type) append(value, tlv(0x9F36, atc));
  if (app.fdda) {
    const Bytes number = dynamicNumber();
    const Bytes signature = number.empty() ? Bytes() : signDynamic(app, number, fddaTerminalData(app));
    if (signature.empty()) return status(SW_NO_PRECISE_DIAGNOSIS);
    append(value, tlv(0x9F4B, signature));
  }
  return Reply{tlv(0x77, value), SW_OK};
}

// Before GET PROCESSING OPTIONS there is no PDOL data to take 9F37 from, so the record goes out
// unchanged, as it does when no dCVV tag is configured.
Bytes EmvCard::quickRecord(const Application& app, const Bytes& record) const {
  if (app.quick.dcvvTag == 0 || !session_.gpoDone) return record;
  const Bytes un = dolValue(app.pdol, session_.pdolData, 0x9F37).value_or(Bytes());
  return withDcvv(record, app.quick.dcvvTag, quickDcvv(app.cryptogramKey, un, app.atc));
}

// Compares the start of the command, from CLA through the data but without Le, with the configured
// prefix. A prefix of 00 B2 matches any command with that CLA and INS, whatever its P1 and P2; a
// prefix longer than the command never matches.
bool EmvCard::quickLeavesField(const CommandApdu& c) {
  const Application* app = current();
  // An empty prefix has to stop here, since std::equal over an empty range would match every
  // command.
  if (app == nullptr || app->quick.leaveFieldAt.empty()) return false;
  Bytes head = {c.cla, c.ins, c.p1, c.p2};
  if (c.hasData) head.push_back(static_cast<uint8_t>(c.data.size()));
  append(head, c.data);
  const Bytes& prefix = app->quick.leaveFieldAt;
  leftField_ = prefix.size() <= head.size() && std::equal(prefix.begin(), prefix.end(), head.begin());
  return leftField_;
}

}  // namespace vcard
