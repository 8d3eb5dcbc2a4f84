// PayPass relay resistance over a scripted card whose answer to EXCHANGE RELAY RESISTANCE DATA takes
// a set processing time on a stand-in monotonic clock (the kernel's clock seam): the measured time,
// the retries, the TVR bits and the ends.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "RecordPayPassTestRig.h"
#include "support/ScopedKernelEnvironment.h"
#include "tolvexan_sim.h"

namespace {

using pptest::PayPassRig;
using Rule = PayPassRig::Rule;

uint64_t g_now = 0;  // microseconds
uint64_t fakeClock() { return g_now; }

void setBe16(uint8_t out[2], int value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}

// Terminal parameters as configured by default (DF8132..DF8137).
void defaultParameters(TerminalParams& tp) {
  setBe16(tp.minRRGracePeriod, 20);
  setBe16(tp.maxRRGracePeriod, 50);
  setBe16(tp.rrExpectedCapduTime, 18);
  setBe16(tp.rrExpectedRapduTime, 24);
  setBe16(tp.rrAccuracyThreshold, 300);
  tp.rrMismatchThreshold = 50;
}

std::string hex16(int v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return inittest::toHex(b, 2);
}

// The card's answer: device entropy, min and max processing time, transmission time.
std::string answer(int minTime, int maxTime, int deviceTime) {
  return "800A" "A1A2A3A4" + hex16(minTime) + hex16(maxTime) + hex16(deviceTime) + "9000";
}

struct Timing {
  std::vector<int> takes;  // time each exchange takes, in units of 100 microseconds
  size_t next = 0;
};

class RelayResistance : public ::testing::Test {
 protected:
  void SetUp() override { env_->monotonicMicros = fakeClock; }

  // A card that answers each exchange after the next time of `timing` (the last one repeats).
  bool present(PayPassRig& rig, const std::string& reply, Timing* timing) {
    defaultParameters(rig.data().termParams);
    return rig.present({{"80EA000004", reply, [timing]() {
                           const size_t i = timing->next < timing->takes.size() ? timing->next : timing->takes.size() - 1;
                           g_now += static_cast<uint64_t>(timing->takes[i]) * 100;
                           ++timing->next;
                         }}});
  }
  int exchanges(const PayPassRig& rig) const {
    int n = 0;
    for (const std::string& c : rig.commands()) n += c.rfind("80EA", 0) == 0 ? 1 : 0;
    return n;
  }

  ScopedKernelEnvironment env_;
};

TEST_F(RelayResistance, MeasuredTimeAndTheTvr) {
  struct Case {
    const char* name;
    std::vector<int> takes;
    int minTime, maxTime, deviceTime;
    int exchanges;
    int measured;
    bool timeLimits, threshold;
  };
  const Case cases[] = {
      // 40 - 18 - min(24, 10) = 12; 10 x 100 / 24 = 41 is below the mismatch threshold of 50.
      {"device time below half the expected", {40}, 0, 100, 10, 1, 12, false, true},
      // 12 x 100 / 24 = 50: within; 24 x 100 / 12 = 200.
      {"device time at the mismatch threshold", {40}, 0, 100, 12, 1, 10, false, false},
      {"device time just below it", {40}, 0, 100, 11, 1, 11, false, true},
      // minTime 15 with the grace period 20: the lower bound is 0.
      {"lower bound below zero", {18}, 15, 100, 24, 1, 0, false, false},
      // 200 - 18 - 24 = 158 above 10 + 50 each time: two retries, then the TVR bit.
      {"over the maximum three times", {200}, 0, 10, 24, 3, 158, true, false},
      {"over the maximum once, then within", {200, 40}, 0, 10, 24, 2, 0, false, false},
      // 400 - 42 = 358: within 400 + 50, but 358 - 0 is above the accuracy threshold of 300.
      {"accuracy threshold exceeded", {400}, 0, 400, 24, 1, 358, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    Timing timing{c.takes};
    ASSERT_TRUE(present(rig, answer(c.minTime, c.maxTime, c.deviceTime), &timing));
    EXPECT_EQ(rig.read().c2RelayResistance(), 1);
    EXPECT_EQ(exchanges(rig), c.exchanges);
    EXPECT_EQ(rig.data().c2RrRetryCount, c.exchanges - 1);
    EXPECT_EQ(rig.data().measuredRRPTime, c.measured);
    EXPECT_EQ(rig.data().testTagBits(TAG_95, TVR_RR_TIME_LIMITS_EXCEEDED) == TAG_BITS_ALL_SET, c.timeLimits);
    EXPECT_EQ(rig.data().testTagBits(TAG_95, TVR_RR_THRESHOLD_EXCEEDED) == TAG_BITS_ALL_SET, c.threshold);
    EXPECT_EQ(rig.data().testTagBits(TAG_95, TVR_RRP_PERFORMED), TAG_BITS_ALL_SET);
    // The values the card gave stay for the CDA check after GENERATE AC.
    EXPECT_EQ(inittest::toHex(rig.data().deviceRREntropy, 4), "A1A2A3A4");
    EXPECT_EQ(inittest::toHex(rig.data().minTimeRRA, 2), hex16(c.minTime));
    EXPECT_EQ(inittest::toHex(rig.data().maxTimeRRA, 2), hex16(c.maxTime));
    EXPECT_EQ(inittest::toHex(rig.data().deviceTransmissionTimeRRRAPDU, 2), hex16(c.deviceTime));
    // The entropy of the last command is the unpredictable number.
    const std::string last = rig.commands().back();
    EXPECT_EQ(last.substr(10, 8), rig.tag(TAG_9F37));
    EXPECT_EQ(inittest::toHex(rig.data().terminalRREntropy, 4), rig.tag(TAG_9F37));
  }
}

TEST_F(RelayResistance, ZeroTransmissionTimesCountAsOutsideTheThreshold) {
  struct Case {
    const char* name;
    int deviceTime;
    int expectedRapdu;
  };
  const Case cases[] = {{"device time 0", 0, 24}, {"expected time 0", 12, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    Timing timing{{40}};
    ASSERT_TRUE(present(rig, answer(0, 100, c.deviceTime), &timing));
    setBe16(rig.data().termParams.rrExpectedRapduTime, c.expectedRapdu);
    EXPECT_EQ(rig.read().c2RelayResistance(), 1);
    EXPECT_EQ(rig.data().testTagBits(TAG_95, TVR_RR_THRESHOLD_EXCEEDED), TAG_BITS_ALL_SET);
  }
}

TEST_F(RelayResistance, RefusedAnswersEndTheTransaction) {
  struct Case {
    const char* name;
    std::string reply;
    int takes;
    int info;
    const char* error;  // DF8115 at the outcome
  };
  const Case cases[] = {
      {"status word", "6985", 40, ERR_RELAY_RESISTANCE, "00030069851C"},
      {"nine data bytes", "800AA1A2A3A4000000640A" "9000", 40, ERR_RELAY_RESISTANCE, "00040000001C"},
      {"wrong template", "810AA1A2A3A400000064000A" "9000", 40, ERR_RELAY_RESISTANCE, "00040000001C"},
      // 20 - 18 - 10 below 0 gives 0, below max(0, 50 - 20) = 30.
      {"faster than the card's minimum", answer(50, 100, 10), 20, ERR_GPO_FAILED, "00060000001C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    Timing timing{{c.takes}};
    ASSERT_TRUE(present(rig, c.reply, &timing));
    EXPECT_EQ(rig.read().c2RelayResistance(), 0);
    EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
    EXPECT_EQ(rig.info(), c.info);
    ASSERT_EQ(rig.outcomes().size(), 1u);
    EXPECT_EQ(rig.outcomes()[0].error, c.error);
    EXPECT_EQ(rig.outcomes()[0].outcome.substr(0, 2), "40");
  }
}

TEST_F(RelayResistance, ExchangeFailureEndsWithTryAgain) {
  PayPassRig rig;
  Timing timing{{40}};
  ASSERT_TRUE(present(rig, answer(0, 100, 24), &timing));
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACTLESS_TRANSMIT, 1, TVX_SIM_RESULT_IO_ERROR), 0);
  EXPECT_EQ(rig.read().c2RelayResistance(), 0);
  EXPECT_EQ(rig.info(), ERR_TRY_AGAIN);
  ASSERT_EQ(rig.outcomes().size(), 1u);
  EXPECT_EQ(rig.outcomes()[0].outcome.substr(0, 4), "4010");
  SmartCard::detachAllowed = 1;
}

// The reading runs the protocol only when the card offers it and the kernel configuration allows it.
TEST_F(RelayResistance, TheReadingRunsItWhenCardAndConfigurationAgree) {
  struct Case {
    const char* aip;
    uint8_t configuration;
    bool performed;
  };
  const Case cases[] = {{"1881", 0x10, true}, {"1881", 0x00, false}, {"1880", 0x10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.aip) + " " + std::to_string(c.configuration));
    PayPassRig rig;
    defaultParameters(rig.data().termParams);
    ASSERT_TRUE(rig.present({{"80EA000004", answer(0, 100, 24), []() { g_now += 4000; }},
                             {pptest::readRecordCommand(2, 1), "7010" "5A0854133300890101365F24033012319000", nullptr}}));
    rig.setTag(TAG_82, c.aip);
    rig.data().c2KernelConfiguration = c.configuration;
    rig.setTag(TAG_94, "10010100");
    rig.read().c2ReadApplicationData();
    EXPECT_EQ(exchanges(rig), c.performed ? 1 : 0);
    EXPECT_EQ(rig.data().testTagBits(TAG_95, TVR_RRP_PERFORMED) == TAG_BITS_ALL_SET, c.performed);
    EXPECT_EQ(rig.data().testTagBits(TAG_95, TVR_RRP_NOT_PERFORMED) == TAG_BITS_ALL_SET, !c.performed);
  }
}

}  // namespace
