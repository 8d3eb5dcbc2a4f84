// Stand-in contactless reader: one field that may hold a virtual card, polling that reports it
// after the poll interval, activation, exchange and the reader's control commands.

#include "ContactlessReader.h"

#include "CallFormat.h"
#include "CardExchange.h"
#include "DriverErrors.h"
#include "vcard/Card.h"

namespace tvx {
namespace {

constexpr int kBadHandle = driverError(kCardReader, EBADF);
constexpr int kBadArgument = driverError(kCardReader, EINVAL);
constexpr int kNoCard = driverError(kCardReader, ENOMEDIUM);
constexpr int kNotActive = driverError(kCardReader, ENOTCONN);
constexpr int kNoRoom = driverError(kCardReader, ENOBUFS);
constexpr int kNoDevice = driverError(kCardReader, ENODEV);
constexpr int kBusy = driverError(kCardReader, EBUSY);
constexpr int kNotSupported = driverError(kCardReader, ENOTSUP);

// Type A, then a four-byte identifier; the first byte is never one of the attach-error codes.
std::vector<uint8_t> cardFoundData(uint32_t tapCount) {
  // The identifier is 0x5A and the low 24 bits of the tap count, high byte first: tap 258
  // (0x000102) gives 01 5A 00 01 02. Successive taps thus look like different cards, until the
  // count passes 2^24.
  return {0x01, 0x5A, static_cast<uint8_t>(tapCount >> 16), static_cast<uint8_t>(tapCount >> 8),
          static_cast<uint8_t>(tapCount)};
}

// Runs on the contactless event thread and calls out only after releasing the mutex, so the
// callback can use the contactless functions itself. An event for a handle that has since been
// closed is dropped unrecorded. The bytes belong to the caller of deliver, so the pointer the
// callback gets is good only until it returns.
void deliver(int handle, int event, const std::vector<uint8_t>& data) {
  DriverState& state = driverState();
  ContactlessEventCallback callback;
  void* user;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.contactless.handle != handle || state.contactless.callback == nullptr) return;
    callback = state.contactless.callback;
    user = state.contactless.user;
    state.recorder.add(fmt::callback("contactless_card",
                                     {fmt::ptr(user), fmt::num(event), fmt::hex(data.data(), static_cast<int>(data.size())),
                                      fmt::num(static_cast<int>(data.size()))}));
  }
  callback(user, event, data.data(), static_cast<int>(data.size()));
}

// Fires when the poll interval is over and checks everything again, since the card, the search or
// the handle may have changed meanwhile. The generation tells searches apart: a report queued in
// generation 5 does nothing once the search was ended (6) and begun again (7), so the new search
// waits its own full interval.
void reportCard(int handle, uint64_t generation) {
  DriverState& state = driverState();
  std::vector<uint8_t> data;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    ContactlessState& reader = state.contactless;
    if (reader.handle != handle || !reader.polling || reader.searchGeneration != generation || !reader.card) return;
    // Cleared under the lock, so a second report queued for the same generation finds no search
    // running and the card is reported once.
    reader.polling = false;  // a search ends with the card it found
    // Built here because the tap count needs the lock, which must be released before deliver takes
    // it again.
    data = cardFoundData(reader.tapCount);
  }
  deliver(handle, CONTACTLESS_EVENT_CARD, data);
}

bool isOpen(const DriverState& state, int handle) {
  // Handle 0 stands for a closed reader; without the first test a caller passing 0 would match it.
  return handle != 0 && state.contactless.handle == handle;
}

}  // namespace

// Call with the state mutex held, after any change of searchGeneration, because the value is
// captured here. Without an open handle, a running search and a card in the field it does nothing.
void scheduleCardReport(DriverState& state) {
  ContactlessState& reader = state.contactless;
  if (reader.handle == 0 || !reader.polling || !reader.card) return;
  const int handle = reader.handle;
  const uint64_t generation = reader.searchGeneration;
  state.contactlessThread.postAt(EventThread::Clock::now() + std::chrono::milliseconds(reader.pollIntervalMs),
                                 [handle, generation] { reportCard(handle, generation); });
}

// Needs the state mutex held. The event ends the running search: the new generation makes a card
// report still waiting for its interval stale. With no open handle it returns false and the data
// is dropped.
bool postContactlessEvent(DriverState& state, int event, std::vector<uint8_t> data) {
  ContactlessState& reader = state.contactless;
  if (reader.handle == 0) return false;
  reader.polling = false;
  ++reader.searchGeneration;
  const int handle = reader.handle;
  // The task owns the bytes, which must live until the callback has run on the other thread.
  state.contactlessThread.post([handle, event, data = std::move(data)] { deliver(handle, event, data); });
  return true;
}

}  // namespace tvx

using tvx::driverState;
using tvx::DriverState;
namespace fmt = tvx::fmt;

extern "C" {

int contactless_card_open(ContactlessEventCallback callback, void* user, int* error) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int handle = 0;
  int status = 0;
  // One handle at a time: a second open gets 0 as its handle and kBusy through error.
  if (state.contactless.handle != 0) {
    status = tvx::kBusy;
  } else if (!state.takeFailure(TVX_SIM_OP_CONTACTLESS_OPEN, tvx::kNoDevice, status)) {
    handle = state.nextHandle++;
    tvx::ContactlessState& reader = state.contactless;
    reader.handle = handle;
    reader.callback = callback;
    reader.user = user;
    reader.polling = false;
    reader.attached = false;
    // The reader starts idle, but its card is left alone, so one already in the field is found by
    // the first search.
    ++reader.searchGeneration;
  }
  // Written on success too, as 0.
  if (error != nullptr) *error = status;
  state.recorder.add(fmt::call("contactless_card_open", {fmt::fn(callback != nullptr), fmt::ptr(user), fmt::ptr(error)},
                               handle) +
                     " error=" + fmt::num(status));
  return handle;
}

int contactless_card_close(int handle) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = tvx::kBadHandle;
  if (tvx::isOpen(state, handle)) {
    tvx::ContactlessState& reader = state.contactless;
    // With the handle at 0, events already queued for it fail the comparison in deliver and never
    // reach the callback.
    reader.handle = 0;
    reader.callback = nullptr;
    reader.user = nullptr;
    reader.polling = false;
    reader.attached = false;
    ++reader.searchGeneration;
    result = 0;
  }
  state.recorder.add(fmt::call("contactless_card_close", {fmt::num(handle)}, result));
  return result;
}

// The time-out is accepted and not applied: polling lasts until a card is reported or the search ends.
int contactless_card_search_target_begin(int handle, int cardTypes, int mode, int timeoutMs) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = tvx::kBadHandle;
  if (tvx::isOpen(state, handle) &&
      !state.takeFailure(TVX_SIM_OP_CONTACTLESS_SEARCH, tvx::kReaderIoError, result)) {
    state.contactless.polling = true;
    // Must come before scheduleCardReport, which captures the generation. Beginning again during a
    // search makes the earlier report stale and restarts the interval. The card types and mode are
    // only recorded; they do not filter the card.
    ++state.contactless.searchGeneration;
    tvx::scheduleCardReport(state);
    result = 0;
  }
  state.recorder.add(fmt::call("contactless_card_search_target_begin",
                               {fmt::num(handle), fmt::num(cardTypes), fmt::num(mode), fmt::num(timeoutMs)}, result));
  return result;
}

int contactless_card_search_target_end(int handle) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = tvx::kBadHandle;
  if (tvx::isOpen(state, handle)) {
    // Succeeds even when no search is running, for instance after the card found has already ended
    // it.
    state.contactless.polling = false;
    ++state.contactless.searchGeneration;
    result = 0;
  }
  state.recorder.add(fmt::call("contactless_card_search_target_end", {fmt::num(handle)}, result));
  return result;
}

// Returns the ATR length or an error. An empty answer counts as a time-out, so success is always
// above 0, which the test before the record line relies on. A null atr is accepted only with
// capacity 0.
int contactless_card_attach_target(int handle, uint8_t* atr, int capacity) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = 0;
  std::vector<uint8_t> answer;
  tvx::ContactlessState& reader = state.contactless;
  if (!tvx::isOpen(state, handle)) {
    result = tvx::kBadHandle;
  } else if (capacity < 0 || (atr == nullptr && capacity > 0)) {
    result = tvx::kBadArgument;
  } else if (!reader.card) {
    result = tvx::kNoCard;
  } else if (!state.takeFailure(TVX_SIM_OP_CONTACTLESS_ATTACH, tvx::kReaderIoError, result)) {
    // The old activation and any search end before the card is reset, so a time-out or a buffer
    // that is too small leaves the reader detached, and transmit then returns kNotActive.
    reader.attached = false;
    reader.polling = false;
    ++reader.searchGeneration;
    answer = reader.card->powerOn(vcard::Interface::Contactless);
    if (answer.empty()) {
      result = tvx::kReaderTimeout;  // the card does not answer on this interface
    } else if (atr != nullptr && answer.size() > static_cast<size_t>(capacity)) {
      result = tvx::kNoRoom;
    } else {
      // Without a buffer the card is activated and only the length is reported.
      if (atr != nullptr) std::copy(answer.begin(), answer.end(), atr);
      reader.attached = true;
      result = static_cast<int>(answer.size());
    }
  }
  std::string line =
      fmt::call("contactless_card_attach_target", {fmt::num(handle), fmt::ptr(atr), fmt::num(capacity)}, result);
  if (result > 0) line += " atr=" + fmt::hex(answer.data(), static_cast<int>(answer.size()));
  state.recorder.add(std::move(line));
  return result;
}

int contactless_card_detach_target(int handle) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = tvx::kBadHandle;
  if (tvx::isOpen(state, handle)) {
    // The card stays in the field and no search is started; another attach is enough to use it
    // again.
    state.contactless.attached = false;
    result = 0;
  }
  state.recorder.add(fmt::call("contactless_card_detach_target", {fmt::num(handle)}, result));
  return result;
}

int contactless_card_transmit(int handle, const uint8_t* command, int commandLength, uint8_t* response,
                              int* responseLength) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const int capacity = responseLength != nullptr ? *responseLength : -1;
  int result = 0;
  std::vector<uint8_t> answer;
  tvx::ContactlessState& reader = state.contactless;
  if (!tvx::isOpen(state, handle)) {
    result = tvx::kBadHandle;
  } else if (command == nullptr || commandLength <= 0 || response == nullptr || capacity < 0) {
    result = tvx::kBadArgument;
  } else if (!reader.attached) {
    // Activation is tested before the card's presence, so a reader that was never attached reports
    // this even with an empty field, while a card lost after activation gives a time-out.
    result = tvx::kNotActive;
  } else if (!state.takeFailure(TVX_SIM_OP_CONTACTLESS_TRANSMIT, tvx::kReaderIoError, result)) {
    if (!reader.card) {
      result = tvx::kReaderTimeout;  // the card has left the field
    } else {
      // Runs under the state mutex, so the card's code must not call back into the driver
      // functions.
      answer = reader.card->transmit(command, static_cast<size_t>(commandLength));
      result = tvx::deliverCardAnswer(answer, response, capacity, responseLength);
    }
  }
  state.recorder.add(
      tvx::exchangeRecordLine("contactless_card_transmit", handle, command, commandLength, capacity, result, answer));
  return result;
}

int contactless_card_send_control_command(int handle, int command, uint8_t* data, int length) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = tvx::kBadHandle;
  if (tvx::isOpen(state, handle)) {
    switch (command) {
      case CONTACTLESS_CONTROL_RESET_FIELD:
        // The card is deactivated and stays in the field.
        state.contactless.attached = false;
        // Counts resets only; a running search and its generation are not touched. The next
        // exchange needs a new attach.
        ++state.contactless.fieldResets;
        result = 0;
        break;
      case CONTACTLESS_CONTROL_CONTACT_INSERTED:
        ++state.contactless.contactReports;
        result = 0;
        break;
      default:
        // The data bytes are recorded for unknown commands too, but no command here reads or
        // changes them.
        result = tvx::kNotSupported;
    }
  }
  state.recorder.add(fmt::call("contactless_card_send_control_command",
                               {fmt::num(handle), fmt::num(command), fmt::hex(data, data != nullptr ? length : 0),
                                fmt::num(length)},
                               result));
  return result;
}

// 1 while a card is still in the field, 0 once it has left.
int contactless_card_final_touch_card(int handle) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = tvx::kBadHandle;
  // Does not depend on activation: a detached card that is still present gives 1.
  if (tvx::isOpen(state, handle)) result = state.contactless.card ? 1 : 0;
  state.recorder.add(fmt::call("contactless_card_final_touch_card", {fmt::num(handle)}, result));
  return result;
}

}  // extern "C"
