// The PayPass data-exchange lists: tags moved from Tags To Read Yet into Data To Send, the tags to
// write around GENERATE AC, and the DOL tags asked from the application in Data Needed.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "steps/shared/PayPassDataExchange.h"
#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"
#include "support/StepTestSupport.h"

namespace {

using steptest::Bytes;
using steptest::fromHex;
using steptest::toHex;

class DataExchangeLists : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = std::make_unique<EMVDataControl>();
    data_->kernelID = K2_MC;
    setTlvKernelId(K2_MC);  // after the store, whose set-up puts the dictionary back to kernel 0
  }
  void TearDown() override { setTlvKernelId(0); }

  void setTag(int index, const std::string& hex) {
    const Bytes b = fromHex(hex);
    ASSERT_EQ(data_->putTagData(index, b.data(), static_cast<int>(b.size())), 1) << index;
  }
  void setList(const std::string& tags, int start = 0) {
    const Bytes b = fromHex(tags);
    std::memset(data_->tagsToReadYet.data, 0xEE, sizeof data_->tagsToReadYet.data);
    std::memcpy(data_->tagsToReadYet.data + start, b.data(), b.size());
    data_->tagsToReadYet.start = static_cast<uint8_t>(start);
    data_->tagsToReadYet.length = static_cast<uint16_t>(b.size());
  }
  void setDataToSend(const std::string& hex) {
    const Bytes b = fromHex(hex);
    data_->dataToSend.assign(b.data(), b.size());
  }
  std::string list() const {
    return toHex(data_->tagsToReadYet.data + data_->tagsToReadYet.start, data_->tagsToReadYet.length);
  }
  std::string dataToSend() const { return toHex(data_->dataToSend.data, data_->dataToSend.size()); }
  std::string dataNeeded() const { return toHex(data_->dataNeeded.data, data_->dataNeeded.size()); }
  std::vector<std::string> slots(const TagsToWriteSlots& s, int count) const {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(toHex(s.data[i], s.lengths[i]));
    return out;
  }

  std::unique_ptr<EMVDataControl> data_;
};

// 5F2D has a value, 9F50 is absent, 9F70 is present and empty, DF0B is unknown to the dictionary.
TEST_F(DataExchangeLists, MoveKnownDataByMode) {
  struct Case {
    const char* name;
    int mode;
    const char* dataToSendBefore;
    const char* listAfter;
    const char* dataToSendAfter;
  };
  const Case cases[] = {
      {"mode 0 moves the tags with a value", 0, "", "9F509F70DF0B", "5F2D02656E"},
      {"mode 1 answers every known tag", 1, "", "", "9F5000" "5F2D02656E" "9F7000"},
      {"a tag already sent is not sent again", 1, "5F2D026465", "", "5F2D026465" "9F5000" "9F7000"},
      // Already sent means an object of the tag: the bytes 9F 50 or 5F 2D inside a value are no object.
      {"a tag's bytes inside a value sent before", 1, "DF01029F50", "", "DF01029F50" "9F5000" "5F2D02656E" "9F7000"},
      {"inside a value, mode 0", 0, "9F0206000000005F2D", "9F509F70DF0B", "9F0206000000005F2D" "5F2D02656E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    setTag(TAG_5F2D, "656E");
    setTag(TAG_9F70, "");
    setList("9F50" "5F2D" "9F70" "DF0B", 3);
    setDataToSend(c.dataToSendBefore);
    c2MoveKnownDataFromReadYetToDataSend(data_.get(), c.mode);
    EXPECT_EQ(list(), c.listAfter);
    EXPECT_EQ(data_->tagsToReadYet.start, 0);
    EXPECT_EQ(dataToSend(), c.dataToSendAfter);
  }
}

TEST_F(DataExchangeLists, MovedValuesOf128BytesOrMoreTakeTheLongLength) {
  const std::string value(2 * 130, 'A');
  setTag(TAG_9F5B, "9F0206");  // a short one beside it
  const Bytes signedData = fromHex(value);
  // 9F4B (signed dynamic data) holds 130 bytes under kernel 2.
  ASSERT_EQ(data_->putTagData(TAG_9F4B, signedData.data(), 130), 1);
  setList("9F4B" "9F5B");
  c2MoveKnownDataFromReadYetToDataSend(data_.get(), 0);
  EXPECT_EQ(dataToSend(), "9F4B8182" + value + "9F5B039F0206");
}

// When Data To Send is full, mode 0 keeps the tag for later instead of losing it.
TEST_F(DataExchangeLists, AFullDataToSendKeepsTheTagInTheList) {
  const Bytes filler(1022, 0x00);
  data_->dataToSend.assign(filler.data(), filler.size());
  setTag(TAG_5F2D, "656E");
  setList("5F2D");
  c2MoveKnownDataFromReadYetToDataSend(data_.get(), 0);
  EXPECT_EQ(list(), "5F2D");
  EXPECT_EQ(data_->dataToSend.size(), 1022u);
}

TEST_F(DataExchangeLists, TagsToWriteKeepOneSlotPerTag) {
  struct Case {
    const char* name;
    std::vector<const char*> writes;  // successive FF8102 values
    std::vector<std::string> slots;
  };
  const std::string big(2 * 197, '1');  // 9F70 81 C5 + 197 bytes = 201 bytes: too big for a slot
  const Case cases[] = {
      {"a later value of a tag replaces its slot", {"9F7001AA", "9F7001BB"}, {"9F7001BB"}},
      {"several tags in one value take a slot each", {"9F7001AA" "DF01020102"}, {"9F7001AA", "DF01020102"}},
      {"a tag with a longer value replaces its slot whole", {"9F7001AA", "9F7003010203"}, {"9F7003010203"}},
      {"five slots at most", {"DF0101AA" "DF0201AA" "DF0301AA" "DF0401AA" "DF0501AA" "DF0601AA"},
       {"DF0101AA", "DF0201AA", "DF0301AA", "DF0401AA", "DF0501AA"}},
      {"a TLV too big for a slot is left out", {"9F7081C5"}, {}},
      {"a TLV cut short ends the walk", {"DF0101AA" "DF0205AA"}, {"DF0101AA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const char* w : c.writes) {
      std::string hex = w;
      if (hex == "9F7081C5") hex += big;
      const Bytes b = fromHex(hex);
      saveTagsToWriteBefore(data_.get(), b.data(), static_cast<int>(b.size()));
    }
    EXPECT_EQ(slots(data_->tagsToWriteBefGacYet, data_->tagsToWriteBefGacYetCount), c.slots);
    EXPECT_EQ(data_->tagsToWriteAftGacYet.count, 0);
  }
}

TEST_F(DataExchangeLists, TagsToWriteAfterUseTheirOwnList) {
  const Bytes first = fromHex("9F7001AA");
  const Bytes second = fromHex("9F7001BB" "DF0101CC");
  saveTagsToWriteAfter(data_.get(), first.data(), static_cast<int>(first.size()));
  saveTagsToWriteAfter(data_.get(), second.data(), static_cast<int>(second.size()));
  EXPECT_EQ(slots(data_->tagsToWriteAftGacYet, data_->tagsToWriteAftGacYet.count),
            (std::vector<std::string>{"9F7001BB", "DF0101CC"}));
  EXPECT_EQ(data_->tagsToWriteBefGacYetCount, 0);
}

TEST_F(DataExchangeLists, EmptyDolTagsGoToDataNeededOnce) {
  setTag(TAG_9F02, "");
  setTag(TAG_9F37, "");
  setTag(TAG_9F6A, "");
  setTag(TAG_9F1A, "0840");
  // 9F02 empty, 9F1A with a value, 9F6A never asked, 9F03 absent, DF0B unknown, 9F37 empty.
  const Bytes dol = fromHex("9F0206" "9F1A02" "9F6A04" "9F0306" "DF0B01" "9F3704");
  c2CopyEmptyTagToDataNeeded(data_.get(), dol.data(), static_cast<int>(dol.size()));
  EXPECT_EQ(dataNeeded(), "9F02" "9F37");
  c2CopyEmptyTagToDataNeeded(data_.get(), dol.data(), static_cast<int>(dol.size()));
  EXPECT_EQ(dataNeeded(), "9F02" "9F37");
  // A DOL cut inside its last entry is read only as far as it goes.
  setTag(TAG_9F03, "");
  const Bytes cut = fromHex("9F0306" "9F");
  c2CopyEmptyTagToDataNeeded(data_.get(), cut.data(), static_cast<int>(cut.size()));
  EXPECT_EQ(dataNeeded(), "9F02" "9F37" "9F03");
}

// Only tags the application may supply make the PDOL data missing.
TEST_F(DataExchangeLists, MissingPdolDataAsksForSuppliableTagsOnly) {
  setTag(TAG_9F02, "");
  setTag(TAG_9F37, "");
  const Bytes pdol = fromHex("9F0206" "9F3704");
  EXPECT_EQ(MissingPDOLData(data_.get(), pdol.data(), static_cast<int>(pdol.size())), 1);
  EXPECT_EQ(dataNeeded(), "9F02");
  EXPECT_EQ(MissingPDOLData(data_.get(), pdol.data(), static_cast<int>(pdol.size())), 1);
  EXPECT_EQ(dataNeeded(), "9F02");
  setTag(TAG_9F02, "000000001000");
  EXPECT_EQ(MissingPDOLData(data_.get(), pdol.data(), static_cast<int>(pdol.size())), 0);
  EXPECT_EQ(data_->missingPdolData, 0);
}

}  // namespace
