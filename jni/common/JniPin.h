#pragma once

#include <jni.h>

namespace jni_scaffold {

// Pins a Java array for the life of the object and releases it with mode 0 (copy back, free) on
// every path out of a native. A null array gives a null pin (ok() false) and nothing to release.
template <typename ArrayT, typename ElemT, ElemT* (JNIEnv::*Get)(ArrayT, jboolean*),
          void (JNIEnv::*Release)(ArrayT, ElemT*, jint)>
class ArrayPin {
 public:
  ArrayPin(JNIEnv* env, ArrayT array) : env_(env), array_(array) {
    if (array_ != nullptr) {
      length_ = env_->GetArrayLength(array_);
      data_ = (env_->*Get)(array_, nullptr);
    }
  }
  ~ArrayPin() { release(); }
  // Releases now (copy back, free): a native that pins two arrays releases them in the order it
  // pinned them, so that when Java passes one array twice the later pin's bytes are the ones kept.
  void release() {
    if (data_ != nullptr) (env_->*Release)(array_, data_, 0);
    data_ = nullptr;
  }
  ArrayPin(const ArrayPin&) = delete;
  ArrayPin& operator=(const ArrayPin&) = delete;

  bool ok() const { return data_ != nullptr; }
  ElemT* data() const { return data_; }
  jsize length() const { return length_; }
  // True when the array is pinned and holds at least n elements (n from Java is never trusted).
  bool holds(jint n) const { return ok() && n >= 0 && n <= length_; }

 private:
  JNIEnv* env_;
  ArrayT array_;
  ElemT* data_ = nullptr;
  jsize length_ = 0;
};

using ByteArrayPin = ArrayPin<jbyteArray, jbyte, &JNIEnv::GetByteArrayElements,
                              &JNIEnv::ReleaseByteArrayElements>;
using IntArrayPin = ArrayPin<jintArray, jint, &JNIEnv::GetIntArrayElements,
                             &JNIEnv::ReleaseIntArrayElements>;

// Pins a Java string's modified UTF-8 characters.
class StringPin {
 public:
  StringPin(JNIEnv* env, jstring s) : env_(env), s_(s) {
    if (s_ != nullptr) chars_ = env_->GetStringUTFChars(s_, nullptr);
  }
  ~StringPin() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(s_, chars_);
  }
  StringPin(const StringPin&) = delete;
  StringPin& operator=(const StringPin&) = delete;

  bool ok() const { return chars_ != nullptr; }
  const char* c_str() const { return chars_; }

 private:
  JNIEnv* env_;
  jstring s_;
  const char* chars_ = nullptr;
};

}  // namespace jni_scaffold
