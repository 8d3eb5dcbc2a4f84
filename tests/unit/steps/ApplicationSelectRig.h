#pragma once

// Test rig for application selection: a data store and a card-reader object over the stand-in
// driver, with a virtual card in the reader, and the step object built on them. No threads run:
// the test calls the step and reads the store, the card's status and the driver's call record.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card/SmartCard.h"
#include "steps/ApplicationSelect.h"
#include "store/EMVDataControl.h"
#include "vcard/Card.h"

namespace selecttest {

using Bytes = std::vector<uint8_t>;

Bytes fromHex(const std::string& hex);
std::string toHex(const uint8_t* bytes, size_t count);
inline std::string toHex(const Bytes& bytes) { return toHex(bytes.data(), bytes.size()); }

enum class Reader { ContactT0, ContactT1, Contactless };
const char* readerName(Reader reader);

// A card that answers through a function of the command (both as upper-case hex, the answer with
// its status word). On T=0 it keeps response data back behind 61xx, and a warning's data behind the
// warning, until GET RESPONSE asks for them, as a T=0 card must (ISO/IEC 7816-3, 12.2).
class ScriptCard : public vcard::Card {
 public:
  using Responder = std::function<std::string(const std::string& command)>;
  ScriptCard(Reader reader, Responder responder);

  std::vector<uint8_t> powerOn(vcard::Interface where) override;
  std::vector<uint8_t> transmit(const uint8_t* command, size_t length) override;
  int contactProtocol() const override { return reader_ == Reader::ContactT0 ? 0 : 1; }

 private:
  Reader reader_;
  Responder responder_;
  Bytes held_;  // T=0 data waiting for GET RESPONSE
};

// A terminal AID: its bytes, whether the card's AID must match it exactly, the kernel type (0xFF any).
struct TerminalAid {
  std::string aid;
  bool exact = false;
  uint8_t kernelType = 0xFF;
};

// An EMV card profile (platform/card format) for the reader's interface.
std::shared_ptr<vcard::Card> profileCard(const std::string& json);

class SelectionRig {
 public:
  SelectionRig();
  ~SelectionRig();
  SelectionRig(const SelectionRig&) = delete;
  SelectionRig& operator=(const SelectionRig&) = delete;

  // Puts the card in the reader, opens and powers it, and sets the kernel type of the interface.
  // Returns false (with a test failure) when the stand-in refuses.
  bool present(Reader reader, std::shared_ptr<vcard::Card> card);
  // The terminal AID list of the reader's interface (contact or contactless table).
  void setAids(const std::vector<TerminalAid>& aids);

  // Commands the card reader sent, in order, as upper-case hex (from the stand-in's call record).
  std::vector<std::string> commands() const;
  void clearCommands();
  // AIDs of the candidate list in its order.
  std::vector<std::string> candidateAids() const;
  // A tag's value as hex; "absent" when the tag is absent.
  std::string tag(int index) const;

  EMVDataControl& data() { return *data_; }
  SmartCard& card() { return *card_; }
  ApplicationSelect& step() { return *step_; }
  Reader reader() const { return reader_; }

 private:
  std::unique_ptr<EMVDataControl> data_;
  std::unique_ptr<SmartCard> card_;
  std::unique_ptr<ApplicationSelect> step_;
  std::shared_ptr<vcard::Card> vcard_;
  Reader reader_ = Reader::ContactT1;
};

// Outcome signals seen by the rig's signal callback.
int outcomeSignals();

}  // namespace selecttest
