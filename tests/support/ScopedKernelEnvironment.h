#pragma once

#include "common/KernelEnvironment.h"

// Test-only: swaps the kernel's environment for the life of the object and restores it after.
//   ScopedKernelEnvironment env;
//   env->transactionLogPath = tempDir + "/emv.log";
class ScopedKernelEnvironment {
 public:
  ScopedKernelEnvironment() : saved_(kernelEnvironment()) {}
  ~ScopedKernelEnvironment() { kernelEnvironment() = saved_; }
  ScopedKernelEnvironment(const ScopedKernelEnvironment&) = delete;
  ScopedKernelEnvironment& operator=(const ScopedKernelEnvironment&) = delete;

  KernelEnvironment* operator->() { return &kernelEnvironment(); }

 private:
  KernelEnvironment saved_;
};
