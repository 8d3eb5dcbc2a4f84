#pragma once

#include "hsm/VaultCoreApi.h"

// The wrapper functions bound by name while the secure module is open, in binding order, then the
// library handle. Every slot is optional: a wrapper without a function leaves it null.
struct SecureModuleOps {
  hsm_vkt_open_fn hsm_vkt_open;
  hsm_vkt_close_fn hsm_vkt_close;
  hsm_vkt_save_object_fn hsm_vkt_save_object;
  hsm_vkt_delete_object_fn hsm_vkt_delete_object;
  hsm_vkt_query_status_fn hsm_vkt_query_status;
  hsm_vkt_generate_keypair_fn hsm_vkt_generate_keypair;
  hsm_vkt_store_pubkey_cert_fn hsm_vkt_store_pubkey_cert;
  hsm_vkt_store_root_cert_fn hsm_vkt_store_root_cert;
  hsm_vkt_reset_fn hsm_vkt_reset;
  hsm_vkt_private_key_encrypt_decrypt_fn hsm_vkt_private_key_encrypt_decrypt;
  hsm_vkt_get_cert_fn hsm_vkt_get_cert;
  hsm_vkt_query_cert_labels_fn hsm_vkt_query_cert_labels;
  hsm_vkt_query_cert_count_fn hsm_vkt_query_cert_count;
  hsm_vkt_query_private_key_labels_fn hsm_vkt_query_private_key_labels;
  hsm_vkt_query_private_key_count_fn hsm_vkt_query_private_key_count;
  hsm_vkt_delete_cert_fn hsm_vkt_delete_cert;
  hsm_vkt_delete_private_key_fn hsm_vkt_delete_private_key;
  hsm_vkt_get_public_key_fn hsm_vkt_get_public_key;  // bound, not called by any native
  hsm_vkt_get_random_fn hsm_vkt_get_random;
  hsm_vkt_generate_csr_fn hsm_vkt_generate_csr;
  hsm_vkt_generate_pinpad_csr_fn hsm_vkt_generate_pinpad_csr;
  hsm_vkt_enable_sensor_fn hsm_vkt_enable_sensor;
  hsm_vkt_update_key_fn hsm_vkt_update_key;
  hsm_vkt_key_encrypt_fn hsm_vkt_key_encrypt;
  hsm_vkt_key_decrypt_fn hsm_vkt_key_decrypt;
  hsm_vkt_is_key_exist_fn hsm_vkt_is_key_exist;
  hsm_vkt_get_flash_id_fn hsm_vkt_get_flash_id;
  hsm_vkt_update_sm4_fn hsm_vkt_update_sm4;
  hsm_vkt_save_crl_fn hsm_vkt_save_crl;
  hsm_vkt_get_crl_fn hsm_vkt_get_crl;
  hsm_vkt_query_crl_labels_fn hsm_vkt_query_crl_labels;
  void* library;
};
