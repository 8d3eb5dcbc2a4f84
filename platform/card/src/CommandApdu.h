#pragma once

// A short command APDU as ISO/IEC 7816-4 5.1 frames it (cases 1 to 4).

#include <cstddef>
#include <cstdint>

#include "Bytes.h"

namespace vcard {

struct CommandApdu {
  uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
  bool hasData = false;  // Lc and data present (cases 3 and 4)
  Bytes data;
  bool hasLe = false;    // Le present (cases 2 and 4)
  size_t le = 0;         // 1..256 (a coded 00 means 256)

  // Parses the bytes; false when they are no well-formed short APDU (the card answers 6700).
  bool parse(const uint8_t* command, size_t length);
};

// Status words the card uses (ISO/IEC 7816-4 5.1.3, EMV 4.3 Book 3 6.3.5).
enum StatusWord : uint16_t {
  SW_OK = 0x9000,
  SW_SELECTED_FILE_INVALIDATED = 0x6283,
  SW_VERIFICATION_FAILED = 0x6300,
  SW_WRONG_LENGTH = 0x6700,
  SW_AUTH_METHOD_BLOCKED = 0x6983,
  SW_CONDITIONS_NOT_SATISFIED = 0x6985,
  SW_NO_CURRENT_EF = 0x6986,
  SW_WRONG_DATA = 0x6A80,
  SW_FUNCTION_NOT_SUPPORTED = 0x6A81,
  SW_FILE_NOT_FOUND = 0x6A82,
  SW_RECORD_NOT_FOUND = 0x6A83,
  SW_WRONG_P1P2 = 0x6A86,
  SW_DATA_NOT_FOUND = 0x6A88,
  SW_INS_NOT_SUPPORTED = 0x6D00,
  SW_CLA_NOT_SUPPORTED = 0x6E00,
  SW_NO_PRECISE_DIAGNOSIS = 0x6F00,
};

struct Reply {
  Bytes data;
  uint16_t sw = SW_OK;
};

inline Reply status(uint16_t sw) { return Reply{{}, sw}; }

}  // namespace vcard
