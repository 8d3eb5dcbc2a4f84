#include "steps/ReadApplicationData.h"

#include "common/KernelLog.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

// Record reading and the card queries are not built into this kernel yet: each call ends the
// transaction with an error.
ReadApplicationData::ReadApplicationData(SmartCard* card, EMVDataControl* data)
    : m_PayPassFlags{}, m_EmvData(data), m_SmartCard(card) {}

ReadApplicationData::~ReadApplicationData() = default;

void ReadApplicationData::execute() {
  emv_log("ReadApplicationData::execute not available");
  m_EmvData->setProcessError(ERR_READ_APP_DATA);
}

void ReadApplicationData::getCardTransRecord() {
  emv_log("ReadApplicationData::getCardTransRecord not available");
  m_EmvData->setProcessError(ERR_READ_APP_DATA);
}

void ReadApplicationData::getCardLoadRecord() {
  emv_log("ReadApplicationData::getCardLoadRecord not available");
  m_EmvData->setProcessError(ERR_READ_APP_DATA);
}

void ReadApplicationData::getECBalance() {
  emv_log("ReadApplicationData::getECBalance not available");
  m_EmvData->setProcessError(ERR_READ_APP_DATA);
}
