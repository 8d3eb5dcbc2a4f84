#pragma once

// The driver library's entry points behind the service library's secure-module functions, so that
// both libraries act on the driver library's one state.

#include <stdint.h>

#define TVX_DRIVER_EXPORT __attribute__((visibility("default")))

extern "C" {
TVX_DRIVER_EXPORT int tvx_service_hsm_open(void);
TVX_DRIVER_EXPORT int tvx_service_hsm_get_random_number(uint8_t* buffer, int n);
TVX_DRIVER_EXPORT int tvx_service_hsm_close(int handle);
}
