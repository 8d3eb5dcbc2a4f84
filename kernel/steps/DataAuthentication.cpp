#include "steps/DataAuthentication.h"

#include "common/KernelLog.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

// Offline data authentication is not built into this kernel yet: the call ends the transaction
// with an error.
DataAuthentication::DataAuthentication(SmartCard* card, EMVDataControl* data)
    : m_EmvData(data), m_SmartCard(card) {}

DataAuthentication::~DataAuthentication() = default;

void DataAuthentication::execute() {
  emv_log("DataAuthentication::execute not available");
  m_EmvData->setProcessError(ERR_DATA_AUTH);
}
