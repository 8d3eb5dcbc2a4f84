#include "steps/ApplicationSelect.h"

#include "common/KernelLog.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

// Selection is not built into this kernel yet: each call ends the transaction with an error rather
// than pretending a selection happened.
ApplicationSelect::ApplicationSelect(SmartCard* card, EMVDataControl* data)
    : m_EmvData(data), m_SmartCard(card) {}

ApplicationSelect::~ApplicationSelect() = default;

void ApplicationSelect::execute() {
  emv_log("ApplicationSelect::execute not available");
  m_EmvData->setProcessError(ERR_SELECT_FAILED);
}

void ApplicationSelect::selectOneApp() {
  emv_log("ApplicationSelect::selectOneApp not available");
  m_EmvData->setProcessError(ERR_SELECT_FAILED);
}
