// Stand-in PIN pad: a key store (master keys and the working keys enciphered under them), key
// selection, PIN entry answered as the control interface says, with key events on the PIN pad's
// own thread, and the PIN block, MAC and encryption under the selected key. Key bytes, PINs, PIN
// blocks and plaintext never reach the call record.

#include <condition_variable>
#include <cstring>
#include <future>

#include "CallFormat.h"
#include "DriverErrors.h"
#include "DriverState.h"
#include "PinCrypto.h"

namespace tvx {
namespace {

// These codes must stay negative: storeWorkingKey recognises a refusal by a result below zero,
// while positive results are byte counts that add an output note to the call record.
constexpr int kNoPinpad = driverError(kPinpad, ENODEV);
constexpr int kNotOpen = driverError(kPinpad, EBADF);
constexpr int kBadArgument = driverError(kPinpad, EINVAL);
constexpr int kNoKey = driverError(kPinpad, ENOKEY);
constexpr int kKeyRejected = driverError(kPinpad, EKEYREJECTED);
constexpr int kNoRoom = driverError(kPinpad, ENOBUFS);
constexpr int kFailure = driverError(kPinpad, EIO);
constexpr int kNotSupported = driverError(kPinpad, ENOTSUP);

// Key codes of the key events: a digit is reported as '*', never as itself.
constexpr int kKeyDigit = '*';
constexpr int kKeyEnter = 0x0D;
constexpr int kKeyCancel = 0x1B;

constexpr char kSerialNumber[] = "TVXSIM-PINPAD-0001";

// Master and working key positions share this one range, 0 to kKeyIndices - 1. It must pass before
// an index is cast to size_t, where a negative value would turn into a huge one.
bool validIndex(int index) { return index >= 0 && index < PinpadState::kKeyIndices; }

// The selection is kept as two indices and looked up at each use, so a working key reloaded at the
// selected position takes effect without a new pinpad_select_key. The pointer refers into the
// pad's own table, so the caller must hold the state mutex for as long as it uses the key.
const SecretBytes* selectedKey(const PinpadState& pad) {
  if (!validIndex(pad.selectedMaster) || !validIndex(pad.selectedUser)) return nullptr;
  const SecretBytes& key =
      pad.workingKeys[static_cast<size_t>(pad.selectedMaster)][static_cast<size_t>(pad.selectedUser)];
  return key.empty() ? nullptr : &key;
}

// Key material arrives enciphered under a master key (ECB); the clear key goes to `out`.
int decipherUnder(const SecretBytes& master, const uint8_t* key, int keyLength, SecretBytes& out) {
  // A missing master key is reported before the key argument is looked at, so a malformed key
  // under an empty master position still gives kNoKey.
  if (master.empty()) return kNoKey;
  // A negative keyLength becomes a huge size_t and fails validKeyLength. The lengths that pass are
  // 8, 16 and 24, so the result fits the 24-byte buffer below.
  if (key == nullptr || !pincrypto::validKeyLength(static_cast<size_t>(keyLength))) return kBadArgument;
  uint8_t clear[24];
  if (!pincrypto::ecb(master.data(), master.size(), false, key, static_cast<size_t>(keyLength), clear)) {
    return kFailure;
  }
  out = SecretBytes(clear, static_cast<size_t>(keyLength));
  pincrypto::wipe(clear, sizeof clear);
  return 0;
}

// A null check pointer or a length of zero or less accepts the key unchecked. Otherwise the text
// needs an even count of 2 to 16 hexadecimal digits; a length of 3, for example, is answered as a
// mismatch and the callers return kKeyRejected.
bool checkOk(const SecretBytes& key, const uint8_t* check, int checkLength) {
  if (check == nullptr || checkLength <= 0) return true;  // no check value given
  return pincrypto::checkValueMatches(key.data(), key.size(), check, static_cast<size_t>(checkLength));
}

// The table is written last, after the indices, the deciphering and the check value have passed,
// so a refused load leaves the former working key in place. Each master index has its own row:
// user index 2 under master 0 and under master 1 are separate keys.
int storeWorkingKey(PinpadState& pad, int master, int user, const uint8_t* key, int keyLength,
                    const uint8_t* check, int checkLength) {
  if (!validIndex(master) || !validIndex(user)) return kBadArgument;
  SecretBytes clear;
  const int result = decipherUnder(pad.masterKeys[static_cast<size_t>(master)], key, keyLength, clear);
  if (result < 0) return result;
  // The check value is computed over the deciphered key. A key enciphered under a different master
  // key normally shows up here, since ECB deciphering itself cannot tell that the result is wrong.
  if (!checkOk(clear, check, checkLength)) return kKeyRejected;
  pad.workingKeys[static_cast<size_t>(master)][static_cast<size_t>(user)] = clear;
  return 0;
}

// Does not check the index or the key length itself; both callers do so before they get here. A
// failed check value returns before anything changes, so the old master key and its working keys
// stay usable.
int storeMasterKey(PinpadState& pad, int index, const SecretBytes& key, const uint8_t* check, int checkLength) {
  if (!checkOk(key, check, checkLength)) return kKeyRejected;
  pad.masterKeys[static_cast<size_t>(index)] = key;
  // Working keys enciphered under the old master key are no longer usable.
  for (SecretBytes& working : pad.workingKeys[static_cast<size_t>(index)]) working.wipe();
  return 0;
}

// Serves both cipher master key entry points. The name and extra arguments affect nothing but the
// text of the call record.
int updateCipherMasterKey(const char* name, int index, const uint8_t* key, int keyLength, const uint8_t* check,
                          int checkLength, const std::string& extra) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  PinpadState& pad = state.pinpad;
  int result;
  if (!pad.open) {
    result = kNotOpen;
  } else if (!validIndex(index)) {
    // A bad index is answered before takeFailure is asked, so such a call never reaches the
    // failure injection for key loads.
    result = kBadArgument;
  } else if (!state.takeFailure(TVX_SIM_OP_PINPAD_KEY_LOAD, kFailure, result)) {
    // The new master key comes enciphered under the current one at the same index.
    SecretBytes clear;
    // Deciphering has to come before storeMasterKey, which overwrites the key needed here. An
    // empty position gives kNoKey, so the first master key at an index has to come through
    // pinpad_update_master_key.
    result = decipherUnder(pad.masterKeys[static_cast<size_t>(index)], key, keyLength, clear);
    if (result == 0) result = storeMasterKey(pad, index, clear, check, checkLength);
  }
  // The line is built after the outcome is known and on refusals too. The key appears as withheld
  // with its length, while the check value is written out in hexadecimal.
  std::string line = std::string(name) + "(" + fmt::num(index) + ", " + fmt::withheld(keyLength) + ", " +
                     fmt::num(keyLength) + ", " + fmt::hex(check, check != nullptr ? checkLength : 0) + ", " +
                     fmt::num(checkLength) + extra + ") = " + fmt::num(result);
  state.recorder.add(std::move(line));
  return result;
}

// Serves both entry points that load a working key with a check value. The mode does not influence
// how the key is deciphered or checked; it is passed on to the call record alone.
int updateUserKeyWithCheck(const char* name, int master, int user, const uint8_t* key, int keyLength, int mode,
                           const uint8_t* check, int checkLength, const std::string& extra) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result;
  if (!state.pinpad.open) {
    result = kNotOpen;
  } else if (!state.takeFailure(TVX_SIM_OP_PINPAD_KEY_LOAD, kFailure, result)) {
    // The indices are checked inside storeWorkingKey, so here takeFailure is asked first and its
    // answer wins over a bad index.
    result = storeWorkingKey(state.pinpad, master, user, key, keyLength, check, checkLength);
  }
  std::string line = std::string(name) + "(" + fmt::num(master) + ", " + fmt::num(user) + ", " +
                     fmt::withheld(keyLength) + ", " + fmt::num(keyLength) + ", " + fmt::num(mode) + ", " +
                     fmt::hex(check, check != nullptr ? checkLength : 0) + ", " + fmt::num(checkLength) + extra +
                     ") = " + fmt::num(result);
  state.recorder.add(std::move(line));
  return result;
}

// Delivers the key events of one PIN entry on the PIN pad's thread and waits until they are through,
// as a real PIN pad reports every key before it returns the block.
void deliverKeyEvents(DriverState& state, PinpadKeyEventCallback callback, std::vector<std::pair<int, int>> keys) {
  // With no callback set, nothing is posted and the key events do not appear in the call record
  // either.
  if (callback == nullptr || keys.empty()) return;
  // The promise is shared between this function and the posted task, so it outlives this function
  // when the wait below is skipped.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  // The caller must not hold the state mutex here: the task locks it for each event while the
  // caller waits for the task, and the two would block each other for good.
  state.pinpadThread.post([callback, keys = std::move(keys), done] {
    DriverState& s = driverState();
    for (const auto& [key, count] : keys) {
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.recorder.add(fmt::callback("pinpad_key", {fmt::num(key), fmt::num(count)}));
      }
      // The lock is released before the callback runs, so the callback can call pinpad functions
      // that take the same non-recursive mutex. The event is recorded first and therefore stands
      // ahead of any calls the callback makes.
      callback(key, count);
    }
    done->set_value();
  });
  // On the PIN pad's own thread a wait would block the very thread that has to run the task. In
  // that case the function returns at once and the events follow later.
  if (!state.pinpadThread.isCurrentThread()) finished.wait();
}

// Common path of both encryption entry points, using the key chosen by pinpad_select_key. The
// order of the tests decides which error is reported when several apply: argument faults come
// before a missing key, and a missing key before an unsupported mode.
int encryptWith(const char* name, const uint8_t* in, int inLength, uint8_t* out, int outCapacity, int mode,
                const uint8_t* iv, int ivLength, bool withMode) {
  DriverState& state = driverState();
  // Held until the cipher has run, because key points into the pad's table and a key load on
  // another thread could replace it in the meantime.
  std::lock_guard<std::mutex> lock(state.mutex);
  int result;
  const SecretBytes* key = selectedKey(state.pinpad);
  // The output is as long as the padded input: 13 bytes need room for 16, and a capacity of 15
  // gives kNoRoom. The fill length is not stored anywhere, so the receiver has to know the
  // original length.
  const int padded = inLength > 0 ? (inLength + 7) / 8 * 8 : 0;
  if (!state.pinpad.open) {
    result = kNotOpen;
  } else if (in == nullptr || inLength <= 0 || out == nullptr || outCapacity < 0) {
    result = kBadArgument;
  } else if (key == nullptr) {
    result = kNoKey;
  } else if (mode != 0 && mode != 1) {
    // This comes ahead of the IV test, so a mode of 2 gives kNotSupported whatever IV is passed.
    result = kNotSupported;
  } else if (mode == 1 && (iv == nullptr || ivLength != 8)) {
    result = kBadArgument;
  } else if (padded > outCapacity) {
    result = kNoRoom;
  } else {
    // Zero fill to whole blocks.
    std::vector<uint8_t> block(static_cast<size_t>(padded), 0);
    std::memcpy(block.data(), in, static_cast<size_t>(inLength));
    const bool ok = mode == 0 ? pincrypto::ecb(key->data(), key->size(), true, block.data(), block.size(), out)
                              : pincrypto::cbc(key->data(), key->size(), iv, true, block.data(), block.size(), out);
    // The padded copy holds the plaintext, so it is erased on success and on failure alike.
    pincrypto::wipe(block.data(), block.size());
    result = ok ? padded : kFailure;
  }
  std::string line = std::string(name) + "(" + fmt::withheld(inLength) + ", " + fmt::num(inLength) + ", " +
                     fmt::ptr(out) + ", " + fmt::num(outCapacity);
  // The plain entry point has no mode or IV parameters, so its record leaves them out to mirror
  // the call as it was made.
  if (withMode) line += ", " + fmt::num(mode) + ", " + fmt::hex(iv, iv != nullptr ? ivLength : 0) + ", " + fmt::num(ivLength);
  line += ") = " + fmt::num(result);
  if (result > 0) line += " out=" + fmt::withheld(result);
  state.recorder.add(std::move(line));
  return result;
}

// Answers the same whether or not the PIN pad is open, and still leaves a record of the call
// without its arguments.
int notSupported(const char* name) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.recorder.add(fmt::call(name, {}, kNotSupported));
  return kNotSupported;
}

// Works on a closed PIN pad too, since the open flag is not consulted.
int serialNumber(const char* name, uint8_t* buffer, int capacity) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Leaves out the terminating zero: the serial number is 18 bytes, a capacity of 17 gives
  // kNoRoom, and with 18 the buffer is filled without a terminator. The caller must use the
  // returned length.
  const int length = static_cast<int>(sizeof kSerialNumber - 1);
  int result;
  if (buffer == nullptr || capacity < 0) {
    result = kBadArgument;
  } else if (capacity < length) {
    result = kNoRoom;
  } else {
    std::memcpy(buffer, kSerialNumber, static_cast<size_t>(length));
    result = length;
  }
  state.recorder.add(fmt::call(name, {fmt::ptr(buffer), fmt::num(capacity)}, result));
  return result;
}

}  // namespace
}  // namespace tvx

using tvx::driverState;
using tvx::DriverState;
using tvx::PinpadState;
using tvx::SecretBytes;
namespace fmt = tvx::fmt;
namespace pincrypto = tvx::pincrypto;

extern "C" {

// Opening an already open PIN pad succeeds again. There is no open count, so a single pinpad_close
// undoes any number of opens.
int pinpad_open(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = 0;
  if (!state.pinpad.present) {
    result = tvx::kNoPinpad;
  } else if (!state.takeFailure(TVX_SIM_OP_PINPAD_OPEN, tvx::kNoPinpad, result)) {
    state.pinpad.open = true;
    result = 0;
  }
  state.recorder.add(fmt::call("pinpad_open", {}, result));
  return result;
}

// A second close returns kNotOpen. Just the open flag changes: loaded keys, the selection, the PIN
// length limits and the display text are still there after the next open.
int pinpad_close(void) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const int result = state.pinpad.open ? 0 : tvx::kNotOpen;
  state.pinpad.open = false;
  state.recorder.add(fmt::call("pinpad_close", {}, result));
  return result;
}

int pinpad_show_text(int line, const char* text, int length, int flag) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = 0;
  if (!state.pinpad.open) {
    result = tvx::kNotOpen;
  } else if (line < 0 || line >= PinpadState::kDisplayLines || length < 0 || (text == nullptr && length > 0)) {
    result = tvx::kBadArgument;
  } else {
    // Copies exactly length bytes and does not look for a terminator, so text needs none. A length
    // of 0 blanks the line, and text may then be null.
    state.pinpad.display[static_cast<size_t>(line)].assign(text != nullptr ? text : "", static_cast<size_t>(length));
  }
  state.recorder.add(fmt::call("pinpad_show_text",
                               {fmt::num(line), fmt::quoted(text, text != nullptr && length > 0 ? length : 0),
                                fmt::num(length), fmt::num(flag)},
                               result));
  return result;
}

// keyType and algorithm are accepted as given: every working key serves PIN blocks, MACs and
// encryption, with the DES family chosen by its length.
int pinpad_select_key(int keyType, int masterIndex, int userIndex, int algorithm) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  PinpadState& pad = state.pinpad;
  int result = 0;
  if (!pad.open) {
    result = tvx::kNotOpen;
  } else if (!tvx::validIndex(masterIndex) || !tvx::validIndex(userIndex)) {
    // The indices have to pass before the next test uses them to reach into the key table.
    result = tvx::kBadArgument;
  } else if (pad.workingKeys[static_cast<size_t>(masterIndex)][static_cast<size_t>(userIndex)].empty()) {
    result = tvx::kNoKey;
  } else {
    // Both indices change together and just on success, so a refused selection leaves the previous
    // one in force.
    pad.selectedMaster = masterIndex;
    pad.selectedUser = userIndex;
  }
  state.recorder.add(fmt::call("pinpad_select_key",
                               {fmt::num(keyType), fmt::num(masterIndex), fmt::num(userIndex), fmt::num(algorithm)},
                               result));
  return result;
}

// The maximum comes first: (6, 4) is accepted, (4, 6) is refused and (4, 4) fixes the length at
// four. The upper limit of 12 is also the longest PIN format0Block takes. Its lower limit of 4 is
// not enforced here, so a PIN of three digits allowed by these limits ends in kBadArgument when
// the block is built.
int pinpad_set_pin_length(int maxLength, int minLength) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = 0;
  if (!state.pinpad.open) {
    result = tvx::kNotOpen;
  } else if (minLength < 0 || maxLength < minLength || maxLength > 12) {
    result = tvx::kBadArgument;
  } else {
    state.pinpad.maxPinLength = maxLength;
    state.pinpad.minPinLength = minLength;
  }
  state.recorder.add(fmt::call("pinpad_set_pin_length", {fmt::num(maxLength), fmt::num(minLength)}, result));
  return result;
}

// Can be called before pinpad_open. A null callback turns the key events off, and a change applies
// from the next PIN entry, because pinpad_calculate_pin_block copies the pointer while it holds
// the lock.
int pinpad_set_pinblock_callback(PinpadKeyEventCallback callback) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.pinpad.keyCallback = callback;
  state.recorder.add(fmt::call("pinpad_set_pinblock_callback", {fmt::fn(callback != nullptr)}, 0));
  return 0;
}

// Any value other than 0 allows bypass. The setting matters when the answer is an entry without a
// PIN: the result is then PINPAD_PIN_NONE and otherwise kPinTimeout.
int pinpad_set_flag_allow_bypass_pin(int allow) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.pinpad.allowBypass = allow != 0;
  state.recorder.add(fmt::call("pinpad_set_flag_allow_bypass_pin", {fmt::num(allow)}, 0));
  return 0;
}

// Plaintext master key; the check value (hexadecimal text) must match when one is given.
int pinpad_update_master_key(int index, const uint8_t* key, int keyLength, const uint8_t* checkValue,
                             int checkLength) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result;
  if (!state.pinpad.open) {
    result = tvx::kNotOpen;
  } else if (!tvx::validIndex(index) || key == nullptr || !pincrypto::validKeyLength(static_cast<size_t>(keyLength))) {
    result = tvx::kBadArgument;
  } else if (!state.takeFailure(TVX_SIM_OP_PINPAD_KEY_LOAD, tvx::kFailure, result)) {
    // The key is wrapped as it came, with no deciphering, which is what lets this call fill an
    // empty master position. Replacing a master key also wipes the working keys in its row, so
    // they have to be loaded again afterwards.
    result = tvx::storeMasterKey(state.pinpad, index, SecretBytes(key, static_cast<size_t>(keyLength)), checkValue,
                                 checkLength);
  }
  state.recorder.add(fmt::call("pinpad_update_master_key",
                               {fmt::num(index), fmt::withheld(keyLength), fmt::num(keyLength),
                                fmt::hex(checkValue, checkValue != nullptr ? checkLength : 0), fmt::num(checkLength)},
                               result));
  return result;
}

// The working key comes enciphered under the master key of masterIndex.
int pinpad_update_user_key(int masterIndex, int userIndex, const uint8_t* key, int keyLength) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result;
  if (!state.pinpad.open) {
    result = tvx::kNotOpen;
  } else if (!state.takeFailure(TVX_SIM_OP_PINPAD_KEY_LOAD, tvx::kFailure, result)) {
    // Passing no check value means a working key enciphered under the wrong master key is stored
    // without complaint; the variants with a check can reject it.
    result = tvx::storeWorkingKey(state.pinpad, masterIndex, userIndex, key, keyLength, nullptr, 0);
  }
  state.recorder.add(fmt::call("pinpad_update_user_key",
                               {fmt::num(masterIndex), fmt::num(userIndex), fmt::withheld(keyLength), fmt::num(keyLength)},
                               result));
  return result;
}

int pinpad_update_user_key_with_check(int masterIndex, int userIndex, const uint8_t* key, int keyLength, int mode,
                                      const uint8_t* checkValue, int checkLength) {
  return tvx::updateUserKeyWithCheck("pinpad_update_user_key_with_check", masterIndex, userIndex, key, keyLength,
                                     mode, checkValue, checkLength, "");
}

// Behaves like the variant without the suffix; extra is written at the end of the recorded
// arguments and has no other effect.
int pinpad_update_user_key_with_check_E(int masterIndex, int userIndex, const uint8_t* key, int keyLength,
                                        int mode, const uint8_t* checkValue, int checkLength, int extra) {
  return tvx::updateUserKeyWithCheck("pinpad_update_user_key_with_check_E", masterIndex, userIndex, key, keyLength,
                                     mode, checkValue, checkLength, ", " + fmt::num(extra));
}

int pinpad_update_cipher_master_key(int index, const uint8_t* key, int keyLength, const uint8_t* checkValue,
                                    int checkLength) {
  return tvx::updateCipherMasterKey("pinpad_update_cipher_master_key", index, key, keyLength, checkValue,
                                    checkLength, "");
}

// As with the working key variant, extra reaches the call record and nothing else.
int pinpad_update_cipher_master_key_E(int index, const uint8_t* key, int keyLength, const uint8_t* checkValue,
                                      int checkLength, int extra) {
  return tvx::updateCipherMasterKey("pinpad_update_cipher_master_key_E", index, key, keyLength, checkValue,
                                    checkLength, ", " + fmt::num(extra));
}

// Decides the whole entry under the lock, collecting the key events in a list, and delivers them
// once the lock is released. The block is thus already in out when the callback sees the first
// key. timeoutMs is recorded but not waited for: a time-out is returned straight away.
int pinpad_calculate_pin_block(const char* pan, int panLength, uint8_t* out, int outCapacity, int timeoutMs,
                               int flag) {
  DriverState& state = driverState();
  PinpadKeyEventCallback callback = nullptr;
  std::vector<std::pair<int, int>> keys;
  int result;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    PinpadState& pad = state.pinpad;
    const SecretBytes* key = tvx::selectedKey(pad);
    if (!pad.open) {
      result = tvx::kNotOpen;
    } else if (pan == nullptr || panLength <= 0 || out == nullptr || outCapacity < 0) {
      result = tvx::kBadArgument;
    } else if (outCapacity < 8) {
      result = tvx::kNoRoom;
    } else if (key == nullptr) {
      result = tvx::kNoKey;
    } else {
      tvx::PinAnswer answer;
      if (!pad.answers.empty()) {
        answer = pad.answers.front();
        // An answer is used up just when the checks above have passed, so a call refused for a
        // missing key leaves the queue as it was. With answers A and B queued, the first entry
        // gets A and each later one gets B.
        if (pad.answers.size() > 1) pad.answers.pop_front();  // the last answer repeats
      }
      const std::string digits(reinterpret_cast<const char*>(answer.digits.data()), answer.digits.size());
      const int count = static_cast<int>(digits.size());
      switch (answer.kind) {
        case TVX_SIM_PIN_CANCEL:
          // Cancel reports a digit count of 0 and returns before any block is made, so out stays
          // untouched.
          keys.emplace_back(tvx::kKeyCancel, 0);
          result = tvx::kPinCancelled;
          break;
        case TVX_SIM_PIN_NONE:
          // A PIN pad that refuses bypass ignores the empty Enter and waits until its time-out.
          keys.emplace_back(tvx::kKeyEnter, 0);
          result = pad.allowBypass ? PINPAD_PIN_NONE : tvx::kPinTimeout;
          break;
        case TVX_SIM_PIN_DIGITS:
          // The second value counts the digits so far: a four-digit PIN reports '*' with 1, 2, 3
          // and 4, then Enter with 4.
          for (int i = 1; i <= count; ++i) keys.emplace_back(tvx::kKeyDigit, i);
          // With limits of 4 to 6, a three-digit answer reports three digits and no Enter, and the
          // entry ends in kPinTimeout.
          if (count < pad.minPinLength || count > pad.maxPinLength) {
            result = tvx::kPinTimeout;  // Enter is not taken for a PIN of the wrong length
            break;
          }
          keys.emplace_back(tvx::kKeyEnter, count);
          {
            uint8_t clear[8];
            // The contents of the PAN are first examined here, so a PAN with a non-digit or more
            // than 19 digits is refused after the PIN was entered, and the key events are still
            // delivered.
            if (!pincrypto::format0Block(digits, pan, static_cast<size_t>(panLength), clear)) {
              result = tvx::kBadArgument;
            } else {
              result = pincrypto::ecb(key->data(), key->size(), true, clear, 8, out) ? 8 : tvx::kFailure;
            }
            // The clear block reveals the PIN to anyone who has the PAN, so it is erased whichever
            // way the enciphering went.
            pincrypto::wipe(clear, sizeof clear);
          }
          break;
        default:
          result = tvx::kPinTimeout;
      }
      if (!digits.empty()) pincrypto::wipe(const_cast<char*>(digits.data()), digits.size());
      // Copied while the lock is held, so the delivery below needs no access to the pad. On the
      // refusals above it stays null and the key list empty, which makes the delivery do nothing.
      callback = pad.keyCallback;
    }
    std::string line = fmt::call("pinpad_calculate_pin_block",
                                 {fmt::quoted(pan, pan != nullptr && panLength > 0 ? panLength : 0), fmt::num(panLength),
                                  fmt::ptr(out), fmt::num(outCapacity), fmt::num(timeoutMs), fmt::num(flag)},
                                 result);
    if (result > 0) line += " block=" + fmt::withheld(result);
    state.recorder.add(std::move(line));
  }
  // Has to stay outside the locked block, because the task takes the state mutex for each event.
  // The call is recorded before its key events for the same reason.
  tvx::deliverKeyEvents(state, callback, std::move(keys));
  return result;
}

// Uses the selected working key as it is, and macFlag does not change the algorithm. Null data is
// accepted with a length of 0, for which cbcMac works on one zero block.
int pinpad_calculate_mac(const uint8_t* data, int length, int macFlag, uint8_t* out, int outCapacity) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const SecretBytes* key = tvx::selectedKey(state.pinpad);
  int result;
  if (!state.pinpad.open) {
    result = tvx::kNotOpen;
  } else if ((data == nullptr && length != 0) || length < 0 || out == nullptr) {
    // Testing for a negative length here matters because the value is cast to size_t for cbcMac
    // below.
    result = tvx::kBadArgument;
  } else if (outCapacity < 8) {
    result = tvx::kNoRoom;
  } else if (key == nullptr) {
    result = tvx::kNoKey;
  } else {
    // A false return, for instance for data beyond cbcMac's size cap, becomes kFailure; otherwise
    // the result is the 8 bytes written.
    result = pincrypto::cbcMac(key->data(), key->size(), data, static_cast<size_t>(length), out) ? 8 : tvx::kFailure;
  }
  std::string line = fmt::call("pinpad_calculate_mac",
                               {fmt::withheld(length), fmt::num(length), fmt::num(macFlag), fmt::ptr(out),
                                fmt::num(outCapacity)},
                               result);
  // Unlike a PIN block, the MAC is recorded in full. The test on result keeps out from being read
  // after a refusal, when it may be null or unwritten.
  if (result > 0) line += " mac=" + fmt::hex(out, result);
  state.recorder.add(std::move(line));
  return result;
}

int pinpad_encrypt_string(const uint8_t* in, int inLength, uint8_t* out, int outCapacity) {
  // Fixed to mode 0, so equal plaintext blocks give equal output blocks; callers who need chaining
  // use the variant with a mode.
  return tvx::encryptWith("pinpad_encrypt_string", in, inLength, out, outCapacity, 0, nullptr, 0, false);
}

// Mode 0 ECB, mode 1 CBC with an 8-byte IV.
int pinpad_encrypt_string_with_mode(const uint8_t* in, int inLength, uint8_t* out, int outCapacity, int mode,
                                    const uint8_t* iv, int ivLength) {
  return tvx::encryptWith("pinpad_encrypt_string_with_mode", in, inLength, out, outCapacity, mode, iv, ivLength,
                          true);
}

int pinpad_get_serial_number(uint8_t* buffer, int capacity) {
  return tvx::serialNumber("pinpad_get_serial_number", buffer, capacity);
}

// Returns the same number as pinpad_get_serial_number; the two calls differ in the name that is
// recorded.
int pinpad_get_hwserialno(uint8_t* buffer, int capacity) {
  return tvx::serialNumber("pinpad_get_hwserialno", buffer, capacity);
}

// Functions whose data layout only the maker knows: refused without touching the buffers.
int pinpad_get_mac_for_snk(uint8_t*, int, uint8_t*, int, uint8_t*, int) {
  return tvx::notSupported("pinpad_get_mac_for_snk");
}
int pinpad_import_key(uint8_t*) { return tvx::notSupported("pinpad_import_key"); }
int pinpad_get_auth_info(uint8_t*) { return tvx::notSupported("pinpad_get_auth_info"); }

}  // extern "C"
