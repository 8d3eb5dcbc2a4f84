// A stand-in driver variant for the PIN-pad binding tests: a library exporting the PIN-pad functions
// of the stand-in driver except the one named by OMIT_<function> at build time, each forwarding to
// the stand-in (so the same PIN pad answers). It does not link the stand-in, so looking a name up in
// this library never finds the stand-in's own.

#include <dlfcn.h>
#include <stdint.h>

#include "card/TerminalDriver.h"

namespace {

void* driver() {
  static void* handle = dlopen("libtolvexanDriver.so", RTLD_NOW | RTLD_NOLOAD);
  return handle;
}

// Fn is cast unchecked from the symbol's address, so it must be the type that belongs to the name
// passed.
template <typename Fn>
Fn real(const char* name) {
  // The null test matters: where RTLD_DEFAULT is itself null, as in glibc, dlsym would search the
  // global scope and could find this library's own wrapper, which would then call itself.
  return driver() != nullptr ? reinterpret_cast<Fn>(dlsym(driver(), name)) : nullptr;
}

}  // namespace

// C linkage keeps the names unmangled for dlsym, and default visibility exports them even under
// -fvisibility=hidden.
#define VARIANT_EXPORT extern "C" __attribute__((visibility("default")))

VARIANT_EXPORT int pinpad_open(void) {
  auto fn = real<PinpadOpenFn>("pinpad_open");
  return fn != nullptr ? fn() : -1;
}
VARIANT_EXPORT int pinpad_close(void) {
  auto fn = real<PinpadCloseFn>("pinpad_close");
  return fn != nullptr ? fn() : -1;
}
VARIANT_EXPORT int pinpad_show_text(int line, const char* text, int length, int flag) {
  auto fn = real<PinpadShowTextFn>("pinpad_show_text");
  return fn != nullptr ? fn(line, text, length, flag) : -1;
}
VARIANT_EXPORT int pinpad_select_key(int keyType, int masterIndex, int userIndex, int algorithm) {
  auto fn = real<PinpadSelectKeyFn>("pinpad_select_key");
  return fn != nullptr ? fn(keyType, masterIndex, userIndex, algorithm) : -1;
}
#ifndef OMIT_pinpad_set_pin_length
// With the macro defined the symbol does not exist at all, so a lookup yields null rather than a
// function returning -1. Only functions with such a guard can be omitted.
VARIANT_EXPORT int pinpad_set_pin_length(int maxLength, int minLength) {
  auto fn = real<PinpadSetPinLengthFn>("pinpad_set_pin_length");
  return fn != nullptr ? fn(maxLength, minLength) : -1;
}
#endif
VARIANT_EXPORT int pinpad_encrypt_string(const uint8_t* in, int inLength, uint8_t* out, int outCapacity) {
  auto fn = real<PinpadEncryptStringFn>("pinpad_encrypt_string");
  return fn != nullptr ? fn(in, inLength, out, outCapacity) : -1;
}
// Buffer, capacity and timeout go on as given; nothing is checked here.
VARIANT_EXPORT int pinpad_calculate_pin_block(const char* pan, int panLength, uint8_t* out, int outCapacity,
                                              int timeoutMs, int flag) {
  auto fn = real<PinpadCalculatePinBlockFn>("pinpad_calculate_pin_block");
  return fn != nullptr ? fn(pan, panLength, out, outCapacity, timeoutMs, flag) : -1;
}
VARIANT_EXPORT int pinpad_calculate_mac(const uint8_t* data, int length, int macFlag, uint8_t* out, int outCapacity) {
  auto fn = real<PinpadCalculateMacFn>("pinpad_calculate_mac");
  return fn != nullptr ? fn(data, length, macFlag, out, outCapacity) : -1;
}
VARIANT_EXPORT int pinpad_update_user_key(int masterIndex, int userIndex, const uint8_t* key, int keyLength) {
  auto fn = real<PinpadUpdateUserKeyFn>("pinpad_update_user_key");
  return fn != nullptr ? fn(masterIndex, userIndex, key, keyLength) : -1;
}
VARIANT_EXPORT int pinpad_update_master_key(int index, const uint8_t* key, int keyLength, const uint8_t* checkValue,
                                            int checkLength) {
  auto fn = real<PinpadUpdateMasterKeyFn>("pinpad_update_master_key");
  return fn != nullptr ? fn(index, key, keyLength, checkValue, checkLength) : -1;
}
#ifndef OMIT_pinpad_set_pinblock_callback
VARIANT_EXPORT int pinpad_set_pinblock_callback(PinpadKeyEventCallback callback) {
  auto fn = real<PinpadSetPinblockCallbackFn>("pinpad_set_pinblock_callback");
  return fn != nullptr ? fn(callback) : -1;
}
#endif
#ifndef OMIT_pinpad_set_flag_allow_bypass_pin
VARIANT_EXPORT int pinpad_set_flag_allow_bypass_pin(int allow) {
  auto fn = real<PinpadSetFlagAllowBypassPinFn>("pinpad_set_flag_allow_bypass_pin");
  return fn != nullptr ? fn(allow) : -1;
}
#endif
