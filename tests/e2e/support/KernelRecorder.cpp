#include "e2e/support/KernelRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "card/CardEvents.h"
#include "support/HexText.h"

namespace e2e {

KernelRecorder& KernelRecorder::instance() {
  static KernelRecorder recorder;
  return recorder;
}

KernelCallback_Stru* KernelRecorder::callbacks() {
  static KernelCallback_Stru table{onCardEvent, onProcessRecord};
  return &table;
}

SignalCallback_Stru* KernelRecorder::signalCallbacks() {
  static SignalCallback_Stru table{onSignal};
  return &table;
}

void KernelRecorder::onCardEvent(int event) {
  KernelRecorder& r = instance();
  std::lock_guard<std::mutex> lock(r.mutex_);
  r.cardEvents_.push_back(event);
  r.changed_.notify_all();
}

void KernelRecorder::onProcessRecord(const uint8_t* record) {
  KernelRecorder& r = instance();
  std::lock_guard<std::mutex> lock(r.mutex_);
  r.records_.push_back({record[0], record[1]});
  r.lastDetail_ = testsupport::toHex(record + 2, 2);
  r.changed_.notify_all();
}

void KernelRecorder::onSignal(int type, const uint8_t* data, int length) {
  KernelRecorder& r = instance();
  SignalAnswer answer;
  {
    std::lock_guard<std::mutex> lock(r.mutex_);
    r.signals_.push_back(type);
    const size_t size = length > 0 && data != nullptr ? static_cast<size_t>(length) : 0;
    if (type == SIGNAL_DATA_EXCHANGE) r.dataExchanges_.push_back(testsupport::toHex(data, size));
    if (type == SIGNAL_UI_REQUEST) r.uiRequests_.push_back(testsupport::toHex(data, size));
    answer = r.signalAnswer_;
    r.changed_.notify_all();
  }
  if (answer) answer(type, data, length);
}

void KernelRecorder::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  cardEvents_.clear();
  records_.clear();
  lastDetail_.clear();
  signals_.clear();
  dataExchanges_.clear();
  uiRequests_.clear();
  signalAnswer_ = nullptr;
}

void KernelRecorder::clearCardEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  cardEvents_.clear();
}

void KernelRecorder::clearSignals() {
  std::lock_guard<std::mutex> lock(mutex_);
  signals_.clear();
  dataExchanges_.clear();
  uiRequests_.clear();
}

// Searches all the events kept, so one that came before the call returns true at once. To wait for
// a second event of the same kind, call clearCardEvents before causing it.
bool KernelRecorder::waitForCardEvent(int event, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return std::find(cardEvents_.begin(), cardEvents_.end(), event) != cardEvents_.end();
  });
}

size_t KernelRecorder::recordCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_.size();
}

// With count 2 it wakes once a third record is there, but gives the newest, which may already be
// the fourth. On a timeout *latest is left as it was, which is how pass() comes to return
// kNoStatus.
bool KernelRecorder::waitForRecordAfter(size_t count, std::chrono::milliseconds timeout, Status* latest) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [&] { return records_.size() > count; })) return false;
  *latest = records_.back();
  return true;
}

bool KernelRecorder::waitForRecordAt(size_t index, std::chrono::milliseconds timeout, Status* record) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [&] { return records_.size() > index; })) return false;
  *record = records_[index];
  return true;
}

Status KernelRecorder::pass(int (*processNext)(), std::chrono::milliseconds timeout) {
  // Counted before processNext, or a record that arrives during the call would be taken for an old
  // one and the wait would time out.
  const size_t before = recordCount();
  EXPECT_EQ(processNext(), 0);
  Status latest = kNoStatus;
  const bool arrived = waitForRecordAfter(before, timeout, &latest);
  EXPECT_TRUE(arrived);
  return latest;
}

std::string KernelRecorder::lastDetail() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastDetail_;
}

std::vector<int> KernelRecorder::signals() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return signals_;
}

int KernelRecorder::signalCount(int type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count(signals_.begin(), signals_.end(), type));
}

std::vector<std::string> KernelRecorder::dataExchanges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dataExchanges_;
}

std::vector<std::string> KernelRecorder::uiRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uiRequests_;
}

void KernelRecorder::setSignalAnswer(SignalAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  signalAnswer_ = std::move(answer);
}

}  // namespace e2e
