#include "steps/InitialApplication.h"

#include "common/KernelLog.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

// Initiation is not built into this kernel yet: the call ends the transaction with an error.
InitialApplication::InitialApplication(SmartCard* card, EMVDataControl* data)
    : m_EmvData(data), m_SmartCard(card) {}

InitialApplication::~InitialApplication() = default;

void InitialApplication::execute() {
  emv_log("InitialApplication::execute not available");
  m_EmvData->setProcessError(ERR_GPO_FAILED);
}
