// The stand-in wrapper as a whole: open state, armed failures, status and sensors, random numbers,
// the reset, key objects, the call record, and the variants that lack functions.

#include "VaultTestSupport.h"

#include <dlfcn.h>

#include <cstring>

namespace vaulttest {
namespace {

using ModuleTest = VaultTest;

TEST_F(ModuleTest, EveryCallButOpenIsRefusedWhileClosed) {
  // The fixture hands over an open module, so this first close succeeds, while the one in the
  // table finds it already closed.
  ASSERT_EQ(ops_->hsm_vkt_close(), 0);
  uint8_t buffer[64];
  CObj object{};
  // The calls run while the table is being built, in the order of its rows; the loop afterwards
  // only compares the stored results.
  struct Case {
    const char* what;
    int result;
  } cases[] = {
      {"close", ops_->hsm_vkt_close()},
      {"status", ops_->hsm_vkt_query_status()},
      {"keypair", ops_->hsm_vkt_generate_keypair("k", 1024)},
      {"random", ops_->hsm_vkt_get_random(buffer, 8)},
      {"labels", ops_->hsm_vkt_query_private_key_labels(buffer, sizeof buffer)},
      {"save object", ops_->hsm_vkt_save_object(&object, buffer, 4, 0)},
      {"update key", ops_->hsm_vkt_update_key(VAULT_KEY_AES, 0, buffer, 16)},
      {"flash id", ops_->hsm_vkt_get_flash_id(buffer, sizeof buffer)},
      {"crl labels", ops_->hsm_vkt_query_crl_labels(buffer, sizeof buffer)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, err(EBADF)) << c.what;
  EXPECT_EQ(vault_sim_is_open(), 0);
}

TEST_F(ModuleTest, ArmedFailuresCountDownAndUseTheirResult) {
  // Arms the next two calls with the result -77; the third one works normally again.
  ASSERT_EQ(vault_sim_fail_next(VAULT_SIM_FN_QUERY_STATUS, 2, -77), 0);
  EXPECT_EQ(ops_->hsm_vkt_query_status(), -77);
  EXPECT_EQ(ops_->hsm_vkt_query_status(), -77);
  EXPECT_EQ(ops_->hsm_vkt_query_status(), 0);

  // A count of -1 stays armed for every later call, and a result of 0 selects the usual error,
  // EIO. Only the named function is affected, so the close that follows still works.
  ASSERT_EQ(vault_sim_fail_next(VAULT_SIM_FN_OPEN, -1, 0), 0);  // until cleared, the usual code
  ASSERT_EQ(ops_->hsm_vkt_close(), 0);
  EXPECT_EQ(ops_->hsm_vkt_open(), err(EIO));
  EXPECT_EQ(ops_->hsm_vkt_open(), err(EIO));
  // A count of 0 disarms the failure, so the next open succeeds.
  ASSERT_EQ(vault_sim_fail_next(VAULT_SIM_FN_OPEN, 0, 0), 0);
  EXPECT_EQ(ops_->hsm_vkt_open(), 0);

  // Function numbers run from 1 to VAULT_SIM_FN_COUNT; the values just outside are refused.
  EXPECT_EQ(vault_sim_fail_next(0, 1, 0), -1);
  EXPECT_EQ(vault_sim_fail_next(VAULT_SIM_FN_COUNT + 1, 1, 0), -1);
}

TEST_F(ModuleTest, TamperStatusSensorsAndFlashId) {
  EXPECT_EQ(ops_->hsm_vkt_query_status(), 0);
  vault_sim_set_tamper_status(3);
  EXPECT_EQ(ops_->hsm_vkt_query_status(), 3);

  EXPECT_EQ(ops_->hsm_vkt_enable_sensor(0x15), 0);
  EXPECT_EQ(vault_sim_sensor_mask(), 0x15);

  uint8_t id[32];
  std::memset(id, 0xEE, sizeof id);
  // The identifier has 17 characters and is written without a NUL, so the byte after it keeps its
  // fill value and callers must use the returned length.
  ASSERT_EQ(ops_->hsm_vkt_get_flash_id(id, sizeof id), 17);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 17), "TVXSIM-FLASH-0001");
  EXPECT_EQ(id[17], 0xEE);
  // One byte less than the identifier needs.
  uint8_t small[16];
  std::memset(small, 0xEE, sizeof small);
  EXPECT_EQ(ops_->hsm_vkt_get_flash_id(small, sizeof small), err(ENOBUFS));
  EXPECT_EQ(small[0], 0xEE) << "nothing written when it does not fit";
}

TEST_F(ModuleTest, RandomNumbersFromAFixedSequenceCycleAndAreBounded) {
  const uint8_t sequence[] = {1, 2, 3};
  ASSERT_EQ(vault_sim_random_fixed(sequence, sizeof sequence), 0);
  uint8_t out[7] = {};
  // Seven bytes take the sequence twice and then its first byte. The position is kept between
  // calls, so the next two bytes are 02 and 03 and not 01 and 02.
  ASSERT_EQ(ops_->hsm_vkt_get_random(out, 7), 7);
  EXPECT_EQ(toHex(out, 7), "01020301020301");
  ASSERT_EQ(ops_->hsm_vkt_get_random(out, 2), 2);
  EXPECT_EQ(toHex(out, 2), "0203");

  vault_sim_random_os();
  uint8_t a[32] = {};
  uint8_t b[32] = {};
  ASSERT_EQ(ops_->hsm_vkt_get_random(a, 32), 32);
  ASSERT_EQ(ops_->hsm_vkt_get_random(b, 32), 32);
  // Two equal draws of 32 random bytes are too unlikely to matter, so equality would mean that the
  // fixed sequence is still in use.
  EXPECT_NE(toHex(a, 32), toHex(b, 32));

  EXPECT_EQ(ops_->hsm_vkt_get_random(a, -1), err(EINVAL));
  EXPECT_EQ(ops_->hsm_vkt_get_random(nullptr, 4), err(EINVAL));
  // The buffer really has 5000 bytes, so the refusal comes from the module's own limit on one
  // request, not from a lack of room.
  std::vector<uint8_t> big(5000);
  EXPECT_EQ(ops_->hsm_vkt_get_random(big.data(), 5000), err(EINVAL));
}

// Starts from a zeroed object and copies at most one byte less than each field holds, so every
// string ends in a NUL; longer text is cut silently.
CObj keyObject(const char* id, const char* label, const char* password, int type) {
  CObj o{};
  std::strncpy(o.strID, id, sizeof o.strID - 1);
  std::strncpy(o.strLable, label, sizeof o.strLable - 1);
  std::strncpy(o.strPassword, password, sizeof o.strPassword - 1);
  o.nObjectType = type;
  return o;
}

TEST_F(ModuleTest, KeyObjectsAreDeletedOnlyWithTheirPassword) {
  const uint8_t data[] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
  CObj o = keyObject("obj-1", "label-1", "pw-12345", 4);
  ASSERT_EQ(ops_->hsm_vkt_save_object(&o, data, sizeof data, 0), 0);
  // An existing object is not overwritten, unlike a root certificate stored again under its label.
  EXPECT_EQ(ops_->hsm_vkt_save_object(&o, data, sizeof data, 0), err(EEXIST));

  char label[32];
  // Set to -1 so that an output the call leaves untouched cannot pass for a real value.
  int type = -1;
  int length = -1;
  EXPECT_EQ(vault_sim_object("obj-1", "pw-12345", label, sizeof label, &type, &length), 1);
  EXPECT_STREQ(label, "label-1");
  EXPECT_EQ(type, 4);
  EXPECT_EQ(length, 5);

  EXPECT_EQ(ops_->hsm_vkt_delete_object(&o, "pw-99999", 8), err(EACCES));
  EXPECT_EQ(ops_->hsm_vkt_delete_object(&o, "pw-1234", 7), err(EACCES)) << "a prefix is not the password";
  // With null outputs this only asks whether the object exists: 1 if it does, -1 if not. Here it
  // shows that the two refused deletions left it in place.
  EXPECT_EQ(vault_sim_object("obj-1", "pw-12345", nullptr, 0, nullptr, nullptr), 1);
  EXPECT_EQ(ops_->hsm_vkt_delete_object(&o, "pw-12345", 8), 0);
  EXPECT_EQ(vault_sim_object("obj-1", "pw-12345", nullptr, 0, nullptr, nullptr), -1);
  // Once the object is gone the same password gives ENOENT, which tells a missing object from a
  // wrong password.
  EXPECT_EQ(ops_->hsm_vkt_delete_object(&o, "pw-12345", 8), err(ENOENT));
}

TEST_F(ModuleTest, KeyObjectsWithBadFieldsAreRefused) {
  const uint8_t data[] = {1, 2};
  CObj unterminated = keyObject("x", "l", "p", 0);
  // Fills the whole field including its last byte, undoing the termination that keyObject ensures.
  std::memset(unterminated.strLable, 'A', sizeof unterminated.strLable);
  CObj noPassword = keyObject("x", "l", "", 0);
  CObj noId = keyObject("", "l", "p", 0);
  // Has no fault of its own, so the two rows that use it can fail only because of the data or its
  // length.
  CObj valid = keyObject("x", "l", "p", 0);
  struct Case {
    const char* what;
    const CObj* object;
    const uint8_t* data;
    int length;
  } cases[] = {
      {"unterminated label", &unterminated, data, 2}, {"empty password", &noPassword, data, 2},
      {"empty id", &noId, data, 2},                   {"null object", nullptr, data, 2},
      {"no data", &valid, nullptr, 2},
      {"empty data", &valid, data, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ops_->hsm_vkt_save_object(c.object, c.data, c.length, 0), err(EINVAL)) << c.what;
  // No refused call may have stored an object under "x".
  EXPECT_EQ(vault_sim_object("x", "p", nullptr, 0, nullptr, nullptr), -1);
}

TEST_F(ModuleTest, ResetWipesEverythingOnlyForTheConfiguredCode) {
  // One key pair and one symmetric key, so that the wipe can be seen in both kinds of storage.
  ASSERT_EQ(ops_->hsm_vkt_generate_keypair("k", 1024), 0);
  const uint8_t aes[16] = {};
  ASSERT_EQ(ops_->hsm_vkt_update_key(VAULT_KEY_AES, 1, aes, 16), 0);
  vault_sim_set_reset_code("sesame");
  // Same length as the right code and different only in the last character; the key pair must
  // survive the attempt.
  EXPECT_EQ(ops_->hsm_vkt_reset("sesamx", 6), err(EACCES));
  EXPECT_EQ(ops_->hsm_vkt_query_private_key_count(), 1);
  EXPECT_EQ(ops_->hsm_vkt_reset("sesame", 6), 0);
  // The count is answered with 0 and not with EBADF, so a reset empties the module but leaves it
  // open.
  EXPECT_EQ(ops_->hsm_vkt_query_private_key_count(), 0);
  EXPECT_EQ(vault_sim_sym_key_length(VAULT_KEY_AES, 1), -1);

  // Without a configured code, "anything" is accepted, but a null code of length 0 is still
  // refused.
  vault_sim_set_reset_code(nullptr);
  EXPECT_EQ(ops_->hsm_vkt_reset("anything", 8), 0);
  EXPECT_EQ(ops_->hsm_vkt_reset(nullptr, 0), err(EINVAL));
}

TEST_F(ModuleTest, TheRecordWithholdsKeysPasswordsTextsAndData) {
  const Bytes key = hex("00112233445566778899AABBCCDDEEFF");
  ASSERT_EQ(ops_->hsm_vkt_update_key(VAULT_KEY_AES, 2, key.data(), 16), 0);
  Bytes block = hex("FFEEDDCCBBAA99887766554433221100");
  // Taken before the encryption, which has no separate output buffer and works on the block in
  // place.
  const std::string plainHex = toHex(block.data(), block.size());
  ASSERT_EQ(ops_->hsm_vkt_key_encrypt(VAULT_KEY_AES, 2, VAULT_MODE_ECB, block.data(), 16, nullptr, 0), 16);
  CObj o = keyObject("obj", "lab", "Secret99", 0);
  ASSERT_EQ(ops_->hsm_vkt_save_object(&o, key.data(), 16, 0), 0);
  ASSERT_EQ(ops_->hsm_vkt_delete_object(&o, "Secret99", 8), 0);
  ASSERT_EQ(ops_->hsm_vkt_reset("ResetPhrase", 11), 0);

  std::vector<std::string> lines = recordLines();
  ASSERT_FALSE(lines.empty());
  // The fixture's open is still the first line, so the reset wipes the stored keys but not the
  // call record.
  EXPECT_EQ(lines.front(), "hsm_vkt_open() = 0");
  bool sawUpdate = false;
  // Searching for the first four bytes, eight hex digits, also catches a line that shows only the
  // beginning of a secret. The key doubles as the object's data, so one search covers both.
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("00112233"), std::string::npos) << line;
    EXPECT_EQ(line.find(plainHex.substr(0, 8)), std::string::npos) << line;
    EXPECT_EQ(line.find("Secret99"), std::string::npos) << line;
    EXPECT_EQ(line.find("ResetPhrase"), std::string::npos) << line;
    // Kind, slot and length stay readable, and only the 16 key bytes are replaced.
    sawUpdate = sawUpdate || line == "hsm_vkt_update_key(2, 2, <16 bytes withheld>, 16) = 0";
  }
  EXPECT_TRUE(sawUpdate);
  EXPECT_EQ(lines.back(), "hsm_vkt_reset(<11 bytes withheld>, 11) = 0");
}

// Runs without the fixture because it loads the libraries itself, so it has to reset the shared
// state at its start and its end.
TEST(VaultVariantTest, EachVariantLacksExactlyItsFunctionsAndAllShareOneState) {
  vault_sim_reset();
  struct Case {
    const char* file;
    // Compared as an ordered list, so the names must stand in the order in which missingNames
    // reports them.
    std::vector<std::string> missing;
  } cases[] = {
      {"libvaultcore.so", {}},
      {"libvaultcore_no_get_crl.so", {"hsm_vkt_get_crl"}},
      {"libvaultcore_no_sm4.so", {"hsm_vkt_update_sm4"}},
      {"libvaultcore_no_open.so", {"hsm_vkt_open"}},
      {"libvaultcore_basic.so",
       {"hsm_vkt_update_key", "hsm_vkt_key_encrypt", "hsm_vkt_key_decrypt", "hsm_vkt_is_key_exist",
        "hsm_vkt_get_flash_id", "hsm_vkt_update_sm4", "hsm_vkt_save_crl", "hsm_vkt_get_crl",
        "hsm_vkt_query_crl_labels"}},
  };
  for (const Case& c : cases) {
    auto w = loadWrapper(c.file);
    ASSERT_NE(w, nullptr) << c.file;
    EXPECT_EQ(missingNames(*w), c.missing) << c.file;
    // Looked up directly by name, and present even in the variants that lack other functions.
    EXPECT_NE(dlsym(w->handle, "hsm_vkt_get_version"), nullptr) << c.file;
  }
  auto full = loadWrapper("libvaultcore.so");
  auto basic = loadWrapper("libvaultcore_basic.so");
  // Opened through one library and closed through another: both calls change the single state that
  // vault_sim_is_open reads.
  ASSERT_EQ(basic->ops.hsm_vkt_open(), 0);
  EXPECT_EQ(vault_sim_is_open(), 1);
  EXPECT_EQ(full->ops.hsm_vkt_close(), 0);
  EXPECT_EQ(vault_sim_is_open(), 0);
  vault_sim_reset();
}

}  // namespace
}  // namespace vaulttest
