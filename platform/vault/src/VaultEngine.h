/*
 * Declares the engine's entry points in namespace vault, from opening the module to keys,
 * certificates, CRLs and random bytes, with results returned as int. The symmetric key functions
 * each hold one Call from start to finish: it takes the state lock, applies armed failures and the
 * open check, and records the outcome. Because that lock is not recursive, one of them must not be
 * called while another Call is alive on the same thread.
 */
#pragma once

// The stand-in's wrapper functions, one per hsm_vkt_* name. libvaultsim.so carries them; each
// variant of libvaultcore.so exports its subset under the plain C names (ExportedApi.cpp).

#include "hsm/VaultCoreApi.h"

// Keeps a function visible outside the shared library when the default is hidden. The names stay
// C++ names inside vault, so open and close do not clash with the C library's.
#define VAULT_API __attribute__((visibility("default")))

namespace vault {

VAULT_API int open();
VAULT_API int close();
VAULT_API int saveObject(const CObj* object, const unsigned char* data, int length, int flags);
VAULT_API int deleteObject(const CObj* object, const char* password, int passwordLength);
VAULT_API int queryStatus();
VAULT_API int generateKeypair(const char* keyLabel, int bits);
VAULT_API int storePubkeyCert(const char* keyLabel, const char* certLabel, const unsigned char* cert,
                              int length, int format);
VAULT_API int storeRootCert(int group, const char* certLabel, const unsigned char* cert, int length,
                            int format);
VAULT_API int reset(const char* text, int textLength);
VAULT_API int privateKeyEncryptDecrypt(const char* keyLabel, int mode, const unsigned char* in,
                                       int inLength, unsigned char* out, int outCapacity);
VAULT_API int getCert(int group, const char* certLabel, unsigned char* out, int capacity, int format);
VAULT_API int queryCertLabels(int group, unsigned char* out, int capacity);
VAULT_API int queryCertCount(int group);
VAULT_API int queryPrivateKeyLabels(unsigned char* out, int capacity);
VAULT_API int queryPrivateKeyCount();
VAULT_API int deleteCert(int group, const char* certLabel);
VAULT_API int deletePrivateKey(const char* keyLabel);
VAULT_API int getPublicKey(const char* keyLabel, unsigned char* out, int capacity);
VAULT_API int getRandom(unsigned char* out, int length);
VAULT_API int generateCsr(const char* keyLabel, const char* subject, unsigned char* out, int capacity);
VAULT_API int generatePinpadCsr(unsigned char* out, int capacity);
VAULT_API int enableSensor(int sensorMask);
// Takes 8, 16 or 24 bytes for triple DES, 16, 24 or 32 for AES and 16 for SM4, at index 0 to 31.
// Loading into a used slot replaces its key.
VAULT_API int updateKey(int keyType, int keyIndex, const unsigned char* key, int length);
// Works in place and returns length on success. The length must be a non-zero multiple of the
// block size, and CBC needs an IV of exactly one block.
VAULT_API int keyEncrypt(int keyType, int keyIndex, int mode, unsigned char* data, int length,
                         const unsigned char* iv, int ivLength);
VAULT_API int keyDecrypt(int keyType, int keyIndex, int mode, unsigned char* data, int length,
                         const unsigned char* iv, int ivLength);
VAULT_API int isKeyExist(int keyType, int keyIndex);
VAULT_API int getFlashId(unsigned char* out, int capacity);
// With a checkLength of 0 the key is stored without comparison.
VAULT_API int updateSm4(int keyIndex, const unsigned char* key, int keyLength,
                        const unsigned char* checkValue, int checkLength);
VAULT_API int saveCrl(const char* crlLabel, const unsigned char* crl, int length, int flags);
VAULT_API int getCrl(const char* crlLabel, unsigned char* out, int capacity, int flags);
VAULT_API int queryCrlLabels(unsigned char* out, int capacity);

// The stand-in's version, exported by libvaultcore.so beside the 31 bridge functions.
VAULT_API int version();

}  // namespace vault
