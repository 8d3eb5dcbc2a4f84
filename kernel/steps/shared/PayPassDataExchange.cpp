#include "steps/shared/PayPassDataExchange.h"

#include <cstring>
#include <mutex>

#include "common/KernelLog.h"
#include "common/LogMasking.h"
#include "steps/shared/PayPassReadInternal.h"
#include "store/BerTlv.h"
#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"
#include "store/TlvCursor.h"

namespace paypassread {

size_t tagsToReadYetLength(EMVDataControl* data) {
  std::lock_guard<std::mutex> lock(data->dataExchangeLock);
  return data->tagsToReadYet.length;
}

size_t dataNeededLength(EMVDataControl* data) {
  std::lock_guard<std::mutex> lock(data->dataExchangeLock);
  return data->dataNeeded.size();
}

size_t dataToSendLength(EMVDataControl* data) {
  std::lock_guard<std::mutex> lock(data->dataExchangeLock);
  return data->dataToSend.size();
}

bool dataExchangeDue(EMVDataControl* data) {
  std::lock_guard<std::mutex> lock(data->dataExchangeLock);
  return data->dataNeeded.size() > 0 || (data->dataToSend.size() > 0 && data->tagsToReadYet.length == 0);
}

bool dataToSendDue(EMVDataControl* data) {
  std::lock_guard<std::mutex> lock(data->dataExchangeLock);
  return data->dataToSend.size() > 0 && data->tagsToReadYet.length == 0;
}

bool appendDataToSend(EMVDataControl* data, const uint8_t* bytes, size_t count) {
  std::lock_guard<std::mutex> lock(data->dataExchangeLock);
  if (data->dataToSend.append(bytes, count)) return true;
  emv_log("dataToSend full, %d bytes dropped", static_cast<int>(count));
  return false;
}

void requestTag(EMVDataControl* data, const uint8_t* tag, size_t tagLength) {
  std::lock_guard<std::mutex> lock(data->dataExchangeLock);
  ByteBuffer<128>& needed = data->dataNeeded;
  if (containsBytes(needed.data, needed.size(), tag, tagLength)) return;
  if (!needed.append(tag, tagLength)) emv_log("dataNeeded full");
}

size_t buildTlv(const uint8_t* tag, size_t tagLength, const uint8_t* value, size_t valueLength, uint8_t* out,
                size_t capacity) {
  size_t lengthField = valueLength < 0x80 ? 1 : valueLength <= 0xFF ? 2 : 3;
  if (valueLength > 0xFFFF || tagLength + lengthField + valueLength > capacity) return 0;
  std::memcpy(out, tag, tagLength);
  uint8_t* p = out + tagLength;
  if (lengthField == 1) {
    *p++ = static_cast<uint8_t>(valueLength);
  } else if (lengthField == 2) {
    *p++ = 0x81;
    *p++ = static_cast<uint8_t>(valueLength);
  } else {
    *p++ = 0x82;
    *p++ = static_cast<uint8_t>(valueLength >> 8);
    *p++ = static_cast<uint8_t>(valueLength);
  }
  if (valueLength > 0) std::memcpy(p, value, valueLength);
  return tagLength + lengthField + valueLength;
}

bool containsBytes(const uint8_t* haystack, size_t haystackLength, const uint8_t* needle, size_t needleLength) {
  if (needleLength == 0 || needleLength > haystackLength) return false;
  for (size_t i = 0; i + needleLength <= haystackLength; ++i) {
    if (std::memcmp(haystack + i, needle, needleLength) == 0) return true;
  }
  return false;
}

bool amountAbove(const uint8_t a[6], const uint8_t b[6]) { return std::memcmp(a, b, 6) > 0; }

}  // namespace paypassread

using namespace paypassread;

namespace {

// A TLV a list walk found: tag bytes, its whole size and where it starts.
struct ListedTlv {
  uint8_t tag[3];
  uint8_t tagLength;
  size_t size;
};

// Reads the TLV at tlvs[pos] within length; false when it runs past the end.
bool nextTlv(const uint8_t* tlvs, size_t length, size_t pos, ListedTlv* out) {
  const size_t left = length - pos;
  if (readTlvTag(tlvs + pos, left, out->tag, &out->tagLength) != TlvFieldStatus::Ok) return false;
  uint8_t lengthSize = 0;
  uint16_t valueLength = 0;
  if (readTlvLength(tlvs + pos + out->tagLength, left - out->tagLength, &lengthSize, &valueLength) !=
      TlvFieldStatus::Ok) {
    return false;
  }
  const size_t header = static_cast<size_t>(out->tagLength) + lengthSize;
  if (valueLength > left - header) return false;
  out->size = header + valueLength;
  return true;
}

void saveTagsToWrite(EMVDataControl* data, TagsToWriteSlots& slots, uint8_t& count, const uint8_t* tlvs,
                     int length, const char* name) {
  if (tlvs == nullptr || length <= 0) return;
  std::lock_guard<std::mutex> lock(data->dataExchangeLock);
  const size_t total = static_cast<size_t>(length);
  const int slotCount = sizeof slots.lengths;
  if (count > slotCount) count = static_cast<uint8_t>(slotCount);
  size_t pos = 0;
  ListedTlv item{};
  while (pos < total && nextTlv(tlvs, total, pos, &item)) {
    const uint8_t* tlv = tlvs + pos;
    pos += item.size;
    if (item.size > sizeof slots.data[0]) {
      emv_log("%s, TLV of %d bytes does not fit a slot", name, static_cast<int>(item.size));
      continue;
    }
    int target = -1;
    for (int i = 0; i < count; ++i) {
      if (slots.lengths[i] >= item.tagLength && std::memcmp(slots.data[i], item.tag, item.tagLength) == 0) {
        target = i;
        break;
      }
    }
    if (target < 0) {
      if (count >= slotCount) {
        emv_log("%s full", name);
        continue;
      }
      target = count++;
    }
    std::memcpy(slots.data[target], tlv, item.size);
    slots.lengths[target] = static_cast<uint8_t>(item.size);
  }
  for (int i = 0; i < count; ++i) log_tlv(name, slots.data[i], slots.lengths[i]);
}

// The value of a tag with its current length in the store; 0 bytes for absent or empty.
int tagValue(EMVDataControl* data, uint32_t index, uint8_t* out, int capacity) {
  return data->getTagData(static_cast<int>(index), out, capacity);
}

}  // namespace

void saveTagsToWriteBefore(EMVDataControl* data, const uint8_t* tlvs, int length) {
  saveTagsToWrite(data, data->tagsToWriteBefGacYet, data->tagsToWriteBefGacYetCount, tlvs, length,
                  "tagsToWriteBefGacYet: ");
}

void saveTagsToWriteAfter(EMVDataControl* data, const uint8_t* tlvs, int length) {
  saveTagsToWrite(data, data->tagsToWriteAftGacYet, data->tagsToWriteAftGacYet.count, tlvs, length,
                  "tagsToWriteAftGacYet: ");
}

void c2MoveKnownDataFromReadYetToDataSend(EMVDataControl* data, int mode) {
  std::lock_guard<std::mutex> lock(data->dataExchangeLock);
  TagsToReadYetList& list = data->tagsToReadYet;
  ByteBuffer<1024>& toSend = data->dataToSend;
  size_t start = list.start;
  size_t length = list.length;
  if (start > sizeof list.data) start = sizeof list.data;
  if (length > sizeof list.data - start) length = sizeof list.data - start;
  uint8_t live[sizeof list.data];
  std::memcpy(live, list.data + start, length);
  log_hex("c2MoveKnownDataFromReadYetToDataSend, tagsToReadYet: ", live, static_cast<int>(length));

  uint8_t staying[sizeof list.data];
  size_t stayingLength = 0;
  size_t pos = 0;
  while (pos < length) {
    uint8_t tag[3];
    uint8_t tagLength = 0;
    if (readTlvTag(live + pos, length - pos, tag, &tagLength) != TlvFieldStatus::Ok) {
      // A cut-off tag at the end stays for the application to complete.
      if (mode == 0) {
        std::memcpy(staying + stayingLength, live + pos, length - pos);
        stayingLength += length - pos;
      }
      break;
    }
    pos += tagLength;
    uint32_t index = 0;
    const bool known = getTagID(tagBytesToInt(tag, tagLength), &index) == 1;
    const bool hasValue = known && data->isTagPresent(static_cast<int>(index));
    if (mode == 0 && !hasValue) {
      std::memcpy(staying + stayingLength, tag, tagLength);
      stayingLength += tagLength;
      continue;
    }
    // Already in Data To Send: an object of that tag, not the tag's bytes inside some value.
    TlvItem sent;
    if (!known || tlvFind(toSend.data, toSend.size(), tagBytesToInt(tag, tagLength), &sent)) continue;
    uint8_t value[256];
    int valueLength = 0;
    if (hasValue) valueLength = tagValue(data, index, value, sizeof value);
    uint8_t tlv[3 + 3 + sizeof value];
    const size_t size = buildTlv(tag, tagLength, value, static_cast<size_t>(valueLength), tlv, sizeof tlv);
    if (size == 0 || !toSend.append(tlv, size)) {
      emv_log("dataToSend full, tag %X not moved", tagBytesToInt(tag, tagLength));
      if (mode == 0) {
        std::memcpy(staying + stayingLength, tag, tagLength);
        stayingLength += tagLength;
      }
    }
  }
  std::memcpy(list.data, staying, stayingLength);
  list.start = 0;
  list.length = static_cast<uint16_t>(stayingLength);
  log_tlv("c2MoveKnownDataFromReadYetToDataSend, dataToSend: ", toSend.data, static_cast<int>(toSend.size()));
}

namespace {

// Walks a DOL (tag and one length byte per entry, within the given bytes) and hands each
// present-but-empty known tag to take; returns nothing.
template <typename Take>
void forEachEmptyDolTag(EMVDataControl* data, const uint8_t* dol, int dolLength, Take take) {
  if (dol == nullptr || dolLength <= 0) return;
  const size_t total = static_cast<size_t>(dolLength);
  size_t pos = 0;
  while (pos < total) {
    uint8_t tag[3];
    uint8_t tagLength = 0;
    if (readTlvTag(dol + pos, total - pos, tag, &tagLength) != TlvFieldStatus::Ok) return;
    pos += tagLength;
    if (pos >= total) return;  // an entry without its length byte
    pos += 1;
    uint32_t index = 0;
    if (getTagID(tagBytesToInt(tag, tagLength), &index) != 1) continue;
    if (!data->isTagEmpty(static_cast<int>(index))) continue;
    take(tag, tagLength, index);
  }
}

}  // namespace

int MissingPDOLData(EMVDataControl* data, const uint8_t* pdol, int pdolLength) {
  log_hex("MissingPDOLData, PDOL: ", pdol, pdolLength > 0 ? pdolLength : 0);
  data->missingPdolData = 0;
  forEachEmptyDolTag(data, pdol, pdolLength, [data](const uint8_t* tag, uint8_t tagLength, uint32_t index) {
    if ((TLVFORMAT::getTlvformatList()[index - 1].attr() & TLV_ATTR_DATA_EXCHANGE) == 0) return;
    data->missingPdolData = 1;
    requestTag(data, tag, tagLength);
  });
  return data->missingPdolData;
}

void c2CopyEmptyTagToDataNeeded(EMVDataControl* data, const uint8_t* dol, int dolLength) {
  log_hex("DOL: ", dol, dolLength > 0 ? dolLength : 0);
  forEachEmptyDolTag(data, dol, dolLength, [data](const uint8_t* tag, uint8_t tagLength, uint32_t) {
    if (tagLength == 2 && tag[0] == 0x9F && tag[1] == 0x6A) return;
    requestTag(data, tag, tagLength);
  });
  std::lock_guard<std::mutex> lock(data->dataExchangeLock);
  log_hex("in c2CopyEmptyTagToDataNeeded, dataNeeded: ", data->dataNeeded.data,
          static_cast<int>(data->dataNeeded.size()));
}
