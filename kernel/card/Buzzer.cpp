#include "card/Buzzer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "common/KernelEnvironment.h"
#include "common/KernelLog.h"

const char* g_pDeviceName = "/dev/buzzer";

namespace {

int systemOpen(const char* path, int flags) { return ::open(path, flags); }
int systemIoctl(int fd, unsigned long request, unsigned long argument) {
  return ::ioctl(fd, request, argument);
}
int systemClose(int fd) { return ::close(fd); }

constexpr unsigned kErrorBeepCount = 3;
constexpr unsigned kErrorBeepMs = 100;
constexpr unsigned kErrorPauseMicros = 30000;
constexpr unsigned kRemoveCardMs = 200;

}  // namespace

// The table is handed out by reference, so a replaced entry stays in force for later beeps.
BuzzerDeviceOps& buzzerDeviceOps() {
  static BuzzerDeviceOps ops{systemOpen, systemIoctl, systemClose};
  return ops;
}

void buzzer_beep(unsigned tone, unsigned ms) {
  const BuzzerDeviceOps& device = buzzerDeviceOps();
  KernelEnvironment& env = kernelEnvironment();
  const char* path = g_pDeviceName;
  int fd = path != nullptr ? device.open(path, O_RDWR) : -1;
  if (fd < 0) {
    emv_log("beep open failed, open:%d", fd);
    return;
  }
  int ret = device.ioctl(fd, BUZZER_TONE_START, tone);
  if (ret < 0) emv_log("beep ioctl return:%d", ret);
  emv_log("buzzer_beep,beep~~~~~~~~~~");
  env.sleepMicros(ms * 1000U);
  device.ioctl(fd, BUZZER_TONE_STOP, 0);
  device.close(fd);
}

void beepRemoveCard() { buzzer_beep(BUZZER_TONE_REMOVE_CARD, kRemoveCardMs); }

void beepError() {
  // The pause also follows the last beep: 3 x (100 + 30) ms makes 390 ms.
  for (unsigned i = 0; i < kErrorBeepCount; ++i) {
    buzzer_beep(BUZZER_TONE_ERROR, kErrorBeepMs);
    kernelEnvironment().sleepMicros(kErrorPauseMicros);
  }
}
