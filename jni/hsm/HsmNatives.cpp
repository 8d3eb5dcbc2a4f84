// The natives that need only an open module: keys and certificates, requests, random numbers, the
// sensors, the module reset and the key object. Each passes the wrapper's result through. Counts
// and capacities that Java passes with an array must lie within that array.

#include "common/HalLog.h"
#include "common/JniPin.h"
#include "hsm/HsmBridge.h"
#include "hsm/SecureModuleSettings.h"

#include <cstring>

namespace hsm_bridge {
namespace {

using jni_scaffold::ByteArrayPin;
using jni_scaffold::StringPin;

// Stands for every refusal made here before the wrapper is called: closed module, missing
// function, null argument, failed pin or a count beyond the array. The wrapper may return the same
// number itself.
constexpr jint kFailure = -1;

// The key object the bridge saves and deletes.
constexpr char kKeyObjectId[] = "uutcgo7652";
// Save and delete both take the id and label through fillKeyObject(). Changing either string would
// make delete describe a different object from the one an earlier build saved.
constexpr char kKeyObjectLabel[] = "to6335";

// The pointer belongs to the pin and may be used only while that pin is in scope.
unsigned char* bytes(const ByteArrayPin& pin) { return reinterpret_cast<unsigned char*>(pin.data()); }

// The open module's table when it binds the function at slot fn, else null (logged).
template <typename Fn>
SecureModuleOps* bound(Fn SecureModuleOps::*slot, const char* name) {
  // Unlike the natives for keys by type and index, a missing function raises no Java exception
  // here: it is logged and the caller returns -1. A closed module gives null without a log line.
  SecureModuleOps* ops = boundOps();
  if (ops == nullptr) return nullptr;
  if (ops->*slot == nullptr) {
    hal_sys_error("%s is not bound", name);
    return nullptr;
  }
  return ops;
}
// Takes the slot and its log name from one token: BOUND(hsm_vkt_reset) becomes
// bound(&SecureModuleOps::hsm_vkt_reset, "hsm_vkt_reset").
#define BOUND(fn) bound(&SecureModuleOps::fn, #fn)

void wipeObject(CObj& object) {
  // The volatile pointer makes the compiler keep these stores. A plain memset on an object that is
  // about to go out of scope could be dropped, leaving the password on the stack.
  volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(&object);
  for (size_t i = 0; i < sizeof object; ++i) p[i] = 0;
}

// Fills the key object; false when the password setting is missing (nothing is left in object).
bool fillKeyObject(CObj& object) {
  // Clearing first matters for the copies below: strncpy writes at most size - 1 characters, so
  // the last byte of each field stays 0 and the text is terminated even when cut.
  std::memset(&object, 0, sizeof object);
  std::strncpy(object.strID, kKeyObjectId, sizeof object.strID - 1);
  std::strncpy(object.strLable, kKeyObjectLabel, sizeof object.strLable - 1);
  object.nObjectType = 0;
  // The password is filled in last, straight into the object, so no second copy is made in this
  // function. On failure only the setting's name and the expected length are logged.
  if (keyObjectPassword(object.strPassword, sizeof object.strPassword)) return true;
  hal_sys_error("key-object password setting %s missing or not %d characters",
                secureModuleSettings().keyObjectPasswordVariable, kKeyObjectPasswordLength);
  wipeObject(object);
  return false;
}

// Prints the id, label and type only. The password field must stay out of the log.
void logKeyObject(const CObj& object) {
  hal_sys_info("CObj.strID = %s\n", object.strID);
  hal_sys_info("CObj.strLable = %s\n", object.strLable);
  hal_sys_info("CObj.nObjectType = %d\n", object.nObjectType);
}

}  // namespace

jint native_hsm_vkt_query_status(JNIEnv*, jclass) {
  hal_sys_info("native_hsm_vkt_query_status() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_query_status);
  // The wrapper's number goes to Java unconverted, where the method is called isTampered and
  // returns an int, so -1 can also mean that the module is closed.
  return ops != nullptr ? ops->hsm_vkt_query_status() : kFailure;
}

// The first int is not passed on.
jint native_hsm_vkt_generate_keypair(JNIEnv* env, jclass, jstring keyLabel, jint, jint bits) {
  hal_sys_info("native_hsm_vkt_generate_keypair() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_generate_keypair);
  // The table is tested together with the arguments, so a closed module, a missing function and a
  // null label all end in -1 before anything is pinned.
  if (ops == nullptr || keyLabel == nullptr) return kFailure;
  StringPin label(env, keyLabel);
  if (!label.ok()) return kFailure;
  return ops->hsm_vkt_generate_keypair(label.c_str(), bits);
}

jint native_hsm_vkt_store_pubkey_cert(JNIEnv* env, jclass, jstring keyLabel, jstring certLabel, jbyteArray cert,
                                      jint length, jint format) {
  hal_sys_info("native_hsm_vkt_store_pubkey_cert() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_store_pubkey_cert);
  // Every reference is checked for null before the pins are made, so a missing argument costs no
  // JNI work.
  if (ops == nullptr || keyLabel == nullptr || certLabel == nullptr || cert == nullptr) return kFailure;
  StringPin key(env, keyLabel);
  StringPin label(env, certLabel);
  ByteArrayPin data(env, cert);
  // The length comes from Java separately from the array, so it is compared with the array before
  // the wrapper reads that many bytes. A length of 1200 with an array of 1000 is refused; 800
  // passes and only the first 800 bytes are offered.
  if (!key.ok() || !label.ok() || !data.holds(length)) return kFailure;
  return ops->hsm_vkt_store_pubkey_cert(key.c_str(), label.c_str(), bytes(data), length, format);
}

jint native_hsm_vkt_store_root_cert(JNIEnv* env, jclass, jint group, jstring certLabel, jbyteArray cert,
                                    jint length, jint format) {
  hal_sys_info("native_hsm_vkt_store_root_cert() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_store_root_cert);
  if (ops == nullptr || certLabel == nullptr || cert == nullptr) return kFailure;
  StringPin label(env, certLabel);
  ByteArrayPin data(env, cert);
  // The same test as for the public key certificate. The group and format numbers are not checked
  // here and go to the wrapper as given.
  if (!label.ok() || !data.holds(length)) return kFailure;
  return ops->hsm_vkt_store_root_cert(group, label.c_str(), bytes(data), length, format);
}

jint native_hsm_vkt_private_key_encrypt(JNIEnv* env, jclass, jstring keyLabel, jbyteArray in, jbyteArray out,
                                        jint outCapacity) {
  hal_sys_info("native_hsm_vkt_private_key_encrypt() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_private_key_encrypt_decrypt);
  if (ops == nullptr || keyLabel == nullptr || in == nullptr || out == nullptr) return kFailure;
  StringPin label(env, keyLabel);
  ByteArrayPin plain(env, in);
  ByteArrayPin cipher(env, out);
  // The two arrays are treated differently: the input is used at its full length, while the output
  // is limited by outCapacity, which must fit in its array.
  if (!label.ok() || !plain.ok() || !cipher.holds(outCapacity)) return kFailure;
  hal_sys_info("+ bufPlainLength = %d", static_cast<int>(plain.length()));
  // One wrapper function serves both directions. The second argument selects the direction: 0
  // here, 1 in native_hsm_vkt_private_key_decrypt().
  int result = ops->hsm_vkt_private_key_encrypt_decrypt(label.c_str(), 0, bytes(plain), plain.length(),
                                                        bytes(cipher), outCapacity);
  hal_sys_info("- bufPlainLength = %d", static_cast<int>(plain.length()));
  hal_sys_info("native_hsm_vkt_private_key_encrypt nResult = %d", result);
  return result;
}

jint native_hsm_vkt_private_key_decrypt(JNIEnv* env, jclass, jstring keyLabel, jbyteArray in, jbyteArray out,
                                        jint outCapacity) {
  hal_sys_info("native_hsm_vkt_private_key_decrypt() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_private_key_encrypt_decrypt);
  if (ops == nullptr || keyLabel == nullptr || in == nullptr || out == nullptr) return kFailure;
  StringPin label(env, keyLabel);
  // The pins swap roles compared with encryption: in is now the cipher text and out receives the
  // plain text.
  ByteArrayPin cipher(env, in);
  ByteArrayPin plain(env, out);
  if (!label.ok() || !cipher.ok() || !plain.holds(outCapacity)) return kFailure;
  return ops->hsm_vkt_private_key_encrypt_decrypt(label.c_str(), 1, bytes(cipher), cipher.length(), bytes(plain),
                                                  outCapacity);
}

jint native_hsm_vkt_get_cert(JNIEnv* env, jclass, jint group, jstring certLabel, jbyteArray out, jint capacity,
                             jint format) {
  hal_sys_info("native_hsm_vkt_get_cert() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_get_cert);
  if (ops == nullptr || certLabel == nullptr || out == nullptr) return kFailure;
  StringPin label(env, certLabel);
  ByteArrayPin buffer(env, out);
  // The capacity may be smaller than the array. With an array of 4096 and a capacity of 2048 the
  // wrapper is told 2048, and the rest is not offered to it.
  if (!label.ok() || !buffer.holds(capacity)) return kFailure;
  return ops->hsm_vkt_get_cert(group, label.c_str(), bytes(buffer), capacity, format);
}

jint native_hsm_vkt_delete_private_keypair(JNIEnv* env, jclass, jstring keyLabel) {
  hal_sys_info("native_hsm_vkt_delete_private_keypair() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_delete_private_key);
  if (ops == nullptr || keyLabel == nullptr) return kFailure;
  StringPin label(env, keyLabel);
  // A label that could not be pinned must not reach a delete call, so this returns -1 first.
  if (!label.ok()) return kFailure;
  return ops->hsm_vkt_delete_private_key(label.c_str());
}

jint native_hsm_vkt_get_random(JNIEnv* env, jclass, jbyteArray out, jint length) {
  hal_sys_info("native_hsm_vkt_get_random() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_get_random);
  if (ops == nullptr || out == nullptr) return kFailure;
  ByteArrayPin buffer(env, out);
  // The length is both the number of bytes asked for and the room needed, so it must fit in the
  // array. Asking for 8 bytes with an array of 16 offers only the first 8.
  if (!buffer.holds(length)) return kFailure;
  int result = ops->hsm_vkt_get_random(bytes(buffer), length);
  hal_sys_info("leave native_hsm_vkt_get_random() method, result = %d", result);
  return result;
}

jint native_hsm_vkt_delete_cert(JNIEnv* env, jclass, jint group, jstring certLabel) {
  hal_sys_info("native_hsm_vkt_delete_cert() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_delete_cert);
  if (ops == nullptr || certLabel == nullptr) return kFailure;
  StringPin label(env, certLabel);
  // The label alone does not choose the certificate: the group goes with it, as it does when
  // storing and reading certificates.
  if (!label.ok()) return kFailure;
  return ops->hsm_vkt_delete_cert(group, label.c_str());
}

// The text goes as modified UTF-8, its length as the Java string's length in UTF-16 units.
jint native_hsm_vkt_reset(JNIEnv* env, jclass, jstring text) {
  hal_sys_info("native_hsm_vkt_reset() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_reset);
  if (ops == nullptr || text == nullptr) return kFailure;
  // For ASCII text this equals the byte count: "1234" gives 4 units and 4 bytes. Other characters
  // differ: "é" is 1 unit but 2 bytes in modified UTF-8.
  jsize units = env->GetStringLength(text);
  StringPin chars(env, text);
  if (!chars.ok()) return kFailure;
  return ops->hsm_vkt_reset(chars.c_str(), units);
}

jint native_hsm_vkt_query_private_key_labels(JNIEnv* env, jclass, jbyteArray out, jint capacity) {
  hal_sys_info("native_hsm_vkt_query_private_key_labels() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_query_private_key_labels);
  if (ops == nullptr || out == nullptr) return kFailure;
  ByteArrayPin buffer(env, out);
  // The capacity is checked against the array here, because the wrapper sees only a pointer and
  // this number.
  if (!buffer.holds(capacity)) return kFailure;
  return ops->hsm_vkt_query_private_key_labels(bytes(buffer), capacity);
}

jint native_hsm_vkt_query_private_key_count(JNIEnv*, jclass) {
  hal_sys_info("native_hsm_vkt_query_private_key_count() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_query_private_key_count);
  // A count of 0 comes from the wrapper and is a real answer, while -1 can mean that it was never
  // asked.
  return ops != nullptr ? ops->hsm_vkt_query_private_key_count() : kFailure;
}

jint native_hsm_vkt_query_cert_labels(JNIEnv* env, jclass, jint group, jbyteArray out, jint capacity) {
  hal_sys_info("native_hsm_vkt_query_cert_labels() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_query_cert_labels);
  if (ops == nullptr || out == nullptr) return kFailure;
  ByteArrayPin buffer(env, out);
  // Same rule as for the private key labels, with the group passed on as well so that the answer
  // covers the group Java names.
  if (!buffer.holds(capacity)) return kFailure;
  return ops->hsm_vkt_query_cert_labels(group, bytes(buffer), capacity);
}

jint native_hsm_vkt_query_cert_count(JNIEnv*, jclass, jint group) {
  hal_sys_info("native_hsm_vkt_query_cert_count() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_query_cert_count);
  // The group is not checked here, so what an unknown one gives is up to the wrapper.
  return ops != nullptr ? ops->hsm_vkt_query_cert_count(group) : kFailure;
}

// A null subject goes as an empty text.
jint native_hsm_vkt_generate_csr(JNIEnv* env, jclass, jstring keyLabel, jstring subject, jbyteArray out,
                                 jint capacity) {
  hal_sys_info("+native_hsm_vkt_generate_csr() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_generate_csr);
  if (ops == nullptr || keyLabel == nullptr || out == nullptr) return kFailure;
  StringPin label(env, keyLabel);
  StringPin name(env, subject);  // nothing pinned, nothing released for a null subject
  ByteArrayPin buffer(env, out);
  // A null subject is allowed, but one that was given and could not be pinned is refused.
  // Otherwise the request would go out with an empty subject instead of the caller's text.
  if (!label.ok() || (subject != nullptr && !name.ok()) || !buffer.holds(capacity)) return kFailure;
  // The choice tests subject, not the pin, so a null reference never has its text read.
  int result = ops->hsm_vkt_generate_csr(label.c_str(), subject != nullptr ? name.c_str() : "", bytes(buffer),
                                         capacity);
  hal_sys_info("- native_hsm_vkt_generate_csr,result=%d", result);
  return result;
}

jint native_hsm_vkt_generate_pinpad_csr(JNIEnv* env, jclass, jbyteArray out, jint capacity) {
  hal_sys_info("native_hsm_vkt_generate_pinpad_csr() is called");
  SecureModuleOps* ops = BOUND(hsm_vkt_generate_pinpad_csr);
  if (ops == nullptr || out == nullptr) return kFailure;
  ByteArrayPin buffer(env, out);
  // The output buffer is the only thing Java provides here; unlike native_hsm_vkt_generate_csr()
  // there is neither a key label nor a subject to check.
  if (!buffer.holds(capacity)) return kFailure;
  return ops->hsm_vkt_generate_pinpad_csr(bytes(buffer), capacity);
}

jint native_hsm_vkt_enable_sensor(JNIEnv*, jclass, jint sensorMask) {
  hal_sys_info("native_hsm_vkt_enable_sensor() is called : nSensorMask = %d ", sensorMask);
  SecureModuleOps* ops = BOUND(hsm_vkt_enable_sensor);
  if (ops == nullptr) return kFailure;
  // The mask is passed on bit for bit without a check, and the result is logged as well as
  // returned.
  int result = ops->hsm_vkt_enable_sensor(sensorMask);
  hal_sys_info("leave native_hsm_vkt_enable_sensor(), result = %d", result);
  return result;
}

jint native_hsm_vkt_save_unionpay_prikey(JNIEnv* env, jclass, jbyteArray key, jint length) {
  // A closed module returns here without a log line. A missing function, a null key or a missing
  // password goes on to the end result line below.
  if (boundOps() == nullptr) return kFailure;
  SecureModuleOps* ops = BOUND(hsm_vkt_save_object);
  int result = kFailure;
  CObj object;
  // fillKeyObject() comes last so that the password is put in memory only when the other
  // conditions hold. It also clears object, which has no defined contents before that.
  if (ops != nullptr && key != nullptr && fillKeyObject(object)) {
    ByteArrayPin data(env, key);
    logKeyObject(object);
    // A length beyond the array skips the save but not the wipe below, so the password is cleared
    // on both paths.
    if (data.holds(length)) result = ops->hsm_vkt_save_object(&object, bytes(data), length, 0);
    wipeObject(object);
  }
  hal_sys_info("native_hsm_vkt_save_unionpay_prikey() end result = %d", result);
  return result;
}

jint native_hsm_vkt_del_unionpay_prikey(JNIEnv*, jclass) {
  int result = kFailure;
  if (boundOps() != nullptr) {
    hal_sys_info("native_hsm_vkt_del_unionpay_prikey() is called \n");
    SecureModuleOps* ops = BOUND(hsm_vkt_delete_object);
    CObj object;
    if (ops != nullptr && fillKeyObject(object)) {
      logKeyObject(object);
      // The password goes twice: inside the object and as a separate argument with its fixed
      // length. Both point into object, so the wipe has to wait until the call returns.
      result = ops->hsm_vkt_delete_object(&object, object.strPassword, kKeyObjectPasswordLength);
      wipeObject(object);
    }
  }
  hal_sys_info("native_hsm_vkt_del_unionpay_prikey() end result = %d", result);
  return result;
}

}  // namespace hsm_bridge
