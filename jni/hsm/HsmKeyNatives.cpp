// The natives of the newer wrapper functions (keys by type and index, the flash id, revocation
// lists): a wrapper without the function a native needs gets java/lang/NoSuchMethodException for
// the Java method, and -1 (false). Key and data buffers are never logged, only their lengths.

#include "common/HalLog.h"
#include "common/JniPin.h"
#include "hsm/HsmBridge.h"

namespace hsm_bridge {
namespace {

using jni_scaffold::ByteArrayPin;
using jni_scaffold::StringPin;

// The natives here return -1 when they stop before reaching the wrapper. A wrapper result of -1 is
// passed on unchanged, so Java can't tell the two apart from the number alone; the log and a
// raised NoSuchMethodException are what separate them.
constexpr jint kFailure = -1;

// Only changes the pointer type. The pin keeps ownership of the array's bytes, so the result must
// not be used once the pin has gone out of scope.
unsigned char* bytes(const ByteArrayPin& pin) { return reinterpret_cast<unsigned char*>(pin.data()); }

// The open module's table when it binds the slot; else null, with the exception raised for
// javaMethod when the module is open.
template <typename Fn>
SecureModuleOps* needs(JNIEnv* env, Fn SecureModuleOps::*slot, const char* javaMethod) {
  // Fn is deduced from the member pointer, so one template serves slots with different signatures.
  // A closed module gives null without an exception, which is why the natives test boundOps()
  // first and log their own end result for that case.
  SecureModuleOps* ops = boundOps();
  if (ops == nullptr) return nullptr;
  if (ops->*slot == nullptr) {
    // The exception is only pending after this call and the C++ code keeps running. The caller
    // therefore has to return at once on null, before it makes further JNI calls such as pinning
    // an array.
    throw_exception(env, javaMethod);
    return nullptr;
  }
  return ops;
}

}  // namespace

jint native_hsm_update_key(JNIEnv* env, jclass, jint keyType, jint keyIndex, jbyteArray key) {
  hal_sys_info("native_hsm_update_key() is called %d , %d\n", keyType, keyIndex);
  // A closed module is reported by -1 alone, without a Java exception. Checking it before needs()
  // also lets this path write the end result line, which the missing-function path below leaves
  // out.
  if (boundOps() == nullptr) {
    hal_sys_info("native_hsm_update_key() end result = %d", kFailure);
    return kFailure;
  }
  SecureModuleOps* ops = needs(env, &SecureModuleOps::hsm_vkt_update_key, "updateKey");
  if (ops == nullptr) return kFailure;
  int result = kFailure;
  // A null key skips the wrapper and keeps the -1 set above. The pin lives only inside this block,
  // so it is gone before the end result is logged.
  if (key != nullptr) {
    ByteArrayPin data(env, key);
    hal_sys_info("native_hsm_update_key() nDataLength %d \n", static_cast<int>(data.length()));
    // The whole array is handed over with its own length, since Java passes no separate count. If
    // pinning fails, the wrapper is not called and result stays -1.
    if (data.ok()) result = ops->hsm_vkt_update_key(keyType, keyIndex, bytes(data), data.length());
  }
  hal_sys_info("native_hsm_update_key() end result = %d", result);
  return result;
}

namespace {

// Encryption and decryption in place: data is enciphered or deciphered within its array; a null
// initial vector goes as none.
jint cryptNative(JNIEnv* env, bool encrypt, jint keyType, jint keyIndex, jint mode, jbyteArray data,
                 jbyteArray iv) {
  // Both directions share this body, so the name is chosen once to keep their log lines apart.
  const char* name = encrypt ? "native_hsm_key_encrypt" : "native_hsm_key_decrypt";
  hal_sys_info("%s() is called %d , %d, %d\n", name, keyType, keyIndex, mode);
  if (boundOps() == nullptr) {
    hal_sys_info("%s() end result = %d", name, kFailure);
    return kFailure;
  }
  // Only the slot for the requested direction is tested. A wrapper that binds encryption but not
  // decryption can still encrypt, while keyDecrypt raises the exception with its own name.
  SecureModuleOps* ops = encrypt ? needs(env, &SecureModuleOps::hsm_vkt_key_encrypt, "keyEncrypt")
                                 : needs(env, &SecureModuleOps::hsm_vkt_key_decrypt, "keyDecrypt");
  if (ops == nullptr) return kFailure;
  int result = kFailure;
  if (data != nullptr) {
    // The wrapper gets one pointer for input and output and no separate output capacity. Java
    // finds the result in the array it passed, whose length can't change.
    ByteArrayPin buffer(env, data);
    ByteArrayPin vector(env, iv);
    // A null vector counts as length 0. With a 16-byte vector the wrapper receives its pointer and
    // 16; with null it receives nullptr and 0.
    const int ivLength = vector.ok() ? vector.length() : 0;
    if (encrypt) {
      hal_sys_info("native_hsm_key_encrypt() nDataLength %d , %d\n", static_cast<int>(buffer.length()), ivLength);
    } else {
      hal_sys_info("native_hsm_key_decrypt() nDataLength %d ,nIVLength %d\n", static_cast<int>(buffer.length()),
                   ivLength);
    }
    // A null iv is a valid request without a vector, but a given iv that could not be pinned is a
    // failure. Testing iv itself as well as the pin keeps the second case from running as if no
    // vector had been asked for.
    if (buffer.ok() && (iv == nullptr || vector.ok())) {
      // Both slots must have the same function type for this choice to compile. needs() has
      // already shown that the chosen one is not null.
      auto fn = encrypt ? ops->hsm_vkt_key_encrypt : ops->hsm_vkt_key_decrypt;
      result = fn(keyType, keyIndex, mode, bytes(buffer), buffer.length(), vector.ok() ? bytes(vector) : nullptr,
                  ivLength);
    }
  }
  hal_sys_info("%s() end result = %d", name, result);
  return result;
}

}  // namespace

jint native_hsm_key_encrypt(JNIEnv* env, jclass, jint keyType, jint keyIndex, jint mode, jbyteArray data,
                            jbyteArray iv) {
  // The flag selects the wrapper's encryption slot and the name keyEncrypt for a missing-function
  // exception; all checks and pinning happen in cryptNative().
  return cryptNative(env, true, keyType, keyIndex, mode, data, iv);
}

jint native_hsm_key_decrypt(JNIEnv* env, jclass, jint keyType, jint keyIndex, jint mode, jbyteArray data,
                            jbyteArray iv) {
  // Shares every step with encryption except the slot, the log texts and the exception name, so a
  // change to cryptNative() affects both directions.
  return cryptNative(env, false, keyType, keyIndex, mode, data, iv);
}

// True when the wrapper reports the key (1). The wrapper must bind the SM4 update too.
jboolean native_hsm_is_key_exist(JNIEnv* env, jclass, jint keyType, jint keyIndex) {
  hal_sys_info("native_hsm_is_key_exist() is called %d , %d\n", keyType, keyIndex);
  if (boundOps() == nullptr) {
    hal_sys_info("native_hsm_is_key_exist() end isExist = %d", 0);
    return JNI_FALSE;
  }
  SecureModuleOps* ops = needs(env, &SecureModuleOps::hsm_vkt_is_key_exist, "isKeyExist");
  // The order matters: when the key query itself is missing, the || stops here and only that
  // exception is raised. When only the SM4 update is missing, the exception names updateSM4Key,
  // although Java called isKeyExist.
  if (ops == nullptr || needs(env, &SecureModuleOps::hsm_vkt_update_sm4, "updateSM4Key") == nullptr) {
    return JNI_FALSE;
  }
  int result = ops->hsm_vkt_is_key_exist(keyType, keyIndex);
  hal_sys_info("native_hsm_is_key_exist() result = %d", result);
  // Only 1 means the key is there. A result of 0, a negative error or a value such as 2 all become
  // false, so Java can't tell an absent key from a failed query; the raw result is in the log line
  // above.
  const bool exists = result == 1;
  hal_sys_info("native_hsm_is_key_exist() end isExist = %d", exists ? 1 : 0);
  return exists ? JNI_TRUE : JNI_FALSE;
}

jint native_hsm_get_flash_id(JNIEnv* env, jclass, jbyteArray out) {
  hal_sys_info("native_hsm_get_flash_id() is called\n");
  if (boundOps() == nullptr) {
    hal_sys_info("native_hsm_get_flash_id() end result = %d", kFailure);
    return kFailure;
  }
  SecureModuleOps* ops = needs(env, &SecureModuleOps::hsm_vkt_get_flash_id, "getFlashID");
  if (ops == nullptr) return kFailure;
  int result = kFailure;
  // The caller supplies the array that receives the id. A null array gives -1 without calling the
  // wrapper.
  if (out != nullptr) {
    ByteArrayPin buffer(env, out);
    hal_sys_info("native_hsm_get_flash_id() nDataLength = %d \n", static_cast<int>(buffer.length()));
    // The full array length goes along as the room available, and the wrapper's own number is
    // returned, so Java must read it to judge success.
    if (buffer.ok()) result = ops->hsm_vkt_get_flash_id(bytes(buffer), buffer.length());
  }
  hal_sys_info("native_hsm_get_flash_id() end result = %d", result);
  return result;
}

// A null check value goes as none.
jint native_hsm_update_sm4_key(JNIEnv* env, jclass, jint keyIndex, jbyteArray key, jbyteArray checkValue) {
  hal_sys_info("native_hsm_update_sm4_key() is called %d , %d\n", keyIndex, keyIndex);
  if (boundOps() == nullptr) {
    hal_sys_info("native_hsm_update_sm4_key() end result = %d", kFailure);
    return kFailure;
  }
  SecureModuleOps* ops = needs(env, &SecureModuleOps::hsm_vkt_update_sm4, "updateSM4Key");
  if (ops == nullptr) return kFailure;
  int result = kFailure;
  if (key != nullptr) {
    ByteArrayPin data(env, key);
    // The check value is optional, so this pin may hold nothing. Its state is tested before its
    // pointer or length is used.
    ByteArrayPin check(env, checkValue);
    hal_sys_info("native_hsm_update_sm4_key() nDataLength %d \n", static_cast<int>(data.length()));
    // Separates a check value left out by the caller from one that failed to pin. Only the first
    // may go on as nullptr with length 0; the second keeps -1, so the key is not sent without the
    // check value that was supplied.
    if (data.ok() && (checkValue == nullptr || check.ok())) {
      result = ops->hsm_vkt_update_sm4(keyIndex, bytes(data), data.length(), check.ok() ? bytes(check) : nullptr,
                                       check.ok() ? check.length() : 0);
    }
  }
  hal_sys_info("native_hsm_update_sm4_key() end result = %d", result);
  return result;
}

jint native_hsm_save_crl(JNIEnv* env, jclass, jstring crlLabel, jbyteArray crl) {
  hal_sys_info("native_hsm_save_crl() is called\n");
  if (boundOps() == nullptr) {
    hal_sys_info("native_hsm_save_crl() end result = %d", kFailure);
    return kFailure;
  }
  SecureModuleOps* ops = needs(env, &SecureModuleOps::hsm_vkt_save_crl, "saveCrl");
  if (ops == nullptr) return kFailure;
  int result = kFailure;
  // Label and list are both required; if either is null the wrapper is not called and -1 is logged
  // and returned.
  if (crlLabel != nullptr && crl != nullptr) {
    StringPin label(env, crlLabel);
    ByteArrayPin data(env, crl);
    // Both pins must succeed first. The last argument is fixed at 0 here and in
    // native_hsm_get_crl(), and Java has no parameter to change it.
    if (label.ok() && data.ok()) result = ops->hsm_vkt_save_crl(label.c_str(), bytes(data), data.length(), 0);
  }
  hal_sys_info("native_hsm_save_crl() end result = %d", result);
  return result;
}

jint native_hsm_get_crl(JNIEnv* env, jclass, jstring crlLabel, jbyteArray out) {
  hal_sys_info("native_hsm_get_crl() is called\n");
  if (boundOps() == nullptr) {
    hal_sys_info("native_hsm_get_crl() end result = %d", kFailure);
    return kFailure;
  }
  SecureModuleOps* ops = needs(env, &SecureModuleOps::hsm_vkt_get_crl, "getCrl");
  if (ops == nullptr) return kFailure;
  int result = kFailure;
  // Has the same shape as saving, but the array is now the destination and its length tells the
  // wrapper how much room it has.
  if (crlLabel != nullptr && out != nullptr) {
    StringPin label(env, crlLabel);
    ByteArrayPin buffer(env, out);
    if (label.ok() && buffer.ok()) result = ops->hsm_vkt_get_crl(label.c_str(), bytes(buffer), buffer.length(), 0);
  }
  hal_sys_info("native_hsm_get_crl() end result = %d", result);
  return result;
}

jint native_hsm_query_crl_labels(JNIEnv* env, jclass, jbyteArray out) {
  hal_sys_info("native_hsm_query_crl_labels() is called\n");
  if (boundOps() == nullptr) {
    hal_sys_info("native_hsm_query_crl_labels() end result = %d", kFailure);
    return kFailure;
  }
  SecureModuleOps* ops = needs(env, &SecureModuleOps::hsm_vkt_query_crl_labels, "queryCrlLabels");
  if (ops == nullptr) return kFailure;
  int result = kFailure;
  // No label is needed, because the labels themselves are the output. The array's length is the
  // room offered, so the caller has to size it before the call.
  if (out != nullptr) {
    ByteArrayPin buffer(env, out);
    hal_sys_info("native_hsm_query_crl_labels() nDataLength = %d \n", static_cast<int>(buffer.length()));
    if (buffer.ok()) result = ops->hsm_vkt_query_crl_labels(bytes(buffer), buffer.length());
  }
  hal_sys_info("native_hsm_query_crl_labels() end result = %d", result);
  return result;
}

}  // namespace hsm_bridge
