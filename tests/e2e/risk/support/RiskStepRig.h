#pragma once

// Test rig for processing restrictions, cardholder verification and terminal risk management: a data
// store and a card-reader object over the stand-in driver with a card in the contact reader, a
// transaction log in a private directory, and the three step objects built on them. No thread runs:
// a test calls the steps (or a controller pass over them) and reads the store, the card's commands
// and the log.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card/SmartCard.h"
#include "logs/LogData.h"
#include "steps/cvm/CardHolderVerify.h"
#include "steps/restrictions/ProcessRestrict.h"
#include "steps/risk/TerminalRiskManage.h"
#include "store/EMVDataControl.h"
#include "support/ScopedKernelEnvironment.h"
#include "support/StepTestSupport.h"
#include "vcard/Card.h"

namespace risktest {

using steptest::Bytes;
using steptest::fromHex;
using steptest::PinnedRandom;
using steptest::profileCard;
using steptest::toHex;

// A T=1 card that answers through a function of the command (both upper-case hex, the answer with
// its status word).
class ScriptedCard : public steptest::ScriptCard {
 public:
  explicit ScriptedCard(Responder responder) : steptest::ScriptCard(steptest::Reader::ContactT1, std::move(responder)) {}
};

// One record of the transaction log file as the log writes it.
struct LogEntry {
  std::string pan;     // 10 bytes as hex (the PAN of 5A padded with FF)
  uint8_t psn;
  std::string amount;  // 6 bytes of BCD as hex
  std::string date;    // 3 bytes as hex
};

class StepRig {
 public:
  // With null pointers the rig makes its own store and card reader; otherwise it uses those given
  // (the kernel's own objects, for tests through the kernel interface) and leaves them alive.
  explicit StepRig(EMVDataControl* data = nullptr, SmartCard* card = nullptr);
  ~StepRig();
  StepRig(const StepRig&) = delete;
  StepRig& operator=(const StepRig&) = delete;

  // Puts the card in the contact reader, opens and powers it. False (with a test failure) when the
  // stand-in refuses.
  bool insert(std::shared_ptr<vcard::Card> card);
  // SELECT of the application, GET PROCESSING OPTIONS with empty PDOL data, and the records of the
  // AFL stored as the card gives them. False (with a test failure) when the card refuses.
  bool selectAndRead(const std::string& aid);

  // Sets a tag from hex ("" present and empty); fails the test when the store refuses.
  void setTag(int index, const std::string& hex);
  void removeTag(int index);
  // A tag's value as hex; "absent" when the tag is absent.
  std::string tag(int index) const;
  std::string tvr() const { return tag(TAG_95); }
  std::string tsi() const { return tag(TAG_9B); }
  std::string cvmResults() const { return tag(TAG_9F34); }
  int status() const { return data_->getProcessStatus(); }
  int info() const { return data_->getProcessInfo(); }

  // Commands sent to the card since the last clear, in order, as upper-case hex.
  std::vector<std::string> commands() const;
  void clearCommands();

  // Writes the log file with these records (count = size, last index = size) and reloads the log.
  void writeLog(const std::vector<LogEntry>& entries);

  EMVDataControl& data() { return *data_; }
  SmartCard& card() { return *card_; }
  LogData& log() { return *log_; }
  ProcessRestrict& restrictions() { return *restrict_; }
  CardHolderVerify& verify() { return *verify_; }
  TerminalRiskManage& risk() { return *risk_; }

 private:
  void buildLog();

  ScopedKernelEnvironment environment_;
  std::string directory_;
  std::unique_ptr<EMVDataControl> ownData_;
  std::unique_ptr<SmartCard> ownCard_;
  EMVDataControl* data_;
  SmartCard* card_;
  std::unique_ptr<LogData> log_;
  std::unique_ptr<ProcessRestrict> restrict_;
  std::unique_ptr<CardHolderVerify> verify_;
  std::unique_ptr<TerminalRiskManage> risk_;
  std::shared_ptr<vcard::Card> vcard_;
};

}  // namespace risktest
