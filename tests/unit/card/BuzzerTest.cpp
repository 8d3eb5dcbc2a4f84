#include "card/Buzzer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/ScopedKernelEnvironment.h"

namespace {

// Every device call and sleep in order, as text.
std::vector<std::string> g_calls;
// What recordIoctl answers; a test sets it to -1 to play a device that refuses requests.
int g_ioctlResult = 0;
// No such descriptor is opened. Seeing 42 in the request and close lines proves that the result of
// open was passed on.
constexpr int kFakeFd = 42;

int recordOpen(const char* path, int flags) {
  // Flags other than exactly O_RDWR are recorded as a question mark, so a changed open mode fails
  // the comparison.
  g_calls.push_back("open " + std::string(path) + (flags == O_RDWR ? " rw" : " ?"));
  return kFakeFd;
}
int recordIoctl(int fd, unsigned long request, unsigned long argument) {
  char text[64];
  snprintf(text, sizeof text, "ioctl %d %lx %lu", fd, request, argument);
  g_calls.push_back(text);
  return g_ioctlResult;
}
int recordClose(int fd) {
  g_calls.push_back("close " + std::to_string(fd));
  return 0;
}
// Notes the pause without waiting, which keeps the tests fast and the durations exact.
void recordSleep(unsigned micros) { g_calls.push_back("sleep " + std::to_string(micros)); }

class Buzzer : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = buzzerDeviceOps();
    saved_name_ = g_pDeviceName;
    g_calls.clear();
    g_ioctlResult = 0;
    g_pDeviceName = "/test/buzzer";
    env_->sleepMicros = recordSleep;
  }
  void TearDown() override {
    buzzerDeviceOps() = saved_;
    g_pDeviceName = saved_name_;
  }
  void recordDevice() { buzzerDeviceOps() = BuzzerDeviceOps{recordOpen, recordIoctl, recordClose}; }

  ScopedKernelEnvironment env_;
  BuzzerDeviceOps saved_{};
  const char* saved_name_ = nullptr;
};

TEST_F(Buzzer, DeviceNameIsTheBuzzerDevice) { EXPECT_STREQ(saved_name_, "/dev/buzzer"); }

// The exported name is the path the buzzer opens, read at every beep.
TEST_F(Buzzer, OpensTheExportedDevicePath) {
  recordDevice();
  g_pDeviceName = "/test/another-buzzer";
  beepRemoveCard();
  ASSERT_FALSE(g_calls.empty());
  EXPECT_EQ(g_calls.front(), "open /test/another-buzzer rw");
}

TEST_F(Buzzer, RemoveCardToneStartsWaitsStopsAndCloses) {
  recordDevice();
  beepRemoveCard();
  const std::vector<std::string> expected = {"open /test/buzzer rw", "ioctl 42 40046100 2731", "sleep 200000",
                                             "ioctl 42 40046101 0", "close 42"};
  EXPECT_EQ(g_calls, expected);
}

TEST_F(Buzzer, ErrorToneIsThreeShortTonesWithPauses) {
  recordDevice();
  beepError();
  std::vector<std::string> expected;
  // Each round gives six lines, 18 in all; the pause of 30000 microseconds also follows the last
  // tone.
  for (int i = 0; i < 3; ++i) {
    for (const char* call : {"open /test/buzzer rw", "ioctl 42 40046100 2531", "sleep 100000",
                             "ioctl 42 40046101 0", "close 42", "sleep 30000"}) {
      expected.push_back(call);
    }
  }
  EXPECT_EQ(g_calls, expected);
}

TEST_F(Buzzer, FailingStartRequestStillPausesStopsAndCloses) {
  recordDevice();
  g_ioctlResult = -1;
  LogCapture capture;
  // The duration is given in milliseconds and slept in microseconds: 50 becomes 50000.
  buzzer_beep(2731, 50);
  EXPECT_TRUE(capture.contains("beep ioctl return:-1"));
  const std::vector<std::string> expected = {"open /test/buzzer rw", "ioctl 42 40046100 2731", "sleep 50000",
                                             "ioctl 42 40046101 0", "close 42"};
  EXPECT_EQ(g_calls, expected);
}

TEST_F(Buzzer, MissingDeviceOnlyLogsAndReturnsAtOnce) {
  const std::string missing = ::testing::TempDir() + "/no-such-dir/buzzer";
  g_pDeviceName = missing.c_str();
  LogCapture capture;
  beepRemoveCard();
  EXPECT_TRUE(g_calls.empty());  // no sleep at all
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].message, "beep open failed, open:-1");
}

TEST_F(Buzzer, RegularFileInPlaceOfTheDeviceRefusesTheRequestsButTheBeepCompletes) {
  char path[] = "/tmp/buzzer-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  g_pDeviceName = path;
  LogCapture capture;
  beepRemoveCard();
  EXPECT_TRUE(capture.contains("beep ioctl return:-1"));
  EXPECT_TRUE(capture.contains("buzzer_beep,beep~~~~~~~~~~"));
  const std::vector<std::string> expected = {"sleep 200000"};
  EXPECT_EQ(g_calls, expected);
  unlink(path);
}

}  // namespace
