// The application's answer to a PayPass data exchange.
#include "api/DataExchangeAnswer.h"
#include "api/KernelApi.h"
#include "api/KernelStartup.h"

int emv_set_det_data(int result, const uint8_t* tlv, int length) {
  applyDataExchangeAnswer(emvData, scsCard, result, tlv, length);
  return 0;
}
