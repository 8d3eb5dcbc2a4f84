/*
 * Appends record lines, dropping the oldest once kMaxLines are held.
 */
#include "CallRecorder.h"

namespace tvx {

void CallRecorder::add(std::string line) {
  if (!enabled_) return;
  if (lines_.size() >= kMaxLines) lines_.pop_front();
  lines_.push_back(std::move(line));
}

}  // namespace tvx
