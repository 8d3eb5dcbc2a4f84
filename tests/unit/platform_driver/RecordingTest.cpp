#include "card/TerminalDriver.h"
#include "DriverTestSupport.h"

namespace drivertest {
namespace {

void ignoreEvent(void*, int, int) {}

class RecordingTest : public DriverTest {};

TEST_F(RecordingTest, EveryCallIsALineWithItsArgumentsResultAndOutputs) {
  const int handle = smart_card_open(0, ignoreEvent, nullptr);
  ASSERT_EQ(0, tvx::sim::insertContactCard(0, makeCard()));
  // Waiting here puts the callback line before the power-on line; without it their order would be
  // open.
  ASSERT_EQ(0, tvx_sim_wait_idle(2000));
  uint8_t atr[128];
  int atrLength = sizeof atr;
  ASSERT_GE(smart_card_power_on(handle, atr, &atrLength, nullptr), 0);
  const Bytes command = hexBytes("00B2010C00");
  uint8_t response[258];
  int length = sizeof response;
  ASSERT_GE(smart_card_transmit(handle, command.data(), 5, response, &length), 0);

  const std::string h = std::to_string(handle);
  // The handle is the only part that varies. In the power-on and transmit lines, 128 and 258 are
  // the capacities passed in, while atr and response show only the bytes returned.
  const std::vector<std::string> expected = {
      "smart_card_open(0, fn, null) = " + h,
      "callback smart_card(null, 0, 0)",
      "smart_card_power_on(" + h + ", ptr, 128, null) = 0 atr=3BE90000813180FE45545658534D4341520D",
      "smart_card_transmit(" + h + ", 00B2010C00, 5, 258) = 0 response=70035A01239000",
  };
  EXPECT_EQ(expected, tvx::sim::records());
}

TEST_F(RecordingTest, VerifyDataIsWithheld) {
  const int handle = smart_card_open(0, ignoreEvent, nullptr);
  ASSERT_EQ(0, tvx::sim::insertContactCard(0, makeCard()));
  uint8_t atr[128];
  int atrLength = sizeof atr;
  ASSERT_GE(smart_card_power_on(handle, atr, &atrLength, nullptr), 0);
  ASSERT_EQ(0, tvx_sim_wait_idle(2000));  // the insertion callback is recorded before the clear
  tvx_sim_record_clear();
  // Five header bytes and eight data bytes make 13. The record keeps the header, so the command
  // can still be recognised, and replaces the data by its length.
  const Bytes verify = hexBytes("0020008008241234FFFFFFFFFF");
  uint8_t response[258];
  int length = sizeof response;
  smart_card_transmit(handle, verify.data(), static_cast<int>(verify.size()), response, &length);
  const std::vector<std::string> lines = tvx::sim::records();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("smart_card_transmit(" + std::to_string(handle) + ", 0020008008<8 bytes withheld>, 13, 258) = 0 response=6D00",
            lines[0]);
}

TEST_F(RecordingTest, ClearEmptiesAndDisabledRecordsNothing) {
  smart_card_query_presence(0);
  EXPECT_EQ(1, tvx_sim_record_count());
  tvx_sim_record_clear();
  EXPECT_EQ(0, tvx_sim_record_count());
  tvx_sim_record_enable(0);
  smart_card_query_presence(0);
  EXPECT_EQ(0, tvx_sim_record_count());
  tvx_sim_record_enable(1);
  smart_card_query_presence(1);
  ASSERT_EQ(1, tvx_sim_record_count());

  char small[8];
  const int full = tvx_sim_record_line(0, small, sizeof small);
  // The result is the full length of the line, 32, not the seven characters that fit before the
  // NUL.
  EXPECT_EQ(static_cast<int>(std::string("smart_card_query_presence(1) = 0").size()), full);
  EXPECT_STREQ("smart_c", small);  // truncated, terminated
  EXPECT_EQ(-1, tvx_sim_record_line(1, small, sizeof small));
}

TEST_F(RecordingTest, ResetForgetsHandlesAndCardsAndClearsTheRecord) {
  const int handle = smart_card_open(0, ignoreEvent, nullptr);
  ASSERT_EQ(0, tvx::sim::insertContactCard(0, makeCard()));
  tvx_sim_reset();
  // Checked before the presence query, which would add a line of its own.
  EXPECT_EQ(0, tvx_sim_record_count());
  EXPECT_EQ(0, smart_card_query_presence(0));
  EXPECT_LT(smart_card_close(handle), 0);
}

}  // namespace
}  // namespace drivertest
