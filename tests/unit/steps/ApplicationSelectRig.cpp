#include "ApplicationSelectRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "store/TLVFORMAT.h"
#include "tolvexan_sim.h"
#include "tolvexan_sim.hpp"

namespace selecttest {

namespace {

// T0 byte 0x60 (no TD1) announces T=0; 0x80 with TD1 = 01 announces T=1 (TCK 81).
const Bytes kAtrT0 = {0x3B, 0x60, 0x00, 0x00};
const Bytes kAtrT1 = {0x3B, 0x80, 0x01, 0x81};
const Bytes kActivation = {0x08, 0x12, 0x34, 0x56};

std::atomic<int> g_outcomeSignals{0};

void countSignals(int type, const uint8_t*, int) {
  if (type == SIGNAL_OUTCOME) ++g_outcomeSignals;
}

void resetReaderState() {
  SmartCard::m_ContactSlotState = 0;
  SmartCard::m_ContactlessSlotState = 0;
  SmartCard::m_ContactCardState = 0;
  SmartCard::m_ContactlessCardState = 0;
  SmartCard::m_CardProtocol = SCARD_PROTOCOL_T0;
  SmartCard::detachAllowed = 1;
  SmartCard::blockCmd = 0;
  SmartCard::haveBlockedCmd = 0;
  SmartCard::cccPending = 0;
  SmartCard::cardTapped = 0;
  SmartCard::m_ContactReaderHandle = -1;
  SmartCard::m_ContactlessReaderHandle = -1;
  SmartCard::m_CardType = CARD_NONE;
  cardRet = -1;
}

// The second argument of a recorded transmit line: "name(handle, COMMAND, length, capacity) = ...".
bool commandOfLine(const std::string& line, std::string* command) {
  static const char* const kNames[] = {"smart_card_transmit(", "contactless_card_transmit("};
  for (const char* name : kNames) {
    if (line.rfind(name, 0) != 0) continue;
    const size_t first = line.find(", ");
    if (first == std::string::npos) return false;
    const size_t second = line.find(", ", first + 2);
    if (second == std::string::npos) return false;
    *command = line.substr(first + 2, second - first - 2);
    return true;
  }
  return false;
}

}  // namespace

Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string toHex(const uint8_t* bytes, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

const char* readerName(Reader reader) {
  switch (reader) {
    case Reader::ContactT0: return "ContactT0";
    case Reader::ContactT1: return "ContactT1";
    case Reader::Contactless: return "Contactless";
  }
  return "?";
}

int outcomeSignals() { return g_outcomeSignals; }

ScriptCard::ScriptCard(Reader reader, Responder responder) : reader_(reader), responder_(std::move(responder)) {}

std::vector<uint8_t> ScriptCard::powerOn(vcard::Interface where) {
  held_.clear();
  if (where == vcard::Interface::Contactless) return kActivation;
  return reader_ == Reader::ContactT1 ? kAtrT1 : kAtrT0;
}

std::vector<uint8_t> ScriptCard::transmit(const uint8_t* command, size_t length) {
  if (reader_ == Reader::ContactT0 && length >= 2 && command[0] == 0x00 && command[1] == 0xC0) {
    if (held_.empty()) return {0x69, 0x85};
    Bytes out = held_;
    held_.clear();
    out.push_back(0x90);
    out.push_back(0x00);
    return out;
  }
  Bytes answer = fromHex(responder_(toHex(command, length)));
  if (answer.size() < 2) answer = {0x6F, 0x00};
  if (reader_ != Reader::ContactT0 || answer.size() == 2) return answer;
  const uint8_t sw1 = answer[answer.size() - 2];
  held_.assign(answer.begin(), answer.end() - 2);
  if (sw1 == 0x62 || sw1 == 0x63) return {sw1, answer[answer.size() - 1]};
  if (sw1 != 0x90) {  // an error carries no data
    held_.clear();
    return {sw1, answer[answer.size() - 1]};
  }
  return {0x61, static_cast<uint8_t>(held_.size() >= 256 ? 0 : held_.size())};
}

std::shared_ptr<vcard::Card> profileCard(const std::string& json) {
  std::string error;
  std::unique_ptr<vcard::Card> card = vcard::parseCardProfile(json, "test profile", vcard::CardOptions(), error);
  EXPECT_NE(card, nullptr) << error;
  return std::shared_ptr<vcard::Card>(std::move(card));
}

SelectionRig::SelectionRig() {
  tvx_sim_reset();
  resetReaderState();
  setTlvKernelId(0);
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
  tvx_sim_reset();
  resetReaderState();
  setTlvKernelId(0);
}

bool SelectionRig::present(Reader reader, std::shared_ptr<vcard::Card> card) {
  reader_ = reader;
  vcard_ = std::move(card);
  if (vcard_ == nullptr) return false;
  if (reader == Reader::Contactless) {
    EXPECT_EQ(tvx::sim::tapContactlessCard(vcard_), 0) << tvx_sim_last_error();
    EXPECT_EQ(card_->open(READER_CONTACTLESS), 0);
    SmartCard::m_CardType = CARD_CONTACTLESS;
    SmartCard::m_ContactlessCardState = 2;
    data_->kernalType = KERNEL_TYPE_CONTACTLESS;
  } else {
    EXPECT_EQ(tvx::sim::insertContactCard(0, vcard_), 0) << tvx_sim_last_error();
    EXPECT_EQ(card_->open(READER_CONTACT), 0);
    SmartCard::m_CardType = CARD_CONTACT;
    SmartCard::m_ContactCardState = 2;
    data_->kernalType = KERNEL_TYPE_CONTACT;
  }
  const int powered = card_->PowerOn();
  EXPECT_EQ(powered, 0);
  clearCommands();
  return powered == 0;
}

void SelectionRig::setAids(const std::vector<TerminalAid>& aids) {
  AidParamList& list = reader_ == Reader::Contactless ? data_->contactlessAidList : data_->aidList;
  std::memset(&list, 0, sizeof list);
  // After the zeroing this would read as index 0, so it needs its own value for no selection.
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

std::vector<std::string> SelectionRig::commands() const {
  std::vector<std::string> out;
  for (const std::string& line : tvx::sim::records()) {
    std::string command;
    if (commandOfLine(line, &command)) out.push_back(command);
  }
  return out;
}

void SelectionRig::clearCommands() { tvx_sim_record_clear(); }

std::vector<std::string> SelectionRig::candidateAids() const {
  std::vector<std::string> out;
  // The second bound keeps the loop inside the array if the stored count exceeds its size.
  for (int i = 0; i < data_->candidateCount && i < CANDIDATE_LIST_SIZE; ++i) {
    const CandidateRecord& r = data_->candidateList[i].record;
    out.push_back(toHex(r.aid, r.aidLength));
  }
  return out;
}

std::string SelectionRig::tag(int index) const {
  if (data_->isTagSet(index) == 0) return "absent";
  uint8_t value[256];
  const int n = data_->getTagData(index, value, sizeof value);
  return toHex(value, static_cast<size_t>(n > 0 ? n : 0));
}

}  // namespace selecttest
