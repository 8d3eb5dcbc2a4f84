/*
 * Walks a TLV string one object at a time. Both read calls use readHeader, which decodes tag and
 * length at offset_ without moving it; they advance offset_ only after the whole step has
 * succeeded. The first failure is kept in error_ and ends further reading.
 */
#include "store/TlvCursor.h"

#include "store/BerTlv.h"

// A null pointer gets length 0, so the first read returns End before data_ is used.
TlvCursor::TlvCursor(const uint8_t* data, size_t length) : data_(data), length_(data ? length : 0) {}

TlvStatus TlvCursor::readHeader(TlvItem* item, size_t* headerLength) {
  const uint8_t* p = data_ + offset_;
  const size_t left = length_ - offset_;
  uint8_t tagCount = 0;
  if (readTlvTag(p, left, item->tagBytes, &tagCount) != TlvFieldStatus::Ok) return TlvStatus::TruncatedTag;
  uint8_t lengthCount = 0;
  uint16_t len = 0;
  switch (readTlvLength(p + tagCount, left - tagCount, &lengthCount, &len)) {
    case TlvFieldStatus::Ok:
      break;
    case TlvFieldStatus::Truncated:
      return TlvStatus::TruncatedLength;
    case TlvFieldStatus::LengthTooBig:
      return TlvStatus::LengthTooBig;
  }
  item->tagLength = tagCount;
  item->tag = tagBytesToInt(item->tagBytes, tagCount);
  item->length = len;
  item->raw = p;
  item->value = nullptr;
  *headerLength = static_cast<size_t>(tagCount) + lengthCount;
  return TlvStatus::Ok;
}

TlvStatus TlvCursor::next(TlvItem* item) {
  if (error_ != TlvStatus::Ok) return error_;
  if (offset_ == length_) return TlvStatus::End;
  size_t headerLength = 0;
  TlvStatus status = readHeader(item, &headerLength);
  // Compares with the bytes left after the header: for 9F 02 06 00 00 the header takes 3, 2
  // remain, and length 6 gives TruncatedValue.
  if (status == TlvStatus::Ok && item->length > length_ - offset_ - headerLength) status = TlvStatus::TruncatedValue;
  if (status != TlvStatus::Ok) {
    error_ = status;
    return status;
  }
  item->value = data_ + offset_ + headerLength;
  item->rawLength = headerLength + item->length;
  offset_ += item->rawLength;
  return TlvStatus::Ok;
}

TlvStatus TlvCursor::nextHeader(TlvItem* item) {
  if (error_ != TlvStatus::Ok) return error_;
  if (offset_ == length_) return TlvStatus::End;
  size_t headerLength = 0;
  const TlvStatus status = readHeader(item, &headerLength);
  if (status != TlvStatus::Ok) {
    error_ = status;
    return status;
  }
  item->rawLength = headerLength;
  // The next call takes the following byte as a tag, so the DOL 9F 02 06 95 05 advances by 3, then
  // by 2.
  offset_ += headerLength;
  return TlvStatus::Ok;
}

bool tlvFind(const uint8_t* data, size_t length, int tag, TlvItem* item) {
  TlvCursor cursor(data, length);
  // Reading into a local leaves *item unchanged when the tag is not found.
  TlvItem candidate;
  while (cursor.next(&candidate) == TlvStatus::Ok) {
    if (candidate.tag == tag) {
      *item = candidate;
      return true;
    }
  }
  return false;
}
