// The torn-transaction log for the application, outside a transaction.
#include "api/KernelStartup.h"
#include "common/KernelExport.h"
#include "steps/PayPassTornClear.h"

extern "C" CHIPKERNEL_EXPORT int emv_torn_trans_file_clear(int mode) {
  return tornLogClear(emvData, tornTransaction, scsCard, mode);
}
