// The outcome ends and the data exchange signal that the PayPass reading steps share.

#include <cstring>
#include <mutex>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "steps/shared/GpoOutcomeCodes.h"
#include "steps/shared/PayPassReadInternal.h"
#include "steps/records/ReadApplicationData.h"
#include "steps/shared/TryAnotherCardOutcome.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

using namespace paypassread;

void ReadApplicationData::c2SendDek(bool withDataNeeded) {
  EMVDataControl* data = m_EmvData;
  // Both flags are set before the signal, so an answer given from inside it already finds them.
  data->bDataToSendSent = 1;
  data->bDataNeededSent = withDataNeeded ? 1 : 0;
  // The application may answer from inside the signal, and its answer takes the lists' lock.
  uint8_t send[sizeof data->dataToSend.data];
  uint8_t needed[sizeof data->dataNeeded.data];
  size_t sendLength = 0;
  size_t neededLength = 0;
  {
    // Copies the lists and lets go of the lock before the call below. std::mutex is not recursive,
    // so holding it there would block an answer that comes on the same thread.
    std::lock_guard<std::mutex> lock(data->dataExchangeLock);
    sendLength = data->dataToSend.size();
    std::memcpy(send, data->dataToSend.data, sendLength);
    if (withDataNeeded) {
      neededLength = data->dataNeeded.size();
      std::memcpy(needed, data->dataNeeded.data, neededLength);
    }
  }
  m_SmartCard->sendDataExchange(1, send, static_cast<int>(sendLength), withDataNeeded ? 1 : 0, needed,
                                static_cast<int>(neededLength));
}

void ReadApplicationData::sendTryAnotherCardOutcome() {
  outcomes::sendTryAnotherCard(m_EmvData, m_SmartCard);
}

// l2 goes to byte index 1 of DF8115 and the status words to 3 and 4. These writes come before the
// outcome is sent, so that the error data are complete by then.
void ReadApplicationData::c2TryAnotherCard(uint8_t l2, bool withSw) {
  EMVDataControl* data = m_EmvData;
  data->setTagByte(TAG_DF8115, l2, 1);
  if (withSw) {
    data->setTagByte(TAG_DF8115, m_SmartCard->m_Sw1, 3);
    data->setTagByte(TAG_DF8115, m_SmartCard->m_Sw2, 4);
  }
  sendTryAnotherCardOutcome();
}

// Prepares a try-again restart but sends nothing; the caller signals the outcome afterwards.
// detachAllowed is left at 0.
void ReadApplicationData::c2CommunicationErrorWrites() {
  EMVDataControl* data = m_EmvData;
  data->modifyTagBits(TAG_DF8115, TAG_BITS_SET, m_SmartCard->getLastError());
  static const uint8_t kTryAgain[5] = {UI_MESSAGE_TRY_AGAIN, UI_STATUS_READY_TO_READ, 0, 0, 0};
  data->writeTagDataAt(TAG_DF8116, kTryAgain, sizeof kTryAgain, 0);
  SmartCard::detachAllowed = 0;
  data->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
  data->setTagByte(TAG_DF8129, OUTCOME_START_B, 1);
  data->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_UI_REQUEST_ON_RESTART);
  data->setTagByte(TAG_DF8115, UI_MESSAGE_TRY_AGAIN, 5);
}

void ReadApplicationData::c2ExchangeFailedEnd() {
  EMVDataControl* data = m_EmvData;
  // A stop ends the application and sets up no restart, while any other error goes through
  // c2CommunicationErrorWrites and restarts at B.
  if (m_SmartCard->getLastError() == L3_STOP) {
    data->modifyTagBits(TAG_DF8115, TAG_BITS_SET, L3_STOP_CODE);
    data->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
    m_SmartCard->sendOutcomeSignal();
    data->setProcessError(ERR_CARD_COMMAND);
    return;
  }
  c2CommunicationErrorWrites();
  m_SmartCard->sendOutcomeSignal();
  data->setProcessError(ERR_TRY_AGAIN);
}
