// libtolvexan_pinpad: the PIN pad for com/tolvexan/jni/PinPadInterface, straight through the driver
// library, which is bound by name while the PIN pad is open. Key events go back to the class's static
// pinpadCallback on the driver's thread. PINs, PIN blocks, keys and cipher buffers are never logged.

#include "common/CallbackEnv.h"
#include "common/HalLog.h"
#include "common/JniPin.h"
#include "common/Registration.h"
#include "pinpad/PinpadDriverOps.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#define BRIDGE_EXPORT __attribute__((visibility("default")))

extern "C" {
// Names the class in two places that must agree: registration of the natives, and the lookup of
// the static callback method.
BRIDGE_EXPORT const char* g_pJNIREG_CLASS = "com/tolvexan/jni/PinPadInterface";
}

namespace {

using jni_scaffold::ByteArrayPin;

// Shared by a PIN pad that is not open, a refused argument and a failed lookup; a driver result of
// -1 looks the same to Java.
constexpr jint kFailure = -1;

// Set by open once the table is filled and cleared by close; the other natives test it before they
// touch the driver.
PinpadDriverOps* g_pinpad = nullptr;  // null while the PIN pad is not open
// Read by the key-event notifier on the driver's thread.
std::atomic<JavaVM*> g_vm{nullptr};
std::atomic<jclass> g_callbackClass{nullptr};  // global reference, kept for the life of the library
std::atomic<jmethodID> g_callbackMethod{nullptr};
// Held for the whole of open and close, so two threads cannot both load the library or free the
// same table.
pthread_mutex_t g_openMutex = PTHREAD_MUTEX_INITIALIZER;

// Pairs a symbol name with the place of its slot in the table, so that binding is a loop instead
// of one typed assignment per function.
struct DriverName {
  const char* name;
  size_t offset;
};

// The symbol looked up and the table member come from one spelling; renaming the member therefore
// changes the name asked of the driver library.
#define DRIVER_SLOT(fn) {#fn, offsetof(PinpadDriverOps, fn)}
// One missing symbol here makes open fail, so the natives that use these slots call them without a
// null test.
const DriverName kRequired[] = {
    DRIVER_SLOT(pinpad_open),
    DRIVER_SLOT(pinpad_close),
    DRIVER_SLOT(pinpad_show_text),
    DRIVER_SLOT(pinpad_select_key),
    DRIVER_SLOT(pinpad_encrypt_string),
    DRIVER_SLOT(pinpad_encrypt_string_with_mode),
    DRIVER_SLOT(pinpad_calculate_pin_block),
    DRIVER_SLOT(pinpad_update_user_key),
    DRIVER_SLOT(pinpad_update_master_key),
    DRIVER_SLOT(pinpad_set_pin_length),
};
// A missing symbol here is logged and leaves a null slot; open carries on, and each native that
// needs the slot tests it first.
const DriverName kOptional[] = {
    DRIVER_SLOT(pinpad_import_key),
    DRIVER_SLOT(pinpad_get_auth_info),
    DRIVER_SLOT(pinpad_get_mac_for_snk),
    DRIVER_SLOT(pinpad_get_hwserialno),
};
#undef DRIVER_SLOT

// Views a function-pointer slot as void* so that a dlsym result fits whatever the slot's
// signature. This relies on both pointer kinds having the same size and form, as dlsym itself
// does; offset must come from offsetof on the same struct.
void*& slotOf(PinpadDriverOps* ops, size_t offset) {
  return *reinterpret_cast<void**>(reinterpret_cast<char*>(ops) + offset);
}

// Releases the mutex on each early return of open and close. Copying is barred because a second
// destructor would unlock it again.
class OpenLock {
 public:
  OpenLock() { pthread_mutex_lock(&g_openMutex); }
  ~OpenLock() { pthread_mutex_unlock(&g_openMutex); }
  OpenLock(const OpenLock&) = delete;
  OpenLock& operator=(const OpenLock&) = delete;
};

const uint8_t* bytes(const ByteArrayPin& pin) { return reinterpret_cast<const uint8_t*>(pin.data()); }
uint8_t* mutableBytes(const ByteArrayPin& pin) { return reinterpret_cast<uint8_t*>(pin.data()); }

// Driver thread: the low bytes of the two ints, in that order, to the static pinpadCallback([B)V.
void keyevent_notifier(int a, int b) {
  // Both are null until the callback has been set up; an event before that is dropped.
  jclass cls = g_callbackClass.load();
  jmethodID method = g_callbackMethod.load();
  if (cls == nullptr || method == nullptr) return;
  // A JNIEnv belongs to one thread, so it is obtained here through the VM instead of being kept
  // from the registering call.
  jni_scaffold::CallbackEnv callback(g_vm.load());
  JNIEnv* env = callback.env();
  if (env == nullptr) return;
  jbyteArray array = env->NewByteArray(2);
  if (array == nullptr) {
    // A failed allocation leaves an OutOfMemoryError pending, which no Java frame on this thread
    // would pick up.
    env->ExceptionClear();
    return;
  }
  // Only the low 8 bits survive: 0x131 is sent as 0x31. Java bytes are signed, so 0xFF arrives as
  // -1.
  const jbyte keys[2] = {static_cast<jbyte>(a & 0xFF), static_cast<jbyte>(b & 0xFF)};
  env->SetByteArrayRegion(array, 0, 2, keys);
  env->CallStaticVoidMethod(cls, method, array);
  // An exception of the Java callback must not stay pending on a driver thread.
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    env->ExceptionClear();
  }
  // A native thread has no Java frame whose return would free local references, so without this
  // they could pile up with every key event.
  env->DeleteLocalRef(array);
}

jint native_pinpad_open(JNIEnv* env, jclass) {
  OpenLock lock;
  hal_sys_info("native_pinpad_open() is called");
  JavaVM* vm = nullptr;
  env->GetJavaVM(&vm);
  // Stored before the already-open test, and so before any callback can be registered.
  g_vm.store(vm);
  // Opens are not counted: a second one answers 0 without calling the driver, and a single close
  // then ends the session.
  if (g_pinpad != nullptr) return 0;
  hal_sys_info("Do pinpad open");
  void* library = dlopen("libtolvexanDriver.so", RTLD_LAZY);
  if (library == nullptr) {
    // dlerror clears its message when read, so it is called once and kept; the fallback keeps a
    // null away from %s.
    const char* why = dlerror();
    hal_sys_error("%s\n", why ? why : "");
    return kFailure;
  }
  // The empty braces null every slot, and nothrow turns a failed allocation into a null that can
  // be handled by closing the library.
  auto* ops = new (std::nothrow) PinpadDriverOps{};
  if (ops == nullptr) {
    dlclose(library);
    return kFailure;
  }
  // On a missing symbol the table and the library are both released while g_pinpad is still null,
  // so a later open starts afresh.
  for (const DriverName& n : kRequired) {
    void* symbol = dlsym(library, n.name);
    if (symbol == nullptr) {
      hal_sys_error("can't find %s", n.name);
      delete ops;
      dlclose(library);
      return kFailure;
    }
    slotOf(ops, n.offset) = symbol;
  }
  for (const DriverName& n : kOptional) {
    slotOf(ops, n.offset) = dlsym(library, n.name);
    if (slotOf(ops, n.offset) == nullptr) hal_sys_error("can't find %s", n.name);
  }
  // Bound apart from the optional table, so its absence is not logged; setPinblockCallback reports
  // it as -2 instead.
  slotOf(ops, offsetof(PinpadDriverOps, pinpad_set_pinblock_callback)) =
      dlsym(library, "pinpad_set_pinblock_callback");
  ops->library = library;
  // Published only now, with the slots bound and the library handle stored, because close needs
  // that handle.
  g_pinpad = ops;
  int r = ops->pinpad_open();
  hal_sys_info("native_pinpad_open():%d", r);
  return r;
}

jint native_pinpad_close(JNIEnv*, jclass) {
  OpenLock lock;
  hal_sys_info("native_pinpad_close() is called");
  PinpadDriverOps* ops = g_pinpad;
  if (ops == nullptr) return kFailure;
  // The driver's own close must run before dlclose, since its code lives in that library. After
  // dlclose the slots point at nothing usable, so the table is withdrawn and freed.
  int r = ops->pinpad_close();
  dlclose(ops->library);
  g_pinpad = nullptr;
  delete ops;
  hal_sys_info("native_pinpad_close():%d", r);
  return r;
}

// A null text reaches the driver as a null text of length 0, whatever length Java passed.
jint native_pinpad_show_text(JNIEnv* env, jclass, jint line, jbyteArray text, jint length, jint flag) {
  hal_sys_info("native_pinpad_show_text() is called");
  PinpadDriverOps* ops = g_pinpad;
  if (ops == nullptr) return kFailure;
  if (text == nullptr) return ops->pinpad_show_text(line, nullptr, 0, flag);
  ByteArrayPin pin(env, text);
  // Java passes the length separately from the array; a failed check ends the call before the
  // driver sees either.
  if (!pin.holds(length)) return kFailure;
  int r = ops->pinpad_show_text(line, reinterpret_cast<const char*>(pin.data()), length, flag);
  hal_sys_info("native_pinpad_show_text():%d", r);
  return r;
}

// The four numbers go to the driver unchanged; no range is checked here, and the driver's result
// is returned as it is.
jint native_pinpad_select_key(JNIEnv*, jclass, jint keyType, jint masterIndex, jint userIndex,
                              jint algorithm) {
  hal_sys_info("native_pinpad_select_key() is called");
  PinpadDriverOps* ops = g_pinpad;
  if (ops == nullptr) return kFailure;
  int r = ops->pinpad_select_key(keyType, masterIndex, userIndex, algorithm);
  hal_sys_info("native_pinpad_select_key():%d", r);
  return r;
}

// The maximum comes first and the minimum second, here and in the Java signature; swapped
// arguments would compile without complaint.
jint native_pinpad_set_pin_length(JNIEnv*, jclass, jint maxLength, jint minLength) {
  hal_sys_info("native_pinpad_set_pin_length() is called");
  PinpadDriverOps* ops = g_pinpad;
  if (ops == nullptr) return kFailure;
  int r = ops->pinpad_set_pin_length(maxLength, minLength);
  hal_sys_info("native_pinpad_set_pin_length():%d", r);
  return r;
}

jint native_pinpad_encrypt_string(JNIEnv* env, jclass, jbyteArray in, jint inLength, jbyteArray out) {
  hal_sys_info("native_pinpad_encrypt_string() is called");
  PinpadDriverOps* ops = g_pinpad;
  if (ops == nullptr) return kFailure;
  ByteArrayPin input(env, in);
  ByteArrayPin output(env, out);
  // The input is bounded by the length Java gave, while the output capacity is the whole length of
  // the out array.
  if (!input.holds(inLength) || !output.ok()) return kFailure;
  int r = ops->pinpad_encrypt_string(bytes(input), inLength, mutableBytes(output), output.length());
  hal_sys_info("native_pinpad_encrypt_string():%d", r);
  return r;
}

// Mode 0 needs no IV; any other mode does.
jint native_pinpad_encrypt_string_with_mode(JNIEnv* env, jclass, jbyteArray in, jbyteArray out, jint mode,
                                            jbyteArray iv, jint ivLength) {
  hal_sys_info("native_pinpad_encrypt_string_with_mode() is called");
  PinpadDriverOps* ops = g_pinpad;
  if (ops == nullptr) return kFailure;
  if (iv == nullptr && mode != 0) return kFailure;
  ByteArrayPin input(env, in);
  ByteArrayPin output(env, out);
  ByteArrayPin vector(env, iv);
  // There is no input length parameter, so the whole input array is enciphered. The IV pin is
  // judged separately, because a null IV is allowed in mode 0.
  if (!input.ok() || !output.ok()) return kFailure;
  if (iv != nullptr && !vector.holds(ivLength)) return kFailure;
  // A null IV goes down as null with length 0, whatever ivLength Java passed.
  int r = ops->pinpad_encrypt_string_with_mode(bytes(input), input.length(), mutableBytes(output),
                                               output.length(), mode, iv ? bytes(vector) : nullptr,
                                               iv ? ivLength : 0);
  hal_sys_info("native_pinpad_encrypt_string_with_mode():%d", r);
  return r;
}

jint native_pinpad_calculate_pin_block(JNIEnv* env, jclass, jbyteArray pan, jint panLength,
                                       jbyteArray out, jint timeoutMs, jint flag) {
  hal_sys_info("native_pinpad_calculate_pin_block() is called");
  PinpadDriverOps* ops = g_pinpad;
  if (ops == nullptr) return kFailure;
  ByteArrayPin account(env, pan);
  ByteArrayPin block(env, out);
  // A Java array carries no terminating NUL, so panLength alone tells the driver where the PAN
  // ends. The out array's own length serves as the capacity for the block.
  if (!account.holds(panLength) || !block.ok()) return kFailure;
  int r = ops->pinpad_calculate_pin_block(reinterpret_cast<const char*>(account.data()), panLength,
                                          mutableBytes(block), block.length(), timeoutMs, flag);
  hal_sys_info("native_pinpad_calculate_pin_block():%d", r);
  return r;
}

jint native_pinpad_update_user_key(JNIEnv* env, jclass, jint masterIndex, jint userIndex, jbyteArray key,
                                   jint keyLength) {
  hal_sys_info("native_pinpad_update_user_key() is called");
  PinpadDriverOps* ops = g_pinpad;
  if (ops == nullptr) return kFailure;
  // Both indexes pass through unchecked; only the key array and its length are tested here.
  ByteArrayPin pin(env, key);
  if (!pin.holds(keyLength)) return kFailure;
  int r = ops->pinpad_update_user_key(masterIndex, userIndex, bytes(pin), keyLength);
  hal_sys_info("native_pinpad_update_user_key():%d", r);
  return r;
}

jint native_pinpad_update_master_key(JNIEnv* env, jclass, jint index, jbyteArray key, jint keyLength,
                                     jbyteArray check, jint checkLength) {
  hal_sys_info("native_pinpad_update_master_key() is called");
  PinpadDriverOps* ops = g_pinpad;
  if (ops == nullptr) return kFailure;
  ByteArrayPin keyPin(env, key);
  ByteArrayPin checkPin(env, check);
  // The key and its check value must both pass before the driver is called, so a bad check array
  // stops the update before any key reaches the driver.
  if (!keyPin.holds(keyLength) || !checkPin.holds(checkLength)) return kFailure;
  hal_sys_error("Do update_master_key\n");
  int r = ops->pinpad_update_master_key(index, bytes(keyPin), keyLength, bytes(checkPin), checkLength);
  hal_sys_info("native_pinpad_update_master_key():%d", r);
  return r;
}

// Returns -1 when the PIN pad is not open, the class cannot be resolved or the driver refuses, -2
// when the driver lacks the function and -3 when the class has no matching static method.
// Otherwise the driver's non-negative result is passed on.
jint native_pinpad_set_pinblock_callback(JNIEnv* env, jclass) {
  hal_sys_info("native_pinpad_set_pinblock_callback() is called");
  PinpadDriverOps* ops = g_pinpad;
  if (ops == nullptr) return kFailure;
  if (ops->pinpad_set_pinblock_callback == nullptr) return -2;
  // The class is resolved once; later calls, even after a close and a new open, reuse the stored
  // reference.
  if (g_callbackClass == nullptr) {
    jclass cls = env->FindClass(g_pJNIREG_CLASS);
    if (cls == nullptr) {
      // A failed lookup leaves a Java exception pending; uncleared, it would be thrown in the
      // caller in place of the return code.
      env->ExceptionClear();
      hal_sys_error("can't find class %s", g_pJNIREG_CLASS);
      return kFailure;
    }
    // The local reference is valid only on this thread and during this call, whereas the notifier
    // runs on another thread later. The global one also keeps the class loaded, which keeps the
    // method ID valid.
    g_callbackClass.store(static_cast<jclass>(env->NewGlobalRef(cls)));
    env->DeleteLocalRef(cls);
    if (g_callbackClass == nullptr) return kFailure;
  }
  jmethodID method = env->GetStaticMethodID(g_callbackClass.load(), "pinpadCallback", "([B)V");
  if (method == nullptr) {
    env->ExceptionClear();
    return -3;
  }
  // Stored before the driver learns of the notifier, so an event that arrives during registration
  // already finds its class and method.
  g_callbackMethod.store(method);
  hal_sys_error("Do pinpad set_pinblock_callback");
  int r = ops->pinpad_set_pinblock_callback(keyevent_notifier);
  // Any negative driver result is folded into one code: -5 becomes -1, so it cannot be mistaken
  // for the -2 or -3 above.
  if (r < 0) {
    hal_sys_error("error in set callback\n");
    return kFailure;
  }
  return r;
}

jint native_pinpad_get_hwserialno(JNIEnv* env, jclass, jbyteArray buffer) {
  hal_sys_info("native_pinpad_get_hwserialno");
  PinpadDriverOps* ops = g_pinpad;
  // Unlike the callback setup, a missing driver function gives the same -1 here as a PIN pad that
  // is not open.
  if (ops == nullptr || ops->pinpad_get_hwserialno == nullptr) return kFailure;
  ByteArrayPin pin(env, buffer);
  if (!pin.ok()) return kFailure;
  int r = ops->pinpad_get_hwserialno(mutableBytes(pin), pin.length());
  hal_sys_info("native_pinpad_get_hwserialno, result = %d", r);
  return r;
}

jint native_pinpad_get_mac_for_snk(JNIEnv* env, jclass, jbyteArray a, jbyteArray b, jbyteArray c) {
  hal_sys_info("native_pinpad_get_mac_for_snk");
  PinpadDriverOps* ops = g_pinpad;
  if (ops == nullptr || ops->pinpad_get_mac_for_snk == nullptr) return kFailure;
  ByteArrayPin pa(env, a);
  ByteArrayPin pb(env, b);
  ByteArrayPin pc(env, c);
  if (!pa.ok() || !pb.ok() || !pc.ok()) return kFailure;
  // All three arrays are handed over writable and with their full lengths; this function does not
  // pick out one as the output.
  int r = ops->pinpad_get_mac_for_snk(mutableBytes(pa), pa.length(), mutableBytes(pb), pb.length(),
                                      mutableBytes(pc), pc.length());
  hal_sys_info("native_pinpad_get_mac_for_snk, result = %d", r);
  return r;
}

// Bound to the driver's pinpad_import_key. The driver gets the pointer without a length, so the
// caller must size the array to what the driver expects.
jint native_pinpad_import_tmk(JNIEnv* env, jclass, jbyteArray data) {
  hal_sys_info("native_pinpad_import_tmk() is called");
  PinpadDriverOps* ops = g_pinpad;
  if (ops == nullptr || ops->pinpad_import_key == nullptr) return kFailure;
  ByteArrayPin pin(env, data);
  if (!pin.ok()) return kFailure;
  int r = ops->pinpad_import_key(mutableBytes(pin));
  hal_sys_info("native_pinpad_import_tmk ,return %d", r);
  return r;
}

jint native_pinpad_get_auth_info(JNIEnv* env, jclass, jbyteArray data) {
  hal_sys_info("native_pinpad_get_auth_info() is called");
  PinpadDriverOps* ops = g_pinpad;
  if (ops == nullptr || ops->pinpad_get_auth_info == nullptr) return kFailure;
  ByteArrayPin pin(env, data);
  if (!pin.ok()) return kFailure;
  // As with the key import, no length is passed on; the array length appears only in the log line
  // below.
  int r = ops->pinpad_get_auth_info(mutableBytes(pin));
  hal_sys_info("native_pinpad_get_auth_info ,return %d", r);
  hal_sys_info("dataBuf len:%d", static_cast<int>(pin.length()));
  return r;
}

// The casts let string literals fit JNI headers that declare these members as plain char*.
#define NATIVE(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(fn)}
const JNINativeMethod kMethods[] = {
    NATIVE("open", "()I", native_pinpad_open),
    NATIVE("close", "()I", native_pinpad_close),
    NATIVE("setText", "(I[BII)I", native_pinpad_show_text),
    NATIVE("setKey", "(IIII)I", native_pinpad_select_key),
    NATIVE("setPinLength", "(II)I", native_pinpad_set_pin_length),
    NATIVE("encrypt", "([BI[B)I", native_pinpad_encrypt_string),
    NATIVE("encryptWithMode", "([B[BI[BI)I", native_pinpad_encrypt_string_with_mode),
    NATIVE("inputPIN", "([BI[BII)I", native_pinpad_calculate_pin_block),
    NATIVE("updateUserKey", "(II[BI)I", native_pinpad_update_user_key),
    NATIVE("updateMasterKey", "(I[BI[BI)I", native_pinpad_update_master_key),
    NATIVE("setPinblockCallback", "()I", native_pinpad_set_pinblock_callback),
    NATIVE("getHwserialno", "([B)I", native_pinpad_get_hwserialno),
    NATIVE("getMacForSnk", "([B[B[B)I", native_pinpad_get_mac_for_snk),
    NATIVE("importTMK", "([B)I", native_pinpad_import_tmk),
    NATIVE("getAuthInfo", "([B)I", native_pinpad_get_auth_info),
};
#undef NATIVE

}  // namespace

extern "C" {

BRIDGE_EXPORT const char* pinpad_get_class_name() { return g_pJNIREG_CLASS; }

// count must not be null. It is derived from the array, so a new row needs no other change; the
// table is static and must not be freed.
BRIDGE_EXPORT const JNINativeMethod* pinpad_get_methods(int* count) {
  *count = static_cast<int>(sizeof(kMethods) / sizeof(kMethods[0]));
  return kMethods;
}

// Runs when Java loads this library and only registers the natives; the driver library is not
// loaded until open. The result goes back to the VM, which rejects the library if it is not a JNI
// version it supports.
BRIDGE_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  int count = 0;
  const JNINativeMethod* methods = pinpad_get_methods(&count);
  return jni_scaffold::onLoadNewer(vm, "JNI_OnLoad(), failed in GetEnv()", pinpad_get_class_name(),
                                   methods, count);
}

}  // extern "C"
