#include "support/RiskStepRig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/TLVFORMAT.h"
#include "store/TlvCursor.h"
#include "tolvexan_sim.h"
#include "tolvexan_sim.hpp"

namespace risktest {

namespace {

const Bytes kAtrT1 = {0x3B, 0x80, 0x01, 0x81};

void resetReaderState() {
  SmartCard::m_ContactSlotState = 0;
  SmartCard::m_ContactlessSlotState = 0;
  SmartCard::m_ContactCardState = 0;
  SmartCard::m_ContactlessCardState = 0;
  SmartCard::m_CardProtocol = SCARD_PROTOCOL_T1;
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

// The command of a recorded transmit line: "smart_card_transmit(handle, COMMAND, length, capacity) = ...".
bool commandOfLine(const std::string& line, std::string* command) {
  if (line.rfind("smart_card_transmit(", 0) != 0) return false;
  const size_t first = line.find(", ");
  if (first == std::string::npos) return false;
  const size_t second = line.find(", ", first + 2);
  if (second == std::string::npos) return false;
  *command = line.substr(first + 2, second - first - 2);
  return true;
}

// The POSIX lrand48 sequence's first value after srand48(seed), low byte.
uint8_t firstDrawLowByte(long seed) {
  uint64_t x = ((static_cast<uint64_t>(seed) & 0xFFFFFFFFu) << 16) | 0x330Eu;
  x = (0x5DEECE66DULL * x + 0xBu) & ((1ULL << 48) - 1);
  return static_cast<uint8_t>((x >> 17) & 0xFF);
}

time_t g_pinnedTime = 0;
uint8_t g_pinnedByte = 0;

time_t pinnedClock(time_t* out) {
  if (out != nullptr) *out = g_pinnedTime;
  return g_pinnedTime;
}

bool pinnedOsRandom(uint8_t* out, size_t n) {
  std::memset(out, g_pinnedByte, n);
  return true;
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

std::vector<uint8_t> ScriptedCard::powerOn(vcard::Interface where) {
  if (where != vcard::Interface::Contact) return {};
  return kAtrT1;
}

std::vector<uint8_t> ScriptedCard::transmit(const uint8_t* command, size_t length) {
  Bytes answer = fromHex(responder_(toHex(command, length)));
  if (answer.size() < 2) answer = {0x6F, 0x00};
  return answer;
}

std::shared_ptr<vcard::Card> profileCard(const std::string& json) {
  std::string error;
  std::unique_ptr<vcard::Card> card = vcard::parseCardProfile(json, "test profile", vcard::CardOptions(), error);
  EXPECT_NE(card, nullptr) << error;
  return std::shared_ptr<vcard::Card>(std::move(card));
}

PinnedRandom::PinnedRandom(uint8_t firstByte) {
  // random_fill4 seeds with the addend 0 plus the low 16 bits of the time in seconds.
  long seed = 0;
  while (seed < 0x10000 && firstDrawLowByte(seed) != firstByte) ++seed;
  EXPECT_LT(seed, 0x10000) << "no seed gives the byte " << static_cast<int>(firstByte);
  g_pinnedTime = static_cast<time_t>(0x60000000L + seed);  // low 16 bits of 0x60000000 are 0
  g_pinnedByte = firstByte;
  environment_->wallClock = pinnedClock;
  environment_->osRandom = pinnedOsRandom;
}

StepRig::StepRig(EMVDataControl* data, SmartCard* card) {
  tvx_sim_reset();
  resetReaderState();
  setTlvKernelId(0);
  char pattern[] = "/tmp/risk-rig-XXXXXX";
  const char* made = mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  directory_ = made != nullptr ? made : "/tmp";
  environment_->transactionLogPath = directory_ + "/emv.log";

  if (data == nullptr) {
    ownData_ = std::make_unique<EMVDataControl>();
    data = ownData_.get();
  } else {
    // A store that outlives the rig keeps its tables from one test to the next; each test starts
    // without an exception file and with zero terminal parameters.
    data->exceptionFileList.count = 0;
    data->termParamsConfig = TerminalParams{};
    data->initTransactionData();
    data->termParams = TerminalParams{};
  }
  if (card == nullptr) {
    ownCard_ = std::make_unique<SmartCard>(nullptr);
    card = ownCard_.get();
  }
  data_ = data;
  card_ = card;
  data_->kernelID = 0;
  data_->kernalType = KERNEL_TYPE_CONTACT;
  data_->pbocProcessPath = PBOC_PATH;
  buildLog();
  restrict_ = std::make_unique<ProcessRestrict>(card_, data_);
  verify_ = std::make_unique<CardHolderVerify>(card_, data_);
}

StepRig::~StepRig() {
  card_->Close(READER_BOTH);
  risk_.reset();
  verify_.reset();
  restrict_.reset();
  log_.reset();
  ownCard_.reset();
  ownData_.reset();
  tvx_sim_reset();
  resetReaderState();
  setTlvKernelId(0);
  std::remove((directory_ + "/emv.log").c_str());
  rmdir(directory_.c_str());
}

void StepRig::buildLog() {
  risk_.reset();
  log_ = std::make_unique<LogData>();
  risk_ = std::make_unique<TerminalRiskManage>(card_, data_, log_.get());
}

bool StepRig::insert(std::shared_ptr<vcard::Card> card) {
  vcard_ = std::move(card);
  if (vcard_ == nullptr) return false;
  EXPECT_EQ(tvx::sim::insertContactCard(0, vcard_), 0) << tvx_sim_last_error();
  EXPECT_EQ(card_->open(READER_CONTACT), 0);
  SmartCard::m_CardType = CARD_CONTACT;
  SmartCard::m_ContactCardState = 2;
  const int powered = card_->PowerOn();
  EXPECT_EQ(powered, 0);
  clearCommands();
  return powered == 0;
}

bool StepRig::selectAndRead(const std::string& aid) {
  const Bytes name = fromHex(aid);
  if (card_->selectApplication(name.data(), 0, static_cast<int>(name.size()), 1) != 1 ||
      card_->m_Sw1 != 0x90) {
    ADD_FAILURE() << "SELECT " << aid << " refused";
    return false;
  }
  const uint8_t pdolData[] = {0x83, 0x00};
  if (card_->getProcessingOptions(pdolData, 0, 2) != 1 || card_->m_Sw1 != 0x90) {
    ADD_FAILURE() << "GET PROCESSING OPTIONS refused";
    return false;
  }
  Bytes aip;
  Bytes afl;
  TlvItem item;
  TlvCursor response(card_->m_Resp, static_cast<size_t>(card_->m_RespLen));
  if (response.next(&item) != TlvStatus::Ok) {
    ADD_FAILURE() << "GET PROCESSING OPTIONS answer unreadable";
    return false;
  }
  if (item.tag == 0x80 && item.length >= 2) {
    aip.assign(item.value, item.value + 2);
    afl.assign(item.value + 2, item.value + item.length);
  } else if (item.tag == 0x77) {
    TlvItem inner;
    if (tlvFind(item.value, item.length, 0x82, &inner)) aip.assign(inner.value, inner.value + inner.length);
    if (tlvFind(item.value, item.length, 0x94, &inner)) afl.assign(inner.value, inner.value + inner.length);
  }
  EXPECT_EQ(data_->putTagData(TAG_82, aip.data(), static_cast<int>(aip.size())), 1);
  if (!afl.empty()) {
    EXPECT_EQ(data_->putTagData(TAG_94, afl.data(), static_cast<int>(afl.size())), 1);
  }

  for (size_t entry = 0; entry + 4 <= afl.size(); entry += 4) {
    const uint8_t sfi = static_cast<uint8_t>(afl[entry] >> 3);
    for (int record = afl[entry + 1]; record <= afl[entry + 2]; ++record) {
      if (card_->readRecord(sfi, static_cast<uint8_t>(record)) != 1 || card_->m_Sw1 != 0x90) {
        ADD_FAILURE() << "READ RECORD " << static_cast<int>(sfi) << "/" << record << " refused";
        return false;
      }
      TlvCursor outer(card_->m_Resp, static_cast<size_t>(card_->m_RespLen));
      TlvItem templ;
      if (outer.next(&templ) != TlvStatus::Ok || templ.tag != 0x70) {
        ADD_FAILURE() << "record " << static_cast<int>(sfi) << "/" << record << " is not a 70 template";
        return false;
      }
      TlvCursor inner(templ.value, templ.length);
      TlvItem object;
      while (inner.next(&object) == TlvStatus::Ok) {
        data_->storeIccTlv(object.raw, static_cast<int>(object.rawLength));
      }
    }
  }
  clearCommands();
  return true;
}

void StepRig::setTag(int index, const std::string& hex) {
  const Bytes bytes = fromHex(hex);
  EXPECT_EQ(data_->putTagData(index, bytes.data(), static_cast<int>(bytes.size())), 1)
      << "tag index " << index << " refused " << hex;
}

void StepRig::removeTag(int index) { data_->removeTag(index); }

std::string StepRig::tag(int index) const {
  if (!data_->isTagSet(index)) return "absent";
  uint8_t value[512];
  const int length = data_->getTagData(index, value, sizeof value);
  return toHex(value, static_cast<size_t>(length > 0 ? length : 0));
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

void StepRig::writeLog(const std::vector<LogEntry>& entries) {
  uint8_t image[LogData::kFileSize] = {};
  image[0] = static_cast<uint8_t>(entries.size());
  image[1] = static_cast<uint8_t>(entries.size());
  for (size_t k = 0; k < entries.size() && k < LogData::kRecordCount; ++k) {
    uint8_t* record = image + 2 + LogData::kRecordSize * k;
    const Bytes pan = fromHex(entries[k].pan);
    const Bytes amount = fromHex(entries[k].amount);
    const Bytes date = fromHex(entries[k].date);
    ASSERT_EQ(pan.size(), 10u);
    ASSERT_EQ(amount.size(), 6u);
    ASSERT_EQ(date.size(), 3u);
    std::memcpy(record, pan.data(), 10);
    record[10] = entries[k].psn;
    std::memcpy(record + 11, amount.data(), 6);
    std::memcpy(record + 17, date.data(), 3);
  }
  FILE* file = std::fopen(environment_->transactionLogPath.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(image, 1, sizeof image, file), sizeof image);
  std::fclose(file);
  buildLog();
}

}  // namespace risktest
