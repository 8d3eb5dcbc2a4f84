#pragma once

#include "common/KernelExport.h"

extern "C" {

// The torn-transaction log for the application, outside a transaction: mode 1 wipes it; any other
// mode hands every record that can no longer be recovered to the application as a Torn Record
// FF8101, one outcome signal each, then one more, and resets the transaction data. 0; -1, with
// nothing changed, while a transaction is in progress.
CHIPKERNEL_EXPORT int emv_torn_trans_file_clear(int mode);

}  // extern "C"
