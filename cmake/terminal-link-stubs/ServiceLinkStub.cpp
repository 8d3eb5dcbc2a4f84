// For the linker only: the secure-module random-number functions of the terminal's service library.
#include "card/TerminalDriver.h"

extern "C" {
int hsm_open(void) { return -1; }
int hsm_get_random_number(uint8_t*, int) { return -1; }
int hsm_close(int) { return -1; }
}
