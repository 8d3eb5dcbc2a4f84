// Interim bodies of the after-records operations: the card's decision taken at GET PROCESSING
// OPTIONS becomes the next step for the contact and mag-stripe paths; the electronic-cash, payWave
// and qPBOC checks and the card queries end with an error until they are built.

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "steps/ReadApplicationData.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

void ReadApplicationData::checkEMVPath() {
  EMVDataControl* data = m_EmvData;
  emv_log("ReadApplicationData::checkEMVPath()");
  // The electronic-cash balance, the payWave checks and the qPBOC device-CVM checks are not built
  // into this kernel yet: those transactions end here with an error.
  if (data->kernalType == KERNEL_TYPE_UPCASH && data->isTagSet(TAG_9F74)) {
    emv_log("ReadApplicationData::checkEMVPath electronic cash not available");
    data->setProcessError(ERR_READ_APP_DATA);
    return;
  }
  const int path = data->pbocProcessPath;
  if (path == QPBOC_PATH && data->kernelID == K3_VISA) {
    c3EMVModeProcessing();
    return;
  }
  if (path == QPBOC_PATH && data->kernelID == K7_CUP) {
    emv_log("ReadApplicationData::checkEMVPath qPBOC device CVM check not available");
    data->setProcessError(ERR_READ_APP_DATA);
    return;
  }
  if (data->kernalType == KERNEL_TYPE_UPCASH) {
    data->setProcessContinue(EMV_READ_APP_DATA);
    return;
  }
  if (path == MSD_PATH) {
    if (data->isTagPresent(TAG_Track2EquivalentData)) {
      data->setProcessContinue(EMV_PROCESS_ONLINE);
    } else {
      data->setProcessError(ERR_READ_APP_DATA);
    }
    return;
  }
  if (path != QPBOC_PATH) {
    data->setProcessContinue(EMV_READ_APP_DATA);
    return;
  }
  if (data->CardDecision == DECISION_ARQC) {
    emv_log("CardDecision = DECISION_ARQC");
    data->setProcessContinue(EMV_PROCESS_ONLINE);
  } else if (data->CardDecision == DECISION_AAC) {
    emv_log("CardDecision = DECISION_AAC");
    data->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
  } else {
    data->setProcessContinue(EMV_READ_APP_DATA);
  }
}

void ReadApplicationData::c3EMVModeProcessing() {
  emv_log("ReadApplicationData::c3EMVModeProcessing not available");
  m_EmvData->setProcessError(ERR_READ_APP_DATA);
}

// The card queries are not built into this kernel yet: each call ends the transaction with an error.
void ReadApplicationData::getCardTransRecord() {
  emv_log("ReadApplicationData::getCardTransRecord not available");
  m_EmvData->setProcessError(ERR_READ_APP_DATA);
}

void ReadApplicationData::getCardLoadRecord() {
  emv_log("ReadApplicationData::getCardLoadRecord not available");
  m_EmvData->setProcessError(ERR_READ_APP_DATA);
}

void ReadApplicationData::getECBalance() {
  emv_log("ReadApplicationData::getECBalance not available");
  m_EmvData->setProcessError(ERR_READ_APP_DATA);
}
