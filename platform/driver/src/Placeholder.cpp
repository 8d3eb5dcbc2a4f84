// First cut of the stand-in: every entry point exists and reports failure until the devices are
// filled in.

#pragma GCC visibility push(default)
#include "card/TerminalDriver.h"
#include "tolvexan_sim.h"
#pragma GCC visibility pop

#include "ServiceHooks.h"

extern "C" {
// The callback and its argument are dropped, so no card event can reach the caller from here.
int smart_card_open(int, SmartCardEventCallback, void*) { return -1; }
int smart_card_close(int) { return -1; }
// The output buffer, its length and the slot record stay unwritten; after -1 there is nothing to
// read in them.
int smart_card_power_on(int, uint8_t*, int*, SmartCardSlotInfoRecord*) { return -1; }
int smart_card_power_off(int) { return -1; }
int smart_card_transmit(int, const uint8_t*, int, uint8_t*, int*) { return -1; }
// Answers 0 rather than -1, since a caller that tests for nonzero would take -1 for a card being
// there.
int smart_card_query_presence(int) { return 0; }
// The failure travels through error, which may be null; the return value itself is 0, not -1.
int contactless_card_open(ContactlessEventCallback, void*, int* error) {
  if (error) *error = -1;
  return 0;
}
int contactless_card_close(int) { return -1; }
int contactless_card_search_target_begin(int, int, int, int) { return -1; }
int contactless_card_search_target_end(int) { return -1; }
int contactless_card_attach_target(int, uint8_t*, int) { return -1; }
int contactless_card_detach_target(int) { return -1; }
int contactless_card_transmit(int, const uint8_t*, int, uint8_t*, int*) { return -1; }
int contactless_card_send_control_command(int, int, uint8_t*, int) { return -1; }
int led_open(void) { return -1; }
int led_on(int) { return -1; }
int led_off(int) { return -1; }
int led_close(void) { return -1; }
// Open gives out no handle, and the two calls below fail whatever they are passed.
int tvx_service_hsm_open(void) { return -1; }
int tvx_service_hsm_get_random_number(uint8_t*, int) { return -1; }
int tvx_service_hsm_close(int) { return -1; }

// These functions keep no state, so a reset has nothing to undo.
void tvx_sim_reset(void) {}
// No work is started here, so the wait ends at once with 0, the result for idle.
int tvx_sim_wait_idle(int) { return 0; }
// A string literal lives as long as the program, so the pointer stays valid; the text is the same
// after each failure.
const char* tvx_sim_last_error(void) { return "not available yet"; }
int tvx_sim_contact_insert(int, const char*) { return -1; }
int tvx_sim_contact_remove(int) { return -1; }
int tvx_sim_contact_raw_event(int, int) { return -1; }
int tvx_sim_contact_powered(int) { return 0; }
int tvx_sim_contactless_tap(const char*) { return -1; }
int tvx_sim_contactless_remove(void) { return -1; }
int tvx_sim_contactless_raw_event(int, const uint8_t*, int) { return -1; }
// A void setter has no way to report that its value was dropped.
void tvx_sim_contactless_set_poll_interval(int) {}
int tvx_sim_contactless_polling(void) { return 0; }
int tvx_sim_contactless_attached(void) { return 0; }
int tvx_sim_contactless_field_resets(void) { return 0; }
int tvx_sim_contactless_contact_reports(void) { return 0; }
int tvx_sim_fail_next(int, int, int) { return -1; }
int tvx_sim_pinpad_answer(int, const char*) { return -1; }
int tvx_sim_pinpad_queue_answer(int, const char*) { return -1; }
void tvx_sim_pinpad_set_present(int) {}
int tvx_sim_pinpad_set_master_key(int, const uint8_t*, int) { return -1; }
int tvx_sim_pinpad_set_working_key(int, int, const uint8_t*, int) { return -1; }
const char* tvx_sim_pinpad_display(int) { return ""; }
int tvx_sim_msr_swipe(const char*, const char*, const char*) { return -1; }
int tvx_sim_msr_swipe_ex(const char* const*, const int*) { return -1; }
int tvx_sim_led_on(int) { return 0; }
int tvx_sim_random_fixed(const uint8_t*, int) { return -1; }
void tvx_sim_random_os(void) {}
// The count of 0 agrees with the -1 of the line query below: a loop from 0 up to the count asks
// for no line.
int tvx_sim_record_count(void) { return 0; }
int tvx_sim_record_line(int, char*, int) { return -1; }
void tvx_sim_record_clear(void) {}
void tvx_sim_record_enable(int) {}
}
