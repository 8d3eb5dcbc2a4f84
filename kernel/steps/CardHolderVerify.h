#pragma once

#include <atomic>

class EMVDataControl;
class SmartCard;

// The application's PIN-pad key-event callback, handed to the driver at each PIN entry.
typedef void (*PinpadKeyEventCallback)(int event, int value);

// Cardholder verification (EMV 4.3 Book 3, 10.5): the CVM list walk, offline PIN entry and the
// pauses for online PIN, PIN bypass and the identity check.
class CardHolderVerify {
 public:
  CardHolderVerify(SmartCard* card, EMVDataControl* data);
  virtual ~CardHolderVerify();

  // Starts CVM processing (after processing restrictions).
  void execute();
  // Step EMV_OFFLINE_PIN: one PIN entry and VERIFY.
  void processOfflinePIN();
  // Continuations after the application's answer at EMV_ONLINE_ENC_PIN, EMV_PIN_BYPASS_CONFIRM
  // and EMV_ID_CHECK.
  void processAfterOnlineEncPIN();
  void processAfterByPassConfirm();
  void processAfterIDCheck();
  // Keeps the application's key-event callback for later PIN entries; returns 0.
  int setPinpadCallback(PinpadKeyEventCallback callback);

 private:
  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
  // Set from the application's thread, read at PIN entry on the process thread.
  std::atomic<PinpadKeyEventCallback> m_PinPadKeyEventNotifier;
};
