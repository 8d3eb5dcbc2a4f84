#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tolvexan_sim.h"
#include "tolvexan_sim.hpp"
#include "vcard/Card.h"

namespace drivertest {

using Bytes = std::vector<uint8_t>;

Bytes hexBytes(const std::string& hex);

// A card that answers from a table (command in hex -> response in hex) and 6D00 otherwise.
class ScriptedCard : public vcard::Card {
 public:
  ScriptedCard(Bytes contactAtr, Bytes contactlessAtr) : contactAtr_(std::move(contactAtr)), contactlessAtr_(std::move(contactlessAtr)) {}
  void answer(const std::string& command, const std::string& response) { script_[hexBytes(command)] = hexBytes(response); }
  std::vector<uint8_t> powerOn(vcard::Interface where) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++powerOns_;
    return where == vcard::Interface::Contact ? contactAtr_ : contactlessAtr_;
  }
  std::vector<uint8_t> transmit(const uint8_t* command, size_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Bytes key(command, command + length);
    received_.push_back(key);
    auto it = script_.find(key);
    return it != script_.end() ? it->second : Bytes{0x6D, 0x00};
  }
  std::vector<Bytes> received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  int powerOns() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return powerOns_;
  }

 private:
  mutable std::mutex mutex_;
  Bytes contactAtr_;
  Bytes contactlessAtr_;
  std::map<Bytes, Bytes> script_;
  std::vector<Bytes> received_;
  int powerOns_ = 0;
};

// A T=1 contact ATR (TD1 81, TD2 31) and a contactless activation answer.
inline std::shared_ptr<ScriptedCard> makeCard() {
  auto card = std::make_shared<ScriptedCard>(hexBytes("3BE90000813180FE45545658534D4341520D"), hexBytes("3B8F8001804F0CA000"));
  card->answer("00A404000E315041592E5359532E444446303100", "6F0A840E9000");
  card->answer("00B2010C00", "70035A01239000");
  return card;
}

// Callback arrivals: what came, on which thread, in order.
struct Event {
  int a = 0;
  int b = 0;
  Bytes data;
  std::thread::id thread;
};

class EventLog {
 public:
  void add(Event event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  // Waits until at least n events have come (false after two seconds).
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(2), [&] { return events_.size() >= n; });
  }
  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// Every test starts and ends with a stand-in in its start state.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { tvx_sim_reset(); }
  void TearDown() override { tvx_sim_reset(); }
};

// Record lines that begin with the given text.
std::vector<std::string> recordsStartingWith(const std::string& prefix);

}  // namespace drivertest
