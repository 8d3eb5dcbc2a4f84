/*
 * Swipes cards through the simulator and checks the notice, the track bytes, the lengths and the
 * per-track errors. The notifier is a plain function, so it finds the running test's log through a
 * file-level pointer that SetUp sets and TearDown clears. SetUp also opens the reader. A notice
 * brings no track data; the tests fetch the tracks afterwards by index, counted from 0.
 */
#include "DriverTestSupport.h"
#include "tolvexan_driver_ext.h"

namespace drivertest {
namespace {

EventLog* swipeLog = nullptr;
void onSwipe(void* user) { swipeLog->add(Event{*static_cast<int*>(user), 0, {}, std::this_thread::get_id()}); }

const char kTrack1[] = "%B4000001234567899^STAND-IN/CARD^30121010000000000000?";
const char kTrack2[] = ";4000001234567899=30121010000000000000?";

class MagStripeTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    swipeLog = &log_;
    ASSERT_EQ(0, msr_open());
  }
  void TearDown() override {
    // Pending notices must finish before the pointer is cleared, or a late onSwipe would go
    // through null.
    tvx_sim_wait_idle(2000);
    swipeLog = nullptr;
    DriverTest::TearDown();
  }
  std::string track(int index, int capacity) {
    // The extra bytes hold 0xEE, so a write just past the capacity shows up.
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity) + 4, 0xEE);
    const int n = msr_get_track_data(index, buffer.data(), capacity);
    EXPECT_GE(n, 0);
    EXPECT_EQ(0xEE, buffer[static_cast<size_t>(capacity)]);  // nothing past the capacity
    return std::string(buffer.begin(), buffer.begin() + std::max(n, 0));
  }
  EventLog log_;
  int user_ = 42;
};

TEST_F(MagStripeTest, ASwipeNotifiesOnADriverThreadAndTheTracksReadBack) {
  ASSERT_EQ(0, msr_register_notifier(onSwipe, &user_));
  // The result is 1 with a notifier registered, 0 without one and -1 while the reader is closed.
  ASSERT_EQ(1, tvx_sim_msr_swipe(kTrack1, kTrack2, nullptr));
  ASSERT_TRUE(log_.waitFor(1));
  EXPECT_EQ(42, log_.events()[0].a);
  EXPECT_NE(std::this_thread::get_id(), log_.events()[0].thread);

  EXPECT_EQ(TVX_SIM_TRACK_OK, msr_get_track_error(0));
  // sizeof counts the terminating zero, which is not part of the track.
  EXPECT_EQ(static_cast<int>(sizeof kTrack1 - 1), msr_get_track_data_length(0));
  EXPECT_EQ(kTrack1, track(0, 128));
  EXPECT_EQ(kTrack2, track(1, 128));
  EXPECT_EQ(TVX_SIM_TRACK_NO_DATA, msr_get_track_error(2));
  EXPECT_EQ(0, msr_get_track_data_length(2));
  EXPECT_EQ(std::string(kTrack2, 10), track(1, 10));  // at most the capacity
  EXPECT_LT(msr_get_track_error(3), 0);
}

TEST_F(MagStripeTest, TrackErrorsAreReportedPerTrack) {
  const char* const tracks[3] = {kTrack1, kTrack2, nullptr};
  const int errors[3] = {TVX_SIM_TRACK_READ_ERROR, TVX_SIM_TRACK_OK, TVX_SIM_TRACK_NO_DATA};
  ASSERT_EQ(0, tvx_sim_msr_swipe_ex(tracks, errors));  // open, no notifier
  EXPECT_EQ(TVX_SIM_TRACK_READ_ERROR, msr_get_track_error(0));
  // A track with a read error has length 0, although its text was handed to the swipe.
  EXPECT_EQ(0, msr_get_track_data_length(0));
  EXPECT_EQ(TVX_SIM_TRACK_OK, msr_get_track_error(1));
}

TEST_F(MagStripeTest, NoNoticeAfterUnregisteringAndNoSwipeWhileClosed) {
  ASSERT_EQ(0, msr_register_notifier(onSwipe, &user_));
  ASSERT_EQ(0, msr_unregister_notifier());
  EXPECT_EQ(0, tvx_sim_msr_swipe(kTrack1, nullptr, nullptr));
  ASSERT_EQ(0, tvx_sim_wait_idle(2000));
  EXPECT_EQ(0u, log_.size());

  ASSERT_EQ(0, msr_close());
  EXPECT_EQ(-1, tvx_sim_msr_swipe(kTrack1, nullptr, nullptr));
  EXPECT_LT(msr_register_notifier(onSwipe, &user_), 0);
  EXPECT_LT(msr_get_track_data_length(0), 0);
}

TEST_F(MagStripeTest, InjectedOpenAndRegisterFailures) {
  ASSERT_EQ(0, tvx_sim_fail_next(TVX_SIM_OP_MSR_REGISTER, 1, 0));
  EXPECT_LT(msr_register_notifier(onSwipe, &user_), 0);
  EXPECT_EQ(0, msr_register_notifier(onSwipe, &user_));
  ASSERT_EQ(0, msr_close());
  // The last argument is the result to return, here -9; the registration above passes 0 and
  // expects just some negative value.
  ASSERT_EQ(0, tvx_sim_fail_next(TVX_SIM_OP_MSR_OPEN, 1, -9));
  EXPECT_EQ(-9, msr_open());
}

}  // namespace
}  // namespace drivertest
