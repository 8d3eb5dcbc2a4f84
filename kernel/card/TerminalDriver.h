#pragma once

// The terminal maker's driver and service libraries (libtolvexanDriver.so, libtolvexanServiceHAL.so)
// as the kernel reaches them. The kernel links the reader, LED and random-number functions declared
// here; the PIN-pad functions are bound by name at run time, so only their pointer types appear.
//
// Result convention of every function: 0 or more is success, negative is failure. Buffers belong to
// the caller for the duration of the call; a length passed by pointer carries the capacity in and
// the byte count out.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- result codes the callers test for --------------------------------------------------------

enum {
  // smart_card_transmit / contactless_card_transmit: the card did not answer in time.
  DRIVER_TRANSMIT_TIMEOUT = -196718,
  // pinpad_calculate_pin_block: the cardholder cancelled, or entered nothing in time.
  PINPAD_PIN_CANCELLED = -65792,
  PINPAD_PIN_TIMEOUT = -65646,
  // pinpad_calculate_pin_block returns 0 when the cardholder confirmed without a PIN.
  PINPAD_PIN_NONE = 0
};

// ---- contact reader ---------------------------------------------------------------------------

enum {
  SMART_CARD_EVENT_INSERTED = 0,
  SMART_CARD_EVENT_REMOVED = 1
};

// Reader event, called on a driver thread: the user datum given to smart_card_open, the slot and
// the event (SMART_CARD_EVENT_*).
typedef void (*SmartCardEventCallback)(void* user, int slot, int event);

// Slot parameters reported by power-on (24 bytes, laid out as the driver exchanges them).
typedef struct SmartCardSlotInfoRecord {
  uint8_t FIDI;
  uint8_t EGT;
  uint8_t WI;
  uint8_t WTX;
  uint8_t EDC;
  uint8_t protocol;
  uint8_t power;
  uint8_t conv;
  uint8_t IFSC;
  uint8_t reserved[3];
  uint32_t cwt;
  uint32_t bwt;
  uint32_t nSlotInfoItem;
} SmartCardSlotInfoRecord;

// Opens the reader of a slot; the result is the reader handle (negative: failure).
int smart_card_open(int slot, SmartCardEventCallback callback, void* user);
int smart_card_close(int handle);
// Cold reset: atr receives the ATR, *atrLength is the capacity in and the ATR length out;
// slotInfo (may be null) receives the slot parameters. 0 or more is success.
int smart_card_power_on(int handle, uint8_t* atr, int* atrLength, SmartCardSlotInfoRecord* slotInfo);
int smart_card_power_off(int handle);
// One APDU exchange: *responseLength is the capacity in and the byte count (data + SW1 SW2) out.
// Negative is a failure; DRIVER_TRANSMIT_TIMEOUT when the card did not answer in time.
int smart_card_transmit(int handle, const uint8_t* command, int commandLength, uint8_t* response,
                        int* responseLength);
// 1 when a card sits in the slot, 0 when not; negative on failure.
int smart_card_query_presence(int slot);

// ---- contactless reader -----------------------------------------------------------------------

enum {
  // The one event: a card was found in the field, or (with data[0] one of the two codes below and
  // length at least 1) polling saw a collision or a failed activation.
  CONTACTLESS_EVENT_CARD = 0,
  CONTACTLESS_DATA_COLLISION = 0x08,
  CONTACTLESS_DATA_ACTIVATION_FAILED = 0x18
};

enum {
  // contactless_card_send_control_command: reset the field (the card is deactivated).
  CONTACTLESS_CONTROL_RESET_FIELD = 2,
  // contactless_card_send_control_command: a contact card was inserted during a contactless
  // transaction.
  CONTACTLESS_CONTROL_CONTACT_INSERTED = 8
};

// Reader event, called on a driver thread: the user datum given to contactless_card_open, the event
// (CONTACTLESS_EVENT_CARD) and its data (valid during the call only).
typedef void (*ContactlessEventCallback)(void* user, int event, const uint8_t* data, int length);

// Opens the reader. *error is set by the driver: negative is a failure, as is a returned handle of 0.
int contactless_card_open(ContactlessEventCallback callback, void* user, int* error);
int contactless_card_close(int handle);
// Starts (or restarts) polling for a card; the kernel passes (handle, 0, 0, -1): every card type,
// default mode, no time limit. Negative is a failure.
int contactless_card_search_target_begin(int handle, int cardTypes, int mode, int timeoutMs);
int contactless_card_search_target_end(int handle);
// Activates the card found by polling: atr receives its activation bytes (at most capacity); the
// result is their length, above 0 when the card is active.
int contactless_card_attach_target(int handle, uint8_t* atr, int capacity);
int contactless_card_detach_target(int handle);
// As smart_card_transmit.
int contactless_card_transmit(int handle, const uint8_t* command, int commandLength, uint8_t* response,
                              int* responseLength);
// CONTACTLESS_CONTROL_*; data may be null with length 0.
int contactless_card_send_control_command(int handle, int command, uint8_t* data, int length);

// ---- LEDs (results are not relied on) ---------------------------------------------------------

int led_open(void);
int led_on(int led);
int led_off(int led);
int led_close(void);

// ---- secure-module random numbers -------------------------------------------------------------

// The result is a handle for hsm_close (negative: failure).
int hsm_open(void);
// Fills n bytes; negative is a failure.
int hsm_get_random_number(uint8_t* buffer, int n);
int hsm_close(int handle);

// ---- PIN pad: bound by name from the driver library, never linked -----------------------------

// Key event during PIN entry, called on a driver thread with two ints whose meaning is the
// driver's (the kernel only passes the application's callback on).
typedef void (*PinpadKeyEventCallback)(int key, int digitCount);

typedef int (*PinpadOpenFn)(void);
typedef int (*PinpadCloseFn)(void);
typedef int (*PinpadShowTextFn)(int line, const char* text, int length, int flag);
typedef int (*PinpadSelectKeyFn)(int keyType, int masterIndex, int userIndex, int algorithm);
typedef int (*PinpadSetPinLengthFn)(int maxLength, int minLength);
typedef int (*PinpadEncryptStringFn)(const uint8_t* in, int inLength, uint8_t* out, int outCapacity);
// PIN entry: the ISO 9564 format 0 PIN block under the selected key goes to out. The result is the
// block length, PINPAD_PIN_NONE, PINPAD_PIN_CANCELLED, PINPAD_PIN_TIMEOUT or another failure.
typedef int (*PinpadCalculatePinBlockFn)(const char* pan, int panLength, uint8_t* out, int outCapacity,
                                         int timeoutMs, int flag);
typedef int (*PinpadCalculateMacFn)(const uint8_t* data, int length, int macFlag, uint8_t* out,
                                    int outCapacity);
typedef int (*PinpadUpdateUserKeyFn)(int masterIndex, int userIndex, const uint8_t* key, int keyLength);
typedef int (*PinpadUpdateMasterKeyFn)(int index, const uint8_t* key, int keyLength, const uint8_t* checkValue,
                                       int checkLength);
typedef int (*PinpadSetPinblockCallbackFn)(PinpadKeyEventCallback callback);
typedef int (*PinpadSetFlagAllowBypassPinFn)(int allow);

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(SmartCardSlotInfoRecord) == 24, "the driver exchanges a 24-byte slot record");
#else
_Static_assert(sizeof(SmartCardSlotInfoRecord) == 24, "the driver exchanges a 24-byte slot record");
#endif
