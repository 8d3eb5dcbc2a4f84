// The terminal parameter record and TLV loaders, the AID tables and the authority key table, over
// arbitrary input; the first byte picks the loader.

#include <vector>

#include "FuzzEntries.h"
#include "params/AidParamTable.h"
#include "params/CapkTable.h"
#include "params/ParamTlv.h"
#include "params/TerminalParamRecord.h"
#include "params/TerminalParamTlv.h"
#include "store/EMVDataControl.h"

int fuzzParams(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // A copy without the selector byte, sized exactly, so a sanitizer can catch a read past its end.
  std::vector<uint8_t> input(data + 1, data + size);
  const int length = static_cast<int>(input.size());
  // The store outlives the call, so what one input loads can still be there for the next.
  static EMVDataControl* store = new EMVDataControl;

  switch (data[0] % 5) {
    case 0: loadTerminalParamTlv(store, input.data(), length); break;
    case 1: loadTerminalParamRecord(store, input.data(), length); break;
    case 2: {
      static AidParamList* table = new AidParamList;
      clearAidTable(table);
      // The same bytes go in three times, so an accepted entry also meets its own duplicate. Bit 7
      // of the selector picks the table: 0x02 gives contact, 0x84 (132, remainder 2) contactless.
      for (int i = 0; i < 3; ++i) addAidParam(table, (data[0] & 0x80) ? AidTableKind::Contactless : AidTableKind::Contact,
                                              input.data(), length);
      break;
    }
    case 3:
      clearCapkTable(store);
      addCapk(store, input.data(), length);
      // The second add meets the key the first one may have stored.
      addCapk(store, input.data(), length);
      break;
    default: {
      int pos = 0;
      ParamItem item;
      while (nextParamItem(input.data(), length, &pos, &item, 0xDF02) == ParamItemStatus::Ok) {
        // An item must lie wholly inside the input; the trap turns a bad range into a crash.
        if (item.value < input.data() || item.value + item.length > input.data() + length) __builtin_trap();
      }
      break;
    }
  }
  return 0;
}
