#include "CommandApdu.h"

namespace vcard {

bool CommandApdu::parse(const uint8_t* command, size_t length) {
  if (command == nullptr || length < 4) return false;
  cla = command[0];
  ins = command[1];
  p1 = command[2];
  p2 = command[3];
  hasData = hasLe = false;
  data.clear();
  le = 0;
  if (length == 4) return true;
  size_t p3 = command[4];
  if (length == 5) {
    hasLe = true;
    le = p3 == 0 ? 256 : p3;
    return true;
  }
  // Extended lengths are not used by EMV cards: Lc 00 followed by more bytes is malformed.
  if (p3 == 0) return false;
  if (length != 5 + p3 && length != 6 + p3) return false;
  hasData = true;
  data.assign(command + 5, command + 5 + p3);
  if (length == 6 + p3) {
    hasLe = true;
    le = command[5 + p3] == 0 ? 256 : command[5 + p3];
  }
  return true;
}

}  // namespace vcard
