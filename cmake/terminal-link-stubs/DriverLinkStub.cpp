// For the linker only: the reader and LED functions of the terminal's driver library. Never run.
#include "card/TerminalDriver.h"

extern "C" {
int smart_card_open(int, SmartCardEventCallback, void*) { return -1; }
int smart_card_close(int) { return -1; }
int smart_card_power_on(int, uint8_t*, int*, SmartCardSlotInfoRecord*) { return -1; }
int smart_card_power_off(int) { return -1; }
int smart_card_transmit(int, const uint8_t*, int, uint8_t*, int*) { return -1; }
int smart_card_query_presence(int) { return -1; }
int contactless_card_open(ContactlessEventCallback, void*, int*) { return -1; }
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
}
