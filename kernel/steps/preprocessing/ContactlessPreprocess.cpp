/*
 * Turns the authorised amount and the reader limits on the store into request bits of the TTQ.
 * preprocessQPBOC() first fills in default limits for two kernels, then rebuilds TTQ bytes 2 to 4,
 * and then takes one of three ways: a forced payWave cash request, a forced online request, or the
 * limit checks. The limit checks depend on TTQ byte 1, which is read but not reset here, so it has
 * to be set before the call. A refusal returns before 9F66 is written, so the tag keeps whatever
 * it held before, while data->ttq has already changed.
 */
#include "steps/preprocessing/ContactlessPreprocess.h"

#include <cstring>

#include "common/KernelLog.h"
#include "steps/preprocessing/PreprocessAmounts.h"
#include "store/Conversions.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

namespace {

// Amounts are 12 BCD digits in six bytes, most significant first, so memcmp orders them as
// numbers. All nines is the highest value, which leaves the CVM comparison true for that one
// amount alone.
constexpr uint8_t kNoCvmLimit[6] = {0x99, 0x99, 0x99, 0x99, 0x99, 0x99};
// The digits 000000000100, that is 1.00 in a currency with two decimals.
constexpr uint8_t kOneUnit[6] = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
constexpr uint8_t kZeroAmount[6] = {};

// Kernel attribute: payWave asks for an online cryptogram and a CVM on cash and cashback.
constexpr int KERNEL_ATTR_C3_CASH_ONLINE = 0x0010;

// Parameter values of status check (EF01) and zero check (EF02).
constexpr uint8_t kStatusCheckOn = 1;
constexpr uint8_t kZeroCheckOnline = 1;
constexpr uint8_t kZeroCheckRefuse = 2;
constexpr uint8_t kCdcvmOn = 1;

// TTQ byte 2 bit 0x20 as payWave sends it, byte 4 bit 0x80 as qPBOC sends it.
constexpr uint8_t kTtq2PayWave = 0x20;
constexpr uint8_t kTtq4Qpboc = 0x80;

uint8_t& ttqByte(EMVDataControl* data, int code) { return data->ttq[bitCodeByte(code)]; }

void setTtqBits(EMVDataControl* data, int code) { ttqByte(data, code) |= bitCodeMask(code); }

bool ttqBit(const EMVDataControl* data, int code) {
  return (data->ttq[bitCodeByte(code)] & bitCodeMask(code)) != 0;
}

// For other kernels the error code stays untouched, so callers need no kernel test of their own.
void setQpbocError(EMVDataControl* data, uint8_t reason) {
  if (data->kernelID != K7_CUP) return;
  data->qpbocErrorCode[0] = 0xF0;
  data->qpbocErrorCode[1] = reason;
}

// D-PAS and the application's own request take the reader limits from the terminal defaults, as no
// AID entry has been chosen for them.
void defaultReaderLimits(EMVDataControl* data) {
  const TerminalParams& tp = data->termParams;
  if (tp.defaultContactlessLimitEnable == 1) {
    std::memcpy(data->contactlessLimit, tp.defaultContactlessLimit, 6);
    data->contactLessLimitEnable = 1;
  } else {
    data->contactLessLimitEnable = 0;
  }
  if (tp.defaultContactlessFloorLimitEnable == 1) {
    std::memcpy(data->contactlessFloorLimit, tp.defaultContactlessFloorLimit, 6);
    data->contactlessFloorLimitEnable = 1;
  } else if (tp.floorLimitPresent != 0) {
    // The terminal floor limit is a binary number while the checks compare BCD, so it is
    // converted: 00 00 27 10 is 10000 and becomes 00 00 00 01 00 00.
    const uint32_t floorLimit = be_bytes_to_uint(tp.floorLimit, 4);
    int_to_bcd(data->contactlessFloorLimit, 6, &floorLimit);
    data->contactlessFloorLimitEnable = 1;
  } else {
    data->contactlessFloorLimitEnable = 0;
  }
  if (tp.defaultCvmLimitEnable == 1) {
    std::memcpy(data->cvmLimit, tp.defaultCvmLimit, 6);
  } else {
    // The CVM check has no enable flag to switch off, so "no limit" is expressed through the value
    // itself.
    std::memcpy(data->cvmLimit, kNoCvmLimit, 6);
  }
}

// payWave cash (9C 01) or cashback (9C 00 with an amount other); an absent or malformed 9C is
// neither.
bool payWaveCashOrCashback(const EMVDataControl* data) {
  // Testing for a length of one first means the read below fills exactly the one byte of type.
  if (data->kernelID != K3_VISA || data->getTagLength(TAG_9C) != 1) return false;
  uint8_t type = 0;
  data->getTagData(TAG_9C, &type, 1);
  return type == 0x01 || (type == 0x00 && data->isTagPresent(TAG_9F03));
}

// The limit checks of a reader that supports qPBOC / payWave (TTQ byte 1 bit 0x20); 0 go on, or the
// refusal.
int checkReaderLimits(EMVDataControl* data, const uint8_t amount[6]) {
  const TerminalParams& tp = data->termParams;
  // Reaching the limit already refuses: with a limit of 00 00 00 05 00 00, an amount of 500.00
  // returns -1 and 499.99 goes on.
  if (data->contactLessLimitEnable != 0 && std::memcmp(amount, data->contactlessLimit, 6) >= 0) {
    setQpbocError(data, 0x01);
    emv_log("contactLessLimit exceed");
    return -1;
  }

  emv_log("Check contactlessFloorLimit, contactlessFloorLimitEnable = %d", data->contactlessFloorLimitEnable);
  // Unlike the transaction limit, an amount equal to the floor limit still passes. The status and
  // zero checks hang on this condition as else branches, so they run just when the floor limit is
  // disabled or not exceeded.
  if (data->contactlessFloorLimitEnable != 0 && std::memcmp(amount, data->contactlessFloorLimit, 6) > 0) {
    emv_log("contactlessFloorLimit Overed");
    // An offline-only reader cannot meet a request for an online cryptogram, so the transaction is
    // refused instead of setting the bit.
    if (ttqBit(data, TTQ_OFFLINE_ONLY)) {
      setQpbocError(data, 0x03);
      emv_log("floor limit exceed, tag9F66 Onlinesupport bit != 0");
      return -3;
    }
    setTtqBits(data, TTQ_ONLINE_CRYPTOGRAM_REQUIRED);
    data->floorLimitExceeded = 1;
    emv_log("ttq[1] %02x", data->ttq[1]);
  } else if (tp.statusCheckSupport == kStatusCheckOn && std::memcmp(amount, kOneUnit, 6) == 0) {
    setTtqBits(data, TTQ_ONLINE_CRYPTOGRAM_REQUIRED);
  } else if (std::memcmp(amount, kZeroAmount, 6) == 0) {
    const uint8_t zeroCheck = tp.zeroCheckSupport;
    if (zeroCheck == kZeroCheckRefuse) {
      setQpbocError(data, 0x02);
      emv_log("zero check falied");
      return -2;
    }
    // A zeroCheck of 0 means no action for other kernels, but D-PAS treats it like the online
    // setting.
    if (zeroCheck == kZeroCheckOnline || (zeroCheck == 0 && data->kernelID == K6_DPAS)) {
      if (ttqBit(data, TTQ_OFFLINE_ONLY)) {
        setQpbocError(data, 0x02);
        emv_log("tag9F66 Onlinesupport bit != 0");
        return -2;
      }
      setTtqBits(data, TTQ_ONLINE_CRYPTOGRAM_REQUIRED);
    }
  }

  // Reached after every outcome above that is not a refusal, so the online and CVM requests can
  // both be set. An amount equal to the limit asks for a CVM.
  if (std::memcmp(amount, data->cvmLimit, 6) >= 0) setTtqBits(data, TTQ_CVM_REQUIRED);
  return 0;
}

}  // namespace

int preprocessQPBOC(EMVDataControl* data) {
  const int kernelId = data->kernelID;
  // Has to come before the checks and the log lines, which read these fields. Other kernels use
  // the limits already on the store.
  if (kernelId == K6_DPAS || kernelId == K0_CONTACT) defaultReaderLimits(data);

  uint8_t amount[6];
  authorisedAmountBcd(data, amount);

  // These bytes are assigned, not ORed, so request bits left by an earlier run are dropped before
  // new ones are set.
  data->ttq[1] = kernelId == K3_VISA ? kTtq2PayWave : 0x00;
  data->ttq[2] = data->termParams.cdcvmSupport == kCdcvmOn ? bitCodeMask(TTQ_DEVICE_CVM_SUPPORTED) : 0x00;
  data->ttq[3] = kernelId == K7_CUP ? kTtq4Qpboc : 0x00;

  log_hex("preprocessQPBOC, ttq:", data->ttq, 4);
  log_hex("amount:", amount, 6);
  log_hex("contactlessLimit:", data->contactlessLimit, 6);
  log_hex("contactlessFloorLimit:", data->contactlessFloorLimit, 6);
  log_hex("cvmLimit:", data->cvmLimit, 6);

  // This branch and the next skip checkReaderLimits(), so neither the transaction limit nor the
  // zero check can refuse here.
  if (payWaveCashOrCashback(data) && data->testKernelAttr(KERNEL_ATTR_C3_CASH_ONLINE)) {
    emv_log("K3 force online the CASH or CASHBACK");
    setTtqBits(data, TTQ_ONLINE_CRYPTOGRAM_REQUIRED);
    setTtqBits(data, TTQ_CVM_REQUIRED);
  } else if (data->bForceOnline) {
    emv_log("forceonline");
    setTtqBits(data, TTQ_ONLINE_CRYPTOGRAM_REQUIRED);
  } else {
    emv_log("ttq[0] & 0x20=%02x", data->ttq[0] & bitCodeMask(TTQ_QPBOC_SUPPORTED));
    if (ttqBit(data, TTQ_QPBOC_SUPPORTED)) {
      const int refused = checkReaderLimits(data, amount);
      if (refused != 0) return refused;
    }
  }

  // For K2_MC the result stays in data->ttq and the tag is not written.
  if (kernelId != K2_MC) data->putTagData(TAG_9F66, data->ttq, 4);
  return 0;
}
