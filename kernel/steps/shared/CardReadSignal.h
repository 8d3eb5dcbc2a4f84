#pragma once

#include "card/Buzzer.h"
#include "card/TerminalDriver.h"
#include "store/TimingProbes.h"

// Tells the cardholder the contactless card is read: the first LED lights while the remove-card
// tone sounds, and the transaction timer stops.
inline void signalCardRead() {
  led_open();
  led_on(1);
  timer_stop(0);
  beepRemoveCard();
  led_off(1);
  led_close();
}
