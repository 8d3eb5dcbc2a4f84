// Results and other queries: the flags and values the application reads after a transaction.
#include <cstring>

#include "api/KernelApi.h"
#include "api/KernelStartup.h"
#include "card/SmartCard.h"
#include "control/EMVProcessControl.h"
#include "logs/LogData.h"
#include "store/EMVDataControl.h"

namespace {

constexpr int kCardRecordBytes = sizeof(CardRecordList::records);  // 10 records of 45 bytes
constexpr int kCardRecordCount = 10;
constexpr uint8_t kBalanceTag[2] = {0x9F, 0x79};  // electronic-cash balance

}  // namespace

int emv_get_kernel_type() { return emvData->kernalType; }

int emv_get_process_type() { return emvData->pbocProcessPath; }

int emv_get_kernel_id() { return emvData->kernelID; }

int emv_is_need_advice() { return kernelProcessControl().isNeedAdvice(); }

int emv_is_need_signature() { return kernelProcessControl().isNeedSignature(); }

int emv_is_blackcard() { return kernelProcessControl().isBlackCard(); }

int emv_is_expired() { return emvData->bExpired; }

int emv_offlinepin_verified() { return emvData->offlinePinVerified; }

int emv_get_offlinepin_try_counter() { return emvData->offlinePinTryCounter; }

// The whole record block is copied whatever the count, so a buffer for fewer than ten records (450
// bytes) is refused even when the card gave only one. The return value tells how many records are
// filled.
int emv_get_card_record(uint8_t* destination, int capacity) {
  if (destination == nullptr || capacity < kCardRecordBytes) return -1;
  std::memcpy(destination, emvData->cardRecords.records, kCardRecordBytes);
  const int count = emvData->cardRecords.count;
  // The count is held to the room in the block: a stored count of 12 is reported as 10, so the
  // application never reads past the copied records.
  return count <= kCardRecordCount ? count : kCardRecordCount;
}

int emv_get_version_string(uint8_t* destination, int capacity) {
  EMVProcessControl& control = kernelProcessControl();
  const int size = control.getVersionStringSize();  // the text and its NUL
  // One byte more than the text and its NUL is needed. For a five-character text the size is 6, so
  // the capacity must be at least 7; the L goes to index 6, behind the NUL, and 7 is returned.
  if (destination == nullptr || capacity <= size) return -1;
  std::memcpy(destination, control.getVersionString(), static_cast<size_t>(size));
  destination[size] = 'L';
  return size + 1;
}

int emv_reload_upcash_balance() {
  // The balance is read from the card, so a card must still be powered. The exchange and the
  // status words 90 00 must both succeed before anything is stored; otherwise the balance held in
  // emvData stays as it was.
  if (scsCard->getData(kBalanceTag[0], kBalanceTag[1]) == 0) return -1;
  if (scsCard->m_Sw1 != 0x90 || scsCard->m_Sw2 != 0x00) return -1;
  emvData->storeIccTlv(scsCard->m_Resp, scsCard->m_RespLen);
  return 0;
}

int emv_log_file_clear() {
  logData->clearLogFile();
  return 0;
}
