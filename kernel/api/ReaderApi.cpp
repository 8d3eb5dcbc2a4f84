// Readers and card-reader settings, forwarded to the card-reader object.
#include "api/KernelApi.h"
#include "api/KernelStartup.h"
#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "control/EMVProcessControl.h"

namespace {

// Longest command transmit_card accepts, tied to the size of the card object's own command buffer
// so that the two change together.
constexpr int kCommandRoom = sizeof(SmartCard::m_Capdu);  // 264

}  // namespace

int open_reader(int reader) {
  emv_log("open reader %d", reader);
  return scsCard->open(reader);
}

int open_reader_ex(int reader, int mode) {
  emv_log("open reader %d", reader);
  return scsCard->openContactDirect(reader, mode);
}

// The reader's own close result is not passed on; the application gets 0 in every case.
int close_reader(int reader) {
  scsCard->Close(reader);
  return 0;
}

int poweron_card() { return scsCard->PowerOn(); }

int get_card_type() {
  const int type = SmartCard::m_CardType;
  emv_log("get_card_type = %d", type);
  return type;
}

int get_card_atr(uint8_t* destination) {
  // getAtr is given no capacity, so the caller's buffer must have room for a whole ATR.
  if (destination == nullptr) return -1;
  return SmartCard::getAtr(destination);
}

int transmit_card(const uint8_t* command, int length, uint8_t* destination, int capacity) {
  // The arguments are checked before the card object sees them: a command of 264 bytes passes, one
  // of 265 is refused. The capacity goes on to transmitRaw unchecked here.
  if (command == nullptr || destination == nullptr || length < 0 || length > kCommandRoom) return -1;
  return scsCard->transmitRaw(command, length, destination, capacity);
}

int query_contact_card_presence() { return scsCard->queryContactCardPresence(); }

int emv_set_smartcard_handle(int cardType, int handle, int needPowerOn, int protocol) {
  return scsCard->setSmartCardhandle(cardType, handle, needPowerOn, protocol);
}

int emv_get_contactless_card_state() { return SmartCard::m_ContactlessCardState; }

int set_contactless_detach_enable(int value) {
  detachMust = value;
  return value;
}

// The condition groups as (error and pending) ? 1 : 0, so an error counts only while cccPending is
// also set.
int emv_is_ccc_error() { return cccError != 0 && SmartCard::cccPending != 0 ? 1 : 0; }

int emv_set_anti_shake(int value) {
  // Only 1 turns the pause on; 0, 2 or -1 turn it off. The return value is the setting now in
  // force, not an error code.
  const uint8_t enable = value == 1 ? 1 : 0;
  SmartCard::antiShakeEnable = enable;
  return enable;
}

int emv_anti_shake_finish(int answer) {
  // The answer ends the pause in waitAntiShake: 1 drops the tap and restarts polling, another
  // value lets it be processed.
  cancelAntiShakeWait(answer);
  return 0;
}

int emv_set_fastest_qpboc_process(int value) {
  // Values other than 0 and 1 are refused and leave the setting as it was. With 1, a tap calls the
  // tap notifier in place of the CARD_INSERTED event.
  if (value < 0 || value > 1) return -1;
  emv_log(value == 1 ? "emv_set_fastest_qpboc_process true" : "emv_set_fastest_qpboc_process false");
  SmartCard::fastestQpbocProcess = static_cast<uint8_t>(value);
  return 0;
}

int emv_set_mastercard_signal_attr(int ui, int outcome, int dataExchange, int apduTrace) {
  scsCard->setSignalEnables(ui, outcome, dataExchange, apduTrace);
  return 0;
}

int pinpad_set_keyevent_callback(PinpadKeyEventCallback callback) {
  return kernelProcessControl().forwardPinpadCallback(callback);
}
