// Tag access by tag number: single tags (three-byte tags included), the TLV list the application
// reads with its three length forms and its capacity refusal, and the TLV string it writes.

#include <gtest/gtest.h>

#include "ApiTestSupport.h"

namespace {

// The exports take tag numbers such as 0x9F02, while the kernel's store is addressed by indexes
// such as TAG_9F02. The helpers keep the two apart: put() writes to the store by index and list()
// reads through the export by number.
class TagApi : public ApiTest {
 public:
  // Returns nothing because ASSERT_EQ can only be used in a function returning void.
  static void put(int index, const Bytes& bytes) {
    ASSERT_EQ(emvData->putTagData(index, bytes.data(), static_cast<int>(bytes.size())), 1) << index;
  }
  static int list(const std::vector<int>& tags, Bytes* out, int capacity) {
    // Eight bytes beyond the capacity are filled with 0xEE as well, so an overrun shows up. A
    // negative capacity counts as 0 here, yet is passed on unchanged to the export.
    out->assign(static_cast<size_t>(capacity > 0 ? capacity : 0) + 8, 0xEE);
    return emv_get_tag_list_data(tags.data(), static_cast<int>(tags.size()), out->data(), capacity);
  }
};

TEST_F(TagApi, ThreeByteTagsAreFoundByTheirWholeNumber) {
  // The reset stores the Outcome Parameter Set DF8129 (8 bytes).
  EXPECT_EQ(emv_is_tag_present(0xDF8129), 8);
  EXPECT_EQ(emv_is_tag_present(0x8129), -1) << "its low 16 bits name no tag";
  uint8_t out[16] = {};
  EXPECT_EQ(emv_get_tag_data(0xDF8129, out, 8), 8);
  EXPECT_EQ(Bytes(out, out + 8), hex("40F0F0F010F0FF00"));
  // The length equals that of the value already stored; the read through the store index confirms
  // that number and index name the same entry.
  EXPECT_EQ(emv_set_tag_data(0xDF8129, hex("1122334455667788").data(), 8), 8);
  EXPECT_EQ(value(TAG_DF8129), hex("1122334455667788"));
  EXPECT_EQ(emv_is_tag_present(0xFF8101), -1) << "known but absent";
}

TEST_F(TagApi, SingleTagReadsAndWrites) {
  uint8_t out[8];
  std::fill(out, out + 8, 0xEE);
  // A buffer that is too small gives 0, which differs from the -1 for an unknown or absent tag, so
  // a caller can tell the two apart.
  EXPECT_EQ(emv_get_tag_data(0x9F37, out, 3), 0) << "smaller than the value: nothing copied";
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(emv_get_tag_data(0x9F37, out, 4), 4);
  EXPECT_EQ(emv_get_tag_data(0x9F99, out, 8), -1) << "unknown";
  EXPECT_EQ(emv_get_tag_data(0x9F02, out, 8), -1) << "absent";
  EXPECT_EQ(emv_get_tag_data(0x9F37, nullptr, 8), -1);
  EXPECT_EQ(emv_set_tag_data(0x9F02, hex("000000001234").data(), 6), 6);
  // An amount takes six bytes; five are refused, and the six stored before are still there, as the
  // presence check below shows.
  EXPECT_EQ(emv_set_tag_data(0x9F02, hex("0000001234").data(), 5), -1) << "refused length";
  EXPECT_EQ(emv_set_tag_data(0x9F99, hex("00").data(), 1), -1);
  EXPECT_EQ(emv_set_tag_data(0x9F02, nullptr, 6), -1);
  EXPECT_EQ(emv_is_tag_present(0x9F02), 6);
  EXPECT_EQ(emv_set_tag_data_kid(0x9F02, hex("000000005678").data(), 6, 9), -1) << "no such kernel";
  // The write is done on behalf of kernel 2, but the global kernel id must not stay changed, or
  // later tag accesses would work under the wrong kernel.
  EXPECT_EQ(emv_set_tag_data_kid(0x9F02, hex("000000005678").data(), 6, 2), 6);
  EXPECT_EQ(TLVFORMAT::KernelId, 0) << "the kernel in force is restored";
}

TEST_F(TagApi, ListOfAmountAbsentTagAndTvr) {
  ASSERT_EQ(emv_set_trans_amount(reinterpret_cast<const uint8_t*>("1234")), 0);
  Bytes out;
  // The amount takes 2 + 1 + 6 = 9 bytes and the TVR 1 + 1 + 5 = 7, together 16. The absent 5F20
  // adds nothing and does not fail the list.
  EXPECT_EQ(list({0x9F02, 0x5F20, 0x95}, &out, 64), 16);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), hex("9F0206000000001234 950500000000 00"));
  // After the nine bytes of the amount one byte is left. It takes the tag 95, then the length
  // finds no room and the result is -2.
  EXPECT_EQ(list({0x9F02, 0x5F20, 0x95}, &out, 10), -2);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 10), hex("9F0206000000001234 95")) << "what fitted stays";
  EXPECT_EQ(list({0x5F20, 0x9F99}, &out, 64), -1) << "nothing written";
  EXPECT_EQ(list({}, &out, 64), -1);
}

TEST_F(TagApi, ListLengthForms) {
  struct Case {
    const char* what;
    int tag;
    int index;
    size_t length;
    Bytes header;
  };
  // Lengths up to 127 fit in one byte, from 128 an 81 byte goes in front, and from 256 an 82 byte
  // and two length bytes: 300 is written as 82 01 2C.
  const Case cases[] = {
      {"127 bytes: one length byte", 0x90, TAG_90, 127, hex("907F")},
      {"128 bytes: 81 form", 0x90, TAG_90, 128, hex("908180")},
      {"252 bytes: 81 form", 0x90, TAG_90, 252, hex("9081FC")},
      {"256 bytes: 82 form", 0x9F4B, TAG_9F4B, 256, hex("9F4B820100")},
      {"300 bytes under a three-byte tag", 0xFF8101, TAG_FF8101, 300, hex("FF810182012C")},
      {"empty value: length 0", 0x90, TAG_90, 0, hex("9000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes v(c.length);
    // A counting pattern makes a shifted copy visible, which a constant filling would hide.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i);
    put(c.index, v);
    Bytes out;
    const int total = static_cast<int>(c.header.size() + c.length);
    EXPECT_EQ(list({c.tag}, &out, 1100), total);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.header.size())), c.header);
    EXPECT_EQ(Bytes(out.begin() + static_cast<long>(c.header.size()), out.begin() + total), v);
    EXPECT_EQ(out[static_cast<size_t>(total)], 0xEE) << "nothing past the item";
    // One byte less: the value does not fit.
    if (c.length > 0) {
      // The value alone still fits into this capacity, since the header is at least two bytes
      // long. That keeps the case apart from a value longer than the whole capacity, which is
      // listed empty.
      EXPECT_EQ(list({c.tag}, &out, total - 1), -2);
    }
    // Several cases share tag 90, so the value is removed before the next one is stored.
    emvData->removeTag(c.index);
  }
}

TEST_F(TagApi, ListCapacityAtEachPartOfAnItem) {
  put(TAG_DF8129, hex("0102030405060708"));  // DF 81 29 08 + 8 bytes = 12
  Bytes out;
  // Below 4 even the tag and length do not fit. From 8 to 11 the value is no longer than the
  // capacity but does not fit behind the four header bytes, so the result is -2 again.
  for (int capacity = 0; capacity < 12; ++capacity) {
    // From 4 to 7 the value is longer than the whole capacity: it is listed empty (DF 81 29 00).
    const int expected = capacity >= 4 && capacity < 8 ? 4 : -2;
    EXPECT_EQ(list({0xDF8129}, &out, capacity), expected) << capacity;
    EXPECT_EQ(out[static_cast<size_t>(capacity)], 0xEE) << "never past the capacity " << capacity;
  }
  EXPECT_EQ(list({0xDF8129}, &out, 12), 12);
  EXPECT_EQ(list({0xDF8129}, &out, -5), -2);
  EXPECT_EQ(emv_get_tag_list_data(nullptr, 3, out.data(), 12), -1);
}

TEST_F(TagApi, AValueLongerThanTheWholeCapacityIsListedEmpty) {
  // The item would need 90 81 C8 and 200 bytes. As 200 exceeds the capacity of 100, the list
  // reports success with a zero length, which a reader cannot tell from a value that is really
  // empty.
  put(TAG_90, Bytes(200, 0x55));
  Bytes out;
  EXPECT_EQ(list({0x90}, &out, 100), 2);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 2), hex("9000"));
}

TEST_F(TagApi, WritingATlvString) {
  struct Case {
    const char* what;
    Bytes tlv;
    int expected;
    Bytes amount;  // 9F02 afterwards (empty: absent)
    Bytes other;   // 9F03 afterwards
  };
  // The result counts the bytes consumed, skipped items included: 4 for the unknown tag and 9 for
  // the amount give 13. A malformed item gives -1, but values before it stay stored, so -1 does
  // not mean that nothing changed.
  const Case cases[] = {
      {"two values", hex("9F0206000000001234 9F0306000000000100"), 18, hex("000000001234"), hex("000000000100")},
      {"unknown tag skipped", hex("9F3F0101 9F0206000000001234"), 13, hex("000000001234"), {}},
      {"refused length skipped", hex("9F02050000001234 9F0306000000000100"), 17, {}, hex("000000000100")},
      {"long length form", hex("9F028106000000001234"), 10, hex("000000001234"), {}},
      {"value past the end", hex("9F0206000000001234 9F030600000000"), -1, hex("000000001234"), {}},
      {"length field missing", hex("9F0206000000001234 9F03"), -1, hex("000000001234"), {}},
      {"too many length bytes", hex("9F0206000000001234 9F038B"), -1, hex("000000001234"), {}},
      {"empty", Bytes(), 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a reset, or an amount from the previous case would pass for one stored
    // by this string.
    emv_trans_initialize();
    EXPECT_EQ(emv_set_tag_list_data(c.tlv.data(), static_cast<int>(c.tlv.size())), c.expected);
    EXPECT_EQ(value(TAG_9F02), c.amount);
    EXPECT_EQ(value(TAG_9F03), c.other);
  }
}

TEST_F(TagApi, ATlvStringOf256BytesOrMoreIsRefused) {
  Bytes tlv;
  for (int i = 0; i < 27; ++i) tlv = cat({tlv, hex("9F0206000000001234")});  // 243 bytes
  // These three items take 4, 5 and 3 bytes, bringing 243 to 255, the longest string accepted. The
  // last item has length 0.
  tlv = cat({tlv, hex("9F350122 9F1A020156 9F3500")});
  ASSERT_EQ(tlv.size(), 255u);
  EXPECT_EQ(emv_set_tag_list_data(tlv.data(), 255), 255);
  EXPECT_EQ(value(TAG_9F1A), hex("0156"));
  tlv.push_back(0x00);
  // Removes the amount stored by the accepted string, so that the final check can show that the
  // refused one stored nothing.
  emv_trans_initialize();
  EXPECT_EQ(emv_set_tag_list_data(tlv.data(), 256), -1);
  EXPECT_EQ(emv_set_tag_list_data(tlv.data(), -1), -1);
  EXPECT_EQ(emv_set_tag_list_data(nullptr, 5), -1);
  EXPECT_EQ(value(TAG_9F02), Bytes()) << "nothing of a refused string is stored";
}

}  // namespace
