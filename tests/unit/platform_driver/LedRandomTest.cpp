/*
 * Exercises the LED and random-number calls and compares them with the simulator's own view.
 * Random bytes come through a helper that opens, draws and closes, so whatever carries over
 * between two draws lives in the simulator and not in a handle. Failures are armed just before the
 * calls they should hit.
 */
#include "card/TerminalDriver.h"
#include "DriverTestSupport.h"

namespace drivertest {
namespace {

class LedRandomTest : public DriverTest {
 protected:
  int draw(Bytes& out, int n) {
    const int handle = hsm_open();
    if (handle < 0) return handle;
    out.assign(static_cast<size_t>(n), 0);
    const int r = hsm_get_random_number(out.data(), n);
    hsm_close(handle);
    return r;
  }
};

TEST_F(LedRandomTest, LedsFollowOnAndOffWhileOpen) {
  EXPECT_LT(led_on(1), 0);  // not open
  ASSERT_EQ(0, led_open());
  ASSERT_EQ(0, led_on(1));
  EXPECT_EQ(1, tvx_sim_led_on(1));
  EXPECT_EQ(0, tvx_sim_led_on(2));
  ASSERT_EQ(0, led_off(1));
  EXPECT_EQ(0, tvx_sim_led_on(1));
  EXPECT_LT(led_on(8), 0);
  EXPECT_EQ(0, led_close());
}

TEST_F(LedRandomTest, FixedRandomBytesCycleForReplay) {
  const Bytes sequence = hexBytes("0102030405");
  ASSERT_EQ(0, tvx_sim_random_fixed(sequence.data(), 5));
  Bytes out;
  ASSERT_EQ(4, draw(out, 4));
  EXPECT_EQ(hexBytes("01020304"), out);
  // Four of the five set bytes are used up, so this draw takes 05 and wraps to 01 02 03.
  ASSERT_EQ(4, draw(out, 4));
  EXPECT_EQ(hexBytes("05010203"), out);

  tvx_sim_random_os();
  Bytes first, second;
  ASSERT_EQ(16, draw(first, 16));
  ASSERT_EQ(16, draw(second, 16));
  EXPECT_NE(first, second);
}

TEST_F(LedRandomTest, TheRandomSourceCanFailAtOpenOrAtTheDraw) {
  Bytes out;
  ASSERT_EQ(0, tvx_sim_fail_next(TVX_SIM_OP_HSM_OPEN, 1, 0));
  EXPECT_LT(hsm_open(), 0);
  // A count of -1 keeps the failure armed for both draws; 0 clears it.
  ASSERT_EQ(0, tvx_sim_fail_next(TVX_SIM_OP_HSM_RANDOM, -1, 0));
  EXPECT_LT(draw(out, 4), 0);
  EXPECT_LT(draw(out, 4), 0);
  ASSERT_EQ(0, tvx_sim_fail_next(TVX_SIM_OP_HSM_RANDOM, 0, 0));
  EXPECT_EQ(4, draw(out, 4));
  uint8_t byte;
  EXPECT_LT(hsm_get_random_number(&byte, 1), 0);  // no open handle
  EXPECT_LT(hsm_close(12345), 0);
}

}  // namespace
}  // namespace drivertest
