#pragma once

// The fixture of a suite that drives libChipKernel.so through its exports: the library loaded and
// initialized once, the stand-in driver and the recorder emptied before each test, and after it
// the readers closed and the stand-in emptied again.

#include <gtest/gtest.h>

#include "e2e/support/KernelExports.h"

namespace e2e {

class KernelSoTest : public ::testing::Test {
 protected:
  // signals: whether the application registers its signal callback (PayPass suites do).
  explicit KernelSoTest(Signals signals) : signals_(signals) {}

  void SetUp() override;
  void TearDown() override;

 private:
  Signals signals_;
};

}  // namespace e2e
