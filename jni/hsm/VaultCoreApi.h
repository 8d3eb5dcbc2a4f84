/*
 * Gives each wrapper function a pointer type, so that a symbol looked up by name can be stored and
 * called with checked arguments. SecureModuleOps keeps one pointer of each type next to the
 * library handle. The types carry no names at run time: a change here alters how a call is
 * compiled but is not checked against the loaded library. The header also compiles as C, where the
 * guarded linkage block drops out.
 */
#pragma once

// The secure-module wrapper library's functions as the secure-module bridge calls them: argument
// order and types of each call site. Every function returns an int: a status (0 or more on
// success, negative on failure) or a byte count.

#ifdef __cplusplus
extern "C" {
#endif

// Key object handed by address to hsm_vkt_save_object / hsm_vkt_delete_object; each text field is
// NUL-terminated within its 32 bytes. Layout fixed by the wrapper.
typedef struct CObj {
  // Room for 31 characters and the NUL; the same holds for the two fields after it.
  char strID[32];
  char strLable[32];
  char strPassword[32];
  // Follows 96 bytes of text, so it sits at offset 96 without padding; with a 4-byte int the
  // struct takes 100 bytes.
  int nObjectType;
} CObj;

// The explicit void matters in C, where empty parentheses would leave the arguments unchecked.
typedef int (*hsm_vkt_open_fn)(void);
typedef int (*hsm_vkt_close_fn)(void);
typedef int (*hsm_vkt_save_object_fn)(const CObj* object, const unsigned char* data, int length,
                                      int flags);
// Takes the password as a separate argument with its own length, besides the field inside the
// object.
typedef int (*hsm_vkt_delete_object_fn)(const CObj* object, const char* password, int passwordLength);
typedef int (*hsm_vkt_query_status_fn)(void);
typedef int (*hsm_vkt_generate_keypair_fn)(const char* keyLabel, int bits);
typedef int (*hsm_vkt_store_pubkey_cert_fn)(const char* keyLabel, const char* certLabel,
                                            const unsigned char* cert, int length, int format);
typedef int (*hsm_vkt_store_root_cert_fn)(int group, const char* certLabel, const unsigned char* cert,
                                          int length, int format);
typedef int (*hsm_vkt_reset_fn)(const char* text, int textLength);
// Input and output are separate buffers here, each with its own size, unlike the key encrypt and
// decrypt types below.
typedef int (*hsm_vkt_private_key_encrypt_decrypt_fn)(const char* keyLabel, int mode,
                                                      const unsigned char* in, int inLength,
                                                      unsigned char* out, int outCapacity);
typedef int (*hsm_vkt_get_cert_fn)(int group, const char* certLabel, unsigned char* out, int capacity,
                                   int format);
// Labels come back as raw bytes in the caller's buffer; the matching count function takes the same
// group.
typedef int (*hsm_vkt_query_cert_labels_fn)(int group, unsigned char* out, int capacity);
typedef int (*hsm_vkt_query_cert_count_fn)(int group);
typedef int (*hsm_vkt_query_private_key_labels_fn)(unsigned char* out, int capacity);
typedef int (*hsm_vkt_query_private_key_count_fn)(void);
typedef int (*hsm_vkt_delete_cert_fn)(int group, const char* certLabel);
typedef int (*hsm_vkt_delete_private_key_fn)(const char* keyLabel);
typedef int (*hsm_vkt_get_public_key_fn)(const char* keyLabel, unsigned char* out, int capacity);
typedef int (*hsm_vkt_get_random_fn)(unsigned char* out, int length);
typedef int (*hsm_vkt_generate_csr_fn)(const char* keyLabel, const char* subject, unsigned char* out,
                                       int capacity);
typedef int (*hsm_vkt_generate_pinpad_csr_fn)(unsigned char* out, int capacity);
typedef int (*hsm_vkt_enable_sensor_fn)(int sensorMask);
typedef int (*hsm_vkt_update_key_fn)(int keyType, int keyIndex, const unsigned char* key, int length);
// There is no output argument: data is the one writable buffer, so the result replaces the input
// and the caller must keep a copy of anything it still needs.
typedef int (*hsm_vkt_key_encrypt_fn)(int keyType, int keyIndex, int mode, unsigned char* data,
                                      int length, const unsigned char* iv, int ivLength);
typedef int (*hsm_vkt_key_decrypt_fn)(int keyType, int keyIndex, int mode, unsigned char* data,
                                      int length, const unsigned char* iv, int ivLength);
typedef int (*hsm_vkt_is_key_exist_fn)(int keyType, int keyIndex);
typedef int (*hsm_vkt_get_flash_id_fn)(unsigned char* out, int capacity);
// Key and check value are both read-only and each carries its own length.
typedef int (*hsm_vkt_update_sm4_fn)(int keyIndex, const unsigned char* key, int keyLength,
                                     const unsigned char* checkValue, int checkLength);
typedef int (*hsm_vkt_save_crl_fn)(const char* crlLabel, const unsigned char* crl, int length, int flags);
typedef int (*hsm_vkt_get_crl_fn)(const char* crlLabel, unsigned char* out, int capacity, int flags);
typedef int (*hsm_vkt_query_crl_labels_fn)(unsigned char* out, int capacity);

#ifdef __cplusplus
}
#endif
