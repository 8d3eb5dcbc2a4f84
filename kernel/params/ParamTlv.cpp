/*
 * Steps through a parameter string one element at a time; the caller keeps the position, which
 * moves only when an element has been read whole.
 */
#include "params/ParamTlv.h"

#include "store/BerTlv.h"

ParamItemStatus nextParamItem(const uint8_t* input, int inputLength, int* pos, ParamItem* item,
                              int longFormTag) {
  if (input == nullptr || inputLength <= 0 || *pos >= inputLength) return ParamItemStatus::End;
  const size_t available = static_cast<size_t>(inputLength - *pos);
  const uint8_t* p = input + *pos;
  if (readTlvTag(p, available, item->tagBytes, &item->tagLength) != TlvFieldStatus::Ok) {
    return ParamItemStatus::Truncated;
  }
  item->tag = tagBytesToInt(item->tagBytes, item->tagLength);
  item->secondByte = available > 1 ? p[1] : 0;
  size_t header = item->tagLength;
  if (available <= header) return ParamItemStatus::Truncated;
  int length = p[header++];
  // For this tag 0x81 announces a second length byte: DF 02 81 F8 is a 4-byte header with 248
  // value bytes. A 129-byte value must therefore be written 81 81.
  if (longFormTag != 0 && item->tag == longFormTag && length == 0x81) {
    if (available <= header) return ParamItemStatus::Truncated;
    length = p[header++];
  }
  // The checks above keep header at or below available, so the unsigned subtraction cannot wrap.
  if (static_cast<size_t>(length) > available - header) return ParamItemStatus::Truncated;
  item->value = p + header;
  item->length = length;
  *pos += static_cast<int>(header) + length;
  return ParamItemStatus::Ok;
}
