#pragma once

#include <cstddef>
#include <cstdint>

// A bounded reader over a string of BER-TLV data objects (EMV 4.3 Book 3, Annex B). It is the one way
// card data is taken apart: it never reads a byte outside (data, length), and a tag, length or value
// that runs past the end is reported as an error instead of being read.
//
//   TlvCursor cursor(response, responseLength);
//   TlvItem item;
//   TlvStatus status;
//   while ((status = cursor.next(&item)) == TlvStatus::Ok) {
//     if (item.constructed()) { TlvCursor inner(item.value, item.length); ... }
//   }
//   if (status != TlvStatus::End) { ... malformed ... }
//
// Every byte is read as a tag start, so a padding byte 00 reads as the one-byte tag 00; callers that
// allow padding skip such items themselves. Tags have at most three bytes and lengths at most 65535,
// the rules of the kernel's tag dictionary.

enum class TlvStatus {
  Ok,
  End,              // no bytes left: the string ended cleanly
  TruncatedTag,     // the tag field runs past the end
  TruncatedLength,  // the length field is missing or runs past the end
  LengthTooBig,     // more than 10 length bytes, or a length above 65535
  TruncatedValue,   // the value is longer than the bytes left
};

struct TlvItem {
  int tag = 0;                // the tag bytes as one big-endian number (9F02, DF8101)
  uint8_t tagBytes[3] = {};   // the tag as it was read
  uint8_t tagLength = 0;      // 1 to 3
  uint16_t length = 0;        // value length in bytes
  const uint8_t* value = nullptr;  // the value inside the cursor's buffer; nullptr after nextHeader
  const uint8_t* raw = nullptr;    // the whole object, from its first tag byte
  size_t rawLength = 0;            // tag + length field (+ value for next)

  // Constructed objects (templates) hold further objects in their value.
  bool constructed() const { return (tagBytes[0] & 0x20) != 0; }
};

class TlvCursor {
 public:
  TlvCursor(const uint8_t* data, size_t length);

  // Reads the next object (tag, length and value) and moves past it. Returns Ok with *item filled,
  // End when no bytes are left, or an error; after an error the cursor stays put and returns it again.
  TlvStatus next(TlvItem* item);

  // Reads the next tag and length only and moves past them, leaving the value unread: the entries of a
  // data object list (DOL) have no value. item->value is nullptr.
  TlvStatus nextHeader(TlvItem* item);

  bool atEnd() const { return error_ == TlvStatus::Ok && offset_ == length_; }
  size_t offset() const { return offset_; }
  size_t remaining() const { return length_ - offset_; }
  // Ok while no error was met, else the error that stopped the cursor.
  TlvStatus error() const { return error_; }

 private:
  TlvStatus readHeader(TlvItem* item, size_t* headerLength);

  const uint8_t* data_;
  size_t length_;
  size_t offset_ = 0;
  TlvStatus error_ = TlvStatus::Ok;
};

// Finds the first top-level object with the given tag in (data, length). Returns true and fills *item
// when found before the end or before a malformed object; false otherwise.
bool tlvFind(const uint8_t* data, size_t length, int tag, TlvItem* item);
