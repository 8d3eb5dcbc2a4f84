/*
 * Clears the torn-transaction log in one of two ways. A full wipe goes straight to the log object;
 * the other way walks the slots, has tornRecordAge judge each record against the local clock, and
 * hands over the stale ones one at a time. For each of those, c2SaveTornEntry puts FF8101 into the
 * data store, the slot is freed, and an outcome signal follows while FF8101 still holds that
 * record. Every path ends with beepRemoveCard and returns 0.
 */
#include "steps/paypass/PayPassTornClear.h"

#include <cstring>
#include <ctime>

#include "card/Buzzer.h"
#include "card/SmartCard.h"
#include "common/KernelEnvironment.h"
#include "common/KernelLog.h"
#include "logs/TornRecordAge.h"
#include "logs/TornTransaction.h"
#include "steps/paypass/PayPassTornRecord.h"
#include "store/EMVDataControl.h"

namespace {

uint8_t bcd(int value) { return static_cast<uint8_t>(((value / 10 % 10) << 4) | (value % 10)); }

// The outcome bytes below need their objects at full length, even after they were removed.
void ensureValue(EMVDataControl* d, int index, int length) {
  // A value of the right length is kept; otherwise zeros replace it. length must not exceed the 8
  // bytes of zeros, and the callers pass 8 and 6.
  if (d->isTagSet(index) && d->getTagLength(index) == length) return;
  uint8_t zeros[8] = {};
  d->putTagData(index, zeros, length);
}

void endApplicationStartB(EMVDataControl* d) {
  ensureValue(d, TAG_DF8129, 8);
  d->setTagByte(TAG_DF8129, 0x40, 0);
  d->setTagByte(TAG_DF8129, 0x10, 1);
  d->setTagByte(TAG_DF8129, 0x10, 5);
}

}  // namespace

int tornLogClear(EMVDataControl* d, TornTransaction* log, SmartCard* card, int mode) {
  emv_log("emv_torn_trans_file_clear, mode = %d", mode);
  if (mode == 1) {
    if (log != nullptr) log->clearTornTransactionFile();
    beepRemoveCard();
    return 0;
  }
  if (d == nullptr || log == nullptr) {
    beepRemoveCard();
    return 0;
  }
  time_t now = kernelEnvironment().wallClock(nullptr);
  struct tm local;
  std::memset(&local, 0, sizeof local);
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so December 2031 gives 131 % 100 = 31 and 11 + 1 =
  // 12, stored as 31 12.
  const uint8_t today[3] = {bcd(local.tm_year % 100), bcd(local.tm_mon + 1), bcd(local.tm_mday)};
  const uint8_t timeOfDay[3] = {bcd(local.tm_hour), bcd(local.tm_min), bcd(local.tm_sec)};

  static const int kCleared[] = {TAG_9F5D,   TAG_9F42,   TAG_DF8104, TAG_DF8105, TAG_DF8102,
                                 TAG_DF810B, TAG_DF8115, TAG_DF810E, TAG_DF810F, TAG_9F6E};
  for (int index : kCleared) d->removeTag(index);

  int limit = d->termParams.maxNumberTornRecords;
  if (limit > TornTransaction::kMaxRecords) limit = TornTransaction::kMaxRecords;
  const int maxLife = log->getMaxLife();
  bool anyOld = false;
  for (int i = 0; i < limit; ++i) {
    TornTransaction_Stru record;
    if (log->isTornTransaction(static_cast<unsigned char>(i), &record) == 0) continue;
    // Date and time as one instant, as the transaction's own look-up judges them.
    long long age = 0;
    const TornRecordAge standing = tornRecordAge(record.transDate, record.transTime, today, timeOfDay,
                                                 static_cast<unsigned>(maxLife), &age);
    emv_log("lCurrClock - lTornClock[%lld], maxLife[%d]", age, maxLife);
    const bool old = tornRecordPastRecovery(standing, age, static_cast<unsigned>(maxLife));
    if (!old) continue;
    anyOld = true;
    // The order matters: the record must be in FF8101 before its slot is freed, and signalled
    // before the next turn overwrites FF8101.
    c2SaveTornEntry(d, &record);
    log->removeTornTransaction(static_cast<unsigned char>(i));
    endApplicationStartB(d);
    ensureValue(d, TAG_DF8115, 6);
    d->setTagByte(TAG_DF8115, 0x01, 0);
    d->setTagByte(TAG_DF8115, 0x21, 5);
    if (card != nullptr) card->sendOutcomeSignal();
  }
  if (anyOld) {
    // Sends one closing outcome without FF8101, after the last record has gone out with its own.
    d->removeTag(TAG_FF8101);
    endApplicationStartB(d);
    if (card != nullptr) card->sendOutcomeSignal();
  }
  d->initTransactionData();
  beepRemoveCard();
  return 0;
}
