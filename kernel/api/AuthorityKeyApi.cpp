// The certification-authority public key table.
#include "api/KernelApi.h"
#include "api/KernelStartup.h"
#include "common/KernelLog.h"
#include "params/CapkTable.h"

int emv_capkparam_clear() {
  emv_log("CAPKPARAM_Clear");
  clearCapkTable(emvData);
  return 0;
}

// Hands back addCapk's own result, whereas the clear above returns 0 in every case.
int emv_capkparam_add(const uint8_t* tlv, int length) { return addCapk(emvData, tlv, length); }
