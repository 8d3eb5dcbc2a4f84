#include "logs/LogData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/KernelEnvironment.h"
#include "common/KernelLog.h"
#include "logs/FileReplace.h"
#include "store/Conversions.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"

namespace {

constexpr int kPanOffset = 0;
constexpr int kPanSize = 10;
constexpr int kPsnOffset = 10;
constexpr int kAmountOffset = 11;
constexpr int kAmountSize = 6;
// Two BCD digits per byte, so the 6 amount bytes give 12 digits.
constexpr int kAmountDigits = 12;
constexpr int kDateOffset = 17;
constexpr int kDateSize = 3;

const std::string& logPath() { return kernelEnvironment().transactionLogPath; }

uint8_t* recordAt(uint8_t* image, int position) {
  // Positions count from 1: position 1 starts at byte 2, right after the header, and position 10
  // at byte 182, ending at 202. Position 0 means no record and must not be passed in.
  return image + 2 + LogData::kRecordSize * (position - 1);
}

// The two header bytes of a file the kernel wrote are never above the ring size.
bool headerValid(const uint8_t* image) {
  return image[0] <= LogData::kRecordCount && image[1] <= LogData::kRecordCount;
}

}  // namespace

LogData::LogData() : m_File(nullptr) {
  std::memset(m_Image, 0, sizeof m_Image);
  readLogFile();
}

LogData::~LogData() {
  if (m_File != nullptr) {
    std::fclose(m_File);
    m_File = nullptr;
  }
}

FILE* LogData::openLogFile() {
  FILE* file = std::fopen(logPath().c_str(), "rb+");
  if (file == nullptr) {
    // A new log is readable and writable by its owner only.
    const int fd = ::open(logPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
      file = fdopen(fd, "r+");
      if (file == nullptr) ::close(fd);
    }
  }
  m_File = file;
  return file;
}

void LogData::readLogFile() {
  FILE* file = openLogFile();
  if (file == nullptr) return;
  // Read into a local buffer first, so a short read or a bad header does not leave m_Image half
  // overwritten.
  uint8_t loaded[kFileSize];
  bool valid = false;
  if (std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == kFileSize && std::fseek(file, 0, SEEK_SET) == 0 &&
      std::fread(loaded, 1, sizeof loaded, file) == sizeof loaded) {
    valid = headerValid(loaded);
  }
  std::fclose(file);
  m_File = nullptr;
  if (valid) {
    std::memcpy(m_Image, loaded, sizeof m_Image);
  } else {
    // Any other size (or a header no save could have written) starts an empty log.
    std::memset(m_Image, 0, sizeof m_Image);
    writeImage();
  }
}

void LogData::clearLogFile() {
  FILE* file = openLogFile();
  if (file == nullptr) return;
  std::fclose(file);
  m_File = nullptr;
  std::memset(m_Image, 0, sizeof m_Image);
  writeImage();
}

void LogData::saveLog(EMVDataControl* data) {
  FILE* file = openLogFile();
  if (file == nullptr) return;
  std::fclose(file);
  m_File = nullptr;
  if (data == nullptr || data->pbocProcessPath == UPCASH_PATH) return;

  const int last = m_Image[0];
  const int count = m_Image[1];
  // The slot after the last one written, wrapping at the end: last 0 gives 1, 3 gives 4, and 10
  // gives 1 again, which overwrites the oldest record.
  const int position = last < kRecordCount ? last + 1 : 1;
  uint8_t* record = recordAt(m_Image, position);
  std::memset(record, 0, kRecordSize);
  // getTotalAmount compares all ten PAN bytes, so the field starts out with the same 0xFF padding
  // that its caller's PAN must carry.
  std::memset(record + kPanOffset, 0xFF, kPanSize);
  data->getTagData(TAG_PAN, record + kPanOffset, kPanSize);
  data->getTagData(TAG_5F34, record + kPsnOffset, 1);
  data->getTagData(TAG_9F02, record + kAmountOffset, kAmountSize);
  data->getTagData(TAG_9A, record + kDateOffset, kDateSize);
  m_Image[0] = static_cast<uint8_t>(position);
  // The count stops at 10 while the position keeps circling, so a full ring stays full.
  m_Image[1] = static_cast<uint8_t>(count < kRecordCount ? count + 1 : kRecordCount);
  writeImage();
}

uint64_t LogData::getTotalAmount(const uint8_t* pan, uint8_t psn) {
  if (pan == nullptr) return 0;
  uint64_t total = 0;
  const int count = std::min<int>(m_Image[1], kRecordCount);
  for (int position = 1; position <= count; ++position) {
    const uint8_t* record = recordAt(m_Image, position);
    if (std::memcmp(record + kPanOffset, pan, kPanSize) == 0 && record[kPsnOffset] == psn) {
      total += bcd_to_u64(record + kAmountOffset, kAmountDigits);
    }
  }
  return total;
}

// The image replaces the log in one rename (replaceFile): a write that fails or is cut short leaves
// the previous log as it was.
bool LogData::writeImage() {
  int error = 0;
  switch (replaceFile(logPath(), m_Image, sizeof m_Image, &error)) {
    case FileReplace::Written:
      return true;
    case FileReplace::NotOpened:
      emv_log("emv.log: cannot create a temporary file, errno %d", error);
      return false;
    case FileReplace::Failed:
      break;
  }
  emv_log("emv.log: write failed, errno %d; the previous log is kept", error);
  return false;
}
