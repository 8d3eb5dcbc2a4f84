// Offline PIN entry of cardholder verification.
//
// This kernel does not bind a PIN pad for offline PIN yet: offlinePinEntryAvailable() says so, and
// the CVM list walk then treats the offline PIN methods as methods the terminal does not support
// (the rule is skipped and the TVR shows "PIN pad not present or not working"). preOfflinePIN and
// processOfflinePIN are where PIN entry through the PIN pad (PIN try counter, PIN-pad session,
// VERIFY) belongs; their bodies below keep the walk consistent should they be reached.

#include "common/KernelLog.h"
#include "steps/CardHolderVerify.h"
#include "steps/RiskTagAccess.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"

bool CardHolderVerify::offlinePinEntryAvailable() const { return false; }

CardHolderVerify::RuleOutcome CardHolderVerify::preOfflinePIN() {
  emv_log("preOfflinePIN");
  emv_log("no PIN pad for offline PIN");
  setTagBit(*m_EmvData, TAG_95, TVR_PINPAD_NOT_WORKING);
  return RuleOutcome::Skipped;
}

void CardHolderVerify::processOfflinePIN() {
  emv_log("processOfflinePIN start");
  // As when the PIN pad cannot be opened.
  emv_log("pinpad_openfailed");
  setTagBit(*m_EmvData, TAG_95, TVR_PINPAD_NOT_WORKING);
  cvmFailedNextRule();
}
