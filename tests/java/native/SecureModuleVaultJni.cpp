// Test-only JNI helpers for the secure-module bridge tests: the stand-in wrapper's control interface.

#include "vault_sim.h"

#include <jni.h>

#include <string>
#include <vector>

// C linkage keeps the Java_ names unmangled and default visibility exports them, and the JVM needs
// both to find a native by its name.
#define HELPER extern "C" __attribute__((visibility("default")))

namespace {

std::string text(JNIEnv* env, jstring s) {
  if (s == nullptr) return {};
  const char* chars = env->GetStringUTFChars(s, nullptr);
  std::string out = chars;
  env->ReleaseStringUTFChars(s, chars);
  return out;
}

}  // namespace

HELPER void Java_sdktest_SecureModuleVault_reset(JNIEnv*, jclass) { vault_sim_reset(); }

HELPER jint Java_sdktest_SecureModuleVault_failNext(JNIEnv*, jclass, jint fn, jint count, jint result) {
  return vault_sim_fail_next(fn, count, result);
}

HELPER void Java_sdktest_SecureModuleVault_setTamperStatus(JNIEnv*, jclass, jint status) {
  vault_sim_set_tamper_status(status);
}

HELPER jint Java_sdktest_SecureModuleVault_sensorMask(JNIEnv*, jclass) { return vault_sim_sensor_mask(); }

HELPER jint Java_sdktest_SecureModuleVault_randomFixed(JNIEnv* env, jclass, jbyteArray bytes) {
  jsize n = env->GetArrayLength(bytes);
  std::vector<uint8_t> data(static_cast<size_t>(n));
  env->GetByteArrayRegion(bytes, 0, n, reinterpret_cast<jbyte*>(data.data()));
  return vault_sim_random_fixed(data.data(), n);
}

HELPER jint Java_sdktest_SecureModuleVault_isOpen(JNIEnv*, jclass) { return vault_sim_is_open(); }

HELPER jint Java_sdktest_SecureModuleVault_keyPairBits(JNIEnv* env, jclass, jstring label) {
  // The temporary string lives until the end of the full expression, so its pointer is valid
  // during the call but must not be kept after it.
  return vault_sim_key_pair_bits(text(env, label).c_str());
}

HELPER jint Java_sdktest_SecureModuleVault_symKeyLength(JNIEnv*, jclass, jint type, jint index) {
  return vault_sim_sym_key_length(type, index);
}

HELPER jint Java_sdktest_SecureModuleVault_objectPasswordIs(JNIEnv* env, jclass, jstring id, jstring password) {
  // Passes a password and asks for no details: the label, type and length outputs are null. A null
  // password from Java arrives as "", which is not the same as the null pointer that objectInfo
  // passes.
  return vault_sim_object(text(env, id).c_str(), text(env, password).c_str(), nullptr, 0, nullptr, nullptr);
}

HELPER jstring Java_sdktest_SecureModuleVault_objectInfo(JNIEnv* env, jclass, jstring id) {
  char label[32];
  int type = 0;
  int length = 0;
  // The null password makes this a query for details only. A negative result becomes null in Java;
  // otherwise the three values are joined with bars, so label "key1", type 2 and length 16 give
  // "key1|2|16".
  if (vault_sim_object(text(env, id).c_str(), nullptr, label, sizeof label, &type, &length) < 0) return nullptr;
  std::string info = std::string(label) + "|" + std::to_string(type) + "|" + std::to_string(length);
  return env->NewStringUTF(info.c_str());
}

HELPER jbyteArray Java_sdktest_SecureModuleVault_publicKey(JNIEnv* env, jclass, jstring label) {
  uint8_t der[2048];
  // A result of zero or less becomes null, so Java does not get an empty array. A positive result
  // is the number of bytes used of the 2048 offered.
  int n = vault_sim_public_key(text(env, label).c_str(), der, sizeof der);
  if (n <= 0) return nullptr;
  jbyteArray out = env->NewByteArray(n);
  env->SetByteArrayRegion(out, 0, n, reinterpret_cast<const jbyte*>(der));
  return out;
}

HELPER jobjectArray Java_sdktest_SecureModuleVault_record(JNIEnv* env, jclass) {
  std::vector<std::string> lines;
  int n = vault_sim_record_count();
  for (int i = 0; i < n; ++i) {
    char buffer[512];
    if (vault_sim_record_line(i, buffer, sizeof buffer) >= 0) lines.emplace_back(buffer);
  }
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray out = env->NewObjectArray(static_cast<jsize>(lines.size()), stringClass, nullptr);
  for (size_t i = 0; i < lines.size(); ++i) {
    jstring s = env->NewStringUTF(lines[i].c_str());
    env->SetObjectArrayElement(out, static_cast<jsize>(i), s);
    // Without this, each line would hold a local reference until the native returns, and a long
    // record could fill the JVM's local reference table.
    env->DeleteLocalRef(s);
  }
  return out;
}

HELPER void Java_sdktest_SecureModuleVault_recordClear(JNIEnv*, jclass) { vault_sim_record_clear(); }
