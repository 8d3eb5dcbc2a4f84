#pragma once

// End-to-end rig for offline data authentication: a virtual card from a profile (bundled, patched,
// or issued by cardissuer at test time) in the stand-in reader, the terminal's authority keys
// loaded as the application loads them, and the kernel's own steps run in order without threads:
// initiation, record reading, the decision after the records, data authentication.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CardCrypto.h"
#include "InitialApplicationTestRig.h"
#include "ProfileIssuer.h"
#include "vcard/Card.h"

namespace authe2e {

using Bytes = std::vector<uint8_t>;
using Json = nlohmann::ordered_json;

Bytes hex(const std::string& text);
std::string toHex(const Bytes& bytes);

std::string bundledPath(const std::string& name);  // platform/card/profiles/<name>
Json readJson(const std::string& path);

// The value of a data object in an application's records ("" when no record holds it).
std::string recordTag(const Json& profile, const std::string& tag, size_t app = 0);
// Replaces the value of a data object in the record that holds it; an empty value removes it.
void setRecordTag(Json& profile, const std::string& tag, const std::string& value, size_t app = 0);

// The test authorities and the shared issuer key of the bundled profiles (private parts included).
const vcard::RsaKey& rsaAuthority();   // keys/ca-rsa-A000000003-92.json
const vcard::RsaKey& rsaIssuer();      // keys/issuer-rsa-A000000003.json
const vcard::Sm2Key& smAuthority();    // keys/ca-sm2-A000000333-01.json

// Issues a template's first application with cardissuer into a temporary profile (its AIP replaced
// first when aip is not empty) and returns the profile; options may adjust what is issued.
Json issue(const std::string& templateName, const std::string& caKeyFile, const std::string& aip,
           const std::function<void(cardissuer::IssueOptions&)>& options = nullptr);

// What a plain terminal reads from the card of a profile, with no kernel code: the AIP and the static
// data to be authenticated (EMV 4.3 Book 3, 10.3).
struct CardReading {
  Bytes aip;
  Bytes staticData;
};
CardReading readDirectly(const Json& profile, vcard::Interface where, size_t app = 0);

struct Terminal {
  std::string date = "251231";         // 9A
  std::string unpredictable = "1A2B3C4D";
  bool loadAuthorityKey = true;
  bool smSupport = false;              // DF69
  std::vector<std::string> revoked;    // revocation list entries, 9 bytes each in hex
};

class OdaRig {
 public:
  OdaRig() = default;

  // Puts the card in the reader, selects the application, runs initiation and record reading; false
  // (with a test failure) when either does not end at continue.
  bool readCard(const Json& profile, inittest::Reader reader, const Terminal& terminal = Terminal(),
                size_t app = 0);
  // Runs data authentication as the controller does after the records.
  void authenticate();

  std::string tvr() { return steps.tag(TAG_95); }
  std::string tsi() { return steps.tag(TAG_9B); }

  inittest::StepRig steps;
};

}  // namespace authe2e
