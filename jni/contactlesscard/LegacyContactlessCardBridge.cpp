// libjni_brimsart_rfcard: the contactless reader and its memory cards for the older Java classes. Open
// binds the driver library and opens the reader in one step; the bridge keeps the reader handle for
// every later native; close closes the reader and releases the binding. Reader events go to Java at
// once, from the driver's thread, with a copy of their data.

#include "common/BridgeResult.h"
#include "common/CallbackEnv.h"
#include "common/HalLog.h"
#include "common/JniPin.h"
#include "common/Registration.h"
#include "contactlesscard/LegacyContactlessDriverOps.h"
#include "smartcard/LegacyDriverLibrary.h"

#include <dlfcn.h>
#include <pthread.h>

#include <mutex>
#include <new>

#define BRIDGE_EXPORT __attribute__((visibility("default")))

extern "C" {
// Second choice of Java class: registration turns to it when kPrimaryClass cannot be found.
BRIDGE_EXPORT const char* g_pJNIREG_CLASS_INTERNAL = "com/tolvexan/internal/jniinterface/RFCardInterface";
// Taken by close for the teardown of the binding.
BRIDGE_EXPORT pthread_mutex_t pthread_mute = PTHREAD_MUTEX_INITIALIZER;
}

namespace {

using jni_scaffold::ByteArrayPin;
using jni_scaffold::IntArrayPin;
using legacy_bridge::bindFunction;
using legacy_bridge::ContactlessDriverOps;

const char kPrimaryClass[] = "com/brimsart/jniinterface/RFCardInterface";

// Non-null means that a binding exists, which is this bridge's test for being open. Open sets it
// before binding the functions, and releaseBinding sets it back to null, so a failed open leaves
// it null.
ContactlessDriverOps* g_pContactlessCard = nullptr;
// Set on each open. A JNIEnv belongs to one thread, so the driver's thread cannot use the one open
// was called with and has to get its own through the VM.
JavaVM* g_javaVM = nullptr;
// The Java class and static method that receive reader events. It is read and changed under
// g_callbackLock, because events come in on the driver's thread.
legacy_bridge::CallbackTarget g_callback;
// Keeps the callback class alive while a driver thread calls into Java; recursive so that a Java
// callback may itself close the reader.
std::recursive_mutex g_callbackLock;

void keyevent_notifier(void*, int event, const uint8_t* data, int length) {
  hal_sys_info("+keyevent_notifier");
  {
    // Held through the whole Java call, so a releaseBinding on another thread waits until the
    // callback has returned before it drops the class.
    std::lock_guard<std::recursive_mutex> lock(g_callbackLock);
    jni_scaffold::CallbackEnv callbackEnv(g_javaVM);
    JNIEnv* env = callbackEnv.env();
    // A null class means that no callback target is installed, and the event is dropped.
    if (env != nullptr && g_callback.cls != nullptr) {
      // Null data or a length of 0 or less becomes an empty array, so the Java method gets an
      // array object and not null. Data with length -1, for example, gives n = 0.
      const jsize n = data != nullptr && length > 0 ? length : 0;
      jbyteArray array = env->NewByteArray(n);
      if (array != nullptr) {
        if (n > 0) env->SetByteArrayRegion(array, 0, n, reinterpret_cast<const jbyte*>(data));
        env->CallStaticVoidMethod(g_callback.cls, g_callback.method, event, array);
        // Local references are freed on their own only when a native returns to Java or its thread
        // detaches. Deleting this one keeps a long-lived driver thread from piling them up.
        env->DeleteLocalRef(array);
      }
      // A throwing Java callback (or a failed allocation) must not leave its exception on the
      // driver's thread.
      if (env->ExceptionCheck()) env->ExceptionClear();
    }
  }
  hal_sys_info("-keyevent_notifier()");
}

// Undoes what open has built: first the callback target, then the library, then the table. It also
// copes with a half-built binding, so the failure paths of open use it as well as close. The
// function pointers are dead once the library is closed, so any driver call has to come before
// this.
void releaseBinding(JNIEnv* env) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_callbackLock);
    legacy_bridge::releaseCallbackTarget(env, g_callback);
  }
  if (g_pContactlessCard != nullptr) {
    // The library handle is kept in the table, so it has to be used before the table is deleted.
    if (g_pContactlessCard->library != nullptr) dlclose(g_pContactlessCard->library);
    delete g_pContactlessCard;
    g_pContactlessCard = nullptr;
  }
}

// Binds the table's functions; 0, or BRIDGE_ERR_NO_SYMBOL for a missing required one. The optional
// chain stops at its first missing name: the functions after it stay unbound.
int bindFunctions(void* library, ContactlessDriverOps& ops) {
  bool complete = true;
  // The slot is a generic reference because the functions differ in type. After the first miss the
  // later calls return at once, so one missing name is logged and nothing more is bound.
  const auto required = [&](const char* name, auto& slot) {
    if (!complete) return;
    complete = bindFunction(library, name, slot);
    if (!complete) hal_sys_info("can't find %s", name);
  };
  required("contactless_card_open", ops.contactless_card_open);
  required("contactless_card_close", ops.contactless_card_close);
  required("contactless_card_search_target_begin", ops.contactless_card_search_target_begin);
  required("contactless_card_search_target_end", ops.contactless_card_search_target_end);
  required("contactless_card_attach_target", ops.contactless_card_attach_target);
  required("contactless_card_transmit", ops.contactless_card_transmit);
  required("contactless_card_detach_target", ops.contactless_card_detach_target);
  required("contactless_card_send_control_command", ops.contactless_card_send_control_command);
  required("contactless_card_mc_verify_pin", ops.contactless_card_mc_verify_pin);
  required("contactless_card_mc_read", ops.contactless_card_mc_read);
  required("contactless_card_mc_write", ops.contactless_card_mc_write);
  if (!complete) return BRIDGE_ERR_NO_SYMBOL;
  // Example: if contactless_card_mc_increment is missing, the three names before it are bound,
  // while increment and the four after it stay null even if the library exports them.
  bool chain = true;
  const auto optional = [&](const char* name, auto& slot) {
    if (!chain) return;
    chain = bindFunction(library, name, slot);
    if (!chain) hal_sys_info("can't find %s", name);
  };
  optional("contactless_card_query_info", ops.contactless_card_query_info);
  optional("contactless_card_mc_read_value", ops.contactless_card_mc_read_value);
  optional("contactless_card_mc_write_value", ops.contactless_card_mc_write_value);
  optional("contactless_card_mc_increment", ops.contactless_card_mc_increment);
  optional("contactless_card_mc_decrement", ops.contactless_card_mc_decrement);
  optional("contactless_card_mc_transfer", ops.contactless_card_mc_transfer);
  optional("contactless_card_mc_restore", ops.contactless_card_mc_restore);
  optional("contactless_card_final_touch_card", ops.contactless_card_final_touch_card);
  // A missing optional function does not fail the open. Its slot is still null from the table's
  // creation, and the native that needs it answers BRIDGE_ERR_NO_SYMBOL.
  return 0;
}

// Builds the binding step by step: library, table, functions, callback target, and the reader
// last, since events can arrive as soon as the driver has opened it. A failure after the table
// exists goes through releaseBinding.
jint native_contactless_card_open(JNIEnv* env, jclass) {
  hal_sys_info("+ native_contactless_card_open");
  env->GetJavaVM(&g_javaVM);
  int result = BRIDGE_ERR_ALREADY_OPEN;
  // A second open is refused and leaves the existing binding as it is; close has to come first.
  if (g_pContactlessCard != nullptr) {
    hal_sys_info("- native_contactless_card_open, result = %d", result);
    return result;
  }
  void* library = dlopen(legacy_bridge::kDriverLibraryPath, RTLD_LAZY);
  if (library == nullptr) {
    const char* why = dlerror();
    hal_sys_info("%s\n", why ? why : "");
    return BRIDGE_ERR_LOAD_LIBRARY;
  }
  // The empty braces zero the table. Slots that are never bound therefore read as null, which is
  // what boundFunction tests for.
  auto* ops = new (std::nothrow) ContactlessDriverOps{};
  if (ops == nullptr) {
    dlclose(library);
    return BRIDGE_ERR_LOAD_LIBRARY;
  }
  // Stored in the global before anything is bound, because releaseBinding finds the table and the
  // library through it when a later step fails.
  g_pContactlessCard = ops;
  ops->library = library;
  result = bindFunctions(library, *ops);
  if (result == 0) {
    hal_sys_info("+ FindClass()");
    // The lookup fills a local, so g_callback changes in one step under the lock, and only after a
    // successful lookup.
    legacy_bridge::CallbackTarget target;
    const bool found = legacy_bridge::findCallbackTarget(env, kPrimaryClass, g_pJNIREG_CLASS_INTERNAL, "callBack",
                                                         "(I[B)V", target);
    hal_sys_info("g_pContactlessCard FindClass()...%p", static_cast<void*>(target.cls));
    hal_sys_info("g_pContactlessCard GetStaticMethodID()...%p", static_cast<void*>(target.method));
    if (!found) {
      releaseBinding(env);
      return BRIDGE_ERR_LOAD_LIBRARY;
    }
    {
      // The target must be in place before the driver's open below, or keyevent_notifier would
      // drop the first events.
      std::lock_guard<std::recursive_mutex> lock(g_callbackLock);
      g_callback = target;
    }
    int error = BRIDGE_ERR_ALREADY_OPEN;
    const int handle = ops->contactless_card_open(keyevent_notifier, ops, &error);
    hal_sys_info("g_pContactlessCard->open ... result is %d", handle);
    // Java gets the driver's error value, not the handle: handle 5 with error 0 stores 5 in the
    // table and returns 0. Handle 0 with error 0 falls through and becomes BRIDGE_ERR_NOT_OPENED,
    // while a negative error is passed on as it is.
    if (handle != 0 && error >= 0) {
      ops->handle = handle;
      hal_sys_info("- native_contactless_card_open, result = %d", error);
      return error;
    }
    // Without a handle the reader is not open, whatever the driver's error value says.
    result = error < 0 ? error : BRIDGE_ERR_NOT_OPENED;
  }
  // Reached when a required function is missing or the reader did not open. The binding is
  // removed, so Java may try open again.
  hal_sys_info("card_open_clean");
  releaseBinding(env);
  hal_sys_info("- native_contactless_card_open, result = %d", result);
  return result;
}

jint native_contactless_card_close(JNIEnv* env, jclass) {
  hal_sys_info("+ native_contactless_card_close()");
  // Two closes cannot overlap: the second waits here, then finds the table gone and answers
  // BRIDGE_ERR_NOT_OPENED.
  pthread_mutex_lock(&pthread_mute);
  ContactlessDriverOps* ops = g_pContactlessCard;
  if (ops == nullptr || ops->contactless_card_close == nullptr) {
    pthread_mutex_unlock(&pthread_mute);
    return ops == nullptr ? BRIDGE_ERR_NOT_OPENED : BRIDGE_ERR_NO_SYMBOL;
  }
  // The driver's close has to run first, because its code lies in the library that releaseBinding
  // unloads. The binding is released whatever r says, so the bridge is closed even after a
  // negative result.
  int r = ops->contactless_card_close(ops->handle);
  releaseBinding(env);
  pthread_mutex_unlock(&pthread_mute);
  hal_sys_info("- native_contactless_card_close(), result = %d", r);
  return r;
}

// The bound function a native calls, or the bridge code for a closed bridge or a missing function.
template <typename FnPtr>
int boundFunction(FnPtr ContactlessDriverOps::*member, FnPtr& function) {
  // Callers take any non-zero value as a refusal and return it to Java, so 0 must stay reserved
  // for a function that is ready to call.
  if (g_pContactlessCard == nullptr) return BRIDGE_ERR_NOT_OPENED;
  // The member pointer picks the slot, so this one check serves functions of every type in the
  // table.
  function = g_pContactlessCard->*member;
  return function != nullptr ? 0 : BRIDGE_ERR_NO_SYMBOL;
}

// Declares function and h in the native that uses it and returns from that native on a refusal. It
// can stand only once in a scope, ahead of any use of the two names; the closing semicolon comes
// from the place of use.
#define BOUND_OR_RETURN(fn)                                                 \
  decltype(ContactlessDriverOps::fn) function = nullptr;                    \
  if (int refused = boundFunction(&ContactlessDriverOps::fn, function)) {   \
    return refused;                                                         \
  }                                                                         \
  const int h = g_pContactlessCard->handle

// A pin without data gives a null pointer here; attach relies on that to pass a missing array on
// to the driver.
uint8_t* bytes(const ByteArrayPin& pin) { return reinterpret_cast<uint8_t*>(pin.data()); }

// A native without arrays: the bound function with the stored handle and the given arguments,
// between its entry log and its result log (the text, then the result).
template <typename FnPtr, typename... Args>
int forward(FnPtr ContactlessDriverOps::*member, const char* entry, const char* result, Args... args) {
  FnPtr function = nullptr;
  // The refusal comes before the entry log, so a call on a closed bridge leaves neither of the two
  // log lines.
  if (int refused = boundFunction(member, function)) return refused;
  hal_sys_info("%s", entry);
  // The argument types are deduced from the calling native, so they have to fit the slot's
  // parameters after the handle. This is how increment and decrement can pass a pointer through
  // the same path.
  int r = function(g_pContactlessCard->handle, args...);
  hal_sys_info("%s%d", result, r);
  return r;
}

// A required array that is null, or shorter than the length the driver is told to use.
bool refusedArray(const ByteArrayPin& pin, jint length) { return !pin.holds(length); }

jint native_contactless_card_search_target_begin(JNIEnv*, jclass, jint a, jint b, jint c) {
  return forward(&ContactlessDriverOps::contactless_card_search_target_begin,
                 "+ native_contactless_card_search_target_begin()",
                 "- native_contactless_card_search_target_begin, result = ", a, b, c);
}

jint native_contactless_card_search_target_end(JNIEnv*, jclass) {
  return forward(&ContactlessDriverOps::contactless_card_search_target_end,
                 "+ native_contactless_card_search_target_end()",
                 "- native_contactless_card_search_target_end(), result = ");
}

// A null array asks the driver to activate the card without handing back its answer.
jint native_contactless_card_attach_target(JNIEnv* env, jclass, jbyteArray atr) {
  BOUND_OR_RETURN(contactless_card_attach_target);
  hal_sys_info("+ native_contactless_card_attach_target()");
  ByteArrayPin pin(env, atr);
  // For a null array the pin has no data and length 0, so the driver is called with a null pointer
  // and capacity 0.
  int r = function(h, bytes(pin), pin.length());
  hal_sys_info("- native_contactless_card_attach_target(), result = %d", r);
  return r;
}

jint native_contactless_card_detach_target(JNIEnv*, jclass) {
  return forward(&ContactlessDriverOps::contactless_card_detach_target,
                 "+ native_contactless_card_detach_target()",
                 "- native_contactless_card_detach_target(), result = ");
}

// Sends the first `length` bytes of the command; the response array's length is the capacity.
jint native_contactless_card_transmit(JNIEnv* env, jclass, jbyteArray command, jint length, jbyteArray response) {
  BOUND_OR_RETURN(contactless_card_transmit);
  if (command == nullptr || response == nullptr) return BRIDGE_ERR_NULL_ARGUMENT;
  ByteArrayPin cmd(env, command);
  ByteArrayPin rsp(env, response);
  // The null arrays are already gone, so this catches a negative or too large length and an array
  // that could not be pinned.
  if (refusedArray(cmd, length) || !rsp.ok()) return BRIDGE_ERR_NULL_ARGUMENT;
  hal_sys_info("+ native_contactless_card_transmit()");
  // Capacity on the way in, length of the answer on the way out: a 258-byte array with a 2-byte
  // answer makes the native return 2. A negative driver result takes the place of the length.
  int responseLength = rsp.length();
  int r = function(h, bytes(cmd), length, bytes(rsp), &responseLength);
  const int result = r < 0 ? r : responseLength;
  hal_sys_info("- native_contactless_card_transmit(), result = %d", result);
  return result;
}

jint native_contactless_card_send_control_command(JNIEnv* env, jclass, jint command, jbyteArray data, jint length) {
  BOUND_OR_RETURN(contactless_card_send_control_command);
  ByteArrayPin pin(env, data);
  // The array is required here, unlike in attach: null is refused even with length 0, because
  // holds asks for a pinned array first.
  if (refusedArray(pin, length)) return BRIDGE_ERR_NULL_ARGUMENT;
  hal_sys_info("+ native_contactless_card_send_control_command()");
  int r = function(h, command, bytes(pin), length);
  hal_sys_info("- native_contactless_card_send_control_command(), result = %d", r);
  return r;
}

// verify, read and write: two ints, then an array with the length the driver is to use of it.
int forwardWithArray(JNIEnv* env, int (*ContactlessDriverOps::*member)(int, int, int, uint8_t*, int), const char* entry,
                     const char* result, jint a, jint b, jbyteArray array, jint length) {
  // The full signature is spelled out, so only slots of exactly this type can be passed in. The
  // array may be source or destination, depending on the function.
  int (*function)(int, int, int, uint8_t*, int) = nullptr;
  if (int refused = boundFunction(member, function)) return refused;
  ByteArrayPin pin(env, array);
  if (refusedArray(pin, length)) return BRIDGE_ERR_NULL_ARGUMENT;
  hal_sys_info("%s", entry);
  // The pin is released with copy-back on return, so bytes the driver stores during a read arrive
  // in the Java array by the time the caller sees the result.
  int r = function(g_pContactlessCard->handle, a, b, bytes(pin), length);
  hal_sys_info("%s%d", result, r);
  return r;
}

jint native_contactless_card_mc_verify_pin(JNIEnv* env, jclass, jint a, jint b, jbyteArray data, jint length) {
  return forwardWithArray(env, &ContactlessDriverOps::contactless_card_mc_verify_pin,
                          "+ native_contactless_card_mc_verify_pin()",
                          "- native_contactless_card_mc_verify_pin(),result = ", a, b, data, length);
}

jint native_contactless_card_mc_read(JNIEnv* env, jclass, jint a, jint b, jbyteArray buffer, jint length) {
  return forwardWithArray(env, &ContactlessDriverOps::contactless_card_mc_read, "+ native_contactless_card_mc_read()",
                          "- native_contactless_card_mc_read(), result = ", a, b, buffer, length);
}

jint native_contactless_card_mc_write(JNIEnv* env, jclass, jint a, jint b, jbyteArray buffer, jint length) {
  return forwardWithArray(env, &ContactlessDriverOps::contactless_card_mc_write, "+ native_contactless_card_mc_write()",
                          "- native_contactless_card_mc_write(), result = ", a, b, buffer, length);
}

// The driver writes one int into each array: each must hold at least one.
jint native_contactless_card_query_info(JNIEnv* env, jclass, jintArray first, jintArray second) {
  BOUND_OR_RETURN(contactless_card_query_info);
  IntArrayPin one(env, first);
  IntArrayPin two(env, second);
  // Null and empty arrays are refused before the driver is called, since it is given two bare
  // pointers and no lengths.
  if (!one.holds(1) || !two.holds(1)) return BRIDGE_ERR_NULL_ARGUMENT;
  hal_sys_info("+ native_contactless_card_query_info()");
  int r = function(h, reinterpret_cast<int*>(one.data()), reinterpret_cast<int*>(two.data()));
  hal_sys_info("- native_contactless_card_query_info(), result = %d", r);
  return r;
}

// The second array receives one byte from the driver.
jint native_contactless_card_mc_read_value(JNIEnv* env, jclass, jint a, jint b, jbyteArray buffer, jint length,
                                           jbyteArray second) {
  BOUND_OR_RETURN(contactless_card_mc_read_value);
  ByteArrayPin pin(env, buffer);
  ByteArrayPin extra(env, second);
  // The driver is not told the length of the second array, so the room for its one byte has to be
  // checked here.
  if (refusedArray(pin, length) || !extra.holds(1)) return BRIDGE_ERR_NULL_ARGUMENT;
  hal_sys_info("+ native_contactless_card_mc_read_value()");
  int r = function(h, a, b, bytes(pin), length, bytes(extra));
  hal_sys_info("- native_contactless_card_mc_read_value(), result = %d", r);
  return r;
}

jint native_contactless_card_mc_write_value(JNIEnv*, jclass, jint a, jint b, jint value, jint c, jbyte d) {
  BOUND_OR_RETURN(contactless_card_mc_write_value);
  // c is the length the driver reads at the value's address: one int, no more.
  if (c < 0 || c > static_cast<jint>(sizeof(int))) return BRIDGE_ERR_NULL_ARGUMENT;
  hal_sys_info("+ native_contactless_card_mc_write_value()");
  int v = value;  // the driver takes the value by address
  int r = function(h, a, b, &v, c, static_cast<uint8_t>(d));
  hal_sys_info("- native_contactless_card_mc_write_value(), result =%d ", r);
  return r;
}

jint native_contactless_card_mc_increment(JNIEnv*, jclass, jint a, jint b, jint value) {
  // The driver gets the address of this local. It stays valid until forward returns, so the
  // pointer is good for this one call.
  int v = value;
  return forward(&ContactlessDriverOps::contactless_card_mc_increment,
                 "+ native_contactless_card_mc_increment()",
                 "- native_contactless_card_mc_increment(), result = ", a, b, &v, 4);
}

jint native_contactless_card_mc_decrement(JNIEnv*, jclass, jint a, jint b, jint value) {
  // A local copy for the same reason as in increment: the slot takes an address, and a change made
  // through it would not reach Java.
  int v = value;
  return forward(&ContactlessDriverOps::contactless_card_mc_decrement,
                 "+ native_contactless_card_mc_decrement()",
                 "- native_contactless_card_mc_decrement(), result = ", a, b, &v, 4);
}

jint native_contactless_card_mc_transfer(JNIEnv*, jclass, jint a, jint b) {
  // The slot belongs to the optional chain, so this answers BRIDGE_ERR_NO_SYMBOL when its own name
  // or any optional name before it was missing from the library.
  return forward(&ContactlessDriverOps::contactless_card_mc_transfer,
                 "+ native_contactless_card_mc_transfer()",
                 "- native_contactless_card_mc_transfer(), result = ", a, b);
}

jint native_contactless_card_mc_restore(JNIEnv*, jclass, jint a, jint b) {
  return forward(&ContactlessDriverOps::contactless_card_mc_restore,
                 "+ native_contactless_card_mc_restore()",
                 "- native_contactless_card_mc_restore(), result = ", a, b);
}

jint native_contactless_card_final_touch_card(JNIEnv*, jclass) {
  // Last in the optional chain: it is bound only if all seven optional names before it were found
  // as well.
  return forward(&ContactlessDriverOps::contactless_card_final_touch_card,
                 "+ native_contactless_card_final_touch_card()",
                 "- native_contactless_card_final_touch_card(), result = ");
}

#undef BOUND_OR_RETURN

jboolean native_contactless_card_is_opened(JNIEnv*, jclass) {
  hal_sys_info("native_contactless_card__is_opened() is called\n");
  // Tests for the binding, which close and a failed open remove. The driver itself is not asked
  // about the reader.
  const bool open = g_pContactlessCard != nullptr;
  hal_sys_info("native_contactless_card__is_opened() end result = %d", open ? 1 : 0);
  return open ? JNI_TRUE : JNI_FALSE;
}

#define NATIVE(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(fn)}
// The Java names are shorter than the native ones, and the signature is what ties the two sides
// together: "(IIIIB)I" for writeValue is four ints and a byte, matching a, b, value, c and d. The
// compiler cannot check this because NATIVE casts each function to void*.
const JNINativeMethod kMethods[] = {
    NATIVE("open", "()I", native_contactless_card_open),
    NATIVE("close", "()I", native_contactless_card_close),
    NATIVE("searchBegin", "(III)I", native_contactless_card_search_target_begin),
    NATIVE("searchEnd", "()I", native_contactless_card_search_target_end),
    NATIVE("attach", "([B)I", native_contactless_card_attach_target),
    NATIVE("detach", "()I", native_contactless_card_detach_target),
    NATIVE("transmit", "([BI[B)I", native_contactless_card_transmit),
    NATIVE("sendControlCommand", "(I[BI)I", native_contactless_card_send_control_command),
    NATIVE("verify", "(II[BI)I", native_contactless_card_mc_verify_pin),
    NATIVE("read", "(II[BI)I", native_contactless_card_mc_read),
    NATIVE("write", "(II[BI)I", native_contactless_card_mc_write),
    NATIVE("queryInfo", "([I[I)I", native_contactless_card_query_info),
    NATIVE("readValue", "(II[BI[B)I", native_contactless_card_mc_read_value),
    NATIVE("writeValue", "(IIIIB)I", native_contactless_card_mc_write_value),
    NATIVE("increment", "(III)I", native_contactless_card_mc_increment),
    NATIVE("decrement", "(III)I", native_contactless_card_mc_decrement),
    NATIVE("transfer", "(II)I", native_contactless_card_mc_transfer),
    NATIVE("restore", "(II)I", native_contactless_card_mc_restore),
    NATIVE("touch", "()I", native_contactless_card_final_touch_card),
    NATIVE("isOpened", "()Z", native_contactless_card_is_opened),
};
#undef NATIVE

// Taken from the table's size, 20 entries as it stands, so a new native needs only its line in
// kMethods.
constexpr int kMethodCount = static_cast<int>(sizeof(kMethods) / sizeof(kMethods[0]));

}  // namespace

extern "C" {

// Not registered with Java: the reader handle for other native code of the application.
BRIDGE_EXPORT int native_contactless_card_get_handle() {
  hal_sys_info("native_contactless_card_get_handle() is called\n");
  // The handle belongs to the current open, so a caller must not go on using it after close.
  const int result = g_pContactlessCard != nullptr ? g_pContactlessCard->handle : BRIDGE_ERR_NOT_OPENED;
  hal_sys_info("native_contactless_card_get_handle() end result = %d", result);
  return result;
}

BRIDGE_EXPORT int register_class_natives(JNIEnv* env, const char* className, const JNINativeMethod* methods,
                                         int count) {
  // In the Found form an existing class gives 1 even if its registration fails. A 0 therefore
  // means that the class itself is missing.
  return jni_scaffold::registerClassNatives(env, className, methods, count, jni_scaffold::RegisterForm::Found);
}

BRIDGE_EXPORT int register_module_natives(JNIEnv* env) {
  if (int r = register_class_natives(env, kPrimaryClass, kMethods, kMethodCount)) return r;
  // The failed lookup of the primary class left an exception pending, and FindClass must not be
  // called again until it is cleared.
  env->ExceptionClear();
  return register_class_natives(env, g_pJNIREG_CLASS_INTERNAL, kMethods, kMethodCount);
}

BRIDGE_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  // The source name and the number 95 are used only in the message of the assertion for a null
  // environment. The driver library is not loaded here but in open.
  return jni_scaffold::onLoadOlder(vm, "JNI_OnLoad(), failed in GetEnv()",
                                   "jni/contactlesscard/contactless_card_jni_register", 95, register_module_natives);
}

}  // extern "C"
