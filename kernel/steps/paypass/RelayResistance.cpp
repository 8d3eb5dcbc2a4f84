// PayPass relay resistance (EMV contactless kernel C-2, states SR1): EXCHANGE RELAY RESISTANCE DATA
// timed with a monotonic wall clock and judged against the terminal's relay resistance parameters
// (units of 100 microseconds). Processor time would not do: the wait for the card is what a relay
// lengthens, and a process waiting for the card uses next to no processor time.

#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelEnvironment.h"
#include "common/KernelLog.h"
#include "steps/shared/GpoOutcomeCodes.h"
#include "steps/shared/PayPassReadInternal.h"
#include "steps/records/ReadApplicationData.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/RandomNumbers.h"

using namespace paypassread;

namespace {

// Two repetitions, so three exchanges at most; c2RrRetryCount counts them.
constexpr int kMaxRetries = 2;
constexpr int kResponseLength = 12;

// Reads a big-endian 16-bit time: 01 2C is 300, which is 30 milliseconds.
long long be16(const uint8_t bytes[2]) { return static_cast<long long>(bytes[0]) << 8 | bytes[1]; }

long long positive(long long value) { return value > 0 ? value : 0; }

// The entropy also becomes the Unpredictable Number 9F37, so the later commands use the value of
// the last exchange.
void storeEntropy(EMVDataControl* data, const uint8_t entropy[4]) {
  std::memcpy(data->terminalRREntropy, entropy, 4);
  data->putTagData(TAG_9F37, entropy, 4);
}

}  // namespace

// Expects 80 0A and ten bytes: entropy (4), minimum time (2), maximum time (2) and transmission
// time (2). A wrong format returns 1 before anything is stored.
int ReadApplicationData::checkExchangeRRData(const uint8_t* response, int length) {
  if (response == nullptr || length != kResponseLength || response[0] != 0x80 || response[1] != 0x0A) return 1;
  EMVDataControl* data = m_EmvData;
  std::memcpy(data->deviceRREntropy, response + 2, 4);
  std::memcpy(data->minTimeRRA, response + 6, 2);
  std::memcpy(data->maxTimeRRA, response + 8, 2);
  std::memcpy(data->deviceTransmissionTimeRRRAPDU, response + 10, 2);
  return 0;
}

// Returns 1 when the transaction may go on, possibly with TVR bits set, and 0 after the failure
// has been reported. An exchange that took too long is repeated by calling itself with fresh
// entropy.
int ReadApplicationData::c2RelayResistance() {
  EMVDataControl* data = m_EmvData;
  SmartCard* card = m_SmartCard;
  const TerminalParams& tp = data->termParams;

  uint8_t entropy[4];
  random_fill4(entropy, data->c2RrRetryCount + 1);
  storeEntropy(data, entropy);

  uint64_t (*const monotonicMicros)() = kernelEnvironment().monotonicMicros;
  // Nothing may come between the two clock readings but the exchange itself, as any other work
  // would count as card time.
  const uint64_t before = monotonicMicros();
  const int sent = card->exchangeRelayResistanceData(data->terminalRREntropy, 4);
  const uint64_t after = monotonicMicros();

  if (sent == 0) {
    c2ExchangeFailedEnd();
    return 0;
  }
  if (card->m_Sw1 != 0x90 || card->m_Sw2 != 0x00) {
    c2TryAnotherCard(L2_STATUS_BYTES, true);
    data->setProcessError(ERR_RELAY_RESISTANCE);
    return 0;
  }
  if (checkExchangeRRData(card->m_Resp, card->m_RespLen) != 0) {
    emv_log("SR1.16, checkExchangeRRData Error");
    c2TryAnotherCard(L2_PARSING_ERROR, false);
    data->setProcessError(ERR_RELAY_RESISTANCE);
    return 0;
  }

  emv_log("SR1.18");
  const uint64_t elapsed = after >= before ? after - before : 0;
  const uint64_t hundreds = elapsed / 100;
  const long long timeTaken = hundreds > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<long long>(hundreds);
  const long long expectedCapdu = be16(tp.rrExpectedCapduTime);
  const long long expectedRapdu = be16(tp.rrExpectedRapduTime);
  const long long deviceRapdu = be16(data->deviceTransmissionTimeRRRAPDU);
  const long long minTime = be16(data->minTimeRRA);
  const long long maxTime = be16(data->maxTimeRRA);
  const long long minGrace = be16(tp.minRRGracePeriod);
  const long long maxGrace = be16(tp.maxRRGracePeriod);
  // The smaller of the two response times is deducted, so a card that states a long one cannot
  // shorten the measured time. With 25000 microseconds taken, 18 expected for the command, 24 for
  // the response and 30 stated by the card, the result is 250 - 18 - 24 = 208.
  const long long measured =
      positive(timeTaken - expectedCapdu - (expectedRapdu < deviceRapdu ? expectedRapdu : deviceRapdu));
  emv_log("SR1.18, TimeTaken[%ld], RRPrExpectedCAPDU[%ld], RRPrExpectedRAPDU[%ld], measuredRRPTime[%ld]",
          static_cast<long>(timeTaken), static_cast<long>(expectedCapdu), static_cast<long>(expectedRapdu),
          static_cast<long>(measured));
  emv_log("lMinTimeRRA[%ld], lRRPrMinGrace[%ld]", static_cast<long>(minTime), static_cast<long>(minGrace));

  // An answer faster than the card's own minimum ends the transaction. A minimum of 50 with a
  // grace of 20 allows anything from 30 up; a grace above the minimum disables the test.
  if (measured < positive(minTime - minGrace)) {
    emv_log("SR1.20, measured RRP time < min time");
    c2TryAnotherCard(L2_CARD_DATA_ERROR, false);
    data->setProcessError(ERR_GPO_FAILED);
    return 0;
  }
  data->measuredRRPTime = measured > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(measured);

  const bool overMaximum = measured > maxTime + maxGrace;
  if (overMaximum && data->c2RrRetryCount < kMaxRetries) {
    emv_log("SR1.23");
    random_fill4(entropy, 0);
    storeEntropy(data, entropy);
    data->c2RrRetryCount = static_cast<uint8_t>(data->c2RrRetryCount + 1);
    return c2RelayResistance();
  }

  emv_log("SR1.28");
  // Still too slow after the repetitions: this does not end the transaction but leaves a TVR bit
  // for the terminal action analysis.
  if (overMaximum) {
    emv_log("SR1.29");
    data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_RR_TIME_LIMITS_EXCEEDED);
  }
  emv_log("SR1.30");
  // The threshold is a percentage tested in both directions. With 24 expected and 30 stated, the
  // ratios are 3000 / 24 = 125 and 2400 / 30 = 80, so a threshold of 80 passes and 81 does not.
  const long long mismatch = tp.rrMismatchThreshold;
  const long long accuracy = be16(tp.rrAccuracyThreshold);
  // A transmission time of 0 on either side cannot be compared and counts as outside the threshold.
  const bool within = deviceRapdu != 0 && expectedRapdu != 0 && deviceRapdu * 100 / expectedRapdu >= mismatch &&
                      expectedRapdu * 100 / deviceRapdu >= mismatch && positive(measured - minTime) <= accuracy;
  if (!within) {
    emv_log("SR1.31");
    data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_RR_THRESHOLD_EXCEEDED);
  }
  data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_RRP_PERFORMED);
  return 1;
}
