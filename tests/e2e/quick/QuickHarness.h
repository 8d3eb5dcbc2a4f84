#pragma once

// The fixture of the quick contactless roads (qPBOC, D-PAS and ZIP, payWave MSD) end to end:
// libChipKernel.so loaded as a bridge loads it, a bundled profile (or a changed copy of it) tapped
// on the stand-in contactless reader, emv_process_next until the transaction ends or waits for the
// online answer, and what the application then reads: the status records, the tags, the pseudo
// tracks, the signals and the commands the card was sent.

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/support/KernelExports.h"
#include "e2e/support/KernelRecorder.h"
#include "e2e/support/KernelSoTest.h"
#include "e2e/support/SimExchanges.h"
#include "e2e/support/TempDir.h"

namespace quick {

using Bytes = std::vector<uint8_t>;
using Profile = nlohmann::ordered_json;

e2e::KernelExports& kernel();

// The TLV of one data object, from hex text.
Bytes tlv(const std::string& tag, const std::string& valueHex);
Bytes concat(std::initializer_list<Bytes> parts);

// The reader the quick roads configure: TTQ byte 1 as given, capabilities E0F8C8, attended terminal
// 22, the country and currency code given (both), exponent 2.
Bytes readerParameters(const char* ttq, const char* countryAndCurrency);

// A contactless AID entry of the quick roads with its application version: contactless limit 500.00,
// floor 100.00, CVM 300.00, the same terminal action codes for every road.
Bytes aidEntry(const char* aid, const char* appVersion);

// The exports the shared binding leaves out, bound by name on the same library.
struct MoreExports {
  int (*setOnlineResult)(int, const uint8_t*, const uint8_t*, int) = nullptr;
  int (*pseudoTrack1)(uint8_t*, int) = nullptr;
  int (*pseudoTrack2)(uint8_t*, int) = nullptr;
  int (*isNeedSignature)() = nullptr;
  int (*getKernelId)() = nullptr;
};
const MoreExports& more();

// The issuer's answer to an online request.
struct OnlineAnswer {
  int result = 1;            // 1 approved, 0 declined, -1 the issuer could not be reached
  std::string arc = "3030";  // 8A
  std::string issuerData;   // further issuer data (91, scripts), hex
};

// A track image as text, "" when the kernel gives none (the result in *result).
std::string pseudoTrack(int which, int* result);

class QuickE2e : public e2e::KernelSoTest {
 protected:
  QuickE2e() : e2e::KernelSoTest(e2e::Signals::On), dir_("e2e-quick") {}

  // A bundled profile as JSON, to change before it is written.
  static Profile bundled(const std::string& name);
  // Writes the profile to this test's folder; the path.
  std::string write(const Profile& profile, const std::string& name = "card.json");

  // The terminal parameters, the contactless AID entries (TLV records) and the authority keys
  // of the profile at path.
  void configure(const Bytes& terminal, const std::vector<Bytes>& aids, const std::string& profilePath);

  // The card in the field, the card event, a new transaction of this type and amount.
  void tap(const std::string& profilePath, const char* amount, uint8_t transType = 0x00);

  // emv_process_next until the transaction ends; at the online step the answer is given (or,
  // without one, the run stops there). The status records in order.
  std::vector<e2e::Status> run(const OnlineAnswer* answer = nullptr);

  static std::vector<std::string> commands() { return e2e::recordedCommands(e2e::Transmit::Contactless); }
  static std::vector<e2e::Exchange> exchanges() { return e2e::recordedExchanges(e2e::Transmit::Contactless); }
  static std::string tag(int tagNumber) { return kernel().tagHex(tagNumber, 256); }
  // The PDOL data the card was sent in GET PROCESSING OPTIONS ("" without one).
  static std::string gpoData();

 private:
  e2e::TempDir dir_;
};

// Hex of the bits of `value` under `mask` (both hex of the same length).
std::string masked(const std::string& value, const std::string& mask);

// The Outcome Parameter Set and Error Indication as the transaction reset leaves them: these roads
// write them only where a card exchange fails.
constexpr char kOutcomeUntouched[] = "40F0F0F010F0FF00";
constexpr char kNoError[] = "0000000000FF";

// What a row of a road's table expects of a whole transaction. Commands are given whole for
// SELECT, READ RECORD and GET DATA and by their first four bytes for GET PROCESSING OPTIONS (whose
// data the row checks apart).
struct Expected {
  std::vector<e2e::Status> records;
  std::vector<std::string> commands;
  std::string tvr;          // 95 under tvrMask
  std::string tvrMask = "FFFFFFFFFF";
  std::string tsi;          // 9B, "" absent
  std::string cid;          // 9F27, "" absent
  std::vector<int> signals;  // the signal types sent to the application, in order
  std::string outcome;       // DF8129 (Outcome Parameter Set), "" absent
  std::string error;         // DF8115 (Error Indication), "" absent
};

// The commands as a row gives them: see Expected.
std::vector<std::string> commandsAsGiven();
// Checks the row's expectations against the transaction just run.
void expectTransaction(const Expected& e, const std::vector<e2e::Status>& records);
std::string statusText(const std::vector<e2e::Status>& records);

}  // namespace quick
