// libjni_brimsart_pinpad: the PIN pad for the older Java classes (com/brimsart/jniinterface/
// PINPadInterface, else com/tolvexan/internal/jniinterface/PINPadInterface), straight through the
// driver library at its fixed path, bound while the PIN pad is open. Failures of the bridge itself are
// the BRIDGE_ERR_* codes; everything else is the driver's result. Key events go back to the class's
// static pinpadCallback on the driver's thread. PINs, PIN blocks, keys and cipher buffers are never
// logged.

#include "common/BridgeResult.h"
#include "common/CallbackClass.h"
#include "common/CallbackEnv.h"
#include "common/DriverSlots.h"
#include "common/HalLog.h"
#include "common/JniPin.h"
#include "common/Registration.h"
#include "pinpad/LegacyPinpadDriverOps.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <new>

// Keeps a symbol visible to the dynamic linker even when the library is built with hidden
// visibility as the default.
#define BRIDGE_EXPORT __attribute__((visibility("default")))

extern "C" {
// Both the registration and the later callback lookup read this pointer, so they start from the
// same class name.
BRIDGE_EXPORT const char* g_pJNIREG_CLASS = "com/brimsart/jniinterface/PINPadInterface";
// Initialised statically, so it can be locked without any set-up call having run first.
BRIDGE_EXPORT pthread_mutex_t pthread_mute = PTHREAD_MUTEX_INITIALIZER;
}

namespace {

using jni_scaffold::ByteArrayPin;
using jni_scaffold::DriverSlot;
using Ops = legacy::PinpadDriverOps;

// Tried second, both when the natives are registered and when the callback class is looked up.
const char* const kInternalClass = "com/tolvexan/internal/jniinterface/PINPadInterface";
// An absolute path makes dlopen load exactly this file instead of going through the library search
// path.
const char* const kDriverPath = "/system/lib/libtolvexanDriver.so";

// Java serialises open, close and use; only close takes pthread_mute.
Ops* g_pinpad = nullptr;
// Read by the key-event notifier on the driver's thread.
std::atomic<JavaVM*> g_vm{nullptr};
// Stays null until the first setPinblockCallback finds the class; close leaves it in place, so a
// later registration reuses it.
std::atomic<jclass> g_callbackClass{nullptr};  // global reference, kept for the life of the library
// A method ID is valid as long as its class stays loaded, which the global reference above
// ensures.
std::atomic<jmethodID> g_callbackMethod{nullptr};

// Open fails at the first of these that the library lacks, so a native using one of them can rely
// on it whenever the table is published.
const DriverSlot kRequired[] = {
    JNI_DRIVER_SLOT(Ops, pinpad_open),
    JNI_DRIVER_SLOT(Ops, pinpad_close),
    JNI_DRIVER_SLOT(Ops, pinpad_show_text),
    JNI_DRIVER_SLOT(Ops, pinpad_select_key),
    JNI_DRIVER_SLOT(Ops, pinpad_encrypt_string),
    JNI_DRIVER_SLOT(Ops, pinpad_calculate_pin_block),
    JNI_DRIVER_SLOT(Ops, pinpad_calculate_mac),
    JNI_DRIVER_SLOT(Ops, pinpad_update_master_key),
    JNI_DRIVER_SLOT(Ops, pinpad_set_pin_length),
};
// A missing one is logged and its slot stays null; open still succeeds, and the native that needs
// it answers BRIDGE_ERR_NO_SYMBOL when called.
const DriverSlot kOptional[] = {
    JNI_DRIVER_SLOT(Ops, pinpad_get_serial_number),
    JNI_DRIVER_SLOT(Ops, pinpad_update_user_key),
    JNI_DRIVER_SLOT(Ops, pinpad_update_user_key_with_check),
    JNI_DRIVER_SLOT(Ops, pinpad_update_cipher_master_key),
    JNI_DRIVER_SLOT(Ops, pinpad_set_pinblock_callback),
    JNI_DRIVER_SLOT(Ops, pinpad_update_cipher_master_key_E),
    JNI_DRIVER_SLOT(Ops, pinpad_update_user_key_with_check_E),
    JNI_DRIVER_SLOT(Ops, pinpad_set_flag_allow_bypass_pin),
    JNI_DRIVER_SLOT(Ops, pinpad_encrypt_string_with_mode),
};

// Java bytes are signed while the driver takes unsigned ones; the cast reinterprets the same
// memory and changes no bits.
const uint8_t* bytes(const ByteArrayPin& pin) { return reinterpret_cast<const uint8_t*>(pin.data()); }
// The pin is taken by const reference, yet the bytes it points to are writable; use this for
// buffers the driver fills.
uint8_t* mutableBytes(const ByteArrayPin& pin) { return reinterpret_cast<uint8_t*>(pin.data()); }

// The entry and exit lines every native writes: "+ name()" and "- name(),result=%d".
class NativeTrace {
 public:
  // Pass false for entryLine when the native writes an entry line of its own, otherwise the log
  // shows two.
  explicit NativeTrace(const char* name, bool entryLine = true) : name_(name) {
    if (entryLine) hal_sys_info("+ %s()", name_);
  }
  // Not copyable, so one trace object stands for one call of a native.
  NativeTrace(const NativeTrace&) = delete;
  NativeTrace& operator=(const NativeTrace&) = delete;

  // Logs the value and hands it back unchanged, so a native can log and return in one statement.
  // No destructor writes the exit line, so a return that bypasses this method leaves none.
  jint result(int r) const {
    hal_sys_info("- %s(),result=%d", name_, r);
    return r;
  }

 private:
  // Holds the pointer, not a copy, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
};

// The driver function of the open table, or why there is none (BRIDGE_ERR_NOT_OPENED or _NO_SYMBOL).
template <typename Fn>
int bound(Fn Ops::*member, Fn& fn) {
  // With no table there is nothing to read the member from, and fn keeps the value the caller gave
  // it.
  if (g_pinpad == nullptr) return BRIDGE_ERR_NOT_OPENED;
  fn = g_pinpad->*member;
  // Success is 0, so the callers' "if (int why = bound(...))" enters its body just on failure,
  // with the code to return already in why.
  return fn == nullptr ? BRIDGE_ERR_NO_SYMBOL : 0;
}

// A Java length the driver is told to read must lie inside the pinned array.
bool fits(const ByteArrayPin& pin, jint length) { return pin.holds(length); }

// Runs on the driver's thread and receives nothing but two ints, which is why the VM, class and
// method it needs are kept in globals. It packs the low byte of each int into a two-byte Java
// array and passes that to pinpadCallback.
void keyevent_notifier(int a, int b) {
  hal_sys_info("+keyevent_notifier");
  jclass cls = g_callbackClass.load();
  jmethodID method = g_callbackMethod.load();
  // Both are needed for the call, so an event that comes before they are stored is logged and
  // dropped.
  if (cls != nullptr && method != nullptr) {
    // A JNIEnv belongs to one thread, so the one seen by open cannot be used here; this object
    // supplies one for the current thread from the stored VM.
    jni_scaffold::CallbackEnv callback(g_vm.load());
    JNIEnv* env = callback.env();
    jbyteArray array = env != nullptr ? env->NewByteArray(2) : nullptr;
    if (array != nullptr) {
      // Higher bits are dropped and values from 0x80 up turn negative in Java: 0x10D arrives as
      // 13, and 200 arrives as -56.
      const jbyte keys[2] = {static_cast<jbyte>(a & 0xFF), static_cast<jbyte>(b & 0xFF)};
      env->SetByteArrayRegion(array, 0, 2, keys);
      env->CallStaticVoidMethod(cls, method, array);
      // A native thread may have no Java frame whose return would free local references, so
      // without this each event could leave an array behind. JNI allows this call while an
      // exception is pending.
      env->DeleteLocalRef(array);
    }
    // An exception of the Java callback must not stay pending on a driver thread.
    if (env != nullptr && env->ExceptionCheck()) {
      // The check stands outside the array block because a failed NewByteArray also leaves an
      // exception pending.
      env->ExceptionDescribe();
      env->ExceptionClear();
    }
  }
  hal_sys_info("-keyevent_notifier");
}

// Loads the driver, binds the required functions, then the optional ones, publishes the table and
// finally opens the device. A missing required function or a negative driver result ends in the
// shared clean-up at the bottom, so a failed open leaves the bridge closed and can be tried again.
jint native_pinpad_open(JNIEnv* env, jclass) {
  hal_sys_info("+ native_pinpad_open()");
  int result = BRIDGE_ERR_ALREADY_OPEN;
  JavaVM* vm = nullptr;
  // The VM is stored before the already-open check, so it is refreshed even by a call that is then
  // refused.
  env->GetJavaVM(&vm);
  g_vm.store(vm);
  // A second load would replace the table pointer and lose the first table and its library handle.
  if (g_pinpad != nullptr) {
    hal_sys_info("-native_pinpad_open(),result=%d", result);
    return result;
  }
  void* library = dlopen(kDriverPath, RTLD_LAZY);
  if (library == nullptr) {
    // dlerror may return null, and passing that to %s would be undefined, hence the empty text in
    // its place.
    const char* why = dlerror();
    hal_sys_error("%s", why != nullptr ? why : "");
    return BRIDGE_ERR_LOAD_LIBRARY;
  }
  // The braces set every slot to null, which is how bound later recognises an optional function
  // that was not found. The nothrow form reports lack of memory as null, since no C++ exception
  // may cross into Java.
  auto* ops = new (std::nothrow) Ops{};
  if (ops == nullptr) {
    // Nothing owns the handle yet, so it has to be released here before returning.
    dlclose(library);
    return BRIDGE_ERR_LOAD_LIBRARY;
  }
  ops->library = library;
  bool complete = true;
  for (const DriverSlot& slot : kRequired) {
    if (jni_scaffold::bindSlot(library, *ops, slot) == nullptr) {
      hal_sys_error("can't find %s", slot.name);
      result = BRIDGE_ERR_NO_SYMBOL;
      // Skips the optional lookups and pinpad_open below; the code set above goes to the clean-up
      // unchanged.
      complete = false;
      break;
    }
  }
  if (complete) {
    for (const DriverSlot& slot : kOptional) {
      if (jni_scaffold::bindSlot(library, *ops, slot) == nullptr) hal_sys_error("can't find %s", slot.name);
    }
    // This lookup and the next one bypass the slot table. The result is logged either way, and a
    // missing function shows up as a null pointer that bound turns into BRIDGE_ERR_NO_SYMBOL.
    ops->pinpad_get_hwserialno = reinterpret_cast<decltype(ops->pinpad_get_hwserialno)>(
        dlsym(library, "pinpad_get_hwserialno"));
    hal_sys_info("find pinpad_get_hwserialno : %p ", reinterpret_cast<void*>(ops->pinpad_get_hwserialno));
    ops->pinpad_get_mac_for_snk = reinterpret_cast<decltype(ops->pinpad_get_mac_for_snk)>(
        dlsym(library, "pinpad_get_mac_for_snk"));
    hal_sys_info("find pinpad_get_mac_for_snk : %p ", reinterpret_cast<void*>(ops->pinpad_get_mac_for_snk));
    // Published before the device is opened; if pinpad_open fails, the clean-up below takes it
    // back.
    g_pinpad = ops;
    result = ops->pinpad_open();
    // Zero and positive results count as open and are returned as they are; a result of -5, for
    // example, falls through to the clean-up and is returned from there.
    if (result >= 0) {
      hal_sys_info("-native_pinpad_open(),result=%d", result);
      return result;
    }
  }
  // Reached with the table unpublished when a required function is missing, or published when
  // pinpad_open failed; clearing g_pinpad suits both.
  hal_sys_info("pinpad_open_clean");
  dlclose(library);
  delete ops;
  g_pinpad = nullptr;
  hal_sys_info("-native_pinpad_open(),result=%d", result);
  return result;
}

// Releases everything open acquired, and returns the driver's answer. The table goes even when
// pinpad_close reports a failure, so a second close then answers BRIDGE_ERR_NOT_OPENED.
jint native_pinpad_close(JNIEnv*, jclass) {
  NativeTrace trace("native_pinpad_close");
  pthread_mutex_lock(&pthread_mute);
  Ops* ops = g_pinpad;
  int result;
  if (ops == nullptr) {
    result = BRIDGE_ERR_NOT_OPENED;
  } else if (ops->pinpad_close == nullptr) {
    result = BRIDGE_ERR_NO_SYMBOL;
  } else {
    // The order matters: pinpad_close is code inside the library, so it must run before dlclose,
    // and the handle is read from the table before the table is deleted.
    result = ops->pinpad_close();
    dlclose(ops->library);
    delete ops;
    g_pinpad = nullptr;
  }
  // Every branch above falls through to this single unlock; an early return added inside would
  // leave the mutex locked for the next close.
  pthread_mutex_unlock(&pthread_mute);
  return trace.result(result);
}

// Length 0 passes a null text, whatever the array holds.
jint native_pinpad_show_text(JNIEnv* env, jclass, jint line, jbyteArray text, jint length, jint flag) {
  NativeTrace trace("native_pinpad_show_text");
  decltype(Ops::pinpad_show_text) fn = nullptr;
  // This function is a required slot, so with a published table it is bound, and a closed PIN pad
  // is the one reason left for failure.
  if (bound(&Ops::pinpad_show_text, fn) != 0) return trace.result(BRIDGE_ERR_NOT_OPENED);
  // Returns before the array is pinned, so Java may pass a null array together with length 0.
  if (length == 0) return trace.result(fn(line, nullptr, 0, flag));
  ByteArrayPin pin(env, text);
  if (!fits(pin, length)) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  // No NUL is added after the bytes; the driver has to go by the length.
  return trace.result(fn(line, reinterpret_cast<const char*>(pin.data()), length, flag));
}

jint native_pinpad_select_key(JNIEnv*, jclass, jint a, jint b, jint c, jint d) {
  NativeTrace trace("native_pinpad_select_key");
  decltype(Ops::pinpad_select_key) fn = nullptr;
  if (int why = bound(&Ops::pinpad_select_key, fn)) return trace.result(why);
  // The four values reach the driver unchanged and unchecked, so judging their ranges is left to
  // it.
  return trace.result(fn(a, b, c, d));
}

jint native_pinpad_set_pin_length(JNIEnv*, jclass, jint a, jint b) {
  NativeTrace trace("native_pinpad_set_pin_length");
  decltype(Ops::pinpad_set_pin_length) fn = nullptr;
  if (int why = bound(&Ops::pinpad_set_pin_length, fn)) return trace.result(why);
  return trace.result(fn(a, b));
}

jint native_pinpad_encrypt_string(JNIEnv* env, jclass, jbyteArray in, jint inLength, jbyteArray out) {
  NativeTrace trace("native_pinpad_encrypt_string");
  decltype(Ops::pinpad_encrypt_string) fn = nullptr;
  if (int why = bound(&Ops::pinpad_encrypt_string, fn)) return trace.result(why);
  // The pins are locals that last until the native returns, so the pointers taken from them stay
  // usable for the whole driver call.
  ByteArrayPin input(env, in);
  ByteArrayPin output(env, out);
  // The input is limited by the length Java names, the output by the array's own size: inLength 16
  // with a 24-byte out gives the driver 16 and 24.
  if (!fits(input, inLength) || !output.ok()) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  return trace.result(fn(bytes(input), inLength, mutableBytes(output), output.length()));
}

jint native_pinpad_calculate_pin_block(JNIEnv* env, jclass, jbyteArray pan, jint panLength, jbyteArray out,
                                       jint timeoutMs, jint flag) {
  NativeTrace trace("native_pinpad_calculate_pin_block");
  decltype(Ops::pinpad_calculate_pin_block) fn = nullptr;
  if (int why = bound(&Ops::pinpad_calculate_pin_block, fn)) return trace.result(why);
  // An empty account number is refused before any array is pinned, unlike showText, where length 0
  // is a valid request.
  if (panLength == 0) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  ByteArrayPin account(env, pan);
  ByteArrayPin block(env, out);
  if (!fits(account, panLength) || !block.ok()) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  // The timeout and flag are passed through as given, and the capacity is the full size of the out
  // array.
  return trace.result(fn(reinterpret_cast<const char*>(account.data()), panLength, mutableBytes(block),
                         block.length(), timeoutMs, flag));
}

jint native_pinpad_calculate_mac(JNIEnv* env, jclass, jbyteArray data, jint length, jint macFlag,
                                 jbyteArray out) {
  // Writes its own entry line to include the MAC flag, so the trace below is created without one.
  hal_sys_info("+ native_pinpad_calculate_mac,nMACFlag = %d", macFlag);
  NativeTrace trace("native_pinpad_calculate_mac", false);
  decltype(Ops::pinpad_calculate_mac) fn = nullptr;
  if (int why = bound(&Ops::pinpad_calculate_mac, fn)) return trace.result(why);
  ByteArrayPin input(env, data);
  ByteArrayPin output(env, out);
  if (!fits(input, length) || !output.ok()) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  return trace.result(fn(bytes(input), length, macFlag, mutableBytes(output), output.length()));
}

jint native_pinpad_update_user_key(JNIEnv* env, jclass, jint master, jint user, jbyteArray key,
                                   jint keyLength) {
  NativeTrace trace("native_pinpad_update_user_key");
  decltype(Ops::pinpad_update_user_key) fn = nullptr;
  if (int why = bound(&Ops::pinpad_update_user_key, fn)) return trace.result(why);
  ByteArrayPin keyPin(env, key);
  // The binding is checked first, so a closed PIN pad is reported as such even when the key length
  // is wrong too.
  if (!fits(keyPin, keyLength)) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  return trace.result(fn(master, user, bytes(keyPin), keyLength));
}

jint native_pinpad_serial_no(JNIEnv* env, jclass, jbyteArray buffer) {
  NativeTrace trace("native_pinpad_serial_no");
  decltype(Ops::pinpad_get_serial_number) fn = nullptr;
  if (int why = bound(&Ops::pinpad_get_serial_number, fn)) return trace.result(why);
  ByteArrayPin pin(env, buffer);
  if (!pin.ok()) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  // Java passes no length, so the whole array is offered as capacity; the return value is whatever
  // the driver answers.
  return trace.result(fn(mutableBytes(pin), pin.length()));
}

jint native_pinpad_update_user_key_with_check(JNIEnv* env, jclass, jint master, jint user, jbyteArray key,
                                              jint keyLength, jint mode, jbyteArray check, jint checkLength) {
  NativeTrace trace("native_pinpad_update_user_key_with_check");
  decltype(Ops::pinpad_update_user_key_with_check) fn = nullptr;
  if (int why = bound(&Ops::pinpad_update_user_key_with_check, fn)) return trace.result(why);
  ByteArrayPin keyPin(env, key);
  ByteArrayPin checkPin(env, check);
  // Each length is checked against its own array, and one bad pair is enough to stop the call
  // before the driver sees either.
  if (!fits(keyPin, keyLength) || !fits(checkPin, checkLength)) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  return trace.result(fn(master, user, bytes(keyPin), keyLength, mode, bytes(checkPin), checkLength));
}

jint native_pinpad_update_master_key(JNIEnv* env, jclass, jint index, jbyteArray key, jint keyLength,
                                     jbyteArray check, jint checkLength) {
  NativeTrace trace("native_pinpad_update_master_key");
  decltype(Ops::pinpad_update_master_key) fn = nullptr;
  if (int why = bound(&Ops::pinpad_update_master_key, fn)) return trace.result(why);
  ByteArrayPin keyPin(env, key);
  ByteArrayPin checkPin(env, check);
  if (!fits(keyPin, keyLength) || !fits(checkPin, checkLength)) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  // Key and check value travel as two pointer and length pairs; unlike the user-key variant there
  // is no mode between them.
  return trace.result(fn(index, bytes(keyPin), keyLength, bytes(checkPin), checkLength));
}

// Finds the static Java method, stores it for keyevent_notifier and then registers that notifier
// with the driver. The PIN pad must be open, as the driver function comes from the bound table.
jint native_pinpad_set_pinblock_callback(JNIEnv* env, jclass) {
  NativeTrace trace("native_pinpad_set_pinblock_callback");
  decltype(Ops::pinpad_set_pinblock_callback) fn = nullptr;
  if (int why = bound(&Ops::pinpad_set_pinblock_callback, fn)) return trace.result(why);
  // The lookup runs once: after a success the reference is reused, while a failed lookup leaves
  // null and is tried again on the next call.
  if (g_callbackClass.load() == nullptr) {
    g_callbackClass.store(jni_scaffold::findCallbackClass(env, g_pJNIREG_CLASS, kInternalClass));
  }
  jclass cls = g_callbackClass.load();
  // The signature is a static void method taking one byte array, matching the two-byte array the
  // notifier builds.
  jmethodID method = cls != nullptr ? env->GetStaticMethodID(cls, "pinpadCallback", "([B)V") : nullptr;
  if (method == nullptr) {
    // A failed method lookup leaves a NoSuchMethodError pending; it is cleared so that Java gets
    // the -3 below as a result and no exception.
    env->ExceptionClear();
    return trace.result(-3);
  }
  // Stored before the driver learns of the notifier, so an event that arrives during registration
  // already finds its target.
  g_callbackMethod.store(method);
  int r = fn(keyevent_notifier);
  if (r < 0) {
    hal_sys_error("errot in excute callback\n");
    // Any negative driver result becomes -1 here, so Java can tell it from the -3 of a failed
    // lookup but does not see the driver's own code.
    return trace.result(-1);
  }
  // Success writes its own exit line, with spaces around the equals sign, instead of going through
  // the trace.
  hal_sys_info("- native_pinpad_set_pinblock_callback(),result = %d", r);
  return r;
}

jint native_pinpad_update_cipher_master_key(JNIEnv* env, jclass, jint index, jbyteArray key, jint keyLength,
                                            jbyteArray check, jint checkLength) {
  NativeTrace trace("native_pinpad_update_cipher_master_key");
  decltype(Ops::pinpad_update_cipher_master_key) fn = nullptr;
  // Takes the same arguments as the plain master-key update, but this slot is optional, so
  // BRIDGE_ERR_NO_SYMBOL is possible on an open PIN pad.
  if (int why = bound(&Ops::pinpad_update_cipher_master_key, fn)) return trace.result(why);
  ByteArrayPin keyPin(env, key);
  ByteArrayPin checkPin(env, check);
  if (!fits(keyPin, keyLength) || !fits(checkPin, checkLength)) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  return trace.result(fn(index, bytes(keyPin), keyLength, bytes(checkPin), checkLength));
}

jint native_pinpad_update_user_key_with_check_E(JNIEnv* env, jclass, jint master, jint user, jbyteArray key,
                                                jint keyLength, jint mode, jbyteArray check, jint checkLength,
                                                jint extra) {
  NativeTrace trace("native_pinpad_update_user_key_with_check_E");
  decltype(Ops::pinpad_update_user_key_with_check_E) fn = nullptr;
  if (int why = bound(&Ops::pinpad_update_user_key_with_check_E, fn)) return trace.result(why);
  ByteArrayPin keyPin(env, key);
  ByteArrayPin checkPin(env, check);
  if (!fits(keyPin, keyLength) || !fits(checkPin, checkLength)) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  // Same checks and argument order as the variant without the suffix, with extra appended last and
  // passed on unchecked.
  return trace.result(fn(master, user, bytes(keyPin), keyLength, mode, bytes(checkPin), checkLength, extra));
}

jint native_pinpad_update_cipher_master_key_E(JNIEnv* env, jclass, jint index, jbyteArray key, jint keyLength,
                                              jbyteArray check, jint checkLength, jint extra) {
  NativeTrace trace("native_pinpad_update_cipher_master_key_E");
  decltype(Ops::pinpad_update_cipher_master_key_E) fn = nullptr;
  if (int why = bound(&Ops::pinpad_update_cipher_master_key_E, fn)) return trace.result(why);
  ByteArrayPin keyPin(env, key);
  ByteArrayPin checkPin(env, check);
  if (!fits(keyPin, keyLength) || !fits(checkPin, checkLength)) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  // Only the trailing extra differs from the call without the suffix; the two use separate
  // optional slots, so one may be bound without the other.
  return trace.result(fn(index, bytes(keyPin), keyLength, bytes(checkPin), checkLength, extra));
}

jint native_pinpad_set_flag_allow_bypass_pin(JNIEnv*, jclass, jint flag) {
  NativeTrace trace("native_pinpad_set_flag_allow_bypass_pin");
  decltype(Ops::pinpad_set_flag_allow_bypass_pin) fn = nullptr;
  if (int why = bound(&Ops::pinpad_set_flag_allow_bypass_pin, fn)) return trace.result(why);
  return trace.result(fn(flag));
}

// A null iv reaches the driver as null, whatever the mode.
jint native_pinpad_encrypt_string_with_mode(JNIEnv* env, jclass, jbyteArray in, jbyteArray out, jint mode,
                                            jbyteArray iv, jint ivLength) {
  NativeTrace trace("native_pinpad_encrypt_string_with_mode");
  decltype(Ops::pinpad_encrypt_string_with_mode) fn = nullptr;
  if (int why = bound(&Ops::pinpad_encrypt_string_with_mode, fn)) return trace.result(why);
  ByteArrayPin input(env, in);
  ByteArrayPin output(env, out);
  ByteArrayPin vector(env, iv);
  if (!input.ok() || !output.ok()) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  if (iv != nullptr && !fits(vector, ivLength)) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  return trace.result(fn(bytes(input), input.length(), mutableBytes(output), output.length(), mode,
                         iv != nullptr ? bytes(vector) : nullptr, iv != nullptr ? ivLength : 0));
}

jint native_pinpad_get_hwserialno(JNIEnv* env, jclass, jbyteArray buffer) {
  NativeTrace trace("native_pinpad_get_hwserialno");
  decltype(Ops::pinpad_get_hwserialno) fn = nullptr;
  if (int why = bound(&Ops::pinpad_get_hwserialno, fn)) return trace.result(why);
  ByteArrayPin pin(env, buffer);
  if (!pin.ok()) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  // Written right before the driver call and paired with the line after it, so a log with the
  // first but not the second shows that the call did not return.
  hal_sys_info("+= native_pinpad_get_hwserialno %p ", reinterpret_cast<void*>(fn));
  int r = fn(mutableBytes(pin), pin.length());
  hal_sys_info("-= native_pinpad_get_hwserialno");
  return trace.result(r);
}

jint native_pinpad_get_mac_for_snk(JNIEnv* env, jclass, jbyteArray a, jbyteArray b, jbyteArray c) {
  NativeTrace trace("native_pinpad_get_mac_for_snk");
  decltype(Ops::pinpad_get_mac_for_snk) fn = nullptr;
  if (int why = bound(&Ops::pinpad_get_mac_for_snk, fn)) return trace.result(why);
  ByteArrayPin pa(env, a);
  ByteArrayPin pb(env, b);
  ByteArrayPin pc(env, c);
  // All three arrays must be pinned before the call; each is handed over as writable, with its
  // full length.
  if (!pa.ok() || !pb.ok() || !pc.ok()) return trace.result(BRIDGE_ERR_NULL_ARGUMENT);
  return trace.result(fn(mutableBytes(pa), pa.length(), mutableBytes(pb), pb.length(), mutableBytes(pc),
                         pc.length()));
}

// The casts let the literals fit whether the JNI header declares these fields as char* or const
// char*.
#define NATIVE(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(fn)}
// Each signature must match its function's parameters after JNIEnv and jclass, because the cast to
// void* hides a mismatch from the compiler. For updateMasterKey, "(I[BI[BI)I" stands for int,
// byte[], int, byte[], int, returning int.
const JNINativeMethod kMethods[] = {
    NATIVE("open", "()I", native_pinpad_open),
    NATIVE("close", "()I", native_pinpad_close),
    NATIVE("showText", "(I[BII)I", native_pinpad_show_text),
    NATIVE("selectKey", "(IIII)I", native_pinpad_select_key),
    NATIVE("setPinLength", "(II)I", native_pinpad_set_pin_length),
    NATIVE("encrypt", "([BI[B)I", native_pinpad_encrypt_string),
    NATIVE("calculatePINBlock", "([BI[BII)I", native_pinpad_calculate_pin_block),
    NATIVE("calculateMac", "([BII[B)I", native_pinpad_calculate_mac),
    NATIVE("updateUserKey", "(II[BI)I", native_pinpad_update_user_key),
    NATIVE("getSerialNo", "([B)I", native_pinpad_serial_no),
    NATIVE("updateUserKeyWithCheck", "(II[BII[BI)I", native_pinpad_update_user_key_with_check),
    NATIVE("updateMasterKey", "(I[BI[BI)I", native_pinpad_update_master_key),
    NATIVE("setPinblockCallback", "()I", native_pinpad_set_pinblock_callback),
    NATIVE("updateCipherMasterKey", "(I[BI[BI)I", native_pinpad_update_cipher_master_key),
    NATIVE("updateUserKeyWithCheckE", "(II[BII[BII)I", native_pinpad_update_user_key_with_check_E),
    NATIVE("updateCipherMasterKeyE", "(I[BI[BII)I", native_pinpad_update_cipher_master_key_E),
    NATIVE("setAllowBypassPinFlag", "(I)I", native_pinpad_set_flag_allow_bypass_pin),
    NATIVE("encryptWithMode", "([B[BI[BI)I", native_pinpad_encrypt_string_with_mode),
    NATIVE("getHwserialno", "([B)I", native_pinpad_get_hwserialno),
    NATIVE("getMacForSnk", "([B[B[B)I", native_pinpad_get_mac_for_snk),
};
#undef NATIVE

}  // namespace

extern "C" {

BRIDGE_EXPORT const char* pinpad_get_class_name() { return g_pJNIREG_CLASS; }

BRIDGE_EXPORT const char* get_class_name_internal() { return kInternalClass; }

// Writes the table size through count, which must not be null, and returns the static table, which
// the caller must not free.
BRIDGE_EXPORT const JNINativeMethod* pinpad_get_methods(int* count) {
  *count = static_cast<int>(sizeof(kMethods) / sizeof(kMethods[0]));
  return kMethods;
}

// Found form: a class that exists ends the search, whether or not its registration succeeded.
BRIDGE_EXPORT int register_class_natives(JNIEnv* env, const char* className, const JNINativeMethod* methods,
                                         int count) {
  return jni_scaffold::registerClassNatives(env, className, methods, count, jni_scaffold::RegisterForm::Found);
}

// The primary class name, then the fallback one.
BRIDGE_EXPORT int register_module_natives(JNIEnv* env) {
  int count = 0;
  const JNINativeMethod* methods = pinpad_get_methods(&count);
  // Both rows share one method table, so whichever class is found gets the same natives.
  const jni_scaffold::ClassTable classes[] = {
      {pinpad_get_class_name(), methods, count},
      {get_class_name_internal(), methods, count},
  };
  // The 2 is the number of rows above and has to change with them.
  return jni_scaffold::registerModuleNatives(env, classes, 2, jni_scaffold::RegisterForm::Found);
}

BRIDGE_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  return jni_scaffold::onLoadOlder(vm, "JNI_OnLoad(), failed in GetEnv()", "jni/pinpad/jni_register", 63,
                                   register_module_natives);
}

}  // extern "C"
