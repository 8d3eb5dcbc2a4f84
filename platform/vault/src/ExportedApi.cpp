// libvaultcore.so: the wrapper functions under their plain C names, forwarded to the engine in
// libvaultsim.so. Each variant of the library is this file with another export list (CMake), so the
// variants share one state.

#include "VaultEngine.h"

#include <type_traits>

#define VAULTCORE_EXPORT extern "C" __attribute__((visibility("default")))

VAULTCORE_EXPORT int hsm_vkt_open(void) { return vault::open(); }
VAULTCORE_EXPORT int hsm_vkt_close(void) { return vault::close(); }
VAULTCORE_EXPORT int hsm_vkt_save_object(const CObj* object, const unsigned char* data, int length, int flags) {
  return vault::saveObject(object, data, length, flags);
}
VAULTCORE_EXPORT int hsm_vkt_delete_object(const CObj* object, const char* password, int passwordLength) {
  return vault::deleteObject(object, password, passwordLength);
}
VAULTCORE_EXPORT int hsm_vkt_query_status(void) { return vault::queryStatus(); }
VAULTCORE_EXPORT int hsm_vkt_generate_keypair(const char* keyLabel, int bits) {
  return vault::generateKeypair(keyLabel, bits);
}
VAULTCORE_EXPORT int hsm_vkt_store_pubkey_cert(const char* keyLabel, const char* certLabel,
                                               const unsigned char* cert, int length, int format) {
  return vault::storePubkeyCert(keyLabel, certLabel, cert, length, format);
}
VAULTCORE_EXPORT int hsm_vkt_store_root_cert(int group, const char* certLabel, const unsigned char* cert,
                                             int length, int format) {
  return vault::storeRootCert(group, certLabel, cert, length, format);
}
VAULTCORE_EXPORT int hsm_vkt_reset(const char* text, int textLength) { return vault::reset(text, textLength); }
VAULTCORE_EXPORT int hsm_vkt_private_key_encrypt_decrypt(const char* keyLabel, int mode, const unsigned char* in,
                                                         int inLength, unsigned char* out, int outCapacity) {
  return vault::privateKeyEncryptDecrypt(keyLabel, mode, in, inLength, out, outCapacity);
}
VAULTCORE_EXPORT int hsm_vkt_get_cert(int group, const char* certLabel, unsigned char* out, int capacity,
                                      int format) {
  return vault::getCert(group, certLabel, out, capacity, format);
}
VAULTCORE_EXPORT int hsm_vkt_query_cert_labels(int group, unsigned char* out, int capacity) {
  return vault::queryCertLabels(group, out, capacity);
}
VAULTCORE_EXPORT int hsm_vkt_query_cert_count(int group) { return vault::queryCertCount(group); }
VAULTCORE_EXPORT int hsm_vkt_query_private_key_labels(unsigned char* out, int capacity) {
  return vault::queryPrivateKeyLabels(out, capacity);
}
VAULTCORE_EXPORT int hsm_vkt_query_private_key_count(void) { return vault::queryPrivateKeyCount(); }
VAULTCORE_EXPORT int hsm_vkt_delete_cert(int group, const char* certLabel) {
  return vault::deleteCert(group, certLabel);
}
VAULTCORE_EXPORT int hsm_vkt_delete_private_key(const char* keyLabel) { return vault::deletePrivateKey(keyLabel); }
VAULTCORE_EXPORT int hsm_vkt_get_public_key(const char* keyLabel, unsigned char* out, int capacity) {
  return vault::getPublicKey(keyLabel, out, capacity);
}
VAULTCORE_EXPORT int hsm_vkt_get_random(unsigned char* out, int length) { return vault::getRandom(out, length); }
VAULTCORE_EXPORT int hsm_vkt_generate_csr(const char* keyLabel, const char* subject, unsigned char* out,
                                          int capacity) {
  return vault::generateCsr(keyLabel, subject, out, capacity);
}
VAULTCORE_EXPORT int hsm_vkt_generate_pinpad_csr(unsigned char* out, int capacity) {
  return vault::generatePinpadCsr(out, capacity);
}
VAULTCORE_EXPORT int hsm_vkt_enable_sensor(int sensorMask) { return vault::enableSensor(sensorMask); }
VAULTCORE_EXPORT int hsm_vkt_update_key(int keyType, int keyIndex, const unsigned char* key, int length) {
  return vault::updateKey(keyType, keyIndex, key, length);
}
VAULTCORE_EXPORT int hsm_vkt_key_encrypt(int keyType, int keyIndex, int mode, unsigned char* data, int length,
                                         const unsigned char* iv, int ivLength) {
  return vault::keyEncrypt(keyType, keyIndex, mode, data, length, iv, ivLength);
}
VAULTCORE_EXPORT int hsm_vkt_key_decrypt(int keyType, int keyIndex, int mode, unsigned char* data, int length,
                                         const unsigned char* iv, int ivLength) {
  return vault::keyDecrypt(keyType, keyIndex, mode, data, length, iv, ivLength);
}
VAULTCORE_EXPORT int hsm_vkt_is_key_exist(int keyType, int keyIndex) { return vault::isKeyExist(keyType, keyIndex); }
VAULTCORE_EXPORT int hsm_vkt_get_flash_id(unsigned char* out, int capacity) { return vault::getFlashId(out, capacity); }
VAULTCORE_EXPORT int hsm_vkt_update_sm4(int keyIndex, const unsigned char* key, int keyLength,
                                        const unsigned char* checkValue, int checkLength) {
  return vault::updateSm4(keyIndex, key, keyLength, checkValue, checkLength);
}
VAULTCORE_EXPORT int hsm_vkt_save_crl(const char* crlLabel, const unsigned char* crl, int length, int flags) {
  return vault::saveCrl(crlLabel, crl, length, flags);
}
VAULTCORE_EXPORT int hsm_vkt_get_crl(const char* crlLabel, unsigned char* out, int capacity, int flags) {
  return vault::getCrl(crlLabel, out, capacity, flags);
}
VAULTCORE_EXPORT int hsm_vkt_query_crl_labels(unsigned char* out, int capacity) {
  return vault::queryCrlLabels(out, capacity);
}
// Not one the bridge binds: a name the wrapper exports beyond them.
VAULTCORE_EXPORT int hsm_vkt_get_version(void) { return vault::version(); }

// The exported functions have exactly the types the bridge calls them with.
#define VAULTCORE_SAME_TYPE(name) static_assert(std::is_same_v<decltype(&name), name##_fn>, #name)
VAULTCORE_SAME_TYPE(hsm_vkt_open);
VAULTCORE_SAME_TYPE(hsm_vkt_close);
VAULTCORE_SAME_TYPE(hsm_vkt_save_object);
VAULTCORE_SAME_TYPE(hsm_vkt_delete_object);
VAULTCORE_SAME_TYPE(hsm_vkt_query_status);
VAULTCORE_SAME_TYPE(hsm_vkt_generate_keypair);
VAULTCORE_SAME_TYPE(hsm_vkt_store_pubkey_cert);
VAULTCORE_SAME_TYPE(hsm_vkt_store_root_cert);
VAULTCORE_SAME_TYPE(hsm_vkt_reset);
VAULTCORE_SAME_TYPE(hsm_vkt_private_key_encrypt_decrypt);
VAULTCORE_SAME_TYPE(hsm_vkt_get_cert);
VAULTCORE_SAME_TYPE(hsm_vkt_query_cert_labels);
VAULTCORE_SAME_TYPE(hsm_vkt_query_cert_count);
VAULTCORE_SAME_TYPE(hsm_vkt_query_private_key_labels);
VAULTCORE_SAME_TYPE(hsm_vkt_query_private_key_count);
VAULTCORE_SAME_TYPE(hsm_vkt_delete_cert);
VAULTCORE_SAME_TYPE(hsm_vkt_delete_private_key);
VAULTCORE_SAME_TYPE(hsm_vkt_get_public_key);
VAULTCORE_SAME_TYPE(hsm_vkt_get_random);
VAULTCORE_SAME_TYPE(hsm_vkt_generate_csr);
VAULTCORE_SAME_TYPE(hsm_vkt_generate_pinpad_csr);
VAULTCORE_SAME_TYPE(hsm_vkt_enable_sensor);
VAULTCORE_SAME_TYPE(hsm_vkt_update_key);
VAULTCORE_SAME_TYPE(hsm_vkt_key_encrypt);
VAULTCORE_SAME_TYPE(hsm_vkt_key_decrypt);
VAULTCORE_SAME_TYPE(hsm_vkt_is_key_exist);
VAULTCORE_SAME_TYPE(hsm_vkt_get_flash_id);
VAULTCORE_SAME_TYPE(hsm_vkt_update_sm4);
VAULTCORE_SAME_TYPE(hsm_vkt_save_crl);
VAULTCORE_SAME_TYPE(hsm_vkt_get_crl);
VAULTCORE_SAME_TYPE(hsm_vkt_query_crl_labels);
