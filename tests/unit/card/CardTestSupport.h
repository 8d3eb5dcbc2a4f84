#pragma once

// Test scaffolding for the card-reader object: a scripted card behind the stand-in driver, the two
// card threads as the kernel runs them, and a recorder of card events.

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "card/SmartCard.h"
#include "support/StepTestSupport.h"
#include "vcard/Card.h"

namespace cardtest {

using steptest::Bytes;
using steptest::fromHex;
using steptest::kAtrT0;  // announces T=0
using steptest::kAtrT1;  // announces T=1
using steptest::kContactlessActivation;
using steptest::toHex;

// A card whose answers are scripted in order; once the script runs out it answers 90 00. It keeps
// every command it received.
class ScriptedCard : public vcard::Card {
 public:
  explicit ScriptedCard(Bytes atr = kAtrT0, Bytes activation = kContactlessActivation)
      : atr_(std::move(atr)), activation_(std::move(activation)) {}

  std::vector<uint8_t> powerOn(vcard::Interface where) override;
  std::vector<uint8_t> transmit(const uint8_t* command, size_t length) override;

  void answer(const std::string& hex);  // queue one answer: data followed by SW1 SW2
  std::vector<std::string> commands() const;  // received commands as upper-case hex
  void clearCommands();

 private:
  mutable std::mutex mutex_;
  Bytes atr_;
  Bytes activation_;
  std::deque<Bytes> answers_;
  std::vector<std::string> commands_;
};

// Card events as the application's callback receives them.
class EventRecorder {
 public:
  static void callback(int event);
  static void clear();
  static std::vector<int> events();
  // Waits until at least count events arrived; false on time-out.
  static bool waitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
};

// The kernel's two card threads: each waits on its semaphore, handles the head of its queue and
// removes it. Wake-ups posted before they start are handled too.
class CardThreads {
 public:
  CardThreads();
  ~CardThreads();
  CardThreads(const CardThreads&) = delete;
  CardThreads& operator=(const CardThreads&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread contact_;
  std::thread contactless_;
};

// Drops wake-ups left over from earlier tests.
void drainCardSemaphores();

// Returns the class-level reader state and the card-reader globals to their load-time values.
void resetReaderState();

}  // namespace cardtest
