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
#include "steps/selection/ApplicationSelect.h"
#include "store/EMVDataControl.h"
#include "support/StepTestSupport.h"
#include "vcard/Card.h"

namespace selecttest {

using steptest::Bytes;
using steptest::fromHex;
using steptest::profileCard;
using steptest::Reader;
using steptest::readerName;
using steptest::toHex;

// The shared scripted card, with the T=0 chaining these tests were written against: GET RESPONSE
// hands over all held data at once, and a warning's data wait behind the warning.
class ScriptCard : public steptest::ScriptCard {
 public:
  ScriptCard(Reader reader, Responder responder)
      : steptest::ScriptCard(reader, std::move(responder), steptest::T0Chaining{false, true}) {}
};

// A terminal AID: its bytes, whether the card's AID must match it exactly, the kernel type (0xFF any).
struct TerminalAid {
  std::string aid;
  bool exact = false;
  uint8_t kernelType = 0xFF;
};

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
