// Stand-in contact reader: slots holding virtual cards, reader handles with their event callbacks.

#include "ContactReader.h"

#include "CallFormat.h"
#include "CardExchange.h"
#include "DriverErrors.h"
#include "vcard/Card.h"

namespace tvx {
namespace {

constexpr int kBadHandle = driverError(kCardReader, EBADF);
constexpr int kBadArgument = driverError(kCardReader, EINVAL);
constexpr int kNoCard = driverError(kCardReader, ENOMEDIUM);
constexpr int kNotPowered = driverError(kCardReader, ENOTCONN);
constexpr int kNoRoom = driverError(kCardReader, ENOBUFS);
constexpr int kNoDevice = driverError(kCardReader, ENODEV);

// Runs as a task on the contact event thread. The callback, user pointer and slot are copied under
// the lock and the call is made after its release, so the callback can itself use the smart_card
// functions, which lock the same non-recursive mutex. The handle is looked up again here, because
// it may have been closed since the event was queued; then nothing is called or recorded.
void deliver(int handle, int event) {
  DriverState& state = driverState();
  SmartCardEventCallback callback;
  void* user;
  int slot;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.contact.handles.find(handle);
    if (it == state.contact.handles.end() || it->second.callback == nullptr) return;  // closed meanwhile
    callback = it->second.callback;
    user = it->second.user;
    slot = it->second.slot;
    state.recorder.add(fmt::callback("smart_card", {fmt::ptr(user), fmt::num(slot), fmt::num(event)}));
  }
  callback(user, slot, event);
}

// The result points into the handle table, so use it only while the state mutex is held and the
// entry has not been erased.
ContactHandle* findHandle(DriverState& state, int handle) {
  auto it = state.contact.handles.find(handle);
  return it == state.contact.handles.end() ? nullptr : &it->second;
}

bool validSlot(int slot) { return slot >= 0 && slot < TVX_SIM_CONTACT_SLOTS; }

}  // namespace

int postContactEvent(DriverState& state, int slot, int event) {
  int reached = 0;
  for (const auto& [handle, entry] : state.contact.handles) {
    if (entry.slot != slot) continue;
    // A lambda cannot capture a structured binding before C++20, hence the copy. The task carries
    // the handle number, not the callback, so that deliver sees the table as it is at delivery.
    const int target = handle;
    state.contactThread.post([target, event] { deliver(target, event); });
    // Handles opened without a callback count as well, though deliver drops their events.
    ++reached;
  }
  return reached;
}

SmartCardSlotInfoRecord slotInfoFromAtr(const std::vector<uint8_t>& atr) {
  // Zero-initialised, so EGT and protocol stay 0 (T=0) unless an interface byte below sets them.
  SmartCardSlotInfoRecord info{};
  info.FIDI = 0x11;  // default Fi/Di
  info.WI = 10;
  info.IFSC = 32;
  info.power = 1;
  info.conv = (!atr.empty() && atr[0] == 0x3F) ? 1 : 0;
  // 960 x WI 10 = 9600 here, and 2^4 x 960 = 15360 for the block waiting time.
  info.cwt = 9600;   // etu, T=0 work waiting time with WI 10
  info.bwt = 15360;  // etu, T=1 default block waiting time
  info.nSlotInfoItem = 12;
  if (atr.size() < 2) return info;
  // The high half of T0 tells which of TA1, TB1, TC1 and TD1 follow, in that order; i moves past
  // the ones present. For 3B 90 95 81, y1 is 9: TA1 gives FIDI 0x95, TB1 and TC1 are absent, and
  // TD1 0x81 gives protocol 1. The size checks leave the defaults in place when the ATR is cut
  // short.
  const uint8_t y1 = atr[1] >> 4;
  size_t i = 2;
  if ((y1 & 0x1) && i < atr.size()) info.FIDI = atr[i++];
  if ((y1 & 0x2) && i < atr.size()) ++i;  // TB1: programming voltage, not kept
  if ((y1 & 0x4) && i < atr.size()) info.EGT = atr[i++];
  if ((y1 & 0x8) && i < atr.size()) info.protocol = atr[i] & 0x0F;
  return info;
}

}  // namespace tvx

using tvx::driverState;
using tvx::DriverState;
namespace fmt = tvx::fmt;

extern "C" {

int smart_card_init(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  ++state.contact.initCount;
  state.recorder.add(fmt::call("smart_card_init", {}, 0));
  return 0;
}

int smart_card_terminate(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // The count stops at zero, so a surplus terminate still succeeds and does not cancel a later
  // init.
  if (state.contact.initCount > 0) --state.contact.initCount;
  state.recorder.add(fmt::call("smart_card_terminate", {}, 0));
  return 0;
}

int smart_card_query_max_number(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.recorder.add(fmt::call("smart_card_query_max_number", {}, TVX_SIM_CONTACT_SLOTS));
  return TVX_SIM_CONTACT_SLOTS;
}

int smart_card_query_presence(int slot) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = tvx::kBadArgument;
  if (tvx::validSlot(slot)) result = state.contact.slots[static_cast<size_t>(slot)].card ? 1 : 0;
  state.recorder.add(fmt::call("smart_card_query_presence", {fmt::num(slot)}, result));
  return result;
}

int smart_card_open(int slot, SmartCardEventCallback callback, void* user) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result;
  if (!tvx::validSlot(slot)) {
    result = tvx::kBadArgument;
  } else if (!state.takeFailure(TVX_SIM_OP_CONTACT_OPEN, tvx::kNoDevice, result)) {
    // The counter is shared with the contactless reader and moves on with each open, so a late
    // event for a closed handle finds no entry instead of reaching a newer handle.
    result = state.nextHandle++;
    state.contact.handles[result] = tvx::ContactHandle{slot, callback, user};
  }
  state.recorder.add(
      fmt::call("smart_card_open", {fmt::num(slot), fmt::fn(callback != nullptr), fmt::ptr(user)}, result));
  // A card already in the slot is reported as an insertion, as the reader sees it at open.
  if (result >= 0 && state.contact.slots[static_cast<size_t>(slot)].card) {
    // Only the new handle gets this event; others on the slot are not told again. The task cannot
    // pass deliver's lock until this function lets go of the mutex, so the open line comes before
    // the callback line in the record.
    const int handle = result;
    state.contactThread.post([handle] { tvx::deliver(handle, SMART_CARD_EVENT_INSERTED); });
  }
  return result;
}

int smart_card_close(int handle) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = tvx::kBadHandle;
  auto it = state.contact.handles.find(handle);
  if (it != state.contact.handles.end()) {
    // Read before the erase, which makes the iterator invalid.
    const int slot = it->second.slot;
    state.contact.handles.erase(it);
    bool slotStillOpen = false;
    for (const auto& entry : state.contact.handles) slotStillOpen |= entry.second.slot == slot;
    // Power belongs to the slot, not to the handle. With two handles open on slot 0, closing the
    // first leaves the card powered for the second; closing the second powers it down.
    if (!slotStillOpen) state.contact.slots[static_cast<size_t>(slot)].powered = false;
    result = 0;
  }
  state.recorder.add(fmt::call("smart_card_close", {fmt::num(handle)}, result));
  return result;
}

int smart_card_power_on(int handle, uint8_t* atr, int* atrLength, SmartCardSlotInfoRecord* slotInfo) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Read before *atrLength is overwritten with the ATR length, so the record shows what the caller
  // offered; -1 marks a null pointer.
  const int capacity = atrLength != nullptr ? *atrLength : -1;
  int result = 0;
  std::vector<uint8_t> answer;
  tvx::ContactHandle* entry = tvx::findHandle(state, handle);
  if (entry == nullptr) {
    result = tvx::kBadHandle;
  } else if (atr == nullptr || atrLength == nullptr || capacity < 0) {
    result = tvx::kBadArgument;
  } else {
    tvx::ContactSlot& slot = state.contact.slots[static_cast<size_t>(entry->slot)];
    if (!slot.card) {
      result = tvx::kNoCard;
    } else if (!state.takeFailure(TVX_SIM_OP_CONTACT_POWER_ON, tvx::kReaderIoError, result)) {
      // Cleared before the card is reset, so a mute card or a buffer that is too small leaves the
      // slot unpowered, and transmit then returns kNotPowered. The earlier failures, up to
      // takeFailure, leave the power state as it was.
      slot.powered = false;
      answer = slot.card->powerOn(vcard::Interface::Contact);
      if (answer.empty()) {
        result = tvx::kReaderTimeout;  // a mute card
      } else if (answer.size() > static_cast<size_t>(capacity)) {
        result = tvx::kNoRoom;
      } else {
        std::copy(answer.begin(), answer.end(), atr);
        *atrLength = static_cast<int>(answer.size());
        // Replaces values stored by smart_card_set_slot_info; they have to be set again after each
        // successful power-on.
        slot.slotInfo = tvx::slotInfoFromAtr(answer);
        if (slotInfo != nullptr) *slotInfo = slot.slotInfo;
        slot.powered = true;
        result = 0;
      }
    }
  }
  std::string line = fmt::call("smart_card_power_on",
                               {fmt::num(handle), fmt::ptr(atr), fmt::num(capacity), fmt::ptr(slotInfo)}, result);
  if (result >= 0) line += " atr=" + fmt::hex(answer.data(), static_cast<int>(answer.size()));
  state.recorder.add(std::move(line));
  return result;
}

int smart_card_power_off(int handle) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = tvx::kBadHandle;
  if (tvx::ContactHandle* entry = tvx::findHandle(state, handle)) {
    // Takes power from the slot, and so from the other handles open on it. An empty or already
    // unpowered slot is no error.
    state.contact.slots[static_cast<size_t>(entry->slot)].powered = false;
    result = 0;
  }
  state.recorder.add(fmt::call("smart_card_power_off", {fmt::num(handle)}, result));
  return result;
}

int smart_card_transmit(int handle, const uint8_t* command, int commandLength, uint8_t* response,
                        int* responseLength) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Doubles as the check for a null responseLength: -1 fails the capacity test below.
  const int capacity = responseLength != nullptr ? *responseLength : -1;
  int result = 0;
  std::vector<uint8_t> answer;
  tvx::ContactHandle* entry = tvx::findHandle(state, handle);
  if (entry == nullptr) {
    result = tvx::kBadHandle;
  } else if (command == nullptr || commandLength <= 0 || response == nullptr || capacity < 0) {
    result = tvx::kBadArgument;
  } else {
    tvx::ContactSlot& slot = state.contact.slots[static_cast<size_t>(entry->slot)];
    if (!slot.card) {
      result = tvx::kNoCard;
    } else if (!slot.powered) {
      result = tvx::kNotPowered;
    } else if (!state.takeFailure(TVX_SIM_OP_CONTACT_TRANSMIT, tvx::kReaderIoError, result)) {
      // The card runs with the state mutex held, so its code must not call the driver functions,
      // which would lock that mutex again.
      answer = slot.card->transmit(command, static_cast<size_t>(commandLength));
      // An answer that does not fit turns into an error only now, after the card has processed the
      // command; sending it again runs it a second time.
      result = tvx::deliverCardAnswer(answer, response, capacity, responseLength);
    }
  }
  state.recorder.add(
      tvx::exchangeRecordLine("smart_card_transmit", handle, command, commandLength, capacity, result, answer));
  return result;
}

int smart_card_set_slot_info(int handle, SmartCardSlotInfoRecord* slotInfo) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = tvx::kBadHandle;
  if (tvx::ContactHandle* entry = tvx::findHandle(state, handle)) {
    // Past the handle check, the only error left is a null record.
    result = tvx::kBadArgument;
    if (slotInfo != nullptr) {
      state.contact.slots[static_cast<size_t>(entry->slot)].slotInfo = *slotInfo;
      result = 0;
    }
  }
  state.recorder.add(fmt::call("smart_card_set_slot_info", {fmt::num(handle), fmt::ptr(slotInfo)}, result));
  return result;
}

int smart_card_set_card_info(int handle, int a, int b) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Only the handle is checked; a and b go into the record and change nothing else.
  const int result = tvx::findHandle(state, handle) != nullptr ? 0 : tvx::kBadHandle;
  state.recorder.add(fmt::call("smart_card_set_card_info", {fmt::num(handle), fmt::num(a), fmt::num(b)}, result));
  return result;
}

// 1 while a card sits in the handle's slot, 0 when it has gone.
int smart_card_touch(int handle) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = tvx::kBadHandle;
  if (tvx::ContactHandle* entry = tvx::findHandle(state, handle)) {
    // Looks at the card alone: an unpowered card still gives 1.
    result = state.contact.slots[static_cast<size_t>(entry->slot)].card ? 1 : 0;
  }
  state.recorder.add(fmt::call("smart_card_touch", {fmt::num(handle)}, result));
  return result;
}

}  // extern "C"
