/*
 * Keeps two fixed-size lists in EMVDataControl, each an array with a count of the entries in use.
 * Adding copies one raw record into the slot at the count and then raises the count, so entries
 * stay in call order and duplicates are kept.
 */
#include "params/CardLists.h"

#include <cstring>

#include "common/KernelLog.h"
#include "store/EMVDataControl.h"

void clearExceptionFile(EMVDataControl* data) {
  data->exceptionFileList.count = 0;
  std::memset(data->exceptionFileList.entries, 0, sizeof(data->exceptionFileList.entries));
}

int addExceptionFileEntry(EMVDataControl* data, const uint8_t* entry) {
  emv_log("emv_exception_file_add");
  ExceptionFileList& list = data->exceptionFileList;
  if (entry == nullptr || list.count >= EXCEPTION_FILE_LIST_SIZE) return -1;
  // The copy takes a whole ExceptionFileEntry, so the caller's buffer must be at least that long.
  // With count 99 this fills the last of the 100 slots.
  std::memcpy(&list.entries[list.count], entry, sizeof(ExceptionFileEntry));
  list.count = static_cast<uint16_t>(list.count + 1);
  return 0;
}

void clearRevocationList(EMVDataControl* data) {
  data->revokedCertList.count = 0;
  std::memset(data->revokedCertList.entries, 0, sizeof(data->revokedCertList.entries));
}

int addRevocationListEntry(EMVDataControl* data, const uint8_t* entry) {
  RevokedCertList& list = data->revokedCertList;
  if (entry == nullptr || list.count >= REVOKED_CERT_LIST_SIZE) return -1;
  std::memcpy(&list.entries[list.count], entry, sizeof(RevokedCertEntry));
  list.count = static_cast<uint16_t>(list.count + 1);
  return 0;
}
