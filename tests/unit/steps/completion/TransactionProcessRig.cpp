#include "TransactionProcessRig.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "card/Buzzer.h"
#include "common/KernelEnvironment.h"
#include "store/TLVFORMAT.h"
#include "tolvexan_sim.h"
#include "tolvexan_sim.hpp"

namespace txntest {

namespace {

const Bytes kAtrT1 = {0x3B, 0x80, 0x01, 0x81};

int buzzerOpen(const char*, int) { return 99; }
int buzzerIoctl(int, unsigned long, unsigned long) { return 0; }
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
  SmartCard::cardTapped = 0;
  SmartCard::m_ContactReaderHandle = -1;
  SmartCard::m_ContactlessReaderHandle = -1;
  SmartCard::m_CardType = CARD_NONE;
  cardRet = -1;
}

}  // namespace

struct Rig::SavedEnvironment {
  KernelEnvironment environment;
  BuzzerDeviceOps buzzer;
};

Bytes tlv(const std::string& tagHex, const Bytes& value) {
  Bytes out = fromHex(tagHex);
  const size_t n = value.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::vector<uint8_t> ScriptCard::powerOn(vcard::Interface where) {
  if (where != vcard::Interface::Contact) return {};
  return kAtrT1;
}

std::vector<uint8_t> ScriptCard::transmit(const uint8_t* command, size_t length) {
  const std::string hex = toHex(command, length);
  commands.push_back(hex);
  Bytes answer = fromHex(responder_(hex));
  if (answer.size() < 2) answer = {0x6F, 0x00};
  return answer;
}

std::string format1Answer(uint8_t cid, const std::string& atc, const std::string& ac, const std::string& iad) {
  const Bytes value = concat({Bytes{cid}, fromHex(atc), fromHex(ac), fromHex(iad)});
  return toHex(tlv("80", value)) + "9000";
}

std::string format2Answer(const Bytes& objects) { return toHex(tlv("77", objects)) + "9000"; }

Rig::Rig() : saved_(new SavedEnvironment{kernelEnvironment(), buzzerDeviceOps()}) {
  buzzerDeviceOps() = BuzzerDeviceOps{buzzerOpen, buzzerIoctl, buzzerClose};
  kernelEnvironment().sleepMicros = noSleep;
  char dir[] = "/tmp/txnprocess-XXXXXX";
  if (mkdtemp(dir) != nullptr) logDir_ = dir;
  kernelEnvironment().transactionLogPath = logDir_ + "/emv.log";
  kernelEnvironment().tornLogPath = logDir_ + "/torn.log";
  tvx_sim_reset();
  resetReaderState();
  setTlvKernelId(0);
  data_ = std::make_unique<EMVDataControl>();
  card_reader_ = std::make_unique<SmartCard>(nullptr);
  log_ = std::make_unique<LogData>();
  torn_ = std::make_unique<TornTransaction>();
  step_ = std::make_unique<TransactionProcess>(card_reader_.get(), data_.get(), log_.get(), torn_.get());
}

Rig::~Rig() {
  card_reader_->Close(READER_BOTH);
  step_.reset();
  torn_.reset();
  log_.reset();
  card_reader_.reset();
  data_.reset();
  tvx_sim_reset();
  resetReaderState();
  setTlvKernelId(0);
  kernelEnvironment() = saved_->environment;
  buzzerDeviceOps() = saved_->buzzer;
  if (!logDir_.empty()) {
    std::remove((logDir_ + "/emv.log").c_str());
    std::remove((logDir_ + "/torn.log").c_str());
    rmdir(logDir_.c_str());
  }
}

void Rig::start(ScriptCard::Responder responder) {
  card_ = std::make_shared<ScriptCard>(std::move(responder));
  ASSERT_EQ(tvx::sim::insertContactCard(0, card_), 0) << tvx_sim_last_error();
  ASSERT_EQ(card_reader_->open(READER_CONTACT), 0);
  SmartCard::m_CardType = CARD_CONTACT;
  SmartCard::m_ContactCardState = 2;
  ASSERT_EQ(card_reader_->PowerOn(), 0);
  card_->commands.clear();

  data_->initTransactionData();
  data_->kernalType = KERNEL_TYPE_CONTACT;
  data_->kernelID = K0_CONTACT;
  data_->pbocProcessPath = PBOC_PATH;
  data_->authMethod = AUTH_NONE;
  setTag(TAG_9F35, "22");
  setTag(TAG_9F02, "000000001000");
  setTag(TAG_9F37, "11223344");
  setTag(TAG_9A, "240615");
  setTag(TAG_82, "5C00");
  setTag(TAG_8C, "9F02069505" "9F3704");
  setTag(TAG_8D, "8A029505" "9F3704");
  setTerminalActionCodes(nullptr, nullptr, nullptr);
}

std::vector<std::string> Rig::commandsWithIns(uint8_t ins) const {
  std::vector<std::string> out;
  const std::string insHex = toHex(&ins, 1);
  for (const std::string& command : card_->commands) {
    if (command.size() >= 4 && command.compare(2, 2, insHex) == 0) out.push_back(command);
  }
  return out;
}

std::string Rig::tag(int index) const {
  if (!data_->isTagSet(index)) return "absent";
  std::vector<uint8_t> value(static_cast<size_t>(data_->tagCapacity(index)) + 1);
  const int n = data_->getTagData(index, value.data(), static_cast<int>(value.size()));
  return toHex(value.data(), static_cast<size_t>(n));
}

void Rig::setTag(int index, const std::string& hex) {
  const Bytes bytes = fromHex(hex);
  ASSERT_EQ(data_->putTagData(index, bytes.data(), static_cast<int>(bytes.size())), 1) << "tag index " << index;
}

void Rig::useKernel(int kernelId) {
  data_->kernelID = kernelId;
  setTlvKernelId(kernelId);
}

void Rig::setTerminalActionCodes(const char* denial, const char* online, const char* defaultCode) {
  TerminalParams& p = data_->termParams;
  auto set = [](const char* hex, uint8_t* present, uint8_t* code) {
    *present = hex != nullptr ? 1 : 0;
    std::memset(code, 0, 5);
    if (hex != nullptr) {
      const Bytes bytes = fromHex(hex);
      std::memcpy(code, bytes.data(), bytes.size() < 5 ? bytes.size() : 5);
    }
  };
  set(denial, &p.tacDenialPresent, p.tacDenial);
  set(online, &p.tacOnlinePresent, p.tacOnline);
  set(defaultCode, &p.tacDefaultPresent, p.tacDefault);
}

}  // namespace txntest
