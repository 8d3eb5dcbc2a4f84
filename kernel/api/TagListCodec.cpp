/*
 * Converts between the kernel's tag store and BER-TLV strings. Both directions look a tag number
 * up with getTagID and then use the index it yields to reach the value in EMVDataControl. Encoding
 * walks a list of tag numbers and checks the room before each part it writes; storing walks a
 * string and checks the bytes left before each part it reads. Neither undoes earlier work on an
 * error, so a failed call can leave items written or stored.
 */
#include "api/TagListCodec.h"

#include "store/BerTlv.h"
#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"

namespace {

// The longest string emv_set_tag_list_data takes: its position is a single byte.
constexpr int kMaxTagListLength = 255;

// Works on the number alone: 0x95 gives 1, 0x9F79 gives 2 and 0xDF8129 gives 3.
int tagByteCount(uint32_t tag) {
  if (tag > 0xFFFF) return 3;
  if (tag > 0xFF) return 2;
  return 1;
}

}  // namespace

int encodeTagList(EMVDataControl* data, const int* tags, int count, uint8_t* dst, int capacity) {
  if (capacity < 0) capacity = 0;
  // A null list or buffer becomes an empty list, so the loop does not run and the result is -1. A
  // negative count ends the same way.
  if (tags == nullptr || dst == nullptr) count = 0;
  int pos = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t index = 0;
    if (getTagID(tags[i], &index) == 0 || data->isTagSet(static_cast<int>(index)) == 0) continue;
    int length = data->getTagLength(static_cast<int>(index));
    // This compares with the whole capacity, not the room left. With a capacity of 100, a value of
    // 120 bytes is written as empty, while one of 90 bytes that comes after 20 written bytes ends
    // the call with -2.
    if (length > capacity) length = 0;

    const uint32_t tag = static_cast<uint32_t>(tags[i]) & 0xFFFFFF;
    const int tagSize = tagByteCount(tag);
    if (tagSize > capacity - pos) return -2;
    // The highest byte goes first: 0x9F79 is written as 9F, then 79.
    for (int b = tagSize - 1; b >= 0; --b) dst[pos++] = static_cast<uint8_t>(tag >> (8 * b));

    // A length of 127 is written as 7F, 200 as 81 C8 and 300 as 82 01 2C; the last byte comes from
    // the shared line below.
    const int lengthSize = length < 0x80 ? 1 : (length <= 0xFF ? 2 : 3);
    if (lengthSize > capacity - pos) return -2;
    if (lengthSize == 2) dst[pos++] = 0x81;
    if (lengthSize == 3) {
      dst[pos++] = 0x82;
      dst[pos++] = static_cast<uint8_t>(length >> 8);
    }
    dst[pos++] = static_cast<uint8_t>(length);

    if (length > capacity - pos) return -2;
    if (length > 0) data->getTagData(static_cast<int>(index), dst + pos, length);
    pos += length;
  }
  return pos == 0 ? -1 : pos;
}

int storeTagList(EMVDataControl* data, const uint8_t* tlv, int length) {
  // An empty string is accepted and returns 0, even with a null pointer.
  if (length < 0 || length > kMaxTagListLength || (tlv == nullptr && length > 0)) return -1;
  int pos = 0;
  while (pos < length) {
    const size_t left = static_cast<size_t>(length - pos);
    uint8_t tagBytes[3];
    uint8_t tagSize = 0;
    if (readTlvTag(tlv + pos, left, tagBytes, &tagSize) != TlvFieldStatus::Ok) return -1;
    uint8_t lengthSize = 0;
    uint16_t valueLength = 0;
    if (readTlvLength(tlv + pos + tagSize, left - tagSize, &lengthSize, &valueLength) !=
        TlvFieldStatus::Ok) {
      return -1;
    }
    const size_t header = static_cast<size_t>(tagSize) + lengthSize;
    // The header has already been read inside the bytes left, so the unsigned subtraction cannot
    // wrap.
    if (valueLength > left - header) return -1;
    uint32_t index = 0;
    if (getTagID(tagBytesToInt(tagBytes, tagSize), &index) == 1) {
      data->putTagData(static_cast<int>(index), tlv + pos + header, valueLength);
    }
    // Unknown tags are stepped over as well. For 9F 02 06 and six value bytes the header is 3, so
    // the position moves on by 9.
    pos += static_cast<int>(header) + valueLength;
  }
  return pos;
}
