#include "steps/PayPassDataExchange.h"

#include "common/KernelLog.h"

// Not built into this kernel yet: the tags to write are not kept.
void saveTagsToWriteBefore(EMVDataControl*, const uint8_t*, int) {
  emv_log("saveTagsToWriteBefore not available");
}

void saveTagsToWriteAfter(EMVDataControl*, const uint8_t*, int) {
  emv_log("saveTagsToWriteAfter not available");
}
