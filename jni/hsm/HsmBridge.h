/*
 * Declares the native functions behind a Java interface for key pairs, certificates, revocation
 * lists, random data and encryption. They share the binding table returned by boundOps(), which
 * exists only between open and close, so a native that needs it must expect null outside that
 * span. throw_exception, like any JNI throw, only leaves the exception pending: the native that
 * calls it must still return by itself.
 */
#pragma once

// libjni_brimsart_hsm: the secure module for the older Java HSMInterface classes, forwarded to the
// wrapper library libvaultcore, which is bound by name while the module is open. Keys, passwords,
// reset texts and cipher buffers are never logged.

#include "hsm/SecureModuleOps.h"

#include <jni.h>
#include <pthread.h>

// Keeps a symbol exported even when the library is built with hidden visibility.
#define BRIDGE_EXPORT __attribute__((visibility("default")))

extern "C" {
// Taken by close for the teardown of the binding table.
BRIDGE_EXPORT extern pthread_mutex_t pthread_mute;
}

namespace hsm_bridge {

// The binding table while the module is open, else null.
SecureModuleOps* boundOps();

// Raises java/lang/NoSuchMethodException "not found <methodName>" for the Java caller.
void throw_exception(JNIEnv* env, const char* methodName);

// Rows in the native table's order.
jint native_hsm_vkt_open(JNIEnv* env, jclass cls);
// The jclass parameter marks these as static Java methods; an instance method would pass a jobject
// there.
jint native_hsm_vkt_close(JNIEnv* env, jclass cls);
jint native_hsm_vkt_query_status(JNIEnv* env, jclass cls);
// The unused parameter has to stay: JNI passes arguments by position, so without it bits would
// receive the wrong value.
jint native_hsm_vkt_generate_keypair(JNIEnv* env, jclass cls, jstring keyLabel, jint unused, jint bits);
jint native_hsm_vkt_store_pubkey_cert(JNIEnv* env, jclass cls, jstring keyLabel, jstring certLabel,
                                      jbyteArray cert, jint length, jint format);
jint native_hsm_vkt_store_root_cert(JNIEnv* env, jclass cls, jint group, jstring certLabel, jbyteArray cert,
                                    jint length, jint format);
// The input has no length parameter, so its size can only come from the array; the output has an
// explicit capacity.
jint native_hsm_vkt_private_key_encrypt(JNIEnv* env, jclass cls, jstring keyLabel, jbyteArray in,
                                        jbyteArray out, jint outCapacity);
jint native_hsm_vkt_private_key_decrypt(JNIEnv* env, jclass cls, jstring keyLabel, jbyteArray in,
                                        jbyteArray out, jint outCapacity);
jint native_hsm_vkt_get_cert(JNIEnv* env, jclass cls, jint group, jstring certLabel, jbyteArray out,
                             jint capacity, jint format);
jint native_hsm_vkt_delete_private_keypair(JNIEnv* env, jclass cls, jstring keyLabel);
jint native_hsm_vkt_get_random(JNIEnv* env, jclass cls, jbyteArray out, jint length);
jint native_hsm_vkt_delete_cert(JNIEnv* env, jclass cls, jint group, jstring certLabel);
jint native_hsm_vkt_reset(JNIEnv* env, jclass cls, jstring text);
// Labels are returned as bytes in the caller's array, while the number of keys comes from a
// separate call.
jint native_hsm_vkt_query_private_key_labels(JNIEnv* env, jclass cls, jbyteArray out, jint capacity);
jint native_hsm_vkt_query_private_key_count(JNIEnv* env, jclass cls);
jint native_hsm_vkt_query_cert_labels(JNIEnv* env, jclass cls, jint group, jbyteArray out, jint capacity);
jint native_hsm_vkt_query_cert_count(JNIEnv* env, jclass cls, jint group);
jint native_hsm_vkt_generate_csr(JNIEnv* env, jclass cls, jstring keyLabel, jstring subject, jbyteArray out,
                                 jint capacity);
jint native_hsm_vkt_generate_pinpad_csr(JNIEnv* env, jclass cls, jbyteArray out, jint capacity);
jint native_hsm_vkt_enable_sensor(JNIEnv* env, jclass cls, jint sensorMask);
jint native_hsm_vkt_save_unionpay_prikey(JNIEnv* env, jclass cls, jbyteArray key, jint length);
jint native_hsm_vkt_del_unionpay_prikey(JNIEnv* env, jclass cls);
// The key carries no length parameter, so the array's own length is the only size available.
jint native_hsm_update_key(JNIEnv* env, jclass cls, jint keyType, jint keyIndex, jbyteArray key);
// There is no separate output array: apart from the int result, only data and iv can carry
// anything back.
jint native_hsm_key_encrypt(JNIEnv* env, jclass cls, jint keyType, jint keyIndex, jint mode, jbyteArray data,
                            jbyteArray iv);
jint native_hsm_key_decrypt(JNIEnv* env, jclass cls, jint keyType, jint keyIndex, jint mode, jbyteArray data,
                            jbyteArray iv);
// A jboolean leaves no room for an error code, unlike the jint results around it.
jboolean native_hsm_is_key_exist(JNIEnv* env, jclass cls, jint keyType, jint keyIndex);
jboolean native_hsm_is_opened(JNIEnv* env, jclass cls);
jint native_hsm_get_flash_id(JNIEnv* env, jclass cls, jbyteArray out);
jint native_hsm_update_sm4_key(JNIEnv* env, jclass cls, jint keyIndex, jbyteArray key, jbyteArray checkValue);
jint native_hsm_exist_method(JNIEnv* env, jclass cls, jstring name);
jint native_hsm_save_crl(JNIEnv* env, jclass cls, jstring crlLabel, jbyteArray crl);
// No capacity is passed for out, so its array length is the only bound on what may be written.
jint native_hsm_get_crl(JNIEnv* env, jclass cls, jstring crlLabel, jbyteArray out);
jint native_hsm_query_crl_labels(JNIEnv* env, jclass cls, jbyteArray out);

}  // namespace hsm_bridge
