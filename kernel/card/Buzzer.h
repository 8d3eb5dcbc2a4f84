#pragma once

#include "common/KernelExport.h"

// Path of the buzzer device, opened at every beep; the application (or a test) may point it elsewhere.
extern "C" CHIPKERNEL_EXPORT const char* g_pDeviceName;

// ioctl requests of the buzzer device (write, type 'a', 4-byte argument).
constexpr unsigned long BUZZER_TONE_START = 0x40046100UL;
constexpr unsigned long BUZZER_TONE_STOP = 0x40046101UL;
constexpr unsigned BUZZER_TONE_REMOVE_CARD = 2731;
constexpr unsigned BUZZER_TONE_ERROR = 2531;

// The device calls, so a test can record them; defaults are the system's open, ioctl and close.
struct BuzzerDeviceOps {
  int (*open)(const char* path, int flags);
  int (*ioctl)(int fd, unsigned long request, unsigned long argument);
  int (*close)(int fd);
};
BuzzerDeviceOps& buzzerDeviceOps();

// Sounds one tone for ms milliseconds, blocking the caller; a missing device only logs.
void buzzer_beep(unsigned tone, unsigned ms);
// The short tone that tells the cardholder to remove the card (200 ms).
void beepRemoveCard();
// Three short error tones with 30 ms pauses (about 390 ms).
void beepError();
