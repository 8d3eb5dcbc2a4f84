// The stand-in's memory cards: a contact card's byte area with its verification code, and the
// value-block memory of a card in the field.

#include <cerrno>
#include <cstring>

#include "card/TerminalDriver.h"
#include "DriverTestSupport.h"
#include "tolvexan_driver_ext.h"

namespace drivertest {
namespace {

// The reader's failures are -(3 << 16 | errno).
constexpr int readerError(int reason) { return -((3 << 16) | reason); }

void ignoreContactEvent(void*, int, int) {}
void ignoreContactlessEvent(void*, int, const uint8_t*, int) {}

// Puts a processor card into slot 0 and powers it on. The card has no memory area until a test
// calls load, which the first test relies on.
class ContactMemoryCardTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_EQ(0, tvx::sim::insertContactCard(0, makeCard()));
    handle_ = smart_card_open(0, ignoreContactEvent, nullptr);
    ASSERT_GE(handle_, 0);
    uint8_t atr[64];
    int atrLength = sizeof atr;
    ASSERT_GE(smart_card_power_on(handle_, atr, &atrLength, nullptr), 0);
  }
  void TearDown() override {
    tvx_sim_wait_idle(2000);
    DriverTest::TearDown();
  }
  // An empty code goes in as null with length 0 and gives an area that can be written without
  // verification.
  void load(const Bytes& data, const Bytes& code) {
    ASSERT_EQ(0, tvx_sim_contact_memory_load(0, data.data(), static_cast<int>(data.size()),
                                             code.empty() ? nullptr : code.data(), static_cast<int>(code.size())));
  }
  int handle_ = -1;
};

TEST_F(ContactMemoryCardTest, AProcessorCardHasNoMemoryArea) {
  uint8_t buffer[4];
  EXPECT_EQ(readerError(ENOTSUP), smart_card_mc_read(handle_, 0, buffer, 4, 0));
  EXPECT_EQ(readerError(ENOTSUP), smart_card_mc_verify_data(handle_, buffer, 3));
  // An unknown handle is told apart from a card without memory: EBADF here, ENOTSUP above.
  EXPECT_EQ(readerError(EBADF), smart_card_mc_read_E(handle_ + 100, 0, buffer, 4, 0));
}

TEST_F(ContactMemoryCardTest, ReadsAndWritesBoundedByTheArea) {
  load(hexBytes("00112233445566778899"), {});
  // The area has 10 bytes. Four bytes from address 6 end exactly at 10 and pass, four from 7 would
  // end at 11 and fail. An empty transfer at address 10 is allowed and gives 0, while a negative
  // address or length is refused.
  struct Case {
    int address;
    int length;
    int expected;
  } cases[] = {
      {0, 4, 4}, {6, 4, 4}, {7, 4, readerError(EINVAL)}, {-1, 2, readerError(EINVAL)}, {0, -1, readerError(EINVAL)}, {10, 0, 0},
  };
  for (const Case& c : cases) {
    uint8_t buffer[16] = {};
    EXPECT_EQ(c.expected, smart_card_mc_read(handle_, c.address, buffer, c.length, 0x42)) << c.address << "+" << c.length;
    // The loop pairs the plain read with the _E write and the calls below swap them, so both forms
    // of read and write are covered.
    EXPECT_EQ(c.expected, smart_card_mc_write_E(handle_, c.address, buffer, c.length, 0x42)) << c.address << "+" << c.length;
  }
  uint8_t out[4];
  ASSERT_EQ(4, smart_card_mc_read_E(handle_, 2, out, 4, 1));
  EXPECT_EQ(hexBytes("22334455"), Bytes(out, out + 4)) << "each write above put back what its read took";
  uint8_t data[3] = {0xA1, 0xB2, 0xC3};
  ASSERT_EQ(3, smart_card_mc_write(handle_, 1, data, 3, 0));
  uint8_t area[10];
  // Peeking goes through the simulator's control side, so the written bytes are checked without
  // relying on the read call.
  ASSERT_EQ(10, tvx_sim_contact_memory_peek(0, 0, area, 10));
  EXPECT_EQ(hexBytes("00A1B2C3445566778899"), Bytes(area, area + 10));
  // A record line holds the arguments with the data as upper-case hex, then the result.
  EXPECT_FALSE(recordsStartingWith("smart_card_mc_write(" + std::to_string(handle_) + ", 1, A1B2C3, 3, 0) = 3").empty());
}

TEST_F(ContactMemoryCardTest, WritesNeedTheCodeAndThreeWrongCodesLockTheArea) {
  load(Bytes(8, 0xFF), hexBytes("123456"));
  uint8_t byte = 0x5A;
  EXPECT_EQ(readerError(EACCES), smart_card_mc_write(handle_, 0, &byte, 1, 0));
  uint8_t wrong[3] = {0x12, 0x34, 0x57};
  uint8_t right[3] = {0x12, 0x34, 0x56};
  // The first wrong code leaves 2 attempts, and the right code further down brings the count back
  // to 3. The earlier misses therefore don't count towards the lock, which takes three new ones.
  EXPECT_EQ(readerError(EACCES), smart_card_mc_verify_data(handle_, wrong, 3));
  EXPECT_EQ(2, tvx_sim_contact_memory_attempts(0));
  EXPECT_EQ(readerError(EACCES), smart_card_mc_verify_data(handle_, right, 2)) << "a prefix of the code is wrong";
  EXPECT_EQ(0, smart_card_mc_verify_data_E(handle_, right, 3, 7));
  EXPECT_EQ(3, tvx_sim_contact_memory_attempts(0));
  // Success is the number of bytes written, not 0.
  EXPECT_EQ(1, smart_card_mc_write(handle_, 0, &byte, 1, 0));
  // Two misses in a row still give EACCES; the third changes the reason to EPERM, which marks the
  // lock. From then on the right code no longer helps, and the write that worked a moment ago is
  // refused again.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(readerError(EACCES), smart_card_mc_verify_data(handle_, wrong, 3));
  EXPECT_EQ(readerError(EPERM), smart_card_mc_verify_data(handle_, wrong, 3));
  EXPECT_EQ(readerError(EPERM), smart_card_mc_verify_data(handle_, right, 3)) << "locked for good";
  EXPECT_EQ(readerError(EACCES), smart_card_mc_write(handle_, 0, &byte, 1, 0));
  // The record writes data as hex without separators, so a leaked code would appear as exactly
  // this text.
  for (const std::string& line : tvx::sim::records()) {
    EXPECT_EQ(std::string::npos, line.find("123456")) << "the code is never recorded: " << line;
  }
}

// The handle stays open while the card's state changes, and the reason for a failed read follows
// it: ENOTCONN with the card present but unpowered, ENOMEDIUM once the slot is empty.
TEST_F(ContactMemoryCardTest, TheAreaNeedsPowerAndLapsesWithItsCard) {
  load(Bytes(4, 0), {});
  uint8_t buffer[4];
  ASSERT_EQ(0, smart_card_power_off(handle_));
  EXPECT_EQ(readerError(ENOTCONN), smart_card_mc_read(handle_, 0, buffer, 4, 0));
  ASSERT_EQ(0, tvx_sim_contact_remove(0));
  EXPECT_EQ(readerError(ENOMEDIUM), smart_card_mc_read(handle_, 0, buffer, 4, 0));
  ASSERT_EQ(0, tvx::sim::insertContactCard(0, makeCard()));
  EXPECT_EQ(-1, tvx_sim_contact_memory_attempts(0)) << "a new card has no area of the old one";
  EXPECT_EQ(-1, tvx_sim_contact_memory_load(1, buffer, 4, nullptr, 0)) << "slot 1 is empty";
  // Slot 0 holds a card at this point, so the refusal comes from the code length of 9 and not from
  // an empty slot.
  EXPECT_EQ(-1, tvx_sim_contact_memory_load(0, buffer, 4, buffer, 9)) << "a code has at most 8 bytes";
}

// A value block holding 100 with address byte 5: 64000000 9BFFFFFF 64000000 05FA05FA.
const char kValue100[] = "640000009BFFFFFF6400000005FA05FA";
const char kKeyA[] = "A0A1A2A3A4A5";
const char kKeyB[] = "B0B1B2B3B4B5";

// Two sectors: block 0 the identifier 11223344, block 1 the value 100, sector trailers with keys A and B.
Bytes twoSectors() {
  // A trailer is 16 bytes: 6 of key A, 4 of FF078069 and 6 of key B.
  const std::string trailer = std::string(kKeyA) + "FF078069" + kKeyB;
  const std::string zero(32, '0');
  // The identifier is filled up with 12 zero bytes to a whole block. Two sectors of four 16-byte
  // blocks make 128 bytes.
  return hexBytes("11223344" + std::string(24, '0') + kValue100 + zero + trailer + zero + zero + zero + trailer);
}

// Taps a card, gives it the two-sector memory and activates it. The memory belongs to the tapped
// card, so it is loaded after the tap. No sector is open yet; a test has to authenticate first.
class ContactlessMemoryCardTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    int error = -1;
    handle_ = contactless_card_open(ignoreContactlessEvent, nullptr, &error);
    // Here 0 is the failed handle, while smart_card_open may return 0 for a good one; the two
    // fixtures start handle_ at different values for that reason.
    ASSERT_NE(0, handle_);
    ASSERT_EQ(0, tvx::sim::tapContactlessCard(makeCard()));
    const Bytes blocks = twoSectors();
    ASSERT_EQ(0, tvx_sim_contactless_memory_load(blocks.data(), static_cast<int>(blocks.size())));
    uint8_t atr[32];
    ASSERT_GT(contactless_card_attach_target(handle_, atr, sizeof atr), 0);
  }
  void TearDown() override {
    tvx_sim_wait_idle(2000);
    DriverTest::TearDown();
  }
  // Key type 0 is compared with key A and 1 with key B. The length follows from the text, so a
  // test can send a key that is too short.
  int authenticate(int keyType, int sector, const char* key) {
    Bytes k = hexBytes(key);
    return contactless_card_mc_verify_pin(handle_, keyType, sector, k.data(), static_cast<int>(k.size()));
  }
  Bytes block(int index) {
    uint8_t out[16];
    EXPECT_EQ(16, tvx_sim_contactless_memory_peek(index, out));
    return Bytes(out, out + 16);
  }
  int handle_ = 0;
};

TEST_F(ContactlessMemoryCardTest, InfoGivesTheSectorsAndTheIdentifier) {
  int sectors = 0;
  int id = 0;
  ASSERT_EQ(0, contactless_card_query_info(handle_, &sectors, &id));
  EXPECT_EQ(2, sectors);
  // The identifier is the first four bytes of block 0, read with the highest byte first.
  EXPECT_EQ(0x11223344, id);
  EXPECT_EQ(readerError(EINVAL), contactless_card_query_info(handle_, nullptr, &id));
}

TEST_F(ContactlessMemoryCardTest, BlocksOpenOnlyAfterTheirSectorsKey) {
  uint8_t buffer[16];
  EXPECT_EQ(readerError(EACCES), contactless_card_mc_read(handle_, 0, 1, buffer, 16));
  // Key B offered as key A is merely wrong and gives EACCES. A key type of 2, a sector number of 2
  // on a two-sector card and a three-byte key are malformed and give EINVAL.
  struct Case {
    int keyType;
    int sector;
    const char* key;
    int expected;
  } cases[] = {
      {0, 0, kKeyA, 0}, {1, 0, kKeyB, 0}, {0, 0, kKeyB, readerError(EACCES)}, {2, 0, kKeyA, readerError(EINVAL)},
      {0, 2, kKeyA, readerError(EINVAL)}, {0, 0, "A0A1A2", readerError(EINVAL)},
  };
  // The order of the rows matters: the second leaves sector 0 open, the third closes it again with
  // its wrong key, and the remaining rows open nothing.
  for (const Case& c : cases) EXPECT_EQ(c.expected, authenticate(c.keyType, c.sector, c.key)) << c.key << " " << c.sector;
  EXPECT_EQ(readerError(EACCES), contactless_card_mc_read(handle_, 0, 1, buffer, 16)) << "a wrong key closes the sector";
  ASSERT_EQ(0, authenticate(0, 1, kKeyA));
  EXPECT_EQ(readerError(EACCES), contactless_card_mc_read(handle_, 0, 1, buffer, 16)) << "one sector at a time";
  ASSERT_EQ(16, contactless_card_mc_read(handle_, 1, 3, buffer, 16));
  EXPECT_EQ(hexBytes(std::string(12, '0') + "FF078069" + kKeyB), Bytes(buffer, buffer + 16)) << "key A reads as zeros";
  // Blocks are numbered within their sector, 0 to 3, and a buffer of 15 bytes can't take a block
  // of 16.
  EXPECT_EQ(readerError(EINVAL), contactless_card_mc_read(handle_, 1, 4, buffer, 16));
  EXPECT_EQ(readerError(EINVAL), contactless_card_mc_read(handle_, 1, 0, buffer, 15));
}

TEST_F(ContactlessMemoryCardTest, WritesKeepTheIdentifierBlockAndTheKeysOutOfTheRecord) {
  ASSERT_EQ(0, authenticate(0, 0, kKeyA));
  Bytes data = hexBytes("000102030405060708090A0B0C0D0E0F");
  // The sector is open, so this refusal concerns block 0 itself, which holds the identifier.
  EXPECT_EQ(readerError(EACCES), contactless_card_mc_write(handle_, 0, 0, data.data(), 16));
  EXPECT_EQ(readerError(EINVAL), contactless_card_mc_write(handle_, 0, 2, data.data(), 8));
  ASSERT_EQ(0, contactless_card_mc_write(handle_, 0, 2, data.data(), 16));
  EXPECT_EQ(data, block(2));
  // Just the first six bytes differ from the loaded trailer, so the write changes key A and leaves
  // the rest as it was.
  Bytes trailer = hexBytes("C0C1C2C3C4C5FF078069B0B1B2B3B4B5");
  ASSERT_EQ(0, contactless_card_mc_write(handle_, 0, 3, trailer.data(), 16));
  EXPECT_EQ(readerError(EACCES), authenticate(0, 0, kKeyA)) << "the new key A replaced the old";
  EXPECT_EQ(0, authenticate(0, 0, "C0C1C2C3C4C5"));
  for (const std::string& line : tvx::sim::records()) {
    // Searching for the first three bytes also finds a key that was recorded cut short.
    EXPECT_EQ(std::string::npos, line.find("C0C1C2")) << line;
    EXPECT_EQ(std::string::npos, line.find("A0A1A2")) << line;
  }
}

// Decrement and restore put their result into a buffer, and transfer stores it in a block that may
// differ from the source. The source block keeps its value throughout, so block 1 can serve again
// for each step.
TEST_F(ContactlessMemoryCardTest, ValueBlocksChangeThroughTheTransferBuffer) {
  ASSERT_EQ(0, authenticate(0, 0, kKeyA));
  uint8_t value[4];
  uint8_t address = 0;
  ASSERT_EQ(4, contactless_card_mc_read_value(handle_, 0, 1, value, 4, &address));
  EXPECT_EQ(hexBytes("64000000"), Bytes(value, value + 4));
  EXPECT_EQ(5, address);
  EXPECT_EQ(readerError(EPROTO), contactless_card_mc_read_value(handle_, 0, 2, value, 4, &address)) << "zeros are no value";
  int amount = 30;
  EXPECT_EQ(readerError(EINVAL), contactless_card_mc_transfer(handle_, 0, 2)) << "nothing to transfer yet";
  ASSERT_EQ(0, contactless_card_mc_decrement(handle_, 0, 1, &amount, 4));
  EXPECT_EQ(hexBytes(kValue100), block(1)) << "the block waits for the transfer";
  ASSERT_EQ(0, contactless_card_mc_transfer(handle_, 0, 2));
  // 100 - 30 is 70, or 46 in hex, stored lowest byte first. The block holds the value, its
  // complement B9FFFFFF and the value again, then 05 and its complement FA twice.
  EXPECT_EQ(hexBytes("46000000B9FFFFFF4600000005FA05FA"), block(2)) << "70 with the source's address byte";
  // Block 1 still holds 100, because the decremented value went to block 2.
  ASSERT_EQ(0, contactless_card_mc_restore(handle_, 0, 1));
  ASSERT_EQ(0, contactless_card_mc_transfer(handle_, 0, 2));
  EXPECT_EQ(hexBytes(kValue100), block(2)) << "restore copies a value block";
  int minus = -1;
  EXPECT_EQ(readerError(EINVAL), contactless_card_mc_increment(handle_, 0, 1, &minus, 4));
  int big = 0x7FFFFFFF;
  // 100 + 2147483647 doesn't fit a signed 32-bit value and is refused instead of wrapping.
  EXPECT_EQ(readerError(ERANGE), contactless_card_mc_increment(handle_, 0, 1, &big, 4));
  int written = -2;
  ASSERT_EQ(0, contactless_card_mc_write_value(handle_, 0, 2, &written, 4, 9));
  // The write takes effect without a transfer. -2 is FEFFFFFF with the complement 01000000, and
  // address byte 9 is paired with F6.
  EXPECT_EQ(hexBytes("FEFFFFFF01000000FEFFFFFF09F609F6"), block(2));
  EXPECT_EQ(readerError(EACCES), contactless_card_mc_write_value(handle_, 0, 3, &written, 4, 9)) << "not a trailer";
  EXPECT_EQ(readerError(EINVAL), contactless_card_mc_write_value(handle_, 0, 2, &written, 2, 9));
}

TEST_F(ContactlessMemoryCardTest, TheMemoryNeedsAnActiveCardOfItsOwn) {
  uint8_t key[6] = {};
  ASSERT_EQ(0, contactless_card_detach_target(handle_));
  EXPECT_EQ(readerError(ENOTCONN), contactless_card_mc_verify_pin(handle_, 0, 0, key, 6));
  EXPECT_EQ(readerError(EBADF), contactless_card_mc_transfer(handle_ + 1, 0, 1));
  ASSERT_EQ(0, tvx::sim::tapContactlessCard(makeCard()));
  uint8_t atr[32];
  // The new card must be active before the next check, or the reason would be ENOTCONN and say
  // nothing about its missing memory.
  ASSERT_GT(contactless_card_attach_target(handle_, atr, sizeof atr), 0);
  EXPECT_EQ(readerError(ENOTSUP), contactless_card_mc_verify_pin(handle_, 0, 0, key, 6)) << "another card";
  EXPECT_EQ(-1, tvx_sim_contactless_memory_peek(0, atr));
  // 48 bytes are three blocks, one short of a sector.
  const Bytes odd(48, 0);
  EXPECT_EQ(-1, tvx_sim_contactless_memory_load(odd.data(), 48)) << "whole sectors only";
}

}  // namespace
}  // namespace drivertest
