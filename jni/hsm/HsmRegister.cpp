// Registration of the secure-module natives on the first HSMInterface class that takes them: the
// older class name first, then the two fallbacks. A class whose registration fails passes the turn
// to the next one.

#include "common/HalLog.h"
#include "common/Registration.h"
#include "hsm/HsmBridge.h"

extern "C" {
// The names use slashes, as FindClass expects. These are exported pointer variables, and the
// getters below read them at each call.
BRIDGE_EXPORT const char* g_pJNIREG_CLASS = "com/brimsart/jniinterface/HSMInterface";
BRIDGE_EXPORT const char* g_pJNIREG_CLASS_BRIMSART = "com/brimsart/jniinterface/HSMInterface";
BRIDGE_EXPORT const char* g_pJNIREG_CLASS_INTERNAL = "com/tolvexan/internal/jniinterface/HSMInterface";
BRIDGE_EXPORT const char* g_pJNIREG_CLASS_TOLVEXAN = "com/tolvexan/devices/jniinterface/HSMInterface";
}

namespace {

using namespace hsm_bridge;

// The casts fit JNI headers that declare the name and signature as plain char*. The cast to void*
// also removes the function's type, so the compiler can't notice a signature string that disagrees
// with the C++ parameters.
#define NATIVE(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(fn)}
// Each signature must match both the Java declaration and the C++ function after env and class.
// "(III[B[B)I" means three ints and two byte arrays, returning an int, as native_hsm_key_encrypt()
// takes them. The functions receive a jclass, so the Java methods have to be static.
// RegisterNatives reports an error when the class lacks a listed method, so one wrong name or
// signature fails that class.
const JNINativeMethod kMethods[] = {
    NATIVE("open", "()I", native_hsm_vkt_open),
    NATIVE("close", "()I", native_hsm_vkt_close),
    NATIVE("isTampered", "()I", native_hsm_vkt_query_status),
    NATIVE("generateKeyPair", "(Ljava/lang/String;II)I", native_hsm_vkt_generate_keypair),
    NATIVE("injectPublicKeyCertificate", "(Ljava/lang/String;Ljava/lang/String;[BII)I",
           native_hsm_vkt_store_pubkey_cert),
    NATIVE("injectRootCertificate", "(ILjava/lang/String;[BII)I", native_hsm_vkt_store_root_cert),
    NATIVE("doRSAEncrypt", "(Ljava/lang/String;[B[BI)I", native_hsm_vkt_private_key_encrypt),
    NATIVE("doRSADecrypt", "(Ljava/lang/String;[B[BI)I", native_hsm_vkt_private_key_decrypt),
    NATIVE("getCertificate", "(ILjava/lang/String;[BII)I", native_hsm_vkt_get_cert),
    NATIVE("deleteKeyPair", "(Ljava/lang/String;)I", native_hsm_vkt_delete_private_keypair),
    NATIVE("getRandom", "([BI)I", native_hsm_vkt_get_random),
    NATIVE("deleteCertificate", "(ILjava/lang/String;)I", native_hsm_vkt_delete_cert),
    NATIVE("resetSaveModule", "(Ljava/lang/String;)I", native_hsm_vkt_reset),
    NATIVE("queryPrivateKeyLabels", "([BI)I", native_hsm_vkt_query_private_key_labels),
    NATIVE("queryPrivateKeyCount", "()I", native_hsm_vkt_query_private_key_count),
    NATIVE("queryCertLabels", "(I[BI)I", native_hsm_vkt_query_cert_labels),
    NATIVE("queryCertCount", "(I)I", native_hsm_vkt_query_cert_count),
    NATIVE("generateCSR", "(Ljava/lang/String;Ljava/lang/String;[BI)I", native_hsm_vkt_generate_csr),
    NATIVE("generatePINPadCSR", "([BI)I", native_hsm_vkt_generate_pinpad_csr),
    NATIVE("enableSensor", "(I)I", native_hsm_vkt_enable_sensor),
    NATIVE("saveUnionPayPrivateKey", "([BI)I", native_hsm_vkt_save_unionpay_prikey),
    NATIVE("deleteUnionPayPrivateKey", "()I", native_hsm_vkt_del_unionpay_prikey),
    NATIVE("updateKey", "(II[B)I", native_hsm_update_key),
    NATIVE("keyEncrypt", "(III[B[B)I", native_hsm_key_encrypt),
    NATIVE("keyDecrypt", "(III[B[B)I", native_hsm_key_decrypt),
    NATIVE("isKeyExist", "(II)Z", native_hsm_is_key_exist),
    NATIVE("isOpened", "()Z", native_hsm_is_opened),
    NATIVE("getFlashID", "([B)I", native_hsm_get_flash_id),
    NATIVE("updateSM4Key", "(I[B[B)I", native_hsm_update_sm4_key),
    NATIVE("existMethod", "(Ljava/lang/String;)I", native_hsm_exist_method),
    NATIVE("saveCrl", "(Ljava/lang/String;[B)I", native_hsm_save_crl),
    NATIVE("getCrl", "(Ljava/lang/String;[B)I", native_hsm_get_crl),
    NATIVE("queryCrlLabels", "([B)I", native_hsm_query_crl_labels),
};
#undef NATIVE
// Stops the build when an entry is added or lost without changing this number.
static_assert(sizeof kMethods / sizeof kMethods[0] == 33, "33 natives");

}  // namespace

extern "C" {

// Returns the pointer held in the variable at that moment, not a copy of the text, so the caller
// must not free it.
BRIDGE_EXPORT const char* vkt_get_class_name_brimsart() { return g_pJNIREG_CLASS_BRIMSART; }
BRIDGE_EXPORT const char* get_class_name_internal() { return g_pJNIREG_CLASS_INTERNAL; }
BRIDGE_EXPORT const char* vkt_get_class_name_tolvexan() { return g_pJNIREG_CLASS_TOLVEXAN; }

// The count pointer must not be null, as it is written without a check. The table is static, so
// the caller neither frees it nor has to copy it.
BRIDGE_EXPORT const JNINativeMethod* vkt_get_methods(int* count) {
  *count = static_cast<int>(sizeof kMethods / sizeof kMethods[0]);
  return kMethods;
}

// Registers one class with whatever table the caller gives; the count must not exceed that table's
// entries.
BRIDGE_EXPORT int register_class_natives(JNIEnv* env, const char* className, const JNINativeMethod* methods,
                                         int count) {
  return jni_scaffold::registerClassNatives(env, className, methods, count, jni_scaffold::RegisterForm::Registered);
}

BRIDGE_EXPORT int register_module_natives(JNIEnv* env) {
  int count = 0;
  const JNINativeMethod* methods = vkt_get_methods(&count);
  // The rows are in the order in which the classes are to be tried. All three share one method
  // table, so each class must declare the same natives to be accepted.
  const jni_scaffold::ClassTable classes[] = {
      {vkt_get_class_name_brimsart(), methods, count},
      {get_class_name_internal(), methods, count},
      {vkt_get_class_name_tolvexan(), methods, count},
  };
  // The 3 is the number of rows above and has to change with them: too small a number would leave
  // out the last class, too large a one would read past the array.
  return jni_scaffold::registerModuleNatives(env, classes, 3, jni_scaffold::RegisterForm::Registered);
}

// The VM calls this while loading the library, before Java can use the natives. Its return value
// must be a JNI version the VM accepts, or the load fails. The registration runs through the
// function passed as the last argument.
BRIDGE_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  return jni_scaffold::onLoadOlder(vm, "JNI_OnLoad(), failed in GetEnv()", "jni/hsm/jni_register", 63,
                                   register_module_natives);
}

}  // extern "C"
