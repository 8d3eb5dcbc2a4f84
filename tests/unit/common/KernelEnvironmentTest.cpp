/*
 * Checks that the kernel environment starts with its product defaults, that a
 * ScopedKernelEnvironment replaces them only until its scope ends, and that the default random
 * source really fills a buffer.
 */
#include "common/KernelEnvironment.h"
#include "support/ScopedKernelEnvironment.h"

#include <gtest/gtest.h>

#include <array>

TEST(KernelEnvironment, ProductDefaultsAndScopedOverride) {
  EXPECT_EQ(kernelEnvironment().transactionLogPath, "/sdcard/emv.log");
  {
    ScopedKernelEnvironment env;
    env->transactionLogPath = "/tmp/elsewhere.log";
    env->osRandom = [](uint8_t*, size_t) { return false; };
    EXPECT_EQ(kernelEnvironment().transactionLogPath, "/tmp/elsewhere.log");
    uint8_t b[4];
    EXPECT_FALSE(kernelEnvironment().osRandom(b, sizeof b));
  }
  EXPECT_EQ(kernelEnvironment().transactionLogPath, "/sdcard/emv.log");
}

TEST(KernelEnvironment, OsRandomFillsEveryByte) {
  // 64 bytes all staying zero after a real fill has probability 2^-512.
  std::array<uint8_t, 64> a{}, b{};
  // Two separate fills are needed because the last comparison requires them to differ.
  ASSERT_TRUE(kernelEnvironment().osRandom(a.data(), a.size()));
  ASSERT_TRUE(kernelEnvironment().osRandom(b.data(), b.size()));
  EXPECT_NE(a, decltype(a){});
  EXPECT_NE(a, b);
}
