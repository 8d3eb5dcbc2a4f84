#include "api/TornLogApi.h"

#include "api/KernelStartup.h"
#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "steps/paypass/PayPassTornClear.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

namespace {

// A transaction runs on the process thread, or waits at a pause point with its card still there:
// the log and the store are its own until it ends.
bool transactionInProgress() {
  if (emvData == nullptr || emvData->getProcessStatus() != PROCESS_STATUS_CONTINUE) return false;
  return processPassPending() || (scsCard != nullptr && scsCard->getCardType() != CARD_NONE);
}

}  // namespace

int emv_torn_trans_file_clear(int mode) {
  if (transactionInProgress()) {
    emv_log("emv_torn_trans_file_clear, mode = %d: refused while a transaction is in progress", mode);
    return -1;
  }
  return tornLogClear(emvData, tornTransaction, scsCard, mode);
}
