#include "ApplicationSelectRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "store/TLVFORMAT.h"

namespace selecttest {

namespace {

std::atomic<int> g_outcomeSignals{0};

void countSignals(int type, const uint8_t*, int) {
  if (type == SIGNAL_OUTCOME) ++g_outcomeSignals;
}

}  // namespace

int outcomeSignals() { return g_outcomeSignals; }

SelectionRig::SelectionRig() {
  steptest::resetStandIn(SCARD_PROTOCOL_T0);
  g_outcomeSignals = 0;
  data_ = std::make_unique<EMVDataControl>();
  card_ = std::make_unique<SmartCard>(nullptr);
  card_->setSignalCallback(countSignals);
  card_->setSignalEnables(1, 1, 1, 1);
  step_ = std::make_unique<ApplicationSelect>(card_.get(), data_.get());
  data_->kernelID = 0;
}

SelectionRig::~SelectionRig() {
  card_->Close(READER_BOTH);
  step_.reset();
  card_.reset();
  data_.reset();
  steptest::resetStandIn(SCARD_PROTOCOL_T0);
}

bool SelectionRig::present(Reader reader, std::shared_ptr<vcard::Card> card) {
  reader_ = reader;
  vcard_ = card;
  return steptest::presentCard(*card_, data_.get(), reader, std::move(card));
}

void SelectionRig::setAids(const std::vector<TerminalAid>& aids) {
  AidParamList& list = reader_ == Reader::Contactless ? data_->contactlessAidList : data_->aidList;
  std::memset(&list, 0, sizeof list);
  list.selected = -1;
  for (const TerminalAid& aid : aids) {
    AidParamEntry& entry = list.entries[list.count++];
    const Bytes bytes = fromHex(aid.aid);
    entry.aidLength = static_cast<uint8_t>(bytes.size());
    std::memcpy(entry.aid, bytes.data(), bytes.size());
    entry.appSelectionIndicator = aid.exact ? 1 : 0;
    entry.kernelType = aid.kernelType;
  }
}

std::vector<std::string> SelectionRig::commands() const { return steptest::sentCommands(); }

void SelectionRig::clearCommands() { steptest::clearSentCommands(); }

std::vector<std::string> SelectionRig::candidateAids() const {
  std::vector<std::string> out;
  for (int i = 0; i < data_->candidateCount && i < CANDIDATE_LIST_SIZE; ++i) {
    const CandidateRecord& r = data_->candidateList[i].record;
    out.push_back(toHex(r.aid, r.aidLength));
  }
  return out;
}

std::string SelectionRig::tag(int index) const { return steptest::tagHex(*data_, index); }

}  // namespace selecttest
