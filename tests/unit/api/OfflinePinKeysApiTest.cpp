#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/KernelApi.h"
#include "steps/cvm/OfflinePinKeys.h"
#include "support/LogCapture.h"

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

// The key set in force: its 56 bytes, or empty when none is configured.
std::vector<uint8_t> keysInForce() {
  ScopedOfflinePinKeys keys;
  if (!keys.loaded()) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(&keys.keys());
  return std::vector<uint8_t>(bytes, bytes + sizeof(OfflinePinKeySet));
}

std::vector<uint8_t> otherKeySetBytes() {
  std::vector<uint8_t> bytes(56);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x11 * (i % 15 + 1));
  return bytes;
}

// A terminal-parameter list: 9F35 22, then DF7F with the given bytes (its length byte their count).
std::vector<uint8_t> listWithKeySet(const std::vector<uint8_t>& keySet, int lengthByte = -1) {
  std::vector<uint8_t> list = {0x9F, 0x35, 0x01, 0x22, 0xDF, 0x7F};
  list.push_back(static_cast<uint8_t>(lengthByte < 0 ? keySet.size() : lengthByte));
  list.insert(list.end(), keySet.begin(), keySet.end());
  return list;
}

int setByList(const std::vector<uint8_t>& list) {
  return emv_terminal_param_set_tlv(list.data(), static_cast<int>(list.size()));
}

int setByTag(const std::vector<uint8_t>& keySet, int length) {
  return emv_set_tag_data(0xDF7F, keySet.data(), length);
}

// Both ways a Java application has to give the key set: a terminal-parameter item and a tag set.
class OfflinePinKeySetting : public ::testing::Test {
 protected:
  void SetUp() override { emv_set_offline_pin_keys(nullptr, 0); }
  void TearDown() override { emv_set_offline_pin_keys(nullptr, 0); }
};

TEST_F(OfflinePinKeySetting, ATerminalParameterItemSetsReplacesAndRemovesTheSet) {
  const std::vector<uint8_t> first = keySetBytes();
  const std::vector<uint8_t> second = otherKeySetBytes();
  ASSERT_EQ(setByList(listWithKeySet(first)), 0);
  EXPECT_EQ(keysInForce(), first);
  ASSERT_EQ(setByList(listWithKeySet(second)), 0);
  EXPECT_EQ(keysInForce(), second) << "replaced";
  const std::vector<uint8_t> without = {0x9F, 0x35, 0x01, 0x22};
  ASSERT_EQ(setByList(without), 0);
  EXPECT_EQ(keysInForce(), second) << "a list without the item leaves the set in force";
  ASSERT_EQ(setByList(listWithKeySet({})), 0);
  EXPECT_TRUE(keysInForce().empty()) << "an empty item removes it";
}

TEST_F(OfflinePinKeySetting, ATagSetSetsReplacesAndRemovesTheSet) {
  const std::vector<uint8_t> first = keySetBytes();
  const std::vector<uint8_t> second = otherKeySetBytes();
  EXPECT_EQ(setByTag(first, 56), 56);
  EXPECT_EQ(keysInForce(), first);
  EXPECT_EQ(setByTag(second, 56), 56);
  EXPECT_EQ(keysInForce(), second);
  EXPECT_EQ(emv_set_tag_data(0xDF7F, nullptr, 0), 0);
  EXPECT_TRUE(keysInForce().empty());
  EXPECT_EQ(setByTag(first, 56), 56);
  EXPECT_EQ(setByTag(first, 0), 0) << "length 0 with bytes removes it too";
  EXPECT_TRUE(keysInForce().empty());
}

TEST_F(OfflinePinKeySetting, AnyOtherLengthIsRefusedAndChangesNothing) {
  const std::vector<uint8_t> inForce = keySetBytes();
  std::vector<uint8_t> longer = otherKeySetBytes();
  longer.resize(200, 0x77);
  struct Case {
    const char* what;
    int length;
  } const cases[] = {
      {"one byte", 1}, {"55 bytes", 55}, {"57 bytes", 57}, {"16 bytes", 16}, {"the 48 of three keys", 48},
      {"200 bytes", 200}, {"56 plus 64 KiB", 56 + 0x10000}, {"negative", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(setByTag(inForce, 56), 56);
    if (c.length >= 0 && c.length <= 200) {
      EXPECT_EQ(setByList(listWithKeySet(std::vector<uint8_t>(longer.begin(), longer.begin() + c.length))), -1);
      EXPECT_EQ(keysInForce(), inForce) << "item";
    }
    EXPECT_EQ(setByTag(longer, c.length), -1);
    EXPECT_EQ(keysInForce(), inForce) << "tag";
  }
  EXPECT_EQ(emv_set_tag_data(0xDF7F, nullptr, 56), -1) << "no bytes";
  EXPECT_EQ(keysInForce(), inForce);
}

TEST_F(OfflinePinKeySetting, ARefusedListKeepsTheOtherParametersAndTheSet) {
  const std::vector<uint8_t> inForce = keySetBytes();
  ASSERT_EQ(setByList(listWithKeySet(inForce)), 0);
  // A good key set in a list that is refused for another item is not taken either.
  std::vector<uint8_t> refused = listWithKeySet(otherKeySetBytes());
  refused.insert(refused.end(), {0x9F, 0x99, 0x01, 0x00});
  EXPECT_EQ(setByList(refused), -1);
  EXPECT_EQ(keysInForce(), inForce);
}

TEST_F(OfflinePinKeySetting, TheSetNeverEntersTheTagStoreNorTheLog) {
  const std::vector<uint8_t> bytes = keySetBytes();
  LogCapture log;
  ASSERT_EQ(setByList(listWithKeySet(bytes)), 0);
  ASSERT_EQ(setByTag(otherKeySetBytes(), 56), 56);
  ASSERT_EQ(setByList(listWithKeySet(bytes, 57)), -1);
  EXPECT_EQ(emv_is_tag_present(0xDF7F), -1) << "absent";
  std::vector<uint8_t> out(64, 0xEE);
  EXPECT_EQ(emv_get_tag_data(0xDF7F, out.data(), static_cast<int>(out.size())), -1);
  EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE)) << "nothing written";
  const std::vector<std::string> secrets = {"A0A1A2A3A4A5A6A7", "a0a1a2a3a4a5a6a7", "D0D1D2D3D4D5D6D7",
                                            "d0d1d2d3d4d5d6d7", "1122334455667788", "a0 a1 a2 a3",
                                            "A0 A1 A2 A3", "11 22 33 44"};
  for (const LogCapture::Record& record : log.records()) {
    for (const std::string& secret : secrets) {
      EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
    }
  }
}

}  // namespace
