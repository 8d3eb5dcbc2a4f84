/*
 * Converts between BER-TLV bytes and tag, length and value. Decoding rests on tagLength and
 * readTlv, which check bounds before an item is accepted; walkTlv repeats readTlv over a sequence,
 * and findTlv searches the result level by level. A TlvItem points into the caller's buffer and
 * copies nothing, so that buffer must outlive the items.
 */
#include "Tlv.h"

#include <string>

namespace vcard {

Bytes encodeTag(Tag tag) {
  Bytes out;
  if (tag > 0xFFFF) out.push_back(static_cast<uint8_t>(tag >> 16));
  if (tag > 0xFF) out.push_back(static_cast<uint8_t>(tag >> 8));
  out.push_back(static_cast<uint8_t>(tag));
  return out;
}

Bytes encodeLength(size_t length) {
  if (length < 0x80) return {static_cast<uint8_t>(length)};
  if (length <= 0xFF) return {0x81, static_cast<uint8_t>(length)};
  // This form holds at most 65535, which callers must respect; 300 becomes 82 01 2C.
  return {0x82, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
}

Bytes tlv(Tag tag, const Bytes& value) {
  Bytes out = encodeTag(tag);
  append(out, encodeLength(value.size()));
  append(out, value);
  return out;
}

bool isConstructed(Tag tag) {
  uint8_t first = static_cast<uint8_t>(tag > 0xFFFF ? tag >> 16 : tag > 0xFF ? tag >> 8 : tag);
  return (first & 0x20) != 0;
}

namespace {
// Tag bytes at data; 0 when malformed or truncated.
size_t tagLength(const uint8_t* data, size_t length) {
  if (length == 0) return 0;
  // Low five bits all set announce further tag bytes; any other pattern is a complete one-byte
  // tag.
  if ((data[0] & 0x1F) != 0x1F) return 1;
  size_t n = 1;
  while (n < length && n < 3) {
    // A clear high bit ends the tag: in 9F 36 the 36 does so, giving length 2.
    if ((data[n] & 0x80) == 0) return n + 1;
    ++n;
  }
  return 0;
}
}  // namespace

bool parseTagText(const std::string& text, Tag& tag) {
  Bytes raw;
  if (!parseHex(text, raw) || raw.empty() || raw.size() > 3) return false;
  // The text must be exactly one tag, so "9F3601" is refused because its tag ends after two bytes.
  if (tagLength(raw.data(), raw.size()) != raw.size()) return false;
  tag = static_cast<Tag>(bigEndianValue(raw.data(), raw.size()));
  return true;
}

bool readTlv(const uint8_t* data, size_t length, TlvItem& item) {
  size_t t = tagLength(data, length);
  if (t == 0 || t >= length) return false;
  size_t pos = t;
  size_t valueLength = data[pos++];
  if (valueLength & 0x80) {
    size_t count = valueLength & 0x7F;
    // Refuses the indefinite form (80) and lengths of more than two bytes.
    if (count == 0 || count > 2 || pos + count > length) return false;
    valueLength = 0;
    for (size_t i = 0; i < count; ++i) valueLength = (valueLength << 8) | data[pos++];
  }
  // Compared by subtraction, which cannot wrap because pos never exceeds length here.
  if (valueLength > length - pos) return false;
  item.tag = static_cast<Tag>(bigEndianValue(data, t));
  item.headerLength = pos;
  item.value = data + pos;
  item.length = valueLength;
  return true;
}

bool walkTlv(const uint8_t* data, size_t length, std::vector<TlvItem>& items) {
  items.clear();
  size_t pos = 0;
  while (pos < length) {
    if (data[pos] == 0x00 || data[pos] == 0xFF) {
      ++pos;
      continue;
    }
    TlvItem item;
    // On failure, items still holds the objects read before the bad one.
    if (!readTlv(data + pos, length - pos, item)) return false;
    items.push_back(item);
    pos += item.headerLength + item.length;
  }
  return true;
}

bool findTlv(const uint8_t* data, size_t length, Tag tag, TlvItem& found) {
  std::vector<TlvItem> items;
  if (!walkTlv(data, length, items)) return false;
  for (const TlvItem& item : items) {
    if (item.tag == tag) {
      found = item;
      return true;
    }
  }
  // A match at this level wins over a nested one, even if the nested one comes earlier. A
  // malformed template yields no match and the search moves on.
  for (const TlvItem& item : items) {
    if (isConstructed(item.tag) && findTlv(item.value, item.length, tag, found)) return true;
  }
  return false;
}

bool parseDol(const uint8_t* data, size_t length, std::vector<DolEntry>& entries) {
  entries.clear();
  size_t pos = 0;
  while (pos < length) {
    size_t t = tagLength(data + pos, length - pos);
    if (t == 0 || pos + t >= length) return false;
    DolEntry e;
    e.tag = static_cast<Tag>(bigEndianValue(data + pos, t));
    pos += t;
    // DOL lengths are a single byte with no long form: 9F 02 06 95 05 gives lengths 6 and 5.
    e.length = data[pos++];
    entries.push_back(e);
  }
  return true;
}

}  // namespace vcard
