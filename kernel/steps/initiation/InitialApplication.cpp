#include "steps/initiation/InitialApplication.h"

#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "common/LogMasking.h"
#include "steps/shared/GpoOutcomeCodes.h"
#include "steps/shared/PayPassDataExchange.h"
#include "steps/shared/TryAnotherCardOutcome.h"
#include "store/ByteCompare.h"
#include "store/CandidateList.h"
#include "store/Conversions.h"
#include "store/DolData.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TlvCursor.h"

namespace {

// GET PROCESSING OPTIONS carries at most 255 bytes of command data; the template 83 needs three of
// them (tag and a two-byte length) once the data reach 128 bytes.
constexpr unsigned kMaxPdolData = 252;

constexpr uint8_t kEcApplication[8] = {0xA0, 0x00, 0x00, 0x03, 0x33, 0x01, 0x01, 0x06};
constexpr uint8_t kTagDF69[2] = {0xDF, 0x69};
constexpr uint8_t kTag9F7A[2] = {0x9F, 0x7A};
constexpr uint8_t kTag9F02[2] = {0x9F, 0x02};
constexpr uint8_t kTag5F2A[2] = {0x5F, 0x2A};
constexpr uint8_t kTag9F35[2] = {0x9F, 0x35};
constexpr uint8_t kTag9F6E[2] = {0x9F, 0x6E};
constexpr uint8_t kTag9F66[2] = {0x9F, 0x66};
constexpr uint8_t kTag9F5E[2] = {0x9F, 0x5E};
constexpr uint8_t kTag9F5D[2] = {0x9F, 0x5D};
constexpr uint8_t kOne = 0x01;

bool contains(const uint8_t* buffer, int length, const uint8_t (&pattern)[2]) {
  return find_bytes(buffer, 0, length, pattern, 2) == 1;
}

// An object of the two-byte tag among the objects of Data To Send (not the bytes inside a value).
bool inDataToSend(const ByteBuffer<1024>& dataToSend, const uint8_t (&tag)[2]) {
  TlvItem item;
  return tlvFind(dataToSend.data, dataToSend.size(), tag[0] << 8 | tag[1], &item);
}

void setQpbocError(EMVDataControl* data, uint8_t detail) {
  data->qpbocErrorCode[0] = 0xF0;
  data->qpbocErrorCode[1] = detail;
}

bool allZero(const uint8_t* bytes, int length) {
  for (int i = 0; i < length; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The electronic-cash check of the contact PBOC kernel: a purchase below the electronic-cash
// limit runs as an electronic-cash transaction. True when the check applied to this transaction.
bool checkElectronicCash(EMVDataControl* data, const uint8_t* pdol, int pdolLength) {
  uint8_t aid[16];
  const bool ecAid = data->getTagData(TAG_9F06, aid, sizeof aid) == static_cast<int>(sizeof kEcApplication) &&
                     std::memcmp(aid, kEcApplication, sizeof kEcApplication) == 0;
  const int type = data->kernalType;
  if (!(type == KERNEL_TYPE_UPCASH || (type == KERNEL_TYPE_CONTACT && data->testKernelAttr(0x00C0) && ecAid))) {
    return false;
  }
  emv_log("Check Upcash 0");
  data->kernalType = KERNEL_TYPE_CONTACT;

  uint8_t transactionType = 0xFF;
  if (data->getTagLength(TAG_9C) == 1) data->getTagData(TAG_9C, &transactionType, 1);
  if (transactionType != 0x00 || !contains(pdol, pdolLength, kTag9F7A) || !contains(pdol, pdolLength, kTag9F02) ||
      !contains(pdol, pdolLength, kTag5F2A)) {
    return true;
  }
  emv_log("Check Upcash 1");
  uint8_t amount[6];
  if (data->getTagData(TAG_9F02, amount, sizeof amount) != 6 || allZero(amount, 6)) return true;
  emv_log("Check Upcash 2");

  uint8_t ecLimit[6];
  uint8_t floorLimit[4];
  bool below = false;
  if (data->getTagData(TAG_9F7B, ecLimit, sizeof ecLimit) == 6) {
    emv_log("Check Upcash 3");
    log_hex("amount:", amount, 6);
    log_hex("upcashTransLimit:", ecLimit, 6);
    if (std::memcmp(amount, ecLimit, 6) < 0) {
      emv_log("Check Upcash 4");
      below = true;
    }
  } else if (data->getTagData(TAG_9F1B, floorLimit, sizeof floorLimit) == 4) {
    if (bcd_to_u64(amount, 12) < be_bytes_to_uint(floorLimit, 4)) {
      emv_log("Check Upcash 5");
      below = true;
    }
  }
  if (below) {
    data->putTagData(TAG_9F7A, &kOne, 1);
    data->kernalType = KERNEL_TYPE_UPCASH;
  }
  return true;
}

}  // namespace

InitialApplication::InitialApplication(SmartCard* card, EMVDataControl* data)
    : m_EmvData(data), m_SmartCard(card) {}

InitialApplication::~InitialApplication() = default;

bool InitialApplication::preparePdolData(uint8_t* commandData, int* commandLength) {
  EMVDataControl* data = m_EmvData;
  uint8_t countryCode[2] = {};
  data->getTagData(TAG_9F1A, countryCode, sizeof countryCode);
  uint8_t pdol[256];
  const int pdolLength = data->getTagData(TAG_PDOL, pdol, sizeof pdol);
  emv_log("LenPDOL = %d", pdolLength);

  uint8_t pdolData[DOL_DATA_MAX] = {};
  uint16_t pdolDataLength = 0;
  commandData[0] = 0x83;
  if (pdolLength == 0) {
    emv_log("no pdol");
    commandData[1] = 0x00;
    *commandLength = 2;
  } else {
    if (contains(pdol, pdolLength, kTagDF69) && countryCode[0] == 0x01 && countryCode[1] == 0x56) {
      emv_log("Support SM");
      data->putTagData(TAG_DF69, &kOne, 1);
    }

    // ExpressPay announces the reader's capabilities in the terminal type of the PDOL data only.
    bool restoreTerminalType = false;
    uint8_t terminalType = 0;
    if (!checkElectronicCash(data, pdol, pdolLength)) {
      const int kernelId = data->kernelID;
      if (kernelId == K2_MC) {
        MissingPDOLData(data, pdol, pdolLength);
        if (c2GetPDOLData() == 0) {
          data->setProcessError(ERR_PDOL_DATA_MISSING);
          return false;
        }
        // The application had its chance to answer the data exchange; what is still missing ends here.
        if (data->missingPdolData && MissingPDOLData(data, pdol, pdolLength) != 0) {
          data->modifyTagBits(TAG_DF8115, TAG_BITS_SET, L3_TIME_OUT);
          data->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
          m_SmartCard->sendOutcomeSignal();
          data->setProcessError(ERR_PDOL_DATA_MISSING);
          return false;
        }
      } else if (kernelId == K6_DPAS && data->pbocProcessPath == MSD_PATH) {
        makeUnpredictableNumberNumeric(data);
      } else if (kernelId == K4_AE && contains(pdol, pdolLength, kTag9F35) && !contains(pdol, pdolLength, kTag9F6E)) {
        uint8_t readerCapabilities = 0;
        if (data->getTagData(TAG_9F35, &terminalType, 1) == 1) {
          restoreTerminalType = true;
          data->getTagData(TAG_9F6D, &readerCapabilities, 1);
          const uint8_t announced = static_cast<uint8_t>((readerCapabilities & 0xC8) | terminalType);
          data->putTagData(TAG_9F35, &announced, 1);
        }
      }
    }

    const int built = getDOLData(data, pdol, static_cast<unsigned>(pdolLength), pdolData, &pdolDataLength, 0,
                                 kMaxPdolData);
    if (restoreTerminalType) data->putTagData(TAG_9F35, &terminalType, 1);
    if (built == 0) {
      // More than one command can carry: refused like a malformed card answer, never sent.
      emv_log("PDOL data longer than %u bytes", kMaxPdolData);
      data->pPDOLData.clear();
      rejectResponse(1);
      return false;
    }
    if (pdolDataLength == 0) {
      commandData[1] = 0x00;
      *commandLength = 2;
    } else if (pdolDataLength < 128) {
      commandData[1] = static_cast<uint8_t>(pdolDataLength);
      std::memcpy(commandData + 2, pdolData, pdolDataLength);
      *commandLength = 2 + pdolDataLength;
    } else {
      commandData[1] = 0x81;
      commandData[2] = static_cast<uint8_t>(pdolDataLength);
      std::memcpy(commandData + 3, pdolData, pdolDataLength);
      *commandLength = 3 + pdolDataLength;
    }
  }
  data->pPDOLData.assign(pdolData, pdolDataLength);

  if (data->kernalType == KERNEL_TYPE_CONTACTLESS) {
    const int kernelId = data->kernelID;
    const bool retryAllowed = data->testKernelAttr(0x0040) != 0;
    if (pdolLength > 0 && !contains(pdol, pdolLength, kTag9F66)) {
      if (kernelId == K3_VISA || kernelId == K7_CUP || (kernelId == K6_DPAS && data->dpasMode == 1)) {
        emv_log("Process QPBOC, TAG_9F66 not exist!");
        if (retryAllowed || kernelId == K3_VISA || kernelId == K6_DPAS) {
          retryNextCandidate(data);
        } else {
          setQpbocError(data, 0x05);
          data->setProcessError(ERR_MISSING_DATA);
        }
        return false;
      }
    } else if (pdolLength == 0) {
      if (kernelId == K3_VISA) {
        retryNextCandidate(data);
        return false;
      }
      if (kernelId == K7_CUP) {
        emv_log("Process QPBOC, TAG_PDOL not exist!");
        if (retryAllowed) {
          retryNextCandidate(data);
        } else {
          setQpbocError(data, 0x04);
          data->setProcessError(ERR_MISSING_DATA);
        }
        return false;
      }
    }
  }
  return true;
}

void InitialApplication::execute() {
  emv_log("start InitialApplication");
  EMVDataControl* data = m_EmvData;

  uint8_t commandData[3 + kMaxPdolData];
  int commandLength = 0;
  if (!preparePdolData(commandData, &commandLength)) return;

  log_hex("m_EmvData->pPDOLData: ", data->pPDOLData.data, static_cast<int>(data->pPDOLData.size()));
  log_hex("pdolIn:               ", commandData, commandLength);
  if (m_SmartCard->getProcessingOptions(commandData, 0, commandLength) == 0) {
    const int lastError = m_SmartCard->getLastError();
    if (lastError != 0) data->modifyTagBits(TAG_DF8115, TAG_BITS_SET, lastError);
    if (lastError == L3_STOP) {
      data->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
    } else {
      emv_log("S3.5, Send out: TRY AGAIN");
      data->setTagByte(TAG_DF8129, OUTCOME_TRY_AGAIN, 0);
      data->setTagByte(TAG_DF8129, OUTCOME_START_B, 1);
      SmartCard::detachAllowed = 0;
    }
    m_SmartCard->sendOutcomeSignal();
    if (data->kernelID == K7_CUP) setQpbocError(data, 0x18);
    data->setProcessError(ERR_CARD_COMMAND);
    return;
  }
  if (data->kernelID == K7_CUP) recordQpbocStatus();
  handleResponse();
}

void InitialApplication::recordQpbocStatus() {
  struct StatusDetail {
    uint16_t sw;
    uint8_t detail;
  };
  static const StatusDetail kDetails[] = {
      {0x6283, 0x19}, {0x63C1, 0x21}, {0x6300, 0x20}, {0x6400, 0x30}, {0x6500, 0x29},
      {0x6983, 0x22}, {0x6984, 0x31}, {0x6985, 0x32}, {0x6986, 0x23}, {0x6A81, 0x25},
      {0x6A82, 0x26}, {0x6A83, 0x27}, {0x6A88, 0x28}, {0x9001, 0x24}, {0x9084, 0x41},
  };
  const uint16_t sw = static_cast<uint16_t>(m_SmartCard->m_Sw1 << 8 | m_SmartCard->m_Sw2);
  for (const StatusDetail& d : kDetails) {
    if (d.sw == sw) setQpbocError(m_EmvData, d.detail);
  }
}

void InitialApplication::handleResponse() {
  EMVDataControl* data = m_EmvData;
  const int kernelId = data->kernelID;
  const uint16_t sw = static_cast<uint16_t>(m_SmartCard->m_Sw1 << 8 | m_SmartCard->m_Sw2);

  if (sw == 0x9000) {
    const int length = m_SmartCard->m_RespLen > 0 ? m_SmartCard->m_RespLen : 0;
    const int r = checkGetProcessingOptData(m_SmartCard->m_Resp, length);

    if (kernelId == K4_AE && data->isTagPresent(TAG_9F71)) {
      if (data->testTagBits(TAG_82, AIP_C4_MOBILE) == TAG_BITS_ALL_SET) {
        uint8_t requirements[32];
        const int n = data->getTagData(TAG_9F71, requirements, sizeof requirements);
        if (n >= 3 && requirements[2] == 0x03) {
          data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_PIN_TRY_LIMIT_EXCEEDED);
        }
      } else {
        data->removeTag(TAG_9F71);
      }
    }
    if (kernelId == K7_CUP) {
      static const struct {
        int index;
        uint8_t detail;
      } kMandatory[] = {{TAG_82, 0x33}, {TAG_9F36, 0x34}, {TAG_Track2EquivalentData, 0x35},
                        {TAG_9F10, 0x36}, {TAG_9F26, 0x37}};
      for (const auto& m : kMandatory) {
        if (!data->isTagSet(m.index)) {
          setQpbocError(data, m.detail);
          break;
        }
      }
      if (r == 1) setQpbocError(data, 0x39);
    }

    if (r == 0) {
      if (!data->gpoAnswer.assign(m_SmartCard->m_Resp, static_cast<size_t>(length))) data->gpoAnswer.clear();
      const int p = checkEMVPath();
      if (p == 0) return;
      if (kernelId == K2_MC) {
        const uint8_t l2 = p == ERR_MISSING_DATA              ? L2_CARD_DATA_MISSING
                           : p == ERR_MAGSTRIPE_NOT_SUPPORTED ? L2_MAGSTRIPE_NOT_SUPPORTED
                                                              : L2_PARSING_ERROR;
        data->setTagByte(TAG_DF8115, l2, 1);
        sendTryAnotherCardOutcome();
      }
      data->setProcessError(p);
      return;
    }
    if (kernelId == K6_DPAS) {
      emv_log("TAG_82 Length[%d], 94 Length[%d]", static_cast<int16_t>(data->getTagLength(TAG_82)),
              static_cast<int16_t>(data->getTagLength(TAG_94)));
    }
    rejectResponse(r);
    return;
  }

  if (sw == 0x6986 && (kernelId == K3_VISA || kernelId == K7_CUP)) {
    SmartCard::detachAllowed = 0;
    m_SmartCard->Close(READER_CONTACTLESS);
    data->setProcessError(kernelId == K7_CUP ? ERR_TRY_AGAIN : ERR_SEE_PHONE);
    return;
  }
  if (sw == 0x6986 && kernelId == K6_DPAS) {
    data->setProcessError(ERR_SEE_PHONE);
    return;
  }
  if (sw == 0x6985 && (kernelId == K0_CONTACT || kernelId == K3_VISA)) {
    retryNextCandidate(data);
    return;
  }
  if (sw == 0x6984 && (kernelId == K3_VISA || kernelId == K6_DPAS)) {
    data->setProcessError(ERR_CONTACTLESS_TERMINATED);
    return;
  }

  emv_log("response not 90 00");
  if (kernelId == K6_DPAS) {
    retryNextCandidate(data);
  } else if (kernelId == K2_MC) {
    data->setTagByte(TAG_DF8115, L2_STATUS_BYTES, 1);
    data->setTagByte(TAG_DF8115, m_SmartCard->m_Sw1, 3);
    data->setTagByte(TAG_DF8115, m_SmartCard->m_Sw2, 4);
    data->setTagByte(TAG_DF8129, 0xFF, 6);
    data->setTagByte(TAG_DF8129, OUTCOME_SELECT_NEXT, 0);
    data->setTagByte(TAG_DF8129, OUTCOME_START_C, 1);
    m_SmartCard->sendOutcomeSignal();
    data->initOutcomeDefaults();
    retryNextCandidate(data);
  } else {
    data->setProcessError(ERR_GPO_FAILED);
  }
}

int InitialApplication::c2GetPDOLData() {
  EMVDataControl* data = m_EmvData;
  emv_log("c2GetPDOLData");
  const bool haveDF810D = data->isTagPresent(TAG_DF810D) != 0;
  const bool have9F5C = data->isTagSet(TAG_9F5C) != 0;
  if (haveDF810D) emv_log("TAG_DF810D is not empty");
  if (have9F5C) emv_log("TAG_9F5C is exist");

  if (haveDF810D && have9F5C) {
    emv_log("Process Get PDOL Data");
    std::lock_guard<std::mutex> lock(data->dataExchangeLock);
    ByteBuffer<1024>& dataToSend = data->dataToSend;
    const struct {
      int index;
      const uint8_t (&tag)[2];
    } kIdsTags[] = {{TAG_9F5E, kTag9F5E}, {TAG_9F5D, kTag9F5D}};
    for (const auto& t : kIdsTags) {
      if (inDataToSend(dataToSend, t.tag)) continue;
      uint8_t object[2 + 1 + 32] = {t.tag[0], t.tag[1], 0};
      const int n = data->getTagData(t.index, object + 3, 32);
      object[2] = static_cast<uint8_t>(n);
      if (!dataToSend.append(object, 3 + static_cast<size_t>(n))) emv_log("dataToSend full");
    }
    uint8_t applicationCapabilities[32];
    if (data->isTagPresent(TAG_9F5E) &&
        data->getTagData(TAG_9F5D, applicationCapabilities, sizeof applicationCapabilities) > 0) {
      const int version = applicationCapabilities[0] & 0x0F;
      if (version == 1 || version == 2) data->c2IdsStatus |= 0x80;
    }
    log_tlv("c2GetPDOLData, dataToSend: ", dataToSend.data, static_cast<int>(dataToSend.size()));
  }

  if (data->missingPdolData) {
    emv_log("S1.22, Send DEK");
    data->bDataNeededSent = 1;
    data->bDataToSendSent = 1;
    data->bWaitingPTFWF = 1;
    // The application may answer from inside the signal, which takes the lists' lock itself.
    uint8_t send[1024];
    uint8_t needed[128];
    size_t sendLength = 0;
    size_t neededLength = 0;
    {
      std::lock_guard<std::mutex> lock(data->dataExchangeLock);
      sendLength = data->dataToSend.size();
      std::memcpy(send, data->dataToSend.data, sendLength);
      neededLength = data->dataNeeded.size();
      std::memcpy(needed, data->dataNeeded.data, neededLength);
    }
    m_SmartCard->sendDataExchange(1, send, static_cast<int>(sendLength), 1, needed, static_cast<int>(neededLength));
    data->bWaitingPTFWF = 0;
    if (m_SmartCard->stopFlag) {
      data->modifyTagBits(TAG_DF8115, TAG_BITS_SET,
                          m_SmartCard->getLastError() == L1_TIME_OUT_ERROR ? L3_TIME_OUT : L3_STOP);
      data->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
      m_SmartCard->sendOutcomeSignal();
      return 0;
    }
  }
  return 1;
}

void InitialApplication::rejectResponse(int r) {
  EMVDataControl* data = m_EmvData;
  const int kernelId = data->kernelID;
  if (kernelId == K6_DPAS) {
    if (r == 3) {
      data->setProcessError(ERR_CONTACTLESS_TERMINATED);
    } else {
      retryNextCandidate(data);
    }
    return;
  }
  if (kernelId == K2_MC) {
    data->setTagByte(TAG_DF8115, r == 5 ? L2_CARD_DATA_MISSING : L2_PARSING_ERROR, 1);
    sendTryAnotherCardOutcome();
  }
  data->setProcessError(r == 5 ? ERR_MISSING_DATA : ERR_GPO_FAILED);
}

void InitialApplication::sendTryAnotherCardOutcome() {
  outcomes::sendTryAnotherCard(m_EmvData, m_SmartCard);
}
