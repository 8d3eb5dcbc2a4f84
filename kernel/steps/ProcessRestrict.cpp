#include "steps/ProcessRestrict.h"

#include "common/KernelLog.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

// Processing restrictions are not built into this kernel yet: the call ends the transaction with
// an error.
ProcessRestrict::ProcessRestrict(SmartCard* card, EMVDataControl* data)
    : m_EmvData(data), m_SmartCard(card) {}

ProcessRestrict::~ProcessRestrict() = default;

void ProcessRestrict::execute() {
  emv_log("ProcessRestrict::execute not available");
  m_EmvData->setProcessError(ERR_DATA_INVALID);
}
