#include "emv/KernelJavaCalls.h"

#include "common/HalLog.h"

namespace kernel_bridge {

namespace {

jmethodID findStatic(JNIEnv* env, jclass cls, const char* name, const char* signature) {
  if (cls == nullptr) return nullptr;
  jmethodID id = env->GetStaticMethodID(cls, name, signature);
  // GetStaticMethodID leaves an exception pending when the method is missing; the check turns that
  // into the null the callers test.
  return env->ExceptionCheck() ? nullptr : id;
}

}  // namespace

bool attachKernelThread(JavaVM* vm, JNIEnv** env, const char* method) {
  if (vm == nullptr || vm->AttachCurrentThread(reinterpret_cast<void**>(env), nullptr) != JNI_OK) {
    hal_sys_error("%s: AttachCurrentThread() failed", method);
    return false;
  }
  return true;
}

void keepCallbackClass(JNIEnv* env, jclass cls, std::atomic<jclass>& slot) {
  // Kernel threads read the slot without a lock while a load runs: a reference once published is
  // never deleted. The same class found again keeps its reference, so reloads hold one at most.
  static jclass lastKept = nullptr;
  if (cls == nullptr) {
    hal_sys_error("FindClass() Error.....");
    slot.store(nullptr);
    return;
  }
  if (lastKept == nullptr || !env->IsSameObject(lastKept, cls)) {
    jclass global = static_cast<jclass>(env->NewGlobalRef(cls));
    if (global != nullptr) lastKept = global;
  }
  env->DeleteLocalRef(cls);
  slot.store(lastKept);
}

void callCardEventOccured(JNIEnv* env, jclass cls, int event) {
  jmethodID method = findStatic(env, cls, "cardEventOccured", "(I)V");
  if (method == nullptr) {
    hal_sys_error("jni can't find java cardEventOccured");
    return;
  }
  env->CallStaticVoidMethod(cls, method, static_cast<jint>(event));
  if (env->ExceptionCheck()) hal_sys_error("jni can't call java cardEventOccured");
}

void callEmvProcessCallback(JNIEnv* env, jclass cls, const uint8_t* statusInfo) {
  jmethodID method = findStatic(env, cls, "emvProcessCallback", "([B)V");
  if (method == nullptr) {
    hal_sys_error("jni can't find java emvProcessCallback");
    return;
  }
  jbyteArray pair = env->NewByteArray(2);
  if (pair == nullptr) return;
  // jbyte is signed: a byte of 0x90 reaches Java as -112, with the same bits.
  const jbyte bytes[2] = {static_cast<jbyte>(statusInfo[0]), static_cast<jbyte>(statusInfo[1])};
  env->SetByteArrayRegion(pair, 0, 2, bytes);
  env->CallStaticVoidMethod(cls, method, pair);
  if (env->ExceptionCheck()) hal_sys_error("jni can't call java emvProcessCallback");
  // A thread that stays attached keeps its local references: free the array here.
  env->DeleteLocalRef(pair);
}

}  // namespace kernel_bridge
