/*
 * Lays out the kernel's entry points as a table of function pointers filled at run time, so
 * nothing here needs the kernel at link time. bindKernelFunctions looks each one up by its member
 * name, which must therefore match the exported symbol exactly. Callers then go through the
 * record, and its pointers are usable only while the library stays mapped.
 */
#pragma once

#include "emv/KernelCallbackStru.h"

#include <cstdint>

// The kernel functions the newer kernel bridge binds from libChipKernel by name, in slot order,
// followed by the library handle. One heap record from a successful load to exitEMVKernel.

struct EmvKernelBinding {
  int (*open_reader)(int reader);                                          // 0
  int (*open_reader_ex)(int reader, int mode);                             // 1
  int (*close_reader)(int reader);                                         // 2
  int (*poweron_card)();                                                   // 3
  int (*get_card_type)();                                                  // 4
  // Takes no capacity, so the caller must supply room for the largest ATR; the forwarding native
  // passes a 128-byte buffer and copies out what fits the Java array.
  int (*get_card_atr)(uint8_t* atr);                                       // 5
  int (*transmit_card)(const uint8_t* command, int length, uint8_t* response, int capacity);  // 6
  // Looked up late, after emv_set_kernel_attr, although it sits at slot 7; the binder writes by
  // offset, so the lookup order need not follow the layout.
  int (*set_contactless_detach_enable)(int value);                         // 7
  // The forwarding native passes the address of a local struct, so that pointer is valid only
  // during the call.
  int (*emv_kernel_initialize)(KernelCallback_Stru* callbacks);            // 8
  int (*emv_is_tag_present)(int tag);                                      // 9
  int (*emv_get_tag_data)(int tag, uint8_t* destination, int capacity);    // 10
  // count is a number of int tags, while capacity is the size of destination in bytes.
  int (*emv_get_tag_list_data)(const int* tags, int count, uint8_t* destination, int capacity);  // 11
  int (*emv_set_tag_data)(int tag, const uint8_t* data, int length);      // 12
  int (*emv_preprocess_qpboc)();                                           // 13
  int (*emv_trans_initialize)();                                           // 14
  int (*emv_get_version_string)(uint8_t* destination, int capacity);       // 15
  // Has no length argument: the text must end in a NUL, which the forwarding native appends to a
  // copy of the Java array.
  int (*emv_set_trans_amount)(const uint8_t* text);                        // 16
  int (*emv_set_other_amount)(const uint8_t* text);                        // 17
  // Unsigned, so a Java byte of -1 arrives as 255.
  int (*emv_set_trans_type)(uint8_t type);                                 // 18
  int (*emv_set_kernel_type)(uint8_t type);                                // 19
  int (*emv_process_next)();                                               // 20
  int (*emv_is_need_advice)();                                             // 21
  int (*emv_is_need_signature)();                                          // 22
  int (*emv_set_force_online)(int value);                                  // 23
  int (*emv_get_card_record)(uint8_t* destination, int capacity);          // 24
  int (*emv_get_candidate_list)(uint8_t* destination, int capacity);       // 25
  int (*emv_set_candidate_list_result)(int index);                         // 26
  int (*emv_set_id_check_result)(int value);                               // 27
  int (*emv_set_online_pin_entered)(int value);                            // 28
  int (*emv_set_pin_bypass_confirmed)(int value);                          // 29
  // responseCode has no length and must hold two bytes. With no issuer data, the forwarding native
  // passes null and a length of 0.
  int (*emv_set_online_result)(int result, const uint8_t* responseCode, const uint8_t* issuerData,
                               int length);                                // 30
  int (*emv_aidparam_clear)();                                             // 31
  int (*emv_aidparam_add)(const uint8_t* tlv, int length);                 // 32
  int (*emv_capkparam_clear)();                                            // 33
  int (*emv_capkparam_add)(const uint8_t* tlv, int length);                // 34
  int (*emv_terminal_param_set_tlv)(const uint8_t* tlv, int length);       // 35
  int (*emv_exception_file_clear)();                                       // 36
  // Reads a fixed record without a length; the forwarding native requires an array of at least 20
  // bytes.
  int (*emv_exception_file_add)(const uint8_t* entry);                     // 37
  int (*emv_revoked_cert_clear)();                                         // 38
  // Works like the exception entry, but with a record of at least 9 bytes.
  int (*emv_revoked_cert_add)(const uint8_t* entry);                       // 39
  int (*emv_log_file_clear)();                                             // 40
  int (*emv_set_kernel_attr)(const uint8_t* data, int length);             // 41
  int (*emv_set_currency_symbol)(const uint8_t* data, int length);         // 42
  int (*emv_set_anti_shake)(int value);                                    // 43
  int (*emv_anti_shake_finish)(int value);                                 // 44
  // Needed to close the library when the binding is dropped, so it must be read before the record
  // is deleted.
  void* library;
};

// Binds every slot from an opened kernel library. Returns true when all names bound; otherwise
// logs the message of the first missing name and leaves the record partly filled.
bool bindKernelFunctions(EmvKernelBinding& binding, void* library);
