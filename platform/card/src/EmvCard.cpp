#include "EmvCard.h"

#include <algorithm>

#include "CardCrypto.h"
#include "DolDataChecks.h"
#include "EmvSignatures.h"
#include "QuickGpoCard.h"
#include "RiskRules.h"

namespace vcard {

namespace {

// Names of the payment system directories: the first is matched on the contact interface, the
// second on the contactless one.
const Bytes kPseName = {'1', 'P', 'A', 'Y', '.', 'S', 'Y', 'S', '.', 'D', 'D', 'F', '0', '1'};
const Bytes kPpseName = {'2', 'P', 'A', 'Y', '.', 'S', 'Y', 'S', '.', 'D', 'D', 'F', '0', '1'};

Bytes two(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

// The data length a terminal must send for this list. For example 9F02 with 6 bytes and 9F37 with
// 4 give 10.
size_t dolLength(const std::vector<DolEntry>& dol) {
  size_t n = 0;
  for (const DolEntry& e : dol) n += e.length;
  return n;
}

// Equal values count as a match, and so does an empty prefix.
bool startsWith(const Bytes& value, const Bytes& prefix) {
  return prefix.size() <= value.size() && std::equal(prefix.begin(), prefix.end(), value.begin());
}

// BCD digits as a number (an amount of 9F02).
uint64_t bigEndianBcd(const Bytes& b) {
  uint64_t v = 0;
  for (uint8_t x : b) v = v * 100 + (x >> 4) * 10 + (x & 0x0F);
  return v;
}

// Overwrites the contents with zeros but keeps the size, so callers that need an empty buffer
// clear it as well. Serves both byte vectors and strings.
template <typename T>
void wipe(T& buffer) {
  std::fill(buffer.begin(), buffer.end(), 0);
}

}  // namespace

EmvCard::EmvCard(CardProfileData profile, CardOptions options)
    : profile_(std::move(profile)), options_(std::move(options)) {}

std::vector<uint8_t> EmvCard::powerOn(Interface where) {
  bool answers = where == Interface::Contact ? profile_.contact : profile_.contactless;
  powered_ = answers;
  if (!answers) return {};
  interface_ = where;
  transport_.setT0(where == Interface::Contact && profile_.t0);
  transport_.reset();
  selected_ = Selected::None;
  lastSelectName_.clear();
  session_ = Session();
  paypass_.resetSession();
  leftField_ = false;
  wipe(challenge_);
  challenge_.clear();
  return where == Interface::Contact ? profile_.atr : profile_.activation;
}

std::vector<uint8_t> EmvCard::transmit(const uint8_t* command, size_t length) {
  if (!powered_) return {0x6F, 0x00};
  CommandApdu c;
  if (!c.parse(command, length)) {
    transport_.reset();
    return {0x67, 0x00};
  }
  if (c.ins == 0xC0) {
    if (c.cla != 0x00) return {0x6E, 0x00};
    return transport_.getResponse(c);
  }
  if (leftField_ || quickLeavesField(c)) {
    transport_.reset();
    return {};
  }
  Reply reply = process(c);
  if (torn_) {
    // A torn GENERATE AC: the card left the field before it answered.
    torn_ = false;
    transport_.reset();
    return {};
  }
  if (reply.data.size() > 256) reply = status(SW_NO_PRECISE_DIAGNOSIS);
  return transport_.deliver(c, reply);
}

// Points into the profile itself, so what handlers change through it persists. Null when nothing
// or just a directory is selected, which is why handlers check it before use.
Application* EmvCard::current() {
  return selected_ == Selected::Application ? &profile_.applications[application_] : nullptr;
}

Reply EmvCard::process(const CommandApdu& c) {
  if (cardBlocked_) return status(SW_FUNCTION_NOT_SUPPORTED);
  if (Application* app = current()) {
    // Rebuilds the command as CLA INS P1 P2 Lc data, without Le, to compare it with the configured
    // prefixes. The first match wins: a prefix 80 AE catches each GENERATE AC, while 80 AE 40
    // catches those with P1 40.
    Bytes head = {c.cla, c.ins, c.p1, c.p2};
    if (c.hasData) head.push_back(static_cast<uint8_t>(c.data.size()));
    append(head, c.data);
    for (const auto& [prefix, sw] : app->forcedStatus) {
      if (startsWith(head, prefix)) return status(static_cast<uint16_t>(bigEndianValue(sw.data(), 2)));
    }
  }
  struct Route {
    uint8_t ins;
    uint8_t cla;
    Reply (EmvCard::*handler)(const CommandApdu&);
  };
  static const Route routes[] = {
      {0xA4, 0x00, &EmvCard::select},          {0xB2, 0x00, &EmvCard::readRecord},
      {0xA8, 0x80, &EmvCard::getProcessingOptions}, {0xCA, 0x80, &EmvCard::getData},
      {0x84, 0x00, &EmvCard::getChallenge},    {0x20, 0x00, &EmvCard::verify},
      {0x88, 0x00, &EmvCard::internalAuthenticate}, {0xAE, 0x80, &EmvCard::generateAc},
      {0x82, 0x00, &EmvCard::externalAuthenticate}, {0x1E, 0x84, &EmvCard::issuerScript},
      {0x18, 0x84, &EmvCard::issuerScript},    {0x16, 0x84, &EmvCard::issuerScript},
      {0x24, 0x84, &EmvCard::issuerScript},    {0xDA, 0x84, &EmvCard::issuerScript},
      {0xDA, 0x04, &EmvCard::issuerScript},    {0xDA, 0x80, &EmvCard::issuerScript},
      {0xDC, 0x84, &EmvCard::issuerScript},    {0xDC, 0x04, &EmvCard::issuerScript},
      {0xEA, 0x80, &EmvCard::exchangeRelayResistanceData}, {0x2A, 0x80, &EmvCard::computeCryptographicChecksum},
      {0xD0, 0x80, &EmvCard::recoverAc},
  };
  // Remembers whether the instruction exists under some other class. B2 with class 80 therefore
  // answers 6E00, whereas an instruction absent from the table answers 6D00.
  bool known = false;
  for (const Route& r : routes) {
    if (r.ins != c.ins) continue;
    known = true;
    if (r.cla == c.cla) return (this->*r.handler)(c);
  }
  return status(known ? SW_CLA_NOT_SUPPORTED : SW_INS_NOT_SUPPORTED);
}

// SELECT by DF name, first or next occurrence, with partial (right-truncated) names
// (ISO/IEC 7816-4 7.1.1; EMV 4.3 Book 1 11.3).
Reply EmvCard::select(const CommandApdu& c) {
  if (c.p1 != 0x04 || (c.p2 != 0x00 && c.p2 != 0x02)) return status(SW_WRONG_P1P2);
  if (!c.hasData || c.data.size() > 16) return status(SW_WRONG_LENGTH);
  const Bytes& name = c.data;
  bool next = c.p2 == 0x02;
  bool contact = interface_ == Interface::Contact;
  const Directory* directory = contact ? &profile_.pse : &profile_.ppse;
  if (name == (contact ? kPseName : kPpseName) && directory->present) {
    // There is one directory per interface, so asking for the next occurrence finds nothing.
    if (next) return status(SW_FILE_NOT_FOUND);
    selected_ = contact ? Selected::Pse : Selected::Ppse;
    lastSelectName_ = name;
    session_ = Session();
    paypass_.resetSession();
    return Reply{directory->fci, SW_OK};
  }
  size_t start = 0;
  // The search resumes behind the selected application only if the same name is repeated. With
  // matches at positions 0 and 2, the first SELECT takes 0, the next starts at 1 and takes 2, and
  // another starts at 3 and answers 6A82 while 2 stays selected.
  if (next && selected_ == Selected::Application && name == lastSelectName_) start = application_ + 1;
  lastSelectName_ = name;
  for (size_t i = start; i < profile_.applications.size(); ++i) {
    const Application& a = profile_.applications[i];
    if (!(contact ? a.onContact : a.onContactless) || !startsWith(a.aid, name)) continue;
    selected_ = Selected::Application;
    application_ = i;
    session_ = Session();
    paypass_.resetSession();
    // A blocked application is still selected and returns its FCI, but with 6283; GET PROCESSING
    // OPTIONS refuses it later.
    return Reply{a.fci, a.blocked ? uint16_t(SW_SELECTED_FILE_INVALIDATED) : uint16_t(SW_OK)};
  }
  return status(SW_FILE_NOT_FOUND);
}

// READ RECORD by SFI and record number (EMV 4.3 Book 3 6.5.11).
Reply EmvCard::readRecord(const CommandApdu& c) {
  if (c.hasData) return status(SW_WRONG_LENGTH);
  int sfi = c.p2 >> 3;
  if (c.p1 == 0 || (c.p2 & 7) != 4 || sfi == 0) return status(SW_WRONG_P1P2);
  switch (selected_) {
    case Selected::None:
      return status(SW_NO_CURRENT_EF);
    case Selected::Ppse:
      return status(SW_FILE_NOT_FOUND);
    case Selected::Pse:
      if (sfi != profile_.pse.sfi) return status(SW_FILE_NOT_FOUND);
      if (c.p1 > profile_.pse.records.size()) return status(SW_RECORD_NOT_FOUND);
      return Reply{profile_.pse.records[c.p1 - 1], SW_OK};
    case Selected::Application:
      break;
  }
  const Application& app = *current();
  auto found = app.records.find({sfi, c.p1});
  if (found != app.records.end()) return Reply{quickRecord(app, found->second), SW_OK};
  auto anyInFile = app.records.lower_bound({sfi, 0});
  if (anyInFile == app.records.end() || anyInFile->first.first != sfi) return status(SW_FILE_NOT_FOUND);
  return status(SW_RECORD_NOT_FOUND);
}

// GET PROCESSING OPTIONS (EMV 4.3 Book 3 6.5.8): counts the transaction in the ATC.
Reply EmvCard::getProcessingOptions(const CommandApdu& c) {
  if (c.p1 != 0 || c.p2 != 0) return status(SW_WRONG_P1P2);
  Application* app = current();
  if (app == nullptr) return status(SW_CONDITIONS_NOT_SATISFIED);
  if (!c.hasData) return status(SW_WRONG_LENGTH);
  if (session_.gpoDone || app->blocked) return status(SW_CONDITIONS_NOT_SATISFIED);
  const Bytes& d = c.data;
  if (d[0] != 0x83) return status(SW_WRONG_DATA);
  size_t offset = 0, length = 0;
  if (d.size() >= 2 && d[1] < 0x80) {
    offset = 2;
    length = d[1];
  } else if (d.size() >= 3 && d[1] == 0x81) {
    offset = 3;
    length = d[2];
  } else {
    return status(SW_WRONG_LENGTH);
  }
  if (offset + length != d.size() || length != app->pdolLength) return status(SW_WRONG_LENGTH);
  const Bytes pdolData(d.begin() + static_cast<long>(offset), d.end());
  observe("GET PROCESSING OPTIONS", app->pdol, pdolData);
  if (app->quick.present) {
    refusal_ = checkQuickPdolData(app->quick, app->pdol, pdolData);
    if (!refusal_.empty()) return status(SW_WRONG_DATA);
  }
  if (app->expresspay.present && refuses("GET PROCESSING OPTIONS", expresspay_.checkGpo(*app, pdolData))) {
    return status(SW_WRONG_DATA);
  }
  if (app->jcb.present && refuses("GET PROCESSING OPTIONS", jcb_.checkGpo(*app, pdolData))) {
    return status(SW_WRONG_DATA);
  }
  if (app->atc == 0xFFFF) return status(SW_CONDITIONS_NOT_SATISFIED);
  ++app->atc;
  session_.gpoDone = true;
  session_.pdolData = pdolData;

  if (!app->gpoRaw.empty()) return Reply{app->gpoRaw, SW_OK};
  if (app->quick.present && app->gpoFormat == 2) return quickGpoAnswer(*app);
  if (app->gpoFormat == 1) {
    Bytes value = app->aip;
    append(value, app->afl);
    return Reply{tlv(0x80, value), SW_OK};
  }
  Bytes value = tlv(0x82, app->aip);
  append(value, tlv(0x94, app->afl));
  append(value, app->gpoExtra);
  if (app->expresspay.present) append(value, expresspay_.gpoExtra(*app, session_.pdolData));
  if (app->gpoCryptogram) {
    // Contactless: the cryptogram over the PDOL data comes with the GPO answer.
    Bytes ac = cryptogram(*app, session_.pdolData);
    if (ac.size() != 8) return status(SW_NO_PRECISE_DIAGNOSIS);
    append(value, tlv(0x9F27, {static_cast<uint8_t>(*app->gpoCryptogram)}));
    append(value, tlv(0x9F26, ac));
  }
  if (app->gpoIncludesAtc || app->gpoCryptogram) append(value, tlv(0x9F36, two(app->atc)));
  // PayPass data storage takes part when the terminal asks for it: a DS Requested Operator ID (9F5C)
  // other than zeros in the PDOL data.
  const auto operatorId = dolValue(app->pdol, session_.pdolData, 0x9F5C);
  session_.dataStorage = app->paypass.dataStorage && operatorId &&
                         std::any_of(operatorId->begin(), operatorId->end(), [](uint8_t b) { return b != 0; });
  if (session_.dataStorage) append(value, paypass_.storageGpoObjects(app->paypass));
  if (app->fdda) {
    Bytes number = dynamicNumber();
    Bytes signature = number.empty() ? Bytes() : signDynamic(*app, number, fddaTerminalData(*app));
    if (signature.empty()) return status(SW_NO_PRECISE_DIAGNOSIS);
    append(value, tlv(0x9F4B, signature));
  }
  return Reply{tlv(0x77, value), SW_OK};
}

// fDDA terminal data: 9F37, 9F02, 5F2A from the PDOL data and the card's own 9F69 when all four
// are there, else the unpredictable number alone.
Bytes EmvCard::fddaTerminalData(const Application& app) const {
  auto un = dolValue(app.pdol, session_.pdolData, 0x9F37);
  auto amount = dolValue(app.pdol, session_.pdolData, 0x9F02);
  auto currency = dolValue(app.pdol, session_.pdolData, 0x5F2A);
  // A missing unpredictable number is replaced by four zero bytes, so signing still goes ahead.
  Bytes out = un.value_or(Bytes(4, 0));
  std::optional<Bytes> cardData;
  // The map runs in order of SFI and record number, so the first 9F69 found in that order is used.
  for (const auto& [key, record] : app.records) {
    TlvItem item;
    if (findTlv(record.data(), record.size(), 0x9F69, item)) {
      cardData = Bytes(item.value, item.value + item.length);
      break;
    }
  }
  if (amount && currency && cardData) {
    append(out, *amount);
    append(out, *currency);
    append(out, *cardData);
  }
  return out;
}

// GET DATA (EMV 4.3 Book 3 6.5.7): ATC and PIN try counter are live; the rest from the profile.
Reply EmvCard::getData(const CommandApdu& c) {
  if (c.hasData) return status(SW_WRONG_LENGTH);
  Application* app = current();
  if (app == nullptr) return status(SW_CONDITIONS_NOT_SATISFIED);
  Tag tag = c.p1 == 0 ? c.p2 : static_cast<Tag>((c.p1 << 8) | c.p2);
  if (tag == 0x9F36) return Reply{tlv(tag, two(app->atc)), SW_OK};
  if (tag == 0x9F17 && app->pin) {
    return Reply{tlv(tag, {static_cast<uint8_t>(app->pin->tryCounter)}), SW_OK};
  }
  if (tag == 0x9F50) {
    if (auto balance = paypass_.balance(app->paypass)) {
      note(std::string("GET DATA 9F50 ") + (session_.generateAcCount == 0 ? "before" : "after") + " GENERATE AC");
      return Reply{tlv(tag, *balance), SW_OK};
    }
  }
  auto found = app->getData.find(tag);
  if (found == app->getData.end()) return status(SW_DATA_NOT_FOUND);
  return Reply{tlv(tag, found->second), SW_OK};
}

// Keeps the 8 bytes it hands out, because the next enciphered VERIFY must contain them. A new
// challenge replaces the old one.
Reply EmvCard::getChallenge(const CommandApdu& c) {
  if (c.hasData) return status(SW_WRONG_LENGTH);
  if (c.p1 != 0 || c.p2 != 0) return status(SW_WRONG_P1P2);
  Bytes challenge(8);
  if (!random(challenge.data(), challenge.size())) return status(SW_NO_PRECISE_DIAGNOSIS);
  challenge_ = challenge;
  return Reply{challenge, SW_OK};
}

// VERIFY with a plaintext (P2 80) or RSA-enciphered (P2 88) offline PIN (EMV 4.3 Book 3 6.5.12,
// Book 2 7.2).
Reply EmvCard::verify(const CommandApdu& c) {
  if (c.p1 != 0 || (c.p2 != 0x80 && c.p2 != 0x88)) return status(SW_WRONG_P1P2);
  Application* app = current();
  if (app == nullptr) return status(SW_CONDITIONS_NOT_SATISFIED);
  if (!c.hasData) return status(SW_WRONG_LENGTH);
  if (!app->pin) return status(SW_DATA_NOT_FOUND);
  PinSettings& pin = *app->pin;
  // Checked before the PIN data are looked at, so a blocked PIN cannot be tested further.
  if (pin.tryCounter == 0) return status(SW_AUTH_METHOD_BLOCKED);

  Bytes block;
  if (c.p2 == 0x80) {
    if (c.data.size() != 8) return status(SW_WRONG_LENGTH);
    block = c.data;
  } else {
    // A dedicated PIN key takes precedence; otherwise the signing key serves, provided it is RSA.
    const RsaKey* key = app->pinKey ? &*app->pinKey
                        : app->iccKey.kind == IccSigningKey::Kind::Rsa ? &app->iccKey.rsa
                                                                        : nullptr;
    if (key == nullptr) return status(SW_WRONG_P1P2);
    if (c.data.size() != key->modulus.size()) return status(SW_WRONG_LENGTH);
    if (challenge_.empty()) return status(SW_CONDITIONS_NOT_SATISFIED);
    // The challenge is used up before decryption, so a failed attempt needs a fresh GET CHALLENGE
    // and a recorded command cannot be replayed.
    Bytes challenge = challenge_;
    challenge_.clear();
    Bytes plain = rsaPrivate(*key, c.data);
    // The decrypted block is 7F, the 8-byte PIN block at 1 to 8, the 8-byte challenge at 9 to 16,
    // then filler that is not checked; hence the minimum of 17 bytes.
    bool wellFormed = plain.size() >= 17 && plain[0] == 0x7F &&
                      std::equal(challenge.begin(), challenge.end(), plain.begin() + 9);
    if (wellFormed) block.assign(plain.begin() + 1, plain.begin() + 9);
    wipe(plain);
    if (!wellFormed) return status(SW_WRONG_DATA);
  }

  // PIN block: control 2, length 4..12, digits, F filler (EMV 4.3 Book 3 6.5.12.2).
  size_t length = block[0] & 0x0F;
  bool valid = (block[0] >> 4) == 2 && length >= 4 && length <= 12;
  std::string digits;
  // Walks the 14 half bytes after the first byte. PIN 1234 arrives as 24 12 34 FF FF FF FF FF:
  // length 4, four digits, then ten F fillers. A digit above 9 or a wrong filler ends the loop.
  for (size_t i = 0; valid && i < 14; ++i) {
    uint8_t nibble = (i % 2 == 0) ? block[1 + i / 2] >> 4 : block[1 + i / 2] & 0x0F;
    if (i < length) {
      valid = nibble <= 9;
      digits.push_back(static_cast<char>('0' + nibble));
    } else {
      valid = nibble == 0x0F;
    }
  }
  wipe(block);
  // A malformed block is rejected without costing a try, as no PIN has been compared.
  if (!valid) {
    wipe(digits);
    return status(SW_WRONG_DATA);
  }
  bool match = digits == pin.digits;
  wipe(digits);
  if (match) {
    pin.tryCounter = pin.tryLimit;
    session_.pinVerified = true;
    return status(SW_OK);
  }
  --pin.tryCounter;
  // The low digit tells the tries left: a wrong PIN at counter 3 answers 63C2. The counter cannot
  // go below zero here, since zero was turned away above.
  return status(static_cast<uint16_t>(0x63C0 | pin.tryCounter));
}

// INTERNAL AUTHENTICATE: signed dynamic application data over the DDOL data (EMV 4.3 Book 2 6.5).
Reply EmvCard::internalAuthenticate(const CommandApdu& c) {
  if (c.p1 != 0 || c.p2 != 0) return status(SW_WRONG_P1P2);
  Application* app = current();
  if (app == nullptr) return status(SW_CONDITIONS_NOT_SATISFIED);
  if (app->iccKey.kind == IccSigningKey::Kind::None) return status(SW_INS_NOT_SUPPORTED);
  if (!c.hasData) return status(SW_WRONG_LENGTH);
  // With no DDOL in the profile, whatever length the terminal sends is accepted and signed.
  if (!app->ddol.empty() && c.data.size() != dolLength(app->ddol)) return status(SW_WRONG_LENGTH);
  Bytes number = dynamicNumber();
  Bytes signature = number.empty() ? Bytes() : signDynamic(*app, number, c.data);
  if (signature.empty()) return status(SW_NO_PRECISE_DIAGNOSIS);
  if (app->internalAuthenticateFormat == 1) return Reply{tlv(0x80, signature), SW_OK};
  return Reply{tlv(0x77, tlv(0x9F4B, signature)), SW_OK};
}

// GENERATE AC (EMV 4.3 Book 3 6.5.5) with CDA when P1 asks for it (Book 2 6.6).
Reply EmvCard::generateAc(const CommandApdu& c) {
  uint8_t type = c.p1 & 0xC0;
  if (c.p2 != 0 || type == 0xC0) return status(SW_WRONG_P1P2);
  Application* app = current();
  if (app == nullptr) return status(SW_CONDITIONS_NOT_SATISFIED);
  if (!app->generatesAc) return status(SW_INS_NOT_SUPPORTED);
  if (!session_.gpoDone) return status(SW_CONDITIONS_NOT_SATISFIED);
  Cryptogram request = static_cast<Cryptogram>(type);
  bool second = false;
  if (session_.generateAcCount == 1 && session_.firstAnswer == Cryptogram::ARQC) {
    if (app->cdol2.empty()) return status(SW_CONDITIONS_NOT_SATISFIED);
    if (request == Cryptogram::ARQC) return status(SW_WRONG_P1P2);
    second = true;
  } else if (session_.generateAcCount != 0) {
    return status(SW_CONDITIONS_NOT_SATISFIED);
  }
  const std::vector<DolEntry>& dol = second ? app->cdol2 : app->cdol1;
  Bytes data = c.hasData ? c.data : Bytes();
  // PayPass data storage: the DSDOL data may follow the CDOL1 data of a CDA request.
  Bytes dsdolData;
  const size_t expected = dolLength(dol);
  if (!second && session_.dataStorage && !app->dsdol.empty() && (c.p1 & 0x10) != 0 &&
      data.size() == expected + dolLength(app->dsdol)) {
    dsdolData.assign(data.begin() + static_cast<long>(expected), data.end());
    data.resize(expected);
  }
  if (data.size() != expected) {
    note("GENERATE AC: " + std::to_string(data.size()) + " bytes of command data, the " +
         (second ? "CDOL2" : "CDOL1") + " asks for " + std::to_string(expected));
    return status(SW_WRONG_LENGTH);
  }
  note(std::string("GENERATE AC ") + toHex(Bytes{c.p1}) + " " + (second ? "CDOL2" : "CDOL1") + " data: " + toHex(data));
  if (!dsdolData.empty()) note("GENERATE AC DSDOL data: " + toHex(dsdolData));
  const std::string command = second ? "GENERATE AC 2" : "GENERATE AC 1";
  observe(command, dol, data);
  if (!second && app->expresspay.present &&
      refuses(command, expresspay_.checkGenerateAc(*app, session_.pdolData, data))) {
    return status(SW_WRONG_DATA);
  }
  if (!second && app->jcb.present && refuses(command, jcb_.checkGenerateAc(*app, session_.pdolData, data))) {
    return status(SW_WRONG_DATA);
  }

  RiskContext context;
  context.generateAc = second ? 2 : 1;
  context.request = request;
  context.dol = &dol;
  context.dolData = &data;
  context.issuerAuthenticated = session_.issuerAuthenticated;
  context.pinVerified = session_.pinVerified;
  context.applicationBlocked = app->blocked;
  RiskAnswer choice = chooseCryptogram(app->riskRules, context);
  Cryptogram answer = choice.type;

  Bytes ac = cryptogram(*app, data);
  if (ac.size() != 8) return status(SW_NO_PRECISE_DIAGNOSIS);
  uint8_t cid = static_cast<uint8_t>(static_cast<uint8_t>(answer) | choice.cidBits);
  Bytes atc = two(app->atc);
  bool cda = (c.p1 & 0x10) != 0 && (answer != Cryptogram::AAC || app->paypass.cdaForAac) &&
             app->iccKey.kind != IccSigningKey::Kind::None;

  Reply reply;
  if (cda) {
    Bytes cidTlv = tlv(0x9F27, {cid});
    Bytes atcTlv = tlv(0x9F36, atc);
    Bytes iadTlv = app->issuerApplicationData.empty() ? Bytes() : tlv(0x9F10, app->issuerApplicationData);
    // Transaction data hash code: PDOL data, CDOL1 data, CDOL2 data (second), then the answer's
    // data objects without the signature (9F27, 9F36, 9F10, the extra ones), in the order they are sent.
    Bytes hashInput = session_.pdolData;
    append(hashInput, second ? session_.cdol1Data : data);
    if (second) append(hashInput, data);
    append(hashInput, cidTlv);
    append(hashInput, atcTlv);
    append(hashInput, iadTlv);
    append(hashInput, app->generateAcExtra);
    bool sm = app->iccKey.kind == IccSigningKey::Kind::Sm2;
    Bytes dynamicData = dynamicNumber();
    if (dynamicData.empty()) return status(SW_NO_PRECISE_DIAGNOSIS);
    dynamicData.push_back(cid);
    append(dynamicData, ac);
    append(dynamicData, sm ? sm3(hashInput) : sha1(hashInput));
    // PayPass: data storage summaries, then (after relay resistance) the relay resistance values.
    if (session_.dataStorage) append(dynamicData, paypass_.storageSummaries(app->paypass, dsdolData));
    append(dynamicData, paypass_.relayResistanceData());
    Bytes un = dolValue(dol, data, 0x9F37).value_or(Bytes(4, 0));
    Bytes signature = signDynamic(*app, dynamicData, un);
    if (signature.empty()) return status(SW_NO_PRECISE_DIAGNOSIS);
    Bytes value = cidTlv;
    append(value, atcTlv);
    append(value, tlv(0x9F4B, signature));
    append(value, iadTlv);
    append(value, app->generateAcExtra);
    reply.data = tlv(0x77, value);
  } else if (app->generateAcFormat == 1) {
    Bytes value = {cid};
    append(value, atc);
    append(value, ac);
    append(value, app->issuerApplicationData);
    reply.data = tlv(0x80, value);
  } else {
    Bytes value = tlv(0x9F27, {cid});
    append(value, tlv(0x9F36, atc));
    append(value, tlv(0x9F26, ac));
    if (!app->issuerApplicationData.empty()) append(value, tlv(0x9F10, app->issuerApplicationData));
    append(value, app->generateAcExtra);
    reply.data = tlv(0x77, value);
  }

  ++session_.generateAcCount;
  if (second) {
    session_.cdol2Data = data;
  } else {
    session_.firstAnswer = answer;
    session_.cdol1Data = data;
  }
  session_.lastCryptogram = ac;
  if (!app->generateAcRaw.empty()) reply.data = app->generateAcRaw;  // a malformed answer, as counted
  if (answer == Cryptogram::TC) {
    auto amount = dolValue(dol, data, 0x9F02);
    if (amount) paypass_.spend(app->paypass, bigEndianBcd(*amount));
  }
  torn_ = paypass_.tearGenerateAc(app->paypass, reply, app->drdol, dol, data);
  return reply;
}

// EXTERNAL AUTHENTICATE with the issuer authentication data 91: ARPC (8) then the ARC (2) and
// up to 6 more bytes; ARPC method 1 of EMV 4.3 Book 2 8.2.1 under the card's cryptogram key.
Reply EmvCard::externalAuthenticate(const CommandApdu& c) {
  if (c.p1 != 0 || c.p2 != 0) return status(SW_WRONG_P1P2);
  if (!c.hasData || c.data.size() < 8 || c.data.size() > 16) return status(SW_WRONG_LENGTH);
  Application* app = current();
  // Allowed once, between a first answer of ARQC and the second GENERATE AC.
  if (app == nullptr || session_.generateAcCount != 1 || session_.firstAnswer != Cryptogram::ARQC ||
      session_.externalAuthenticateDone) {
    return status(SW_CONDITIONS_NOT_SATISFIED);
  }
  // Set before the check, so a wrong ARPC uses up the single attempt too.
  session_.externalAuthenticateDone = true;
  bool passed = true;
  if (app->checkArpc) {
    // The stored cryptogram is 8 bytes long, since GENERATE AC accepts no other size. The response
    // code is mixed into its first two bytes: 12 34 with code 30 30 gives 22 04; the rest stays.
    // The encrypted result must equal the first 8 bytes received.
    Bytes x = session_.lastCryptogram;
    if (c.data.size() >= 10) {
      x[0] ^= c.data[8];
      x[1] ^= c.data[9];
    }
    Bytes arpc = tdesEncrypt(app->cryptogramKey, x);
    passed = arpc.size() == 8 && std::equal(arpc.begin(), arpc.end(), c.data.begin());
  }
  // The outcome feeds the risk rules of the second GENERATE AC.
  session_.issuerAuthenticated = passed;
  return status(passed ? SW_OK : SW_VERIFICATION_FAILED);
}

// Issuer script commands (EMV 4.3 Book 3 6.5.1-6.5.4, 6.5.10, 6.5.13): accepted once a
// cryptogram has been given; the secure-messaging MAC at the end of the data is not checked.
// PUT DATA with class 80 (no secure messaging) is accepted at any time.
Reply EmvCard::issuerScript(const CommandApdu& c) {
  Application* app = current();
  if (app == nullptr) return status(SW_CONDITIONS_NOT_SATISFIED);
  bool plain = c.cla == 0x80;
  if (!plain && session_.generateAcCount == 0) return status(SW_CONDITIONS_NOT_SATISFIED);
  size_t mac = plain ? 0 : app->scriptMacLength;
  if (c.data.size() < mac || ((c.ins == 0xDA || c.ins == 0xDC) && c.data.size() == mac)) {
    return status(SW_WRONG_LENGTH);
  }
  Bytes payload(c.data.begin(), c.data.end() - static_cast<long>(mac));
  switch (c.ins) {
    case 0x1E:  // APPLICATION BLOCK
    case 0x18:  // APPLICATION UNBLOCK
    case 0x16:  // CARD BLOCK
      if (c.p1 != 0 || c.p2 != 0) return status(SW_WRONG_P1P2);
      if (c.ins == 0x16) cardBlocked_ = true;
      else app->blocked = c.ins == 0x1E;
      return status(SW_OK);
    case 0x24:  // PIN CHANGE/UNBLOCK: the try counter is reset; a new PIN is not taken over
      if (c.p1 != 0 || c.p2 > 2) return status(SW_WRONG_P1P2);
      if (!app->pin) return status(SW_DATA_NOT_FOUND);
      app->pin->tryCounter = app->pin->tryLimit;
      return status(SW_OK);
    case 0xDA: {  // PUT DATA
      Tag tag = c.p1 == 0 ? c.p2 : static_cast<Tag>((c.p1 << 8) | c.p2);
      if (tag == 0x9F36 || tag == 0x9F17) return status(SW_WRONG_DATA);
      app->getData[tag] = payload;
      if (plain) {
        note("PUT DATA " + toHex(encodeTag(tag)) + " " + (session_.generateAcCount == 0 ? "before" : "after") +
             " GENERATE AC: " + toHex(payload));
      }
      return status(SW_OK);
    }
    case 0xDC: {  // UPDATE RECORD
      int sfi = c.p2 >> 3;
      if (c.p1 == 0 || (c.p2 & 7) != 4 || sfi == 0) return status(SW_WRONG_P1P2);
      auto found = app->records.find({sfi, c.p1});
      if (found == app->records.end()) return status(SW_RECORD_NOT_FOUND);
      found->second = payload;
      return status(SW_OK);
    }
    default:
      return status(SW_INS_NOT_SUPPORTED);
  }
}

// A source given in the options takes precedence over OpenSSL, which allows repeatable runs.
bool EmvCard::random(uint8_t* out, size_t length) {
  return options_.random ? options_.random(out, length) : randomBytes(out, length);
}

// One length byte of 8 followed by 8 random bytes. Empty when no random data could be had, which
// callers turn into 6F00.
Bytes EmvCard::dynamicNumber() {
  Bytes out(9, 0);
  out[0] = 8;
  if (!random(out.data() + 1, 8)) return {};
  return out;
}

// An application without a signing key yields an empty result, just as a failed signature may;
// callers treat both as an error.
Bytes EmvCard::signDynamic(const Application& app, const Bytes& iccDynamicData, const Bytes& terminalData) {
  switch (app.iccKey.kind) {
    case IccSigningKey::Kind::Rsa:
      return rsaSignedDynamicData(app.iccKey.rsa, iccDynamicData, terminalData);
    case IccSigningKey::Kind::Sm2:
      return smSignedDynamicData(app.iccKey.sm2, iccDynamicData, terminalData);
    case IccSigningKey::Kind::None:
      break;
  }
  return {};
}

// The application cryptogram: CBC-MAC over the CDOL data, the AIP and the ATC.
Reply EmvCard::exchangeRelayResistanceData(const CommandApdu& c) {
  Application* app = current();
  if (app == nullptr || !session_.gpoDone) return status(SW_CONDITIONS_NOT_SATISFIED);
  // The card's own random source is handed over as a callback, so a source set in the options
  // applies to relay resistance as well.
  return paypass_.exchangeRelayResistanceData(app->paypass, c,
                                              [this](uint8_t* out, size_t length) { return random(out, length); });
}

Reply EmvCard::computeCryptographicChecksum(const CommandApdu& c) {
  Application* app = current();
  if (app == nullptr || !session_.gpoDone) return status(SW_CONDITIONS_NOT_SATISFIED);
  const Application& selected = *app;
  // The cryptogram function is passed in bound to the selected application, so the key stays with
  // the card object and the PayPass part supplies just the data.
  return paypass_.computeCryptographicChecksum(selected.paypass, c, selected.atc,
                                               [this, &selected](const Bytes& data) { return cryptogram(selected, data); });
}

Reply EmvCard::recoverAc(const CommandApdu& c) {
  Application* app = current();
  if (app == nullptr || !session_.gpoDone) return status(SW_CONDITIONS_NOT_SATISFIED);
  if (app->jcb.magstripe && c.p1 == 0x80) {
    // The JCB mag-stripe command shares the instruction.
    const Application& selected = *app;
    std::string fault;
    Reply reply = jcb_.magstripeCommand(selected, c, session_.pdolData,
                                        [this, &selected](const Bytes& data) { return cryptogram(selected, data); }, fault);
    observe("MAG-STRIPE", JcbCard::magstripeDol(selected), c.hasData ? c.data : Bytes());
    refuses("MAG-STRIPE", fault);
    return reply;
  }
  note("RECOVER AC DRDOL data: " + toHex(c.hasData ? c.data : Bytes()));
  return paypass_.recoverAc(c);
}

void EmvCard::observe(const std::string& command, const std::vector<DolEntry>& dol, const Bytes& data) {
  const Application* app = current();
  if (app == nullptr || (!app->expresspay.present && !app->jcb.present)) return;
  observations_.push_back(command + " " + describeDolData(dol, data));
}

bool EmvCard::refuses(const std::string& command, const std::string& fault) {
  if (fault.empty()) return false;
  observations_.push_back(command + " refused: " + fault);
  return true;
}

// The order of data, AIP and ATC is fixed, as the MAC depends on it. The current counter is used,
// so the same data give another result in the next transaction. Empty when the key is not 16
// bytes, hence the size checks in the callers.
Bytes EmvCard::cryptogram(const Application& app, const Bytes& dolData) const {
  Bytes input = dolData;
  append(input, app.aip);
  append(input, two(app.atc));
  return tdesMac(app.cryptogramKey, input);
}

}  // namespace vcard
