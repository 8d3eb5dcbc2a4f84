#pragma once

// The card exchanges the stand-in driver recorded (tvx::sim::records()), as the suites read them:
// each transmit call's command and the card's answer.

#include <string>
#include <vector>

namespace e2e {

enum class Transmit { Contact, Contactless, Any };

// One exchange as the stand-in recorded it.
struct Exchange {
  std::string command;   // hex
  std::string response;  // data and status word (hex); "" when the exchange failed
};

// The exchanges of smart_card_transmit (Contact), contactless_card_transmit (Contactless) or both,
// in the order they were made since the record was last cleared.
std::vector<Exchange> recordedExchanges(Transmit which);
// Their commands alone.
std::vector<std::string> recordedCommands(Transmit which);

}  // namespace e2e
