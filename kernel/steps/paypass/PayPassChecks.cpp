// PayPass checks after the records (EMV contactless kernel C-2, S456 in EMV mode and S78 in
// mag-stripe mode): the wait for the Proceed To First Write flag, the contactless limit, the IDS
// identity, the CDA data, the CVM limit and the balance read before GENERATE AC.

#include <cstring>
#include <mutex>

#include "card/SmartCard.h"
#include "common/KernelEnvironment.h"
#include "common/KernelLog.h"
#include "common/LogMasking.h"
#include "steps/shared/GpoOutcomeCodes.h"
#include "steps/authentication/KeyRecovery.h"
#include "steps/shared/PayPassDataExchange.h"
#include "steps/shared/PayPassReadInternal.h"
#include "steps/records/ReadApplicationData.h"
#include "store/CandidateList.h"
#include "store/Conversions.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

using namespace paypassread;

namespace {

// Pause between two passes of the wait for the application's answer.
constexpr unsigned kDataExchangePollMicros = 10000;
constexpr int kApplicationCapabilitiesBalance = 0x0102;  // 9F5D byte 2 bit 0x02
constexpr int kMaxPanBytes = 10;
constexpr int kMaxDsIdBytes = 11;

// Moves a PAN's trailing F padding to the front (54 13 ... 01 7F -> 05 41 ... 90 17).
void padPanInFront(uint8_t* pan, int length) {
  if (length <= 0 || (pan[length - 1] & 0x0F) != 0x0F) return;
  char text[2 * kMaxPanBytes];
  const int digits = 2 * length;
  if (bin_to_hexstr(pan, length, text, sizeof text) != digits) return;
  int pads = 0;
  for (int i = 0; i < digits; ++i) pads += text[i] == 'F' ? 1 : 0;
  char shifted[2 * kMaxPanBytes];
  for (int i = 0; i < digits; ++i) shifted[i] = i < pads ? '0' : text[i - pads];
  hexstr_to_bin(shifted, digits, pan, length, 0);
}

}  // namespace

int ReadApplicationData::c2CheckAmountLimits() {
  EMVDataControl* data = m_EmvData;
  SmartCard* card = m_SmartCard;
  static const uint8_t kProceedToFirstWrite[3] = {0xDF, 0x81, 0x10};
  const bool emvMode = data->pbocProcessPath != MSD_PATH;
  data->bWaitingPTFWF = 1;

  for (bool first = true;; first = false) {
    if (!first) kernelEnvironment().sleepMicros(kDataExchangePollMicros);
    if (card->stopFlag) {
      data->bWaitingPTFWF = 0;
      data->modifyTagBits(TAG_DF8115, TAG_BITS_SET,
                          card->getLastError() == L1_TIME_OUT_ERROR ? L3_TIME_OUT : L3_STOP_CODE);
      data->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
      card->sendOutcomeSignal();
      endReadError();
      return 0;
    }
    if (emvMode && c2GetTagsToReadYet() == 0) {
      data->bWaitingPTFWF = 0;
      return 0;
    }
    emv_log("S456.5 or S78.1");
    const bool exchangeEnabled = card->signalEnable[SIGNAL_DATA_EXCHANGE] != 0;
    uint8_t flag = 0xFF;
    const bool flagPresent = data->getTagData(TAG_DF8110, &flag, 1) == 1;
    if (data->isTagEmpty(TAG_DF8110) && exchangeEnabled) {
      emv_log("S456.6, S78.2");
      // Asked once; the answer empties Data Needed, after which it is asked again.
      requestTag(data, kProceedToFirstWrite, sizeof kProceedToFirstWrite);
    } else if (!flagPresent || flag != 0x00 || !exchangeEnabled) {
      emv_log("S456.12, S78.8");
      break;
    }

    emv_log("S456.7, S78.3");
    c2MoveKnownDataFromReadYetToDataSend(data, 0);
    if (dataExchangeDue(data)) {
      emv_log("S456.9, Send DEK");
      c2SendDek(true);
      continue;
    }
    if (flagPresent && flag == 0x00) {
      data->bWaitingPTFWF = 0;
      data->modifyTagBits(TAG_DF8115, TAG_BITS_SET, L3_TIME_OUT);
      data->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
      card->sendOutcomeSignal();
      endReadError();
      return 0;
    }
  }

  uint8_t amount[6] = {};
  if (!data->isTagPresent(TAG_9F02)) {
    data->bWaitingPTFWF = 0;
    data->setTagByte(TAG_DF8115, L3_AMOUNT_NOT_PRESENT, 2);
    data->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
    card->sendOutcomeSignal();
    data->setProcessError(ERR_AMOUNT_MISSING);
    return 0;
  }
  data->getTagData(TAG_9F02, amount, sizeof amount);
  emv_log("S456.14, S78.10");
  log_hex("Amount: ", amount, sizeof amount);
  log_hex("CVM Limit: ", data->cvmLimit, sizeof data->cvmLimit);
  log_hex("Contactless Limit: ", data->contactlessLimit, sizeof data->contactlessLimit);
  log_hex("ctlNoOnDeivceCVM: ", data->termParams.ctlNoOnDeivceCVM, sizeof data->termParams.ctlNoOnDeivceCVM);
  log_hex("ctlOnDeivceCVM: ", data->termParams.ctlOnDeivceCVM, sizeof data->termParams.ctlOnDeivceCVM);
  data->bWaitingPTFWF = 0;
  if (!amountAbove(amount, data->contactlessLimit)) {
    card->stopDisabled = 1;
    return 1;
  }
  data->setTagByte(TAG_DF8129, 0xFF, 6);
  data->setTagByte(TAG_DF8129, OUTCOME_SELECT_NEXT, 0);
  data->setTagByte(TAG_DF8129, OUTCOME_START_C, 1);
  data->setTagByte(TAG_DF8115, L2_MAX_LIMIT_EXCEEDED, 1);
  card->sendOutcomeSignal();
  retryNextCandidate(data);
  return 0;
}

void ReadApplicationData::c2EMVModeProcessing() {
  EMVDataControl* data = m_EmvData;
  emv_log("S456.16");
  if (!data->isTagPresent(TAG_ApplicationExpirationDate) || !data->isTagPresent(TAG_PAN) ||
      !data->isTagPresent(TAG_8C)) {
    emv_log("S456.17");
    c2TryAnotherCard(L2_CARD_DATA_MISSING, false);
    endReadError();
    return;
  }

  emv_log("S456.18");
  if ((data->c2IdsStatus & 0x80) != 0) {
    uint8_t pan[kMaxPanBytes] = {};
    const int panLength = data->getTagData(TAG_PAN, pan, sizeof pan);
    padPanInFront(pan, panLength);
    uint8_t psn = 0;
    data->getTagData(TAG_5F34, &psn, 1);
    uint8_t y[kMaxPanBytes + 1] = {};
    const int yLength = panLength <= 6 ? 8 : panLength + 1;
    std::memcpy(y + yLength - 1 - panLength, pan, static_cast<size_t>(panLength));
    y[yLength - 1] = psn;
    uint8_t dsId[kMaxDsIdBytes] = {};
    const int dsIdLength = data->getTagData(TAG_9F5E, dsId, sizeof dsId);
    // The identifier and Y hold the PAN: they are logged as a PAN is.
    log_tag_value("PAN: ", 0x5A, pan, panLength);
    log_tag_value("DSID: ", 0x5A, dsId, dsIdLength);
    log_tag_value("Y: ", 0x5A, y, yLength);
    if (dsIdLength != yLength || std::memcmp(dsId, y, static_cast<size_t>(yLength)) != 0) {
      emv_log("S456.20.1");
      c2TryAnotherCard(L2_CARD_DATA_ERROR, false);
      endReadError();
      return;
    }
  }

  emv_log("S456.21");
  c2MoveKnownDataFromReadYetToDataSend(data, 1);
  if (dataToSendLength(data) > 0) {
    emv_log("S456.23, Send DEK");
    c2SendDek(false);
  }

  emv_log("S456.24");
  if ((data->c2OdaStatus & 0x80) != 0) {
    const bool complete = data->isTagPresent(TAG_8F) && data->isTagPresent(TAG_90) && data->isTagPresent(TAG_9F32) &&
                          data->isTagPresent(TAG_9F46) && data->isTagPresent(TAG_9F47) &&
                          data->isTagPresent(TAG_StaticDataAuthTagList);
    if (complete) {
      if (getCAPK(data) == 0) data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_CDA_FAIL);
    } else {
      emv_log("S456.25, set TVR_CDA_FAIL");
      data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_ICC_DATA_MISSING);
      data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_CDA_FAIL);
    }
    uint8_t tagList[2] = {};
    const int tagListLength = data->isTagPresent(TAG_StaticDataAuthTagList)
                                  ? static_cast<int16_t>(data->getTagLength(TAG_StaticDataAuthTagList))
                                  : 0;
    if (tagListLength == 1) data->getTagData(TAG_StaticDataAuthTagList, tagList, 1);
    log_hex("SDA TAG LIST: ", tagList, tagListLength == 1 ? 1 : 0);
    if (tagListLength != 1 || tagList[0] != 0x82) {
      emv_log("S456.27.1");
      c2TryAnotherCard(L2_CARD_DATA_ERROR, false);
      endReadError();
      return;
    }
    uint8_t aip[2] = {};
    data->getTagData(TAG_82, aip, sizeof aip);
    if (!data->staticAuthData.append(aip, sizeof aip)) {
      emv_log("S456.28, No space for Tag 82");
      data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_CDA_FAIL);
    }
  }

  emv_log("S456.30");
  uint8_t amount[6] = {};
  data->getTagData(TAG_9F02, amount, sizeof amount);
  if (!amountAbove(amount, data->cvmLimit)) {
    emv_log("S456.33, No CVM Required");
    data->setTagByte(TAG_9F33, data->c2CvmCapabilityNoCvmRequired, 1);
  } else {
    emv_log("S456.31, CVM Required, Set Receipt");
    data->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_RECEIPT);
    data->setTagByte(TAG_9F33, data->c2CvmCapabilityCvmRequired, 1);
  }

  if (c2BalanceRead() == 1) {
    emv_log("c2EMVModeProcessing OK");
    data->setProcessContinue(EMV_READ_APP_DATA);
  } else {
    data->setProcessError(ERR_TRY_AGAIN);
  }
}

int ReadApplicationData::c2BalanceRead() {
  EMVDataControl* data = m_EmvData;
  SmartCard* card = m_SmartCard;
  emv_log("BR1.1");
  if (data->testTagBits(TAG_9F5D, kApplicationCapabilitiesBalance) != TAG_BITS_ALL_SET) return 1;
  emv_log("BR1.2");
  if (!data->isTagSet(TAG_DF8104)) return 1;
  emv_log("BR1.3");
  if (card->getData(0x9F, 0x50) == 0) {
    if (card->getLastError() == L3_STOP) {
      data->modifyTagBits(TAG_DF8115, TAG_BITS_SET, L3_STOP_CODE);
      data->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
    } else {
      c2CommunicationErrorWrites();
    }
    card->sendOutcomeSignal();
    return 0;
  }
  const uint8_t* r = card->m_Resp;
  if (card->m_Sw1 == 0x90 && card->m_Sw2 == 0x00 && card->m_RespLen == 9 && r[0] == 0x9F && r[1] == 0x50 &&
      r[2] == 0x06) {
    data->putTagData(TAG_DF8104, r + 3, 6);
  }
  return 1;
}
