#include "steps/TerminalRiskManage.h"

#include "common/KernelLog.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

// Terminal risk management is not built into this kernel yet: the call ends the transaction with
// an error.
TerminalRiskManage::TerminalRiskManage(SmartCard* card, EMVDataControl* data, LogData* log)
    : m_EmvData(data), m_SmartCard(card), m_LogData(log) {}

TerminalRiskManage::~TerminalRiskManage() = default;

void TerminalRiskManage::execute() {
  emv_log("TerminalRiskManage::execute not available");
  m_EmvData->setProcessError(ERR_CARD_COMMAND);
}
