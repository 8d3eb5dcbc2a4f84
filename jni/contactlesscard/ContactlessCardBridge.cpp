// libtolvexan_contactless_ic_card: the contactless reader for
// com/tolvexan/jni/ContactlessICCardReaderInterface, straight through the driver library. Driver
// callbacks only queue events; Java polls them.

#include "common/HalLog.h"
#include "common/JniPin.h"
#include "common/Registration.h"
#include "contactlesscard/ContactlessDriverOps.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#define BRIDGE_EXPORT __attribute__((visibility("default")))

extern "C" {
BRIDGE_EXPORT const char* g_pJNIREG_CLASS = "com/tolvexan/jni/ContactlessICCardReaderInterface";
}

namespace {

using jni_scaffold::ByteArrayPin;

constexpr jint kFailure = -1;

// Created by the first successful init and kept for the life of the process.
ContactlessDriverOps* g_contactless = nullptr;

// Pairs a symbol name with the byte offset of its slot in ContactlessDriverOps, so that init can
// fill function pointers of different types in one loop.
struct DriverName {
  const char* name;
  size_t offset;
};

// The member name itself, turned into a string, is the symbol looked up, so a slot must be spelled
// exactly like the driver's export.
#define DRIVER_SLOT(fn) {#fn, offsetof(ContactlessDriverOps, fn)}
// Every function slot needs an entry here. Init fills the listed slots only, and the natives call
// theirs without a null check.
const DriverName kDriverNames[] = {
    DRIVER_SLOT(contactless_card_open),
    DRIVER_SLOT(contactless_card_close),
    DRIVER_SLOT(contactless_card_search_target_begin),
    DRIVER_SLOT(contactless_card_search_target_end),
    DRIVER_SLOT(contactless_card_attach_target),
    DRIVER_SLOT(contactless_card_detach_target),
    DRIVER_SLOT(contactless_card_transmit),
    DRIVER_SLOT(contactless_card_send_control_command),
};
#undef DRIVER_SLOT

// Frees the queue and the table but not the library, which init closes itself because ops->library
// is still unset on its failure path.
void releaseOps(ContactlessDriverOps* ops) {
  delete ops->queue;
  delete ops;
}

// A JNI lookup that failed leaves an exception pending; the bridge reports failures by result only.
jint failWithoutException(JNIEnv* env) {
  if (env->ExceptionCheck()) env->ExceptionClear();
  return kFailure;
}

// Driver thread: the data is valid during the call only, so the record copies it.
void contactless_driver_callback(void* user, int event, const uint8_t* data, int length) {
  // The user pointer is the table that open handed to the driver, so the callback reaches the
  // queue without going through the global.
  auto* ops = static_cast<ContactlessDriverOps*>(user);
  int r = ops->queue->push_back(CContactlessCardEvent(event, data, length));
  hal_sys_info("push_back return %d", r);
}

jint native_contactless_card_init(JNIEnv*, jclass) {
  hal_sys_info("enter native_contactless_card_init!");
  // A repeated init is a successful no-op, so the existing table, handle and queue stay in use.
  if (g_contactless != nullptr) return 0;
  void* library = dlopen("libtolvexanDriver.so", RTLD_LAZY);
  if (library == nullptr) {
    const char* why = dlerror();
    hal_sys_error("can't find libtessavane.so, error is : %s\n", why ? why : "");
    return kFailure;
  }
  // The empty braces zero the table, so the handle is 0 until an open succeeds.
  auto* ops = new (std::nothrow) ContactlessDriverOps{};
  if (ops != nullptr) ops->queue = new (std::nothrow) CEventQueue<CContactlessCardEvent>();
  // If ops is null, deleting it does nothing. If it is not null, its queue allocation failed and
  // there is no queue to free.
  if (ops == nullptr || ops->queue == nullptr) {
    delete ops;
    dlclose(library);
    return kFailure;
  }
  g_contactless = ops;
  for (const DriverName& n : kDriverNames) {
    void* symbol = dlsym(library, n.name);
    if (symbol == nullptr) {
      hal_sys_error("can't open %s.\n", n.name);
      releaseOps(ops);
      // With the global null again the natives refuse their calls, and a later init can start from
      // the beginning.
      g_contactless = nullptr;
      dlclose(library);
      return kFailure;
    }
    *reinterpret_cast<void**>(reinterpret_cast<char*>(ops) + n.offset) = symbol;
  }
  // The library stays loaded from here on, because the function slots point into it.
  ops->library = library;
  hal_sys_info("native_contactless_card_init return 0");
  return 0;
}

jint native_contactless_card_open(JNIEnv*, jclass) {
  hal_sys_info("enter native_contactless_card_open!");
  ContactlessDriverOps* ops = g_contactless;
  if (ops == nullptr) return kFailure;
  // Starts negative, so a driver that never writes the error value counts as a failed open.
  int error = -1;
  int h = ops->contactless_card_open(contactless_driver_callback, ops, &error);
  hal_sys_info("contactless_card_open return %d, error %d", h, error);
  // Both values must be good: handle 7 with error -3 is refused, and so is handle 0 with error 0.
  // In either case the stored handle keeps its earlier value.
  if (h == 0 || error < 0) return kFailure;
  ops->handle = h;
  return h;
}

jint native_contactless_card_close(JNIEnv*, jclass) {
  hal_sys_info("enter native_contactless_card_close!");
  ContactlessDriverOps* ops = g_contactless;
  if (ops == nullptr) return kFailure;
  int r = ops->contactless_card_close(ops->handle);
  hal_sys_info("contactless_card_close return %d", r);
  // The queue is cleared after the driver's close so that events which arrive up to that point are
  // covered too. The table stays, so open may follow without another init.
  ops->queue->queue_clear();
  return 0;
}

// Writes the record into the Java event object; false when one of its fields cannot be found.
bool writeEvent(JNIEnv* env, jobject object, const CContactlessCardEvent& record) {
  jclass cls = env->GetObjectClass(object);
  if (cls == nullptr) return false;
  jfieldID id = env->GetFieldID(cls, "nEventID", "I");
  // GetFieldID must not be called with an exception pending, so each lookup runs only if the one
  // before it succeeded. A null data id therefore stands for a failure of any of the three.
  jfieldID length = id ? env->GetFieldID(cls, "nEventDataLength", "I") : nullptr;
  jfieldID data = length ? env->GetFieldID(cls, "arryEventData", "[B") : nullptr;
  env->DeleteLocalRef(cls);
  if (data == nullptr) return false;
  env->SetIntField(object, id, record.nEventID);
  env->SetIntField(object, length, record.len);
  auto array = static_cast<jbyteArray>(env->GetObjectField(object, data));
  // Without an array to fill, the event still counts as written: its id and length are already in
  // the object.
  if (array == nullptr) return true;
  {
    // The inner block ends the pin, which copies the bytes back, before the local reference to its
    // array is deleted.
    ByteArrayPin pin(env, array);
    if (pin.ok()) {
      // The smaller length wins: a 20-byte record and an 8-byte array give 8 copied bytes, while
      // nEventDataLength still says 20, so Java can tell that the data was cut.
      int n = std::min<int>(record.len, pin.length());
      if (n > 0) std::memcpy(pin.data(), record.data, static_cast<size_t>(n));
    }
  }
  env->DeleteLocalRef(array);
  return true;
}

jint native_contactless_card_poll_event(JNIEnv* env, jclass, jint timeoutMs, jobject event) {
  ContactlessDriverOps* ops = g_contactless;
  // A null object is refused before an event is taken, so no event is lost to it.
  if (ops == nullptr || event == nullptr) return kFailure;
  CContactlessCardEvent record;
  int r = ops->queue->pop_front(record, timeoutMs);
  hal_sys_info("pop_front return %d", r);
  // A negative queue result goes to Java unchanged, and the event object is left untouched.
  if (r < 0) return r;
  record.explore();
  if (!writeEvent(env, event, record)) return failWithoutException(env);
  return r;
}

jint native_contactless_card_search_target_begin(JNIEnv*, jclass, jint cardTypes, jint mode,
                                                 jint timeoutMs) {
  ContactlessDriverOps* ops = g_contactless;
  if (ops == nullptr) return kFailure;
  int r = ops->contactless_card_search_target_begin(ops->handle, cardTypes, mode, timeoutMs);
  hal_sys_info("contactless_card_search_target_begin return %d", r);
  return r;
}

jint native_contactless_card_search_target_end(JNIEnv*, jclass) {
  ContactlessDriverOps* ops = g_contactless;
  if (ops == nullptr) return kFailure;
  int r = ops->contactless_card_search_target_end(ops->handle);
  hal_sys_info("contactless_card_search_target_end return %d", r);
  return r;
}

jint native_contactless_card_attach_target(JNIEnv* env, jclass, jbyteArray atr) {
  ContactlessDriverOps* ops = g_contactless;
  if (ops == nullptr) return kFailure;
  ByteArrayPin pin(env, atr);
  if (!pin.ok()) return kFailure;
  // The array's full length is offered as capacity. What the driver writes reaches Java when the
  // pin is released on return.
  int r = ops->contactless_card_attach_target(ops->handle, reinterpret_cast<uint8_t*>(pin.data()),
                                              pin.length());
  hal_sys_info("contactless_card_attach_target return %d", r);
  return r;
}

jint native_contactless_card_detach_target(JNIEnv*, jclass) {
  ContactlessDriverOps* ops = g_contactless;
  if (ops == nullptr) return kFailure;
  int r = ops->contactless_card_detach_target(ops->handle);
  hal_sys_info("contactless_card_detach_target return %d", r);
  return r;
}

// Sends the first `length` bytes of the command; the response array's length is the capacity.
jint native_contactless_card_transmit(JNIEnv* env, jclass, jbyteArray command, jint length,
                                      jbyteArray response) {
  ContactlessDriverOps* ops = g_contactless;
  if (ops == nullptr) return kFailure;
  ByteArrayPin cmd(env, command);
  ByteArrayPin rsp(env, response);
  if (!cmd.holds(length) || !rsp.ok()) return kFailure;
  // Goes in as the capacity and comes back as the answer's length: with a 256-byte array and a
  // 2-byte answer the native returns 2. A negative driver result is returned instead of a length.
  int responseLength = rsp.length();
  int r = ops->contactless_card_transmit(ops->handle, reinterpret_cast<const uint8_t*>(cmd.data()),
                                         length, reinterpret_cast<uint8_t*>(rsp.data()),
                                         &responseLength);
  hal_sys_info("contactless_card_transmit return %d", r);
  return r < 0 ? r : responseLength;
}

// A null data array is the driver's form for a command without data, and is taken with length 0 only.
jint native_contactless_card_send_control_command(JNIEnv* env, jclass, jint command, jbyteArray data,
                                                  jint length) {
  ContactlessDriverOps* ops = g_contactless;
  if (ops == nullptr) return kFailure;
  ByteArrayPin pin(env, data);
  // Null data with length 0 passes and the driver gets a null pointer; null data with length 5 is
  // refused. A 4-byte array passes with length 4 and is refused with 5 or with a negative length.
  if (data == nullptr ? length != 0 : !pin.holds(length)) return kFailure;
  int r = ops->contactless_card_send_control_command(
      ops->handle, command, reinterpret_cast<uint8_t*>(pin.data()), length);
  hal_sys_info("contactless_card_send_control_command return %d", r);
  return r;
}

#define NATIVE(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(fn)}
// Each signature must match both the Java declaration and the C++ parameters after JNIEnv and
// jclass: "(I[BI)I" is int, byte array, int, returning int. The cast to void* in NATIVE hides a
// mismatch from the compiler.
const JNINativeMethod kMethods[] = {
    NATIVE("init", "()I", native_contactless_card_init),
    NATIVE("open", "()I", native_contactless_card_open),
    NATIVE("close", "()I", native_contactless_card_close),
    NATIVE("pollEvent", "(ILcom/tolvexan/jni/ContactlessEvent;)I", native_contactless_card_poll_event),
    NATIVE("searchTargetBegin", "(III)I", native_contactless_card_search_target_begin),
    NATIVE("searchTargetEnd", "()I", native_contactless_card_search_target_end),
    NATIVE("attachTarget", "([B)I", native_contactless_card_attach_target),
    NATIVE("detachTarget", "()I", native_contactless_card_detach_target),
    NATIVE("transmit", "([BI[B)I", native_contactless_card_transmit),
    NATIVE("sendControlCommand", "(I[BI)I", native_contactless_card_send_control_command),
};
#undef NATIVE

}  // namespace

extern "C" {

BRIDGE_EXPORT const char* contactless_get_class_name() { return g_pJNIREG_CLASS; }

// Hands out the table and its entry count together; count is written without a check, so it must
// not be null.
BRIDGE_EXPORT const JNINativeMethod* contactless_get_methods(int* count) {
  *count = static_cast<int>(sizeof(kMethods) / sizeof(kMethods[0]));
  return kMethods;
}

BRIDGE_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  int count = 0;
  const JNINativeMethod* methods = contactless_get_methods(&count);
  // Loading only registers the natives. The driver library is not touched until Java calls init,
  // which has to come before open and the other natives.
  return jni_scaffold::onLoadNewer(vm, "msr JNI_OnLoad(), failed in GetEnv()",
                                   contactless_get_class_name(), methods, count);
}

}  // extern "C"
