#pragma once

#include <cstddef>
#include <cstdint>

#include "store/BerTlv.h"
#include "store/TlvCursor.h"

// Result of one step of a PaddedTlvWalk.
enum class PaddedTlvResult {
  Object,     // *item holds the next data object
  End,        // only padding was left
  PastEnd,    // the tag or length field runs past the data
  BadLength,  // a length field that does not parse (more than 10 bytes, or above 65535)
  Overrun,    // the value runs past the data; *item holds tag and length, its value is not read
};

// Walks the data objects of a record or response template whose objects may be separated by the
// padding bytes 00 and FF (EMV 4.3 Book 3, Annex B). Reads only inside (data, length).
class PaddedTlvWalk {
 public:
  PaddedTlvWalk(const uint8_t* data, size_t length) : data_(data), length_(length) {}

  PaddedTlvResult next(TlvItem* item) {
    while (pos_ < length_ && (data_[pos_] == 0x00 || data_[pos_] == 0xFF)) ++pos_;
    if (pos_ == length_) return PaddedTlvResult::End;
    *item = TlvItem{};
    item->raw = data_ + pos_;
    if (readTlvTag(data_ + pos_, length_ - pos_, item->tagBytes, &item->tagLength) != TlvFieldStatus::Ok) {
      return PaddedTlvResult::PastEnd;
    }
    item->tag = tagBytesToInt(item->tagBytes, item->tagLength);
    const size_t lengthField = pos_ + item->tagLength;
    uint8_t count = 0;
    const TlvFieldStatus status =
        readTlvLength(data_ + lengthField, length_ - lengthField, &count, &item->length);
    if (status == TlvFieldStatus::Truncated) return PaddedTlvResult::PastEnd;
    if (status != TlvFieldStatus::Ok) return PaddedTlvResult::BadLength;
    valueStart_ = lengthField + count;
    if (item->length > length_ - valueStart_) return PaddedTlvResult::Overrun;
    item->value = data_ + valueStart_;
    item->rawLength = valueStart_ + item->length - pos_;
    pos_ = valueStart_ + item->length;
    return PaddedTlvResult::Object;
  }

  // Where the next object would start.
  size_t position() const { return pos_; }
  // Where the value of the last object read (or overrunning) starts.
  size_t valueStart() const { return valueStart_; }

 private:
  const uint8_t* data_;
  size_t length_;
  size_t pos_ = 0;
  size_t valueStart_ = 0;
};
