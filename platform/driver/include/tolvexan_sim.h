#pragma once

// Control interface of the host stand-in for the terminal's driver and service libraries.
// For tests, the demo tool and test-only bridges: product code never calls it. The functions live
// in libtolvexanDriver.so beside the driver functions and act on the one state every route (linked
// or dlopen'ed, driver or service library) reaches. All functions are thread-safe; none may be
// called from inside a driver callback unless stated.
//
// Results: 0 (or a count) on success, -1 on a refused request; tvx_sim_last_error() then says why.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- whole stand-in ----------------------------------------------------------------------------

// Waits for pending callbacks, then returns everything to its start state: no cards, readers and
// PIN pad closed (stale handles are refused), no failures armed, PIN-pad answers and keys cleared,
// operating-system random numbers, LEDs off, call record empty and recording on.
void tvx_sim_reset(void);

// Waits until every driver thread has delivered its pending callbacks; 0, or -1 after timeoutMs.
int tvx_sim_wait_idle(int timeoutMs);

// Text of the last refused control request on this thread ("" when none).
const char* tvx_sim_last_error(void);

// ---- contact reader (slots 0 .. TVX_SIM_CONTACT_SLOTS-1; the card slot is 0) ------------------

enum { TVX_SIM_CONTACT_SLOTS = 3 };

// Inserts the card of a profile file into a slot (a card already there is removed first). Every
// reader handle open on the slot gets the insertion event on the driver's thread.
int tvx_sim_contact_insert(int slot, const char* profilePath);
// Removes the card; open handles get the removal event. 0, or -1 when the slot was empty.
int tvx_sim_contact_remove(int slot);
// Delivers a raw reader event to the handles open on a slot without changing the card; the count of
// handles reached.
int tvx_sim_contact_raw_event(int slot, int event);
// 1 while the slot's card is powered, 0 when not.
int tvx_sim_contact_powered(int slot);

// Memory cards. The card in a slot is given a memory area of `length` bytes (1 to 65536) and, when
// codeLength is 1 to 8, a verification code that smart_card_mc_write/_E need once verified by
// smart_card_mc_verify_data/_E; three wrong codes in a row lock the area. The area belongs to that
// card: it lapses when the card leaves the slot or another is inserted. -1 when the slot is empty.
int tvx_sim_contact_memory_load(int slot, const uint8_t* data, int length, const uint8_t* code, int codeLength);
// Copies `length` bytes of the slot card's area from `address`; the count, -1 without an area.
int tvx_sim_contact_memory_peek(int slot, int address, uint8_t* buffer, int length);
// Verification attempts left (3 after a load or a right code, 0 locked); -1 without an area.
int tvx_sim_contact_memory_attempts(int slot);

// ---- contactless reader -------------------------------------------------------------------------

// Puts the card of a profile file into the field (replacing one that is there). While the reader
// polls, the driver reports it after the poll interval.
int tvx_sim_contactless_tap(const char* profilePath);
// Takes the card out of the field; an active card stops answering (transmit times out).
int tvx_sim_contactless_remove(void);
// Delivers a raw reader event (ends polling as a real search does); e.g. data {0x08} for a collision
// or {0x18} for a failed activation. -1 when the reader is not open.
int tvx_sim_contactless_raw_event(int event, const uint8_t* data, int length);
// Time between the start of polling (or a tap) and the report of a card; default 10 ms.
void tvx_sim_contactless_set_poll_interval(int milliseconds);
int tvx_sim_contactless_polling(void);   // 1 while polling
int tvx_sim_contactless_attached(void);  // 1 while a card is active
// Control commands received: field resets (2) and contact-card reports (8).
int tvx_sim_contactless_field_resets(void);
int tvx_sim_contactless_contact_reports(void);

// Gives the card in the field a value-block memory: `length` bytes of 16-byte blocks, a whole number
// (1 to 64) of four-block sectors, each sector's last block its trailer (key A bytes 0-5, key B bytes
// 10-15); bytes 0-3 of block 0 are the card's identifier. Lapses when the card leaves the field.
int tvx_sim_contactless_memory_load(const uint8_t* blocks, int length);
// Copies block `block` (16 bytes, keys included) of the field card's memory; 16, or -1 without one.
int tvx_sim_contactless_memory_peek(int block, uint8_t* out16);

// ---- failure injection --------------------------------------------------------------------------

enum {
  TVX_SIM_OP_CONTACT_OPEN = 1,
  TVX_SIM_OP_CONTACT_POWER_ON,
  TVX_SIM_OP_CONTACT_TRANSMIT,
  TVX_SIM_OP_CONTACTLESS_OPEN,
  TVX_SIM_OP_CONTACTLESS_SEARCH,
  TVX_SIM_OP_CONTACTLESS_ATTACH,
  TVX_SIM_OP_CONTACTLESS_TRANSMIT,
  TVX_SIM_OP_PINPAD_OPEN,
  TVX_SIM_OP_PINPAD_KEY_LOAD,
  TVX_SIM_OP_MSR_OPEN,
  TVX_SIM_OP_MSR_REGISTER,
  TVX_SIM_OP_HSM_OPEN,
  TVX_SIM_OP_HSM_RANDOM
};

// Driver results worth injecting.
enum {
  TVX_SIM_RESULT_TIMEOUT = -196718,  // transmit: no answer in time
  TVX_SIM_RESULT_IO_ERROR = -196613  // transmit, power-on, attach: transmission failure
};

// The next `count` calls of an operation fail with `result` (0 picks the operation's usual failure
// code); count -1 keeps failing until cleared, count 0 clears. A failed call does not reach the card.
int tvx_sim_fail_next(int op, int count, int result);

// ---- PIN pad ------------------------------------------------------------------------------------

enum {
  TVX_SIM_PIN_DIGITS = 0,  // the cardholder types the digits and confirms
  TVX_SIM_PIN_NONE,        // the cardholder confirms without a PIN (bypass)
  TVX_SIM_PIN_CANCEL,      // the cardholder presses Cancel
  TVX_SIM_PIN_TIMEOUT      // nobody answers
};

// Sets the one answer for every following PIN entry (digits: 4 to 12 decimal digits for
// TVX_SIM_PIN_DIGITS, ignored otherwise). Without an answer a PIN entry times out.
int tvx_sim_pinpad_answer(int kind, const char* digits);
// Appends an answer: answers are used in order and the last one repeats.
int tvx_sim_pinpad_queue_answer(int kind, const char* digits);
// 0 makes pinpad_open fail as on a terminal without a PIN pad; 1 (default) restores it.
void tvx_sim_pinpad_set_present(int present);
// Test key material of the stand-in's key store (never logged, never recorded):
// a master key (8, 16 or 24 bytes) for index 0..15, and a working key in the clear for the pair
// (master index, user index 0..15) that pinpad_select_key picks for PIN blocks, MACs and encryption.
int tvx_sim_pinpad_set_master_key(int index, const uint8_t* key, int length);
int tvx_sim_pinpad_set_working_key(int masterIndex, int userIndex, const uint8_t* key, int length);
// Last text shown on a display line (0..3), "" when none; valid until the next PIN-pad call.
const char* tvx_sim_pinpad_display(int line);

// ---- magnetic-stripe reader (tracks 0, 1, 2 are tracks 1, 2, 3) --------------------------------

enum {
  TVX_SIM_TRACK_OK = 0,
  TVX_SIM_TRACK_NO_DATA = 1,   // nothing on the track
  TVX_SIM_TRACK_READ_ERROR = 2 // parity or LRC error
};

// A swipe; a null or empty track reads as TVX_SIM_TRACK_NO_DATA. 1 when a registered notifier is
// told, 0 when the reader is open without a notifier, -1 when the reader is closed (swipe lost).
int tvx_sim_msr_swipe(const char* track1, const char* track2, const char* track3);
// The same with a per-track error state (a track with an error has no data).
int tvx_sim_msr_swipe_ex(const char* const tracks[3], const int errors[3]);

// ---- LEDs and random numbers --------------------------------------------------------------------

int tvx_sim_led_on(int led);  // 1 while the LED is lit

// From now on hsm_get_random_number returns these bytes in order, cycling (replayable).
int tvx_sim_random_fixed(const uint8_t* bytes, int length);
// Back to the operating system's random numbers.
void tvx_sim_random_os(void);

// ---- call record --------------------------------------------------------------------------------
// One line per driver call, "name(arguments) = result" with outputs after the result, and one line
// per callback delivered, "callback name(arguments)". PINs, PIN blocks, keys and plaintext of the
// PIN pad, and the data of VERIFY commands, appear only as their length.

int tvx_sim_record_count(void);
// Copies line `index` (NUL-terminated, truncated to capacity); the line's full length, -1 if none.
int tvx_sim_record_line(int index, char* buffer, int capacity);
void tvx_sim_record_clear(void);
void tvx_sim_record_enable(int on);

#ifdef __cplusplus
}  // extern "C"
#endif
