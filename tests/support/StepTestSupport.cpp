#include "support/StepTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "store/TLVFORMAT.h"
#include "tolvexan_sim.h"
#include "tolvexan_sim.hpp"

namespace steptest {

const Bytes kAtrT0 = {0x3B, 0x60, 0x00, 0x00};
const Bytes kAtrT1 = {0x3B, 0x80, 0x01, 0x81};
const Bytes kContactlessActivation = {0x08, 0x12, 0x34, 0x56};

namespace {

// The command of a recorded transmit line: "name(handle, COMMAND, length, capacity) = ...".
bool commandOfLine(const std::string& line, bool contactOnly, std::string* command) {
  static const char* const kNames[] = {"smart_card_transmit(", "contactless_card_transmit("};
  for (const char* name : kNames) {
    // The contact call comes first in kNames, so contactOnly can end the loop before the
    // contactless name is tried.
    if (contactOnly && name != kNames[0]) break;
    if (line.rfind(name, 0) != 0) continue;
    // The command is the second argument, between the first two separators:
    // "smart_card_transmit(3, 00A40400, 4, 256) = 0" gives 00A40400. A line with fewer separators
    // yields no command.
    const size_t first = line.find(", ");
    if (first == std::string::npos) return false;
    const size_t second = line.find(", ", first + 2);
    if (second == std::string::npos) return false;
    *command = line.substr(first + 2, second - first - 2);
    return true;
  }
  return false;
}

// The POSIX lrand48 sequence's first value after srand48(seed), low byte.
uint8_t firstDrawLowByte(long seed) {
  // The seed fills the upper 32 of the 48 state bits. Seed 0 starts at 330E, and its first draw is
  // 366850414, which ends in the byte 6E.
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

const char* readerName(Reader reader) {
  switch (reader) {
    case Reader::ContactT0: return "ContactT0";
    case Reader::ContactT1: return "ContactT1";
    case Reader::Contactless: return "Contactless";
  }
  return "?";
}

ScriptCard::ScriptCard(Reader reader, Responder responder, T0Chaining chaining)
    : reader_(reader), responder_(std::move(responder)), chaining_(chaining) {}

std::vector<uint8_t> ScriptCard::powerOn(vcard::Interface where) {
  // Data held back in an earlier session must not answer a GET RESPONSE after a new power-on.
  held_.clear();
  if (where == vcard::Interface::Contactless) return kContactlessActivation;
  return reader_ == Reader::ContactT1 ? kAtrT1 : kAtrT0;
}

std::vector<uint8_t> ScriptCard::transmit(const uint8_t* command, size_t length) {
  // On T=0 the card serves GET RESPONSE (00 C0) itself from held_, so the responder function does
  // not see it and a test need not script it.
  if (reader_ == Reader::ContactT0 && length >= 2 && command[0] == 0x00 && command[1] == 0xC0) {
    if (held_.empty()) return {0x69, 0x85};
    size_t n = held_.size();
    if (chaining_.getResponseHonoursLe) {
      // A missing Le counts as 256, like Le 00. With 300 bytes held, Le 00 takes 256 and leaves 44
      // for the next GET RESPONSE.
      const size_t le = length >= 5 && command[4] != 0 ? command[4] : 256;
      if (le < n) n = le;
    }
    Bytes out(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
    out.push_back(0x90);
    out.push_back(0x00);
    return out;
  }
  Bytes answer = fromHex(responder_(toHex(command, length)));
  if (answer.size() < 2) answer = {0x6F, 0x00};
  // Chaining concerns just T=0 answers that carry data; T=1 and contactless answers and bare
  // status words go back as they are.
  if (reader_ != Reader::ContactT0 || answer.size() == 2) return answer;
  const uint8_t sw1 = answer[answer.size() - 2];
  const uint8_t sw2 = answer[answer.size() - 1];
  if (sw1 != 0x90) {
    if (chaining_.warningKeepsData) {
      if (sw1 == 0x62 || sw1 == 0x63) {
        // The reader gets the bare warning now and can fetch these bytes with GET RESPONSE; the
        // two status bytes are not part of them.
        held_.assign(answer.begin(), answer.end() - 2);
      } else {
        held_.clear();
      }
    }
    return {sw1, sw2};  // data, if any, only through GET RESPONSE
  }
  held_.assign(answer.begin(), answer.end() - 2);
  // SW2 tells how many bytes wait, with 00 for 256 or more: 10 held bytes give 610A, 300 give
  // 6100.
  return {0x61, static_cast<uint8_t>(held_.size() >= 256 ? 0 : held_.size())};
}

std::shared_ptr<vcard::Card> profileCard(const std::string& json) {
  std::string error;
  std::unique_ptr<vcard::Card> card = vcard::parseCardProfile(json, "test profile", vcard::CardOptions(), error);
  EXPECT_NE(card, nullptr) << error;
  return std::shared_ptr<vcard::Card>(std::move(card));
}

bool presentCard(SmartCard& reader, EMVDataControl* data, Reader interface, std::shared_ptr<vcard::Card> card) {
  // A profile that did not parse arrives from profileCard as null with its test failure already
  // recorded, so none is added here.
  if (card == nullptr) return false;
  if (interface == Reader::Contactless) {
    EXPECT_EQ(tvx::sim::tapContactlessCard(std::move(card)), 0) << tvx_sim_last_error();
  } else {
    EXPECT_EQ(tvx::sim::insertContactCard(0, std::move(card)), 0) << tvx_sim_last_error();
  }
  return openAndPower(reader, data, interface);
}

bool openAndPower(SmartCard& reader, EMVDataControl* data, Reader interface) {
  if (interface == Reader::Contactless) {
    EXPECT_EQ(reader.open(READER_CONTACTLESS), 0);
    SmartCard::m_CardType = CARD_CONTACTLESS;
    SmartCard::m_ContactlessCardState = 2;
    if (data != nullptr) data->kernalType = KERNEL_TYPE_CONTACTLESS;
  } else {
    EXPECT_EQ(reader.open(READER_CONTACT), 0);
    SmartCard::m_CardType = CARD_CONTACT;
    SmartCard::m_ContactCardState = 2;
    if (data != nullptr) data->kernalType = KERNEL_TYPE_CONTACT;
  }
  const int powered = reader.PowerOn();
  EXPECT_EQ(powered, 0);
  // Drops what opening and powering recorded, so that sentCommands starts with the first command
  // of the step under test.
  clearSentCommands();
  return powered == 0;
}

std::vector<std::string> sentCommands(bool contactOnly) {
  std::vector<std::string> out;
  for (const std::string& line : tvx::sim::records()) {
    std::string command;
    if (commandOfLine(line, contactOnly, &command)) out.push_back(command);
  }
  return out;
}

void clearSentCommands() { tvx_sim_record_clear(); }

std::string tagHex(const EMVDataControl& data, int index) {
  if (!data.isTagSet(index)) return "absent";
  // The extra byte keeps the buffer from being empty even for a tag whose capacity is 0.
  std::vector<uint8_t> value(static_cast<size_t>(data.tagCapacity(index)) + 1);
  const int n = data.getTagData(index, value.data(), static_cast<int>(value.size()));
  return toHex(value.data(), static_cast<size_t>(n > 0 ? n : 0));
}

void resetReaderSlots(uint8_t protocol) {
  SmartCard::m_ContactSlotState = 0;
  SmartCard::m_ContactlessSlotState = 0;
  SmartCard::m_ContactCardState = 0;
  SmartCard::m_ContactlessCardState = 0;
  SmartCard::m_CardProtocol = protocol;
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

void resetStandIn(uint8_t protocol) {
  tvx_sim_reset();
  resetReaderSlots(protocol);
  setTlvKernelId(0);
}

PinnedRandom::PinnedRandom(uint8_t firstByte) {
  // random_fill4 seeds with the addend 0 plus the low 16 bits of the time in seconds.
  long seed = 0;
  while (seed < 0x10000 && firstDrawLowByte(seed) != firstByte) ++seed;
  // Reaching 0x10000 means that no 16-bit seed gives the byte; the search is bounded there because
  // the generator's seed has just 16 bits of the time.
  EXPECT_LT(seed, 0x10000) << "no seed gives the byte " << static_cast<int>(firstByte);
  // Adding the seed to this base leaves it intact in the low 16 bits: for the byte 6E the search
  // stops at seed 0 and the clock reads exactly 0x60000000.
  g_pinnedTime = static_cast<time_t>(0x60000000L + seed);  // low 16 bits of 0x60000000 are 0
  g_pinnedByte = firstByte;
  // The two replacement functions read their values from globals, so a second PinnedRandom created
  // while one is alive changes the values for both. environment_ restores the kernel's own sources
  // on destruction.
  environment_->wallClock = pinnedClock;
  environment_->osRandom = pinnedOsRandom;
}

}  // namespace steptest
