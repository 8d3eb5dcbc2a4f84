#pragma once

#include <jni.h>

namespace jni_scaffold {

// The class an older bridge's driver callback calls: the primary class, else the fallback one, as a
// global reference. Null, with the pending exception cleared, when neither exists.
inline jclass findCallbackClass(JNIEnv* env, const char* primary, const char* fallback) {
  jclass cls = env->FindClass(primary);
  if (cls == nullptr) {
    env->ExceptionClear();
    cls = env->FindClass(fallback);
  }
  if (cls == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  auto global = static_cast<jclass>(env->NewGlobalRef(cls));
  env->DeleteLocalRef(cls);
  return global;
}

}  // namespace jni_scaffold
