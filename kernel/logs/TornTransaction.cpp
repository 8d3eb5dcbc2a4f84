#include "logs/TornTransaction.h"

#include <cstring>

#include "common/KernelLog.h"

// The torn log's file handling is not built into this kernel yet: the log starts and stays empty,
// so no torn record is ever found and none is kept.
TornTransaction::TornTransaction() : m_File(nullptr) {
  memset(&tornTransFileData, 0, sizeof(tornTransFileData));
}

TornTransaction::~TornTransaction() = default;

void TornTransaction::readTornTransactionFile() {}

void TornTransaction::openTornTransactionFile() {}

void TornTransaction::clearTornTransactionFile() {
  tornTransFileData.recordTotal = 0;
  memset(tornTransFileData.tornTransData, 0, sizeof(tornTransFileData.tornTransData));
}

int TornTransaction::saveTornTransaction(TornTransaction_Stru*) {
  emv_log("saveTornTransaction not available");
  return 0;
}

void TornTransaction::removeTornTransaction(unsigned char) {}

int TornTransaction::isTornTransaction(unsigned char, TornTransaction_Stru*) { return 0; }

int TornTransaction::findTornTransaction(unsigned char*, unsigned short, unsigned char,
                                         unsigned short, TornTransaction_Stru*) {
  return -1;
}

int TornTransaction::findOldestTornTransaction(TornTransaction_Stru*) { return -1; }

int TornTransaction::calcValidTornTransactionNumbers(unsigned char*, unsigned char*) { return 0; }

int TornTransaction::getRecordTotal() { return tornTransFileData.recordTotal; }

int TornTransaction::getMaxLife() {
  return tornTransFileData.maxLife[0] | (tornTransFileData.maxLife[1] << 8);
}

void TornTransaction::setTornRecordAttr(unsigned char maxRecords, unsigned short maxLife) {
  tornTransFileData.maxRecords = maxRecords > kMaxRecords ? kMaxRecords : maxRecords;
  tornTransFileData.maxLife[0] = static_cast<uint8_t>(maxLife & 0xFF);
  tornTransFileData.maxLife[1] = static_cast<uint8_t>(maxLife >> 8);
}
