#pragma once

#include "pinpad/PinpadDriverOps.h"  // PinpadKeyEventNotifier

#include <cstdint>

namespace legacy {

// The PIN-pad functions the older PIN-pad bridge binds from the driver library, in slot order, then
// the library handle. The first nine bound at open are required; a driver without any of the others
// leaves its slot null and the native that needs it answers BRIDGE_ERR_NO_SYMBOL.
struct PinpadDriverOps {
  int (*pinpad_open)();
  int (*pinpad_close)();
  int (*pinpad_show_text)(int line, const char* text, int length, int flag);
  int (*pinpad_select_key)(int keyType, int masterIndex, int userIndex, int algorithm);
  int (*pinpad_set_pin_length)(int maxLength, int minLength);
  int (*pinpad_encrypt_string)(const uint8_t* in, int inLength, uint8_t* out, int outCapacity);
  int (*pinpad_calculate_pin_block)(const char* pan, int panLength, uint8_t* out, int outCapacity,
                                    int timeoutMs, int flag);
  int (*pinpad_calculate_mac)(const uint8_t* data, int length, int macFlag, uint8_t* out, int outCapacity);
  int (*pinpad_update_user_key)(int masterIndex, int userIndex, const uint8_t* key, int keyLength);
  int (*pinpad_update_user_key_with_check)(int masterIndex, int userIndex, const uint8_t* key, int keyLength,
                                           int mode, const uint8_t* check, int checkLength);
  int (*pinpad_update_master_key)(int index, const uint8_t* key, int keyLength, const uint8_t* check,
                                  int checkLength);
  int (*pinpad_set_pinblock_callback)(PinpadKeyEventNotifier callback);
  int (*pinpad_get_serial_number)(uint8_t* buffer, int capacity);
  int (*pinpad_update_cipher_master_key)(int index, const uint8_t* key, int keyLength, const uint8_t* check,
                                         int checkLength);
  int (*pinpad_update_user_key_with_check_E)(int masterIndex, int userIndex, const uint8_t* key,
                                             int keyLength, int mode, const uint8_t* check, int checkLength,
                                             int extra);
  int (*pinpad_update_cipher_master_key_E)(int index, const uint8_t* key, int keyLength, const uint8_t* check,
                                           int checkLength, int extra);
  int (*pinpad_set_flag_allow_bypass_pin)(int allow);
  int (*pinpad_encrypt_string_with_mode)(const uint8_t* in, int inLength, uint8_t* out, int outCapacity,
                                         int mode, const uint8_t* iv, int ivLength);
  int (*pinpad_get_hwserialno)(uint8_t* buffer, int capacity);
  int (*pinpad_get_mac_for_snk)(uint8_t* a, int aLength, uint8_t* b, int bLength, uint8_t* c, int cLength);
  void* library;
};

}  // namespace legacy
