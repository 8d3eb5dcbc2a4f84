/*
 * Asks the VM for the current thread's environment first and attaches the thread only when that
 * fails.
 */
#include "common/CallbackEnv.h"

#include "common/HalLog.h"

namespace jni_scaffold {

constexpr jint kJniVersion16 = 0x10006;

CallbackEnv::CallbackEnv(JavaVM* vm) : vm_(vm) {
  if (vm_ == nullptr) return;
  if (vm_->GetEnv(reinterpret_cast<void**>(&env_), kJniVersion16) == JNI_OK) {
    hal_sys_error("Callback is running in java thread!!!");
    // attached_ stays false, so the destructor does not detach a thread that was already attached.
    return;
  }
  env_ = nullptr;
  if (vm_->AttachCurrentThread(reinterpret_cast<void**>(&env_), nullptr) == JNI_OK) {
    attached_ = true;
  } else {
    env_ = nullptr;
  }
}

CallbackEnv::~CallbackEnv() {
  if (attached_) vm_->DetachCurrentThread();
}

}  // namespace jni_scaffold
