#pragma once

// Runs whole contact transactions through libChipKernel's exported interface as a payment
// application drives it: emv_kernel_initialize with the two callbacks, the parameter exports,
// open_reader and the card event, emv_trans_initialize, then emv_process_next on the kernel's own
// process thread, answering at each pause from the 32-byte status records. The card is a virtual
// card behind the stand-in driver, issued for each row from a profile template by the test issuer
// (certificates and signatures that fit the row's data), with a recorder of every APDU.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "JsonFields.h"  // vcard::Json
#include "support/HexText.h"
#include "vcard/Card.h"

namespace contacttest {

using testsupport::Bytes;
using vcard::Json;

using testsupport::fromHex;
using testsupport::toHex;
// One BER-TLV data object (81 xx lengths from 128 bytes on).
Bytes tlv(const std::string& tagHex, const Bytes& value);

// The card of a row: a bundled profile template, changed, then issued (keys and certificates for
// the authentication its AIP offers), and optionally changed again after issuing.
struct CardSpec {
  std::string templateName;                       // file in the bundled templates folder
  std::function<void(Json&)> beforeIssue;         // e.g. records, rules
  std::function<void(Json&)> afterIssue;          // e.g. a signing key that does not fit its certificate
};

// What the terminal and the application set for a row.
struct TerminalSpec {
  std::string capabilities = "E028C8";  // 9F33: signature and no CVM, no PIN
  std::string terminalType = "22";
  std::string floorLimit = "00004E20";  // 200.00
  std::string tacDefault = "DC4000A800";
  std::string tacDenial = "0010000000";
  std::string tacOnline = "DC4004F800";
  std::string threshold = "00000000";
  int targetPercent = 0;
  int maxTargetPercent = 0;
  std::string appVersion = "0096";  // 9F09 of every AID entry
  std::string amount = "1000";      // minor units, as the application's text
  std::string date = "250615";
  std::string country = "0840";            // 9F1A and 5F2A
  std::vector<std::pair<int, std::string>> tags;  // set after emv_trans_initialize (e.g. DF69 01)
  std::vector<std::string> exceptionFile;  // PANs (hex text, F-padded to 19)
  int randomByte = -1;                     // >= 0: the operating system's random source gives this byte
  int candidate = 0;                       // answer at the candidate list
  int timedOutExchanges = 0;               // the first n card exchanges of the transaction time out
};

// The application's answer at EMV_PROCESS_ONLINE.
struct OnlineAnswer {
  int result = 1;                // -1 unable to go online, 0 declined, 1 approved
  std::string arc = "3030";      // 8A
  bool issuerAuthentication = false;  // 91: a matching ARPC with the ARC
  std::vector<Bytes> scripts;    // whole 71 / 72 templates, in order
};

struct Outcome {
  std::vector<std::pair<int, int>> records;  // (status, info) of each status record
  std::vector<int> pauses;                   // the steps the application answered at
  int status = -1;
  int info = -1;
  std::string tvr, tsi, cvmResults, arc, scriptResults;  // 95, 9B, 9F34, 8A, DF31 ("absent")
  std::vector<std::string> cryptograms;      // type of each GENERATE AC answer: TC, ARQC, AAC, AAR
  std::vector<std::string> apdus;            // commands, GET RESPONSE left out
  std::vector<std::string> commandBytes;     // the same commands whole, as hex
  bool needSignature = false;
  std::string setupError;                    // "" when the row could be set up
  std::vector<std::string> log;              // the kernel's log lines of the transaction
};

// One transaction of a row. The stand-in driver is reset and the reader closed afterwards.
Outcome runTransaction(const CardSpec& card, const TerminalSpec& terminal, const OnlineAnswer& online);

// A script template (71 or 72) of a script identifier and commands (hex APDUs, each wrapped in 86).
Bytes issuerScript(uint8_t templateTag, const std::string& scriptId, const std::vector<std::string>& commands);

// Record edits of a template: sets (or with "" removes) a data object in the record that holds it,
// or in the given record when no record holds it.
void setRecordTag(Json& profile, const std::string& tag, const std::string& value, int sfi = 2, int record = 2);
// Replaces the first application's card risk rules.
void setRiskRules(Json& profile, const Json& rules);

}  // namespace contacttest
