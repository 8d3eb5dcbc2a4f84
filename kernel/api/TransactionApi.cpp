// Transaction set-up and control: the reset, the amounts and type, the merchant's switches and the
// stop request.
#include <cstring>

#include "api/KernelApi.h"
#include "api/KernelStartup.h"
#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "control/EMVProcessControl.h"
#include "store/Conversions.h"
#include "store/EMVDataControl.h"

namespace {

constexpr int kKernelAttrSize = 2;
constexpr int kCurrencySymbolSize = 5;

constexpr size_t kAmountDigits = 12;  // n 12: 9F02 and 9F03

// The value of a NUL-terminated text of 1 to 12 decimal digits; false for any other text, which
// the card must never be asked to sign in some altered form.
bool amountOf(const uint8_t* text, uint64_t* amount) {
  const size_t length = std::strlen(reinterpret_cast<const char*>(text));
  if (length == 0 || length > kAmountDigits) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  *amount = value;
  return true;
}

// The bit can only be switched on here. A value other than 1 leaves it as it stands, so a call
// with 0 does not take back an earlier 1.
int setTvrBitWhenOne(int value, int bitCode) {
  if (value == 1) emvData->modifyTagBits(TAG_95, TAG_BITS_SET, bitCode);
  return 0;
}

}  // namespace

int emv_trans_initialize() {
  emv_log("EMV KERNEL VERSION: %s", KERNEL_VERSION);
  emv_log("emv_trans_initialize");
  kernelProcessControl().initializeTransaction();
  return -1;
}

int emv_set_kernel_type(uint8_t type) {
  // The subtraction wraps in one byte, so a single comparison covers both ends: type 0 becomes 255
  // and is refused, 1 to 3 become 0 to 2 and pass, and 4 becomes 3 and is refused.
  if (static_cast<uint8_t>(type - 1) > 2) return -1;
  emvData->kernalType = type;
  return 0;
}

int emv_set_trans_type(uint8_t type) {
  kernelProcessControl().setTransType(type);
  return 0;
}

int emv_set_trans_amount(const uint8_t* text) {
  uint64_t amount = 0;
  if (text == nullptr || !amountOf(text, &amount)) return -1;
  kernelProcessControl().setTransAmount(amount);
  return 0;
}

int emv_set_other_amount(const uint8_t* text) {
  uint64_t amount = 0;
  if (text == nullptr || !amountOf(text, &amount)) return -1;
  kernelProcessControl().setOtherAmount(amount);
  return 0;
}

int emv_set_kernel_attr(const uint8_t* data, int length) {
  if (length < 0 || length > kKernelAttrSize || (data == nullptr && length > 0)) return -1;
  // A one-byte call replaces only the first attribute byte and keeps the second; length 0 changes
  // nothing.
  if (length > 0) std::memcpy(emvData->kernelAttr, data, static_cast<size_t>(length));
  return 0;
}

int emv_set_force_online(int value) {
  // This switch refuses values other than 0 and 1, unlike the two below, which take them as off.
  if (value != 0 && value != 1) return -1;
  emv_log(value == 1 ? "set_force_online true" : "set_force_online false");
  emvData->bForceOnline = static_cast<uint8_t>(value);
  return 0;
}

int emv_set_force_aac(int value) {
  emvData->bForceAAC = value == 1 ? 1 : 0;
  return 0;
}

int emv_set_bypass_pin(int value) {
  emvData->bBypassPinAllowed = value == 1 ? 1 : 0;
  return 0;
}

int emv_set_currency_symbol(const uint8_t* data, int length) {
  if (length < 0 || length > kCurrencySymbolSize || (data == nullptr && length > 0)) return -1;
  // The field is cleared first so that a shorter symbol leaves no tail of the previous one. A call
  // with length 0 therefore removes the symbol.
  std::memset(emvData->currencySymbol, 0, sizeof(emvData->currencySymbol));
  if (length > 0) std::memcpy(emvData->currencySymbol, data, static_cast<size_t>(length));
  return 0;
}

int emv_set_floor_limit(int value) { return setTvrBitWhenOne(value, TVR_FLOOR_LIMIT_EXCEEDED); }

int emv_set_random_selection(int value) { return setTvrBitWhenOne(value, TVR_RANDOM_ONLINE); }

int emv_set_black_card(int value) { return setTvrBitWhenOne(value, TVR_EXCEPTION_FILE); }

int emv_stop_process() {
  const int cardType = scsCard->getCardType();
  // A stop makes sense only while the transaction status is continue and a card type is set. The
  // request is just a flag on the card object; this call does not wait for the transaction to end.
  if (emvData->getProcessStatus() == PROCESS_STATUS_CONTINUE && cardType != CARD_NONE) {
    emv_log("emv_stop_process, Card Type is %d", cardType);
    // While stopDisabled is set the flag stays untouched, yet the call still returns 0, so 0 does
    // not prove that a stop was requested.
    if (scsCard->stopDisabled == 0) {
      emv_log("stopFlag = true");
      scsCard->stopFlag = 1;
    }
    return 0;
  }
  // With no transaction to stop, detaching is allowed instead and -1 tells the application so.
  SmartCard::detachAllowed = 1;
  return -1;
}
