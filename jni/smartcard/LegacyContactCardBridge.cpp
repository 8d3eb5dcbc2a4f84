// libjni_brimsart_smartcard: the contact reader and its memory cards for the older Java classes. The
// first open binds the driver library and further opens share the binding; the last close releases
// it. Reader events go to Java at once, from the driver's thread.

#include "common/BridgeResult.h"
#include "common/CallbackEnv.h"
#include "common/HalLog.h"
#include "common/JniPin.h"
#include "common/Registration.h"
#include "smartcard/LegacyDriverLibrary.h"
#include "smartcard/LegacySmartCardDriverOps.h"

#include <dlfcn.h>
#include <pthread.h>

#include <mutex>
#include <new>

// Connects Java calls to a driver library that is bound on demand. open builds the function table
// in g_smartCard and gives the driver a notifier; the card natives then fetch their function from
// that table and return a bridge code when the table or the function is absent. g_openCount
// decides when the table, the library and the callback class may go, while the two queries load
// the library for themselves. Events travel the other way, from the notifier through g_callback to
// a static Java method. On load, one of two method tables is registered, depending on which class
// accepts it.
#define BRIDGE_EXPORT __attribute__((visibility("default")))

extern "C" {
// 1 when the bound driver offers the extended read (write) function, which is then used.
BRIDGE_EXPORT int method_read = 0;
BRIDGE_EXPORT int method_write = 0;
// Taken by close for the teardown of the binding.
BRIDGE_EXPORT pthread_mutex_t pthread_mute = PTHREAD_MUTEX_INITIALIZER;
}

namespace {

using jni_scaffold::ByteArrayPin;
using legacy_bridge::bindFunction;
using legacy_bridge::SmartCardDriverOps;

// Serves twice, each time paired with the fallback name: for registering the natives and for
// finding the class that receives callBack.
const char kPrimaryClass[] = "com/brimsart/jniinterface/SmartCardInterface";
const char kFallbackClass[] = "com/tolvexan/internal/jniinterface/SmartCardInterface";

// Set by bindDriver and cleared by releaseBinding. While it is non-null, open skips the binding
// and goes straight to the driver.
SmartCardDriverOps* g_smartCard = nullptr;
// Successful opens not yet matched by a close; a failed open does not raise it.
int g_openCount = 0;
// Refreshed by each open, because the notifier is given no JNIEnv and needs the virtual machine to
// obtain one.
JavaVM* g_javaVM = nullptr;
legacy_bridge::CallbackTarget g_callback;
// Keeps the callback class alive while a driver thread calls into Java; recursive so that a Java
// callback may itself close the reader.
std::recursive_mutex g_callbackLock;

// Runs on whatever thread the driver uses. The first argument is the table that open passed; it is
// ignored, since the Java target comes from g_callback.
void keyevent_notifier(void*, int slot, int event) {
  hal_sys_error("+keyevent_notifier(%d, %d)", slot, event);
  {
    std::lock_guard<std::recursive_mutex> lock(g_callbackLock);
    // Declared after the lock and therefore destroyed before it, so the environment is given up
    // while the callback class is still protected.
    jni_scaffold::CallbackEnv callbackEnv(g_javaVM);
    JNIEnv* env = callbackEnv.env();
    // Without an environment or a bound class the event is dropped; nothing keeps it for later.
    if (env != nullptr && g_callback.cls != nullptr) {
      env->CallStaticVoidMethod(g_callback.cls, g_callback.method, slot, event);
      // A throwing Java callback must not leave its exception on the driver's thread.
      if (env->ExceptionCheck()) env->ExceptionClear();
    }
  }
  hal_sys_info("-keyevent_notifier()");
}

// The binding goes: the class reference, the library, the table.
void releaseBinding(JNIEnv* env) {
  {
    // Waits for a notifier that is busy in Java on another thread, so the class reference is not
    // deleted during its call. The block ends before dlclose, so the lock is not held while the
    // library is unloaded.
    std::lock_guard<std::recursive_mutex> lock(g_callbackLock);
    legacy_bridge::releaseCallbackTarget(env, g_callback);
  }
  if (g_smartCard != nullptr) {
    // The only copy of the handle is in the table, so the library is closed before the table is
    // deleted.
    if (g_smartCard->library != nullptr) dlclose(g_smartCard->library);
    delete g_smartCard;
    g_smartCard = nullptr;
  }
}

// Binds the driver's functions into a new table; the bridge error code when that fails, with what
// this binding created released again.
int bindDriver(JNIEnv* env) {
  void* library = dlopen(legacy_bridge::kDriverLibraryPath, RTLD_LAZY);
  if (library == nullptr) {
    const char* why = dlerror();
    hal_sys_error("%s\n", why ? why : "");
    return BRIDGE_ERR_LOAD_LIBRARY;
  }
  auto* ops = new (std::nothrow) SmartCardDriverOps{};
  if (ops == nullptr) {
    dlclose(library);
    return BRIDGE_ERR_LOAD_LIBRARY;
  }
  ops->library = library;
  // Published before the symbols are resolved, because releaseBinding works on the global and must
  // be able to undo a binding that stopped halfway.
  g_smartCard = ops;
  // The auto& parameter lets one lambda fill fields of different function types. It differs from
  // optional only in the log level; what a miss means is decided by how the result is used.
  const auto required = [&](const char* name, auto& slot) {
    if (bindFunction(library, name, slot)) return true;
    hal_sys_error("can't find %s", name);
    return false;
  };
  const auto optional = [&](const char* name, auto& slot) {
    if (bindFunction(library, name, slot)) return true;
    hal_sys_info("can't find %s", name);
    return false;
  };
  // The && chain stops at the first missing name, so the log shows one symbol even when several
  // are absent.
  bool complete = required("smart_card_open", ops->smart_card_open) &&
                  required("smart_card_close", ops->smart_card_close) &&
                  required("smart_card_power_on", ops->smart_card_power_on) &&
                  required("smart_card_power_off", ops->smart_card_power_off) &&
                  required("smart_card_set_slot_info", ops->smart_card_set_slot_info) &&
                  required("smart_card_transmit", ops->smart_card_transmit) &&
                  required("smart_card_mc_verify_data", ops->smart_card_mc_verify_data);
  // The older read function is looked up only when the extended one is missing. With
  // smart_card_mc_read_E found, method_read is 1 and the older field stays unbound; without it,
  // method_read is 0 and smart_card_mc_read becomes mandatory.
  if (complete) {
    method_read = optional("smart_card_mc_read_E", ops->smart_card_mc_read_E) ? 1 : 0;
    complete = method_read == 1 || required("smart_card_mc_read", ops->smart_card_mc_read);
  }
  // The same choice for writing, made independently, so a driver may end up with the extended read
  // and the older write.
  if (complete) {
    method_write = optional("smart_card_mc_write_E", ops->smart_card_mc_write_E) ? 1 : 0;
    complete = method_write == 1 || required("smart_card_mc_write", ops->smart_card_mc_write);
  }
  if (!complete) return BRIDGE_ERR_NO_SYMBOL;  // the caller's clean-up releases the table
  // A miss among these three does not fail the binding. The natives that need them find out
  // through boundFunction and return BRIDGE_ERR_NO_SYMBOL.
  optional("smart_card_set_card_info", ops->smart_card_set_card_info);
  optional("smart_card_touch", ops->smart_card_touch);
  optional("smart_card_mc_verify_data_E", ops->smart_card_mc_verify_data_E);
  legacy_bridge::CallbackTarget target;
  // The signature takes two ints and returns nothing, matching the slot and event that the
  // notifier passes. A failure is cleaned up here, because open returns at once on this code.
  if (!legacy_bridge::findCallbackTarget(env, kPrimaryClass, kFallbackClass, "callBack", "(II)V", target)) {
    releaseBinding(env);
    return BRIDGE_ERR_LOAD_LIBRARY;
  }
  // The target was looked up in a local first, so the lock covers no more than the copy that
  // notifiers can see.
  std::lock_guard<std::recursive_mutex> lock(g_callbackLock);
  g_callback = target;
  return 0;
}

jint native_smart_card_open(JNIEnv* env, jclass, jint slot) {
  hal_sys_info("+ native_smart_card_open, nSlotIndex = %d\n", slot);
  env->GetJavaVM(&g_javaVM);
  // Marks a table that already exists: the value passes the test before the driver call and is
  // then replaced by the driver's result.
  int result = BRIDGE_ERR_ALREADY_OPEN;
  if (g_smartCard == nullptr) {
    result = bindDriver(env);
    // Needs no clean-up, since each path in bindDriver that gives this code leaves g_smartCard
    // null.
    if (result == BRIDGE_ERR_LOAD_LIBRARY) return result;
  }
  // After BRIDGE_ERR_NO_SYMBOL the table exists but is incomplete, so smart_card_open itself may
  // be null and must not be called.
  if (g_smartCard != nullptr && result != BRIDGE_ERR_NO_SYMBOL) {
    result = g_smartCard->smart_card_open(slot, keyevent_notifier, g_smartCard);
    if (result >= 0) {
      ++g_openCount;
      hal_sys_info("- native_smart_card_open, result = %d", result);
      return result;
    }
  }
  hal_sys_info("smart_card_open_clean");
  hal_sys_info("COUNTS = %d ", g_openCount);
  // The binding goes only when no other open relies on it. With a count of 1 and a second open
  // failing with -5, the table stays and -5 is returned; with a count of 0, the table just built
  // is released.
  if (g_openCount < 1) releaseBinding(env);
  hal_sys_info("- native_smart_card_open, result = %d", result);
  return result;
}

jint native_smart_card_close(JNIEnv* env, jclass, jint handle) {
  hal_sys_info("+ native_smart_card_close, handle = %d", handle);
  pthread_mutex_lock(&pthread_mute);
  SmartCardDriverOps* ops = g_smartCard;
  if (ops == nullptr || ops->smart_card_close == nullptr) {
    pthread_mutex_unlock(&pthread_mute);
    return ops == nullptr ? BRIDGE_ERR_NOT_OPENED : BRIDGE_ERR_NO_SYMBOL;
  }
  // Called before any teardown, because the function lives in the library that releaseBinding may
  // unload. The result is kept for the return, and ops must not be used after the release.
  int r = ops->smart_card_close(handle);
  // The count falls whatever the driver returned. After two opens it is 2: the first close leaves
  // 1 and keeps the binding, the second reaches 0 and releases it.
  if (--g_openCount <= 0) {
    hal_sys_info("native_smart_card_close, delete");
    // Keeps a surplus close from leaving a negative count, which would make a later successful
    // open look like none.
    g_openCount = 0;
    releaseBinding(env);
  }
  pthread_mutex_unlock(&pthread_mute);
  hal_sys_info("- native_smart_card_close, result= %d", r);
  return r;
}

// The two queries work without an open reader: they take a reference of the library for the call.
template <typename FnPtr, typename Call>
int callWithoutBinding(const char* name, Call call) {
  // dlopen counts references, so the dlclose at the end drops only this one, and a reader that is
  // open keeps the library loaded. The call has to finish first, as the function's code belongs to
  // the library.
  void* library = dlopen(legacy_bridge::kDriverLibraryPath, RTLD_LAZY);
  if (library == nullptr) {
    const char* why = dlerror();
    hal_sys_error("%s\n", why ? why : "");
    return BRIDGE_ERR_LOAD_LIBRARY;
  }
  FnPtr function = nullptr;
  if (!bindFunction(library, name, function)) {
    hal_sys_error("can't find %s", name);
    dlclose(library);
    return BRIDGE_ERR_NO_SYMBOL;
  }
  int r = call(function);
  dlclose(library);
  return r;
}

jint native_smart_card_query_max_number(JNIEnv*, jclass) {
  hal_sys_info("+ native_smart_card_query_max_number");
  // decltype takes the pointer type from the table's field, so the query and the table cannot
  // disagree about the signature.
  int r = callWithoutBinding<decltype(SmartCardDriverOps::smart_card_query_max_number)>(
      "smart_card_query_max_number", [](auto function) { return function(); });
  // The two bridge codes were already logged where they arose, so the result line is kept for
  // answers from the driver.
  if (r != BRIDGE_ERR_LOAD_LIBRARY && r != BRIDGE_ERR_NO_SYMBOL) {
    hal_sys_info("- native_smart_card_query_max_number, result = %d", r);
  }
  return r;
}

jint native_smart_card_query_presence(JNIEnv*, jclass, jint slot) {
  hal_sys_info("+ native_smart_card_query_presence");
  // The lambda captures the slot, which lets the shared helper call functions with different
  // parameters.
  int r = callWithoutBinding<decltype(SmartCardDriverOps::smart_card_query_presence)>(
      "smart_card_query_presence", [slot](auto function) { return function(slot); });
  if (r != BRIDGE_ERR_LOAD_LIBRARY && r != BRIDGE_ERR_NO_SYMBOL) {
    hal_sys_info("-native_smart_card_query_presence, result = %d", r);
  }
  return r;
}

// The bound function a native calls, or the bridge code for an unbound bridge or a missing function.
template <typename FnPtr>
int boundFunction(FnPtr SmartCardDriverOps::*member, FnPtr& function) {
  // Zero means function is ready to call; any other value is the code the native must return,
  // which is why callers name it refused.
  if (g_smartCard == nullptr) return BRIDGE_ERR_NOT_OPENED;
  function = g_smartCard->*member;
  return function != nullptr ? 0 : BRIDGE_ERR_NO_SYMBOL;
}

// Java bytes are signed while the driver takes uint8_t; the cast changes the type and leaves the
// bits alone.
uint8_t* bytes(const ByteArrayPin& pin) { return reinterpret_cast<uint8_t*>(pin.data()); }

// A native without arrays: the bound function with the handle and the given arguments, between its
// entry log (the text, then the handle) and its result log (the text, then the result).
template <typename FnPtr, typename... Args>
int forward(FnPtr SmartCardDriverOps::*member, const char* entry, const char* result, jint handle, Args... args) {
  FnPtr function = nullptr;
  // A refusal returns before the entry log, so an entry line in the log means that the driver
  // function was present.
  if (int refused = boundFunction(member, function)) return refused;
  // The text is an argument and not the format, so a percent sign in it would be printed as it
  // stands.
  hal_sys_info("%s%d", entry, handle);
  int r = function(handle, args...);
  hal_sys_info("%s%d", result, r);
  return r;
}

jint native_smart_card_set_card_info(JNIEnv*, jclass, jint handle, jint a, jint b) {
  // The member pointer selects the table field, and a and b reach the driver unchanged and in the
  // same order.
  return forward(&SmartCardDriverOps::smart_card_set_card_info, "+ native_smart_card_set_card_info, handle = ",
                 "- native_smart_card_set_card_info, result= ", handle, a, b);
}

jint native_smart_card_power_on(JNIEnv* env, jclass, jint handle, jbyteArray atr, jobject slotInfo) {
  decltype(SmartCardDriverOps::smart_card_power_on) function = nullptr;
  if (int refused = boundFunction(&SmartCardDriverOps::smart_card_power_on, function)) return refused;
  hal_sys_info("+ native_smart_card_power_on, handle = %d", handle);
  SmartCardSlotInfoRecord record{};
  ByteArrayPin pin(env, atr);
  // Goes in as the room in the array and comes back as the length the driver reports, which
  // becomes the result on success.
  int length = pin.length();
  int r = function(handle, bytes(pin), &length, &record);
  // A failed copy of the slot details replaces the driver's success with -1, so Java then gets no
  // length.
  if (r >= 0 && !writeSlotInfo(env, slotInfo, record)) r = -1;
  const int result = r < 0 ? r : length;
  hal_sys_info("- native_smart_card_power_on, result= %d", result);
  return result;
}

jint native_smart_card_power_off(JNIEnv*, jclass, jint handle) {
  return forward(&SmartCardDriverOps::smart_card_power_off, "+ native_smart_card_power_off, handle = ",
                 "- native_smart_card_power_off, result= ", handle);
}

jint native_smart_card_set_slot_info(JNIEnv* env, jclass, jint handle, jobject slotInfo) {
  decltype(SmartCardDriverOps::smart_card_set_slot_info) function = nullptr;
  if (int refused = boundFunction(&SmartCardDriverOps::smart_card_set_slot_info, function)) return refused;
  hal_sys_info("+ native_smart_card_set_slot_info, handle = %d", handle);
  SmartCardSlotInfoRecord record{};
  // Stays the result when the Java object cannot be read, in which case the driver is not called.
  int r = BRIDGE_ERR_LOAD_LIBRARY;
  if (readSlotInfo(env, slotInfo, record)) r = function(handle, &record);
  hal_sys_info("- native_smart_card_set_slot_info, result= %d", r);
  return r;
}

// The whole command array is sent; the response array's length is the capacity.
jint native_smart_card_transmit(JNIEnv* env, jclass, jint handle, jbyteArray command, jbyteArray response) {
  decltype(SmartCardDriverOps::smart_card_transmit) function = nullptr;
  if (int refused = boundFunction(&SmartCardDriverOps::smart_card_transmit, function)) return refused;
  hal_sys_info("+ native_smart_card_transmit, handle = %d", handle);
  ByteArrayPin cmd(env, command);
  ByteArrayPin rsp(env, response);
  // With a 258-byte response array the driver is told 258; if it stores 2 bytes and sets length to
  // 2, Java receives 2 and must ignore the rest of the array.
  int length = rsp.length();
  int r = function(handle, bytes(cmd), cmd.length(), bytes(rsp), &length);
  const int result = r < 0 ? r : length;
  hal_sys_info("- native_smart_card_transmit, result= %d", result);
  return result;
}

// Read and write use the extended driver function when the binding found it; the older one takes
// the card type as one byte.
using MemoryFn = int (*)(int, int, uint8_t*, int, uint8_t);
using MemoryFnE = int (*)(int, int, uint8_t*, int, int);
// older and extendedFn name a pair of table fields, so one body serves both reading and writing.
// method is the flag that bindDriver recorded for that same pair.
int forwardMemory(JNIEnv* env, MemoryFn SmartCardDriverOps::*older, MemoryFnE SmartCardDriverOps::*extendedFn,
                  int method, const char* entry, const char* result, jint handle, jint address, jbyteArray buffer,
                  jint type) {
  SmartCardDriverOps* ops = g_smartCard;
  if (ops == nullptr) return BRIDGE_ERR_NOT_OPENED;
  // Both the flag and the pointer must agree. Otherwise the older function is used, and the call
  // is refused if that one is unbound too.
  const bool extended = method == 1 && ops->*extendedFn != nullptr;
  if (!extended && ops->*older == nullptr) return BRIDGE_ERR_NO_SYMBOL;
  hal_sys_info("%s%d", entry, handle);
  ByteArrayPin pin(env, buffer);
  // Both forms get the whole array, with its length as the byte count. The older form keeps only
  // the low 8 bits of type: 260, or 0x104, arrives as 4, while the extended form receives 260.
  int r = extended ? (ops->*extendedFn)(handle, address, bytes(pin), pin.length(), type)
                   : (ops->*older)(handle, address, bytes(pin), pin.length(), static_cast<uint8_t>(type));
  hal_sys_info("%s%d", result, r);
  return r;
}

jint native_smart_card_mc_read(JNIEnv* env, jclass, jint handle, jint address, jbyteArray buffer, jint type) {
  // method_read is read at each call, so the choice follows the latest binding.
  return forwardMemory(env, &SmartCardDriverOps::smart_card_mc_read, &SmartCardDriverOps::smart_card_mc_read_E,
                       method_read, "+ native_smart_card_mc_read(), handle = ",
                       "- native_smart_card_mc_read(), result = ", handle, address, buffer, type);
}

jint native_smart_card_mc_write(JNIEnv* env, jclass, jint handle, jint address, jbyteArray buffer, jint type) {
  return forwardMemory(env, &SmartCardDriverOps::smart_card_mc_write, &SmartCardDriverOps::smart_card_mc_write_E,
                       method_write, "+ native_smart_card_mc_write(), handle = ",
                       "- native_smart_card_mc_write() ,result = ", handle, address, buffer, type);
}

jint native_smart_card_mc_verify_data(JNIEnv* env, jclass, jint handle, jbyteArray data) {
  decltype(SmartCardDriverOps::smart_card_mc_verify_data) function = nullptr;
  if (int refused = boundFunction(&SmartCardDriverOps::smart_card_mc_verify_data, function)) return refused;
  hal_sys_info("+ native_smart_card_mc_verify_data(), handle = %d", handle);
  ByteArrayPin pin(env, data);
  // The array's own length is passed, so Java must size the array to exactly the data to be
  // verified.
  int r = function(handle, bytes(pin), pin.length());
  hal_sys_info("- native_smart_card_mc_verify_data(),result = %d", r);
  return r;
}

// Depends on an optional symbol, so it can return BRIDGE_ERR_NO_SYMBOL on an open reader for which
// the plain verify works.
jint native_smart_card_mc_verify_data_E(JNIEnv* env, jclass, jint handle, jbyteArray data, jint value) {
  decltype(SmartCardDriverOps::smart_card_mc_verify_data_E) function = nullptr;
  if (int refused = boundFunction(&SmartCardDriverOps::smart_card_mc_verify_data_E, function)) return refused;
  hal_sys_info("+ native_smart_card_mc_verify_data_E(), handle = %d", handle);
  ByteArrayPin pin(env, data);
  int r = function(handle, bytes(pin), pin.length(), value);
  hal_sys_info("- native_smart_card_mc_verify_data_E(),result = %d", r);
  return r;
}

jint native_smart_card_touch(JNIEnv*, jclass, jint handle) {
  // The symbol is optional as well, so a successful open does not promise that this call is
  // available.
  return forward(&SmartCardDriverOps::smart_card_touch, "+ native_smart_card_touch(), handle = ",
                 "- native_smart_card_touch(),result = ", handle);
}

#define NATIVE(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(fn)}
// RegisterNatives fails when the class does not declare a listed method, so an entry may be added
// only together with its Java declaration.
const JNINativeMethod kPrimaryMethods[] = {
    NATIVE("queryMaxNumber", "()I", native_smart_card_query_max_number),
    NATIVE("queryPresence", "(I)I", native_smart_card_query_presence),
    NATIVE("open", "(I)I", native_smart_card_open),
    NATIVE("close", "(I)I", native_smart_card_close),
    NATIVE("powerOn", "(I[BLcom/brimsart/jniinterface/SmartCardSlotInfo;)I", native_smart_card_power_on),
    NATIVE("powerOff", "(I)I", native_smart_card_power_off),
    NATIVE("setSlotInfo", "(ILcom/brimsart/jniinterface/SmartCardSlotInfo;)I", native_smart_card_set_slot_info),
    NATIVE("transmit", "(I[B[B)I", native_smart_card_transmit),
    NATIVE("read", "(II[BI)I", native_smart_card_mc_read),
    NATIVE("write", "(II[BI)I", native_smart_card_mc_write),
    NATIVE("verify", "(I[B)I", native_smart_card_mc_verify_data),
    NATIVE("verify_extend", "(I[BI)I", native_smart_card_mc_verify_data_E),
    NATIVE("setCardInfo", "(III)I", native_smart_card_set_card_info),
    NATIVE("touch", "(I)I", native_smart_card_touch),
};
// Uses the same functions as the primary table but leaves out verify_extend and touch. A native
// added for both classes has to be entered in both tables.
const JNINativeMethod kFallbackMethods[] = {
    NATIVE("queryMaxNumber", "()I", native_smart_card_query_max_number),
    NATIVE("queryPresence", "(I)I", native_smart_card_query_presence),
    NATIVE("open", "(I)I", native_smart_card_open),
    NATIVE("close", "(I)I", native_smart_card_close),
    NATIVE("powerOn", "(I[BLcom/tolvexan/internal/jniinterface/SmartCardSlotInfo;)I", native_smart_card_power_on),
    NATIVE("powerOff", "(I)I", native_smart_card_power_off),
    NATIVE("setSlotInfo", "(ILcom/tolvexan/internal/jniinterface/SmartCardSlotInfo;)I",
           native_smart_card_set_slot_info),
    NATIVE("transmit", "(I[B[B)I", native_smart_card_transmit),
    NATIVE("read", "(II[BI)I", native_smart_card_mc_read),
    NATIVE("write", "(II[BI)I", native_smart_card_mc_write),
    NATIVE("verify", "(I[B)I", native_smart_card_mc_verify_data),
    NATIVE("setCardInfo", "(III)I", native_smart_card_set_card_info),
};
#undef NATIVE

}  // namespace

extern "C" {

BRIDGE_EXPORT const char* smartcard_get_class_name() { return kPrimaryClass; }
BRIDGE_EXPORT const char* get_class_name_internal() { return kFallbackClass; }

// count must not be null; the table is static and stays owned by the library.
BRIDGE_EXPORT const JNINativeMethod* smartcard_get_methods(int* count) {
  *count = static_cast<int>(sizeof(kPrimaryMethods) / sizeof(kPrimaryMethods[0]));
  return kPrimaryMethods;
}

BRIDGE_EXPORT const JNINativeMethod* get_methods_internal(int* count) {
  *count = static_cast<int>(sizeof(kFallbackMethods) / sizeof(kFallbackMethods[0]));
  return kFallbackMethods;
}

// Fixes the registration form, so both classes are registered in the same way.
BRIDGE_EXPORT int register_class_natives(JNIEnv* env, const char* className, const JNINativeMethod* methods,
                                         int count) {
  return jni_scaffold::registerClassNatives(env, className, methods, count, jni_scaffold::RegisterForm::Found);
}

// Each class name has a table of its own, with the slot-information class of its package.
BRIDGE_EXPORT int register_module_natives(JNIEnv* env) {
  int count = 0;
  const JNINativeMethod* methods = smartcard_get_methods(&count);
  // A nonzero result ends the search, so the fallback class is tried only when the primary one
  // yields 0.
  if (int r = register_class_natives(env, smartcard_get_class_name(), methods, count)) return r;
  // A failed class lookup or registration leaves a Java exception pending, and the second attempt
  // must not start with one. An exception from that second attempt is not cleared here.
  env->ExceptionClear();
  methods = get_methods_internal(&count);
  return register_class_natives(env, get_class_name_internal(), methods, count);
}

BRIDGE_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  // register_module_natives goes in as a callback, which leaves the choice between the two classes
  // to this library and not to the shared loading code.
  return jni_scaffold::onLoadOlder(vm, "JNI_OnLoad(), failed in GetEnv()", "jni/smartcard/smart_card_jni_register",
                                   60, register_module_natives);
}

}  // extern "C"
