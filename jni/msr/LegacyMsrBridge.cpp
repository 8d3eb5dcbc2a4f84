// libjni_brimsart_msr: the magnetic-stripe reader for the older Java classes (com/brimsart/jniinterface/
// MSRInterface, else com/tolvexan/internal/jniinterface/MSRInterface). Each swipe calls the class's
// static callBack(0) on the driver's thread; Java then reads the tracks. The driver is bound at its
// fixed path from open to close; failures of the bridge itself are the BRIDGE_ERR_* codes.

#include "common/BridgeResult.h"
#include "common/CallbackClass.h"
#include "common/CallbackEnv.h"
#include "common/DriverSlots.h"
#include "common/HalLog.h"
#include "common/JniPin.h"
#include "common/Registration.h"
#include "msr/MsrDriverOps.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#define BRIDGE_EXPORT __attribute__((visibility("default")))

extern "C" {
BRIDGE_EXPORT const char* g_pJNIREG_CLASS = "com/brimsart/jniinterface/MSRInterface";
BRIDGE_EXPORT pthread_mutex_t pthread_mute = PTHREAD_MUTEX_INITIALIZER;
}

namespace {

using jni_scaffold::ByteArrayPin;
using jni_scaffold::DriverSlot;

const char* const kInternalClass = "com/tolvexan/internal/jniinterface/MSRInterface";
const char* const kDriverPath = "/system/lib/libtolvexanDriver.so";
constexpr jint kNotification = 0;  // the value every callBack receives

// The bridge is open while the table exists. Java serialises open, close and use; only close takes
// pthread_mute.
MsrDriverOps* g_msr = nullptr;
// Written by open before the swipe callback is registered, read by it on the driver's thread;
// close unregisters the callback before it drops the class.
std::atomic<JavaVM*> g_vm{nullptr};
std::atomic<jclass> g_callbackClass{nullptr};  // global reference
std::atomic<jmethodID> g_callbackMethod{nullptr};
// Keeps the class reference alive while the driver's thread calls into Java: close drops it only
// between two swipes. Recursive, so that a Java callback may itself close the reader.
std::recursive_mutex g_callbackLock;

const DriverSlot kDriverNames[] = {
    JNI_DRIVER_SLOT(MsrDriverOps, msr_open),
    JNI_DRIVER_SLOT(MsrDriverOps, msr_close),
    JNI_DRIVER_SLOT(MsrDriverOps, msr_register_notifier),
    JNI_DRIVER_SLOT(MsrDriverOps, msr_unregister_notifier),
    JNI_DRIVER_SLOT(MsrDriverOps, msr_get_track_error),
    JNI_DRIVER_SLOT(MsrDriverOps, msr_get_track_data_length),
    JNI_DRIVER_SLOT(MsrDriverOps, msr_get_track_data),
};

void dropCallbackClass(JNIEnv* env) {
  std::lock_guard<std::recursive_mutex> lock(g_callbackLock);
  jclass cls = g_callbackClass.exchange(nullptr);
  g_callbackMethod.store(nullptr);
  if (cls != nullptr) env->DeleteGlobalRef(cls);
}

void msr_call_back(void*) {
  hal_sys_info("+msr_call_back");
  std::lock_guard<std::recursive_mutex> lock(g_callbackLock);
  jclass cls = g_callbackClass.load();
  jmethodID method = g_callbackMethod.load();
  jni_scaffold::CallbackEnv callback(g_vm.load());
  JNIEnv* env = callback.env();
  if (env != nullptr && cls != nullptr && method != nullptr) {
    env->CallStaticVoidMethod(cls, method, kNotification);
    // An exception of the Java callback must not stay pending on a driver thread.
    if (env->ExceptionCheck()) {
      env->ExceptionDescribe();
      env->ExceptionClear();
    }
  }
  hal_sys_info("-msr_call_back()");
}

// Undoes a failed open: the class reference, the library, the table.
jint openCleanUp(JNIEnv* env, MsrDriverOps* ops, jint result) {
  dropCallbackClass(env);
  hal_sys_info("msr_open_clean");
  dlclose(ops->library);
  delete ops;
  g_msr = nullptr;
  hal_sys_info("- native_msr_open(), result = %d", result);
  return result;
}

jint native_msr_open(JNIEnv* env, jclass) {
  hal_sys_info("+ native_msr_open()");
  JavaVM* vm = nullptr;
  env->GetJavaVM(&vm);
  g_vm.store(vm);
  if (g_msr != nullptr) {
    hal_sys_info("- native_msr_open(), result = %d", BRIDGE_ERR_ALREADY_OPEN);
    return BRIDGE_ERR_ALREADY_OPEN;
  }
  void* library = dlopen(kDriverPath, RTLD_LAZY);
  if (library == nullptr) {
    const char* why = dlerror();
    hal_sys_info("%s\n", why != nullptr ? why : "");
    return BRIDGE_ERR_LOAD_LIBRARY;
  }
  auto* ops = new (std::nothrow) MsrDriverOps{};
  if (ops == nullptr) {
    dlclose(library);
    return BRIDGE_ERR_LOAD_LIBRARY;
  }
  ops->library = library;
  g_msr = ops;
  for (const DriverSlot& slot : kDriverNames) {
    if (jni_scaffold::bindSlot(library, *ops, slot) == nullptr) {
      hal_sys_info("can't find %s", slot.name);
      return openCleanUp(env, ops, BRIDGE_ERR_NO_SYMBOL);
    }
  }
  int r = ops->msr_open();
  if (r < 0) return openCleanUp(env, ops, r);

  // Without the class the driver stays open and bound: a later open answers -254, close releases it.
  if (g_callbackClass.load() == nullptr) {
    g_callbackClass.store(jni_scaffold::findCallbackClass(env, g_pJNIREG_CLASS, kInternalClass));
  }
  jclass cls = g_callbackClass.load();
  jmethodID method = cls != nullptr ? env->GetStaticMethodID(cls, "callBack", "(I)V") : nullptr;
  if (method == nullptr) {
    env->ExceptionClear();
    hal_sys_info("- native_msr_open(), result = %d", BRIDGE_ERR_LOAD_LIBRARY);
    return BRIDGE_ERR_LOAD_LIBRARY;
  }
  g_callbackMethod.store(method);

  hal_sys_info("+ native_msr_register_notifier()");
  r = ops->msr_register_notifier(msr_call_back, ops);
  hal_sys_info("- native_msr_register_notifier(), result = %d", r);
  hal_sys_info("- native_msr_open(), result = %d", r);
  return r;
}

jint native_msr_close(JNIEnv* env, jclass) {
  hal_sys_info("+native_msr_close()");
  pthread_mutex_lock(&pthread_mute);
  MsrDriverOps* ops = g_msr;
  if (ops == nullptr) {
    pthread_mutex_unlock(&pthread_mute);
    return BRIDGE_ERR_NOT_OPENED;
  }
  hal_sys_info("+ native_msr_unregister_notifier()");
  int r = ops->msr_unregister_notifier();
  hal_sys_info("- native_msr_unregister_notifier(), result = %d", r);
  int result = ops->msr_close();
  dropCallbackClass(env);
  dlclose(ops->library);
  delete ops;
  g_msr = nullptr;
  pthread_mutex_unlock(&pthread_mute);
  hal_sys_info("-native_msr_close(), result = %d", result);
  return result;
}

// A query of one track: the driver's answer, with the native's entry line and its result prefix.
jint forwardTrackQuery(int (*MsrDriverOps::*query)(int), const char* entry, const char* result, jint track) {
  hal_sys_info("%s", entry);
  MsrDriverOps* ops = g_msr;
  if (ops == nullptr) return BRIDGE_ERR_NOT_OPENED;
  int r = (ops->*query)(track);
  hal_sys_info("%s%d", result, r);
  return r;
}

jint native_msr_get_track_error(JNIEnv*, jclass, jint track) {
  return forwardTrackQuery(&MsrDriverOps::msr_get_track_error, "+native_msr_get_track_error()",
                           "-native_msr_get_track_error(), result = ", track);
}

jint native_msr_get_track_data_length(JNIEnv*, jclass, jint track) {
  return forwardTrackQuery(&MsrDriverOps::msr_get_track_data_length, "+native_msr_get_track_data_length()",
                           "-native_msr_get_track_data_length(), result = ", track);
}

// The track's bytes, no terminating 0. The capacity must lie inside the array: the driver writes up
// to it.
jint native_msr_get_track_data(JNIEnv* env, jclass, jint track, jbyteArray buffer, jint capacity) {
  hal_sys_info("+native_msr_get_track_data()");
  MsrDriverOps* ops = g_msr;
  if (ops == nullptr) return BRIDGE_ERR_NOT_OPENED;
  if (buffer == nullptr) return BRIDGE_ERR_NULL_ARGUMENT;
  ByteArrayPin pin(env, buffer);
  if (!pin.holds(capacity)) return BRIDGE_ERR_NULL_ARGUMENT;
  int r = ops->msr_get_track_data(track, reinterpret_cast<uint8_t*>(pin.data()), capacity);
  hal_sys_info("-native_msr_get_track_data(), result = %d", r);
  return r;
}

#define NATIVE(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(fn)}
const JNINativeMethod kMethods[] = {
    NATIVE("open", "()I", native_msr_open),
    NATIVE("close", "()I", native_msr_close),
    NATIVE("getTrackError", "(I)I", native_msr_get_track_error),
    NATIVE("getTrackDataLength", "(I)I", native_msr_get_track_data_length),
    NATIVE("getTrackData", "(I[BI)I", native_msr_get_track_data),
};
#undef NATIVE

}  // namespace

extern "C" {

BRIDGE_EXPORT const char* msr_get_class_name() { return g_pJNIREG_CLASS; }

BRIDGE_EXPORT const char* get_class_name_internal() { return kInternalClass; }

BRIDGE_EXPORT const JNINativeMethod* msr_get_methods(int* count) {
  *count = static_cast<int>(sizeof(kMethods) / sizeof(kMethods[0]));
  return kMethods;
}

// Registered form: a class whose registration fails moves the search on to the next name.
BRIDGE_EXPORT int register_class_natives(JNIEnv* env, const char* className, const JNINativeMethod* methods,
                                         int count) {
  return jni_scaffold::registerClassNatives(env, className, methods, count,
                                            jni_scaffold::RegisterForm::Registered);
}

// The primary class name, then the fallback one.
BRIDGE_EXPORT int register_module_natives(JNIEnv* env) {
  int count = 0;
  const JNINativeMethod* methods = msr_get_methods(&count);
  const jni_scaffold::ClassTable classes[] = {
      {msr_get_class_name(), methods, count},
      {get_class_name_internal(), methods, count},
  };
  return jni_scaffold::registerModuleNatives(env, classes, 2, jni_scaffold::RegisterForm::Registered);
}

BRIDGE_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  return jni_scaffold::onLoadOlder(vm, "JNI_OnLoad(), failed in GetEnv()", "jni/msr/msr_jni_register", 61,
                                   register_module_natives);
}

}  // extern "C"
