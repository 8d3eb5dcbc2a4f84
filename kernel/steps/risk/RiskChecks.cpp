// Floor limit, random transaction selection and velocity checking (EMV 4.3 Book 3, 10.6.1-10.6.3).

#include <cinttypes>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "steps/shared/RiskTagAccess.h"
#include "steps/risk/TerminalRiskManage.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/RandomNumbers.h"
#include "store/TagIndex.h"
#include "store/TlvCursor.h"

namespace {

constexpr int kTagAtc = 0x9F36;
constexpr int kTagLastOnlineAtc = 0x9F13;

}  // namespace

// Must follow checkExceptionFile_LogAmount, which may add earlier amounts to curAmount. With a
// limit of 5000 an amount of 5000 sets the bit, except for K4_AE, where 5001 is the first to do
// so.
void TerminalRiskManage::floorLimitCheck() {
  emv_log("floorLimitCheck");
  emv_log("curAmount = %" PRIu64, curAmount);
  emv_log("curFloorLimit = %" PRIu64, curFloorLimit);
  // ExpressPay allows an amount equal to its reader floor limit.
  const bool exceeded =
      m_EmvData->kernelID == K4_AE ? curAmount > curFloorLimit : curAmount >= curFloorLimit;
  if (exceeded) setTagBit(*m_EmvData, TAG_95, TVR_FLOOR_LIMIT_EXCEEDED);
}

void TerminalRiskManage::randomTransactionSelection() {
  emv_log("thresholdValue = %u", thresholdValue);
  emv_log("maxTargetPercent = %d", maxTargetPercent);
  emv_log("targetPercent = %d", targetPercent);
  // At or above the limit there is nothing to select. The return also keeps the limit above the
  // threshold in the biased branch, so span cannot be zero.
  if (curAmount >= curFloorLimit) return;

  if (curAmount < thresholdValue) {
    transTargetPercent = targetPercent;
  } else {
    // Biased selection: the percentage climbs from the target to the maximum target as the amount
    // goes from the threshold to the floor limit. In 64 bits, so the product cannot wrap.
    const int64_t span = static_cast<int64_t>(curFloorLimit - thresholdValue);  // at least 1 here
    const int64_t above = static_cast<int64_t>(curAmount - thresholdValue);
    // With target 20, maximum 60, threshold 1000 and limit 5000, an amount of 3000 gives 20 + 40 *
    // 2000 / 4000 = 40. The division drops any fraction.
    transTargetPercent = static_cast<int32_t>(
        targetPercent + static_cast<int64_t>(maxTargetPercent - targetPercent) * above / span);
  }

  uint8_t random[4];
  random_fill4(random, 0);
  // Scales one random byte to 0 to 99, so 0x80 gives 50. Zero is then raised to 1, so that a
  // target of 0 never selects a transaction, while a target of 99 or more always does.
  randomPercent = static_cast<uint16_t>((random[0] * 100u) >> 8);
  if (randomPercent == 0) randomPercent = 1;
  emv_log("randomPercent = %d", randomPercent);
  emv_log("transTargetPercent = %d", transTargetPercent);
  if (transTargetPercent >= randomPercent) setTagBit(*m_EmvData, TAG_95, TVR_RANDOM_ONLINE);
}

// False means that the exchange itself failed. A card that answers with another status word still
// gives true; nothing is stored, and velocityCheck judges by whether the tag is present.
bool TerminalRiskManage::getDataTag(uint8_t p1, uint8_t p2) {
  if (m_SmartCard == nullptr || m_SmartCard->getData(p1, p2) != 1) return false;
  if (m_SmartCard->m_Sw1 == 0x90 && m_SmartCard->m_Sw2 == 0x00) {
    storeGetDataTag(m_SmartCard->m_Resp, m_SmartCard->m_RespLen);
  }
  return true;
}

// Looks at the first data object only and keeps it only if it is one of the two counters. Anything
// else is dropped without an error.
void TerminalRiskManage::storeGetDataTag(const uint8_t* response, int length) {
  if (response == nullptr || length <= 0) return;
  TlvCursor cursor(response, static_cast<size_t>(length));
  TlvItem item;
  if (cursor.next(&item) != TlvStatus::Ok) return;
  int index;
  if (item.tag == kTagAtc) {
    index = TAG_9F36;
  } else if (item.tag == kTagLastOnlineAtc) {
    index = TAG_9F13;
  } else {
    return;
  }
  m_EmvData->putTagData(index, item.value, item.length);
}

// False is returned only after a failed card command, with the error already recorded. Without
// both offline limits from the card the check is skipped and counts as passed.
bool TerminalRiskManage::velocityCheck() {
  EMVDataControl& data = *m_EmvData;
  if (!data.isTagPresent(TAG_9F14) || !data.isTagPresent(TAG_9F23)) return true;
  lcol = tagFirstByte(data, TAG_9F14);
  ucol = tagFirstByte(data, TAG_9F23);

  if (!getDataTag(0x9F, 0x36) || !getDataTag(0x9F, 0x13)) {
    data.setProcessError(ERR_CARD_COMMAND);
    return false;
  }

  const bool haveAtc = data.isTagPresent(TAG_9F36) != 0;
  const bool haveLastOnline = data.isTagPresent(TAG_9F13) != 0;
  uint8_t bytes[2];
  // Read before the missing-data branch, because that branch still tests for a new card when only
  // 9F36 is absent.
  if (haveLastOnline) {
    readTagPrefix(data, TAG_9F13, bytes, 2);
    lastOnlineAtc = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  }
  // With either counter missing the offline count is unknown, so both limits are taken as
  // exceeded.
  if (!haveAtc || !haveLastOnline) {
    setTagBit(data, TAG_95, TVR_LCOL_EXCEEDED);
    setTagBit(data, TAG_95, TVR_UCOL_EXCEEDED);
    setTagBit(data, TAG_95, TVR_ICC_DATA_MISSING);
    if (haveLastOnline && lastOnlineAtc == 0) setTagBit(data, TAG_95, TVR_NEW_CARD);
    return true;
  }

  readTagPrefix(data, TAG_9F36, bytes, 2);
  atc = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  // A counter that has not moved past the last online one gives no usable difference, so both
  // limits are again taken as exceeded.
  if (atc <= lastOnlineAtc) {
    setTagBit(data, TAG_95, TVR_LCOL_EXCEEDED);
    setTagBit(data, TAG_95, TVR_UCOL_EXCEEDED);
  } else {
    // atc > lastOnlineAtc, so the difference is 1 to 65535 offline transactions.
    const unsigned offline = static_cast<unsigned>(atc - lastOnlineAtc);
    // With limits 3 and 5, counters 20 and 16 give 4 offline transactions and set the lower bit
    // only; 6 would set both, and 3 neither. The upper limit is tested only once the lower is
    // exceeded.
    if (offline > lcol) {
      setTagBit(data, TAG_95, TVR_LCOL_EXCEEDED);
      if (offline > ucol) setTagBit(data, TAG_95, TVR_UCOL_EXCEEDED);
    }
  }
  // A last online counter of zero marks a card that has not yet completed an online transaction.
  if (lastOnlineAtc == 0) setTagBit(data, TAG_95, TVR_NEW_CARD);
  return true;
}
