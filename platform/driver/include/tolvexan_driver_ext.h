/*
 * Declares C-linkage entry points for the contact reader, the contactless reader, the PIN pad and
 * the magnetic-stripe reader. Unmangled names let the bridges look the functions up by name, but
 * nothing then checks the parameter types, so a change to a signature here must be repeated in
 * each binding. Card operations take a reader handle, while PIN-pad and stripe calls take none.
 * The memory, PIN and swipe data behind these calls can be prepared through tolvexan_sim.h.
 */
#pragma once

// Driver functions of the stand-in that only the bridges bind (by name); the kernel neither links
// nor binds them. Tests and tools may call them directly.
// Arguments the bridges pass through unchanged keep neutral names.

#include <stdint.h>

#include "card/TerminalDriver.h"

extern "C" {

// Contact reader.
int smart_card_init(void);
int smart_card_terminate(void);
int smart_card_query_max_number(void);
int smart_card_set_slot_info(int handle, SmartCardSlotInfoRecord* slotInfo);
int smart_card_set_card_info(int handle, int a, int b);
int smart_card_touch(int handle);
// Works on the memory area given to the slot's card by tvx_sim_contact_memory_load, which lapses
// when that card leaves.
int smart_card_mc_read(int handle, int address, uint8_t* buffer, int length, uint8_t type);
// type is an int here but a uint8_t in the plain form, so the two need different function pointer
// types.
int smart_card_mc_read_E(int handle, int address, uint8_t* buffer, int length, int type);
// If the area was loaded with a verification code, that code must be verified before writing.
int smart_card_mc_write(int handle, int address, uint8_t* buffer, int length, uint8_t type);
int smart_card_mc_write_E(int handle, int address, uint8_t* buffer, int length, int type);
// Three wrong codes in a row lock the area; a right code restores all three attempts.
int smart_card_mc_verify_data(int handle, uint8_t* data, int length);
int smart_card_mc_verify_data_E(int handle, uint8_t* data, int length, int value);

// Contactless reader.
int contactless_card_mc_verify_pin(int handle, int a, int b, uint8_t* data, int length);
// Field cards hold 16-byte blocks in sectors of four, the last block of each sector being its key
// trailer.
int contactless_card_mc_read(int handle, int a, int b, uint8_t* buffer, int length);
int contactless_card_mc_write(int handle, int a, int b, uint8_t* buffer, int length);
int contactless_card_query_info(int handle, int* first, int* second);
int contactless_card_mc_read_value(int handle, int a, int b, uint8_t* buffer, int length, uint8_t* second);
int contactless_card_mc_write_value(int handle, int a, int b, int* value, int c, uint8_t d);
int contactless_card_mc_increment(int handle, int a, int b, int* value, int length);
int contactless_card_mc_decrement(int handle, int a, int b, int* value, int length);
int contactless_card_mc_transfer(int handle, int a, int b);
int contactless_card_mc_restore(int handle, int a, int b);
int contactless_card_final_touch_card(int handle);

// PIN pad (the kernel's twelve have pointer types in TerminalDriver.h).
int pinpad_open(void);
int pinpad_close(void);
int pinpad_show_text(int line, const char* text, int length, int flag);
// Picks the working key for PIN blocks, MACs and encryption, so it belongs before those calls.
int pinpad_select_key(int keyType, int masterIndex, int userIndex, int algorithm);
int pinpad_set_pin_length(int maxLength, int minLength);
int pinpad_encrypt_string(const uint8_t* in, int inLength, uint8_t* out, int outCapacity);
int pinpad_encrypt_string_with_mode(const uint8_t* in, int inLength, uint8_t* out, int outCapacity, int mode,
                                    const uint8_t* iv, int ivLength);
// Waits on the cardholder, who may type digits, confirm without a PIN, cancel or let the entry
// time out.
int pinpad_calculate_pin_block(const char* pan, int panLength, uint8_t* out, int outCapacity, int timeoutMs,
                               int flag);
int pinpad_calculate_mac(const uint8_t* data, int length, int macFlag, uint8_t* out, int outCapacity);
// masterIndex and userIndex form the pair that pinpad_select_key later names.
int pinpad_update_user_key(int masterIndex, int userIndex, const uint8_t* key, int keyLength);
int pinpad_update_user_key_with_check(int masterIndex, int userIndex, const uint8_t* key, int keyLength, int mode,
                                      const uint8_t* checkValue, int checkLength);
int pinpad_update_user_key_with_check_E(int masterIndex, int userIndex, const uint8_t* key, int keyLength,
                                        int mode, const uint8_t* checkValue, int checkLength, int extra);
int pinpad_update_master_key(int index, const uint8_t* key, int keyLength, const uint8_t* checkValue,
                             int checkLength);
int pinpad_update_cipher_master_key(int index, const uint8_t* key, int keyLength, const uint8_t* checkValue,
                                    int checkLength);
int pinpad_update_cipher_master_key_E(int index, const uint8_t* key, int keyLength, const uint8_t* checkValue,
                                      int checkLength, int extra);
// Control functions of tolvexan_sim.h must not be called from inside this callback unless they say
// so.
int pinpad_set_pinblock_callback(PinpadKeyEventCallback callback);
int pinpad_set_flag_allow_bypass_pin(int allow);
int pinpad_get_serial_number(uint8_t* buffer, int capacity);
int pinpad_get_hwserialno(uint8_t* buffer, int capacity);
int pinpad_get_mac_for_snk(uint8_t* a, int aLength, uint8_t* b, int bLength, uint8_t* c, int cLength);
int pinpad_import_key(uint8_t* data);
int pinpad_get_auth_info(uint8_t* data);

// Magnetic-stripe reader (tracks 0, 1, 2 are tracks 1, 2, 3).
typedef void (*MsrSwipeCallback)(void* user);
int msr_open(void);
int msr_close(void);
// A swipe on an open reader without a notifier alerts nobody, and one on a closed reader is lost.
int msr_register_notifier(MsrSwipeCallback callback, void* user);
int msr_unregister_notifier(void);
// Check this per track, as one swipe can leave some tracks readable and others empty or in error.
int msr_get_track_error(int track);
// Gives the size to provide for msr_get_track_data; a track in error has no data.
int msr_get_track_data_length(int track);
int msr_get_track_data(int track, uint8_t* buffer, int capacity);

}  // extern "C"
