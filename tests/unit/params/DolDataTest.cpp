// DOL related data: padding and cutting per format, unknown and absent values, the TC hash value
// (expected digests from OpenSSL), the 256-byte bound, the unpadded last entry, the DOL length sum
// and the numeric unpredictable number.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "StoreTestSupport.h"
#include "store/DolData.h"
#include "support/LogCapture.h"

namespace {

// An empty input is valid here and gives the digest of zero bytes, which the case without a TDOL
// relies on.
Bytes opensslSha1(const Bytes& data) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest.data(), &n, EVP_sha1(), nullptr), 1);
  digest.resize(n);
  return digest;
}

// Keeping the raw buffer beside the reported part lets a test look for bytes written past the
// reported length.
struct Built {
  int result;
  Bytes data;  // the output up to the reported length
  Bytes raw;   // the whole 300-byte output buffer
};

class DolData : public StoreTest {
 public:
  void SetUp() override {
    // The base SetUp creates the store, so it has to run before the first put().
    StoreTest::SetUp();
    put(TAG_9F02, hex("000000001234"));
    put(TAG_PAN, hex("4761739001010010"));
    put(TAG_9F1C, Bytes({'T', 'E', 'R', 'M', '0', '0', '0', '1'}));
    put(TAG_9F37, hex("1A2B3C4D"));
  }
  // A failing ASSERT leaves only this helper, not the test that called it, so the caller goes on
  // after reporting the failure.
  void put(int index, const Bytes& v) {
    ASSERT_EQ(store->putTagData(index, v.data(), static_cast<int>(v.size())), 1) << index;
  }
  // The buffer is larger than the 256-byte bound and starts zeroed, so an overrun leaves a trace.
  // getDOLData has to set the length on refusal too, because it decides how many bytes are copied
  // from raw into data.
  Built build(const Bytes& dol, int lastEntryUnpadded = 0, unsigned capacity = DOL_DATA_MAX) {
    Built b;
    b.raw.assign(300, 0);
    uint16_t length = 0xFFFF;
    b.result = getDOLData(store.get(), dol.data(), static_cast<unsigned>(dol.size()), b.raw.data(), &length,
                          lastEntryUnpadded, capacity);
    b.data.assign(b.raw.begin(), b.raw.begin() + length);
    return b;
  }
  // Bytes of an earlier, longer TDOL stay in the array; the length alone says how much counts. An
  // empty TDOL sets it to 0, which the tests use for no default.
  void setDefaultTdol(const Bytes& tdol) {
    std::copy(tdol.begin(), tdol.end(), store->termParams.defaultTdol);
    store->termParams.defaultTdolLength = static_cast<uint8_t>(tdol.size());
  }
};

TEST_F(DolData, EachFormatIsFittedToItsLength) {
  struct Case {
    const char* what;
    Bytes dol;
    Bytes expected;
  };
  // The format decides which side is padded or cut. The six-byte amount gets two zeros in front
  // when eight bytes are asked for, and keeps its last four bytes, 00001234, when four are. The
  // other formats keep their first bytes and are padded behind. An entry of length zero adds
  // nothing, so 9F0200 9F3702 gives just 1A2B.
  const Case cases[] = {
      {"n exact", hex("9F0206"), hex("000000001234")},
      {"n longer: right-justified", hex("9F0208"), hex("0000000000001234")},
      {"n shorter: the rightmost bytes", hex("9F0204"), hex("00001234")},
      {"cn longer: F-padded", hex("5A0A"), hex("4761739001010010FFFF")},
      {"cn shorter: the first bytes", hex("5A04"), hex("47617390")},
      {"an longer: zero-padded", hex("9F1C0A"), cat({Bytes({'T', 'E', 'R', 'M', '0', '0', '0', '1'}), hex("0000")})},
      {"an shorter: the first bytes", hex("9F1C04"), Bytes({'T', 'E', 'R', 'M'})},
      {"unknown tag: zeros", hex("9F3F03"), hex("000000")},
      {"absent value: zeros", hex("9F0306"), hex("000000000000")},
      {"several entries in order", hex("9F0204 9F3F01 5A09"), hex("00001234 00 4761739001010010FF")},
      {"zero length entry", hex("9F0200 9F3702"), hex("1A2B")},
      {"a trailing entry without its length is ignored", hex("9F0206 9F37"), hex("000000001234")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Built b = build(c.dol);
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.data, c.expected);
    EXPECT_EQ(b.raw[b.data.size()], 0) << "nothing written behind";
  }
}

TEST_F(DolData, AnAbsentCompressedNumericGivesZeros) {
  store->removeTag(TAG_PAN);
  // The F padding belongs to a value that is present; without one, the ten requested bytes are
  // zeros.
  EXPECT_EQ(build(hex("5A0A")).data, Bytes(10, 0));
}

TEST_F(DolData, TheUnpredictableNumberLengthIsRemembered) {
  LogCapture log;
  // Eight bytes are asked for and the value has four. The length remembered is the requested 8,
  // not the size of the value.
  const Built b = build(hex("9F3708"));
  EXPECT_EQ(b.data, hex("1A2B3C4D00000000"));
  EXPECT_EQ(store->unpredictableNumberLength, 8);
  EXPECT_TRUE(log.contains("In DOL 9F37 length is 8"));
  EXPECT_TRUE(log.contains("in getDOLData, i = 8, Tag:9f37"));
}

TEST_F(DolData, TheTcHashValueOfTheTdol) {
  const Bytes amount = hex("000000001234");
  struct Case {
    const char* what;
    Bytes cardTdol;
    Bytes defaultTdol;
    Bytes hashInput;
    bool defaultUsed;
  };
  // Each row names the bytes that the hash must cover. A TDOL from the card takes precedence over
  // the default one, and with neither the hash is still produced, over no bytes. A TDOL that asks
  // for tag 98 gets 20 zeros there, so the hash does not depend on itself.
  const Case cases[] = {
      {"default TDOL", {}, hex("9F0206"), amount, true},
      {"card TDOL first", hex("9F0204"), hex("9F0206"), hex("00001234"), false},
      {"no TDOL: the hash of nothing", {}, {}, {}, false},
      {"a TDOL naming the hash itself gets zeros there", hex("9F0203 9814"), {}, cat({hex("001234"), Bytes(20, 0)}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The store is shared by the cases, so a card TDOL left from one row would be used in the
    // next.
    store->removeTag(TAG_97);
    if (!c.cardTdol.empty()) put(TAG_97, c.cardTdol);
    setDefaultTdol(c.defaultTdol);
    // Using the default TDOL sets bit 80 in the last byte of tag 95. Resetting the tag keeps the
    // first row's bit out of the later ones.
    put(TAG_95, hex("0000000000"));
    // The hash stands between two ordinary entries, so the output is 2 + 20 + 1 bytes and building
    // the hash must not disturb its neighbours.
    const Built b = build(hex("9F0202 9814 9F3701"));
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.data, cat({hex("1234"), opensslSha1(c.hashInput), hex("1A")}));
    EXPECT_EQ(value(TAG_95), c.defaultUsed ? hex("0000000080") : hex("0000000000"));
  }
  EXPECT_EQ(opensslSha1({}), hex("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"));
}

TEST_F(DolData, TheOutputNeverPassesItsBound) {
  struct Case {
    const char* what;
    Bytes dol;
    unsigned capacity;
    int result;
    size_t length;
  };
  // 9F3F is unknown and yields as many zeros as asked, which makes it a handy filler: FA is 250,
  // and 250 + 6 fits exactly. The hash entry adds 20, so EC (236) fits and ED (237) does not.
  // Going over gives result 0 and length 0, not a shortened output.
  const Case cases[] = {
      {"250 and 6: exactly 256", hex("9F3FFA 9F3F06"), 256, 1, 256},
      {"250 and 7: over", hex("9F3FFA 9F3F07"), 256, 0, 0},
      {"236 and the hash: exactly 256", hex("9F3FEC 9814"), 256, 1, 256},
      {"237 and the hash: over", hex("9F3FED 9814"), 256, 0, 0},
      {"255 and 255", hex("9F3FFF 9F3FFF"), 256, 0, 0},
      {"a 250-byte command buffer: 250 fits", hex("9F3FF0 9F3F0A"), 250, 1, 250},
      {"a 250-byte command buffer: 251 does not", hex("9F3FF0 9F3F0B"), 250, 0, 0},
      {"a larger capacity is held to 256", hex("9F3FFA 9F3F07"), 1000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Built b = build(c.dol, 0, c.capacity);
    EXPECT_EQ(b.result, c.result);
    EXPECT_EQ(b.data.size(), c.length);
    // The scan starts at the smaller of the two limits: at 250 for the command buffer, and at 256
    // when the capacity is 1000.
    for (size_t i = std::min<size_t>(c.capacity, 256); i < b.raw.size(); ++i) {
      ASSERT_EQ(b.raw[i], 0) << "byte " << i << " written past the bound";
    }
  }
}

TEST_F(DolData, ADolOf256BytesOrMoreIsWalkedToItsEnd) {
  // 100 empty entries (300 bytes), then one that asks for the amount.
  Bytes dol;
  // The amount entry starts at offset 300, which a one-byte index could not reach because it wraps
  // after 255.
  for (int i = 0; i < 100; ++i) dol = cat({dol, hex("9F3F00")});
  dol = cat({dol, hex("9F0206")});
  const Built b = build(dol);
  EXPECT_EQ(b.result, 1);
  EXPECT_EQ(b.data, hex("000000001234"));
  EXPECT_EQ(sumDolLengths(store.get(), dol.data(), static_cast<unsigned>(dol.size())), 6);
}

TEST_F(DolData, TheUnpaddedLastEntry) {
  // Four bytes against a request for eight make padding, or the lack of it, visible.
  put(TAG_9F4C, hex("01020304"));
  struct Case {
    const char* what;
    Bytes dol;
    int flag;
    Bytes expected;
  };
  // The flag affects only the final entry. There the value is taken from its first byte whatever
  // its format, so the amount gives 0000 where the usual rule would give 1234. A longer value is
  // still cut, and an unknown tag adds nothing where zeros would otherwise stand.
  const Case cases[] = {
      {"last, flag set: the value as it is", hex("9F0202 9F4C08"), 1, hex("1234 01020304")},
      {"last, flag clear: padded", hex("9F0202 9F4C08"), 0, hex("1234 0102030400000000")},
      {"not last, flag set: padded; the last then takes its first bytes", hex("9F4C08 9F0202"), 1,
       hex("0102030400000000 0000")},
      {"last, flag set, cut to the length", hex("9F4C02"), 1, hex("0102")},
      {"last, flag set, unknown tag: nothing", hex("9F0202 9F3F04"), 1, hex("1234")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Built b = build(c.dol, c.flag);
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.data, c.expected);
  }
}

TEST_F(DolData, SumOfRequestedLengths) {
  struct Case {
    Bytes dol;
    int sum;
  };
  // The first row adds 6 + 4 + 5. In the second, 81 C8 is a long-form length of 200, and 5 more
  // make 205. A tag without its length adds nothing.
  const Case cases[] = {
      {hex("9F0206 9F3704 9505"), 15},
      {hex("9F0281C8 9505"), 205},
      {hex("9F0206 9F"), 6},
      {hex("9F0206 9F02"), 6},
      {Bytes(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sumDolLengths(store.get(), c.dol.data(), static_cast<unsigned>(c.dol.size())), c.sum);
  }
}

TEST_F(DolData, NumericUnpredictableNumber) {
  // Digits stay as they are, and the letters in these values become 18 minus their value: A gives
  // 8, B gives 7 and F gives 3. So 1A2B3C4D turns into 18273645.
  makeUnpredictableNumberNumeric(store.get());
  EXPECT_EQ(value(TAG_9F37), hex("18273645"));
  put(TAG_9F37, hex("FFAB0999"));
  makeUnpredictableNumberNumeric(store.get());
  EXPECT_EQ(value(TAG_9F37), hex("33870999"));
  // An absent number is not left absent; the call stores four zero bytes.
  store->removeTag(TAG_9F37);
  makeUnpredictableNumberNumeric(store.get());
  EXPECT_EQ(value(TAG_9F37), hex("00000000"));
}

TEST_F(DolData, OneShotDigestAgreesWithOpenSSLAtBlockBoundaries) {
  // SHA-1 appends one marker byte and an eight-byte length and works in blocks of 64. So 55 bytes
  // still fit one block (55 + 9 = 64) and 56 need a second; 119 and 120 are the same step one
  // block later.
  for (size_t n : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
    Bytes data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1Digest(data.data(), static_cast<int>(n), digest);
    EXPECT_EQ(Bytes(digest, digest + SHA1_DIGEST_SIZE), opensslSha1(data)) << n;
  }
}

}  // namespace
