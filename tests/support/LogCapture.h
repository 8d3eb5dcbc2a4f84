#pragma once

#include <mutex>
#include <string>
#include <vector>

// Captures every record written through Android's liblog while it lives (debug records included),
// so tests can assert what was logged and, above all, what never was.
class LogCapture {
 public:
  struct Record {
    int priority;
    std::string tag;
    std::string message;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Record> records() const;
  bool contains(const std::string& text) const;  // any record's message contains text
  size_t count(const std::string& text) const;
  void clear();

 private:
  static void onRecord(const struct __android_logger_data* data, const char* message);
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  int previousPriority_;
};
