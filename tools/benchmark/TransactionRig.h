#pragma once

// Runs whole contact transactions through libChipKernel's exported interface, in-process, over the
// stand-in driver: the way a kernel bridge drives it (pass by pass through emv_process_next and the
// status callback), with the pause points answered from the options. Used by the transaction
// benchmark, the soak run and the hostile-card fuzz target.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vcard/Card.h"

namespace txrig {

enum class Online { Approve, Decline, Unable };

struct Options {
  Online online = Online::Approve;
  int candidate = 0;                // index answered at the candidate list
  int passLimit = 32;               // passes before the run counts as a hang
  int passTimeoutMs = 5000;         // wait for one status record
  bool removeCardAfterPass = false; // card removed right after pass number removeAtPass
  int removeAtPass = 0;
  std::vector<uint8_t> issuerData;  // issuer response data (91, 71, 72 ...) given with the online result
  int transmitTimeoutAtPass = 0;    // arms one transmit time-out before that pass (0: none)
  bool contactless = false;         // the card is tapped on the contactless reader instead
  std::string amount = "100";       // 9F02 in minor units
};

enum class Outcome { ApproveOffline, ApproveOnline, DeclineOffline, DeclineOnline, Error, NoCardEvent, Hang };

const char* outcomeName(Outcome outcome);

struct Result {
  Outcome outcome = Outcome::Error;
  int info = 0;    // completion code or error code of the last status record
  int passes = 0;  // passes run
  uint8_t tvr[5] = {};  // 95 at the end (zeros when the kernel gave none)
};

// The terminal a rig configures: country/currency 0840, an attended offline/online terminal, both
// bundled application identifiers, and the authority keys of the given card profiles.
struct Terminal {
  std::vector<uint8_t> parameters;                 // terminal TLV
  std::vector<std::vector<uint8_t>> applications;  // one TLV per AID entry
  std::vector<std::vector<uint8_t>> authorityKeys;  // one TLV per key
};
Terminal defaultTerminal(const std::vector<std::string>& profilesForKeys);

// Starts the kernel once per process (callbacks, threads); later calls only reload the terminal.
void setUp(const Terminal& terminal);

// One transaction with the card in slot 0 (or in the contactless field); the card is removed at the end.
Result run(std::shared_ptr<vcard::Card> card, const Options& options);

// The directory of the bundled card profiles.
std::string profileDir();

}  // namespace txrig
