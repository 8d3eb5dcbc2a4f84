#pragma once

// Test rig for action analysis, the cryptograms, CDA and online processing: a data store, a
// card-reader object over the stand-in driver with a scripted contact card (T=1), the transaction
// log in a temporary folder and the TransactionProcess step built on them. No threads run: a test
// sets the store, calls the step and reads the status, the store and the commands the card got.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card/SmartCard.h"
#include "logs/LogData.h"
#include "logs/TornTransaction.h"
#include "steps/completion/TransactionProcess.h"
#include "store/EMVDataControl.h"
#include "support/HexText.h"
#include "vcard/Card.h"

namespace txntest {

using testsupport::Bytes;
using testsupport::fromHex;
using testsupport::toHex;

// One BER-TLV object (tag as hex, value as bytes), with the short or 81 / 82 length form.
Bytes tlv(const std::string& tagHex, const Bytes& value);
Bytes concat(std::initializer_list<Bytes> parts);

// A contact T=1 card answering through a function of the command (upper-case hex in, response
// data followed by the status word as hex out). It keeps every command it got.
class ScriptCard : public vcard::Card {
 public:
  using Responder = std::function<std::string(const std::string& command)>;
  explicit ScriptCard(Responder responder) : responder_(std::move(responder)) {}

  std::vector<uint8_t> powerOn(vcard::Interface where) override;
  std::vector<uint8_t> transmit(const uint8_t* command, size_t length) override;
  int contactProtocol() const override { return 1; }

  std::vector<std::string> commands;
  Responder responder_;
};

class Rig {
 public:
  Rig();
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Puts the scripted card in the contact reader, powers it and leaves a contact PBOC-path
  // transaction in the store: kernel id 0, TVR and TSI zero, terminal type 22, an amount of 10.00,
  // unpredictable number 11 22 33 44, CDOL1 9F02 06 95 05 9F37 04 and CDOL2 8A 02 95 05 9F37 04.
  void start(ScriptCard::Responder responder);

  // Commands the card got, as hex, in order.
  const std::vector<std::string>& commands() const { return card_->commands; }
  // The commands of one instruction byte (AE GENERATE AC, 82 EXTERNAL AUTHENTICATE ...).
  std::vector<std::string> commandsWithIns(uint8_t ins) const;

  std::string tag(int index) const;  // hex, "" present and empty, "absent"
  void setTag(int index, const std::string& hex);
  // The kernel id in force for the store and the tag dictionary.
  void useKernel(int kernelId);
  void setTerminalActionCodes(const char* denial, const char* online, const char* defaultCode);
  int status() const { return data_->getProcessStatus(); }
  int info() const { return data_->getProcessInfo(); }
  bool tvrBit(int code) const { return data_->testTagBits(TAG_95, code) == TAG_BITS_ALL_SET; }
  bool tsiBit(int code) const { return data_->testTagBits(TAG_9B, code) == TAG_BITS_ALL_SET; }
  // Records in the transaction log.
  int loggedTransactions() const { return log_->image()[1]; }

  EMVDataControl& data() { return *data_; }
  SmartCard& reader() { return *card_reader_; }
  TransactionProcess& step() { return *step_; }

 private:
  std::string logDir_;
  std::unique_ptr<EMVDataControl> data_;
  std::unique_ptr<SmartCard> card_reader_;
  std::unique_ptr<LogData> log_;
  std::unique_ptr<TornTransaction> torn_;
  std::unique_ptr<TransactionProcess> step_;
  std::shared_ptr<ScriptCard> card_;
  struct SavedEnvironment;
  std::unique_ptr<SavedEnvironment> saved_;
};

// GENERATE AC answers of a card: format 1, and format 2 with any objects.
std::string format1Answer(uint8_t cid, const std::string& atc = "0005", const std::string& ac = "1122334455667788",
                          const std::string& iad = "06010A03A00000");
std::string format2Answer(const Bytes& objects);

}  // namespace txntest
