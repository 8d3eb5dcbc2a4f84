#include "steps/selection/FciTlv.h"

#include "store/BerTlv.h"

FciTlvStatus readFciTlv(const uint8_t* data, int length, int pos, FciTlv* out) {
  if (data == nullptr || pos < 0 || pos >= length) return FciTlvStatus::Truncated;
  size_t available = static_cast<size_t>(length - pos);
  uint8_t tagCount = 0;
  if (readTlvTag(data + pos, available, out->tagBytes, &tagCount) != TlvFieldStatus::Ok) {
    return FciTlvStatus::Truncated;
  }
  out->tagLength = tagCount;
  out->tag = tagBytesToInt(out->tagBytes, tagCount);
  const int lengthPos = pos + tagCount;
  available = static_cast<size_t>(length - lengthPos);
  uint8_t lengthCount = 0;
  uint16_t valueLength = 0;
  const TlvFieldStatus status = readTlvLength(data + lengthPos, available, &lengthCount, &valueLength);
  if (status == TlvFieldStatus::LengthTooBig) return FciTlvStatus::BadLength;
  if (status != TlvFieldStatus::Ok) return FciTlvStatus::Truncated;
  out->valuePos = lengthPos + lengthCount;
  out->valueLength = valueLength;
  out->next = out->valuePos + valueLength;
  if (out->next > length) return FciTlvStatus::ValueOverrun;
  return FciTlvStatus::Ok;
}
