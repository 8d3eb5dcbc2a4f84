#pragma once

// The virtual EMV card that stands behind the stand-in readers on the host. It is test and tool
// infrastructure only: no product library includes this header.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vcard {

enum class Interface { Contact, Contactless };

// One caller at a time: a card is not safe to use from two threads at once (a reader serialises).
class Card {
 public:
  virtual ~Card() = default;

  // Cold reset on the given interface: clears the card's transient state (selected application,
  // pending GET RESPONSE data, challenge) and returns the ATR (contact) or the activation bytes
  // (contactless) the reader reports. An empty result means the card does not answer there.
  virtual std::vector<uint8_t> powerOn(Interface where) = 0;

  // One command APDU in, response data followed by SW1 SW2 out (always at least two bytes).
  virtual std::vector<uint8_t> transmit(const uint8_t* command, size_t length) = 0;

  // The contact protocol the card runs: 0 for T=0 (61xx / 6Cxx transport rules), 1 for T=1.
  virtual int contactProtocol() const { return 1; }

  // Replay cards: why the last command found no answer in the transcript ("" when it did); quick
  // contactless cards: why they refused the PDOL data of the last GET PROCESSING OPTIONS.
  virtual std::string lastMismatch() const { return {}; }

  // What the card saw in the command data it received, one line each, oldest first, over the
  // card object's life (e.g. "GENERATE AC DSDOL data: DF61..."): what a test checks the terminal
  // sent. Cards that keep no such account answer none.
  virtual std::vector<std::string> notes() const { return {}; }
  // Scheme cards: what the card saw in the command data it checks, one line a command ("GET
  // PROCESSING OPTIONS 9F02=000000001000 ..."), and a line "<command> refused: <fault>" for each
  // command it refused for its data, since the card object was made.
  virtual std::vector<std::string> observations() const { return {}; }
};

// The card leaving the field after answering `commands` commands, as when the cardholder pulls it
// away mid-tap: every later command goes unanswered (the stand-in reader reports a failed exchange).
// Power-on and the card's accounts (notes, observations) are the card's own.
std::shared_ptr<Card> leavingFieldAfter(std::shared_ptr<Card> card, int commands);

// What a test or tool may steer in a card; defaults are those of a real card.
struct CardOptions {
  // Fills the card's random numbers (GET CHALLENGE, ICC dynamic numbers); false when none can be
  // had (the command is then refused with 6F00). Default: OpenSSL. SM2 signatures draw their own.
  std::function<bool(uint8_t*, size_t)> random;
};

// Loads a card profile file (format: platform/card/README.md). On failure returns null and sets
// error to a message naming the file, the field and the reason.
std::unique_ptr<Card> loadCardProfile(const std::string& path, std::string& error);
std::unique_ptr<Card> loadCardProfile(const std::string& path, const CardOptions& options,
                                      std::string& error);

// The same from profile text; name stands for the file in messages.
std::unique_ptr<Card> parseCardProfile(const std::string& text, const std::string& name,
                                       const CardOptions& options, std::string& error);

// The certification authority public keys a terminal needs for the card of a profile (top-level
// caKeys and each application's keys.ca), each as the TLV record of a terminal's key table:
// 9F06 RID, 9F22 index, DF06 hash algorithm, DF07 key algorithm, DF02 modulus, DF04 exponent,
// DF03 SHA-1 check value, DF05 expiry. False (with error as for loadCardProfile) on a bad profile.
bool loadProfileCaKeys(const std::string& path, std::vector<std::vector<uint8_t>>& records,
                       std::string& error);

}  // namespace vcard
