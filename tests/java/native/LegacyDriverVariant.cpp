// Test-only driver variants for the older device bridges: a library exporting the stand-in driver's
// PIN-pad and magnetic-stripe functions, each forwarding to the stand-in (so the same devices answer).
// Each variant's version script hides the function it lacks. It does not link the stand-in, so a name
// looked up in this library never finds the stand-in's own.

#include <dlfcn.h>

#include "tolvexan_driver_ext.h"

namespace {

void* driver() {
  static void* handle = dlopen("libtolvexanDriver.so", RTLD_NOW | RTLD_NOLOAD);
  return handle;
}

template <typename Fn>
Fn real(const char* name) {
  return driver() != nullptr ? reinterpret_cast<Fn>(dlsym(driver(), name)) : nullptr;
}

}  // namespace

#define FORWARD(name, params, args)                            \
  extern "C" __attribute__((visibility("default"))) int name params { \
    static auto fn = real<decltype(&::name)>(#name);           \
    return fn != nullptr ? fn args : -1;                       \
  }

FORWARD(pinpad_open, (void), ())
FORWARD(pinpad_close, (void), ())
FORWARD(pinpad_show_text, (int line, const char* text, int length, int flag), (line, text, length, flag))
FORWARD(pinpad_select_key, (int a, int b, int c, int d), (a, b, c, d))
FORWARD(pinpad_set_pin_length, (int a, int b), (a, b))
FORWARD(pinpad_encrypt_string, (const uint8_t* in, int n, uint8_t* out, int m), (in, n, out, m))
FORWARD(pinpad_encrypt_string_with_mode,
        (const uint8_t* in, int n, uint8_t* out, int m, int mode, const uint8_t* iv, int ivLength),
        (in, n, out, m, mode, iv, ivLength))
FORWARD(pinpad_calculate_pin_block, (const char* pan, int n, uint8_t* out, int m, int timeoutMs, int flag),
        (pan, n, out, m, timeoutMs, flag))
FORWARD(pinpad_calculate_mac, (const uint8_t* data, int n, int flag, uint8_t* out, int m),
        (data, n, flag, out, m))
FORWARD(pinpad_update_user_key, (int a, int b, const uint8_t* key, int n), (a, b, key, n))
FORWARD(pinpad_update_user_key_with_check,
        (int a, int b, const uint8_t* key, int n, int mode, const uint8_t* check, int m),
        (a, b, key, n, mode, check, m))
FORWARD(pinpad_update_user_key_with_check_E,
        (int a, int b, const uint8_t* key, int n, int mode, const uint8_t* check, int m, int e),
        (a, b, key, n, mode, check, m, e))
FORWARD(pinpad_update_master_key, (int a, const uint8_t* key, int n, const uint8_t* check, int m),
        (a, key, n, check, m))
FORWARD(pinpad_update_cipher_master_key, (int a, const uint8_t* key, int n, const uint8_t* check, int m),
        (a, key, n, check, m))
FORWARD(pinpad_update_cipher_master_key_E,
        (int a, const uint8_t* key, int n, const uint8_t* check, int m, int e), (a, key, n, check, m, e))
FORWARD(pinpad_set_pinblock_callback, (PinpadKeyEventCallback callback), (callback))
FORWARD(pinpad_set_flag_allow_bypass_pin, (int allow), (allow))
FORWARD(pinpad_get_serial_number, (uint8_t* buffer, int n), (buffer, n))
FORWARD(pinpad_get_hwserialno, (uint8_t* buffer, int n), (buffer, n))
FORWARD(pinpad_get_mac_for_snk, (uint8_t* a, int an, uint8_t* b, int bn, uint8_t* c, int cn),
        (a, an, b, bn, c, cn))
FORWARD(msr_open, (void), ())
FORWARD(msr_close, (void), ())
FORWARD(msr_register_notifier, (MsrSwipeCallback callback, void* user), (callback, user))
FORWARD(msr_unregister_notifier, (void), ())
FORWARD(msr_get_track_error, (int track), (track))
FORWARD(msr_get_track_data_length, (int track), (track))
FORWARD(msr_get_track_data, (int track, uint8_t* buffer, int n), (track, buffer, n))
