#pragma once

// Rig of the PayPass reading tests: the initiation and record-reading rig with a PayPass (kernel id
// 2) store on the contactless reader, a card answering through a table of command prefixes, the
// signals recorded (outcomes, data exchanges, UI requests), and an application that answers a data
// exchange through the kernel's own answer routine (emv_set_det_data's body).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "InitialApplicationTestRig.h"
#include "api/DataExchangeAnswer.h"
#include "card/CardEvents.h"
#include "store/TLVFORMAT.h"
#include "support/LogCapture.h"

namespace pptest {

using inittest::Bytes;
using inittest::fromHex;
using inittest::OutcomeSnapshot;
using inittest::Reader;
using inittest::ScriptCard;
using inittest::toHex;

// READ RECORD record of SFI: 00 B2 record (SFI << 3 | 4) 00.
inline std::string readRecordCommand(int sfi, int record) {
  const uint8_t command[5] = {0x00, 0xB2, static_cast<uint8_t>(record), static_cast<uint8_t>(sfi << 3 | 4), 0x00};
  return toHex(command, 5);
}

class PayPassRig {
 public:
  // Answers of the card: the first rule whose command prefix matches gives the answer (hex with its
  // status word). Commands no rule matches get 6D00. A rule's hook, when set, runs before the answer
  // goes back (inside the driver's exchange: it may touch the kernel's objects, not the stand-in).
  struct Rule {
    std::string prefix;
    std::string answer;
    std::function<void()> hook;
  };

  PayPassRig() {
    current() = this;
    EMVDataControl& d = rig_.data();
    d.kernelID = K2_MC;
    setTlvKernelId(K2_MC);
    d.pbocProcessPath = QPBOC_PATH;
    d.initOutcomeDefaults();
    setTag(TAG_95, "0000000000");
    setTag(TAG_9F33, "E068C8");
    setTag(TAG_9F37, "11223344");
    setTag(TAG_9F02, "000000001000");
    setTag(TAG_82, "1880");  // no CDA, no on-device CVM, no relay resistance
    std::memcpy(d.termParams.ctlNoOnDeivceCVM, fromHex("000000050000").data(), 6);
    std::memcpy(d.termParams.ctlOnDeivceCVM, fromHex("000000100000").data(), 6);
    std::memcpy(d.cvmLimit, fromHex("000000003000").data(), 6);
    std::memcpy(d.contactlessLimit, fromHex("000000050000").data(), 6);
  }
  ~PayPassRig() {
    if (getenv("PPREAD_DUMP_LOG") != nullptr) {
      for (const auto& r : log_.records()) printf("%s\n", r.message.c_str());
    }
    current() = nullptr;
    setTlvKernelId(0);
  }
  PayPassRig(const PayPassRig&) = delete;
  PayPassRig& operator=(const PayPassRig&) = delete;

  // Puts a card answering by the rules on the contactless reader; signals come to this rig.
  bool present(std::vector<Rule> rules) {
    rules_ = std::move(rules);
    auto card = std::make_shared<ScriptCard>(Reader::Contactless, [this](const std::string& command) {
      for (const Rule& r : rules_) {
        if (command.rfind(r.prefix, 0) != 0) continue;
        if (r.hook) r.hook();
        return r.answer;
      }
      return std::string("6D00");
    });
    const bool ok = rig_.present(Reader::Contactless, card);
    rig_.card().setSignalCallback(onSignal);
    rig_.card().setSignalEnables(1, 1, 1, 1);
    setTlvKernelId(K2_MC);
    return ok;
  }

  // The answers of an application to each data exchange (frame as hex); none: no answer.
  std::function<void(PayPassRig&, const std::string& frame)> onDataExchange;
  // emv_set_det_data with a result and TLVs (hex).
  void answer(int result, const std::string& tlvHex) {
    const Bytes tlv = fromHex(tlvHex);
    applyDataExchangeAnswer(&rig_.data(), &rig_.card(), result, tlv.data(), static_cast<int>(tlv.size()));
  }

  void setTag(int index, const std::string& hex) { rig_.setTag(index, hex); }
  std::string tag(int index) const { return rig_.tag(index); }
  void setTagsToReadYet(const std::string& hex) {
    const Bytes tags = fromHex(hex);
    std::lock_guard<std::mutex> lock(data().dataExchangeLock);
    std::memcpy(data().tagsToReadYet.data, tags.data(), tags.size());
    data().tagsToReadYet.start = 0;
    data().tagsToReadYet.length = static_cast<uint16_t>(tags.size());
  }
  std::string tagsToReadYet() {
    std::lock_guard<std::mutex> lock(data().dataExchangeLock);
    return toHex(data().tagsToReadYet.data + data().tagsToReadYet.start, data().tagsToReadYet.length);
  }
  std::string dataToSend() {
    std::lock_guard<std::mutex> lock(data().dataExchangeLock);
    return toHex(data().dataToSend.data, data().dataToSend.size());
  }
  std::string dataNeeded() {
    std::lock_guard<std::mutex> lock(data().dataExchangeLock);
    return toHex(data().dataNeeded.data, data().dataNeeded.size());
  }

  std::vector<std::string> commands() const { return rig_.commands(); }
  int status() const { return rig_.status(); }
  int info() const { return rig_.info(); }
  EMVDataControl& data() { return rig_.data(); }
  const EMVDataControl& data() const { return const_cast<inittest::StepRig&>(rig_).data(); }
  SmartCard& card() { return rig_.card(); }
  ReadApplicationData& read() { return rig_.read(); }
  inittest::StepRig& base() { return rig_; }

  // True when a log record of the rig's life contains the text.
  bool logged(const std::string& text) const { return log_.contains(text); }

  const std::vector<OutcomeSnapshot>& outcomes() const { return outcomes_; }
  const std::vector<std::string>& dataExchanges() const { return dataExchanges_; }
  const std::vector<std::string>& uiRequests() const { return uiRequests_; }

 private:
  static PayPassRig*& current() {
    static PayPassRig* rig = nullptr;
    return rig;
  }
  static void onSignal(int type, const uint8_t* bytes, int length) {
    PayPassRig* self = current();
    if (self == nullptr) return;
    const std::string frame = toHex(bytes, length > 0 ? static_cast<size_t>(length) : 0);
    if (type == SIGNAL_DATA_EXCHANGE) {
      self->dataExchanges_.push_back(frame);
      if (self->onDataExchange) self->onDataExchange(*self, frame);
    } else if (type == SIGNAL_OUTCOME) {
      self->outcomes_.push_back(
          OutcomeSnapshot{self->tag(TAG_DF8129), self->tag(TAG_DF8115), self->tag(TAG_DF8116)});
    } else if (type == SIGNAL_UI_REQUEST) {
      self->uiRequests_.push_back(frame);
    }
  }

  LogCapture log_;
  inittest::StepRig rig_;
  std::vector<Rule> rules_;
  std::vector<OutcomeSnapshot> outcomes_;
  std::vector<std::string> dataExchanges_;
  std::vector<std::string> uiRequests_;
};

}  // namespace pptest
