// PayPass record reading with its data exchange.

#include "common/KernelLog.h"
#include "steps/ReadApplicationData.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

// Not built into this kernel yet: a PayPass transaction ends at record reading with an error.
void ReadApplicationData::c2ReadApplicationData() {
  emv_log("ReadApplicationData::c2ReadApplicationData not available");
  m_EmvData->setProcessError(ERR_READ_APP_DATA);
}
