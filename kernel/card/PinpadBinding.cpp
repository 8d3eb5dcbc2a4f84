/*
 * Forwards PIN-pad calls through a table of function pointers that is filled from a driver library
 * at run time. native_pinpad_open loads the library and resolves the names if no table is bound
 * yet; the forwarders after it load the table pointer, answer -1 when it is null and otherwise
 * pass their arguments on unchanged or nearly so. native_pinpad_close lets the driver close first,
 * then clears the pointer, releases the library and frees the table, so the next open starts
 * afresh. The two optional setters return one fixed result whether or not the driver was reached.
 */
#include "card/PinpadBinding.h"

#include <dlfcn.h>

#include <atomic>
#include <new>

#include "common/KernelLog.h"

namespace {

// The bound table; null while unbound. Atomic so that a stray call from another thread reads a
// whole pointer, though opening, using and closing belong to one thread.
std::atomic<PinpadDriverOps*> g_pinpadOps{nullptr};

template <typename Fn>
bool lookUp(void* handle, const char* name, Fn* slot) {
  // dlsym carries no type information, so the field's declared type must match the driver's
  // function exactly. The slot is written even when the name is missing, which leaves a null there
  // for the optional setters to test.
  void* symbol = dlsym(handle, name);
  *slot = reinterpret_cast<Fn>(symbol);
  return symbol != nullptr;
}

// Looks the ten required names up in their order; the first missing one is returned, null when all
// are there.
const char* bindRequired(void* handle, PinpadDriverOps* ops) {
  // Each name goes into its own named field, so the order only decides which missing name is
  // reported: with pinpad_close and pinpad_calculate_mac both absent, the result is
  // "pinpad_close". The result is a string literal and stays valid after the table is freed.
  if (!lookUp(handle, "pinpad_open", &ops->pinpad_open)) return "pinpad_open";
  if (!lookUp(handle, "pinpad_close", &ops->pinpad_close)) return "pinpad_close";
  if (!lookUp(handle, "pinpad_show_text", &ops->pinpad_show_text)) return "pinpad_show_text";
  if (!lookUp(handle, "pinpad_select_key", &ops->pinpad_select_key)) return "pinpad_select_key";
  if (!lookUp(handle, "pinpad_encrypt_string", &ops->pinpad_encrypt_string)) return "pinpad_encrypt_string";
  if (!lookUp(handle, "pinpad_calculate_pin_block", &ops->pinpad_calculate_pin_block)) {
    return "pinpad_calculate_pin_block";
  }
  if (!lookUp(handle, "pinpad_calculate_mac", &ops->pinpad_calculate_mac)) return "pinpad_calculate_mac";
  if (!lookUp(handle, "pinpad_update_user_key", &ops->pinpad_update_user_key)) return "pinpad_update_user_key";
  if (!lookUp(handle, "pinpad_update_master_key", &ops->pinpad_update_master_key)) {
    return "pinpad_update_master_key";
  }
  if (!lookUp(handle, "pinpad_set_pin_length", &ops->pinpad_set_pin_length)) return "pinpad_set_pin_length";
  return nullptr;
}

// Binds the driver library; false (logged, nothing left bound) when it or a required name is missing.
bool bind() {
  void* handle = dlopen(pinpadBindingSettings().driverLibrary.c_str(), RTLD_LAZY);
  if (handle == nullptr) {
    // dlerror may return null, which must not reach the %s.
    const char* why = dlerror();
    emv_log("%s\n", why != nullptr ? why : "dlopen failed");
    return false;
  }
  // The braces zero every slot and the handle; nothrow turns lack of memory into a failed open
  // instead of an exception.
  PinpadDriverOps* ops = new (std::nothrow) PinpadDriverOps{};
  if (ops == nullptr) {
    dlclose(handle);
    return false;
  }
  g_pinpadOps = ops;
  const char* missing = bindRequired(handle, ops);
  if (missing != nullptr) {
    emv_log("can't find %s", missing);
    // Cleared before the delete, so that later calls find null and not a freed table.
    g_pinpadOps = nullptr;
    delete ops;
    dlclose(handle);
    return false;
  }
  // The results are ignored on purpose: a driver without these two still binds, and their slots
  // stay null.
  lookUp(handle, "pinpad_set_pinblock_callback", &ops->pinpad_set_pinblock_callback);
  lookUp(handle, "pinpad_set_flag_allow_bypass_pin", &ops->pinpad_set_flag_allow_bypass_pin);
  // Kept in the table because native_pinpad_close needs it to release the library.
  ops->handle = handle;
  return true;
}

}  // namespace

PinpadBindingSettings& pinpadBindingSettings() {
  // Built on first use. A changed library name takes effect at the next bind and leaves a table
  // already bound alone.
  static PinpadBindingSettings settings;
  return settings;
}

bool pinpadBound() { return g_pinpadOps.load() != nullptr; }

extern "C" {

int native_pinpad_open(void) {
  // A bound table is reused. If the driver's own open then fails, the table stays bound, and
  // native_pinpad_close is still needed to release it.
  if (g_pinpadOps.load() == nullptr && !bind()) return -1;
  return g_pinpadOps.load()->pinpad_open();
}

int native_pinpad_close(void) {
  PinpadDriverOps* ops = g_pinpadOps.load();
  if (ops == nullptr) return -1;
  // Must run while the library is loaded; the table is released whatever the driver answers.
  const int result = ops->pinpad_close();
  g_pinpadOps = nullptr;
  dlclose(ops->handle);
  delete ops;
  return result;
}

int native_pinpad_show_text(int line, const char* text, int length, int flag) {
  PinpadDriverOps* ops = g_pinpadOps.load();
  if (ops == nullptr) return -1;
  return ops->pinpad_show_text(line, text, text == nullptr ? 0 : length, flag);
}

int native_pinpad_select_key(int keyType, int masterIndex, int userIndex, int algorithm) {
  PinpadDriverOps* ops = g_pinpadOps.load();
  if (ops == nullptr) return -1;
  return ops->pinpad_select_key(keyType, masterIndex, userIndex, algorithm);
}

int native_pinpad_set_pin_length(int maxLength, int minLength) {
  PinpadDriverOps* ops = g_pinpadOps.load();
  if (ops == nullptr) return -1;
  return ops->pinpad_set_pin_length(maxLength, minLength);
}

int native_pinpad_encrypt_string(const uint8_t* in, int inLength, uint8_t* out, int outCapacity) {
  PinpadDriverOps* ops = g_pinpadOps.load();
  if (ops == nullptr) return -1;
  return ops->pinpad_encrypt_string(in, inLength, out, outCapacity);
}

int native_pinpad_calculate_pin_block(const char* pan, int panLength, uint8_t* out, int outCapacity,
                                      int timeoutMs, int flag) {
  PinpadDriverOps* ops = g_pinpadOps.load();
  if (ops == nullptr) return -1;
  return ops->pinpad_calculate_pin_block(pan, panLength, out, outCapacity, timeoutMs, flag);
}

int native_pinpad_calculate_mac(const uint8_t* data, int length, int macFlag, uint8_t* out, int outCapacity) {
  PinpadDriverOps* ops = g_pinpadOps.load();
  if (ops == nullptr) return -1;
  return ops->pinpad_calculate_mac(data, length, macFlag, out, outCapacity);
}

int native_pinpad_update_user_key(int masterIndex, int userIndex, const uint8_t* key, int keyLength) {
  PinpadDriverOps* ops = g_pinpadOps.load();
  if (ops == nullptr) return -1;
  return ops->pinpad_update_user_key(masterIndex, userIndex, key, keyLength);
}

int native_pinpad_update_master_key(int index, const uint8_t* key, int keyLength, const uint8_t* checkValue,
                                    int checkLength) {
  PinpadDriverOps* ops = g_pinpadOps.load();
  if (ops == nullptr) return -1;
  return ops->pinpad_update_master_key(index, key, keyLength, checkValue, checkLength);
}

int native_pinpad_set_pinblock_callback(PinpadKeyEventCallback callback) {
  PinpadDriverOps* ops = g_pinpadOps.load();
  // A null callback is dropped here, so this call cannot unregister an earlier one.
  if (ops != nullptr && callback != nullptr && ops->pinpad_set_pinblock_callback != nullptr) {
    ops->pinpad_set_pinblock_callback(callback);
  }
  return PINPAD_SETTER_RESULT;
}

int native_pinpad_set_flag_allow_bypass_pin(int allow) {
  PinpadDriverOps* ops = g_pinpadOps.load();
  if (ops != nullptr && ops->pinpad_set_flag_allow_bypass_pin != nullptr) {
    ops->pinpad_set_flag_allow_bypass_pin(allow);
  }
  return PINPAD_SETTER_RESULT;
}

}  // extern "C"
