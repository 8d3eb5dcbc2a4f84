// BER-TLV fields, the TlvCursor walk into nested templates, tag lookup, the selection reader that
// skips padding, and the store's acceptance of card data objects, over arbitrary bytes.

#include <memory>
#include <vector>

#include "FuzzEntries.h"
#include "steps/selection/FciTlv.h"
#include "store/BerTlv.h"
#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"
#include "store/TlvCursor.h"

namespace {

// Walks every object, descending into templates; returns the objects seen.
int walk(const uint8_t* data, size_t length, int depth) {
  TlvCursor cursor(data, length);
  TlvItem item;
  int count = 0;
  while (cursor.next(&item) == TlvStatus::Ok) {
    ++count;
    if (item.value < data || item.value + item.length > data + length) __builtin_trap();
    if (item.constructed() && depth < 16) count += walk(item.value, item.length, depth + 1);
  }
  TlvCursor headers(data, length);
  while (headers.nextHeader(&item) == TlvStatus::Ok) {
  }
  return count;
}

void walkFci(const uint8_t* data, int length, int depth) {
  int pos = 0;
  while (pos < length) {
    if (isTlvPadding(data[pos])) {
      ++pos;
      continue;
    }
    FciTlv tlv;
    if (readFciTlv(data, length, pos, &tlv) != FciTlvStatus::Ok) return;
    if (tlv.next <= pos || tlv.valuePos < 0 || tlv.valuePos + tlv.valueLength > length) __builtin_trap();
    if ((tlv.tagBytes[0] & 0x20) != 0 && depth < 16) walkFci(data + tlv.valuePos, tlv.valueLength, depth + 1);
    pos = tlv.next;
  }
}

}  // namespace

int fuzzTlv(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the end is caught by the sanitizer.
  std::vector<uint8_t> input(data, data + size);
  const uint8_t* p = input.data();
  walk(p, size, 0);
  walkFci(p, static_cast<int>(size), 0);

  uint8_t tag[3];
  uint8_t count = 0;
  uint16_t len = 0;
  for (size_t i = 0; i < size; ++i) {
    readTlvTag(p + i, size - i, tag, &count);
    readTlvLength(p + i, size - i, &count, &len);
  }
  if (size >= 1) {
    TlvItem item;
    tlvFind(p + 1, size - 1, p[0] << 8 | 0x9F, &item);
    tlvFind(p + 1, size - 1, p[0], &item);
  }

  static EMVDataControl* store = new EMVDataControl;
  store->initTransactionData();
  for (int kernel : {0, 2, 3}) {
    setTlvKernelId(kernel);
    TlvCursor cursor(p, size);
    TlvItem item;
    while (cursor.next(&item) == TlvStatus::Ok) {
      store->storeIccTlv(item.raw, static_cast<int>(item.rawLength));
      if (item.constructed()) {
        TlvCursor inner(item.value, item.length);
        TlvItem child;
        while (inner.next(&child) == TlvStatus::Ok) store->storeIccTlv(child.raw, static_cast<int>(child.rawLength));
      }
    }
    // The raw bytes as they stand, too: storeIccTlv bounds its own reads.
    store->storeIccTlv(p, static_cast<int>(size));
  }
  setTlvKernelId(0);
  return 0;
}
