/*
 * Resolves driver functions by symbol name, and the static Java method for reader events, whose
 * class reference lives until releaseCallbackTarget.
 */
#include "smartcard/LegacyDriverLibrary.h"

#include <dlfcn.h>

namespace legacy_bridge {

void* lookupFunction(void* library, const char* name) { return dlsym(library, name); }

bool findCallbackTarget(JNIEnv* env, const char* primaryClass, const char* fallbackClass, const char* method,
                        const char* signature, CallbackTarget& target) {
  jclass local = env->FindClass(primaryClass);
  if (local == nullptr) {
    // A failed FindClass leaves an exception pending, and JNI forbids the next lookup until it is
    // cleared.
    env->ExceptionClear();
    local = env->FindClass(fallbackClass);
  }
  if (local == nullptr) {
    env->ExceptionClear();
    return false;
  }
  jmethodID id = env->GetStaticMethodID(local, method, signature);
  if (id == nullptr) {
    env->ExceptionClear();
    env->DeleteLocalRef(local);
    return false;
  }
  // The local reference ends with the native call; the global one also keeps the class loaded, so
  // the method id stays valid.
  target.cls = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  target.method = id;
  return target.cls != nullptr;
}

void releaseCallbackTarget(JNIEnv* env, CallbackTarget& target) {
  if (target.cls != nullptr) env->DeleteGlobalRef(target.cls);
  target = CallbackTarget{};
}

}  // namespace legacy_bridge
