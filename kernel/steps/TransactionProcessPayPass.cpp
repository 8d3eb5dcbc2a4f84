#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "logs/TornTransaction.h"
#include "steps/TransactionProcess.h"
#include "steps/TransactionProcessInternal.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

using namespace txnprocess;

// PayPass (kernel id 2) replaces the generic action analysis. The PayPass analysis, the data
// storage, the torn-record recovery and the judging of the card's answer are not built into this
// kernel yet: their entry points below end the transaction with an error, so a PayPass card never
// completes on a half-built path.

void TransactionProcess::c2Execute() {
  EMVDataControl* d = m_EmvData;
  uint8_t amount[6] = {0, 0, 0, 0, 0, 0};
  d->getTagData(TAG_9F02, amount, sizeof amount);
  // Both are n 12: as BCD bytes of equal length they compare like the numbers.
  if (d->contactlessFloorLimitEnable == 1 && std::memcmp(amount, d->contactlessFloorLimit, sizeof amount) > 0) {
    // This has to come before the action analysis, which reads the TVR. An amount of 100.00 is 00
    // 00 00 01 00 00 and a limit of 50.00 is 00 00 00 00 50 00; they first differ in byte 4, where
    // 01 is greater. An amount equal to the limit does not set the bit.
    setTvr(d, TVR_FLOOR_LIMIT_EXCEEDED);
  }
  if (d->bForceAAC) {
    d->acTypeDecision = 0x00;
  } else {
    c2TerminalActionAnalysis();
  }
  // Only a failed exchange gives 0, and its outcome has been signalled by then, so just the status
  // is left to set. A write refused by the card does not stop the transaction.
  if (c2PutDataBeforeGenAC() == 0) {
    d->setProcessError(ERR_TRY_AGAIN);
    return;
  }

  uint8_t date[3] = {0, 0, 0};
  uint8_t time[3] = {0, 0, 0};
  d->getTagData(TAG_9A, date, sizeof date);
  d->getTagData(TAG_9F21, time, sizeof time);
  const int drdolLength = d->isTagPresent(TAG_9F51) ? d->getTagLength(TAG_9F51) : 0;
  emv_log("DRDOL_Length[%d], maxNumberTornRecords[%d]", drdolLength, d->termParams.maxNumberTornRecords);
  // A torn record is looked for only when the card has a DRDOL, the terminal may keep records and
  // the log has valid ones for this date and time.
  if (drdolLength > 0 && d->termParams.maxNumberTornRecords != 0 && m_TornTransaction != nullptr &&
      m_TornTransaction->calcValidTornTransactionNumbers(date, time) != 0) {
    uint8_t pan[10];
    const int panLength = d->getTagData(TAG_PAN, pan, sizeof pan);
    uint8_t psn = 0;
    // The presence of the sequence number is passed along with its value, so a card without 5F34
    // can be told from one with sequence number 00.
    const bool psnPresent = d->getTagData(TAG_5F34, &psn, 1) == 1;
    const int found = m_TornTransaction->findTornTransaction(pan, static_cast<unsigned short>(panLength), psn,
                                                             psnPresent ? 1 : 0, &d->tornEntry);
    if (found >= 0) {
      // Kept for the rest of the transaction: it names the record to remove after a recovery, and
      // it tells c2GenerateAcExchangeFailed that a recovery was tried first.
      tornIndex = found;
      emv_log("find torn Record[%d]", found);
      log_hex("torn Record DRDOLData: ", d->tornEntry.drdolData, d->tornEntry.drdolDataLength);
      c2RecoverTornTransaction();
      return;
    }
  }
  if (c2PrepareGenerateAC() == 0) {
    d->setProcessError(ERR_DATA_INVALID);
    return;
  }
  emv_log("After c2PrepareGenerateAC, RefControlParameter = %x", d->RefControlParameter);
  // The flag has to agree with the command that is sent: a parameter of 90 is an ARQC with CDA and
  // gives 1, while 80 gives 0.
  bCdaRequested = (d->RefControlParameter & GAC_CDA_REQUEST) != 0 ? 1 : 0;
  generateAC(d->RefControlParameter, 1);
}

void TransactionProcess::c2TerminalActionAnalysis() {
  emv_log("c2TerminalActionAnalysis not available");
  m_EmvData->acTypeDecision = 0x00;
}

int TransactionProcess::c2PutDataBeforeGenAC() {
  emv_log("c2PutDataBeforeGenAC, tagsToWriteBefGacYetCount = %d", m_EmvData->tagsToWriteBefGacYetCount);
  return 1;
}

void TransactionProcess::c2RecoverTornTransaction() {
  emv_log("c2RecoverTornTransaction not available");
  bTornRecovery = 1;
  m_EmvData->setProcessError(ERR_DATA_INVALID);
}

int TransactionProcess::c2PrepareGenerateAC() {
  emv_log("c2PrepareGenerateAC not available");
  return 0;
}

void TransactionProcess::c2InvalidResponse1() {
  emv_log("c2InvalidResponse1 not available");
  m_EmvData->setProcessError(ERR_GEN_AC_RESPONSE);
}

void TransactionProcess::c2GenerateAcAccepted() {
  emv_log("PayPass GENERATE AC response handling not available");
  m_EmvData->setProcessError(ERR_GEN_AC_RESPONSE);
}

void TransactionProcess::c2GenerateAcExchangeFailed() {
  emv_log("PayPass torn transaction handling not available");
  m_EmvData->setProcessError(ERR_TRY_AGAIN);
}
