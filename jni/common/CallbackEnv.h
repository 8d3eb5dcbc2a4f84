#pragma once

#include <jni.h>

namespace jni_scaffold {

// A JNI environment for a callback that a driver or the kernel runs on its own thread: attaches the
// thread when it is not a Java thread yet and detaches it again on destruction, only then.
class CallbackEnv {
 public:
  explicit CallbackEnv(JavaVM* vm);
  ~CallbackEnv();
  CallbackEnv(const CallbackEnv&) = delete;
  CallbackEnv& operator=(const CallbackEnv&) = delete;

  JNIEnv* env() const { return env_; }  // null when no VM was saved or the attach failed
  bool attached() const { return attached_; }

 private:
  JavaVM* vm_;
  JNIEnv* env_ = nullptr;
  bool attached_ = false;
};

}  // namespace jni_scaffold
