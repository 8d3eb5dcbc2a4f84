// Dynamic reader limits: the enable byte, whole entries by their byte offsets, and the refusals.

#include <gtest/gtest.h>

#include <cstring>

#include "StoreTestSupport.h"
#include "params/DynamicReaderLimits.h"

namespace {

// One 41-byte entry as the application passes it (offsets: 0 present, 1-16 program id, 17 its
// length, 18 status check, 19 zero check, 20 limit enable, 21-26 limit, 27 floor enable, 28-33
// floor limit, 34 CVM enable, 35-40 CVM limit).
Bytes entry(uint8_t marker, uint8_t programIdLength = 4) {
  Bytes e(41, 0);
  e[0] = 1;
  e[1] = 0xA0;
  e[2] = marker;
  e[17] = programIdLength;
  e[18] = 1;
  e[19] = 2;
  e[20] = 1;
  e[26] = marker;  // contactless limit 00 .. marker
  e[27] = 1;
  e[33] = marker;
  e[34] = 1;
  e[40] = marker;
  return e;
}

class DynamicReaderLimits : public StoreTest {
 protected:
  int load(const Bytes& bytes) {
    return loadDynamicReaderLimits(store.get(), bytes.data(), static_cast<unsigned>(bytes.size()));
  }
};

TEST_F(DynamicReaderLimits, EntriesAreReadFieldByField) {
  ASSERT_EQ(load(cat({hex("01"), entry(0x11), entry(0x22)})), 0);
  EXPECT_EQ(store->drlEnable, 1);
  const DrlEntry& first = store->drlList[0];
  EXPECT_EQ(first.present, 1);
  EXPECT_EQ(first.programID[0], 0xA0);
  EXPECT_EQ(first.programID[1], 0x11);
  EXPECT_EQ(first.programIDlen, 4);
  EXPECT_EQ(first.statusCheck, 1);
  EXPECT_EQ(first.zeroCheck, 2);
  EXPECT_EQ(first.contactLessLimitEnable, 1);
  EXPECT_EQ(field(first.contactlessLimit), hex("000000000011"));
  EXPECT_EQ(first.contactLessFloorLimitEnable, 1);
  EXPECT_EQ(field(first.contactlessFloorLimit), hex("000000000011"));
  EXPECT_EQ(first.cvmLimitEnable, 1);
  EXPECT_EQ(field(first.cvmLimit), hex("000000000011"));
  EXPECT_EQ(field(store->drlList[1].cvmLimit), hex("000000000022"));
  // Entries 3 and 4 are cleared.
  const DrlEntry zero{};
  EXPECT_EQ(std::memcmp(&store->drlList[2], &zero, sizeof(zero)), 0);
  EXPECT_EQ(std::memcmp(&store->drlList[3], &zero, sizeof(zero)), 0);
}

TEST_F(DynamicReaderLimits, LengthsWhileEnabling) {
  struct Case {
    unsigned entries;
    int extraBytes;
    int expected;
  };
  const Case cases[] = {
      {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0},  // whole entries, up to four
      {2, 1, -1},                                  // 84 bytes
      {2, -1, -1},                                 // 82 bytes
      {5, 0, -1},                                  // 206 bytes: more than four entries
      {4, 1, -1},                                  // 166 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << " entries " << c.extraBytes);
    store = std::make_unique<EMVDataControl>();
    ASSERT_EQ(load(cat({hex("01"), entry(0x99)})), 0);
    Bytes bytes = hex("01");
    for (unsigned i = 0; i < c.entries; ++i) bytes = cat({bytes, entry(static_cast<uint8_t>(i + 1))});
    if (c.extraBytes > 0) bytes.push_back(0);
    if (c.extraBytes < 0) bytes.pop_back();
    EXPECT_EQ(load(bytes), c.expected);
    EXPECT_EQ(store->drlEnable, 1);
    // A refusal keeps the old entries.
    EXPECT_EQ(store->drlList[0].cvmLimit[5], c.expected == 0 ? (c.entries > 0 ? 1 : 0) : 0x99);
  }
}

TEST_F(DynamicReaderLimits, DisablingLeavesTheEntriesWhateverTheLength) {
  ASSERT_EQ(load(cat({hex("01"), entry(0x11)})), 0);
  for (const Bytes& bytes : {hex("00"), hex("0000"), hex("02") , cat({hex("00"), Bytes(300, 0xFF)})}) {
    EXPECT_EQ(load(bytes), 0);
    EXPECT_EQ(store->drlEnable, 0);
    EXPECT_EQ(store->drlList[0].cvmLimit[5], 0x11);
  }
}

TEST_F(DynamicReaderLimits, AProgramIdLongerThanItsFieldIsRefused) {
  ASSERT_EQ(load(cat({hex("01"), entry(0x11)})), 0);
  EXPECT_EQ(load(cat({hex("01"), entry(0x22, 16)})), 0);
  EXPECT_EQ(load(cat({hex("01"), entry(0x33), entry(0x44, 17)})), -1);
  EXPECT_EQ(store->drlList[0].cvmLimit[5], 0x22);
  // An entry not in use is copied as it stands.
  Bytes unused = entry(0x55, 200);
  unused[0] = 0;
  EXPECT_EQ(load(cat({hex("01"), unused})), 0);
}

TEST_F(DynamicReaderLimits, EmptyInputIsRefused) {
  EXPECT_EQ(loadDynamicReaderLimits(store.get(), nullptr, 5), -1);
  const uint8_t one = 1;
  EXPECT_EQ(loadDynamicReaderLimits(store.get(), &one, 0), -1);
  EXPECT_EQ(store->drlEnable, 0);
}

}  // namespace
