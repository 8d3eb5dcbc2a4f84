#include "pinpad/PinBlock.h"

#include "CryptoWipe.h"
#include "common/HalLog.h"
#include "des.h"

#include <cstring>

namespace {

constexpr int kBlock = 8;
constexpr size_t kMinPanDigits = 12;
// ISO 9564 format 0: the length nibble holds 4 to 12 decimal digits.
constexpr size_t kMinPinDigits = 4;
constexpr size_t kMaxPinDigits = 12;

bool allDigits(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// 00 00 and the 12 rightmost PAN digits without the check digit; a 12-digit PAN gives 0 and its
// first 11 digits.
void panField(const char* pan, size_t length, unsigned char field[kBlock]) {
  char digits[12];
  if (length == kMinPanDigits) {
    digits[0] = '0';
    std::memcpy(digits + 1, pan, 11);
  } else {
    std::memcpy(digits, pan + length - 13, 12);
  }
  field[0] = 0x00;
  field[1] = 0x00;
  asscii_to_bcd(digits, 12, field + 2, kBlock - 2);
}

// Control nibble 0 and the PIN length, the digits (an odd count ends in an F nibble), then FF.
void pinField(const char* pin, size_t length, unsigned char field[kBlock]) {
  std::memset(field, 0xFF, kBlock);
  field[0] = static_cast<unsigned char>(length);
  asscii_to_bcd(pin, static_cast<int>(length), field + 1, kBlock - 1);
}

}  // namespace

int asscii_to_bcd(const char* ascii, int count, unsigned char* bcd, int capacity) {
  if (ascii == nullptr || bcd == nullptr || count < 0) return -1;
  const int nResultLength = (count + 1) / 2;
  if (nResultLength > capacity) {
    hal_sys_error("nResultLength > nBCDBufferLength! nResultLength = %d nBCDBufferLength = %d\n",
                  nResultLength, capacity);
    return -1;
  }
  for (int i = 0; i + 1 < count; i += 2) {
    bcd[i / 2] = static_cast<unsigned char>((ascii[i] & 0x0F) << 4 | ((ascii[i + 1] - '0') & 0xFF));
  }
  if (count % 2 != 0) bcd[count / 2] = static_cast<unsigned char>((ascii[count - 1] & 0x0F) << 4 | 0x0F);
  return nResultLength;
}

int ansi_98_pin_block(const char* pan, const char* pin, const unsigned char* key, int, unsigned char* out) {
  if (pan == nullptr || pin == nullptr || key == nullptr || out == nullptr) return -1;
  const size_t panLength = std::strlen(pan);
  if (panLength < kMinPanDigits) {
    hal_sys_error("card number is too short!");
    return -1;
  }
  const size_t pinLength = std::strlen(pin);
  if (pinLength > kMaxPinDigits) {
    hal_sys_error("PIN is too long!");
    return -1;
  }
  if (pinLength < kMinPinDigits) {
    hal_sys_error("PIN is too short!");
    return -1;
  }
  if (!allDigits(pin, pinLength)) {
    hal_sys_error("PIN is not all digits!");
    return -1;
  }
  unsigned char account[kBlock];
  unsigned char block[kBlock];
  panField(pan, panLength, account);
  pinField(pin, pinLength, block);
  for (int i = 0; i < kBlock; ++i) block[i] ^= account[i];
  DES(DES_MODE_ENCRYPT, block, key, out);
  crypto_wipe(block, sizeof block);
  crypto_wipe(account, sizeof account);
  return 0;
}
