/*
 * Loads keys into the simulated PIN pad, lets a preset answer stand for the cardholder, and
 * deciphers the returned PIN block with OpenSSL to compare its clear contents. An ordinary entry
 * needs this order: open the pad, load the master key, load the PIN key encrypted under it, select
 * that key, set an answer, then ask for the block. Key presses come back through a plain callback
 * into a log that the fixture owns. Encryption, MAC and the call record are checked with the same
 * keys.
 */
#include <openssl/evp.h>

#include <cstring>

#include "card/TerminalDriver.h"
#include "DriverTestSupport.h"
#include "tolvexan_driver_ext.h"

namespace drivertest {
namespace {

// Test key set: master key M, the DES PIN key K, and the working key K||K delivered under M.
const Bytes kMasterKey = hexBytes("0123456789ABCDEFFEDCBA9876543210");
// Delivered as K||K, it runs as K K K in triple DES. The first encryption and the decryption
// cancel out, which leaves single DES with K, so the tests can decipher with these 8 bytes alone.
const Bytes kDesKey = hexBytes("A1B2C3D4E5F60718");
// Sixteen zero digits give a PAN field of zeros, and the XOR then leaves the PIN field readable as
// it is.
const std::string kZeroPan(16, '0');

// Triple-DES ECB through OpenSSL, the independent oracle (an 8-byte key runs as K K K, 16 as K1 K2 K1).
Bytes tdes(const Bytes& key, const Bytes& data, bool encrypt, const EVP_CIPHER* cipher = EVP_des_ede3_ecb(),
           const Bytes& iv = {}) {
  Bytes full = key;
  if (key.size() == 8) {
    full.insert(full.end(), key.begin(), key.end());
    full.insert(full.end(), key.begin(), key.end());
  } else if (key.size() == 16) {
    full.insert(full.end(), key.begin(), key.begin() + 8);
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // OpenSSL may ask for up to one block more than the input; the surplus is cut off at the end.
  Bytes out(data.size() + 8);
  int n = 0, tail = 0;
  EVP_CipherInit_ex(ctx, cipher, nullptr, full.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0);
  // With padding on, encryption would add a block and decryption would reject a PIN block for its
  // missing padding. The data must therefore be a multiple of 8 bytes.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

// Upper case matters, because the text is searched for in the record with an exact match.
std::string hexText(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0x0F];
  }
  return text;
}

// The key callback has no user argument, so the log must be reachable from file level.
EventLog* keyLog = nullptr;
void onKey(int key, int count) { keyLog->add(Event{key, count, {}, std::this_thread::get_id()}); }

class PinPadTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    keyLog = &keys_;
  }
  void TearDown() override {
    // Key callbacks still under way must end before keyLog becomes null.
    tvx_sim_wait_idle(2000);
    keyLog = nullptr;
    DriverTest::TearDown();
  }
  // The set-up a PIN entry makes: master key in the clear with its check value, the PIN key under it.
  void openAndLoadKeys() {
    ASSERT_EQ(0, pinpad_open());
    pinpad_set_pin_length(12, 1);
    pinpad_set_pinblock_callback(onKey);
    pinpad_set_flag_allow_bypass_pin(1);
    // The check value is eight zero bytes encrypted under the master key, passed as 16 hex
    // characters and not as 8 raw bytes.
    const std::string check = hexText(tdes(kMasterKey, Bytes(8, 0), true));
    ASSERT_EQ(0, pinpad_update_master_key(9, kMasterKey.data(), 16, reinterpret_cast<const uint8_t*>(check.data()), 16));
    Bytes pinKey = kDesKey;
    pinKey.insert(pinKey.end(), kDesKey.begin(), kDesKey.end());
    const Bytes delivered = tdes(kMasterKey, pinKey, true);
    ASSERT_EQ(0, pinpad_update_user_key(9, 0, delivered.data(), 16));
    // 9 and 0 name the place where the user key was loaded just above.
    ASSERT_EQ(0, pinpad_select_key(2, 9, 0, 0));
  }
  // Returns the driver's result, 8 on success or a negative code. The block is copied in both
  // cases and is zero where the driver wrote nothing.
  int enterPin(const std::string& pan, Bytes& block) {
    uint8_t out[8] = {};
    const int r = pinpad_calculate_pin_block(pan.data(), static_cast<int>(pan.size()), out, sizeof out, 60000, 0);
    block.assign(out, out + 8);
    return r;
  }
  EventLog keys_;
};

TEST_F(PinPadTest, PinBlockDecipheredWithTheDesKeyIsTheClearFormat0Block) {
  openAndLoadKeys();
  ASSERT_EQ(0, tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "1234"));
  Bytes block;
  ASSERT_EQ(8, enterPin(kZeroPan, block));
  // PIN field 0 4 1234 FFFFFFFFFF with the all-zero PAN field.
  EXPECT_EQ(hexBytes("041234FFFFFFFFFF"), tdes(kDesKey, block, false));
}

TEST_F(PinPadTest, FormatZeroTakesTheTwelvePanDigitsBeforeTheCheckDigit) {
  openAndLoadKeys();
  ASSERT_EQ(0, tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "1234"));
  Bytes block;
  // Without its last digit the PAN ends in the twelve digits 000123456789; two zero bytes in front
  // complete the field.
  ASSERT_EQ(8, enterPin("4000001234567899", block));
  // 041234FFFFFFFFFF XOR 0000000123456789
  EXPECT_EQ(hexBytes("041234FEDCBA9876"), tdes(kDesKey, block, false));
}

TEST_F(PinPadTest, KeyEventsArriveOnTheDriverThreadBeforeTheBlockIsReturned) {
  openAndLoadKeys();
  ASSERT_EQ(0, tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "8642"));
  Bytes block;
  ASSERT_EQ(8, enterPin(kZeroPan, block));
  const std::vector<Event> events = keys_.events();  // already complete: no wait
  // Four digits and the closing Enter make five events. A digit is reported as '*' with the
  // running count, so the callback doesn't learn the PIN, and Enter repeats the final count of 4.
  ASSERT_EQ(5u, events.size());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ('*', events[static_cast<size_t>(i)].a);
    EXPECT_EQ(i + 1, events[static_cast<size_t>(i)].b);
  }
  EXPECT_EQ(0x0D, events[4].a);
  EXPECT_EQ(4, events[4].b);
  for (const Event& e : events) EXPECT_NE(std::this_thread::get_id(), e.thread);
}

// One row of the answer table. A negative kind means that no answer is set, and keys lists the
// expected events as key and count, in order.
struct AnswerCase {
  const char* name;
  int kind;
  bool allowBypass;
  int expected;
  std::vector<std::pair<int, int>> keys;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AnswerCase. Failures then show the case's name.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class PinPadAnswerTest : public PinPadTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PinPadAnswerTest, ResultAndKeyEvents) {
  const AnswerCase& c = GetParam();
  openAndLoadKeys();
  // Must follow openAndLoadKeys, which switches the bypass on.
  pinpad_set_flag_allow_bypass_pin(c.allowBypass ? 1 : 0);
  if (c.kind >= 0) {
    ASSERT_EQ(0, tvx_sim_pinpad_answer(c.kind, nullptr));
  }
  Bytes block;
  EXPECT_EQ(c.expected, enterPin(kZeroPan, block));
  std::vector<std::pair<int, int>> seen;
  for (const Event& e : keys_.events()) seen.emplace_back(e.a, e.b);
  EXPECT_EQ(c.keys, seen);
}

// A refused empty entry ends with the same code as a time-out or a missing answer; only the Enter
// event tells it apart. Cancel has its own code and reports key 0x1B.
INSTANTIATE_TEST_SUITE_P(
    Answers, PinPadAnswerTest,
    ::testing::Values(AnswerCase{"no PIN", TVX_SIM_PIN_NONE, true, PINPAD_PIN_NONE, {{0x0D, 0}}},
                      AnswerCase{"no PIN refused", TVX_SIM_PIN_NONE, false, -65646, {{0x0D, 0}}},
                      AnswerCase{"cancel", TVX_SIM_PIN_CANCEL, true, -65792, {{0x1B, 0}}},
                      AnswerCase{"time-out", TVX_SIM_PIN_TIMEOUT, true, -65646, {}},
                      AnswerCase{"nothing set", -1, true, -65646, {}}));

TEST_F(PinPadTest, QueuedAnswersAreUsedInOrderAndTheLastRepeats) {
  openAndLoadKeys();
  ASSERT_EQ(0, tvx_sim_pinpad_queue_answer(TVX_SIM_PIN_DIGITS, "1111"));
  ASSERT_EQ(0, tvx_sim_pinpad_queue_answer(TVX_SIM_PIN_DIGITS, "123456"));
  Bytes block;
  ASSERT_EQ(8, enterPin(kZeroPan, block));
  EXPECT_EQ(hexBytes("041111FFFFFFFFFF"), tdes(kDesKey, block, false));
  // The queue is down to its last answer, which serves both entries. The block starts with 06 for
  // six digits, and F fills the rest.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(8, enterPin(kZeroPan, block));
    EXPECT_EQ(hexBytes("06123456FFFFFFFF"), tdes(kDesKey, block, false));
  }
  ASSERT_EQ(0, tvx_sim_pinpad_answer(TVX_SIM_PIN_CANCEL, nullptr));  // replaces the queue
  EXPECT_EQ(PINPAD_PIN_CANCELLED, enterPin(kZeroPan, block));
}

TEST_F(PinPadTest, APinOutsideTheSetLengthsIsNotTaken) {
  openAndLoadKeys();
  ASSERT_EQ(0, pinpad_set_pin_length(6, 5));
  ASSERT_EQ(0, tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "1234"));
  Bytes block;
  // The preset PIN of four digits doesn't fit the new setting, so the entry ends as a time-out,
  // not as an error of its own.
  EXPECT_EQ(PINPAD_PIN_TIMEOUT, enterPin(kZeroPan, block));
}

TEST_F(PinPadTest, KeysAreCheckedAndNeeded) {
  ASSERT_EQ(0, pinpad_open());
  EXPECT_LT(pinpad_select_key(2, 9, 0, 0), 0);  // nothing loaded
  const std::string wrongCheck = "0000000000000000";
  // The failed check must leave place 9 empty, since the user key load below expects no master key
  // there.
  EXPECT_LT(pinpad_update_master_key(9, kMasterKey.data(), 16, reinterpret_cast<const uint8_t*>(wrongCheck.data()), 16), 0);
  Bytes pinKey(16, 0x11);
  EXPECT_LT(pinpad_update_user_key(9, 0, pinKey.data(), 16), 0);  // no master key at 9
  EXPECT_LT(pinpad_update_master_key(9, kMasterKey.data(), 15, nullptr, 0), 0);
  ASSERT_EQ(0, tvx_sim_fail_next(TVX_SIM_OP_PINPAD_KEY_LOAD, 1, 0));
  // The load is valid without a check value, so its failure comes from the injected fault. That
  // fault is used up after one call, and the same load then succeeds.
  EXPECT_LT(pinpad_update_master_key(9, kMasterKey.data(), 16, nullptr, 0), 0);
  EXPECT_EQ(0, pinpad_update_master_key(9, kMasterKey.data(), 16, nullptr, 0));
}

TEST_F(PinPadTest, ATestKeyFromTheControlInterfaceServesWithoutLoading) {
  // Set before the pad is opened and without a master key; opening keeps it.
  ASSERT_EQ(0, tvx_sim_pinpad_set_working_key(3, 1, kDesKey.data(), 8));
  ASSERT_EQ(0, pinpad_open());
  ASSERT_EQ(0, pinpad_select_key(2, 3, 1, 0));
  ASSERT_EQ(0, tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "987654321012"));
  Bytes block;
  ASSERT_EQ(8, enterPin(kZeroPan, block));
  // Twelve digits give the length 0C and leave room for a single FF.
  EXPECT_EQ(hexBytes("0C987654321012FF"), tdes(kDesKey, block, false));
  EXPECT_EQ(-1, tvx_sim_pinpad_set_working_key(3, 16, kDesKey.data(), 8));
  EXPECT_EQ(-1, tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "12a4"));
  EXPECT_EQ(-1, tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "123"));
}

TEST_F(PinPadTest, AbsentPinPadAndCallsBeforeOpenFail) {
  tvx_sim_pinpad_set_present(0);
  EXPECT_LT(pinpad_open(), 0);
  tvx_sim_pinpad_set_present(1);
  // The pad is present again but not open, so these calls fail for that reason alone.
  EXPECT_LT(pinpad_select_key(2, 9, 0, 0), 0);
  EXPECT_LT(pinpad_show_text(0, "A", 1, 0), 0);
  ASSERT_EQ(0, tvx_sim_fail_next(TVX_SIM_OP_PINPAD_OPEN, 1, 0));
  EXPECT_LT(pinpad_open(), 0);
  EXPECT_EQ(0, pinpad_open());
  EXPECT_EQ(0, pinpad_close());
  EXPECT_LT(pinpad_close(), 0);
}

TEST_F(PinPadTest, ShownTextIsKeptPerLine) {
  ASSERT_EQ(0, pinpad_open());
  ASSERT_EQ(0, pinpad_show_text(0, "LAST 1 CHANCE", 13, 0));
  // Null text with length 0 leaves the line empty.
  ASSERT_EQ(0, pinpad_show_text(1, nullptr, 0, 0));
  EXPECT_STREQ("LAST 1 CHANCE", tvx_sim_pinpad_display(0));
  EXPECT_STREQ("", tvx_sim_pinpad_display(1));
  EXPECT_LT(pinpad_show_text(4, "x", 1, 0), 0);
}

TEST_F(PinPadTest, EncryptionAndMacFollowTheSelectedKey) {
  openAndLoadKeys();
  Bytes pinKey = kDesKey;
  pinKey.insert(pinKey.end(), kDesKey.begin(), kDesKey.end());
  const Bytes data = hexBytes("00112233445566778899");  // zero-filled to 16 bytes
  Bytes padded = data;
  padded.resize(16, 0);

  uint8_t out[16];
  ASSERT_EQ(16, pinpad_encrypt_string(data.data(), static_cast<int>(data.size()), out, sizeof out));
  EXPECT_EQ(tdes(pinKey, padded, true), Bytes(out, out + 16));

  const Bytes iv = hexBytes("0102030405060708");
  // Mode 1 matches CBC and needs an initial vector; the call without one is refused.
  ASSERT_EQ(16, pinpad_encrypt_string_with_mode(data.data(), 10, out, sizeof out, 1, iv.data(), 8));
  EXPECT_EQ(tdes(pinKey, padded, true, EVP_des_ede3_cbc(), iv), Bytes(out, out + 16));
  EXPECT_LT(pinpad_encrypt_string_with_mode(data.data(), 10, out, sizeof out, 1, nullptr, 0), 0);
  // Ten bytes are filled up to 16, which an 8-byte output can't hold.
  EXPECT_LT(pinpad_encrypt_string(data.data(), 10, out, 8), 0);  // no room for the second block

  uint8_t mac[8];
  ASSERT_EQ(8, pinpad_calculate_mac(data.data(), 10, 0, mac, sizeof mac));
  const Bytes cbc = tdes(pinKey, padded, true, EVP_des_ede3_cbc(), Bytes(8, 0));
  // The MAC is the last block of a CBC encryption that starts from zeros.
  EXPECT_EQ(Bytes(cbc.end() - 8, cbc.end()), Bytes(mac, mac + 8));
}

TEST_F(PinPadTest, TheRecordKeepsPinsKeysAndBlocksOut) {
  openAndLoadKeys();
  ASSERT_EQ(0, tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "8642"));
  Bytes block;
  ASSERT_EQ(8, enterPin(kZeroPan, block));
  uint8_t out[16];
  const Bytes secret = hexBytes("C0E89C6D2CB3BAE3");
  ASSERT_EQ(8, pinpad_encrypt_string(secret.data(), 8, out, sizeof out));
  // Closed before the record is read, so the lines of the whole session are searched.
  pinpad_close();

  const std::vector<std::string> forbidden = {"8642", hexText(kMasterKey), hexText(kDesKey), hexText(block),
                                              hexText(secret), hexText(Bytes(out, out + 8))};
  const std::vector<std::string> lines = tvx::sim::records();
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    for (const std::string& text : forbidden) EXPECT_EQ(std::string::npos, line.find(text)) << line;
  }
  // Shows that the calls were recorded with sizes in place of the secrets; the search above would
  // also pass if they were missing.
  EXPECT_EQ(1u, recordsStartingWith("pinpad_update_master_key(9, <16 bytes withheld>, 16, ").size());
  EXPECT_EQ(1u, recordsStartingWith("pinpad_calculate_pin_block(\"0000000000000000\", 16, ptr, 8, 60000, 0) = 8 "
                                    "block=<8 bytes withheld>")
                    .size());
}

}  // namespace
}  // namespace drivertest
