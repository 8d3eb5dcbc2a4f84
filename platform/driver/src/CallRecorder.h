#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace tvx {

// The record of driver calls and callbacks, one text line each, oldest first. Bounded: past the
// limit the oldest lines go. Not thread-safe on its own; the driver state's mutex guards it.
class CallRecorder {
 public:
  static constexpr size_t kMaxLines = 65536;

  void add(std::string line);
  size_t count() const { return lines_.size(); }
  const std::string* line(size_t index) const { return index < lines_.size() ? &lines_[index] : nullptr; }
  void clear() { lines_.clear(); }
  void enable(bool on) { enabled_ = on; }

 private:
  std::deque<std::string> lines_;
  bool enabled_ = true;
};

}  // namespace tvx
