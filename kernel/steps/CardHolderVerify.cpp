#include "steps/CardHolderVerify.h"

#include "common/KernelLog.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

// Cardholder verification is not built into this kernel yet: each step call ends the transaction
// with an error.
CardHolderVerify::CardHolderVerify(SmartCard* card, EMVDataControl* data)
    : m_EmvData(data), m_SmartCard(card), m_PinPadKeyEventNotifier(nullptr) {}

CardHolderVerify::~CardHolderVerify() = default;

void CardHolderVerify::execute() {
  emv_log("CardHolderVerify::execute not available");
  m_EmvData->setProcessError(ERR_DATA_INVALID);
}

void CardHolderVerify::processOfflinePIN() {
  emv_log("CardHolderVerify::processOfflinePIN not available");
  m_EmvData->setProcessError(ERR_PIN_VERIFY);
}

void CardHolderVerify::processAfterOnlineEncPIN() {
  emv_log("CardHolderVerify::processAfterOnlineEncPIN not available");
  m_EmvData->setProcessError(ERR_DATA_INVALID);
}

void CardHolderVerify::processAfterByPassConfirm() {
  emv_log("CardHolderVerify::processAfterByPassConfirm not available");
  m_EmvData->setProcessError(ERR_DATA_INVALID);
}

void CardHolderVerify::processAfterIDCheck() {
  emv_log("CardHolderVerify::processAfterIDCheck not available");
  m_EmvData->setProcessError(ERR_DATA_INVALID);
}

int CardHolderVerify::setPinpadCallback(PinpadKeyEventCallback callback) {
  emv_log("setPinpadCallback");
  // A null callback also changes the retry: handleVerifyStatus then repeats a wrong PIN within the
  // same call instead of returning to the application.
  m_PinPadKeyEventNotifier = callback;
  return 0;
}
