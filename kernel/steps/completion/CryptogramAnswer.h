#pragma once

// Reading the card's answer to GENERATE AC and RECOVER AC: the bounded answer buffer, the response
// message template format 2 (tag 77) and the walk over its data objects (EMV 4.3 Book 3, 6.5.5.4).
// Shared by the contact and the PayPass answer parsers; each keeps its own log texts.

#include <cstddef>
#include <cstdint>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "steps/completion/TransactionProcess.h"
#include "store/BerTlv.h"
#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"

namespace txnprocess {

// The answer of the last exchange, its length bounded by the reader's response buffer.
inline int boundedAnswerLength(const SmartCard* card) {
  int n = card->m_RespLen;
  if (n < 0) n = 0;
  if (n > static_cast<int>(sizeof card->m_Resp)) n = static_cast<int>(sizeof card->m_Resp);
  return n;
}

// True when the cryptogram type the card gave fits the one the reference control parameter asked
// for: an AAC always, a TC only for a TC, an ARQC for a TC or an ARQC.
inline bool cryptogramFitsRequest(uint8_t cid, uint8_t referenceControl) {
  const uint8_t type = cid & CID_TYPE_MASK;
  const uint8_t requested = referenceControl & CID_TYPE_MASK;
  return type == CID_AAC || (type == CID_TC && requested == CID_TC) ||
         (type == CID_ARQC && (requested == CID_TC || requested == CID_ARQC));
}

// The dictionary index of a tag, 0 when the dictionary does not know it.
inline int tagIndexOf(int tag) {
  uint32_t index = 0;
  return getTagID(tag, &index) ? static_cast<int>(index) : 0;
}

// The value of a template whose tag byte is response[0] (length >= 1): false when its length field
// does not parse or its value runs past the answer.
inline bool openAnswerTemplate(const uint8_t* response, int length, const uint8_t** value, size_t* valueLength) {
  uint8_t lengthBytes = 0;
  uint16_t templateLength = 0;
  if (readTlvLength(response + 1, static_cast<size_t>(length - 1), &lengthBytes, &templateLength) !=
          TlvFieldStatus::Ok ||
      1 + lengthBytes + templateLength > length) {
    return false;
  }
  *value = response + 1 + lengthBytes;
  *valueLength = templateLength;
  return true;
}

// What a walk logs when it refuses the template.
struct AnswerWalkTexts {
  const char* badTag;     // the tag field runs past the template
  const char* badLength;  // the length field does not parse
  const char* overrun;    // the value runs past the template
};

// One data object of the template that the dictionary knows.
struct AnswerItem {
  uint8_t tagBytes[3] = {};
  uint8_t tagCount = 0;
  int tag = 0;
  int index = 0;             // the dictionary index, never 0
  const uint8_t* value = nullptr;
  uint16_t length = 0;
  bool lengthOk = false;     // the length is inside the dictionary's bounds for the tag
};

enum class AnswerStep {
  Item,     // *item holds the next known data object
  End,      // the template is read to its end
  Refused,  // malformed; the matching text is logged
};

// Walks the data objects of a template's value, skipping the padding bytes 00 and FF and the
// objects the dictionary does not know. Reads only inside (value, length).
class AnswerTemplateWalk {
 public:
  AnswerTemplateWalk(const uint8_t* value, size_t length, const AnswerWalkTexts& texts)
      : value_(value), end_(length), texts_(texts) {}

  AnswerStep next(AnswerItem* item) {
    while (pos_ < end_) {
      if (value_[pos_] == 0x00 || value_[pos_] == 0xFF) {
        ++pos_;
        continue;
      }
      *item = AnswerItem{};
      if (readTlvTag(value_ + pos_, end_ - pos_, item->tagBytes, &item->tagCount) != TlvFieldStatus::Ok) {
        return refuse(texts_.badTag);
      }
      uint8_t fieldBytes = 0;
      if (readTlvLength(value_ + pos_ + item->tagCount, end_ - pos_ - item->tagCount, &fieldBytes,
                        &item->length) != TlvFieldStatus::Ok) {
        return refuse(texts_.badLength);
      }
      const size_t start = pos_ + item->tagCount + fieldBytes;
      if (item->length > end_ - start) return refuse(texts_.overrun);
      item->value = value_ + start;
      pos_ = start + item->length;
      item->tag = tagBytesToInt(item->tagBytes, item->tagCount);
      item->index = tagIndexOf(item->tag);
      if (item->index == 0) continue;
      item->lengthOk = checkTLVLength(static_cast<uint32_t>(item->index), item->length) != 0;
      return AnswerStep::Item;
    }
    return AnswerStep::End;
  }

 private:
  static AnswerStep refuse(const char* text) {
    emv_log("%s", text);
    return AnswerStep::Refused;
  }

  const uint8_t* value_;
  size_t end_;
  AnswerWalkTexts texts_;
  size_t pos_ = 0;
};

// What storeCommonAnswerObject logs when it refuses an object whose length the dictionary does not
// allow, one text a tag.
struct AnswerObjectTexts {
  const char* iad;         // 9F10
  const char* cryptogram;  // 9F26
  const char* df4b;        // DF4B
  const char* sdad;        // 9F4B
  const char* cid;         // 9F27
};

enum class AnswerObject {
  Other,    // not one of the objects below: the caller decides
  Stored,   // kept (or, for a cryptogram of another length, passed over)
  Refused,  // the answer is refused; a refused length is logged
};

// The objects GENERATE AC and RECOVER AC answers treat alike: issuer application data, cryptogram,
// DF4B, signed dynamic data and cryptogram information data (kept also in *cid).
inline AnswerObject storeCommonAnswerObject(EMVDataControl* d, const AnswerItem& item,
                                            const AnswerObjectTexts& texts, uint8_t* cid) {
  const char* refusal = nullptr;
  switch (item.tag) {
    case 0x9F10:
      refusal = texts.iad;
      break;
    case 0x9F26:
      refusal = texts.cryptogram;
      break;
    case 0xDF4B:
      refusal = texts.df4b;
      break;
    case 0x9F4B:
      refusal = texts.sdad;
      break;
    case 0x9F27:
      refusal = texts.cid;
      break;
    default:
      return AnswerObject::Other;
  }
  if (!item.lengthOk) {
    emv_log("%s", refusal);
    return AnswerObject::Refused;
  }
  if (item.tag == 0x9F26 && item.length != 8) return AnswerObject::Stored;
  if (item.tag == 0x9F27) {
    if (item.length != 1) return AnswerObject::Refused;
    *cid = item.value[0];
  }
  d->putTagData(item.index, item.value, item.length);
  return AnswerObject::Stored;
}

}  // namespace txnprocess
