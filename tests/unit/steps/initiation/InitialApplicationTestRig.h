#pragma once

// Test rig for initiation and record reading: a data store and a card-reader object over the
// stand-in driver with a card in the reader, and the two step objects built on them. No threads
// run: a test calls a step and reads the store, the status, the outcome signals and the APDUs the
// driver's call record shows.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card/Buzzer.h"
#include "card/SmartCard.h"
#include "steps/initiation/InitialApplication.h"
#include "steps/records/ReadApplicationData.h"
#include "store/EMVDataControl.h"
#include "support/StepTestSupport.h"
#include "vcard/Card.h"

namespace inittest {

using steptest::Bytes;
using steptest::fromHex;
using steptest::profileCard;
using steptest::Reader;
using steptest::readerName;
using steptest::ScriptCard;  // T=0 chaining: GET RESPONSE honours Le; errors carry no data
using steptest::toHex;

// The three outcome data objects as the outcome signal found them.
struct OutcomeSnapshot {
  std::string outcome;     // DF8129
  std::string error;       // DF8115
  std::string uiRequest;   // DF8116
};

class StepRig {
 public:
  StepRig();
  ~StepRig();
  StepRig(const StepRig&) = delete;
  StepRig& operator=(const StepRig&) = delete;

  // Puts the card in the reader of the interface, opens and powers it and sets the kernel type.
  bool present(Reader reader, std::shared_ptr<vcard::Card> card);
  // The same with a profile file, as the stand-in loads it.
  bool presentProfile(Reader reader, const std::string& path);

  // Commands the reader sent, in order, as upper-case hex.
  std::vector<std::string> commands() const;
  void clearCommands();

  // A tag's value as hex, "" when present and empty, "absent" when absent.
  std::string tag(int index) const;
  void setTag(int index, const std::string& hex);
  // Adds a candidate (AID as hex) to the candidate list.
  void addCandidate(const std::string& aid);

  int status() const { return data_->getProcessStatus(); }
  int info() const { return data_->getProcessInfo(); }
  const std::vector<OutcomeSnapshot>& outcomes() const { return outcomes_; }
  // Frames of the data-exchange signals, as hex.
  const std::vector<std::string>& dataExchanges() const { return dataExchanges_; }
  // The application answers a data exchange by stopping, as emv_set_det_data does: the card
  // object's stop flag with this last error (0 leaves the exchange unanswered).
  void stopOnDataExchange(int lastError) { stopOnDataExchange_ = lastError; }
  // Remove-card tones the buzzer was asked for (the device is a recorder while the rig lives).
  int removeCardBeeps() const;

  EMVDataControl& data() { return *data_; }
  SmartCard& card() { return *card_; }
  InitialApplication& init() { return *init_; }
  ReadApplicationData& read() { return *read_; }

 private:
  static void onSignal(int type, const uint8_t* bytes, int length);
  bool open(Reader reader);

  std::unique_ptr<EMVDataControl> data_;
  std::unique_ptr<SmartCard> card_;
  std::unique_ptr<InitialApplication> init_;
  std::unique_ptr<ReadApplicationData> read_;
  std::shared_ptr<vcard::Card> vcard_;
  std::vector<OutcomeSnapshot> outcomes_;
  std::vector<std::string> dataExchanges_;
  int stopOnDataExchange_ = 0;
  BuzzerDeviceOps savedBuzzer_;
  void (*savedSleep_)(unsigned) = nullptr;
};

}  // namespace inittest
