// Stand-in for the maker's service library: the secure module's random numbers. The state lives in
// the driver library, which this library links.

#pragma GCC visibility push(default)
#include "card/TerminalDriver.h"
#pragma GCC visibility pop

#include "ServiceHooks.h"

extern "C" {

int hsm_open(void) { return tvx_service_hsm_open(); }

int hsm_get_random_number(uint8_t* buffer, int n) { return tvx_service_hsm_get_random_number(buffer, n); }

int hsm_close(int handle) { return tvx_service_hsm_close(handle); }

}  // extern "C"
