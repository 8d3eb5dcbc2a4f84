/*
 * Attaches tables of native functions to Java classes while a bridge library loads. There are two
 * load paths, a strict one for a single class and an older one that leaves the class search to a
 * callback. Both first turn the JavaVM into a JNIEnv, and both answer with the JNI version or -1,
 * which the VM reads as accept or reject.
 */
#include "common/Registration.h"

#include "common/HalLog.h"

#include <android/log.h>

namespace jni_scaffold {

jint onLoadNewer(JavaVM* vm, const char* getEnvFailText, const char* className,
                 const JNINativeMethod* methods, int count) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion14) != JNI_OK || env == nullptr) {
    hal_sys_info("%s", getEnvFailText);
    return -1;
  }
  jclass cls = env->FindClass(className);
  if (cls == nullptr) return -1;
  jint result = env->RegisterNatives(cls, methods, count);
  env->DeleteLocalRef(cls);
  return result < 0 ? -1 : kJniVersion14;
}

int registerClassNatives(JNIEnv* env, const char* className, const JNINativeMethod* methods,
                         int count, RegisterForm form) {
  jclass cls = env->FindClass(className);
  if (cls == nullptr) return 0;
  jint result = env->RegisterNatives(cls, methods, count);
  env->DeleteLocalRef(cls);
  if (form == RegisterForm::Registered) return result >= 0 ? 1 : 0;
  // Found reports success here, so the exception left by the failed registration must go before
  // control returns to the VM.
  if (result < 0) env->ExceptionClear();
  return 1;
}

int registerModuleNatives(JNIEnv* env, const ClassTable* classes, int classCount,
                          RegisterForm form) {
  for (int i = 0; i < classCount; ++i) {
    // FindClass must not run with an exception pending, and a miss on the previous class leaves
    // one.
    if (i > 0) env->ExceptionClear();
    int result = registerClassNatives(env, classes[i].className, classes[i].methods,
                                      classes[i].count, form);
    if (result != 0) return result;
  }
  return 0;
}

jint onLoadOlder(JavaVM* vm, const char* getEnvFailText, const char* assertSource,
                 int assertLine, int (*registerModule)(JNIEnv*)) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion14) != JNI_OK) {
    hal_sys_info("%s", getEnvFailText);
    return -1;
  }
  if (env == nullptr) {
    __android_log_assert("env != NULL", "HAL_JNI", "%s:%d: %s: assertion \"%s\" failed",
                         assertSource, assertLine, "jint JNI_OnLoad(JavaVM *, void *)",
                         "env != NULL");
  }
  return registerModule(env) != 0 ? kJniVersion14 : -1;
}

}  // namespace jni_scaffold
