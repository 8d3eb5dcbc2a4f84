/*
 * Captures what the hal_sys_* functions write to the Android log and compares priority, tag and
 * text record by record. Two generations of the functions are covered by the same tests:
 * EXPECT_OLDER and EXPECT_TAG select the expected behaviour.
 */
#include "common/HalLog.h"
#include "support/LogCapture.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr bool kOlder = EXPECT_OLDER != 0;

// Checks the tag of each record on the way, so that callers need to compare the texts alone.
std::vector<std::string> messages(const LogCapture& capture) {
  std::vector<std::string> out;
  for (const auto& r : capture.records()) {
    EXPECT_EQ(r.tag, EXPECT_TAG);
    out.push_back(r.message);
  }
  return out;
}

}  // namespace

TEST(HalLog, EachFunctionWritesItsPriorityAndTheGenerationsNewlineRecord) {
  struct Case {
    void (*log)(const char*, ...);
    int priority;
    bool newline;
  };
  const Case cases[] = {
      {hal_sys_info, ANDROID_LOG_INFO, kOlder},  // the newer hal_sys_info writes no "\n" record
      {hal_sys_error, ANDROID_LOG_ERROR, true},
      {hal_sys_warn, ANDROID_LOG_WARN, true},
      {hal_sys_debug, ANDROID_LOG_DEBUG, true},
  };
  for (const auto& c : cases) {
    LogCapture capture;
    c.log("value %d of %s", 7, "x");
    auto records = capture.records();
    // Must be an ASSERT: the lines below index into records, which would be read out of range if a
    // record were missing.
    ASSERT_EQ(records.size(), c.newline ? 2u : 1u) << "priority " << c.priority;
    EXPECT_EQ(records[0].message, "value 7 of x");
    EXPECT_EQ(records[0].priority, c.priority);
    EXPECT_EQ(records[0].tag, EXPECT_TAG);
    if (c.newline) {
      EXPECT_EQ(records[1].message, "\n");
      EXPECT_EQ(records[1].priority, c.priority);
    }
  }
}

TEST(HalLog, DumpWritesTitleThenEightBytesALine) {
  // The values 0x80 and above would print as FFFFFF80 and the like if they were widened as signed
  // chars, and the leading 0x00 shows that the dump does not stop at a zero.
  const unsigned char bytes[16] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x10, 0xAB, 0xCD,
                                   0xEF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
  const std::string title13 = "APDU: length = 13 [0xD]\r\n";
  struct Case {
    const char* title;
    unsigned length;
    std::vector<std::string> lines;  // expected messages, the older title's "\n" record included
  };
  std::vector<Case> cases = {
      {nullptr, 8, {"00 01 7F 80 FF 10 AB CD \n"}},
      {"APDU", 13, {title13, "00 01 7F 80 FF 10 AB CD \n", "EF 12 34 56 78 \n"}},
      {"APDU", 0, {"APDU: length = 0 [0x0]\r\n"}},
      {nullptr, 7, {"00 01 7F 80 FF 10 AB \n"}},
      {nullptr, 16, {"00 01 7F 80 FF 10 AB CD \n", "EF 12 34 56 78 9A BC DE \n"}},
  };
  for (auto& c : cases) {
    // The older generation writes a "\n" record right after the title, so a dump of 13 bytes gives
    // title, "\n", a line of eight bytes and a line of five. Cases without a title get no such
    // record.
    if (kOlder && c.title != nullptr) c.lines.insert(c.lines.begin() + 1, "\n");
    LogCapture capture;
    hal_sys_dump(c.title, bytes, c.length);
    EXPECT_EQ(messages(capture), c.lines) << "length " << c.length;
  }
}
