// Stand-in memory cards: the memory-card functions of both readers and their control requests. A
// test gives the card in a contact slot a byte area (with an optional verification code), or the
// card in the field a value-block memory; the driver functions then read and change it.

#include <algorithm>
#include <cstring>

#include "CallFormat.h"
#include "DriverErrors.h"
#include "DriverState.h"
#include "MemoryCards.h"

namespace tvx {
namespace {

// These codes belong to module 3: 3 << 16 is 196608, so EBADF (9 on Linux) gives -196617.
constexpr int kBadHandle = driverError(kCardReader, EBADF);
constexpr int kBadArgument = driverError(kCardReader, EINVAL);
constexpr int kNoCard = driverError(kCardReader, ENOMEDIUM);
constexpr int kNotPowered = driverError(kCardReader, ENOTCONN);
constexpr int kNotMemoryCard = driverError(kCardReader, ENOTSUP);
constexpr int kDenied = driverError(kCardReader, EACCES);
constexpr int kLocked = driverError(kCardReader, EPERM);
constexpr int kNotValueBlock = driverError(kCardReader, EPROTO);
constexpr int kOutOfRange = driverError(kCardReader, ERANGE);

// Must equal the initial attemptsLeft of ContactMemoryCard: a fresh area starts from that default,
// and a right code restores this number.
constexpr int kVerifyAttempts = 3;
constexpr int kMaxContactArea = 65536;
constexpr int kMaxCodeLength = 8;
constexpr int kBlockSize = 16;
// Four blocks of 16 bytes make a 64-byte sector, with block 3 as its trailer.
constexpr int kBlocksPerSector = 4;
constexpr int kMaxSectors = 64;
constexpr int kKeyLength = 6;

// ---- contact ------------------------------------------------------------------------------------

// The memory area a contact-reader call works on, or null with the refusal in result.
ContactMemoryCard* contactArea(DriverState& state, int handle, int& result) {
  auto it = state.contact.handles.find(handle);
  if (it == state.contact.handles.end()) {
    result = kBadHandle;
    return nullptr;
  }
  const size_t slot = static_cast<size_t>(it->second.slot);
  const ContactSlot& reader = state.contact.slots[slot];
  // The area stays in the array after its card has gone, and the owner comparison below is what
  // makes it lapse. Because owner keeps the old card alive, a new card cannot appear at the same
  // address and match by accident.
  ContactMemoryCard& area = state.contactMemory[slot];
  // The order decides which refusal is seen: an empty slot first, then a card without a memory
  // area, then missing power.
  if (!reader.card) {
    result = kNoCard;
  } else if (area.owner != reader.card) {
    result = kNotMemoryCard;  // a processor card
  } else if (!reader.powered) {
    result = kNotPowered;
  } else {
    return &area;
  }
  return nullptr;
}

// The signs are checked before the conversion to size_t, where a negative number would become
// huge. In a 256-byte area, address 250 with length 6 passes and length 7 fails; length 0 at
// address 256 passes.
bool validRange(const ContactMemoryCard& area, int address, const uint8_t* buffer, int length) {
  if (buffer == nullptr || address < 0 || length < 0) return false;
  return static_cast<size_t>(address) + static_cast<size_t>(length) <= area.data.size();
}

std::string typeText(int type) { return fmt::num(type); }

// Serves both read functions. The type argument is only recorded and does not change what is read.
int contactRead(const char* name, int handle, int address, uint8_t* buffer, int length, int type) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = 0;
  ContactMemoryCard* area = contactArea(state, handle, result);
  if (area != nullptr) {
    if (!validRange(*area, address, buffer, length)) {
      result = kBadArgument;
    } else {
      // Reading needs no verification, even when the area has a code.
      std::copy_n(area->data.begin() + address, length, buffer);
      result = length;
    }
  }
  std::string line = fmt::call(
      name, {fmt::num(handle), fmt::num(address), fmt::ptr(buffer), fmt::num(length), typeText(type)}, result);
  // The data is added only on success, when the buffer is known to be non-null and to hold length
  // bytes.
  if (result >= 0) line += " data=" + fmt::hex(buffer, length);
  state.recorder.add(std::move(line));
  return result;
}

// Serves both write functions, and records the bytes offered even when the write is refused. As in
// contactRead, type has no effect on the result.
int contactWrite(const char* name, int handle, int address, const uint8_t* buffer, int length, int type) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = 0;
  ContactMemoryCard* area = contactArea(state, handle, result);
  if (area != nullptr) {
    if (!validRange(*area, address, buffer, length)) {
      result = kBadArgument;
    } else if (!area->code.empty() && !area->verified) {
      // A set code must have been verified first; the verification then holds for later writes
      // until a wrong code is given or the area is loaded anew.
      result = kDenied;
    } else {
      std::copy_n(buffer, length, area->data.begin() + address);
      result = length;
    }
  }
  // A null buffer or a length below 1 is recorded as no bytes, so formatting never reads through
  // null.
  const int shown = buffer != nullptr && length > 0 ? length : 0;
  state.recorder.add(fmt::call(
      name, {fmt::num(handle), fmt::num(address), fmt::hex(buffer, shown), fmt::num(length), typeText(type)},
      result));
  return result;
}

// The code is compared in full; three wrong codes in a row lock the area for good.
int contactVerify(const char* name, int handle, const uint8_t* data, int length, const std::string& extra) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = 0;
  ContactMemoryCard* area = contactArea(state, handle, result);
  if (area != nullptr) {
    if (data == nullptr || length < 0) {
      result = kBadArgument;
    } else if (area->attemptsLeft == 0) {
      // Checked before the comparison, so even the right code is refused once the tries are used
      // up.
      result = kLocked;
    } else if (area->code.empty() ||
               (static_cast<size_t>(length) == area->code.size() &&
                std::memcmp(data, area->code.data(), area->code.size()) == 0)) {
      // An area without a code accepts any data here. Success restores all tries: after two wrong
      // codes, the right one takes attemptsLeft from 1 back to 3.
      area->verified = true;
      area->attemptsLeft = kVerifyAttempts;
      result = 0;
    } else {
      // A wrong code also ends an earlier verification, so writes are refused again. Starting from
      // 3 tries, three wrong codes return kDenied, kDenied and kLocked.
      area->verified = false;
      --area->attemptsLeft;
      result = area->attemptsLeft == 0 ? kLocked : kDenied;
    }
  }
  // Only the length goes to fmt::withheld, so the bytes of the code cannot reach the record. The
  // extra text is the additional argument of the _E function, which plays no part in the
  // comparison.
  std::string line = std::string(name) + "(" + fmt::num(handle) + ", " + fmt::withheld(length < 0 ? 0 : length) +
                     ", " + fmt::num(length) + extra + ") = " + fmt::num(result);
  state.recorder.add(std::move(line));
  return result;
}

// ---- contactless --------------------------------------------------------------------------------

// A value block: the value, its complement and the value again (little endian), then the address
// byte, its complement, the address and its complement.
bool decodeValueBlock(const uint8_t* block, int32_t& value, uint8_t& address) {
  // The words are put together byte by byte, so the result does not depend on the byte order of
  // the host. Each byte is widened to unsigned first, which keeps the shift by 24 out of the sign
  // bit.
  uint32_t v[3];
  for (int i = 0; i < 3; ++i) {
    const uint8_t* p = block + 4 * i;
    v[i] = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  }
  // All copies must agree before the outputs are touched, so on false the caller's value and
  // address are unchanged.
  if (v[0] != v[2] || v[0] != static_cast<uint32_t>(~v[1])) return false;
  // The complement is computed as an int and has to be cut back to 8 bits before comparing: for
  // 0xFB it is 0xFFFFFF04, and only the cast gives 0x04.
  if (block[12] != block[14] || block[13] != block[15] || block[12] != static_cast<uint8_t>(~block[13])) return false;
  value = static_cast<int32_t>(v[0]);
  address = block[12];
  return true;
}

// Writes all 16 bytes in the layout decodeValueBlock accepts. Value 100 with address 4 becomes 64
// 00 00 00, 9B FF FF FF, 64 00 00 00, 04 FB 04 FB in hexadecimal.
void encodeValueBlock(int32_t value, uint8_t address, uint8_t* block) {
  // Worked on as unsigned so that negative values keep their bit pattern: -1 is stored as FFFFFFFF
  // with the complement 00000000.
  const uint32_t v = static_cast<uint32_t>(value);
  const uint32_t words[3] = {v, ~v, v};
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 4; ++b) block[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  }
  block[12] = address;
  block[13] = static_cast<uint8_t>(~address);
  block[14] = address;
  block[15] = static_cast<uint8_t>(~address);
}

// 1024 bytes give 16 sectors. The load function accepts whole sectors only, so the division leaves
// no remainder.
int sectorCount(const ContactlessMemoryCard& memory) {
  return static_cast<int>(memory.blocks.size()) / (kBlockSize * kBlocksPerSector);
}

// The memory a contactless call works on, or null with the refusal in result.
ContactlessMemoryCard* fieldMemory(DriverState& state, int handle, int& result) {
  ContactlessState& reader = state.contactless;
  // Handle 0 is refused on its own, because a closed reader also holds 0 and would otherwise
  // match.
  if (handle == 0 || reader.handle != handle) {
    result = kBadHandle;
  } else if (!reader.attached) {
    result = kNotPowered;
  } else if (!reader.card) {
    result = kReaderTimeout;  // the card has left the field
  } else if (state.contactlessMemory.owner != reader.card) {
    // The card in the field is not the one the memory was loaded for; as with the contact area,
    // the owner comparison makes old contents lapse.
    result = kNotMemoryCard;
  } else {
    return &state.contactlessMemory;
  }
  return nullptr;
}

// The block a sector/block pair names, after the sector's key was given; null with the refusal.
uint8_t* openBlock(ContactlessMemoryCard& memory, int sector, int block, int& result) {
  if (sector < 0 || sector >= sectorCount(memory) || block < 0 || block >= kBlocksPerSector) {
    result = kBadArgument;
    return nullptr;
  }
  // One sector is open at a time. The range check has already refused negative sectors, so a
  // sector of -1 cannot match the -1 that stands for none open.
  if (memory.authenticatedSector != sector) {
    result = kDenied;
    return nullptr;
  }
  // Sector 2, block 1 starts at (2 * 4 + 1) * 16 = byte 144. The pointer goes into the shared
  // vector and is valid only while the mutex is held.
  return memory.blocks.data() + (sector * kBlocksPerSector + block) * kBlockSize;
}

bool isTrailer(int block) { return block == kBlocksPerSector - 1; }
bool isIdentifierBlock(int sector, int block) { return sector == 0 && block == 0; }

// Runs op on the addressed, opened block with the state locked and records the call.
template <typename Op>
int withBlock(const char* name, int handle, int sector, int block, std::initializer_list<std::string> shown, Op op) {
  // The lock is held while op runs, so op must not call another driver function, which would lock
  // the same mutex again.
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = 0;
  std::string outputs;
  if (ContactlessMemoryCard* memory = fieldMemory(state, handle, result)) {
    // op runs only when the reader, the card, the range and the key have all passed; otherwise
    // result already has the refusal. op returns the result of the call and may append text to
    // outputs for the record.
    if (uint8_t* bytes = openBlock(*memory, sector, block, result)) result = op(*memory, bytes, outputs);
  }
  std::string args = fmt::num(handle) + ", " + fmt::num(sector) + ", " + fmt::num(block);
  for (const std::string& s : shown) args += ", " + s;
  state.recorder.add(std::string(name) + "(" + args + ") = " + fmt::num(result) + outputs);
  return result;
}

// Shared by increment and decrement, with sign +1 or -1. The block is only read; the new value
// waits in the memory's transfer fields until contactless_card_mc_transfer writes it.
int changeValue(const char* name, int handle, int sector, int block, const int* amount, int length, int sign) {
  // The text is made before the checks inside the lambda, so a null amount has to be handled here
  // as well.
  const std::string amountText = amount != nullptr ? fmt::num(*amount) : "null";
  return withBlock(name, handle, sector, block, {amountText, fmt::num(length)},
                   [&](ContactlessMemoryCard& memory, uint8_t* bytes, std::string&) {
                     int32_t value = 0;
                     uint8_t address = 0;
                     // Negative amounts are refused, so an increment can only raise a value and a
                     // decrement only lower it.
                     if (amount == nullptr || length != 4 || *amount < 0) return kBadArgument;
                     if (!decodeValueBlock(bytes, value, address)) return kNotValueBlock;
                     // Computed in 64 bits so that the limit can be tested without overflow:
                     // 2147483647 plus 1 gives 2147483648 and is refused with kOutOfRange.
                     const int64_t changed = static_cast<int64_t>(value) + sign * static_cast<int64_t>(*amount);
                     if (changed > INT32_MAX || changed < INT32_MIN) return kOutOfRange;
                     // Set only after every check has passed, so a refused call leaves an earlier
                     // pending value in place. The address byte is that of the source block and
                     // travels with the value.
                     memory.transferValue = static_cast<int32_t>(changed);
                     memory.transferAddress = address;
                     memory.transferLoaded = true;
                     return 0;
                   });
}

}  // namespace
}  // namespace tvx

using tvx::driverState;
using tvx::DriverState;
namespace fmt = tvx::fmt;

extern "C" {

// ---- contact reader -----------------------------------------------------------------------------

int smart_card_mc_read(int handle, int address, uint8_t* buffer, int length, uint8_t type) {
  return tvx::contactRead("smart_card_mc_read", handle, address, buffer, length, type);
}
int smart_card_mc_read_E(int handle, int address, uint8_t* buffer, int length, int type) {
  return tvx::contactRead("smart_card_mc_read_E", handle, address, buffer, length, type);
}
int smart_card_mc_write(int handle, int address, uint8_t* buffer, int length, uint8_t type) {
  return tvx::contactWrite("smart_card_mc_write", handle, address, buffer, length, type);
}
int smart_card_mc_write_E(int handle, int address, uint8_t* buffer, int length, int type) {
  return tvx::contactWrite("smart_card_mc_write_E", handle, address, buffer, length, type);
}
int smart_card_mc_verify_data(int handle, uint8_t* data, int length) {
  return tvx::contactVerify("smart_card_mc_verify_data", handle, data, length, "");
}
int smart_card_mc_verify_data_E(int handle, uint8_t* data, int length, int value) {
  return tvx::contactVerify("smart_card_mc_verify_data_E", handle, data, length, ", " + fmt::num(value));
}

// ---- contactless reader -------------------------------------------------------------------------

int contactless_card_mc_verify_pin(int handle, int keyType, int sector, uint8_t* key, int length) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = 0;
  // Opens a sector for the block functions, which refuse with kDenied until its key has been given
  // here.
  if (tvx::ContactlessMemoryCard* memory = tvx::fieldMemory(state, handle, result)) {
    if ((keyType != 0 && keyType != 1) || key == nullptr || length != tvx::kKeyLength || sector < 0 ||
        sector >= tvx::sectorCount(*memory)) {
      // Bad arguments leave the sector that is open as it was, unlike a wrong key.
      result = tvx::kBadArgument;
    } else {
      // The keys are held in the last block of the sector: for sector 2 that is block 2 * 4 + 3 =
      // 11, at byte 176.
      const uint8_t* trailer =
          memory->blocks.data() + (sector * tvx::kBlocksPerSector + tvx::kBlocksPerSector - 1) * tvx::kBlockSize;
      // Key type 0 compares with key A at the start of the trailer, type 1 with key B in its last
      // six bytes, from byte 10.
      const uint8_t* expected = keyType == 0 ? trailer : trailer + 10;
      const bool match = std::memcmp(key, expected, tvx::kKeyLength) == 0;
      // A wrong key closes whatever sector was open before, and a right one moves the access to
      // the new sector.
      memory->authenticatedSector = match ? sector : -1;
      result = match ? 0 : tvx::kDenied;
    }
  }
  // The key itself is left out of the record; only its length is passed on.
  state.recorder.add(fmt::call("contactless_card_mc_verify_pin",
                               {fmt::num(handle), fmt::num(keyType), fmt::num(sector),
                                fmt::withheld(length < 0 ? 0 : length), fmt::num(length)},
                               result));
  return result;
}

// A trailer reads with its key A as zeros, as the card hides it.
int contactless_card_mc_read(int handle, int sector, int block, uint8_t* buffer, int length) {
  return tvx::withBlock("contactless_card_mc_read", handle, sector, block, {fmt::ptr(buffer), fmt::num(length)},
                        [&](tvx::ContactlessMemoryCard&, uint8_t* bytes, std::string& outputs) {
                          // The buffer may be larger than a block, but just 16 bytes are filled.
                          // Writing, in contrast, demands a length of exactly 16.
                          if (buffer == nullptr || length < tvx::kBlockSize) return tvx::kBadArgument;
                          std::memcpy(buffer, bytes, tvx::kBlockSize);
                          // Clears the caller's copy and not the memory, so the key still works
                          // for later checks. It comes before the output text is made, which keeps
                          // key A out of the record too.
                          if (tvx::isTrailer(block)) std::memset(buffer, 0, tvx::kKeyLength);
                          outputs = " data=" + fmt::hex(buffer, tvx::kBlockSize);
                          return tvx::kBlockSize;
                        });
}

int contactless_card_mc_write(int handle, int sector, int block, uint8_t* buffer, int length) {
  // At most one block is shown, even when the caller gives a larger length that is refused later.
  const int shown = buffer != nullptr && length > 0 ? std::min(length, tvx::kBlockSize) : 0;
  // A trailer carries keys: its data stays out of the record.
  const std::string data = tvx::isTrailer(block) ? fmt::withheld(shown) : fmt::hex(buffer, shown);
  return tvx::withBlock("contactless_card_mc_write", handle, sector, block, {data, fmt::num(length)},
                        [&](tvx::ContactlessMemoryCard&, uint8_t* bytes, std::string&) {
                          if (buffer == nullptr || length != tvx::kBlockSize) return tvx::kBadArgument;
                          // Refused even with the sector open, since this block identifies the
                          // card. Trailers may be written, which changes the keys that later
                          // checks compare with.
                          if (tvx::isIdentifierBlock(sector, block)) return tvx::kDenied;
                          std::memcpy(bytes, buffer, tvx::kBlockSize);
                          return 0;
                        });
}

// first: the number of sectors; second: the card's four-byte identifier (block 0), big endian.
int contactless_card_query_info(int handle, int* first, int* second) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  int result = 0;
  // No sector needs to be open for this query; a card with a loaded memory in the field is enough.
  if (tvx::ContactlessMemoryCard* memory = tvx::fieldMemory(state, handle, result)) {
    if (first == nullptr || second == nullptr) {
      result = tvx::kBadArgument;
    } else {
      // A loaded memory has at least one 64-byte sector, so these four bytes exist. The bytes 01
      // 02 03 04 give 0x01020304, or 16909060; a first byte of 0x80 or more makes the result
      // negative.
      const uint8_t* id = memory->blocks.data();
      *first = tvx::sectorCount(*memory);
      *second = static_cast<int>(static_cast<uint32_t>(id[0]) << 24 | static_cast<uint32_t>(id[1]) << 16 |
                                 static_cast<uint32_t>(id[2]) << 8 | id[3]);
      result = 0;
    }
  }
  std::string line =
      fmt::call("contactless_card_query_info", {fmt::num(handle), fmt::ptr(first), fmt::ptr(second)}, result);
  // Success implies that both pointers were non-null, so they can be read here.
  if (result >= 0) line += " first=" + fmt::num(*first) + " second=" + fmt::num(*second);
  state.recorder.add(std::move(line));
  return result;
}

// buffer: the value, four bytes little endian; second[0]: the block's address byte.
int contactless_card_mc_read_value(int handle, int sector, int block, uint8_t* buffer, int length,
                                   uint8_t* second) {
  return tvx::withBlock("contactless_card_mc_read_value", handle, sector, block,
                        {fmt::ptr(buffer), fmt::num(length), fmt::ptr(second)},
                        [&](tvx::ContactlessMemoryCard&, uint8_t* bytes, std::string& outputs) {
                          int32_t value = 0;
                          uint8_t address = 0;
                          if (buffer == nullptr || second == nullptr || length < 4) return tvx::kBadArgument;
                          // A block whose copies disagree is refused before the caller's buffers
                          // are written.
                          if (!tvx::decodeValueBlock(bytes, value, address)) return tvx::kNotValueBlock;
                          // The block starts with the value in little-endian order, so its first
                          // four bytes are copied as they are. The return value is their count, 4.
                          std::memcpy(buffer, bytes, 4);
                          second[0] = address;
                          outputs = " value=" + fmt::num(value) + " address=" + fmt::num(address);
                          return 4;
                        });
}

// Formats a block as a value block holding *value (c, its length, is 4) with the address byte d.
int contactless_card_mc_write_value(int handle, int sector, int block, int* value, int c, uint8_t d) {
  const std::string valueText = value != nullptr ? fmt::num(*value) : "null";
  return tvx::withBlock("contactless_card_mc_write_value", handle, sector, block,
                        {valueText, fmt::num(c), fmt::num(d)},
                        [&](tvx::ContactlessMemoryCard&, uint8_t* bytes, std::string&) {
                          if (value == nullptr || c != 4) return tvx::kBadArgument;
                          // A value block fills all 16 bytes, so in a trailer it would overwrite
                          // both keys.
                          if (tvx::isTrailer(block) || tvx::isIdentifierBlock(sector, block)) return tvx::kDenied;
                          // The block need not have been a value block before; its former contents
                          // are replaced completely.
                          tvx::encodeValueBlock(*value, d, bytes);
                          return 0;
                        });
}

// Increment and decrement leave the result for a transfer; the block itself is unchanged.
int contactless_card_mc_increment(int handle, int sector, int block, int* value, int length) {
  return tvx::changeValue("contactless_card_mc_increment", handle, sector, block, value, length, +1);
}
int contactless_card_mc_decrement(int handle, int sector, int block, int* value, int length) {
  return tvx::changeValue("contactless_card_mc_decrement", handle, sector, block, value, length, -1);
}

int contactless_card_mc_transfer(int handle, int sector, int block) {
  return tvx::withBlock("contactless_card_mc_transfer", handle, sector, block, {},
                        [&](tvx::ContactlessMemoryCard& memory, uint8_t* bytes, std::string&) {
                          // A value must be waiting from an increment, decrement or restore.
                          if (!memory.transferLoaded) return tvx::kBadArgument;
                          if (tvx::isTrailer(block) || tvx::isIdentifierBlock(sector, block)) return tvx::kDenied;
                          // The target may be another block of the open sector. With 100 in block
                          // 1, an increment by 5 and a transfer to block 2 leave 105 in block 2
                          // and still 100 in block 1. The address byte written is that of the
                          // source block.
                          tvx::encodeValueBlock(memory.transferValue, memory.transferAddress, bytes);
                          // Each loaded value can be transferred once; a refused transfer returns
                          // earlier and keeps it.
                          memory.transferLoaded = false;
                          return 0;
                        });
}

int contactless_card_mc_restore(int handle, int sector, int block) {
  return tvx::withBlock("contactless_card_mc_restore", handle, sector, block, {},
                        [&](tvx::ContactlessMemoryCard& memory, uint8_t* bytes, std::string&) {
                          int32_t value = 0;
                          uint8_t address = 0;
                          // A failed decode leaves an earlier pending value untouched.
                          if (!tvx::decodeValueBlock(bytes, value, address)) return tvx::kNotValueBlock;
                          // Loads the value unchanged, so a restore followed by a transfer to
                          // another block copies a value block.
                          memory.transferValue = value;
                          memory.transferAddress = address;
                          memory.transferLoaded = true;
                          return 0;
                        });
}

// ---- control interface --------------------------------------------------------------------------

int tvx_sim_contact_memory_load(int slot, const uint8_t* data, int length, const uint8_t* code, int codeLength) {
  if (slot < 0 || slot >= TVX_SIM_CONTACT_SLOTS) return tvx::refuseControl("contact slot does not exist");
  if (data == nullptr || length <= 0 || length > tvx::kMaxContactArea) {
    return tvx::refuseControl("a memory area has 1 to 65536 bytes");
  }
  // A null code is accepted as long as its length is 0, which means an area without a code.
  if (codeLength < 0 || codeLength > tvx::kMaxCodeLength || (codeLength > 0 && code == nullptr)) {
    return tvx::refuseControl("a verification code has 0 to 8 bytes");
  }
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const tvx::ContactSlot& reader = state.contact.slots[static_cast<size_t>(slot)];
  // The area is tied to a card, so the card must be in the slot before its memory can be loaded.
  if (!reader.card) return tvx::refuseControl("contact slot is empty");
  tvx::ContactMemoryCard& area = state.contactMemory[static_cast<size_t>(slot)];
  // Starting from a fresh area clears the old code and verification and gives back all three
  // tries, so loading again also ends a lock.
  area = tvx::ContactMemoryCard{};
  area.owner = reader.card;
  area.data.assign(data, data + length);
  if (codeLength > 0) area.code = tvx::SecretBytes(code, static_cast<size_t>(codeLength));
  tvx::acceptControl();
  return 0;
}

int tvx_sim_contact_memory_peek(int slot, int address, uint8_t* buffer, int length) {
  // Peeking needs no handle, power or code and leaves no entry in the call record. Each refusal is
  // a plain -1.
  if (slot < 0 || slot >= TVX_SIM_CONTACT_SLOTS) return -1;
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const tvx::ContactMemoryCard& area = state.contactMemory[static_cast<size_t>(slot)];
  // Contents loaded for a card that has since left the slot are not shown.
  if (!area.owner || area.owner != state.contact.slots[static_cast<size_t>(slot)].card) return -1;
  if (!tvx::validRange(area, address, buffer, length)) return -1;
  std::copy_n(area.data.begin() + address, length, buffer);
  return length;
}

int tvx_sim_contact_memory_attempts(int slot) {
  if (slot < 0 || slot >= TVX_SIM_CONTACT_SLOTS) return -1;
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const tvx::ContactMemoryCard& area = state.contactMemory[static_cast<size_t>(slot)];
  if (!area.owner || area.owner != state.contact.slots[static_cast<size_t>(slot)].card) return -1;
  // 3 means no wrong code since the last success or load, and 0 means locked; -1 above stands for
  // no memory area.
  return area.attemptsLeft;
}

int tvx_sim_contactless_memory_load(const uint8_t* blocks, int length) {
  constexpr int kSectorBytes = tvx::kBlockSize * tvx::kBlocksPerSector;
  // Only whole sectors are taken, up to 64 * 64 = 4096 bytes; sectorCount and the trailer offsets
  // rely on this.
  if (blocks == nullptr || length <= 0 || length % kSectorBytes != 0 || length / kSectorBytes > tvx::kMaxSectors) {
    return tvx::refuseControl("a value-block memory has 1 to 64 sectors of 64 bytes");
  }
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.contactless.card) return tvx::refuseControl("no card in the field");
  tvx::ContactlessMemoryCard& memory = state.contactlessMemory;
  // The fresh memory has no open sector and no pending transfer, so a key must be given again
  // after each load.
  memory = tvx::ContactlessMemoryCard{};
  memory.owner = state.contactless.card;
  memory.blocks.assign(blocks, blocks + length);
  tvx::acceptControl();
  return 0;
}

int tvx_sim_contactless_memory_peek(int block, uint8_t* out) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const tvx::ContactlessMemoryCard& memory = state.contactlessMemory;
  // The end of the block must lie inside the memory: with one sector of 64 bytes, block 3 ends at
  // 64 and passes, while block 4 would end at 80 and gives -1. Blocks are numbered through the
  // whole card here, not per sector.
  if (!memory.owner || memory.owner != state.contactless.card || out == nullptr || block < 0 ||
      static_cast<size_t>(block + 1) * tvx::kBlockSize > memory.blocks.size()) {
    return -1;
  }
  // Copies the stored bytes as they are, so a trailer shows its key A here, unlike in
  // contactless_card_mc_read.
  std::memcpy(out, memory.blocks.data() + block * tvx::kBlockSize, tvx::kBlockSize);
  return tvx::kBlockSize;
}

}  // extern "C"
