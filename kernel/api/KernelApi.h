#pragma once

#include <cstdint>

#include "common/KernelExport.h"
#include "steps/cvm/CardHolderVerify.h"  // PinpadKeyEventCallback

// The kernel's flat interface for the kernel bridges, which bind these names with dlsym. Each returns
// an int; most forward to the process controller, the data store or the card-reader object.
// Start-up and stepping (emv_kernel_initialize, emv_process_next ...) are in api/KernelStartup.h.
// Tags are ints holding the tag bytes big-endian (9F02, DF8129); TLV strings use BER lengths.

extern "C" {

// --- transaction set-up and control (TransactionApi.cpp) -----------------------------------------
CHIPKERNEL_EXPORT int emv_trans_initialize();  // the per-transaction reset; always -1
CHIPKERNEL_EXPORT int emv_set_kernel_type(uint8_t type);  // 1 contact, 2 contactless, 3 e-cash; else -1
CHIPKERNEL_EXPORT int emv_set_trans_type(uint8_t type);   // 9C
CHIPKERNEL_EXPORT int emv_set_trans_amount(const uint8_t* text);  // NUL-terminated digits: 81, 9F02
CHIPKERNEL_EXPORT int emv_set_other_amount(const uint8_t* text);  // 9F04, 9F03
CHIPKERNEL_EXPORT int emv_set_kernel_attr(const uint8_t* data, int length);  // at most 2 bytes
CHIPKERNEL_EXPORT int emv_set_force_online(int value);  // 0 or 1
CHIPKERNEL_EXPORT int emv_set_force_aac(int value);
CHIPKERNEL_EXPORT int emv_set_bypass_pin(int value);
// The PIN-pad key set for offline PIN (56 bytes, see steps/OfflinePinKeys.h); null removes it.
CHIPKERNEL_EXPORT int emv_set_offline_pin_keys(const uint8_t* keySet, int length);
CHIPKERNEL_EXPORT int emv_set_currency_symbol(const uint8_t* data, int length);  // at most 5 bytes
CHIPKERNEL_EXPORT int emv_set_floor_limit(int value);       // 1 sets TVR "floor limit exceeded"
CHIPKERNEL_EXPORT int emv_set_random_selection(int value);  // 1 sets TVR "selected randomly online"
CHIPKERNEL_EXPORT int emv_set_black_card(int value);        // 1 sets TVR "card on exception file"
CHIPKERNEL_EXPORT int emv_preprocess_qpboc();
CHIPKERNEL_EXPORT int emv_stop_process();  // 0 stop requested; -1 no card in use or no transaction

// --- tag access (TagApi.cpp) ---------------------------------------------------------------------
CHIPKERNEL_EXPORT int emv_is_tag_present(int tag);
CHIPKERNEL_EXPORT int emv_get_tag_data(int tag, uint8_t* destination, int capacity);
CHIPKERNEL_EXPORT int emv_get_tag_list_data(const int* tags, int count, uint8_t* destination,
                                            int capacity);
CHIPKERNEL_EXPORT int emv_set_tag_data(int tag, const uint8_t* data, int length);
CHIPKERNEL_EXPORT int emv_set_tag_data_kid(int tag, const uint8_t* data, int length, int kernelId);
CHIPKERNEL_EXPORT int emv_set_tag_list_data(const uint8_t* tlv, int length);

// --- answers at the pause points (AnswerApi.cpp) ---------------------------------------------------
CHIPKERNEL_EXPORT int emv_get_candidate_list(uint8_t* destination, int capacity);
CHIPKERNEL_EXPORT int emv_set_candidate_list_result(int index);  // 1 accepted, 0 refused
CHIPKERNEL_EXPORT int emv_set_online_pin_entered(int value);
CHIPKERNEL_EXPORT int emv_set_pin_bypass_confirmed(int value);
CHIPKERNEL_EXPORT int emv_set_id_check_result(int value);
CHIPKERNEL_EXPORT int emv_set_online_result(int result, const uint8_t* responseCode,
                                            const uint8_t* issuerData, int length);
CHIPKERNEL_EXPORT int emv_set_det_data(int result, const uint8_t* tlv, int length);  // always 0

// --- results and other queries (ResultApi.cpp) -----------------------------------------------------
CHIPKERNEL_EXPORT int emv_get_kernel_type();
CHIPKERNEL_EXPORT int emv_get_process_type();
CHIPKERNEL_EXPORT int emv_get_kernel_id();
CHIPKERNEL_EXPORT int emv_is_need_advice();
CHIPKERNEL_EXPORT int emv_is_need_signature();
CHIPKERNEL_EXPORT int emv_is_blackcard();
CHIPKERNEL_EXPORT int emv_is_expired();
CHIPKERNEL_EXPORT int emv_offlinepin_verified();
CHIPKERNEL_EXPORT int emv_get_offlinepin_try_counter();
CHIPKERNEL_EXPORT int emv_get_card_record(uint8_t* destination, int capacity);
CHIPKERNEL_EXPORT int emv_get_version_string(uint8_t* destination, int capacity);
CHIPKERNEL_EXPORT int emv_reload_upcash_balance();
CHIPKERNEL_EXPORT int emv_log_file_clear();

// --- readers and card-reader settings (ReaderApi.cpp) ----------------------------------------------
CHIPKERNEL_EXPORT int open_reader(int reader);  // 0 both, 1 contact, 2 contactless
CHIPKERNEL_EXPORT int open_reader_ex(int reader, int mode);
CHIPKERNEL_EXPORT int close_reader(int reader);
CHIPKERNEL_EXPORT int poweron_card();
CHIPKERNEL_EXPORT int get_card_type();
CHIPKERNEL_EXPORT int get_card_atr(uint8_t* destination);  // room for 128 bytes
CHIPKERNEL_EXPORT int transmit_card(const uint8_t* command, int length, uint8_t* destination,
                                    int capacity);
CHIPKERNEL_EXPORT int query_contact_card_presence();
CHIPKERNEL_EXPORT int emv_set_smartcard_handle(int cardType, int handle, int needPowerOn, int protocol);
CHIPKERNEL_EXPORT int emv_get_contactless_card_state();
CHIPKERNEL_EXPORT int set_contactless_detach_enable(int value);
CHIPKERNEL_EXPORT int emv_is_ccc_error();
CHIPKERNEL_EXPORT int emv_set_anti_shake(int value);
CHIPKERNEL_EXPORT int emv_anti_shake_finish(int answer);
CHIPKERNEL_EXPORT int emv_set_fastest_qpboc_process(int value);
CHIPKERNEL_EXPORT int emv_set_mastercard_signal_attr(int ui, int outcome, int dataExchange,
                                                     int apduTrace);
CHIPKERNEL_EXPORT int pinpad_set_keyevent_callback(PinpadKeyEventCallback callback);

// --- parameter tables (ParameterApi.cpp) -----------------------------------------------------------
CHIPKERNEL_EXPORT int emv_aidparam_clear();
CHIPKERNEL_EXPORT int emv_aidparam_add(const uint8_t* tlv, int length);
CHIPKERNEL_EXPORT int emv_contactless_aidparam_clear();
CHIPKERNEL_EXPORT int emv_contactless_aidparam_add(const uint8_t* tlv, int length);
CHIPKERNEL_EXPORT int emv_capkparam_clear();
CHIPKERNEL_EXPORT int emv_capkparam_add(const uint8_t* tlv, int length);
CHIPKERNEL_EXPORT int emv_exception_file_clear();
CHIPKERNEL_EXPORT int emv_exception_file_add(const uint8_t* entry);  // 20 bytes
CHIPKERNEL_EXPORT int emv_revoked_cert_clear();
CHIPKERNEL_EXPORT int emv_revoked_cert_add(const uint8_t* entry);  // 9 bytes
CHIPKERNEL_EXPORT int emv_terminal_param_set(const uint8_t* record);  // the 53-byte record
CHIPKERNEL_EXPORT int emv_terminal_param_set2(const uint8_t* record, int length);
CHIPKERNEL_EXPORT int emv_terminal_param_set_tlv(const uint8_t* tlv, int length);
CHIPKERNEL_EXPORT int emv_terminal_param_set_drl(const uint8_t* bytes, unsigned length);

}  // extern "C"
