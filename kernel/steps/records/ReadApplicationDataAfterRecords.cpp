// After the records: the card's decision turned into the next step, the payWave EMV-mode checks,
// and the electronic-cash balance and card log queries that replace a payment.

#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "steps/records/ReadApplicationData.h"
#include "store/DolData.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

namespace {

constexpr int kCardRecordSize = 45;
constexpr int kCardRecordSlots = 10;
constexpr int kLoadRecordFixedBytes = 14;
constexpr int kLoadLogFormatMax = 100;

// Outcome of one GET DATA: the exchange failed, the card refused it, or it answered 90 00.
enum class GetDataResult { ExchangeFailed, Refused, Answered };

GetDataResult getDataAndStore(SmartCard* card, EMVDataControl* data, uint8_t p1, uint8_t p2) {
  if (card->getData(p1, p2) == 0) return GetDataResult::ExchangeFailed;
  if (card->m_Sw1 != 0x90 || card->m_Sw2 != 0x00) return GetDataResult::Refused;
  const int length = card->m_RespLen <= static_cast<int>(sizeof card->m_Resp) ? card->m_RespLen : 0;
  data->storeIccTlv(card->m_Resp, length);
  return GetDataResult::Answered;
}

bool ttqBit(const EMVDataControl* data, int code) {
  return (data->ttq[bitCodeByte(code)] & bitCodeMask(code)) != 0;
}

bool ctqBit(const EMVDataControl* data, int code) {
  return data->testTagBits(TAG_CardTransactionQualifiers, code) == TAG_BITS_ALL_SET;
}

// Bytes 6 and 7 of the card authentication related data against the two CTQ bytes.
bool relatedDataMatchesCtq(const EMVDataControl* data) {
  uint8_t related[250];
  uint8_t ctq[2];
  const int relatedLength = data->getTagData(TAG_CardAuthenticationRelatedData, related, sizeof related);
  const int ctqLength = data->getTagData(TAG_CardTransactionQualifiers, ctq, sizeof ctq);
  return relatedLength >= 7 && ctqLength == 2 && related[5] == ctq[0] && related[6] == ctq[1];
}

void setCvmFlags(EMVDataControl* data, uint8_t signature, uint8_t onlinePin) {
  data->bNeedSignature = signature;
  data->bNeedOnlinePIN = onlinePin;
}

// Copies a record into the next card-log slot: the first 45 bytes, zero-filled behind a shorter one.
void storeCardRecord(EMVDataControl* data, const uint8_t* record, int length) {
  CardRecordList& list = data->cardRecords;
  if (list.count >= kCardRecordSlots) return;
  uint8_t* slot = list.records[list.count];
  std::memset(slot, 0, kCardRecordSize);
  if (length > 0) std::memcpy(slot, record, static_cast<size_t>(length < kCardRecordSize ? length : kCardRecordSize));
  ++list.count;
}

}  // namespace

void ReadApplicationData::checkEMVPath() {
  EMVDataControl* d = m_EmvData;
  emv_log("ReadApplicationData::checkEMVPath()");
  if (d->kernalType == KERNEL_TYPE_UPCASH) {
    if (d->isTagPresent(TAG_9F74)) {
      d->pbocProcessPath = UPCASH_PATH;
      const struct {
        uint8_t p2;
        const char* refused;
      } queries[] = {{0x79, "readApplicationError 12"}, {0x6D, "readApplicationError 13"}};
      for (const auto& q : queries) {
        const GetDataResult result = getDataAndStore(m_SmartCard, d, 0x9F, q.p2);
        if (result == GetDataResult::ExchangeFailed) {
          d->setProcessError(ERR_CARD_COMMAND);
          return;
        }
        if (result == GetDataResult::Refused) {
          emv_log("%s", q.refused);
          d->setProcessError(ERR_READ_APP_DATA);
          return;
        }
      }
    }
    d->setProcessContinue(EMV_READ_APP_DATA);
    return;
  }

  const int path = d->pbocProcessPath;
  if (path == QPBOC_PATH) {
    if (d->kernelID == K3_VISA) {
      c3EMVModeProcessing();
      return;
    }
    if (d->kernelID == K7_CUP && d->isTagPresent(TAG_CardTransactionQualifiers) &&
        ctqBit(d, CTQ_DEVICE_CVM_PERFORMED)) {
      if (d->isTagPresent(TAG_CardAuthenticationRelatedData)) {
        if (!relatedDataMatchesCtq(d)) {
          emv_log("readApp checkEMVPath CTQ not match CardAuthenticationRealtedData");
          d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
          return;
        }
      } else {
        uint8_t iad[32];
        const int iadLength = d->getTagData(TAG_9F10, iad, sizeof iad);
        if (iadLength >= 5 && (iad[4] & 0x30) != 0x20) {
          emv_log("readApp checkEMVPath TAG_CardAuthenticationRelatedData not exist");
          d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
          return;
        }
      }
    }
  } else if (path == MSD_PATH) {
    if (d->isTagPresent(TAG_Track2EquivalentData)) {
      d->setProcessContinue(EMV_PROCESS_ONLINE);
    } else {
      d->setProcessError(ERR_READ_APP_DATA);
    }
    return;
  } else {
    d->setProcessContinue(EMV_READ_APP_DATA);
    return;
  }

  if (d->CardDecision == DECISION_ARQC) {
    emv_log("CardDecision = DECISION_ARQC");
    d->setProcessContinue(EMV_PROCESS_ONLINE);
  } else if (d->CardDecision == DECISION_AAC) {
    emv_log("CardDecision = DECISION_AAC");
    d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
  } else {
    d->setProcessContinue(EMV_READ_APP_DATA);
  }
}

void ReadApplicationData::c3EMVModeProcessing() {
  EMVDataControl* d = m_EmvData;
  emv_log("ReadApplicationData::c3EMVModeProcessing()");
  if (!d->isTagPresent(TAG_9F26) || !d->isTagPresent(TAG_82) || !d->isTagPresent(TAG_9F36) ||
      !d->isTagPresent(TAG_9F10) || !d->isTagPresent(TAG_Track2EquivalentData)) {
    emv_log("ReadApp, checkEMVPath Error, mandatory data not exist ");
    d->setProcessError(ERR_MISSING_DATA);
    return;
  }

  uint8_t pan[20];
  const int panLength = d->getTagData(TAG_PAN, pan, sizeof pan);
  if (panLength > 0) {
    uint8_t track2[64];
    const int track2Length = d->getTagData(TAG_Track2EquivalentData, track2, sizeof track2);
    bool equal = track2Length >= panLength;
    if (equal) {
      // An F-padded PAN meets the field separator of track 2 in its last half-byte.
      if ((pan[panLength - 1] & 0x0F) == 0x0F) track2[panLength - 1] |= 0x0F;
      equal = std::memcmp(pan, track2, static_cast<size_t>(panLength)) == 0;
    }
    if (!equal) {
      emv_log("ReadApp, TAG_PAN not equal with TAG_Track2EquivalentData,len:%d", panLength);
      d->setProcessError(ERR_READ_APP_DATA);
      return;
    }
  }

  uint8_t ffi[64];
  if (d->getTagData(TAG_9F6E, ffi, sizeof ffi) >= 4) {
    ffi[3] &= 0xF0;
    d->putTagData(TAG_9F6E, ffi, 4);
  }

  uint8_t iad[32];
  const int iadLength = d->getTagData(TAG_9F10, iad, sizeof iad);
  if (iadLength < 5) {
    emv_log("ReadApp, checkEMVPath Error 8");
    d->setProcessError(ERR_READ_APP_DATA);
    return;
  }

  uint8_t action;
  uint8_t cid = 0;
  const bool cidPresent = d->getTagData(TAG_9F27, &cid, 1) == 1;
  if (cidPresent) {
    action = static_cast<uint8_t>((cid >> 2) & 0x30);
    if (action == 0x30) action = 0x00;  // an AAR declines like an AAC
  } else {
    action = static_cast<uint8_t>(iad[4] & 0x30);
  }
  emv_log("ReadApplicationData-issuerAction:%02x, AFL exist:%d", action, d->isTagPresent(TAG_94));
  bool cidKnown = true;
  uint8_t decidedCid = 0x00;
  switch (action) {
    case 0x20:
      d->CardDecision = DECISION_ARQC;
      decidedCid = 0x80;
      d->setProcessContinue(EMV_READ_APP_DATA);
      break;
    case 0x10:
      d->CardDecision = ttqBit(d, TTQ_ONLINE_CRYPTOGRAM_REQUIRED) ? DECISION_ARQC : DECISION_TC;
      decidedCid = 0x40;
      d->setProcessContinue(EMV_READ_APP_DATA);
      break;
    case 0x00:
      d->CardDecision = DECISION_AAC;
      decidedCid = 0x00;
      d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
      break;
    default:
      emv_log("ReadApp, checkEMVPath Error 7");
      d->setProcessError(ERR_READ_APP_DATA);
      cidKnown = false;
      break;
  }
  if (!cidPresent && cidKnown) d->putTagData(TAG_9F27, &decidedCid, 1);

  // Cardholder verification wanted by the card (CTQ) and offered by the terminal (TTQ).
  if (d->isTagPresent(TAG_CardTransactionQualifiers)) {
    if (ctqBit(d, CTQ_ONLINE_PIN_REQUIRED) && ttqBit(d, TTQ_ONLINE_PIN_SUPPORTED)) {
      setCvmFlags(d, 0, 1);
    } else if (ctqBit(d, CTQ_DEVICE_CVM_PERFORMED)) {
      if (!d->isTagPresent(TAG_CardAuthenticationRelatedData)) {
        if (d->CardDecision != DECISION_ARQC) {
          d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
          emv_log("readApp checkEMVPath TAG_CardAuthenticationRelatedData not exist");
        }
      } else if (!relatedDataMatchesCtq(d)) {
        emv_log("readApp checkEMVPath CTQ not match CardAuthenticationRealtedData");
        d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
      }
    } else if (ctqBit(d, CTQ_SIGNATURE_REQUIRED) && ttqBit(d, TTQ_SIGNATURE_SUPPORTED)) {
      setCvmFlags(d, 1, 0);
    } else if (ttqBit(d, TTQ_CVM_REQUIRED)) {
      emv_log("ReadApp, checkEMVPath Error 3");
      d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
    } else {
      setCvmFlags(d, 0, 0);
    }
  } else if (ttqBit(d, TTQ_CVM_REQUIRED)) {
    if (ttqBit(d, TTQ_SIGNATURE_SUPPORTED)) {
      setCvmFlags(d, 1, 0);
    } else if (ttqBit(d, TTQ_ONLINE_PIN_SUPPORTED)) {
      setCvmFlags(d, 0, 1);
    } else {
      emv_log("require CVM but not support");
      d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
    }
  } else {
    setCvmFlags(d, 0, 0);
  }
}

void ReadApplicationData::getECBalance() {
  EMVDataControl* d = m_EmvData;
  getDataAndStore(m_SmartCard, d, 0x9F, 0x51);
  const GetDataResult balance = getDataAndStore(m_SmartCard, d, 0x9F, 0x79);
  if (balance == GetDataResult::ExchangeFailed) {
    d->setProcessError(ERR_CARD_COMMAND);
    return;
  }
  if (balance == GetDataResult::Refused) {
    emv_log("readApplicationError 5");
    d->setProcessError(ERR_READ_APP_DATA);
    return;
  }
  if (getDataAndStore(m_SmartCard, d, 0xDF, 0x71) == GetDataResult::Answered) {
    getDataAndStore(m_SmartCard, d, 0xDF, 0x79);
  }
  d->setProcessComplete(COMPLETE_APPROVE_OFFLINE);
}

void ReadApplicationData::getCardTransRecord() {
  EMVDataControl* d = m_EmvData;
  d->cardRecords.count = 0;
  uint8_t entry[2] = {0, 0};
  const int entryLength = d->getTagData(TAG_9F4D, entry, sizeof entry);
  if (entryLength <= 0) {
    emv_log("readApplicationError 6");
    d->setProcessError(ERR_READ_APP_DATA);
    return;
  }
  const uint8_t sfi = entry[0];
  const int records = entry[1] > kCardRecordSlots ? kCardRecordSlots : entry[1];
  const GetDataResult format = getDataAndStore(m_SmartCard, d, 0x9F, 0x4F);
  if (format == GetDataResult::ExchangeFailed) {
    d->setProcessError(ERR_CARD_COMMAND);
    return;
  }
  if (format == GetDataResult::Refused) {
    emv_log("readApplicationError 7");
    d->setProcessError(ERR_READ_APP_DATA);
    return;
  }
  if (!d->isTagPresent(TAG_9F4F)) {
    emv_log("readApplicationError 8");
    d->setProcessError(ERR_READ_APP_DATA);
    return;
  }
  for (int record = 1; record <= records; ++record) {
    if (m_SmartCard->readRecord(sfi, static_cast<uint8_t>(record)) == 0) break;
    if (m_SmartCard->m_Sw1 != 0x90 || m_SmartCard->m_Sw2 != 0x00) break;
    storeCardRecord(d, m_SmartCard->m_Resp, m_SmartCard->m_RespLen);
  }
  d->setProcessComplete(COMPLETE_APPROVE_OFFLINE);
}

void ReadApplicationData::getCardLoadRecord() {
  EMVDataControl* d = m_EmvData;
  d->cardRecords.count = 0;
  uint8_t entry[2] = {0, 0};
  const int entryLength = d->getTagData(TAG_DF4D, entry, sizeof entry);
  if (entryLength <= 0) {
    emv_log("readApplicationError 9");
    d->setProcessError(ERR_READ_APP_DATA);
    return;
  }
  const uint8_t sfi = entry[0];
  const int records = entry[1] > kCardRecordSlots ? kCardRecordSlots : entry[1];
  const GetDataResult format = getDataAndStore(m_SmartCard, d, 0xDF, 0x4F);
  if (format == GetDataResult::ExchangeFailed) {
    d->setProcessError(ERR_CARD_COMMAND);
    return;
  }
  if (format == GetDataResult::Refused) {
    emv_log("readApplicationError 10");
    d->setProcessError(ERR_READ_APP_DATA);
    return;
  }
  uint8_t dol[256];
  int dolLength = d->getTagData(TAG_DF4F, dol, sizeof dol);
  if (dolLength > kLoadLogFormatMax) dolLength = kLoadLogFormatMax;
  const int expected = (dolLength > 0 ? sumDolLengths(d, dol, static_cast<unsigned>(dolLength)) : 0) +
                       kLoadRecordFixedBytes;
  for (int record = 1; record <= records; ++record) {
    if (m_SmartCard->readRecord(sfi, static_cast<uint8_t>(record)) == 0) break;
    if (m_SmartCard->m_Sw1 != 0x90 || m_SmartCard->m_Sw2 != 0x00) break;
    if (m_SmartCard->m_RespLen != expected) {
      emv_log("logFormatDataLength[%d], realDataLength[%d]", expected, m_SmartCard->m_RespLen);
      emv_log("readApplicationError 11");
      d->setProcessError(ERR_READ_APP_DATA);
      return;
    }
    storeCardRecord(d, m_SmartCard->m_Resp, m_SmartCard->m_RespLen);
  }
  d->setProcessComplete(COMPLETE_APPROVE_OFFLINE);
}
