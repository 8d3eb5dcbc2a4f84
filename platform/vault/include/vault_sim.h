#pragma once

// Control interface of the host stand-in for the secure-module wrapper library (libvaultcore.so).
// For tests only: product code never calls it. The functions live in libvaultsim.so, the engine
// behind every variant of the stand-in library, and act on its one state. Thread-safe.
//
// Results: 0 (or a count) on success, -1 on a refused request.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Wrapper functions, numbered in the bridge's binding order; used to arm failures.
enum {
  VAULT_SIM_FN_OPEN = 1,
  VAULT_SIM_FN_CLOSE,
  VAULT_SIM_FN_SAVE_OBJECT,
  VAULT_SIM_FN_DELETE_OBJECT,
  VAULT_SIM_FN_QUERY_STATUS,
  VAULT_SIM_FN_GENERATE_KEYPAIR,
  VAULT_SIM_FN_STORE_PUBKEY_CERT,
  VAULT_SIM_FN_STORE_ROOT_CERT,
  VAULT_SIM_FN_RESET,
  VAULT_SIM_FN_PRIVATE_KEY_ENCRYPT_DECRYPT,
  VAULT_SIM_FN_GET_CERT,
  VAULT_SIM_FN_QUERY_CERT_LABELS,
  VAULT_SIM_FN_QUERY_CERT_COUNT,
  VAULT_SIM_FN_QUERY_PRIVATE_KEY_LABELS,
  VAULT_SIM_FN_QUERY_PRIVATE_KEY_COUNT,
  VAULT_SIM_FN_DELETE_CERT,
  VAULT_SIM_FN_DELETE_PRIVATE_KEY,
  VAULT_SIM_FN_GET_PUBLIC_KEY,
  VAULT_SIM_FN_GET_RANDOM,
  VAULT_SIM_FN_GENERATE_CSR,
  VAULT_SIM_FN_GENERATE_PINPAD_CSR,
  VAULT_SIM_FN_ENABLE_SENSOR,
  VAULT_SIM_FN_UPDATE_KEY,
  VAULT_SIM_FN_KEY_ENCRYPT,
  VAULT_SIM_FN_KEY_DECRYPT,
  VAULT_SIM_FN_IS_KEY_EXIST,
  VAULT_SIM_FN_GET_FLASH_ID,
  VAULT_SIM_FN_UPDATE_SM4,
  VAULT_SIM_FN_SAVE_CRL,
  VAULT_SIM_FN_GET_CRL,
  VAULT_SIM_FN_QUERY_CRL_LABELS,
  VAULT_SIM_FN_COUNT = VAULT_SIM_FN_QUERY_CRL_LABELS
};

// Symmetric key types (hsm_vkt_update_key, hsm_vkt_key_encrypt/decrypt, hsm_vkt_is_key_exist).
enum { VAULT_KEY_TDES = 1, VAULT_KEY_AES = 2, VAULT_KEY_SM4 = 3 };
// Certificate groups: 0 holds the certificates of key pairs, 1 to 15 root certificates.
enum { VAULT_CERT_KEYPAIR = 0, VAULT_CERT_GROUPS = 16 };
// Encodings of certificates in and out.
enum { VAULT_FORMAT_DER = 0, VAULT_FORMAT_PEM = 1 };
// Modes of hsm_vkt_private_key_encrypt_decrypt and of the symmetric ciphers.
enum { VAULT_PRIVATE_ENCRYPT = 0, VAULT_PRIVATE_DECRYPT = 1, VAULT_MODE_ECB = 0, VAULT_MODE_CBC = 1 };

// Failures: -(4 << 16 | errno), module 4 being the secure module (the driver stand-in's scheme).
#define VAULT_SIM_ERROR(err) (-((4 << 16) | (err)))

// Everything back to the start: closed, no keys, certificates, objects or lists, not tampered,
// sensor mask 0, no failures armed, no reset code, random numbers from the operating system, call
// record empty.
void vault_sim_reset(void);

// The next count calls of fn fail with result (0: VAULT_SIM_ERROR(EIO)); count -1 until cleared,
// 0 clears. -1 for an unknown fn.
int vault_sim_fail_next(int fn, int count, int result);

// The value hsm_vkt_query_status returns (0 not tampered).
void vault_sim_set_tamper_status(int status);
// The mask last passed to hsm_vkt_enable_sensor.
int vault_sim_sensor_mask(void);
// hsm_vkt_reset then wipes only when its text equals code (null: any text is accepted).
void vault_sim_set_reset_code(const char* code);

// Random numbers: a fixed sequence, cycled (for replay), or the operating system's again.
int vault_sim_random_fixed(const uint8_t* bytes, int length);
void vault_sim_random_os(void);

// Inspection.
int vault_sim_is_open(void);                       // 1 or 0
int vault_sim_key_pair_bits(const char* keyLabel);  // modulus size, or -1 when no such key pair
int vault_sim_sym_key_length(int keyType, int keyIndex);  // key bytes, or -1
// DER SubjectPublicKeyInfo of a key pair: its byte count, or -1 (no such key, or no room).
int vault_sim_public_key(const char* keyLabel, uint8_t* out, int capacity);
// The object's stored fields: 1 when it exists and its password equals password, 0 when it exists
// with another password, -1 when there is no such object. Label and data length out (may be null).
int vault_sim_object(const char* id, const char* password, char* label, int labelCapacity,
                     int* objectType, int* dataLength);

// Call record: one line per wrapper call, "name(arguments) = result". Keys, passwords, reset texts,
// object data and cipher data appear only as "<n bytes withheld>".
int vault_sim_record_count(void);
int vault_sim_record_line(int index, char* buffer, int capacity);  // line length, or -1
void vault_sim_record_clear(void);

#ifdef __cplusplus
}
#endif
