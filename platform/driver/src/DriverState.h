#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CallRecorder.h"
#include "EventThread.h"
#include "ExportedApi.h"

namespace vcard {
class Card;
}

namespace tvx {

// Key bytes that are wiped when they go.
class SecretBytes {
 public:
  SecretBytes() = default;
  SecretBytes(const uint8_t* bytes, size_t length) : bytes_(bytes, bytes + length) {}
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes& other);
  ~SecretBytes() { wipe(); }
  void wipe();
  bool empty() const { return bytes_.empty(); }
  size_t size() const { return bytes_.size(); }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
};

struct ContactHandle {
  int slot = 0;
  SmartCardEventCallback callback = nullptr;
  void* user = nullptr;
};

struct ContactSlot {
  std::shared_ptr<vcard::Card> card;
  bool powered = false;
  SmartCardSlotInfoRecord slotInfo{};
};

struct ContactState {
  std::map<int, ContactHandle> handles;
  std::array<ContactSlot, TVX_SIM_CONTACT_SLOTS> slots;
  int initCount = 0;
};

struct ContactlessState {
  int handle = 0;  // 0 while closed
  ContactlessEventCallback callback = nullptr;
  void* user = nullptr;
  bool polling = false;
  uint64_t searchGeneration = 0;  // changes whenever a search starts or ends
  std::shared_ptr<vcard::Card> card;  // the card in the field
  bool attached = false;
  uint32_t tapCount = 0;
  int pollIntervalMs = 10;
  int fieldResets = 0;
  int contactReports = 0;
};

struct PinAnswer {
  int kind = TVX_SIM_PIN_TIMEOUT;
  SecretBytes digits;
};

struct PinpadState {
  static constexpr int kKeyIndices = 16;
  static constexpr int kDisplayLines = 4;

  bool present = true;
  bool open = false;
  PinpadKeyEventCallback keyCallback = nullptr;
  bool allowBypass = true;
  int minPinLength = 4;
  int maxPinLength = 12;
  std::array<SecretBytes, kKeyIndices> masterKeys;
  std::array<std::array<SecretBytes, kKeyIndices>, kKeyIndices> workingKeys;  // [master][user]
  int selectedMaster = -1;
  int selectedUser = -1;
  std::deque<PinAnswer> answers;
  std::array<std::string, kDisplayLines> display;
};

struct MsrTrack {
  std::vector<uint8_t> data;
  int error = TVX_SIM_TRACK_NO_DATA;
};

struct MsrState {
  bool open = false;
  MsrSwipeCallback callback = nullptr;
  void* user = nullptr;
  std::array<MsrTrack, 3> tracks;
};

struct LedState {
  static constexpr int kCount = 8;
  bool open = false;
  std::array<bool, kCount> lit{};
};

struct RandomState {
  std::map<int, int> openHandles;  // handle -> 1
  std::vector<uint8_t> fixed;      // empty: operating-system random numbers
  size_t fixedPosition = 0;
};

// The memory area of a card in a contact slot: bytes addressed from 0, and a verification code that
// writes need once it is set. It belongs to the card it was loaded for and lapses when that card goes.
struct ContactMemoryCard {
  std::shared_ptr<vcard::Card> owner;
  std::vector<uint8_t> data;
  SecretBytes code;  // empty: writes need no verification
  bool verified = false;
  int attemptsLeft = 3;
};

// The value-block memory of the card in the field: 16-byte blocks, four to a sector, the last block
// of each sector its trailer (key A in bytes 0-5, key B in bytes 10-15). Sector 0 block 0 holds the
// card's identifier and cannot be written. One sector is open at a time, after its key was given.
struct ContactlessMemoryCard {
  std::shared_ptr<vcard::Card> owner;
  std::vector<uint8_t> blocks;
  int authenticatedSector = -1;
  bool transferLoaded = false;
  int32_t transferValue = 0;  // the value an increment, decrement or restore left for transfer
  uint8_t transferAddress = 0;
};

struct ArmedFailure {
  int remaining = 0;  // -1: until cleared
  int result = 0;
};

// The stand-in's one state, shared by every entry point of both libraries. Every field is guarded
// by `mutex`; callbacks are made on the driver threads with the mutex released.
struct DriverState {
  std::mutex mutex;
  int nextHandle = 1;
  ContactState contact;
  ContactlessState contactless;
  PinpadState pinpad;
  MsrState msr;
  LedState leds;
  RandomState random;
  std::map<int, ArmedFailure> failures;
  std::array<ContactMemoryCard, TVX_SIM_CONTACT_SLOTS> contactMemory;
  ContactlessMemoryCard contactlessMemory;
  CallRecorder recorder;

  EventThread contactThread{"tvx-contact"};
  EventThread contactlessThread{"tvx-contactless"};
  EventThread pinpadThread{"tvx-pinpad"};
  EventThread msrThread{"tvx-msr"};

  // With `mutex` held: true when an armed failure of op takes this call; result gets its code
  // (the armed one, or defaultResult when none was given).
  bool takeFailure(int op, int defaultResult, int& result);
  // With `mutex` held: back to the start state (threads and handle numbering carry on).
  void resetLocked();
  bool waitIdle(std::chrono::milliseconds timeout);
};

// The process's one state; never destroyed, so driver threads may outlive static destructors.
DriverState& driverState();

}  // namespace tvx
