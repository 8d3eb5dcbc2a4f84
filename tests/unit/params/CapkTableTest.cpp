// Authority public keys: the SHA-1 check value (right, wrong, absent) computed independently with
// OpenSSL, the field rules, the expiry forms and the refusals.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

#include "StoreTestSupport.h"
#include "params/CapkTable.h"
#include "support/LogCapture.h"

namespace {

// Gives the reference digest, so that expected values do not come from the code under test. The
// buffer starts at the largest size OpenSSL can return and is cut to the count it reports, 20
// bytes for SHA-1.
Bytes opensslSha1(const Bytes& data) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest.data(), &n, EVP_sha1(), nullptr), 1);
  digest.resize(n);
  return digest;
}

// The cast keeps the low eight bits, so the bytes run C0, C7, CE and so on. Because 7 is odd, no
// value repeats within 256 bytes, and a shifted or misplaced byte shows up in a comparison.
Bytes modulusOf(size_t n) {
  Bytes m(n);
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(0xC0 ^ (i * 7));
  return m;
}

struct Key {
  Bytes rid = hex("A000000003");
  uint8_t index = 0x99;
  Bytes modulus = modulusOf(248);
  Bytes exponent = hex("03");
  // The check value over RID || index || modulus || exponent.
  Bytes checkValue() const { return opensslSha1(cat({rid, Bytes{index}, modulus, exponent})); }
  // An empty checkSum leaves element DF03 out altogether instead of writing it with length zero.
  // The expiry argument is a complete element with its own tag and length, so a test can pass
  // other lengths and forms.
  Bytes tlv(const Bytes& checkSum, const Bytes& expiry = hex("DF050420301231")) const {
    // Lengths above 127 need the 81 prefix: 248 is written as DF02 81 F8, while 112 is written as
    // DF02 70. Only one length byte follows, so a modulus here can be 255 bytes at most.
    Bytes modulusHeader = modulus.size() > 127 ? hex("DF0281") : hex("DF02");
    modulusHeader.push_back(static_cast<uint8_t>(modulus.size()));
    Bytes out = cat({hex("9F0605"), rid, hex("9F2201"), Bytes{index}, hex("DF060101 DF070101"), modulusHeader, modulus,
                     hex("DF04"), Bytes{static_cast<uint8_t>(exponent.size())}, exponent, expiry});
    if (!checkSum.empty()) out = cat({out, hex("DF03"), Bytes{static_cast<uint8_t>(checkSum.size())}, checkSum});
    return out;
  }
};

class CapkTable : public StoreTest {
 public:
  int add(const Bytes& tlv) { return addCapk(store.get(), tlv.data(), static_cast<int>(tlv.size())); }
};

TEST_F(CapkTable, TheCheckValueDecides) {
  const Key key;
  const Bytes right = key.checkValue();
  Bytes wrong = right;
  // One flipped bit in the last byte is found only if the comparison covers the full 20 bytes.
  wrong[19] ^= 0x01;
  struct Case {
    const char* what;
    Bytes checkSum;
    int expected;
    int stored;
  };
  const Case cases[] = {
      {"right check value", right, 0, 1},
      {"wrong check value", wrong, -2, 0},
      {"check value cut short", Bytes(right.begin(), right.begin() + 19), -2, 0},
      {"no check value: stored unchecked", Bytes(), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new store for each case makes capk_num count that case alone; otherwise the key accepted
    // first would still be there for the refused ones.
    store = std::make_unique<EMVDataControl>();
    LogCapture log;
    EXPECT_EQ(add(key.tlv(c.checkSum)), c.expected);
    EXPECT_EQ(store->capk_num, c.stored);
    if (c.expected == -2) {
      EXPECT_TRUE(log.contains("checkSum is not OK"));
      EXPECT_TRUE(log.contains("correct hash[20]:"));
      EXPECT_FALSE(log.contains("finish emv_capkparam_add"));
      // A wrong check value must leave the first slot as a zeroed entry, not merely keep the count
      // at 0.
      const CapkEntry zero{};
      EXPECT_EQ(std::memcmp(&store->pCAPKContainer[0], &zero, sizeof(zero)), 0);
    } else {
      EXPECT_TRUE(log.contains("finish emv_capkparam_add"));
    }
  }
}

TEST_F(CapkTable, FieldsOfAStoredKey) {
  Key key;
  // A three-byte exponent is the longest one accepted and differs from the one-byte default, so
  // its length has to come from the element.
  key.exponent = hex("010001");
  ASSERT_EQ(add(key.tlv(key.checkValue())), 0);
  const CapkEntry& k = store->pCAPKContainer[0];
  EXPECT_EQ(field(k.rid), key.rid);
  EXPECT_EQ(k.capki, 0x99);
  EXPECT_EQ(k.hashInd, 1);
  EXPECT_EQ(k.pkAlgInd, 1);
  EXPECT_EQ(k.modullength, 248u);
  EXPECT_EQ(field(k.modulus), key.modulus);
  EXPECT_EQ(k.exponentLength, 3);
  EXPECT_EQ(field(k.exponent), hex("010001"));
  EXPECT_EQ(field(k.checkSum), key.checkValue());
  // The four bytes 20 30 12 31 are stored as eight text digits, one for each half byte.
  EXPECT_EQ(field(k.expiryDate), Bytes({'2', '0', '3', '0', '1', '2', '3', '1'}));
}

TEST_F(CapkTable, ShortModulusWithAShortLengthForm) {
  Key key;
  key.modulus = modulusOf(112);
  ASSERT_EQ(add(key.tlv(key.checkValue())), 0);
  EXPECT_EQ(store->pCAPKContainer[0].modullength, 112u);
}

TEST_F(CapkTable, ExpiryForms) {
  const Key key;
  struct Case {
    Bytes element;
    Bytes expected;
  };
  // Four bytes are expanded to text, hex letters included, and eight bytes are taken as text
  // already. Lengths 3 and 0 leave eight zero bytes, yet the key is still accepted.
  const Case cases[] = {
      {hex("DF050420491231"), Bytes({'2', '0', '4', '9', '1', '2', '3', '1'})},
      {hex("DF0504ABCDEF01"), Bytes({'A', 'B', 'C', 'D', 'E', 'F', '0', '1'})},
      {cat({hex("DF0508"), Bytes({'2', '0', '2', '9', '0', '6', '3', '0'})}), Bytes({'2', '0', '2', '9', '0', '6', '3', '0'})},
      {hex("DF0503201231"), Bytes(8, 0)},
      {hex("DF0500"), Bytes(8, 0)},
  };
  for (const Case& c : cases) {
    store = std::make_unique<EMVDataControl>();
    ASSERT_EQ(add(key.tlv(Bytes(), c.element)), 0);
    EXPECT_EQ(field(store->pCAPKContainer[0].expiryDate), c.expected);
  }
}

TEST_F(CapkTable, RefusalsStoreNothing) {
  const Key key;
  Key longModulus;
  longModulus.modulus = modulusOf(249);
  Key longExponent;
  longExponent.exponent = hex("01000001");
  struct Case {
    const char* what;
    Bytes tlv;
  };
  // The keys carry no check value or one of the wrong size, so the expected result is -1 for a
  // malformed field and not -2 for a mismatch. In the row that runs past the end, the length F8
  // announces 248 bytes but only 100 follow.
  const Case cases[] = {
      {"modulus of 249", longModulus.tlv(Bytes())},
      {"exponent of 4", longExponent.tlv(Bytes())},
      {"RID of 6", cat({hex("9F0606A00000000301"), key.tlv(Bytes())})},
      {"check value of 21", cat({key.tlv(Bytes()), hex("DF0315"), Bytes(21, 0)})},
      {"modulus past the end", cat({hex("9F0605A000000003 DF0281F8"), Bytes(100, 1)})},
      {"length byte missing", hex("9F0605A000000003 9F22")},
      {"long length form cut short", hex("9F0605A000000003 DF0281")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(add(c.tlv), -1);
    EXPECT_EQ(store->capk_num, 0);
  }
}

TEST_F(CapkTable, UnknownTagsAreSkippedAndTheTableHoldsAHundred) {
  const Key key;
  LogCapture log;
  // The parser has to step over the length and value of the unknown element to reach the RID
  // behind it. The stored index 99 shows that it did.
  ASSERT_EQ(add(cat({hex("9F3F0101"), key.tlv(key.checkValue())})), 0);
  EXPECT_TRUE(log.contains("invalid tag: 9f,3f"));
  EXPECT_EQ(store->pCAPKContainer[0].capki, 0x99);
  // Counting starts at 1 because one key is already stored. The same key is added each time, so a
  // duplicate takes a slot of its own and does not replace the earlier one.
  for (int i = 1; i < CAPK_TABLE_SIZE; ++i) ASSERT_EQ(add(key.tlv(key.checkValue())), 0) << i;
  EXPECT_EQ(add(key.tlv(key.checkValue())), -1) << "the 101st";
  EXPECT_EQ(store->capk_num, CAPK_TABLE_SIZE);
  clearCapkTable(store.get());
  EXPECT_EQ(store->capk_num, 0);
  // Slot 5 was filled above, so a zero here shows that clearing wipes the entries as well as the
  // count.
  EXPECT_EQ(store->pCAPKContainer[5].capki, 0);
}

}  // namespace
