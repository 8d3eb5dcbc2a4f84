#pragma once

// The virtual EMV card that stands behind the stand-in readers on the host. It is test and tool
// infrastructure only: no product library includes this header.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vcard {

enum class Interface { Contact, Contactless };

class Card {
 public:
  virtual ~Card() = default;

  // Cold reset on the given interface: clears the card's transient state (selected application,
  // pending GET RESPONSE data, challenge) and returns the ATR (contact) or the activation bytes
  // (contactless) the reader reports. An empty result means the card does not answer there.
  virtual std::vector<uint8_t> powerOn(Interface where) = 0;

  // One command APDU in, response data followed by SW1 SW2 out (always at least two bytes).
  virtual std::vector<uint8_t> transmit(const uint8_t* command, size_t length) = 0;
};

// Loads a card profile file (format: platform/card/README.md). On failure returns null and sets
// error to a message naming the file, the field and the reason.
std::unique_ptr<Card> loadCardProfile(const std::string& path, std::string& error);

}  // namespace vcard
