#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace tvx {

// One driver thread: runs posted tasks one after the other, each no earlier than its due time.
// Callbacks of the stand-in run here, never on the thread that caused them, as on the terminal.
// The thread starts with the first task and lives as long as the process.
class EventThread {
 public:
  using Clock = std::chrono::steady_clock;

  explicit EventThread(const char* name);
  EventThread(const EventThread&) = delete;
  EventThread& operator=(const EventThread&) = delete;

  void post(std::function<void()> task) { postAt(Clock::now(), std::move(task)); }
  void postAt(Clock::time_point due, std::function<void()> task);

  // True once no task is queued or running; false when the deadline passes first.
  bool waitIdle(Clock::time_point deadline);
  bool idleNow() const;

  bool isCurrentThread() const;

 private:
  void run();

  const char* name_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  // Ordered by due time; tasks due at the same time keep their posting order.
  std::multimap<Clock::time_point, std::function<void()>> tasks_;
  bool running_ = false;
  std::thread thread_;
  std::thread::id threadId_;
};

}  // namespace tvx
