/*
 * Passes the application's request to tornLogClear together with the kernel's lasting objects.
 */
#include "api/TornLogApi.h"

#include "api/KernelStartup.h"
#include "steps/PayPassTornClear.h"

int emv_torn_trans_file_clear(int mode) { return tornLogClear(emvData, tornTransaction, scsCard, mode); }
