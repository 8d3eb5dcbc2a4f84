#pragma once

// libChipKernel.so loaded as a kernel bridge loads it (dlopen from $PTS_BUILD_DIR/lib, RTLD_LOCAL)
// and the exports the end-to-end suites call, bound by name; a missing export is a test failure.
// For the suites that reach the kernel only through the shared library; those linked from the
// kernel's static libraries call the exports directly.

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/KernelStartup.h"

namespace e2e {

struct KernelExports {
  void* handle = nullptr;
  int (*kernelInitialize)(KernelCallback_Stru*) = nullptr;
  int (*signalInitialize)(SignalCallback_Stru*) = nullptr;
  int (*signalAttr)(int, int, int, int) = nullptr;
  int (*transInitialize)() = nullptr;
  int (*setKernelType)(uint8_t) = nullptr;
  int (*setTransType)(uint8_t) = nullptr;
  int (*setKernelAttr)(const uint8_t*, int) = nullptr;
  int (*setTransAmount)(const uint8_t*) = nullptr;
  int (*setOtherAmount)(const uint8_t*) = nullptr;
  int (*processNext)() = nullptr;
  int (*getCandidateList)(uint8_t*, int) = nullptr;
  int (*setCandidateListResult)(int) = nullptr;
  int (*getTagData)(int, uint8_t*, int) = nullptr;
  int (*setTagData)(int, const uint8_t*, int) = nullptr;
  int (*setDetData)(int, const uint8_t*, int) = nullptr;
  int (*stopProcess)() = nullptr;
  int (*setOnlineResult)(int, const uint8_t*, const uint8_t*, int) = nullptr;
  int (*isCccError)() = nullptr;
  int (*aidClear)() = nullptr;
  int (*aidAdd)(const uint8_t*, int) = nullptr;
  int (*contactlessAidClear)() = nullptr;
  int (*contactlessAidAdd)(const uint8_t*, int) = nullptr;
  int (*terminalParamSetTlv)(const uint8_t*, int) = nullptr;
  int (*terminalParamSet2)(const uint8_t*, int) = nullptr;
  int (*tornTransFileClear)(int) = nullptr;
  int (*setDrl)(const uint8_t*, unsigned) = nullptr;
  int (*capkClear)() = nullptr;
  int (*capkAdd)(const uint8_t*, int) = nullptr;
  int (*pseudoTrack2)(uint8_t*, int) = nullptr;
  int (*pseudoTrack1)(uint8_t*, int) = nullptr;
  int (*setOnlinePinEntered)(int) = nullptr;
  int (*isNeedSignature)() = nullptr;
  int (*openReader)(int) = nullptr;
  int (*closeReader)(int) = nullptr;

  // Loads the library and binds every export above; false (with a test failure) when it does not load.
  bool load();

  // A tag's value through emv_get_tag_data into a buffer of `capacity` bytes, as hex; "" when the
  // kernel gives nothing.
  std::string tagHex(int tagNumber, size_t capacity) const;
};

enum class Signals { Off, On };

// The library loaded once a process and initialized with the recorder's callbacks (with Signals::On
// also with its signal callback); a test failure on every call when that failed.
KernelExports& loadedKernel(Signals signals);

}  // namespace e2e
