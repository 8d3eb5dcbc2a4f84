// The control interface: what a test or tool does to the terminal (cards in and out, answers at
// the PIN pad, swipes, failures to inject) and what it may ask of the stand-in's state.

#include <cstring>

#include "ContactReader.h"
#include "ContactlessReader.h"
#include "DriverState.h"
#include "MagStripe.h"
#include "ProfileLoader.h"
#include "PinCrypto.h"

namespace tvx {
namespace {

// Upper limit for the wait in tvx_sim_reset, so that a busy driver thread cannot hold it up
// forever.
constexpr std::chrono::milliseconds kResetWait{5000};

// One text per thread: a refusal on one thread does not overwrite the message another is about to
// read, and no lock is needed.
thread_local std::string lastError;

// Returns -1 so that a caller can record the reason and fail in one return statement.
int refuse(std::string why) {
  lastError = std::move(why);
  return -1;
}

bool validSlot(int slot) { return slot >= 0 && slot < TVX_SIM_CONTACT_SLOTS; }

// Slot and card are checked before the lock is taken, so a refused insert leaves the reader as it
// was. The state change and its events happen under one lock.
int insertContact(int slot, std::shared_ptr<vcard::Card> card) {
  if (!validSlot(slot)) return refuse("contact slot " + std::to_string(slot) + " does not exist");
  if (!card) return refuse("no card given");
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  ContactSlot& target = state.contact.slots[static_cast<size_t>(slot)];
  // An occupied slot is emptied first, so the removed event is posted before the inserted one, as
  // if the old card had been pulled out.
  if (target.card) {
    target.card.reset();
    target.powered = false;
    postContactEvent(state, slot, SMART_CARD_EVENT_REMOVED);
  }
  target.card = std::move(card);
  // A fresh card starts without power, whatever state the slot was in before.
  target.powered = false;
  postContactEvent(state, slot, SMART_CARD_EVENT_INSERTED);
  lastError.clear();
  return 0;
}

// Replaces a card already in the field without a removal step. Clearing attached makes the new
// card start out unattached even if the old one was active.
int tapContactless(std::shared_ptr<vcard::Card> card) {
  if (!card) return refuse("no card given");
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  ContactlessState& reader = state.contactless;
  reader.card = std::move(card);
  reader.attached = false;
  ++reader.tapCount;
  scheduleCardReport(state);
  lastError.clear();
  return 0;
}

// The answer is checked in full before the state is locked, so a refused one leaves the queue
// untouched. With append it joins the end of the queue; without, it replaces the answers still
// waiting there.
int setAnswer(int kind, const char* digits, bool append) {
  PinAnswer answer;
  answer.kind = kind;
  switch (kind) {
    case TVX_SIM_PIN_DIGITS: {
      // Null digits count as length 0 and so fail the length check instead of reaching strlen.
      const size_t length = digits != nullptr ? std::strlen(digits) : 0;
      if (length < 4 || length > 12) return refuse("a PIN has 4 to 12 digits");
      for (size_t i = 0; i < length; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return refuse("a PIN has decimal digits only");
      }
      // The characters are stored as they came, without the terminator: "1234" becomes the four
      // bytes 0x31 to 0x34, not 1 to 4.
      answer.digits = SecretBytes(reinterpret_cast<const uint8_t*>(digits), length);
      break;
    }
    case TVX_SIM_PIN_NONE:
    case TVX_SIM_PIN_CANCEL:
    case TVX_SIM_PIN_TIMEOUT:
      break;
    default:
      return refuse("unknown PIN-pad answer " + std::to_string(kind));
  }
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!append) state.pinpad.answers.clear();
  state.pinpad.answers.push_back(std::move(answer));
  lastError.clear();
  return 0;
}

bool validKeyIndex(int index) { return index >= 0 && index < PinpadState::kKeyIndices; }

// Either array may be null: missing tracks count as no text, missing errors as TVX_SIM_TRACK_OK.
// The three tracks are built up locally, so an unknown error code on the last one still refuses
// the whole swipe before the state is touched.
int swipe(const char* const tracks[3], const int errors[3]) {
  std::array<MsrTrack, 3> read;
  for (size_t i = 0; i < 3; ++i) {
    const char* text = tracks != nullptr ? tracks[i] : nullptr;
    const int error = errors != nullptr ? errors[i] : TVX_SIM_TRACK_OK;
    if (error != TVX_SIM_TRACK_OK && error != TVX_SIM_TRACK_NO_DATA && error != TVX_SIM_TRACK_READ_ERROR) {
      return refuse("unknown track error " + std::to_string(error));
    }
    // Text is kept only for a track marked OK; an OK track with null or empty text becomes
    // NO_DATA. For example, text with READ_ERROR yields a read error and no data.
    if (error == TVX_SIM_TRACK_OK && text != nullptr && text[0] != '\0') {
      read[i].data.assign(text, text + std::strlen(text));
      read[i].error = TVX_SIM_TRACK_OK;
    } else {
      read[i].error = error == TVX_SIM_TRACK_READ_ERROR ? TVX_SIM_TRACK_READ_ERROR : TVX_SIM_TRACK_NO_DATA;
    }
  }
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // A negative result means the swipe was not taken; other values go back to the caller unchanged.
  const int result = swipeCard(state, std::move(read));
  if (result < 0) return refuse("the magnetic-stripe reader is closed; the swipe is lost");
  lastError.clear();
  return result;
}

}  // namespace

// The lastError text is local to this file; this pair lets code outside it record a refusal or
// clear the message.
int refuseControl(std::string why) { return refuse(std::move(why)); }
void acceptControl() { lastError.clear(); }

// Takes a card object directly, with no profile file, and then follows the same path as
// tvx_sim_contact_insert.
int sim::insertContactCard(int slot, std::shared_ptr<vcard::Card> card) { return insertContact(slot, std::move(card)); }

int sim::tapContactlessCard(std::shared_ptr<vcard::Card> card) { return tapContactless(std::move(card)); }

}  // namespace tvx

using tvx::driverState;
using tvx::DriverState;

extern "C" {

void tvx_sim_reset(void) {
  DriverState& state = driverState();
  // The result of the wait is ignored: if threads are still busy after five seconds, the reset
  // goes ahead anyway. The wait is done before this function takes the mutex, which resetLocked
  // expects to be held.
  state.waitIdle(tvx::kResetWait);
  std::lock_guard<std::mutex> lock(state.mutex);
  state.resetLocked();
  tvx::lastError.clear();
}

int tvx_sim_wait_idle(int timeoutMs) {
  // A negative timeout is treated as 0, though the message below prints the value as given.
  // Success leaves the last error text alone.
  if (driverState().waitIdle(std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs))) return 0;
  return tvx::refuse("driver threads still busy after " + std::to_string(timeoutMs) + " ms");
}

// The pointer refers to this thread's own string; a later control call on the same thread may
// change or free the text, so copy it to keep it.
const char* tvx_sim_last_error(void) { return tvx::lastError.c_str(); }

// The profile is loaded before the state is locked, so reading the file does not hold up driver
// calls. The slot is checked after that: with a bad path and a bad slot, the message is about the
// path.
int tvx_sim_contact_insert(int slot, const char* profilePath) {
  std::string error;
  std::shared_ptr<vcard::Card> card = tvx::loadProfileCard(profilePath, error);
  if (!card) return tvx::refuse(error);
  return tvx::insertContact(slot, std::move(card));
}

int tvx_sim_contact_remove(int slot) {
  if (!tvx::validSlot(slot)) return tvx::refuse("contact slot " + std::to_string(slot) + " does not exist");
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  tvx::ContactSlot& target = state.contact.slots[static_cast<size_t>(slot)];
  // Removing from an empty slot is refused, so no removed event is posted for a card that was not
  // there.
  if (!target.card) return tvx::refuse("contact slot " + std::to_string(slot) + " is empty");
  target.card.reset();
  target.powered = false;
  tvx::postContactEvent(state, slot, SMART_CARD_EVENT_REMOVED);
  tvx::lastError.clear();
  return 0;
}

// Posts the event number as given without touching the card or its power flag, so the events can
// be made to disagree with the slot's real state. The result of postContactEvent is passed on, and
// no error text is set for it.
int tvx_sim_contact_raw_event(int slot, int event) {
  if (!tvx::validSlot(slot)) return tvx::refuse("contact slot " + std::to_string(slot) + " does not exist");
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return tvx::postContactEvent(state, slot, event);
}

// 0 stands both for an unpowered slot and for one that does not exist; the error text does not
// tell them apart.
int tvx_sim_contact_powered(int slot) {
  if (!tvx::validSlot(slot)) return 0;
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.contact.slots[static_cast<size_t>(slot)].powered ? 1 : 0;
}

int tvx_sim_contactless_tap(const char* profilePath) {
  std::string error;
  std::shared_ptr<vcard::Card> card = tvx::loadProfileCard(profilePath, error);
  if (!card) return tvx::refuse(error);
  return tvx::tapContactless(std::move(card));
}

// Posts no event itself, unlike the removal from a contact slot.
int tvx_sim_contactless_remove(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.contactless.card) return tvx::refuse("no card in the field");
  state.contactless.card.reset();  // an active card stays "attached" but answers nothing
  tvx::lastError.clear();
  return 0;
}

int tvx_sim_contactless_raw_event(int event, const uint8_t* data, int length) {
  if (length < 0 || (data == nullptr && length > 0)) return tvx::refuse("bad event data");
  // Null data is let through only with length 0, which gives an empty vector.
  std::vector<uint8_t> bytes(data, data + length);
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!tvx::postContactlessEvent(state, event, std::move(bytes))) return tvx::refuse("the contactless reader is closed");
  tvx::lastError.clear();
  return 0;
}

void tvx_sim_contactless_set_poll_interval(int milliseconds) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Negative intervals are stored as 0.
  state.contactless.pollIntervalMs = milliseconds < 0 ? 0 : milliseconds;
}

int tvx_sim_contactless_polling(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.contactless.polling ? 1 : 0;
}

int tvx_sim_contactless_attached(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.contactless.attached ? 1 : 0;
}

int tvx_sim_contactless_field_resets(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.contactless.fieldResets;
}

int tvx_sim_contactless_contact_reports(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.contactless.contactReports;
}

// Arms injected failures for one operation. The range check relies on the operation codes running
// without gaps from CONTACT_OPEN to HSM_RANDOM.
int tvx_sim_fail_next(int op, int count, int result) {
  if (op < TVX_SIM_OP_CONTACT_OPEN || op > TVX_SIM_OP_HSM_RANDOM) {
    return tvx::refuse("unknown operation " + std::to_string(op));
  }
  if (count < -1) return tvx::refuse("count must be -1, 0 or more");
  if (result > 0) return tvx::refuse("an injected result must be negative (or 0 for the usual code)");
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (count == 0) {
    state.failures.erase(op);
  } else {
    // Replaces what was armed for this operation rather than adding to it: a count of 2 followed
    // by a count of 3 leaves 3. A result of 0 asks for the operation's usual code.
    state.failures[op] = tvx::ArmedFailure{count, result};
  }
  tvx::lastError.clear();
  return 0;
}

int tvx_sim_pinpad_answer(int kind, const char* digits) { return tvx::setAnswer(kind, digits, false); }

int tvx_sim_pinpad_queue_answer(int kind, const char* digits) { return tvx::setAnswer(kind, digits, true); }

void tvx_sim_pinpad_set_present(int present) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.pinpad.present = present != 0;
}

int tvx_sim_pinpad_set_master_key(int index, const uint8_t* key, int length) {
  if (!tvx::validKeyIndex(index)) return tvx::refuse("master key index " + std::to_string(index) + " out of 0..15");
  // length is cast to size_t here, so a negative one becomes a huge number, far from 8, 16 or 24.
  if (key == nullptr || !tvx::pincrypto::validKeyLength(static_cast<size_t>(length))) {
    return tvx::refuse("a key has 8, 16 or 24 bytes");
  }
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.pinpad.masterKeys[static_cast<size_t>(index)] = tvx::SecretBytes(key, static_cast<size_t>(length));
  tvx::lastError.clear();
  return 0;
}

int tvx_sim_pinpad_set_working_key(int masterIndex, int userIndex, const uint8_t* key, int length) {
  // Working keys form a table addressed by master index first and user index second. Whether a
  // master key is present at masterIndex is not checked.
  if (!tvx::validKeyIndex(masterIndex) || !tvx::validKeyIndex(userIndex)) {
    return tvx::refuse("key indices must be 0..15");
  }
  if (key == nullptr || !tvx::pincrypto::validKeyLength(static_cast<size_t>(length))) {
    return tvx::refuse("a key has 8, 16 or 24 bytes");
  }
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.pinpad.workingKeys[static_cast<size_t>(masterIndex)][static_cast<size_t>(userIndex)] =
      tvx::SecretBytes(key, static_cast<size_t>(length));
  tvx::lastError.clear();
  return 0;
}

const char* tvx_sim_pinpad_display(int line) {
  // The line is copied into a per-thread string because the display may change once the lock is
  // released. The pointer holds until this thread asks again; an index outside the display gives
  // an empty text.
  thread_local std::string shown;
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  shown = (line >= 0 && line < tvx::PinpadState::kDisplayLines) ? state.pinpad.display[static_cast<size_t>(line)] : "";
  return shown.c_str();
}

int tvx_sim_msr_swipe(const char* track1, const char* track2, const char* track3) {
  const char* const tracks[3] = {track1, track2, track3};
  // Marks each track as OK and leaves it to swipe to turn null or empty ones into NO_DATA.
  const int errors[3] = {TVX_SIM_TRACK_OK, TVX_SIM_TRACK_OK, TVX_SIM_TRACK_OK};
  return tvx::swipe(tracks, errors);
}

int tvx_sim_msr_swipe_ex(const char* const tracks[3], const int errors[3]) { return tvx::swipe(tracks, errors); }

int tvx_sim_led_on(int led) {
  // An unknown LED number reads as off, and the check keeps the index inside the array.
  if (led < 0 || led >= tvx::LedState::kCount) return 0;
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.leds.lit[static_cast<size_t>(led)] ? 1 : 0;
}

int tvx_sim_random_fixed(const uint8_t* bytes, int length) {
  if (bytes == nullptr || length <= 0) return tvx::refuse("a fixed random sequence needs at least one byte");
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.random.fixed.assign(bytes, bytes + length);
  // Replay starts again from the first byte; a position left from a longer sequence could lie past
  // the end of this one.
  state.random.fixedPosition = 0;
  tvx::lastError.clear();
  return 0;
}

void tvx_sim_random_os(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // An empty sequence is what makes tvx_service_hsm_get_random_number use the operating system's
  // bytes.
  state.random.fixed.clear();
  state.random.fixedPosition = 0;
}

// The count is a snapshot: driver calls on other threads may add lines before the next query.
int tvx_sim_record_count(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return static_cast<int>(state.recorder.count());
}

// Returns the full length even when the copy is cut short, so a null buffer can be used to ask for
// the size. A line of 40 characters with capacity 16 copies 15 plus the terminator and returns 40;
// a buffer that holds it all needs 41.
int tvx_sim_record_line(int index, char* buffer, int capacity) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const std::string* line = index >= 0 ? state.recorder.line(static_cast<size_t>(index)) : nullptr;
  if (line == nullptr) return -1;
  if (buffer != nullptr && capacity > 0) {
    // The capacity check above matters here: a capacity of 0 would make capacity - 1 a huge
    // size_t.
    const size_t n = std::min(line->size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, line->data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int>(line->size());
}

void tvx_sim_record_clear(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.recorder.clear();
}

void tvx_sim_record_enable(int on) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.recorder.enable(on != 0);
}

}  // extern "C"
