#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// One data object taken from a SELECT answer: a present flag, its length and its bytes in a fixed
// room. assign refuses (and changes nothing) when the value does not fit, so card data can never
// fill past the room.
template <size_t N>
struct FciField {
  static constexpr size_t capacity = N;
  uint8_t present;
  uint8_t length;
  uint8_t value[N];

  bool assign(const uint8_t* bytes, size_t n) {
    if (n > N || n > 0xFF || (n > 0 && bytes == nullptr)) return false;
    if (n > 0) std::memcpy(value, bytes, n);
    length = static_cast<uint8_t>(n);
    present = 1;
    return true;
  }
};

// The File Control Information of the last SELECT answer (EMV 4.3 Book 1, 11.3.4; Book 3, 6.5.11),
// with the data objects of its FCI Issuer Discretionary Data (BF0C). Cleared before every parse.
struct FciData {
  FciField<16> DFName;                // 84
  uint8_t FCIPropExist;               // A5
  FciField<1> SFI;                    // 88, directory files only
  FciField<8> languagePreference;     // 5F2D
  FciField<1> issuerCodeTableIndex;   // 9F11
  FciField<16> AppLabel;              // 50
  FciField<1> priority;               // 87
  FciField<255> PDOL;                 // 9F38
  FciField<16> PreferName;            // 9F12
  uint8_t issuerDiscretExist;         // BF0C
  uint8_t issuerDiscretLength;

  // Inside BF0C.
  FciField<2> logEntry;               // 9F4D
  FciField<2> loadLogEntry;           // DF4D
  FciField<16> appProgramId;          // 9F5A
  FciField<6> appCapabilities;        // 9F5D
  FciField<11> tag9F5E;
  FciField<32> tag9F6E;
  FciField<34> tag5F53;
  FciField<32> tag9F05;
  FciField<8> tagC[6];                // C1 .. C6
  FciField<2> c6AppVersion;           // 9F7D

  void clear() { std::memset(this, 0, sizeof(*this)); }
};
