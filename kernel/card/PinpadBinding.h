#pragma once

// The kernel's binding of the PIN pad: the driver library's PIN-pad functions are not linked but
// looked up by name when the PIN pad is opened, and released again when it is closed, so each PIN
// entry binds the library afresh. The native_pinpad_* functions forward to the bound table; they
// are the only way the kernel reaches the PIN pad and are exported unchanged.
//
// One thread opens, uses and closes the PIN pad (the process thread, during offline PIN entry).

#include <string>

#include "card/TerminalDriver.h"
#include "common/KernelExport.h"

// The bound functions, in slot order, and the library handle. A null slot of one of the last two
// (the optional functions) is skipped when called.
struct PinpadDriverOps {
  PinpadOpenFn pinpad_open;
  PinpadCloseFn pinpad_close;
  PinpadShowTextFn pinpad_show_text;
  PinpadSelectKeyFn pinpad_select_key;
  PinpadSetPinLengthFn pinpad_set_pin_length;
  PinpadEncryptStringFn pinpad_encrypt_string;
  PinpadCalculatePinBlockFn pinpad_calculate_pin_block;
  PinpadCalculateMacFn pinpad_calculate_mac;
  PinpadUpdateUserKeyFn pinpad_update_user_key;
  PinpadUpdateMasterKeyFn pinpad_update_master_key;
  PinpadSetPinblockCallbackFn pinpad_set_pinblock_callback;
  PinpadSetFlagAllowBypassPinFn pinpad_set_flag_allow_bypass_pin;
  void* handle;
};

// What the two optional setters always return, bound or not.
constexpr int PINPAD_SETTER_RESULT = -251;

// Where the PIN-pad functions are looked up. The default is the terminal's driver library; tests
// point it at a driver variant.
struct PinpadBindingSettings {
  std::string driverLibrary = "libtolvexanDriver.so";
};
PinpadBindingSettings& pinpadBindingSettings();

// True while the table is bound (between a successful open and the next close).
bool pinpadBound();

extern "C" {

// Binds the table when it is not bound, then pinpad_open(): the driver's result; -1 when the library
// or one of the ten required functions is missing (nothing stays bound then).
CHIPKERNEL_EXPORT int native_pinpad_open(void);
// pinpad_close(), then the library is released and the table freed: the driver's result; -1 when
// not bound.
CHIPKERNEL_EXPORT int native_pinpad_close(void);
// The forwarders: the driver's result, -1 when not bound. A null text is passed with length 0.
CHIPKERNEL_EXPORT int native_pinpad_show_text(int line, const char* text, int length, int flag);
CHIPKERNEL_EXPORT int native_pinpad_select_key(int keyType, int masterIndex, int userIndex, int algorithm);
CHIPKERNEL_EXPORT int native_pinpad_set_pin_length(int maxLength, int minLength);
CHIPKERNEL_EXPORT int native_pinpad_encrypt_string(const uint8_t* in, int inLength, uint8_t* out, int outCapacity);
CHIPKERNEL_EXPORT int native_pinpad_calculate_pin_block(const char* pan, int panLength, uint8_t* out,
                                                        int outCapacity, int timeoutMs, int flag);
CHIPKERNEL_EXPORT int native_pinpad_calculate_mac(const uint8_t* data, int length, int macFlag, uint8_t* out,
                                                  int outCapacity);
CHIPKERNEL_EXPORT int native_pinpad_update_user_key(int masterIndex, int userIndex, const uint8_t* key,
                                                    int keyLength);
CHIPKERNEL_EXPORT int native_pinpad_update_master_key(int index, const uint8_t* key, int keyLength,
                                                      const uint8_t* checkValue, int checkLength);
// The optional setters: called only when bound, the slot filled (and the callback not null); they
// always return PINPAD_SETTER_RESULT.
CHIPKERNEL_EXPORT int native_pinpad_set_pinblock_callback(PinpadKeyEventCallback callback);
CHIPKERNEL_EXPORT int native_pinpad_set_flag_allow_bypass_pin(int allow);

}  // extern "C"
