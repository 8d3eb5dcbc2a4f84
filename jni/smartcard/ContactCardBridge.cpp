// libtolvexan_contact_ic_card: the contact reader for com/tolvexan/jni/ContactICCardReaderInterface,
// straight through the driver library. Driver callbacks only queue events; Java polls them.

#include "common/HalLog.h"
#include "common/JniPin.h"
#include "common/Registration.h"
#include "smartcard/SmartCardDriverOps.h"

#include <dlfcn.h>

#include <cstddef>
#include <new>

// Gives Java a contact card reader through a table of driver functions resolved at run time. init
// loads the driver, fills the table and publishes it in g_pSmartCardInstance; the other natives
// begin by reading that pointer and fail while it is null, and terminate clears it again. Commands
// run directly on the Java caller's thread. Reader events take a second path: the callback pushes
// them onto the queue held by the table, and pollEvent later pops them into a Java object.
#define BRIDGE_EXPORT __attribute__((visibility("default")))

extern "C" {
BRIDGE_EXPORT const char* g_pJNIREG_CLASS = "com/tolvexan/jni/ContactICCardReaderInterface";
// Null means not initialised. The table holds the event queue and the library handle, so terminate
// gives up both before it clears this pointer.
BRIDGE_EXPORT SmartCardDriverOps* g_pSmartCardInstance = nullptr;
}

namespace {

using jni_scaffold::ByteArrayPin;

// Refusals by the bridge share this one value, so Java cannot tell an uninitialised bridge from a
// driver call that itself returned -1.
constexpr jint kFailure = -1;

struct DriverName {
  const char* name;
  size_t offset;
};

// One token yields both the symbol string and the field offset, so a table field must be spelled
// exactly like the driver's export.
#define DRIVER_SLOT(fn) {#fn, offsetof(SmartCardDriverOps, fn)}
// Each entry is mandatory: init gives up at the first name the library does not export.
const DriverName kDriverNames[] = {
    DRIVER_SLOT(smart_card_init),          DRIVER_SLOT(smart_card_terminate),
    DRIVER_SLOT(smart_card_query_max_number), DRIVER_SLOT(smart_card_query_presence),
    DRIVER_SLOT(smart_card_open),          DRIVER_SLOT(smart_card_close),
    DRIVER_SLOT(smart_card_power_on),      DRIVER_SLOT(smart_card_power_off),
    DRIVER_SLOT(smart_card_set_slot_info), DRIVER_SLOT(smart_card_transmit),
    DRIVER_SLOT(smart_card_mc_read),       DRIVER_SLOT(smart_card_mc_write),
    DRIVER_SLOT(smart_card_mc_verify_data),
};
#undef DRIVER_SLOT

// Leaves the library open, so callers close it themselves. A null queue is allowed, since delete
// ignores null; init depends on that when the queue could not be allocated.
void releaseOps(SmartCardDriverOps* ops) {
  delete ops->queue;
  delete ops;
}

// user is the table that open registered, so the table must outlive the driver's callbacks. The
// driver passes the slot first while CSmartCardEvent takes the event first, hence the swapped
// arguments.
void smart_card_driver_callback(void* user, int slot, int event) {
  hal_sys_info("nSlotIndex = %d nEvent  = %d\n", slot, event);
  auto* ops = static_cast<SmartCardDriverOps*>(user);
  int r = ops->queue->push_back(CSmartCardEvent(event, slot));
  hal_sys_info("push_back return %d", r);
}

jint native_smart_card_init(JNIEnv*, jclass) {
  hal_sys_info("enter native_smart_card_init!");
  // A repeated init succeeds without loading anything again. The calls are not counted, so a
  // single terminate undoes them all.
  if (g_pSmartCardInstance != nullptr) return 0;
  hal_sys_info("native_smart_card_init!");
  void* library = dlopen("libtolvexanDriver.so", RTLD_LAZY);
  if (library == nullptr) {
    const char* why = dlerror();
    // dlerror may return null, which must not reach a %s conversion.
    hal_sys_error("%s\n", why ? why : "");
    return kFailure;
  }
  auto* ops = new (std::nothrow) SmartCardDriverOps{};
  if (ops == nullptr) {
    dlclose(library);
    return kFailure;
  }
  ops->queue = new (std::nothrow) CEventQueue<CSmartCardEvent>();
  g_pSmartCardInstance = ops;
  for (const DriverName& n : kDriverNames) {
    void* symbol = dlsym(library, n.name);
    // A failed queue allocation is caught here on the first pass, so both failures share one
    // clean-up; the name logged is then just the first in the list.
    if (symbol == nullptr || ops->queue == nullptr) {
      hal_sys_info("can't find %s!", n.name);
      releaseOps(ops);
      g_pSmartCardInstance = nullptr;
      dlclose(library);
      return kFailure;
    }
    *reinterpret_cast<void**>(reinterpret_cast<char*>(ops) + n.offset) = symbol;
  }
  ops->library = library;
  ops->smart_card_init();
  return 0;
}

jint native_smart_card_terminate(JNIEnv*, jclass) {
  hal_sys_info("enter native_smart_card_terminate!");
  SmartCardDriverOps* ops = g_pSmartCardInstance;
  if (ops == nullptr) return kFailure;
  // The driver's function has to run while its code is still loaded, so the call comes before
  // dlclose and its result is kept for the return.
  int r = ops->smart_card_terminate();
  dlclose(ops->library);
  releaseOps(ops);
  g_pSmartCardInstance = nullptr;
  return r;
}

jint native_smart_card_poll_event(JNIEnv* env, jclass, jint timeoutMs, jobject event) {
  SmartCardDriverOps* ops = g_pSmartCardInstance;
  if (ops == nullptr || event == nullptr) return kFailure;
  CSmartCardEvent record(-1, -1);
  int r = ops->queue->pop_front(record, timeoutMs);
  hal_sys_info("pop_front return %d", r);
  // A negative result goes back unchanged and leaves the Java object untouched.
  if (r < 0) return r;
  jclass cls = env->GetObjectClass(event);
  if (cls == nullptr) return kFailure;
  jfieldID id = env->GetFieldID(cls, "nEventID", "I");
  // A failed lookup leaves a NoSuchFieldError pending, and GetFieldID must not be called in that
  // state, so the second lookup is skipped. Both ids are known before the first write, so the
  // object is not left half filled.
  jfieldID slot = id ? env->GetFieldID(cls, "nSlotIndex", "I") : nullptr;
  if (slot == nullptr) return kFailure;
  env->SetIntField(event, id, record.nEventID);
  env->SetIntField(event, slot, record.nSlotIndex);
  env->DeleteLocalRef(cls);
  return r;
}

jint native_smart_card_query_max_number(JNIEnv*, jclass) {
  SmartCardDriverOps* ops = g_pSmartCardInstance;
  return ops ? ops->smart_card_query_max_number() : kFailure;
}

jint native_smart_card_query_presence(JNIEnv*, jclass, jint slot) {
  SmartCardDriverOps* ops = g_pSmartCardInstance;
  if (ops == nullptr) return kFailure;
  int r = ops->smart_card_query_presence(slot);
  hal_sys_info("g_pSmartCardInstance->query_presence(nSlotIndex) return value = %d\n", r);
  return r;
}

jint native_smart_card_open(JNIEnv*, jclass, jint slot) {
  SmartCardDriverOps* ops = g_pSmartCardInstance;
  if (ops == nullptr) return kFailure;
  // Old events go before the driver can deliver new ones; clearing after the open could lose an
  // event raised during it. The slots share one queue, so waiting events of other slots go as
  // well.
  ops->queue->queue_clear();
  return ops->smart_card_open(slot, smart_card_driver_callback, ops);
}

jint native_smart_card_close(JNIEnv*, jclass, jint handle) {
  SmartCardDriverOps* ops = g_pSmartCardInstance;
  return ops ? ops->smart_card_close(handle) : kFailure;
}

jint native_smart_card_power_on(JNIEnv* env, jclass, jint handle, jbyteArray atr, jobject slotInfo) {
  SmartCardDriverOps* ops = g_pSmartCardInstance;
  if (ops == nullptr) return kFailure;
  SmartCardSlotInfoRecord record{};
  ByteArrayPin pin(env, atr);
  if (!pin.ok()) return kFailure;
  // Capacity on the way in, length of the answer on the way out: with a 64-byte array it enters as
  // 64, and if the driver sets it to 20, the native returns 20.
  int length = pin.length();
  int r = ops->smart_card_power_on(handle, reinterpret_cast<uint8_t*>(pin.data()), &length, &record);
  // Slot details are copied only after a successful power-on, and a failed copy turns the result
  // into kFailure.
  if (r >= 0 && !writeSlotInfo(env, slotInfo, record)) return kFailure;
  hal_sys_info("power on result = %d\n", r);
  return r < 0 ? r : length;
}

jint native_smart_card_power_off(JNIEnv*, jclass, jint handle) {
  SmartCardDriverOps* ops = g_pSmartCardInstance;
  return ops ? ops->smart_card_power_off(handle) : kFailure;
}

jint native_smart_card_set_slot_info(JNIEnv* env, jclass, jint handle, jobject slotInfo) {
  SmartCardDriverOps* ops = g_pSmartCardInstance;
  if (ops == nullptr) return kFailure;
  SmartCardSlotInfoRecord record{};
  // The driver is not called when the Java fields cannot be read, so it does not see a partly
  // filled record.
  if (!readSlotInfo(env, slotInfo, record)) return kFailure;
  return ops->smart_card_set_slot_info(handle, &record);
}

// The whole command array is sent (the Java length is not used); the response array's length is the
// capacity.
jint native_smart_card_transmit(JNIEnv* env, jclass, jint handle, jbyteArray command, jint,
                                jbyteArray response) {
  SmartCardDriverOps* ops = g_pSmartCardInstance;
  if (ops == nullptr) return kFailure;
  ByteArrayPin cmd(env, command);
  ByteArrayPin rsp(env, response);
  if (!cmd.ok() || !rsp.ok()) return kFailure;
  int length = rsp.length();
  int r = ops->smart_card_transmit(handle, reinterpret_cast<const uint8_t*>(cmd.data()), cmd.length(),
                                   reinterpret_cast<uint8_t*>(rsp.data()), &length);
  // A negative driver result takes precedence over the length; otherwise Java learns how many
  // bytes of the response array are valid.
  return r < 0 ? r : length;
}

#define NATIVE(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(fn)}
const JNINativeMethod kMethods[] = {
    NATIVE("init", "()I", native_smart_card_init),
    NATIVE("terminate", "()I", native_smart_card_terminate),
    NATIVE("pollEvent", "(ILcom/tolvexan/jni/SmartCardEvent;)I", native_smart_card_poll_event),
    NATIVE("queryMaxNumber", "()I", native_smart_card_query_max_number),
    NATIVE("queryPresence", "(I)I", native_smart_card_query_presence),
    NATIVE("open", "(I)I", native_smart_card_open),
    NATIVE("close", "(I)I", native_smart_card_close),
    NATIVE("powerOn", "(I[BLcom/tolvexan/jni/ContactICCardSlotInfo;)I", native_smart_card_power_on),
    NATIVE("powerOff", "(I)I", native_smart_card_power_off),
    NATIVE("setSlotInfo", "(ILcom/tolvexan/jni/ContactICCardSlotInfo;)I", native_smart_card_set_slot_info),
    NATIVE("transmit", "(I[BI[B)I", native_smart_card_transmit),
};
#undef NATIVE

}  // namespace

extern "C" {

BRIDGE_EXPORT const char* smart_card_get_class_name() { return g_pJNIREG_CLASS; }

// count must not be null. It is derived from the array, so a new entry needs no other change, and
// the caller must not free the table.
BRIDGE_EXPORT const JNINativeMethod* smart_card_get_methods(int* count) {
  *count = static_cast<int>(sizeof(kMethods) / sizeof(kMethods[0]));
  return kMethods;
}

BRIDGE_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  int count = 0;
  const JNINativeMethod* methods = smart_card_get_methods(&count);
  return jni_scaffold::onLoadNewer(vm, "printer JNI_OnLoad(), failed in GetEnv()",
                                   smart_card_get_class_name(), methods, count);
}

}  // extern "C"
