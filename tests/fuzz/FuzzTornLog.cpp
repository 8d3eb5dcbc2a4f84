// The torn-transaction log read from a file of any content: the input is the file. The log is
// loaded, its records aged, looked up, handed over (FF8101) and put back into the store as a
// recovery does, one record removed and one saved; the file written back must then read back as the
// image in memory, whole.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzEntries.h"
#include "ScratchFolder.h"
#include "common/KernelEnvironment.h"
#include "logs/TornTransaction.h"
#include "steps/paypass/PayPassTornRecord.h"
#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"

namespace {

// The log in a folder of the process's own: each input writes it several times, each time synced.
const std::string& logPath() {
  static const char* const kFiles[] = {"torn.log"};
  static const std::string path = scratchFolder("torn", kFiles, 1) + "/torn.log";
  return path;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "torn log: %s\n", what);
  std::abort();
}

}  // namespace

int fuzzTornLog(const uint8_t* data, size_t size) {
  kernelEnvironment().tornLogPath = logPath();
  {
    std::ofstream out(logPath(), std::ios::binary | std::ios::trunc);
    if (size > 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // The bytes after the image steer the calls: maximum, life, the clock, a slot.
  const uint8_t* steer = size > TornTransaction::kFileSize ? data + TornTransaction::kFileSize : nullptr;
  const size_t steerLength = steer != nullptr ? size - TornTransaction::kFileSize : 0;
  auto steerByte = [&](size_t i, uint8_t otherwise) { return i < steerLength ? steer[i] : otherwise; };

  TornTransaction log;
  if (steerByte(0, 0) & 1) {
    log.setTornRecordAttr(steerByte(1, 5), static_cast<unsigned short>(steerByte(2, 1) << 8 | steerByte(3, 0x2C)));
  }
  uint8_t date[3] = {steerByte(4, 0x26), steerByte(5, 0x12), steerByte(6, 0x27)};
  uint8_t time[3] = {steerByte(7, 0x10), steerByte(8, 0x00), steerByte(9, 0x00)};
  const int counted = log.calcValidTornTransactionNumbers(date, time);
  if (counted < 0 || counted > TornTransaction::kMaxRecords || log.getRecordTotal() > TornTransaction::kMaxRecords) {
    fail("more records counted than the log has slots");
  }

  setTlvKernelId(K2_MC);
  EMVDataControl store;
  store.kernelID = K2_MC;
  for (unsigned char slot = 0; slot <= TornTransaction::kMaxRecords; ++slot) {
    TornTransaction_Stru record;
    if (log.isTornTransaction(slot, &record) == 0) continue;
    // Look the record's own card up, recover its data, and hand it over.
    log.findTornTransaction(record.pan, record.panLength, record.panSequenceNumber, record.panSequenceNumberPresent,
                            &store.tornEntry);
    store.tornEntry = record;
    restoreFromTornEntry(&store);
    c2SaveTornEntry(&store, &record);
  }
  TornTransaction_Stru oldest;
  log.findOldestTornTransaction(&oldest);
  log.removeTornTransaction(steerByte(10, 0) % 8);
  TornTransaction_Stru fresh;
  std::memset(&fresh, 0, sizeof fresh);
  fresh.exitFalg = 1;
  const uint8_t* freshBytes = steer != nullptr ? steer : data;
  const size_t freshLength = std::min(sizeof fresh, steer != nullptr ? steerLength : size);
  if (freshLength > 0) std::memcpy(&fresh, freshBytes, freshLength);
  const int saved = log.saveTornTransaction(&fresh);
  setTlvKernelId(0);

  // What was written is what a restart reads: the whole image, the records as they are in memory.
  if (saved == 1) {
    std::ifstream in(logPath(), std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() != static_cast<size_t>(TornTransaction::kFileSize)) fail("the saved file is not one whole image");
    TornTransaction reread;
    for (unsigned char slot = 0; slot < TornTransaction::kMaxRecords; ++slot) {
      TornTransaction_Stru a;
      TornTransaction_Stru b;
      const int inA = log.isTornTransaction(slot, &a);
      const int inB = reread.isTornTransaction(slot, &b);
      if (inA != inB || (inA == 1 && std::memcmp(&a, &b, sizeof a) != 0)) fail("a record reads back otherwise");
    }
    if (reread.getRecordTotal() != log.getRecordTotal()) fail("the count reads back otherwise");
  }
  return 0;
}
