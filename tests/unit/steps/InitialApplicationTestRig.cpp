#include "InitialApplicationTestRig.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/KernelEnvironment.h"
#include "store/TLVFORMAT.h"
#include "tolvexan_sim.h"
#include "tolvexan_sim.hpp"

namespace inittest {

namespace {

// T0 byte 0x60 (no TD1) announces T=0; 0x80 with TD1 = 01 announces T=1.
const Bytes kAtrT0 = {0x3B, 0x60, 0x00, 0x00};
const Bytes kAtrT1 = {0x3B, 0x80, 0x01, 0x81};
const Bytes kActivation = {0x08, 0x12, 0x34, 0x56};

StepRig* g_rig = nullptr;
int g_removeCardBeeps = 0;

int buzzerOpen(const char*, int) { return 99; }
int buzzerIoctl(int, unsigned long request, unsigned long argument) {
  // Only the start of the remove-card tone counts; other requests succeed without a trace.
  if (request == BUZZER_TONE_START && argument == BUZZER_TONE_REMOVE_CARD) ++g_removeCardBeeps;
  return 0;
}
int buzzerClose(int) { return 0; }
void noSleep(unsigned) {}

void resetReaderState() {
  SmartCard::m_ContactSlotState = 0;
  SmartCard::m_ContactlessSlotState = 0;
  SmartCard::m_ContactCardState = 0;
  SmartCard::m_ContactlessCardState = 0;
  SmartCard::contactInsertDuringContactless = 0;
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

// The command of a recorded transmit line: "name(handle, COMMAND, length, capacity) = ...".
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

ScriptCard::ScriptCard(Reader reader, Responder responder) : reader_(reader), responder_(std::move(responder)) {}

std::vector<uint8_t> ScriptCard::powerOn(vcard::Interface where) {
  held_.clear();
  if (where == vcard::Interface::Contactless) return kActivation;
  return reader_ == Reader::ContactT1 ? kAtrT1 : kAtrT0;
}

std::vector<uint8_t> ScriptCard::transmit(const uint8_t* command, size_t length) {
  if (reader_ == Reader::ContactT0 && length >= 2 && command[0] == 0x00 && command[1] == 0xC0) {
    if (held_.empty()) return {0x69, 0x85};
    const size_t le = length >= 5 && command[4] != 0 ? command[4] : 256;
    const size_t n = held_.size() < le ? held_.size() : le;
    Bytes out(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
    out.push_back(0x90);
    out.push_back(0x00);
    return out;
  }
  Bytes answer = fromHex(responder_(toHex(command, length)));
  if (answer.size() < 2) answer = {0x6F, 0x00};
  if (reader_ != Reader::ContactT0 || answer.size() == 2) return answer;
  const uint8_t sw1 = answer[answer.size() - 2];
  if (sw1 != 0x90) return {sw1, answer[answer.size() - 1]};  // an error carries no data
  held_.assign(answer.begin(), answer.end() - 2);
  return {0x61, static_cast<uint8_t>(held_.size() >= 256 ? 0 : held_.size())};
}

std::shared_ptr<vcard::Card> profileCard(const std::string& json) {
  std::string error;
  std::unique_ptr<vcard::Card> card = vcard::parseCardProfile(json, "test profile", vcard::CardOptions(), error);
  EXPECT_NE(card, nullptr) << error;
  return std::shared_ptr<vcard::Card>(std::move(card));
}

StepRig::StepRig() {
  savedBuzzer_ = buzzerDeviceOps();
  buzzerDeviceOps() = BuzzerDeviceOps{buzzerOpen, buzzerIoctl, buzzerClose};
  savedSleep_ = kernelEnvironment().sleepMicros;
  kernelEnvironment().sleepMicros = noSleep;
  g_removeCardBeeps = 0;
  tvx_sim_reset();
  resetReaderState();
  setTlvKernelId(0);
  data_ = std::make_unique<EMVDataControl>();
  card_ = std::make_unique<SmartCard>(nullptr);
  card_->setSignalCallback(onSignal);
  card_->setSignalEnables(1, 1, 1, 1);
  init_ = std::make_unique<InitialApplication>(card_.get(), data_.get());
  read_ = std::make_unique<ReadApplicationData>(card_.get(), data_.get());
  data_->kernelID = 0;
  g_rig = this;
}

StepRig::~StepRig() {
  g_rig = nullptr;
  card_->Close(READER_BOTH);
  read_.reset();
  init_.reset();
  card_.reset();
  data_.reset();
  tvx_sim_reset();
  resetReaderState();
  setTlvKernelId(0);
  buzzerDeviceOps() = savedBuzzer_;
  kernelEnvironment().sleepMicros = savedSleep_;
}

int StepRig::removeCardBeeps() const { return g_removeCardBeeps; }

void StepRig::onSignal(int type, const uint8_t* bytes, int length) {
  if (g_rig == nullptr) return;
  if (type == SIGNAL_DATA_EXCHANGE) {
    // A zero or negative length is recorded as an empty frame.
    g_rig->dataExchanges_.push_back(toHex(bytes, length > 0 ? static_cast<size_t>(length) : 0));
    if (g_rig->stopOnDataExchange_ != 0) {
      g_rig->card_->stopFlag = 1;
      g_rig->card_->setLastError(g_rig->stopOnDataExchange_);
    }
    return;
  }
  if (type != SIGNAL_OUTCOME) return;
  // The tags are copied at the moment of the signal, because the store may change before the test
  // looks.
  g_rig->outcomes_.push_back(
      OutcomeSnapshot{g_rig->tag(TAG_DF8129), g_rig->tag(TAG_DF8115), g_rig->tag(TAG_DF8116)});
}

bool StepRig::open(Reader reader) {
  if (reader == Reader::Contactless) {
    EXPECT_EQ(card_->open(READER_CONTACTLESS), 0);
    SmartCard::m_CardType = CARD_CONTACTLESS;
    SmartCard::m_ContactlessCardState = 2;
    data_->kernalType = KERNEL_TYPE_CONTACTLESS;
  } else {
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

bool StepRig::present(Reader reader, std::shared_ptr<vcard::Card> card) {
  vcard_ = std::move(card);
  if (vcard_ == nullptr) return false;
  if (reader == Reader::Contactless) {
    EXPECT_EQ(tvx::sim::tapContactlessCard(vcard_), 0) << tvx_sim_last_error();
  } else {
    EXPECT_EQ(tvx::sim::insertContactCard(0, vcard_), 0) << tvx_sim_last_error();
  }
  return open(reader);
}

bool StepRig::presentProfile(Reader reader, const std::string& path) {
  // A failed load is reported with the simulator's own error text, and the open is still tried.
  if (reader == Reader::Contactless) {
    EXPECT_EQ(tvx_sim_contactless_tap(path.c_str()), 0) << tvx_sim_last_error();
  } else {
    EXPECT_EQ(tvx_sim_contact_insert(0, path.c_str()), 0) << tvx_sim_last_error();
  }
  return open(reader);
}

std::vector<std::string> StepRig::commands() const {
  std::vector<std::string> out;
  for (const std::string& line : tvx::sim::records()) {
    std::string command;
    if (commandOfLine(line, &command)) out.push_back(command);
  }
  return out;
}

void StepRig::clearCommands() { tvx_sim_record_clear(); }

std::string StepRig::tag(int index) const {
  if (!data_->isTagSet(index)) return "absent";
  std::vector<uint8_t> value(static_cast<size_t>(data_->tagCapacity(index)) + 1);
  const int n = data_->getTagData(index, value.data(), static_cast<int>(value.size()));
  return toHex(value.data(), static_cast<size_t>(n));
}

void StepRig::setTag(int index, const std::string& hex) {
  const Bytes bytes = fromHex(hex);
  // A failed assertion here leaves only this helper; the calling test runs on.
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
