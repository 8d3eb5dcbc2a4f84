#pragma once

// Pieces shared by the rigs of the card-reader and step tests: hex conversion, a card that answers
// through a function of the command (with T=0 response chaining), a card in the stand-in driver's
// reader opened and powered, the commands the stand-in recorded, the reader's globals put back to
// their load-time values, a pinned random source, and the base of the parameterized store suites
// that set the kernel id. No threads are started here.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card/SmartCard.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TLVFORMAT.h"
#include "support/HexText.h"
#include "support/ScopedKernelEnvironment.h"
#include "vcard/Card.h"

namespace steptest {

using testsupport::Bytes;
using testsupport::fromHex;
using testsupport::toHex;

// ATRs: T0 byte 0x60 (no TD1) announces T=0; 0x80 with TD1 = 01 announces T=1 (TCK 81).
extern const Bytes kAtrT0;
extern const Bytes kAtrT1;
extern const Bytes kContactlessActivation;

enum class Reader { ContactT0, ContactT1, Contactless };
const char* readerName(Reader reader);

// How a T=0 card chains its response data (ISO/IEC 7816-3, 12.2).
struct T0Chaining {
  // GET RESPONSE gives at most Le bytes (00 = 256) and keeps the rest; otherwise all at once.
  bool getResponseHonoursLe = true;
  // A warning (62xx, 63xx) keeps its data back behind it, and any other error drops what was held;
  // otherwise every error answers without data and leaves what was held alone.
  bool warningKeepsData = false;
};

// A card that answers through a function of the command (both as upper-case hex, the answer with
// its status word; an answer shorter than a status word becomes 6F 00). On T=0 it keeps response
// data back behind 61xx until GET RESPONSE asks for them, as a T=0 card must.
class ScriptCard : public vcard::Card {
 public:
  using Responder = std::function<std::string(const std::string& command)>;
  ScriptCard(Reader reader, Responder responder, T0Chaining chaining = T0Chaining());

  std::vector<uint8_t> powerOn(vcard::Interface where) override;
  std::vector<uint8_t> transmit(const uint8_t* command, size_t length) override;
  int contactProtocol() const override { return reader_ == Reader::ContactT0 ? 0 : 1; }

 private:
  Reader reader_;
  Responder responder_;
  T0Chaining chaining_;
  Bytes held_;  // T=0 data waiting for GET RESPONSE
};

// A card of the virtual-card profile format, from its text (a test failure when it does not parse).
std::shared_ptr<vcard::Card> profileCard(const std::string& json);

// Puts the card in the stand-in's reader of the interface (inserted in contact slot 0, or tapped),
// then openAndPower. False (with a test failure) when the stand-in refuses.
bool presentCard(SmartCard& reader, EMVDataControl* data, Reader interface, std::shared_ptr<vcard::Card> card);
// Opens the reader of the interface with a card already there, marks the card present, sets the
// store's kernel type of the interface (when data is not null), powers the card and clears the
// call record. False (with a test failure) when the reader does not power the card.
bool openAndPower(SmartCard& reader, EMVDataControl* data, Reader interface);

// The commands of the stand-in's recorded transmit calls, in order, as upper-case hex: those of
// smart_card_transmit, and of contactless_card_transmit unless contactOnly.
std::vector<std::string> sentCommands(bool contactOnly = false);
void clearSentCommands();

// A tag's value as hex, "" when present and empty, "absent" when absent.
std::string tagHex(const EMVDataControl& data, int index);

// Returns the reader's slot, card and protocol state and the last exchange result to their
// load-time values, with the protocol given.
void resetReaderSlots(uint8_t protocol);
// What a rig does before and after each test: empties the stand-in driver (no card, no call
// record), resetReaderSlots, and puts the tag dictionary back to the contact kernel (0).
void resetStandIn(uint8_t protocol);

// A parameterized suite over the store whose cases set the tag dictionary's kernel: puts it back
// to the contact kernel after each test.
template <typename Case>
class KernelIdSuite : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { setTlvKernelId(K0_CONTACT); }
};

// Pins the byte random selection draws: the operating system's random source, which the kernel's
// random numbers come from, gives that byte; and for the clock-seeded generator that stands in when
// the source fails, the wall clock is fixed to a time whose seed makes the first draw of the POSIX
// 48-bit generator (X' = 5DEECE66D * X + B mod 2^48, seeded with (seed << 16) | 330E; lrand48 =
// X' >> 17) end in that byte. Restores both when it ends.
class PinnedRandom {
 public:
  explicit PinnedRandom(uint8_t firstByte);
  ~PinnedRandom() = default;
  PinnedRandom(const PinnedRandom&) = delete;
  PinnedRandom& operator=(const PinnedRandom&) = delete;

 private:
  ScopedKernelEnvironment environment_;
};

}  // namespace steptest
