#include "e2e/support/ContactlessTap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e/support/SimExchanges.h"
#include "store/EmvConstants.h"
#include "support/HexText.h"
#include "tolvexan_sim.hpp"

namespace e2e {

std::string bundledProfile(const std::string& name) { return std::string(VCARD_PROFILE_DIR) + "/" + name; }

std::shared_ptr<vcard::Card> loadCard(const std::string& name,
                                      const std::function<void(nlohmann::ordered_json&)>& change) {
  std::ifstream in(bundledProfile(name));
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::ordered_json profile = nlohmann::ordered_json::parse(text.str(), nullptr, false);
  if (profile.is_discarded()) {
    ADD_FAILURE() << name << ": not JSON";
    return nullptr;
  }
  if (change) change(profile);
  std::string error;
  std::unique_ptr<vcard::Card> card = vcard::parseCardProfile(profile.dump(), name, vcard::CardOptions(), error);
  if (!card) ADD_FAILURE() << error;
  return std::shared_ptr<vcard::Card>(std::move(card));
}

void loadCaKeys(KernelExports& kernel, const std::string& name) {
  kernel.capkClear();
  std::vector<std::vector<uint8_t>> keys;
  std::string error;
  ASSERT_TRUE(vcard::loadProfileCaKeys(bundledProfile(name), keys, error)) << error;
  for (const auto& key : keys) ASSERT_EQ(kernel.capkAdd(key.data(), static_cast<int>(key.size())), 0);
}

void tapAndStart(KernelExports& kernel, const std::shared_ptr<vcard::Card>& card, const char* amount) {
  ASSERT_TRUE(card);
  KernelRecorder::instance().clearCardEvents();
  ASSERT_EQ(kernel.openReader(2), 0);
  ASSERT_EQ(tvx::sim::tapContactlessCard(card), 0) << tvx_sim_last_error();
  ASSERT_TRUE(KernelRecorder::instance().waitForCardEvent(CARD_INSERTED));
  kernel.transInitialize();
  ASSERT_EQ(kernel.setKernelType(KERNEL_TYPE_CONTACTLESS), 0);
  kernel.setTransType(0x00);
  kernel.setTransAmount(reinterpret_cast<const uint8_t*>(amount));
  const std::vector<uint8_t> date = testsupport::fromHex("260615");
  ASSERT_EQ(kernel.setTagData(0x9A, date.data(), static_cast<int>(date.size())), 3);
  const std::vector<uint8_t> time = testsupport::fromHex("120000");
  ASSERT_EQ(kernel.setTagData(0x9F21, time.data(), static_cast<int>(time.size())), 3);
  tvx_sim_record_clear();
}

Status runToPause(KernelExports& kernel) {
  Status last = kNoStatus;
  for (int pass = 0; pass < 20; ++pass) {
    last = KernelRecorder::instance().pass(kernel.processNext, kCardEventWait);
    const bool paused = last[1] == EMV_ONLINE_ENC_PIN || last[1] == EMV_PROCESS_ONLINE ||
                        last[1] == EMV_CANDIDATE_LIST || last[1] == EMV_PIN_BYPASS_CONFIRM || last[1] == EMV_ID_CHECK;
    if (last[0] != PROCESS_STATUS_CONTINUE || paused) return last;
  }
  ADD_FAILURE() << "the transaction did not end";
  return last;
}

std::vector<std::string> contactlessCommands() { return recordedCommands(Transmit::Contactless); }

std::vector<std::string> commandHeads() {
  std::vector<std::string> heads;
  for (const std::string& c : contactlessCommands()) heads.push_back(c.substr(0, 10));
  return heads;
}

std::vector<std::string> ledCalls() {
  std::vector<std::string> calls;
  for (const std::string& line : tvx::sim::records()) {
    if (line.rfind("led_", 0) == 0) calls.push_back(line);
  }
  return calls;
}

}  // namespace e2e
