#pragma once

// BER-TLV as the card writes and reads it (EMV 4.3 Book 3 Annex B): building templates, finding
// data objects in records and walking data object lists (DOLs).

#include <cstdint>
#include <vector>

#include "Bytes.h"

namespace vcard {

// Tag value of up to three bytes, e.g. 0x9F36; its byte length follows from the first byte.
using Tag = uint32_t;

Bytes encodeTag(Tag tag);
Bytes encodeLength(size_t length);
// tag || length || value
Bytes tlv(Tag tag, const Bytes& value);

// Parses a tag in text form ("9F36"); false when it is not a well-formed 1-3 byte tag.
bool parseTagText(const std::string& text, Tag& tag);
bool isConstructed(Tag tag);

struct TlvItem {
  Tag tag = 0;
  size_t headerLength = 0;  // tag and length bytes
  const uint8_t* value = nullptr;
  size_t length = 0;
};

// Reads one data object at data[0..length). False when the tag or length runs past the end.
// Padding bytes 00 and FF between objects are skipped by the caller (see walkTlv).
bool readTlv(const uint8_t* data, size_t length, TlvItem& item);

// Splits a sequence of data objects; false when it is malformed. Padding 00/FF is skipped.
bool walkTlv(const uint8_t* data, size_t length, std::vector<TlvItem>& items);

// Searches the data objects, descending into constructed ones; null when absent or malformed.
bool findTlv(const uint8_t* data, size_t length, Tag tag, TlvItem& found);

struct DolEntry {
  Tag tag = 0;
  size_t length = 0;
};
// Parses a DOL (tag, length pairs); false when it is malformed.
bool parseDol(const uint8_t* data, size_t length, std::vector<DolEntry>& entries);

}  // namespace vcard
