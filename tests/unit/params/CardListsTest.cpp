// Exception file and revocation list: appended in call order, 100 entries at most, cleared whole.

#include <gtest/gtest.h>

#include <cstring>

#include "StoreTestSupport.h"
#include "params/CardLists.h"

namespace {

class CardLists : public StoreTest {};

TEST_F(CardLists, ExceptionFileKeepsAHundredEntriesInOrder) {
  // The first byte of the 20 lands in pan[0] and the last one in psn, so changing just these two
  // tells the entries apart.
  Bytes entry(20, 'F');
  for (int i = 0; i < EXCEPTION_FILE_LIST_SIZE; ++i) {
    // Entry 42 gets the digit '2' (42 % 10) and sequence number 42, the values checked below.
    entry[0] = static_cast<uint8_t>('0' + i % 10);
    entry[19] = static_cast<uint8_t>(i);
    ASSERT_EQ(addExceptionFileEntry(store.get(), entry.data()), 0) << i;
  }
  EXPECT_EQ(addExceptionFileEntry(store.get(), entry.data()), -1);
  EXPECT_EQ(store->exceptionFileList.count, EXCEPTION_FILE_LIST_SIZE);
  EXPECT_EQ(store->exceptionFileList.entries[42].psn, 42);
  EXPECT_EQ(store->exceptionFileList.entries[42].pan[0], '2');
  EXPECT_EQ(addExceptionFileEntry(store.get(), nullptr), -1);

  clearExceptionFile(store.get());
  EXPECT_EQ(store->exceptionFileList.count, 0);
  EXPECT_EQ(store->exceptionFileList.entries[42].psn, 0);
  // The same entry was refused while the list was full, so success here shows that clearing frees
  // the space.
  EXPECT_EQ(addExceptionFileEntry(store.get(), entry.data()), 0);
}

TEST_F(CardLists, RevocationListKeepsAHundredEntriesInOrder) {
  // Nine bytes: five of RID, one key index and three of serial number. The loop changes the last
  // serial byte, so entry 7 must hold 000007.
  Bytes entry = hex("A000000003 99 000001");
  for (int i = 0; i < REVOKED_CERT_LIST_SIZE; ++i) {
    entry[8] = static_cast<uint8_t>(i);
    ASSERT_EQ(addRevocationListEntry(store.get(), entry.data()), 0) << i;
  }
  EXPECT_EQ(addRevocationListEntry(store.get(), entry.data()), -1);
  const RevokedCertEntry& e = store->revokedCertList.entries[7];
  EXPECT_EQ(field(e.rid), hex("A000000003"));
  EXPECT_EQ(e.capki, 0x99);
  EXPECT_EQ(field(e.serialNumber), hex("000007"));
  clearRevocationList(store.get());
  EXPECT_EQ(store->revokedCertList.count, 0);
  // The index was 99 before, so the entries themselves are wiped, not just the count.
  EXPECT_EQ(store->revokedCertList.entries[7].capki, 0);
}

}  // namespace
