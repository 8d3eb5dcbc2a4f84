#pragma once

#include "card/SmartCard.h"
#include "steps/shared/GpoOutcomeCodes.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

namespace outcomes {

// Ends the contactless transaction with the outcome End Application and the message Try Another
// Card (not ready), shown with the outcome, and hands the outcome to the reader.
inline void sendTryAnotherCard(EMVDataControl* data, SmartCard* card) {
  data->setTagByte(TAG_DF8116, UI_MESSAGE_TRY_ANOTHER_CARD, 0);
  data->setTagByte(TAG_DF8116, UI_STATUS_NOT_READY, 1);
  data->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
  data->setTagByte(TAG_DF8115, UI_MESSAGE_TRY_ANOTHER_CARD, 5);
  data->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_UI_REQUEST_ON_OUTCOME);
  card->sendOutcomeSignal();
}

}  // namespace outcomes
