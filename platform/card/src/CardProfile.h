#pragma once

// The card a profile file describes, after loading and checking (format: platform/card/README.md).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Bytes.h"
#include "CaPublicKey.h"
#include "ExpressPayProfile.h"
#include "JcbProfile.h"
#include "PayPassProfile.h"
#include "QuickProfile.h"
#include "Tlv.h"

namespace vcard {

// Cryptogram types by the bits EMV gives them in P1 of GENERATE AC and in the CID.
enum class Cryptogram : uint8_t { AAC = 0x00, TC = 0x40, ARQC = 0x80 };

struct RsaKey {
  Bytes modulus;
  Bytes publicExponent;
  Bytes privateExponent;
};

struct Sm2Key {
  Bytes privateKey;  // 32 bytes
  Bytes publicKey;   // 64 bytes: x || y
};

// The key an application signs dynamic data with (DDA, CDA, fDDA).
struct IccSigningKey {
  enum class Kind { None, Rsa, Sm2 } kind = Kind::None;
  RsaKey rsa;
  Sm2Key sm2;
};

// A condition set of a card risk rule: every condition given must hold. The answer is capped by
// what the terminal asked for (AAC < ARQC < TC), as EMV requires of a card.
struct RiskRule {
  int generateAc = 0;                    // 0 any, 1 first, 2 second
  std::optional<Cryptogram> request;     // the terminal's request
  std::optional<uint64_t> amountAbove;   // 9F02 from the CDOL data, greater than
  Bytes tvrAny;                          // any of these bits set in 95 from the CDOL data
  std::vector<Bytes> responseCodes;      // 8A from CDOL2 data is one of these
  std::optional<bool> issuerAuthenticated;  // EXTERNAL AUTHENTICATE passed (true) / not (false)
  std::optional<bool> pinVerified;       // offline PIN verified in this session
  Cryptogram answer = Cryptogram::AAC;
  uint8_t cidBits = 0;  // further CID bits: 08 advice required, 01..07 reason code
};

struct PinSettings {
  std::string digits;  // the reference PIN, 4 to 12 digits
  int tryCounter = 3;
  int tryLimit = 3;
};

struct Application {
  Bytes aid;
  bool onContact = true;
  bool onContactless = true;
  bool blocked = false;

  Bytes fci;              // the whole FCI template (6F) the card answers to SELECT
  Bytes directoryEntry;   // the content of the directory entry (61) for the PSE / PPSE

  int gpoFormat = 2;
  Bytes aip;
  Bytes afl;
  Bytes gpoExtra;         // format 2: further data objects after 82 and 94
  Bytes gpoRaw;           // answer GPO with these bytes verbatim (when not empty)
  bool gpoIncludesAtc = false;
  size_t pdolLength = 0;  // expected length of the 83 data in GET PROCESSING OPTIONS
  bool fdda = false;      // sign the GPO answer (fast DDA)
  std::optional<Cryptogram> gpoCryptogram;  // contactless: a cryptogram in the GPO answer
  std::vector<DolEntry> pdol;

  std::map<std::pair<int, int>, Bytes> records;  // (SFI, record number) -> record template 70
  std::map<Tag, Bytes> getData;                 // tag -> value

  std::optional<PinSettings> pin;
  uint16_t atc = 0;

  std::vector<DolEntry> cdol1, cdol2, ddol;
  std::vector<DolEntry> drdol;  // PayPass DRDOL (9F51): the data RECOVER AC must bring
  std::vector<DolEntry> dsdol;  // PayPass data storage (9F5B): its data follow the CDOL1 data
  int generateAcFormat = 2;
  int internalAuthenticateFormat = 2;
  Bytes issuerApplicationData;  // 9F10 in GENERATE AC answers (may be empty)
  Bytes generateAcExtra;        // format 2: further data objects after 9F10, in the order given
  Bytes generateAcRaw;          // answer GENERATE AC with these bytes verbatim (when not empty)
  bool generatesAc = false;     // answers GENERATE AC (the profile has a generateAc section)
  Bytes cryptogramKey;          // 16-byte double-length DES key for AC and ARPC
  bool checkArpc = true;
  std::vector<RiskRule> riskRules;

  IccSigningKey iccKey;
  std::optional<RsaKey> pinKey;  // ICC PIN encipherment key; the ICC key serves when absent
  std::vector<CaPublicKey> caKeys;  // the authority key a terminal needs for this card (keys.ca)

  // Command prefix (CLA INS P1 P2 [Lc data]) -> status word answered instead, while selected.
  std::vector<std::pair<Bytes, Bytes>> forcedStatus;
  size_t scriptMacLength = 4;
  PayPassSettings paypass;  // the PayPass commands (relay resistance, checksum, torn answers)
  QuickSettings quick;      // qPBOC, payWave MSD, D-PAS and ZIP answers to GPO and READ RECORD
  ExpressPaySettings expresspay;  // mobile CVM results and the ExpressPay command data checks
  JcbSettings jcb;                // the JCB mag-stripe command and command data checks
};

struct Directory {
  bool present = false;
  int sfi = 1;
  Bytes fci;                  // whole FCI template
  std::vector<Bytes> records; // PSE records (template 70), record number = index + 1
};

struct CardProfileData {
  std::string file;
  Bytes atr;
  bool contact = false;
  bool t0 = false;
  Bytes activation;
  bool contactless = false;
  Directory pse;
  Directory ppse;
  std::vector<Application> applications;
  std::vector<CaPublicKey> caKeys;  // top-level caKeys
};

struct ReplayExchange {
  std::vector<int> command;  // byte values, -1 for a wildcard byte
  bool commandOpenEnded = false;  // trailing "*": any further bytes
  Bytes response;
};

struct ReplayProfileData {
  std::string file;
  Bytes atr;
  bool contact = false;
  Bytes activation;
  bool contactless = false;
  bool strictOrder = true;
  std::vector<ReplayExchange> exchanges;
  std::vector<CaPublicKey> caKeys;
};

}  // namespace vcard
