#include "InitialApplicationTestRig.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/KernelEnvironment.h"
#include "store/TLVFORMAT.h"
#include "tolvexan_sim.h"

namespace inittest {

namespace {

StepRig* g_rig = nullptr;
int g_removeCardBeeps = 0;

int buzzerOpen(const char*, int) { return 99; }
int buzzerIoctl(int, unsigned long request, unsigned long argument) {
  // Only the start of the remove-card tone counts; any other request succeeds and leaves no trace.
  if (request == BUZZER_TONE_START && argument == BUZZER_TONE_REMOVE_CARD) ++g_removeCardBeeps;
  return 0;
}
int buzzerClose(int) { return 0; }
void noSleep(unsigned) {}

// The stand-in emptied and the reader's state as loaded.
void resetReaderState() {
  steptest::resetStandIn(SCARD_PROTOCOL_T0);
  SmartCard::contactInsertDuringContactless = 0;
}

}  // namespace

StepRig::StepRig() {
  savedBuzzer_ = buzzerDeviceOps();
  buzzerDeviceOps() = BuzzerDeviceOps{buzzerOpen, buzzerIoctl, buzzerClose};
  savedSleep_ = kernelEnvironment().sleepMicros;
  kernelEnvironment().sleepMicros = noSleep;
  g_removeCardBeeps = 0;
  resetReaderState();
  data_ = std::make_unique<EMVDataControl>();
  card_ = std::make_unique<SmartCard>(nullptr);
  card_->setSignalCallback(onSignal);
  card_->setSignalEnables(1, 1, 1, 1);
  // The steps are given plain pointers to the reader and the store, so both must exist before
  // them.
  init_ = std::make_unique<InitialApplication>(card_.get(), data_.get());
  read_ = std::make_unique<ReadApplicationData>(card_.get(), data_.get());
  data_->kernelID = 0;
  g_rig = this;
}

StepRig::~StepRig() {
  // Cleared first, so a signal raised by Close finds no rig and is dropped. The steps then go
  // before the reader and the store they point to.
  g_rig = nullptr;
  card_->Close(READER_BOTH);
  read_.reset();
  init_.reset();
  card_.reset();
  data_.reset();
  resetReaderState();
  buzzerDeviceOps() = savedBuzzer_;
  kernelEnvironment().sleepMicros = savedSleep_;
}

int StepRig::removeCardBeeps() const { return g_removeCardBeeps; }

void StepRig::onSignal(int type, const uint8_t* bytes, int length) {
  if (g_rig == nullptr) return;
  if (type == SIGNAL_DATA_EXCHANGE) {
    g_rig->dataExchanges_.push_back(toHex(bytes, length > 0 ? static_cast<size_t>(length) : 0));
    if (g_rig->stopOnDataExchange_ != 0) {
      // Set from inside the callback, the stop is already in place when the step goes on to look
      // for an answer.
      g_rig->card_->stopFlag = 1;
      g_rig->card_->setLastError(g_rig->stopOnDataExchange_);
    }
    return;
  }
  if (type != SIGNAL_OUTCOME) return;
  // Copied at the moment of the signal, since later processing may change the same tags in the
  // store.
  g_rig->outcomes_.push_back(
      OutcomeSnapshot{g_rig->tag(TAG_DF8129), g_rig->tag(TAG_DF8115), g_rig->tag(TAG_DF8116)});
}

bool StepRig::open(Reader reader) { return steptest::openAndPower(*card_, data_.get(), reader); }

bool StepRig::present(Reader reader, std::shared_ptr<vcard::Card> card) {
  vcard_ = card;
  return steptest::presentCard(*card_, data_.get(), reader, std::move(card));
}

bool StepRig::presentProfile(Reader reader, const std::string& path) {
  if (reader == Reader::Contactless) {
    EXPECT_EQ(tvx_sim_contactless_tap(path.c_str()), 0) << tvx_sim_last_error();
  } else {
    EXPECT_EQ(tvx_sim_contact_insert(0, path.c_str()), 0) << tvx_sim_last_error();
  }
  return open(reader);
}

std::vector<std::string> StepRig::commands() const { return steptest::sentCommands(); }

void StepRig::clearCommands() { steptest::clearSentCommands(); }

std::string StepRig::tag(int index) const { return steptest::tagHex(*data_, index); }

void StepRig::setTag(int index, const std::string& hex) {
  const Bytes bytes = fromHex(hex);
  ASSERT_EQ(data_->putTagData(index, bytes.data(), static_cast<int>(bytes.size())), 1) << "tag index " << index;
}

void StepRig::addCandidate(const std::string& aid) {
  ASSERT_LT(data_->candidateCount, CANDIDATE_LIST_SIZE);
  CandidateApp& candidate = data_->candidateList[data_->candidateCount++];
  candidate = CandidateApp{};
  candidate.aidListIndex = -1;
  const Bytes bytes = fromHex(aid);
  candidate.record.aidPresent = 1;
  candidate.record.aidLength = static_cast<uint8_t>(bytes.size());
  std::memcpy(candidate.record.aid, bytes.data(), bytes.size());
}

}  // namespace inittest
