// The choice of processing path after GET PROCESSING OPTIONS, per contactless kernel, and the
// card's first decision on the quick qPBOC path.

#include <initializer_list>

#include "card/Buzzer.h"
#include "common/KernelLog.h"
#include "steps/initiation/InitialApplication.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

namespace {

// Card decisions as the issuer action bits of the CID or of the IAD's fifth byte.
constexpr int kActionOnline = 0x20;
constexpr int kActionApprove = 0x10;
constexpr int kActionDecline = 0x00;
constexpr int kActionInvalid = 0x30;

int valueLength(const EMVDataControl* data, int index) {
  return data->isTagSet(index) ? static_cast<int>(data->getTagLength(index)) : -1;
}

bool bitsSet(const EMVDataControl* data, int index, int code) {
  return data->testTagBits(index, code) == TAG_BITS_ALL_SET;
}

bool bitsClear(const EMVDataControl* data, int index, int code) {
  return data->testTagBits(index, code) == TAG_BITS_NOT_ALL_SET;
}

bool allPresent(const EMVDataControl* data, std::initializer_list<int> indexes) {
  for (int index : indexes) {
    if (!data->isTagPresent(index)) return false;
  }
  return true;
}

// The issuer action of the CID (9F27): ARQC 0x20, TC 0x10, AAC and the reserved value 0.
int cidAction(const EMVDataControl* data) {
  uint8_t cid = 0;
  data->getTagData(TAG_9F27, &cid, 1);
  const int action = (cid >> 2) & 0x30;
  return action == kActionInvalid ? kActionDecline : action;
}

bool aflUsable(const EMVDataControl* data) {
  const int length = valueLength(data, TAG_94);
  return length > 0 && length % 4 == 0;
}

int payPassPath(EMVDataControl* data) {
  if (!data->isTagSet(TAG_82) || !data->isTagSet(TAG_94)) {
    emv_log("InitApp, AIP or AFL is not exist");
    return ERR_MISSING_DATA;
  }
  if (data->isTagEmpty(TAG_82) || data->isTagEmpty(TAG_94)) {
    emv_log("InitApp, AIP or AFL is empty");
    return ERR_DATA_INVALID;
  }
  const uint8_t config = data->c2KernelConfiguration;
  emv_log("kernelConfig:%x", config);
  if ((config & 0x40) != 0) {
    emv_log("S3.17");
  } else {
    emv_log("S3.16");
    if (bitsSet(data, TAG_82, AIP_CTLS_MODE)) {
      data->pbocProcessPath = QPBOC_PATH;
      return 0;
    }
    emv_log("S3.17, kernelConfig[%x]", config);
  }
  if ((config & 0x80) != 0) {
    emv_log("S3.18");
    return ERR_MAGSTRIPE_NOT_SUPPORTED;
  }
  emv_log("S3.70");
  data->pbocProcessPath = MSD_PATH;
  return 0;
}

// payWave and qPBOC: the path the terminal's qualifiers and the card's AIP allow.
int quickPath(EMVDataControl* data) {
  const uint8_t ttq1 = data->ttq[0];
  switch (ttq1 & 0xE0) {
    case 0x20:
      data->pbocProcessPath = QPBOC_PATH;
      emv_log("pbocProcessPath = QPBOC_PATH");
      return 0;
    case 0x80:
      data->pbocProcessPath = MSD_PATH;
      return 0;
    case 0x40:
      data->pbocProcessPath = PBOC_PATH;
      emv_log("pbocProcessPath = PBOC_PATH");
      return 0;
    default:
      break;
  }
  if (bitsSet(data, TAG_82, AIP_CTLS_MODE) && (ttq1 & bitCodeMask(TTQ_MSD_SUPPORTED)) != 0) {
    data->pbocProcessPath = MSD_PATH;
    return 0;
  }
  if (bitsClear(data, TAG_82, AIP_CTLS_MODE) && (ttq1 & bitCodeMask(TTQ_QPBOC_SUPPORTED)) != 0) {
    if (data->isTagPresent(TAG_9F26)) {
      data->pbocProcessPath = QPBOC_PATH;
      return 0;
    }
    emv_log("InitApp, checkEMVPath Error 1");
    return ERR_GPO_FAILED;
  }
  emv_log("InitApp, checkEMVPath Error 2");
  return ERR_GPO_FAILED;
}

bool ttqBit(const EMVDataControl* data, int code) {
  return (data->ttq[bitCodeByte(code)] & bitCodeMask(code)) != 0;
}

// qPBOC: the cardholder verification the card asks for. False when the transaction is declined.
bool qpbocCardholderVerification(EMVDataControl* data) {
  if (!data->isTagPresent(TAG_CardTransactionQualifiers)) {
    data->bNeedOnlinePIN = 0;
    data->bNeedSignature = ttqBit(data, TTQ_CVM_REQUIRED) ? 1 : 0;
    return true;
  }
  const int ctq = TAG_CardTransactionQualifiers;
  if (bitsSet(data, ctq, CTQ_ONLINE_PIN_REQUIRED)) {
    data->bNeedOnlinePIN = 1;
    data->bNeedSignature = 0;
  } else if (bitsClear(data, ctq, CTQ_DEVICE_CVM_PERFORMED)) {
    if (bitsSet(data, ctq, CTQ_SIGNATURE_REQUIRED) && ttqBit(data, TTQ_SIGNATURE_SUPPORTED)) {
      data->bNeedSignature = 1;
      data->bNeedOnlinePIN = 0;
    } else if (ttqBit(data, TTQ_CVM_REQUIRED)) {
      emv_log("InitApp, checkEMVPath Error 3");
      data->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
      return false;
    } else {
      data->bNeedSignature = 0;
      data->bNeedOnlinePIN = 0;
    }
  }
  return true;
}

// qPBOC after the path: the card's decision taken at GET PROCESSING OPTIONS. -1 go on to record
// reading; otherwise the result of checkEMVPath (0 after a completion).
int qpbocDecision(EMVDataControl* data) {
  if (!qpbocCardholderVerification(data)) return 0;

  uint8_t iad[32];
  const int iadLength = data->getTagData(TAG_9F10, iad, sizeof iad);
  if (iadLength < 5) {
    emv_log("InitApp, checkEMVPath Error 8");
    return ERR_GPO_FAILED;
  }
  const int action = data->isTagPresent(TAG_9F27) && data->testKernelAttr(0x0040) ? cidAction(data)
                                                                                  : (iad[4] & 0x30);
  emv_log("InitialApplication-issuerAction:%02x, AFL exist:%d", action, data->isTagPresent(TAG_94));

  if (action == kActionOnline) {
    const uint8_t cid = 0x80;
    data->putTagData(TAG_9F27, &cid, 1);
    data->CardDecision = DECISION_ARQC;
    if (!allPresent(data, {TAG_82, TAG_9F36, TAG_Track2EquivalentData, TAG_9F26})) {
      emv_log("InitApp, checkEMVPath Error 6");
      return ERR_MISSING_DATA;
    }
    beepRemoveCard();
    return -1;
  }
  if (action == kActionApprove) {
    const uint8_t cid = 0x40;
    data->putTagData(TAG_9F27, &cid, 1);
    data->CardDecision = DECISION_TC;
    if (!allPresent(data, {TAG_82, TAG_94, TAG_9F36, TAG_9F26})) {
      emv_log("InitApp, checkEMVPath Error 5");
      return ERR_GPO_FAILED;
    }
    if (data->bForceOnline) {
      emv_log("InitApp, forceonline but TC");
      return ERR_GPO_FAILED;
    }
    return -1;
  }
  if (action == kActionDecline) {
    data->qpbocErrorCode[0] = 0xF0;
    data->qpbocErrorCode[1] = 0x38;
    data->CardDecision = DECISION_AAC;
    if (!allPresent(data, {TAG_82, TAG_9F36, TAG_Track2EquivalentData, TAG_9F26})) {
      emv_log("InitApp, checkEMVPath Error 4");
      return ERR_GPO_FAILED;
    }
    beepRemoveCard();
    if (!data->isTagPresent(TAG_94)) {
      data->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
      return 0;
    }
    return -1;
  }
  emv_log("InitApp, checkEMVPath Error 7");
  return ERR_GPO_FAILED;
}

int expressPayPath(EMVDataControl* data) {
  if (!data->isTagPresent(TAG_82)) {
    emv_log("InitApp, checkEMVPath Error 9");
    return ERR_TRY_OTHER_INTERFACE;
  }
  if (bitsSet(data, TAG_82, AIP_CTLS_MODE)) {
    data->pbocProcessPath = bitsSet(data, TAG_9F6D, 0x0080) ? PBOC_PATH : MSD_PATH;
  } else {
    data->pbocProcessPath = MSD_PATH;
  }
  return 0;
}

int jcbPath(EMVDataControl* data) {
  if (!data->isTagPresent(TAG_82)) {
    emv_log("InitApp, checkEMVPath Error 9");
    return ERR_TRY_OTHER_INTERFACE;
  }
  if (!bitsSet(data, TAG_82, AIP_CTLS_MODE)) {
    data->pbocProcessPath = MSD_PATH;
    return 0;
  }
  data->pbocProcessPath = PBOC_PATH;
  if (!data->isTagPresent(TAG_94)) {
    emv_log("InitApp, checkEMVPath Error 10");
    return ERR_TRY_OTHER_INTERFACE;
  }
  return 0;
}

int discoverPath(EMVDataControl* data) {
  if (data->pbocProcessPath != PBOC_PATH) return 0;
  emv_log("Discover F.16");
  const int action = data->isTagPresent(TAG_9F27) ? cidAction(data) : kActionDecline;
  const bool cdaRequired = bitsSet(data, TAG_9F71, 0x0020);

  const int d1Length = valueLength(data, TAG_D1);
  if (action == kActionApprove || cdaRequired) {
    emv_log("Discover F.17, CDA Checks");
    if (!aflUsable(data) || !data->isTagSet(TAG_9F4B)) {
      emv_log("Discover F.17.1 or 2 Error");
      data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_ICC_DATA_MISSING);
      return ERR_GPO_FAILED;
    }
    if (data->isTagSet(TAG_9F26) || (d1Length >= 0 && d1Length != 6)) {
      emv_log("F17.3 or 4 or 5 error");
      return ERR_GPO_FAILED;
    }
    return 0;
  }

  if (valueLength(data, TAG_9F26) != 8) {
    emv_log("Discover F.16.2 Error");
    data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_ICC_DATA_MISSING);
    return ERR_GPO_FAILED;
  }
  if (data->isTagSet(TAG_9F4B) || (d1Length >= 0 && d1Length != 6)) {
    emv_log("TAG_9F4B is exist = %x", data->isTagSet(TAG_9F4B));
    emv_log("TAG_D1 is exist = %x", data->isTagSet(TAG_D1));
    emv_log("TAG_D1 length = %d", d1Length);
    emv_log("Discover F.16.3 or 4 Error");
    return ERR_GPO_FAILED;
  }
  emv_log("Discover F.16.5");
  if (!data->isTagSet(TAG_94)) {
    emv_log("Discover F.16.5, TAG_94 is not exist");
    const int track2Length = valueLength(data, TAG_Track2EquivalentData);
    if (track2Length < 1 || track2Length > 19 || valueLength(data, TAG_5F34) != 1 ||
        valueLength(data, TAG_AUC) != 2 || valueLength(data, TAG_5F25) != 3 || valueLength(data, TAG_9F08) != 2) {
      emv_log("Discover F.16.7~11 Error");
      data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_ICC_DATA_MISSING);
      return ERR_GPO_FAILED;
    }
  } else if (!aflUsable(data)) {
    emv_log("Discover F.16.6 Error");
    return ERR_GPO_FAILED;
  }
  return 0;
}

}  // namespace

int InitialApplication::checkEMVPath() {
  EMVDataControl* data = m_EmvData;
  int result = 0;
  switch (static_cast<int>(data->kernelID)) {
    case K2_MC:
      result = payPassPath(data);
      break;
    case K3_VISA:
      result = quickPath(data);
      break;
    case K7_CUP:
      result = quickPath(data);
      if (result == 0) {
        result = qpbocDecision(data);
        if (result >= 0) return result;  // an end code, or 0 after a completion
        result = 0;
      }
      break;
    case K4_AE:
      result = expressPayPath(data);
      break;
    case K5_JCB:
      result = jcbPath(data);
      break;
    case K6_DPAS:
      result = discoverPath(data);
      break;
    default:
      break;
  }
  if (result != 0) return result;
  data->setProcessContinue(EMV_READ_RECORD);
  return 0;
}
