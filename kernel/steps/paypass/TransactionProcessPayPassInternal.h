#pragma once

// Pieces shared by the PayPass TransactionProcess sources.

#include <mutex>

#include "store/EMVDataControl.h"

namespace txnprocess {

// The tags still to write after GENERATE AC; the application may answer into the list meanwhile.
inline int tagsToWriteAfterGacCount(EMVDataControl* data) {
  std::lock_guard<std::mutex> lock(data->dataExchangeLock);
  return data->tagsToWriteAftGacYet.count;
}

}  // namespace txnprocess
