/*
 * Runs tasks on one background thread in order of due time. postAt queues a task and starts the
 * thread on first use, and run sleeps until the earliest task is due. Queue and running flag share
 * one mutex, so the idle checks see both together.
 */
#include "EventThread.h"

#include <pthread.h>

namespace tvx {

EventThread::EventThread(const char* name) : name_(name) {}

void EventThread::postAt(Clock::time_point due, std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!thread_.joinable()) {
    // The new thread blocks on mutex_ until this call has queued its task and set threadId_.
    thread_ = std::thread([this] { run(); });
    threadId_ = thread_.get_id();
  }
  tasks_.emplace(due, std::move(task));
  wake_.notify_one();
}

bool EventThread::waitIdle(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_until(lock, deadline, [this] { return tasks_.empty() && !running_; });
}

bool EventThread::idleNow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.empty() && !running_;
}

bool EventThread::isCurrentThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return thread_.joinable() && std::this_thread::get_id() == threadId_;
}

void EventThread::run() {
  pthread_setname_np(pthread_self(), name_);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (tasks_.empty()) {
      wake_.wait(lock, [this] { return !tasks_.empty(); });
      continue;
    }
    auto first = tasks_.begin();
    if (first->first > Clock::now()) {
      wake_.wait_until(lock, first->first);
      continue;  // an earlier task may have arrived meanwhile
    }
    std::function<void()> task = std::move(first->second);
    tasks_.erase(first);
    running_ = true;
    // Released so that the task can post further tasks or ask idleNow without deadlock; running_
    // keeps the thread counted as busy.
    lock.unlock();
    task();
    task = nullptr;  // whatever the task holds goes before the thread counts as idle
    lock.lock();
    running_ = false;
    if (tasks_.empty()) idle_.notify_all();
  }
}

}  // namespace tvx
