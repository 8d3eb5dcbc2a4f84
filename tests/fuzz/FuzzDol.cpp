// DOL related data: the card's data objects (first part of the input) in the store, then a DOL
// from the card (the rest) built into command data, in every form the kernel uses.

#include <cstring>
#include <vector>

#include "FuzzEntries.h"
#include "store/DolData.h"
#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"
#include "store/TlvCursor.h"

int fuzzDol(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t split = std::min<size_t>(static_cast<size_t>(data[0]) << 8 | data[1], size - 2);
  std::vector<uint8_t> cardData(data + 2, data + 2 + split);
  std::vector<uint8_t> dol(data + 2 + split, data + size);

  static EMVDataControl* store = new EMVDataControl;
  store->initTransactionData();
  setTlvKernelId(0);
  TlvCursor cursor(cardData.data(), cardData.size());
  TlvItem item;
  while (cursor.next(&item) == TlvStatus::Ok) store->storeIccTlv(item.raw, static_cast<int>(item.rawLength));

  for (unsigned capacity : {DOL_DATA_MAX, 32u, 0u}) {
    for (int unpadded : {0, 1}) {
      std::vector<uint8_t> out(DOL_DATA_MAX, 0);
      uint16_t outLength = 0;
      int ok = getDOLData(store, dol.data(), static_cast<unsigned>(dol.size()), out.data(), &outLength, unpadded,
                          capacity);
      if (ok == 1 && outLength > capacity) __builtin_trap();
    }
  }
  sumDolLengths(store, dol.data(), static_cast<unsigned>(dol.size()));
  return 0;
}
