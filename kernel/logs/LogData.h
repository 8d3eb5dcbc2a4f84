#pragma once

#include <cstdint>
#include <cstdio>

#include "common/KernelExport.h"

class EMVDataControl;

// The transaction log: a ring of ten approved transactions (PAN, PAN sequence number, amount,
// date) kept in one 202-byte file, used to sum a card's amounts for split-sale floor limit checks.
//
// File layout: byte 0 last index written (1..10, 0 none), byte 1 records in use (0..10), then ten
// 20-byte records: PAN (10 bytes, 0xFF padded), PSN (1), amount authorised (6, BCD), date (3, BCD).
// The in-memory image is the authority after the first read; every change rewrites the whole file.
class CHIPKERNEL_EXPORT LogData {
 public:
  static constexpr int kRecordCount = 10;
  static constexpr int kRecordSize = 20;
  static constexpr int kFileSize = 2 + kRecordCount * kRecordSize;  // 202

  LogData();
  virtual ~LogData();
  LogData(const LogData&) = delete;
  LogData& operator=(const LogData&) = delete;

  // Opens the log for reading and writing, creating it (owner-only) when missing; null on failure.
  FILE* openLogFile();
  // Loads the image; a file of any size other than 202 bytes is reset to an empty log.
  void readLogFile();
  // Empties the log (image and file).
  void clearLogFile();
  // Appends the current transaction of the store (5A, 5F34, 9F02, 9A); nothing on the UPCASH path.
  void saveLog(EMVDataControl* data);
  // Sum of the logged amounts whose 10-byte PAN (record form) and PSN both match.
  uint64_t getTotalAmount(const uint8_t* pan, uint8_t psn);

  // The current image (kFileSize bytes).
  const uint8_t* image() const { return m_Image; }

 private:
  // Writes the whole image to a new file and renames it over the log; false when it could not.
  bool writeImage();

  FILE* m_File;
  uint8_t m_Image[kFileSize];
};
