#include "common/HalLog.h"
#include "emv/KernelBridge.h"

namespace {

bool attach(JNIEnv** env, const char* method) {
  if (g_jvm2 == nullptr ||
      g_jvm2->AttachCurrentThread(reinterpret_cast<void**>(env), nullptr) != JNI_OK) {
    hal_sys_error("%s: AttachCurrentThread() failed", method);
    return false;
  }
  return true;
}

// Kernel threads are never Java threads: each callback attaches for the call and detaches after,
// which also frees the local references it made.
void bridge_detach_thread() {
  if (g_jvm2->DetachCurrentThread() != JNI_OK) {
    hal_sys_error("DetachCurrentThread() failed");
  } else {
    hal_sys_error("DetachCurrentThread() OK");
  }
}

// No class recorded behaves as a class without the method.
jmethodID findStatic(JNIEnv* env, const char* name, const char* signature) {
  if (g_cls == nullptr) return nullptr;
  jmethodID id = env->GetStaticMethodID(g_cls, name, signature);
  return env->ExceptionCheck() ? nullptr : id;
}

}  // namespace

void bridge_card_event_callback(int event) {
  JNIEnv* env = nullptr;
  if (!attach(&env, "cardEventOccured")) return;
  jmethodID method = findStatic(env, "cardEventOccured", "(I)V");
  if (method == nullptr) {
    hal_sys_error("jni can't find java cardEventOccured");
  } else {
    env->CallStaticVoidMethod(g_cls, method, static_cast<jint>(event));
    if (env->ExceptionCheck()) hal_sys_error("jni can't call java cardEventOccured");
  }
  bridge_detach_thread();
}

void bridge_process_callback(const uint8_t* statusInfo) {
  JNIEnv* env = nullptr;
  if (!attach(&env, "emvProcessCallback")) return;
  jmethodID method = findStatic(env, "emvProcessCallback", "([B)V");
  if (method == nullptr) {
    hal_sys_error("jni can't find java emvProcessCallback");
  } else {
    jbyteArray pair = env->NewByteArray(2);
    if (pair != nullptr) {
      const jbyte bytes[2] = {static_cast<jbyte>(statusInfo[0]), static_cast<jbyte>(statusInfo[1])};
      env->SetByteArrayRegion(pair, 0, 2, bytes);
      env->CallStaticVoidMethod(g_cls, method, pair);
      if (env->ExceptionCheck()) hal_sys_error("jni can't call java emvProcessCallback");
    }
  }
  bridge_detach_thread();
}
