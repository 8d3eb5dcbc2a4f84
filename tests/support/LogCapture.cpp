/*
 * Routes liblog's records into the LogCapture that is active, found through a global atomic
 * pointer because liblog's callback has no argument for an object. The constructor publishes the
 * object before it installs the callback, and the destructor replaces the callback before it
 * clears the pointer. The install mutex serialises these two, while the object's own mutex guards
 * its records against threads that log during a test.
 */
#include "support/LogCapture.h"

#include <android/log.h>

#include <atomic>

namespace {
std::atomic<LogCapture*> g_active{nullptr};
std::mutex g_installMutex;
}  // namespace

LogCapture::LogCapture() {
  std::lock_guard<std::mutex> lock(g_installMutex);
  previousPriority_ = __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  g_active.store(this);
  __android_log_set_logger(&LogCapture::onRecord);
}

LogCapture::~LogCapture() {
  std::lock_guard<std::mutex> lock(g_installMutex);
  __android_log_set_logger(__android_log_stderr_logger);
  g_active.store(nullptr);
  __android_log_set_minimum_priority(previousPriority_);
}

void LogCapture::onRecord(const struct __android_logger_data* data, const char* message) {
  LogCapture* self = g_active.load();
  if (self == nullptr || data == nullptr) return;
  Record r{data->priority, data->tag ? data->tag : "", message ? message : ""};
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->records_.push_back(std::move(r));
}

std::vector<LogCapture::Record> LogCapture::records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

bool LogCapture::contains(const std::string& text) const { return count(text) > 0; }

size_t LogCapture::count(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const auto& r : records_) {
    // Counts records, not occurrences: a message that holds the text twice adds one.
    if (r.message.find(text) != std::string::npos) ++n;
  }
  return n;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}
