#pragma once

#include <cstdint>

// Card events the kernel raises through the application's card-event callback.
enum CardEvent : int {
  CARD_INSERTED = 0,                     // contact card inserted and powered, or contactless card attached
  CONTACT_CARD_REMOVED = 1,
  CONTACT_CARD_POWERON_ERROR = 9,
  CONTACTLESS_CARD_ANTI_SHAKE_WAIT = 11,
  CONTACTLESS_CARD_ATTACH_ERROR = 12,
};

// The application's card-event callback (first member of KernelCallback_Stru).
typedef void (*CardEventCallback)(int event);

// Called instead of raising CARD_INSERTED when a tap is taken on the fastest qPBOC path; it starts
// the next process step and returns that call's result.
typedef int (*CardTapNotifier)();

// Signal callback of the application: type, bytes valid only during the call, their count.
typedef void (*SignalCallback)(int type, const uint8_t* data, int length);

enum SignalType : int {
  SIGNAL_UI_REQUEST = 0,
  SIGNAL_OUTCOME = 1,
  SIGNAL_DATA_EXCHANGE = 2,
  SIGNAL_APDU_TRACE = 3,
};
