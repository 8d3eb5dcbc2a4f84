// The tag slots of the transaction data store: length rules per format and kernel, the accessors'
// edge results, bit codes, the kernel attribute test, card TLVs and the amount setters.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ExactBuffer.h"
#include "support/LogCapture.h"
#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"
#include "tolvexan_sim.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits per byte, so "0840" gives 08 40 and "" gives an empty vector. A trailing odd
// digit is dropped without notice, and std::stoi throws if a pair does not begin with a hex digit.
Bytes hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// The default byte is non-zero, so a copied value cannot be mistaken for zeroed memory.
Bytes filled(size_t n, uint8_t byte = 0xA5) { return Bytes(n, byte); }

// Runs the store under a kernel id and puts 0 back afterwards.
class KernelIdScope {
 public:
  // The kernel id is static state of TLVFORMAT, and the length and source rules read it on each
  // call. The scope therefore has to be alive while the store call under test runs.
  explicit KernelIdScope(int id) { TLVFORMAT::KernelId = static_cast<uint8_t>(id); }
  // Writes 0 rather than the id found on entry, so scopes do not nest: after an inner one ends,
  // the rest of the outer one runs under kernel 0.
  ~KernelIdScope() { TLVFORMAT::KernelId = 0; }
};

// Fixture giving each test a newly built store. Tests still remove or write the slots they depend
// on, so their results do not rest on what construction leaves there.
class StoreTags : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulator is reset before the store is built, so construction does not see state left by
    // an earlier test.
    tvx_sim_reset();
    store = std::make_unique<EMVDataControl>();
  }
  void TearDown() override {
    // The kernel id is static and outlives the store; left set, it would change the length rules
    // for the next test.
    TLVFORMAT::KernelId = 0;
    tvx_sim_reset();
  }

  // The value of a slot as bytes; empty for absent or empty.
  Bytes value(int index) const {
    // 4096 bytes is more than the largest slot (1024), so a result of 0 here means absent or empty
    // and not a destination that is too small. Tests that must tell those two apart ask isTagSet
    // or getTagLength.
    Bytes out(4096);
    const int n = store->getTagData(index, out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n));
    return out;
  }

  std::unique_ptr<EMVDataControl> store;
};

TEST_F(StoreTags, ValueBuffersAreLaidOutInIndexOrderWithoutGaps) {
  EXPECT_EQ(store->valueAreaSize, 13980);
  EXPECT_EQ(store->tagTable[0].value, store->tagValueArea);
  // Tag indices start at 1 but tagTable starts at 0, so tagTable[index - 1] is the slot of tag
  // index. For index 1 the check reads: the second slot starts where the first one starts plus the
  // capacity of tag 1.
  for (int index = 1; index < TAG_INDEX_COUNT; ++index) {
    EXPECT_EQ(store->tagTable[index].value, store->tagTable[index - 1].value + store->tagCapacity(index))
        << "index " << index;
  }
  // The largest length any kernel allows: FF8101 1024 bytes; 9F51 250 (PayPass) over 2 (payWave, qPBOC).
  EXPECT_EQ(store->tagCapacity(TAG_FF8101), 1024);
  EXPECT_EQ(store->tagCapacity(TAG_9F51), 250);
  // Indices on either side of the valid range 1 to TAG_INDEX_COUNT report a capacity of 0.
  EXPECT_EQ(store->tagCapacity(0), 0);
  EXPECT_EQ(store->tagCapacity(TAG_INDEX_COUNT + 1), 0);
}

TEST_F(StoreTags, PutFollowsTheLengthRulesOfTheKernelInForce) {
  struct Case {
    const char* what;
    int kernel;
    int index;
    int length;
    // 1 when the value is stored, 0 when it is refused.
    int expected;
  };
  const Case cases[] = {
      {"fixed n, exact", 0, TAG_9F02, 6, 1},
      {"fixed n, short", 0, TAG_9F02, 5, 0},
      {"fixed n, long", 0, TAG_9F02, 7, 0},
      {"variable cn, within", 0, TAG_PAN, 8, 1},
      {"variable cn, at the maximum", 0, TAG_PAN, 10, 1},
      {"variable cn, over", 0, TAG_PAN, 11, 0},
      {"variable b, one byte", 0, TAG_4F, 1, 1},
      {"fixed an", 0, TAG_8A, 2, 1},
      {"fixed an, short", 0, TAG_8A, 1, 0},
      {"length 0 passes every rule", 0, TAG_9F02, 0, 1},
      {"default under another kernel", 3, TAG_9F50, 6, 1},
      {"override under its kernel, default length", 4, TAG_9F50, 6, 0},
      {"override under its kernel", 4, TAG_9F50, 2, 1},
      {"per-kernel entry outside its kernels", 0, TAG_9F51, 2, 0},
      {"per-kernel entry, payWave", 3, TAG_9F51, 2, 1},
      {"per-kernel entry, PayPass maximum", 2, TAG_9F51, 250, 1},
      {"per-kernel entry, PayPass over", 2, TAG_9F51, 251, 0},
      {"largest slot, full", 0, TAG_FF8101, 1024, 1},
      {"largest slot, one over", 0, TAG_FF8101, 1025, 0},
      {"negative length", 0, TAG_PAN, -1, 0},
      {"index 0", 0, 0, 1, 0},
      {"index past the dictionary", 0, TAG_INDEX_COUNT + 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case from an absent slot, so that a refused put can be recognised by the slot
    // still being absent. The out-of-range indices pass through here too, so removeTag has to
    // tolerate them.
    store->removeTag(c.index);
    KernelIdScope kernel(c.kernel);
    // At least one byte is allocated, so the cases with length 0 and -1 still pass a valid pointer
    // and the outcome depends on the length alone.
    const Bytes bytes = filled(c.length > 0 ? static_cast<size_t>(c.length) : 1);
    EXPECT_EQ(store->putTagData(c.index, bytes.data(), c.length), c.expected);
    // Indices 0 and TAG_INDEX_COUNT + 1 have no slot whose length could be compared.
    if (c.index < 1 || c.index > TAG_INDEX_COUNT) continue;
    if (c.expected == 1) {
      // For the length 0 case this expects 0 and not 0xFFFF: the put leaves the tag present with
      // an empty value, which differs from absent.
      EXPECT_EQ(store->getTagLength(c.index), c.length);
    } else {
      EXPECT_EQ(store->getTagLength(c.index), 0xFFFF) << "a refused value changes nothing";
    }
  }
}

TEST_F(StoreTags, RefusedPutKeepsTheOldValueAndLogsIndexAndLength) {
  const Bytes amount = hex("000000012345");
  ASSERT_EQ(store->putTagData(TAG_9F02, amount.data(), 6), 1);
  // Capture begins after the accepted put, so the message found below comes from the refused one.
  LogCapture log;
  const Bytes five = hex("9999999999");
  EXPECT_EQ(store->putTagData(TAG_9F02, five.data(), 5), 0);
  // The number logged as tag is the dictionary index of 9F02 in decimal, not the tag bytes.
  // Reordering the tag indices changes this text.
  EXPECT_TRUE(log.contains("putTagData failed, tag:32, len:5"));
  EXPECT_EQ(value(TAG_9F02), amount);
}

TEST_F(StoreTags, OverlongValuesNeverReachTheNeighbouringSlot) {
  // 5F34 (1 byte) sits right after 5F30; the bytes after the refused value stay as they were.
  const Bytes psn = hex("01");
  ASSERT_EQ(store->putTagData(TAG_5F34, psn.data(), 1), 1);
  const Bytes big = filled(3, 0xEE);
  // 5F30 holds 2 bytes. Three are too many for a put, and too many for an append whatever the slot
  // already contains.
  EXPECT_EQ(store->putTagData(TAG_5F30, big.data(), 3), 0);
  EXPECT_EQ(store->appendTagData(TAG_5F30, big.data(), 3), 0);
  const Bytes two = hex("0201");
  // Fills 5F30 to its capacity, so each write below would touch the byte after it: the append
  // makes 3 bytes, the range covers offsets 1 and 2, and the single byte goes to position 2.
  ASSERT_EQ(store->putTagData(TAG_5F30, two.data(), 2), 1);
  EXPECT_EQ(store->appendTagData(TAG_5F30, psn.data(), 1), 0);
  EXPECT_EQ(store->writeTagDataAt(TAG_5F30, big.data(), 2, 1), 0);
  EXPECT_EQ(store->setTagByte(TAG_5F30, 0xEE, 2), 0);
  EXPECT_EQ(value(TAG_5F30), two);
  EXPECT_EQ(value(TAG_5F34), psn);
}

TEST_F(StoreTags, GetCopiesOnlyNonEmptyValuesThatFit) {
  const Bytes pan = hex("4761739001010010");
  store->putTagData(TAG_PAN, pan.data(), 8);
  // A put of length 0 takes a null pointer and leaves the tag present but empty, which is the
  // state the "empty" case needs.
  store->putTagData(TAG_9F1A, nullptr, 0);
  store->removeTag(TAG_9F1E);
  struct Case {
    const char* what;
    int index;
    int capacity;
    int expected;
  };
  const Case cases[] = {
      {"fits exactly", TAG_PAN, 8, 8},
      {"room to spare", TAG_PAN, 100, 8},
      {"destination too small", TAG_PAN, 7, 0},
      {"negative capacity", TAG_PAN, -1, 0},
      {"empty", TAG_9F1A, 100, 0},
      {"absent", TAG_9F1E, 100, 0},
      {"unknown index", 0, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The destination is as large as the capacity passed in, with a minimum of one byte so that
    // the negative capacity still comes with a valid pointer.
    Bytes out(c.capacity > 0 ? static_cast<size_t>(c.capacity) : 1, 0x00);
    EXPECT_EQ(store->getTagData(c.index, out.data(), c.capacity), c.expected);
    if (c.expected > 0) {
      // The cases with a positive result all read TAG_PAN, so one reference value serves them.
      EXPECT_EQ(Bytes(out.begin(), out.begin() + c.expected), pan);
    }
  }
}

TEST_F(StoreTags, PresenceQueriesByState) {
  const Bytes v = hex("0840");
  store->putTagData(TAG_9F1A, v.data(), 2);
  store->putTagData(TAG_9F33, nullptr, 0);
  store->removeTag(TAG_9F40);
  struct Case {
    const char* what;
    int index;
    // isTagPresent asks for a non-empty value, isTagEmpty for a present tag of length 0, and
    // isTagSet accepts either. An empty tag therefore answers 0, 1, 1.
    int present, empty, set;
    // 0xFFFF stands for absent, which keeps it distinct from the 0 of an empty value.
    uint16_t length;
  };
  const Case cases[] = {
      {"with a value", TAG_9F1A, 1, 0, 1, 2},
      {"present and empty", TAG_9F33, 0, 1, 1, 0},
      {"absent", TAG_9F40, 0, 0, 0, 0xFFFF},
      {"unknown index", TAG_INDEX_COUNT + 1, 0, 0, 0, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(store->isTagPresent(c.index), c.present);
    EXPECT_EQ(store->isTagEmpty(c.index), c.empty);
    EXPECT_EQ(store->isTagSet(c.index), c.set);
    EXPECT_EQ(store->getTagLength(c.index), c.length);
  }
}

TEST_F(StoreTags, AppendGrowsTheValueWithinTheDictionaryLength) {
  struct Case {
    const char* what;
    bool startAbsent;
    const char* start;  // initial value (ignored when absent)
    const char* more;
    int expected;
    int length;         // slot length afterwards (-1 absent)
    const char* after;  // value afterwards
  };
  // The limit for the PAN slot is 10 bytes in total. With 8 stored, 2 more are accepted and 3 more
  // are refused as a whole; the part that would have fitted is not added.
  const Case cases[] = {
      {"absent counts as empty", true, "", "4761", 1, 2, "4761"},
      {"behind a value", false, "4761", "7390", 1, 4, "47617390"},
      {"up to the maximum", false, "4761739001010010", "0102", 1, 10, "47617390010100100102"},
      {"past the maximum", false, "4761739001010010", "010203", 0, 8, "4761739001010010"},
      {"nothing to add, absent stays absent", true, "", "", 1, -1, ""},
      {"nothing to add to a value", false, "47", "", 1, 1, "47"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store->removeTag(TAG_PAN);
    if (!c.startAbsent) {
      const Bytes start = hex(c.start);
      ASSERT_EQ(store->putTagData(TAG_PAN, start.data(), static_cast<int>(start.size())), 1);
    }
    const Bytes more = hex(c.more);
    EXPECT_EQ(store->appendTagData(TAG_PAN, more.data(), static_cast<int>(more.size())), c.expected);
    // The cast turns the absent length 0xFFFF into -1, the form used in the table.
    EXPECT_EQ(static_cast<int16_t>(store->getTagLength(TAG_PAN)), c.length);
    EXPECT_EQ(value(TAG_PAN), hex(c.after));
  }
  EXPECT_EQ(store->appendTagData(TAG_PAN, hex("01").data(), -1), 0);
  // A length near the int limit must not wrap the total into an accepted one.
  const Bytes one = hex("01");
  ASSERT_EQ(store->putTagData(TAG_PAN, one.data(), 1), 1);
  // 1 + INT_MAX does not fit in an int. If it wrapped to a negative total, a plain comparison with
  // the maximum of 10 would let it through.
  EXPECT_EQ(store->appendTagData(TAG_PAN, one.data(), INT_MAX), 0);
  EXPECT_EQ(value(TAG_PAN), one);
}

TEST_F(StoreTags, ByteAndRangeWritesStayInsideTheValue) {
  struct Case {
    const char* what;
    bool absent;
    // One number drives both calls, so a case can differ between them: with position 1 and length
    // 3 the single byte fits, but the range would end at 4 in a 3-byte value.
    int position;  // setTagByte position / writeTagDataAt offset
    int length;    // writeTagDataAt length
    int byteResult;
    int rangeResult;
  };
  // The value is 3 bytes of 9F34.
  const Case cases[] = {
      {"first byte", false, 0, 1, 1, 1},
      {"last byte", false, 2, 1, 1, 1},
      {"whole value", false, 0, 3, 1, 1},
      {"one past the end", false, 3, 1, 0, 0},
      {"range running over", false, 1, 3, 1, 0},
      {"negative position", false, -1, 1, 0, 0},
      {"negative length", false, 0, -1, 1, 0},
      {"position at the int limit", false, INT_MAX, 1, 0, 0},
      {"length at the int limit", false, 1, INT_MAX, 1, 0},
      {"absent value", true, 0, 1, 0, 0},
  };
  const Bytes start = hex("010203");
  const Bytes patch = hex("AABBCC");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store->putTagData(TAG_9F34, start.data(), 3);
    if (c.absent) store->removeTag(TAG_9F34);
    EXPECT_EQ(store->setTagByte(TAG_9F34, 0xEE, c.position), c.byteResult);
    // Undoes the byte write above, so the range write is judged against the same starting value.
    store->putTagData(TAG_9F34, start.data(), 3);
    if (c.absent) store->removeTag(TAG_9F34);
    // The patch has 3 bytes, so the cases with length -1 and INT_MAX must be refused before
    // anything is copied from it.
    EXPECT_EQ(store->writeTagDataAt(TAG_9F34, patch.data(), c.length, c.position), c.rangeResult);
    if (c.rangeResult == 1) {
      Bytes expected = start;
      // Builds the result independently of the store: position 2 with length 1 turns 010203 into
      // 0102AA.
      for (int i = 0; i < c.length; ++i) expected[static_cast<size_t>(c.position + i)] = patch[static_cast<size_t>(i)];
      EXPECT_EQ(value(TAG_9F34), expected);
    } else if (!c.absent) {
      // A refused range leaves every byte alone, including those at the start of the range that
      // lie inside the value.
      EXPECT_EQ(value(TAG_9F34), start);
    }
  }
  store->putTagData(TAG_9F34, nullptr, 0);
  // Offset 0 is already past the end of an empty value, so even a write of zero bytes is refused.
  EXPECT_EQ(store->writeTagDataAt(TAG_9F34, patch.data(), 0, 0), 0) << "an empty value takes no write";
}

TEST_F(StoreTags, ModifyBitsSetsAndClearsTheAddressedByte) {
  struct Case {
    const char* what;
    int path;
    int kernel;
    int index;
    const char* start;  // nullptr: absent
    int operation;
    // The high byte of a code is the zero-based byte position and the low byte is the bit mask.
    // 0x0580 means mask 0x80 in byte 5, which a 5-byte TVR (bytes 0 to 4) does not have.
    int code;
    // 1 does not prove that a bit changed: an unknown operation and the suppressed quick-path
    // updates also return 1. 0 means the addressed byte does not exist or the code is negative.
    int expected;
    const char* after;  // nullptr: absent
  };
  const Case cases[] = {
      {"set in the first byte", PBOC_PATH, 0, TAG_95, "0000000000", TAG_BITS_SET, TVR_CDA_FAIL, 1, "0400000000"},
      {"set in the fourth byte", PBOC_PATH, 0, TAG_95, "0000000000", TAG_BITS_SET, TVR_FLOOR_LIMIT_EXCEEDED, 1,
       "0000008000"},
      {"set in the last byte", PBOC_PATH, 0, TAG_95, "0000000000", TAG_BITS_SET, TVR_RRP_NOT_PERFORMED, 1,
       "0000000001"},
      {"clear leaves the other bits", PBOC_PATH, 0, TAG_95, "FFFFFFFFFF", TAG_BITS_CLEAR, TVR_DIFF_APP_VERSION, 1,
       "FF7FFFFFFF"},
      {"unknown operation changes nothing", PBOC_PATH, 0, TAG_95, "0000000000", 3, TVR_CDA_FAIL, 1, "0000000000"},
      {"byte index past the value", PBOC_PATH, 0, TAG_95, "0000000000", TAG_BITS_SET, 0x0580, 0, "0000000000"},
      {"absent value", PBOC_PATH, 0, TAG_95, nullptr, TAG_BITS_SET, TVR_CDA_FAIL, 0, nullptr},
      {"negative code", PBOC_PATH, 0, TAG_95, "0000000000", TAG_BITS_SET, -1, 0, "0000000000"},
      {"qPBOC quick path keeps the TVR", QPBOC_PATH, K7_CUP, TAG_95, "0000000000", TAG_BITS_SET, TVR_CDA_FAIL, 1,
       "0000000000"},
      {"payWave quick path keeps the TSI", QPBOC_PATH, K3_VISA, TAG_9B, "0000", TAG_BITS_SET, TSI_ODA_PERFORMED, 1,
       "0000"},
      {"quick path of D-PAS sets", QPBOC_PATH, K6_DPAS, TAG_95, "0000000000", TAG_BITS_SET, TVR_CDA_FAIL, 1,
       "0400000000"},
      {"payWave on the full path sets", PBOC_PATH, K3_VISA, TAG_95, "0000000000", TAG_BITS_SET, TVR_CDA_FAIL, 1,
       "0400000000"},
      {"quick path, other objects change", QPBOC_PATH, K7_CUP, TAG_CardTransactionQualifiers, "0000", TAG_BITS_SET,
       CTQ_DEVICE_CVM_PERFORMED, 1, "0080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Path and kernel decide together whether TVR and TSI updates are suppressed. Both stay set on
    // the store, so each case has to write them again.
    store->pbocProcessPath = static_cast<uint8_t>(c.path);
    store->kernelID = c.kernel;
    store->removeTag(c.index);
    if (c.start != nullptr) {
      const Bytes start = hex(c.start);
      ASSERT_EQ(store->putTagData(c.index, start.data(), static_cast<int>(start.size())), 1);
    }
    EXPECT_EQ(store->modifyTagBits(c.index, c.operation, c.code), c.expected);
    if (c.after == nullptr) {
      // Modifying bits of an absent tag must not create it.
      EXPECT_EQ(store->isTagSet(c.index), 0);
    } else {
      EXPECT_EQ(value(c.index), hex(c.after));
    }
  }
}

TEST_F(StoreTags, TestBitsReportsAllSetNotAllSetOrAbsent) {
  struct Case {
    const char* what;
    const char* value;  // nullptr: absent
    int code;
    int expected;
  };
  // The result is "all set" when every bit of the mask is present: for 0x01C0, byte 1 is tested
  // with C0, so C0 passes while 80 gives "not all set". A byte beyond the value is reported as
  // absent, not as clear.
  const Case cases[] = {
      {"single bit set", "0400000000", TVR_CDA_FAIL, TAG_BITS_ALL_SET},
      {"single bit clear", "FBFFFFFFFF", TVR_CDA_FAIL, TAG_BITS_NOT_ALL_SET},
      {"all of a two-bit mask", "00C0000000", 0x01C0, TAG_BITS_ALL_SET},
      {"part of a two-bit mask", "0080000000", 0x01C0, TAG_BITS_NOT_ALL_SET},
      {"last byte", "0000000001", TVR_RRP_NOT_PERFORMED, TAG_BITS_ALL_SET},
      {"byte index past the value", "FFFFFFFFFF", 0x0501, TAG_BITS_ABSENT},
      {"value too short", "FF", TVR_FLOOR_LIMIT_EXCEEDED, TAG_BITS_ABSENT},
      {"absent", nullptr, TVR_CDA_FAIL, TAG_BITS_ABSENT},
      {"negative code", "FFFFFFFFFF", -1, TAG_BITS_ABSENT},
  };
  // The qPBOC quick path does not affect the test.
  store->pbocProcessPath = QPBOC_PATH;
  store->kernelID = K7_CUP;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Case with a null value relies on this removal; the others become present again when the
    // length is written below.
    store->removeTag(TAG_95);
    if (c.value != nullptr) {
      const Bytes v = hex(c.value);
      // A short TVR can only be made by writing the slot directly: the dictionary wants 5 bytes.
      std::memcpy(store->tagTable[TAG_95 - 1].value, v.data(), v.size());
      // Setting the length is what makes the copied bytes count as a value, since this route
      // bypasses putTagData and its length rule. The slot is at TAG_95 - 1 because the table is
      // zero-based.
      store->tagTable[TAG_95 - 1].length = static_cast<int16_t>(v.size());
    }
    EXPECT_EQ(store->testTagBits(TAG_95, c.code), c.expected);
  }
  EXPECT_EQ(store->testTagBits(0, TVR_CDA_FAIL), TAG_BITS_ABSENT);
}

TEST_F(StoreTags, KernelAttributeTestCoversTwoBytes) {
  // After construction the first byte is 0x60.
  store->kernelAttr[1] = 0x81;
  struct Case {
    int code;
    int expected;
  };
  // Codes are split as for the tag bits, here over the bytes 60 and 81. 0x0070 fails because 60
  // lacks bit 10, 0x0181 passes because both bits are in 81, and byte position 2 is outside the
  // attributes, so 0x02xx gives 0.
  const Case cases[] = {
      {0x0040, 1}, {0x0020, 1}, {0x0060, 1}, {0x0070, 0}, {0x0080, 0}, {0x0180, 1},
      {0x0101, 1}, {0x0181, 1}, {0x0102, 0}, {0x0200, 0}, {0x0201, 0}, {-1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(store->testKernelAttr(c.code), c.expected) << std::hex << c.code;
}

TEST_F(StoreTags, StoreIccTlvTakesOnlyKnownCardDataOfAcceptedLength) {
  struct Case {
    const char* what;
    int kernel;
    const char* tlv;
    // 0 marks the inputs that lead to no dictionary entry, for which there is no slot to clear or
    // inspect.
    int index;
    int expected;
  };
  // Acceptance needs a complete TLV, a known tag, a card source under the kernel in force and a
  // permitted length. In the long-form case 81 announces one length byte, 08; in "value cut short"
  // the length says 8 but 4 bytes follow.
  const Case cases[] = {
      {"card-sourced, fixed length", 0, "9F36020012", TAG_9F36, 1},
      {"card-sourced, variable length", 0, "5A084761739001010010", TAG_PAN, 1},
      {"long-form length", 0, "5A81084761739001010010", TAG_PAN, 1},
      {"terminal-sourced", 0, "9F0206000000001000", TAG_9F02, 0},
      {"issuer-sourced", 0, "8A023030", TAG_8A, 0},
      {"wrong length", 0, "5F34020101", TAG_5F34, 0},
      {"unknown tag", 0, "9F99020102", 0, 0},
      {"cardholder name, contact", 0, "5F2003414243", TAG_5F20, 1},
      {"cardholder name, PayPass", 2, "5F2003414243", TAG_5F20, 0},
      {"cardholder name, payWave", 3, "5F2003414243", TAG_5F20, 1},
      {"per-kernel entry outside its kernel", 0, "9F8003010203", TAG_9F80, 0},
      {"per-kernel entry under its kernel", 6, "9F8003010203", TAG_9F80, 1},
      {"value cut short", 0, "5A0847617390", TAG_PAN, 0},
      {"length field cut short", 0, "5A81", TAG_PAN, 0},
      {"tag cut short", 0, "9F", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.index != 0) store->removeTag(c.index);
    KernelIdScope kernel(c.kernel);
    const ExactBuffer tlv(hex(c.tlv));
    EXPECT_EQ(store->storeIccTlv(tlv.data(), static_cast<int>(tlv.size())), c.expected);
    if (c.index != 0) {
      // Presence can be compared directly with the result because the slot was cleared first and
      // the accepted values are not empty.
      EXPECT_EQ(store->isTagPresent(c.index), c.expected);
    }
  }
  const ExactBuffer tlv(hex("9F36020012"));
  // The buffer holds all 5 bytes, but within a bound of 4 only one of the two value bytes
  // announced is available, so the object counts as cut short.
  EXPECT_EQ(store->storeIccTlv(tlv.data(), 4), 0) << "the bound given is the bound read";
  EXPECT_EQ(store->storeIccTlv(nullptr, 5), 0);
}

TEST_F(StoreTags, AmountsGoInBinaryAndInTwelveBcdDigits) {
  struct Case {
    uint32_t amount;
    const char* binary;
    const char* bcd;
  };
  // 81 and 9F04 take 4 bytes, high byte first; 9F02 and 9F03 take 6 bytes with two decimal digits
  // each. 123456 is 0x1E240, hence 0001E240 and 000000123456. The last two amounts exceed a signed
  // 32-bit int and would show a sign error.
  const Case cases[] = {
      {0, "00000000", "000000000000"},
      {123456, "0001E240", "000000123456"},
      {2147483648u, "80000000", "002147483648"},
      {4294967295u, "FFFFFFFF", "004294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    // One call fills both forms of the amount, so the binary and the BCD tag cannot drift apart.
    store->setAmountAuthorised(c.amount);
    EXPECT_EQ(value(TAG_81), hex(c.binary));
    EXPECT_EQ(value(TAG_9F02), hex(c.bcd));
    store->setAmountOther(c.amount);
    EXPECT_EQ(value(TAG_9F04), hex(c.binary));
    EXPECT_EQ(value(TAG_9F03), hex(c.bcd));
  }
  store->setTransactionType(0x09);
  EXPECT_EQ(value(TAG_9C), hex("09"));
}

TEST_F(StoreTags, ResetOfCardSourcedTagsFollowsTheKernelInForce) {
  const Bytes two = hex("0102");
  const Bytes three = hex("010203");
  KernelIdScope kernel(6);
  ASSERT_EQ(store->putTagData(TAG_C0, two.data(), 2), 1);        // card-sourced under kernel 6 only
  ASSERT_EQ(store->putTagData(TAG_9F36, two.data(), 2), 1);      // card-sourced by default
  ASSERT_EQ(store->putTagData(TAG_9F05, two.data(), 2), 1);      // kept by this reset
  ASSERT_EQ(store->putTagData(TAG_9F33, three.data(), 3), 1);    // terminal
  store->resetCardSourcedTags();
  EXPECT_EQ(store->isTagSet(TAG_C0), 0);
  EXPECT_EQ(store->isTagSet(TAG_9F36), 0);
  EXPECT_EQ(store->isTagPresent(TAG_9F05), 1);
  EXPECT_EQ(store->isTagPresent(TAG_9F33), 1);

  // C0 is stored again while kernel 6 is still in force; the switch to kernel 0 follows, so the
  // second reset meets a filled slot under different source rules.
  ASSERT_EQ(store->putTagData(TAG_C0, two.data(), 2), 1);
  TLVFORMAT::KernelId = 0;
  store->resetCardSourcedTags();
  EXPECT_EQ(store->isTagPresent(TAG_C0), 1) << "under kernel 0 C0 belongs to no one";
}

}  // namespace
