// The checks of one record read by the AFL, the static data for offline data authentication
// (EMV 4.3 Book 3, 10.3), and the JCB mag-stripe response.

#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "common/LogMasking.h"
#include "steps/records/ReadApplicationData.h"
#include "steps/shared/RecordTlvWalk.h"
#include "store/ByteCompare.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TLVFORMAT.h"

namespace {

constexpr uint8_t kRecordTemplate = 0x70;

size_t skipPadding(const uint8_t* data, size_t length) {
  size_t i = 0;
  while (i < length && (data[i] == 0x00 || data[i] == 0xFF)) ++i;
  return i;
}

bool inRange(int tag, int low, int high) { return tag >= low && tag <= high; }

// Tags a record may carry that are not checked for their length (EMV allows them to be longer than
// the kernel keeps, or they are proprietary).
bool lengthUnchecked(EMVDataControl* data, const TlvItem& item) {
  switch (item.tag) {
    case 0x5F20:
    case 0x5F50:
    case 0x9F0B:
    case 0x9F4D:
    case 0x9F4F:
      return true;
    default:
      break;
  }
  if (item.tagBytes[0] > 0xBF) return true;
  return item.tag == 0x9F7E && data->kernelID == K3_VISA && data->kernalType == KERNEL_TYPE_CONTACTLESS;
}

void setQpbocError(EMVDataControl* data, uint8_t detail) {
  data->qpbocErrorCode[0] = 0xF0;
  data->qpbocErrorCode[1] = detail;
}

// The template 70 of a record: its value, or false when the record is no such template exactly.
bool recordTemplate(const uint8_t* record, size_t length, size_t start, const uint8_t** value, uint16_t* valueLength) {
  if (start >= length || record[start] != kRecordTemplate) return false;
  uint8_t count = 0;
  if (readTlvLength(record + start + 1, length - start - 1, &count, valueLength) != TlvFieldStatus::Ok) return false;
  if (start + 1 + count + *valueLength != length) return false;
  *value = record + start + 1 + count;
  return true;
}

}  // namespace

void ReadApplicationData::appendStaticData(const uint8_t* bytes, int length, const char* noRoomLog) {
  if (!m_EmvData->staticAuthData.append(bytes, static_cast<size_t>(length))) {
    emv_log("%s", noRoomLog);
    m_EmvData->bAuthDataErrFlag = 1;
  }
}

int ReadApplicationData::isC4ProprietaryTag(unsigned int tag) {
  if (m_EmvData->kernelID != K4_AE) return 0;
  const int t = static_cast<int>(tag);
  return inRange(t, 0xBF10, 0xBF1F) || inRange(t, 0x9F50, 0x9F7F) || inRange(t, 0xBF50, 0xBF6F) ? 1 : 0;
}

int ReadApplicationData::compareTransactionDate(const uint8_t* cardDate) {
  uint8_t transactionDate[3] = {};
  m_EmvData->getTagData(TAG_9A, transactionDate, sizeof transactionDate);
  return date_not_after(cardDate, 0, transactionDate, 0, 3);
}

int ReadApplicationData::checkAflRecordInfo(int readType, int needParsing, const uint8_t* record, int length) {
  EMVDataControl* data = m_EmvData;
  emv_log("checkAflRecordInfo");
  const size_t size = record != nullptr && length > 0 ? static_cast<size_t>(length) : 0;
  const size_t start = skipPadding(record, size);
  if (start == size) return 1;

  if (readType == ALL_SDA_FILE) {
    emv_log("ReadType == ALL_SDA_FILE");
    if (record[start] == kRecordTemplate) {
      appendStaticData(record, length, "ALL_SDA_FILE, No space for auth Data");
    } else {
      emv_log("ALL_SDA_FILE, First Byte is not 70");
      data->bAuthDataErrFlag = 1;
    }
    return 0;
  }
  if (needParsing == 0) return 0;

  emv_log("needParsing");
  const int kernelId = data->kernelID;
  const uint8_t* body = nullptr;
  uint16_t bodyLength = 0;
  if (!recordTemplate(record, size, start, &body, &bodyLength)) {
    if (kernelId == K7_CUP) setQpbocError(data, 0x60);
    return 1;
  }
  if (readType == SDA_FILE) appendStaticData(body, bodyLength, "SDA FILE, No space for auth data");

  PaddedTlvWalk walk(body, bodyLength);
  TlvItem item;
  for (;;) {
    const PaddedTlvResult step = walk.next(&item);
    if (step == PaddedTlvResult::End) return 0;
    if (step == PaddedTlvResult::PastEnd) {
      emv_log("checkAflRecordInfoError 1");
      return 1;
    }
    if (step == PaddedTlvResult::BadLength) {
      emv_log("checkAflRecordInfoError 2");
      return 1;
    }
    if (step == PaddedTlvResult::Overrun) {
      emv_log("checkAflRecordInfoError, Total Length Error, i[%d]indexFCI[%d]lenFCI[%d]",
              static_cast<int>(walk.position()), static_cast<int>(walk.valueStart()), item.length);
      return 1;
    }

    const int tag = item.tag;
    uint32_t index = 0;
    if (getTagID(tag, &index) == 0) continue;
    if ((kernelId == K4_AE && inRange(tag, 0x9F5C, 0x9F6B)) || inRange(tag, 0xC1, 0xC7)) continue;
    if (kernelId == K0_CONTACT && data->kernalType == KERNEL_TYPE_CONTACT &&
        (tag == 0x9F29 || tag == 0x9F2A || inRange(tag, 0x9F50, 0x9F7F))) {
      uint8_t country[2] = {};
      if (inRange(tag, 0x9F61, 0x9F63) && data->getTagData(TAG_9F1A, country, sizeof country) == 2 &&
          country[0] == 0x01 && country[1] == 0x56) {
        data->putTagData(static_cast<int>(index), item.value, item.length);
      }
      continue;
    }
    if (kernelId == K2_MC && (tag == 0x9F50 || inRange(tag, 0x9F70, 0x9F79))) return 1;

    const TLVFORMAT& entry = TLVFORMAT::getTlvformatList()[index - 1];
    const bool c4Proprietary = isC4ProprietaryTag(static_cast<unsigned>(tag)) != 0;
    if (entry.source() != TLV_SOURCE_ICC) {
      if ((kernelId == K2_MC && item.tagBytes[0] > 0xBF) || kernelId == K0_CONTACT || kernelId == K3_VISA ||
          kernelId == K6_DPAS || kernelId == K7_CUP) {
        continue;
      }
      if (c4Proprietary) {
        emv_log("checkAflRecordInfo Tag[%x] is not ICC Data - passed", tag);
        continue;
      }
      emv_log("checkAflRecordInfo Tag[%x] is not ICC Data", tag);
      return 1;
    }
    if (!checkTLVLength(index, item.length)) {
      if (lengthUnchecked(data, item)) continue;
      if (c4Proprietary) {
        emv_log("checkAflRecordInfo Tag[%x] Length Error - passed", tag);
        continue;
      }
      emv_log("checkAflRecordInfo Tag[%x] Length Error", tag);
      return 1;
    }
    const int parent = entry.parent();
    if (!(parent == 0 || (parent & TLV_PARENT_70) != 0 || kernelId == K3_VISA)) {
      if (c4Proprietary || (kernelId == K6_DPAS && data->dpasMode == 0)) {
        emv_log("checkAflRecordInfo Tag[%x] parent not OK - passed", tag);
        continue;
      }
      emv_log("checkAflRecordInfoError,tag %x parent not OK", tag);
      return 1;
    }
    if (data->isTagPresent(static_cast<int>(index)) && !(tag == 0x5F34 && kernelId == K7_CUP)) {
      if (kernelId == K7_CUP) {
        if (tag == 0x57) setQpbocError(data, 0x59);
        if (tag == 0x5F24) setQpbocError(data, 0x58);
        if (tag == 0x5A) setQpbocError(data, 0x57);
      }
      emv_log("checkAflRecordInfoError, TAG[%x] is not Empty", tag);
      return 1;
    }
    if (tag == 0x8E && item.length <= 9 && kernelId == K2_MC) {
      emv_log("checkAflRecordInfoError, Tag_8E Length Error");
      return 1;
    }
    if (tag == 0x9F80 && kernelId == K6_DPAS && data->dpasMode == 0) {
      uint8_t version[32];
      if (data->getTagData(TAG_9F7D, version, sizeof version) >= 1 && version[0] == 0x02) return 1;
    }
    data->putTagData(static_cast<int>(index), item.value, item.length);
  }
}

void ReadApplicationData::storeRecord9F24(const uint8_t* record, int length) {
  if (m_EmvData->kernelID != K0_CONTACT) return;
  emv_log("Looking for 9F24 1");
  const size_t size = record != nullptr && length > 0 ? static_cast<size_t>(length) : 0;
  const uint8_t* body = nullptr;
  uint16_t bodyLength = 0;
  if (!recordTemplate(record, size, 0, &body, &bodyLength)) return;
  PaddedTlvWalk walk(body, bodyLength);
  TlvItem item;
  while (walk.next(&item) == PaddedTlvResult::Object) {
    if (item.tag != 0x9F24) continue;
    emv_log("found 9F24");
    if (checkTLVLength(TAG_9F24, item.length)) {
      emv_log("PUT DATA To 9F24");
      m_EmvData->putTagData(TAG_9F24, item.value, item.length);
    }
    return;
  }
}

int ReadApplicationData::checkMagstripeData(const uint8_t* response, int length) {
  EMVDataControl* data = m_EmvData;
  const size_t size = response != nullptr && length > 0 ? static_cast<size_t>(length) : 0;
  const size_t start = skipPadding(response, size);
  if (start == size) {
    emv_log("checkMagstripeData Error 1");
    return 1;
  }
  uint8_t count = 0;
  uint16_t bodyLength = 0;
  if (readTlvLength(response + start + 1, size - start - 1, &count, &bodyLength) != TlvFieldStatus::Ok ||
      start + 1 + count + bodyLength != size) {
    emv_log("checkMagstripeData Error 2");
    return 1;
  }
  log_tlv("checkMagstripeData", response + start, static_cast<int>(size - start));
  PaddedTlvWalk walk(response + start + 1 + count, bodyLength);
  TlvItem item;
  for (;;) {
    const PaddedTlvResult step = walk.next(&item);
    if (step == PaddedTlvResult::End) return 0;
    if (step == PaddedTlvResult::PastEnd) {
      emv_log("checkMagstripeData Error 3");
      return 1;
    }
    if (step == PaddedTlvResult::BadLength) {
      emv_log("checkMagstripeData Error 4");
      return 1;
    }
    if (step == PaddedTlvResult::Overrun) {
      emv_log("checkMagstripeData Error 6");
      return 1;
    }
    uint32_t index = 0;
    if (getTagID(item.tag, &index) == 0) continue;
    if (!checkTLVLength(index, item.length)) {
      emv_log("checkMagstripeData Error 5");
      return 1;
    }
    if (TLVFORMAT::getTlvformatList()[index - 1].source() == TLV_SOURCE_ICC) {
      data->putTagData(static_cast<int>(index), item.value, item.length);
    }
  }
}
