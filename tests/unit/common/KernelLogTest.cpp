/*
 * Checks the text and level of kernel log records by keeping a LogCapture alive while log_hex and
 * emv_log run.
 */
#include "common/KernelLog.h"
#include "support/LogCapture.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <thread>

TEST(KernelLog, HexLineHasLabelCountAndUpperCaseHex) {
  LogCapture capture;
  const uint8_t bytes[] = {0x00, 0x9f, 0x02, 0xAB};
  log_hex("SCS SEND", bytes, 4);
  // With length 0 a null pointer is accepted and still gives a record, with no digits after the
  // colon.
  log_hex("empty", nullptr, 0);

  auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].tag, "EMV");
  EXPECT_EQ(records[0].priority, ANDROID_LOG_DEBUG);
  EXPECT_EQ(records[0].message, "SCS SEND[4]:009F02AB");
  EXPECT_EQ(records[1].message, "empty[0]:");
}

TEST(KernelLog, CaptureSeesDebugRecordsFromEveryThread) {
  LogCapture capture;
  emv_log("main %d", 1);
  // The join ensures the worker has logged before the capture is searched.
  std::thread([] { emv_log("worker %s", "two"); }).join();
  EXPECT_TRUE(capture.contains("main 1"));
  EXPECT_TRUE(capture.contains("worker two"));
  EXPECT_EQ(capture.count("EMV"), 0u);  // the tag is not part of the message
}
