#pragma once

#include <cstdint>
#include <cstdio>

#include "common/KernelExport.h"

struct TornTransaction_Stru;

// The PayPass torn-transaction log: up to five torn records kept across transactions and restarts
// in one 4,404-byte file, so that a card pulled away during GENERATE AC can be recovered with
// RECOVER AC on its next tap.
class CHIPKERNEL_EXPORT TornTransaction {
 public:
  static constexpr int kMaxRecords = 5;
  static constexpr int kRecordSize = 880;
  static constexpr int kFileSize = 4 + kMaxRecords * kRecordSize;  // 4,404

  // File image and file format: records counted in use, maximum records, maximum life in seconds
  // (little-endian), then the five records.
  struct FileImage {
    uint8_t recordTotal;
    uint8_t maxRecords;
    uint8_t maxLife[2];
    uint8_t tornTransData[kMaxRecords][kRecordSize];
  };

  TornTransaction();
  virtual ~TornTransaction();
  TornTransaction(const TornTransaction&) = delete;
  TornTransaction& operator=(const TornTransaction&) = delete;

  void readTornTransactionFile();
  void openTornTransactionFile();
  void clearTornTransactionFile();
  // Stores a record (evicting the oldest when full); 0 when the file cannot be opened.
  int saveTornTransaction(TornTransaction_Stru* record);
  void removeTornTransaction(unsigned char index);
  // 1 and a copy when the slot is in use, else 0.
  int isTornTransaction(unsigned char index, TornTransaction_Stru* out);
  // Slot index of the card's record and a copy, or -1.
  int findTornTransaction(unsigned char* pan, unsigned short panLength, unsigned char psn,
                          unsigned short psnPresent, TornTransaction_Stru* out);
  // Slot index of the oldest record in use and a copy, or -1.
  int findOldestTornTransaction(TornTransaction_Stru* out);
  // Number of records in use, after marking those older than the maximum life as expired.
  int calcValidTornTransactionNumbers(unsigned char* date, unsigned char* time);
  int getRecordTotal();
  int getMaxLife();
  void setTornRecordAttr(unsigned char maxRecords, unsigned short maxLife);

 private:
  // Helpers of the log's own, not part of the exported interface.
  enum class WriteResult { NotOpened, Failed, Written };
  // Replaces the file by the whole image (a temporary file beside it, synced, renamed over it).
  __attribute__((visibility("hidden"))) WriteResult writeImageOf(const FileImage& image);
  // The same for the image in memory; false when it was not written.
  __attribute__((visibility("hidden"))) bool writeImage();
  uint8_t* record(int index) { return tornTransFileData.tornTransData[index]; }
  __attribute__((visibility("hidden"))) int slotLimit() const;

  FILE* m_File;
  FileImage tornTransFileData;
};

static_assert(sizeof(TornTransaction::FileImage) == TornTransaction::kFileSize,
              "the torn log image is the file format");

