#pragma once

// Pieces shared by the TransactionProcess sources; not for other steps.

#include <cstdint>

#include "store/EMVDataControl.h"

namespace txnprocess {

// The authorisation response codes the kernel sets itself, as one constant: offline approved,
// offline declined, and the two answers of a terminal that could not go online.
constexpr char kArcLiterals[] = "Y1Z1Z3Y3";
inline const uint8_t* arcY1() { return reinterpret_cast<const uint8_t*>(kArcLiterals); }
inline const uint8_t* arcZ1() { return reinterpret_cast<const uint8_t*>(kArcLiterals + 2); }
inline const uint8_t* arcZ3() { return reinterpret_cast<const uint8_t*>(kArcLiterals + 4); }
inline const uint8_t* arcY3() { return reinterpret_cast<const uint8_t*>(kArcLiterals + 6); }

// Puts a two-character authorisation response code into 8A.
inline void putArc(EMVDataControl* data, const uint8_t* arc) { data->putTagData(TAG_8A, arc, 2); }

inline void setTvr(EMVDataControl* data, int code) { data->modifyTagBits(TAG_95, TAG_BITS_SET, code); }
inline void setTsi(EMVDataControl* data, int code) { data->modifyTagBits(TAG_9B, TAG_BITS_SET, code); }
inline bool tvrSet(const EMVDataControl* data, int code) {
  return data->testTagBits(TAG_95, code) == TAG_BITS_ALL_SET;
}

// Copies a tag's value into dest (capacity bytes); its length, 0 when absent, empty or too long.
inline int readTag(const EMVDataControl* data, int index, uint8_t* dest, int capacity) {
  return data->getTagData(index, dest, capacity);
}

// 1 when the last exchange was answered 90 00.
inline bool answered9000(uint8_t sw1, uint8_t sw2) { return sw1 == 0x90 && sw2 == 0x00; }

}  // namespace txnprocess
