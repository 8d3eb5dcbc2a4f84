#include "steps/PayPassDataExchange.h"

#include "common/KernelLog.h"
#include "store/EMVDataControl.h"

// Not built into this kernel yet: the lists of the data exchange stay as they are.
void saveTagsToWriteBefore(EMVDataControl*, const uint8_t*, int) {
  emv_log("saveTagsToWriteBefore not available");
}

void saveTagsToWriteAfter(EMVDataControl*, const uint8_t*, int) {
  emv_log("saveTagsToWriteAfter not available");
}

void c2MoveKnownDataFromReadYetToDataSend(EMVDataControl*, int) {
  emv_log("c2MoveKnownDataFromReadYetToDataSend not available");
}

int MissingPDOLData(EMVDataControl* data, const uint8_t*, int) {
  emv_log("MissingPDOLData not available");
  return data->missingPdolData;
}
