#include "steps/TransactionProcess.h"

#include "common/KernelLog.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

// Action analysis and the cryptograms are not built into this kernel yet: each call ends the
// transaction with an error.
TransactionProcess::TransactionProcess(SmartCard* card, EMVDataControl* data, LogData* log,
                                       TornTransaction* torn)
    : m_EmvData(data), m_SmartCard(card), m_LogData(log), m_TornTransaction(torn) {}

TransactionProcess::~TransactionProcess() = default;

void TransactionProcess::execute() {
  emv_log("TransactionProcess::execute not available");
  m_EmvData->setProcessError(ERR_GEN_AC_RESPONSE);
}

void TransactionProcess::processAfterGoOnline() {
  emv_log("TransactionProcess::processAfterGoOnline not available");
  m_EmvData->setProcessError(ERR_GEN_AC_RESPONSE);
}
