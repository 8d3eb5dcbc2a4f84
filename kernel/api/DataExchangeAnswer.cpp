#include "api/DataExchangeAnswer.h"

#include <cstring>
#include <mutex>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "steps/shared/PayPassDataExchange.h"
#include "store/BerTlv.h"
#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"

namespace {

constexpr int kTagsToRead = 0xDF8112;
constexpr int kTagsToWriteBefore = 0xFF8102;
constexpr int kTagsToWriteAfter = 0xFF8103;
constexpr int kStopResult = -1;

void emptySentLists(EMVDataControl* data) {
  // The mutex is not recursive, so the caller must not hold dataExchangeLock; appendTagsToRead
  // takes it again for each item.
  std::lock_guard<std::mutex> lock(data->dataExchangeLock);
  if (data->bDataToSendSent != 0) {
    emv_log("INIT DataToSend");
    data->dataToSend.clear();
  }
  if (data->bDataNeededSent != 0) {
    emv_log("INIT DataNeeded");
    data->dataNeeded.clear();
  }
}

void appendTagsToRead(EMVDataControl* data, const uint8_t* value, uint16_t length) {
  std::lock_guard<std::mutex> lock(data->dataExchangeLock);
  TagsToReadYetList& list = data->tagsToReadYet;
  // Free room starts after start + length, not length alone: start 10 and length 20 leave 98 of
  // 128 bytes. A value that is too long is dropped whole, so no tag is cut in half.
  const size_t end = static_cast<size_t>(list.start) + list.length;
  if (end > sizeof(list.data) || length > sizeof(list.data) - end) {
    emv_log("c2SetDETData, tagsToReadYet full, %d bytes dropped", length);
    return;
  }
  if (length > 0) std::memcpy(list.data + end, value, length);
  list.length = static_cast<uint16_t>(list.length + length);
  log_hex("c2SetDETData, tagsToReadYet: ", list.data + list.start, list.length);
}

// C1 to C7 replace a value the card gave; any other tag must be one the application may supply.
void storeSuppliedValue(EMVDataControl* data, int tag, const uint8_t* value, uint16_t length) {
  uint32_t index = 0;
  // An unknown tag or a refused length skips just this item; the caller's walk goes on. The index
  // found is 1-based, hence the - 1 in the format list below.
  if (getTagID(tag, &index) == 0 || checkTLVLength(index, length) == 0) return;
  const bool proprietary = tag >= 0xC1 && tag <= 0xC7;
  if (proprietary) {
    if (data->isTagPresent(static_cast<int>(index)) == 0) return;
  } else if ((TLVFORMAT::getTlvformatList()[index - 1].attr() & TLV_ATTR_DATA_EXCHANGE) == 0) {
    return;
  }
  data->putTagData(static_cast<int>(index), value, length);
}

}  // namespace

void applyDataExchangeAnswer(EMVDataControl* data, SmartCard* card, int result, const uint8_t* tlv,
                             int length) {
  emv_log("emv_set_det_data");
  // Runs before the result is examined, so sent lists are emptied even when the answer is a stop
  // or a time-out.
  emptySentLists(data);

  if (result < 0) {
    // A negative result outside this wait stops nothing, and its TLV data is ignored.
    if (data->bWaitingPTFWF != 0) {
      emv_log("Waiting PTFWF, process stop");
      card->stopFlag = 1;
      card->setLastError(result == kStopResult ? L3_STOP : L1_TIME_OUT_ERROR);
      emv_log("emv_set_det_data, result = %d", result);
    }
    return;
  }

  if (tlv == nullptr || length <= 0) return;
  size_t pos = 0;
  const size_t total = static_cast<size_t>(length);
  while (pos < total) {
    const size_t left = total - pos;
    uint8_t tagBytes[3];
    uint8_t tagSize = 0;
    if (readTlvTag(tlv + pos, left, tagBytes, &tagSize) != TlvFieldStatus::Ok) break;
    uint8_t lengthSize = 0;
    uint16_t valueLength = 0;
    if (readTlvLength(tlv + pos + tagSize, left - tagSize, &lengthSize, &valueLength) !=
        TlvFieldStatus::Ok) {
      break;
    }
    const size_t header = static_cast<size_t>(tagSize) + lengthSize;
    // With 10 bytes left, a 2-byte tag and a 1-byte length, the value may take at most 7 bytes.
    if (valueLength > left - header) break;
    const uint8_t* value = tlv + pos + header;
    const int tag = tagBytesToInt(tagBytes, tagSize);
    if (tag == kTagsToRead) {
      appendTagsToRead(data, value, valueLength);
    } else if (tag == kTagsToWriteBefore) {
      emv_log("get tagsToWriteBefGacYet");
      saveTagsToWriteBefore(data, value, valueLength);
    } else if (tag == kTagsToWriteAfter) {
      emv_log("get tagsToWriteAftGacYet");
      saveTagsToWriteAfter(data, value, valueLength);
    } else {
      storeSuppliedValue(data, tag, value, valueLength);
    }
    // An item with an empty value still advances by its header, so the loop moves on.
    pos += header + valueLength;
  }
}
