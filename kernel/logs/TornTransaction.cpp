#include "logs/TornTransaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/KernelEnvironment.h"
#include "common/KernelLog.h"
#include "logs/FileReplace.h"
#include "logs/TornRecordAge.h"
#include "store/EMVDataControl.h"

namespace {

// Offsets inside one 880-byte record (see TornTransaction_Stru).
constexpr int kInUse = offsetof(TornTransaction_Stru, exitFalg);
constexpr int kExpired = offsetof(TornTransaction_Stru, expired);
constexpr int kPanLength = offsetof(TornTransaction_Stru, panLength);
constexpr int kPan = offsetof(TornTransaction_Stru, pan);
constexpr int kPsnPresent = offsetof(TornTransaction_Stru, panSequenceNumberPresent);
constexpr int kPsn = offsetof(TornTransaction_Stru, panSequenceNumber);
constexpr int kDate = offsetof(TornTransaction_Stru, transDate);
constexpr int kTime = offsetof(TornTransaction_Stru, transTime);
constexpr int kPanMax = sizeof(TornTransaction_Stru::pan);

// Records are copied as whole structs and read by offset, so the struct layout is also the file
// format. A changed member that shifts the size, date or time stops the build here.
static_assert(sizeof(TornTransaction_Stru) == TornTransaction::kRecordSize, "record size");
static_assert(kDate == 850 && kTime == 853, "torn record date and time offsets");

// YYMMDD then HHMMSS, BCD, side by side: as six bytes they compare in the order of time, so a
// record torn before midnight is older than one torn after it.
int compareTornAt(const uint8_t* a, const uint8_t* b) { return std::memcmp(a + kDate, b + kDate, 6); }

const std::string& tornPath() { return kernelEnvironment().tornLogPath; }

// A PAN in the log form of the kernel ("%s[%d]:%s") with every digit but the first six and the
// last four shown as '*', as the kernel's masking does for 5A.
void logPan(const uint8_t* pan, int length) {
  static const char kHex[] = "0123456789ABCDEF";
  char text[2 * kPanMax + 1];
  int digits = 0;
  for (int i = 0; i < length && i < kPanMax; ++i) {
    text[digits++] = kHex[pan[i] >> 4];
    text[digits++] = kHex[pan[i] & 0x0F];
  }
  // Trailing F padding is not counted, so the four characters left readable are real digits. A
  // 19-digit PAN in 10 bytes has 20 characters, 19 of them significant: indexes 6 to 14 become
  // '*', and the last four digits and the F stay.
  int significant = digits;
  while (significant > 0 && text[significant - 1] == 'F') --significant;
  for (int i = 6; i < significant - 4; ++i) text[i] = '*';
  text[digits] = '\0';
  emv_log("%s[%d]:%s", "pan: ", length, text);
}

}  // namespace

TornTransaction::TornTransaction() : m_File(nullptr) {
  // Cleared before the read, because readTornTransactionFile returns without touching the image
  // when the file cannot be opened.
  std::memset(&tornTransFileData, 0, sizeof(tornTransFileData));
  readTornTransactionFile();
}

TornTransaction::~TornTransaction() {
  if (m_File != nullptr) {
    std::fclose(m_File);
    m_File = nullptr;
  }
}

void TornTransaction::openTornTransactionFile() {
  // A handle still open from an earlier call is closed first, as in saveTornTransaction, which
  // opens the file and then reaches this method again through writeImage.
  if (m_File != nullptr) {
    std::fclose(m_File);
    m_File = nullptr;
  }
  FILE* file = std::fopen(tornPath().c_str(), "rb+");
  if (file == nullptr) {
    // The records hold card numbers: a new log is readable and writable by its owner only.
    const int fd = ::open(tornPath().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
      file = fdopen(fd, "wb+");
      if (file == nullptr) ::close(fd);
    }
  }
  m_File = file;
}

// The image replaces the log in one rename (replaceFile): a failed or interrupted write leaves the
// previous log as it was.
TornTransaction::WriteResult TornTransaction::writeImageOf(const FileImage& image) {
  int error = 0;
  switch (replaceFile(tornPath(), reinterpret_cast<const uint8_t*>(&image), sizeof image, &error)) {
    case FileReplace::Written:
      return WriteResult::Written;
    case FileReplace::NotOpened:
      emv_log("torn log cannot be opened, errno %d", error);
      return WriteResult::NotOpened;
    case FileReplace::Failed:
      break;
  }
  emv_log("torn log cannot be written, errno %d; the previous log is kept", error);
  return WriteResult::Failed;
}

bool TornTransaction::writeImage() { return writeImageOf(tornTransFileData) == WriteResult::Written; }

void TornTransaction::readTornTransactionFile() {
  openTornTransactionFile();
  if (m_File == nullptr) return;
  long size = -1;
  if (std::fseek(m_File, 0, SEEK_END) == 0) size = std::ftell(m_File);
  bool loaded = false;
  if (size == kFileSize && std::fseek(m_File, 0, SEEK_SET) == 0) {
    // A separate image takes the read, so the member changes only when all 4,404 bytes arrived.
    FileImage image;
    if (std::fread(&image, 1, sizeof image, m_File) == sizeof image) {
      std::memcpy(&tornTransFileData, &image, sizeof image);
      loaded = true;
    }
  }
  std::fclose(m_File);
  m_File = nullptr;
  if (!loaded) {
    // This also zeroes maxRecords and maxLife, so the scans cover no slot until setTornRecordAttr
    // is called.
    std::memset(&tornTransFileData, 0, sizeof tornTransFileData);
    writeImage();
  }
  // A file written by someone else may claim more slots than the image has.
  if (tornTransFileData.maxRecords > kMaxRecords) tornTransFileData.maxRecords = kMaxRecords;
}

int TornTransaction::slotLimit() const {
  return tornTransFileData.maxRecords > kMaxRecords ? kMaxRecords : tornTransFileData.maxRecords;
}

void TornTransaction::clearTornTransactionFile() {
  // Only the count and the records are cleared; maxRecords and maxLife keep their values.
  tornTransFileData.recordTotal = 0;
  std::memset(tornTransFileData.tornTransData, 0, sizeof(tornTransFileData.tornTransData));
  writeImage();
}

int TornTransaction::saveTornTransaction(TornTransaction_Stru* entry) {
  if (entry == nullptr) return 0;
  // The record goes into a copy of the image; a log that cannot be opened keeps the image as it was.
  FileImage image;
  std::memcpy(&image, &tornTransFileData, sizeof image);
  const int limit = slotLimit();
  int index = -1;
  for (int i = 0; i < limit; ++i) {
    if (image.tornTransData[i][kInUse] == 0) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    if (limit < 2) {
      index = 0;
    } else {
      // Full: the record torn first makes room.
      index = 0;
      for (int i = 1; i < limit; ++i) {
        if (compareTornAt(image.tornTransData[i], image.tornTransData[index]) < 0) index = i;
      }
    }
  }
  if (image.recordTotal < limit) ++image.recordTotal;
  std::memcpy(image.tornTransData[index], entry, kRecordSize);
  emv_log("saveTornTransaction, curRecordIndex[%d], recordTotal[%d]", index, image.recordTotal);
  const WriteResult result = writeImageOf(image);
  if (result == WriteResult::NotOpened) return 0;
  std::memcpy(&tornTransFileData, &image, sizeof image);
  return result == WriteResult::Written ? 1 : 0;
}

// Any of the five slots: a record kept in a slot above a lowered maximum is still handed over once
// and removed, never handed over again.
void TornTransaction::removeTornTransaction(unsigned char index) {
  emv_log("removeTornTransaction[%d]", index);
  if (index >= kMaxRecords || record(index)[kInUse] == 0) return;
  record(index)[kInUse] = 0;
  if (index < slotLimit() && tornTransFileData.recordTotal != 0) --tornTransFileData.recordTotal;
  writeImage();
}

int TornTransaction::isTornTransaction(unsigned char index, TornTransaction_Stru* out) {
  // The bound is the array size, not slotLimit(), so a record above a lowered maxRecords can still
  // be read here. Expired records are returned too.
  if (index >= kMaxRecords || record(index)[kInUse] == 0) return 0;
  if (out != nullptr) std::memcpy(out, record(index), kRecordSize);
  return 1;
}

int TornTransaction::findTornTransaction(unsigned char* pan, unsigned short panLength, unsigned char psn,
                                         unsigned short psnPresent, TornTransaction_Stru* out) {
  // The scan depends on recordTotal being kept up to date: at 0, no slot is looked at.
  if (tornTransFileData.recordTotal == 0) return -1;
  emv_log("In findTornTransaction, psn[%d][%d]", psnPresent, psn);
  if (pan != nullptr && panLength <= kPanMax) logPan(pan, panLength);
  for (int i = 0; i < slotLimit(); ++i) {
    const uint8_t* r = record(i);
    if (r[kInUse] == 0 || r[kExpired] != 0) {
      emv_log("tornTransFileData.tornTransData[%d] not exist", i);
      continue;
    }
    emv_log("In tornTransFileData.tornTransData[%d], psn[%d][%d]", i, r[kPsnPresent], r[kPsn]);
    // Limits only what is logged; the match below uses the stored length itself.
    const int storedLength = r[kPanLength] > kPanMax ? kPanMax : r[kPanLength];
    logPan(r + kPan, storedLength);
    if (pan == nullptr || r[kPanLength] != panLength || std::memcmp(r + kPan, pan, panLength) != 0) continue;
    // The PSN must agree in presence as well as value. A search with psnPresent 1 needs a stored
    // PSN that is equal, and any other psnPresent matches only a record stored without one.
    if (psnPresent == 1) {
      if (r[kPsnPresent] != 1 || r[kPsn] != psn) continue;
    } else if (r[kPsnPresent] != 0) {
      continue;
    }
    if (out != nullptr) std::memcpy(out, r, kRecordSize);
    return i;
  }
  return -1;
}

int TornTransaction::findOldestTornTransaction(TornTransaction_Stru* out) {
  int oldest = -1;
  for (int i = 0; i < slotLimit(); ++i) {
    if (record(i)[kInUse] != 1) continue;
    if (oldest < 0 || compareTornAt(record(i), record(oldest)) < 0) oldest = i;
  }
  if (oldest >= 0 && out != nullptr) std::memcpy(out, record(oldest), kRecordSize);
  return oldest;
}

int TornTransaction::calcValidTornTransactionNumbers(unsigned char* date, unsigned char* time) {
  emv_log("calcValidTornTransactionNumbers");
  if (tornTransFileData.recordTotal == 0) return 0;
  if (tornTransFileData.maxRecords == 0) {
    tornTransFileData.recordTotal = 0;
    return 0;
  }
  static const uint8_t kZeros[3] = {0, 0, 0};
  const uint8_t* today = date != nullptr ? date : kZeros;
  const uint8_t* now = time != nullptr ? time : kZeros;
  const int maxLife = getMaxLife();
  int count = 0;
  bool marked = false;
  for (int i = 0; i < slotLimit(); ++i) {
    uint8_t* r = record(i);
    if (r[kInUse] == 0) continue;
    emv_log("tornRecord Info[%d]: exitFalg = %d, expired = %d", i, r[kInUse], r[kExpired]);
    emv_log("Total Record[%d], Max Lifetime[%d]", tornTransFileData.recordTotal, maxLife);
    log_hex("trans data: ", today, 3);
    log_hex("trans time: ", now, 3);
    log_hex("Trans Info, transDate: ", r + kDate, 3);
    log_hex("Trans Info, transTime: ", r + kTime, 3);
    // Date and time as one instant: a record torn just before midnight is seconds old just after it.
    long long age = 0;
    const TornRecordAge standing =
        tornRecordAge(r + kDate, r + kTime, today, now, static_cast<unsigned>(maxLife), &age);
    emv_log("lCurrClock - lTornClock[%lld], tornTransFileData.maxLife[%d]", age, maxLife);
    if (tornRecordPastRecovery(standing, age, static_cast<unsigned>(maxLife))) {
      if (r[kExpired] == 0) marked = true;
      r[kExpired] = 1;
    }
    ++count;
  }
  tornTransFileData.recordTotal = static_cast<uint8_t>(count);
  if (marked) writeImage();
  emv_log("calcValidTornTransactionNumbers, recordTotal = %d", count);
  return count;
}

int TornTransaction::getRecordTotal() { return tornTransFileData.recordTotal; }

int TornTransaction::getMaxLife() {
  // Low byte first: 2C 01 gives 0x2C + 0x100 = 300 seconds.
  return tornTransFileData.maxLife[0] | (tornTransFileData.maxLife[1] << 8);
}

void TornTransaction::setTornRecordAttr(unsigned char maxRecords, unsigned short maxLife) {
  // Changes the image only; the new values reach the file with the next writeImage. Records in
  // slots above a lowered limit are not erased, but the scans no longer visit them.
  tornTransFileData.maxRecords = maxRecords > kMaxRecords ? kMaxRecords : maxRecords;
  tornTransFileData.maxLife[0] = static_cast<uint8_t>(maxLife & 0xFF);
  tornTransFileData.maxLife[1] = static_cast<uint8_t>(maxLife >> 8);
}
