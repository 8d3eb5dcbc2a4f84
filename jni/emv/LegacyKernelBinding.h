#pragma once

#include "emv/KernelCallbackStru.h"

#include <cstdint>

namespace legacy {

// The kernel functions the older kernel bridge binds from libChipKernel by name, in slot order,
// followed by the library handle. Slots 1, 18, 39 and 40 may stay empty: a kernel without those
// functions still loads, and only their natives notice.
struct EmvKernelBinding {
  int (*open_reader)(int reader);                                          // 0
  int (*open_reader_ex)(int reader, int mode);                             // 1, may be missing
  int (*close_reader)(int reader);                                         // 2
  int (*get_card_type)();                                                  // 3
  int (*get_card_atr)(uint8_t* atr);                                       // 4
  int (*transmit_card)(const uint8_t* command, int length, uint8_t* response, int capacity);  // 5
  int (*emv_kernel_initialize)(KernelCallback_Stru* callbacks);            // 6
  int (*emv_is_tag_present)(int tag);                                      // 7
  int (*emv_get_tag_data)(int tag, uint8_t* destination, int capacity);    // 8
  int (*emv_get_tag_list_data)(const int* tags, int count, uint8_t* destination, int capacity);  // 9
  int (*emv_set_tag_data)(int tag, const uint8_t* data, int length);      // 10
  int (*emv_preprocess_qpboc)();                                           // 11
  int (*emv_trans_initialize)();                                           // 12
  int (*emv_get_version_string)(uint8_t* destination, int capacity);       // 13
  int (*emv_set_trans_amount)(const uint8_t* text);                        // 14
  int (*emv_set_other_amount)(const uint8_t* text);                        // 15
  int (*emv_set_trans_type)(uint8_t type);                                 // 16
  int (*emv_set_kernel_type)(uint8_t type);                                // 17
  int (*emv_get_kernel_type)();                                            // 18, may be missing
  int (*emv_process_next)();                                               // 19
  int (*emv_is_need_advice)();                                             // 20
  int (*emv_is_need_signature)();                                          // 21
  int (*emv_set_force_online)(int value);                                  // 22
  int (*emv_get_card_record)(uint8_t* destination, int capacity);          // 23
  int (*emv_get_candidate_list)(uint8_t* destination, int capacity);       // 24
  int (*emv_set_candidate_list_result)(int index);                         // 25
  int (*emv_set_id_check_result)(int value);                               // 26
  int (*emv_set_online_pin_entered)(int value);                            // 27
  int (*emv_set_pin_bypass_confirmed)(int value);                          // 28
  int (*emv_set_online_result)(int result, const uint8_t* responseCode, const uint8_t* issuerData,
                               int length);                                // 29
  int (*emv_aidparam_clear)();                                             // 30
  int (*emv_aidparam_add)(const uint8_t* tlv, int length);                 // 31
  int (*emv_capkparam_clear)();                                            // 32
  int (*emv_capkparam_add)(const uint8_t* tlv, int length);                // 33
  int (*emv_terminal_param_set)(const uint8_t* record);                    // 34, the fixed record
  int (*emv_exception_file_clear)();                                       // 35
  int (*emv_exception_file_add)(const uint8_t* entry);                     // 36
  int (*emv_revoked_cert_clear)();                                         // 37
  int (*emv_revoked_cert_add)(const uint8_t* entry);                       // 38
  int (*emv_reload_upcash_balance)();                                      // 39, may be missing
  int (*emv_set_fastest_qpboc_process)(int value);                         // 40, may be missing
  void* library;
};

// Binds the slots from an opened kernel library: the required names in slot order, then the
// optional ones. Returns false at the first required name missing, after logging
// "can't open <name>: <strerror(errno)>"; the record is then partly filled and to be discarded.
bool bindKernelFunctions(EmvKernelBinding& binding, void* library);

}  // namespace legacy
