/*
 * Checks that the 56-byte key set handed to emv_set_offline_pin_keys is what a
 * ScopedOfflinePinKeys object then exposes, field by field. The set outlives the call that
 * installs it, so each test loads its own first and ends by passing null with length 0, which
 * removes it. A refused length returns -1 and leaves the earlier set loaded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/KernelApi.h"
#include "steps/OfflinePinKeys.h"

namespace {

// The values run from 0xA0 to 0xD7 without repeating, so a field copied from the wrong offset
// fails its comparison.
std::vector<uint8_t> keySetBytes() {
  std::vector<uint8_t> bytes(56);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
  return bytes;
}

TEST(OfflinePinKeysApi, TheApplicationsKeySetIsWhatOfflinePinLoads) {
  const std::vector<uint8_t> bytes = keySetBytes();
  ASSERT_EQ(emv_set_offline_pin_keys(bytes.data(), 56), 0);
  {
    ScopedOfflinePinKeys keys;
    ASSERT_TRUE(keys.loaded());
    EXPECT_EQ(std::memcmp(keys.keys().masterKey, bytes.data(), 16), 0);
    EXPECT_EQ(std::memcmp(keys.keys().userKey, bytes.data() + 16, 16), 0);
    EXPECT_EQ(std::memcmp(keys.keys().masterCheckValue, bytes.data() + 32, 16), 0);
    EXPECT_EQ(std::memcmp(keys.keys().pinBlockKey, bytes.data() + 48, 8), 0);
  }
  ASSERT_EQ(emv_set_offline_pin_keys(nullptr, 0), 0);
  ScopedOfflinePinKeys none;
  EXPECT_FALSE(none.loaded());
}

TEST(OfflinePinKeysApi, AnyOtherLengthIsRefusedAndKeepsTheSetInForce) {
  const std::vector<uint8_t> bytes = keySetBytes();
  ASSERT_EQ(emv_set_offline_pin_keys(bytes.data(), 56), 0);
  for (int length : {1, 55, 57, -1}) {
    EXPECT_EQ(emv_set_offline_pin_keys(bytes.data(), length), -1) << length;
  }
  ScopedOfflinePinKeys keys;
  EXPECT_TRUE(keys.loaded());
  emv_set_offline_pin_keys(nullptr, 0);
}

}  // namespace
