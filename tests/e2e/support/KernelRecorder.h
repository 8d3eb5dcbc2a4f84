#pragma once

// What the application's callbacks received from the kernel, as a payment application keeps it:
// the card events, the status record (status, information) of each pass and the signals with the
// frames of the data exchange signals; and waits for them. The kernel takes plain function
// pointers, so there is one recorder a process, fed by callbacks() and signalCallbacks().

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "api/KernelStartup.h"

namespace e2e {

// The first two bytes of a status record: the process status and its information.
using Status = std::array<uint8_t, 2>;
// What pass() answers when no record came.
constexpr Status kNoStatus{0xFF, 0xFF};
// How long a suite waits for a card event: the stand-in's card threads report a card at once.
constexpr std::chrono::seconds kCardEventWait(5);

class KernelRecorder {
 public:
  using SignalAnswer = std::function<void(int type, const uint8_t* data, int length)>;

  static KernelRecorder& instance();
  // The tables that feed the recorder: for emv_kernel_initialize and emv_send_signal_initialize.
  static KernelCallback_Stru* callbacks();
  static SignalCallback_Stru* signalCallbacks();

  // Forgets the card events, the records, the signals and the signal answer.
  void clear();
  void clearCardEvents();
  void clearSignals();

  // True once the event has been received since it was last cleared (waits up to timeout).
  bool waitForCardEvent(int event, std::chrono::milliseconds timeout = kCardEventWait);

  size_t recordCount() const;
  // Waits until more than `count` records have come; the latest then in *latest.
  bool waitForRecordAfter(size_t count, std::chrono::milliseconds timeout, Status* latest);
  // Waits for the record at `index` (0 the first since clear()), in the order they came.
  bool waitForRecordAt(size_t index, std::chrono::milliseconds timeout, Status* record);

  // One pass: processNext (emv_process_next, however the suite reaches it) is expected to accept,
  // and the latest status record once one has come; kNoStatus, with a test failure, when none comes.
  Status pass(int (*processNext)(), std::chrono::milliseconds timeout);

  // The qPBOC detail code (bytes 3 and 4 of the status record, hex) of the latest record; "" none.
  std::string lastDetail() const;

  std::vector<int> signals() const;
  int signalCount(int type) const;
  // The frames (hex) of the data exchange signals, in order.
  std::vector<std::string> dataExchanges() const;
  // The frames (hex, DF8116 with its length) of the user-interface request signals, in order.
  std::vector<std::string> uiRequests() const;
  // Called after each signal is noted, on the kernel's thread and outside the recorder's lock,
  // as an application that answers from inside the signal does.
  void setSignalAnswer(SignalAnswer answer);

 private:
  KernelRecorder() = default;
  static void onCardEvent(int event);
  static void onProcessRecord(const uint8_t* record);
  static void onSignal(int type, const uint8_t* data, int length);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> cardEvents_;
  std::vector<Status> records_;
  std::string lastDetail_;
  std::vector<int> signals_;
  std::vector<std::string> dataExchanges_;
  std::vector<std::string> uiRequests_;
  SignalAnswer signalAnswer_;
};

}  // namespace e2e
