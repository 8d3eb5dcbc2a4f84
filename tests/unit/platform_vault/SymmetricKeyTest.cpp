// Symmetric keys of the stand-in against published test vectors.

#include "VaultTestSupport.h"

#include <openssl/evp.h>

namespace vaulttest {
namespace {

using SymmetricKeyTest = VaultTest;

// One row per known answer, with all bytes as hex text. The plain and cipher strings must be upper
// case, because the test compares them as strings with the output of toHex. An empty iv marks a
// mode that takes no vector.
struct Vector {
  const char* what;
  int type;
  const char* key;
  int mode;
  const char* iv;
  const char* plain;
  const char* cipher;
};

// FIPS 197 C.1; SP 800-38A F.2.1; GB/T 32907 A.1; the DES vector of FIPS 81's era (a single-DES
// key, and the same key as a two-key triple DES whose halves are equal).
const Vector kVectors[] = {
    {"AES-128 ECB", VAULT_KEY_AES, "000102030405060708090A0B0C0D0E0F", VAULT_MODE_ECB, "",
     "00112233445566778899AABBCCDDEEFF", "69C4E0D86A7B0430D8CDB78070B4C55A"},
    {"AES-128 CBC", VAULT_KEY_AES, "2B7E151628AED2A6ABF7158809CF4F3C", VAULT_MODE_CBC,
     "000102030405060708090A0B0C0D0E0F", "6BC1BEE22E409F96E93D7E117393172A", "7649ABAC8119B246CEE98E9B12E9197D"},
    {"SM4 ECB", VAULT_KEY_SM4, "0123456789ABCDEFFEDCBA9876543210", VAULT_MODE_ECB, "",
     "0123456789ABCDEFFEDCBA9876543210", "681EDF34D206965E86B3E94F536E4246"},
    {"DES", VAULT_KEY_TDES, "133457799BBCDFF1", VAULT_MODE_ECB, "", "0123456789ABCDEF", "85E813540F0AB405"},
    {"two-key TDES", VAULT_KEY_TDES, "133457799BBCDFF1133457799BBCDFF1", VAULT_MODE_ECB, "", "0123456789ABCDEF",
     "85E813540F0AB405"},
};

TEST_F(SymmetricKeyTest, EncryptAndDecryptInPlaceMatchTheVectors) {
  // Each vector gets an index of its own, so the AES rows use 0 and 1, SM4 uses 2 and the DES rows
  // 3 and 4.
  int index = 0;
  for (const Vector& v : kVectors) {
    const Bytes key = hex(v.key);
    const Bytes iv = hex(v.iv);
    ASSERT_EQ(ops_->hsm_vkt_update_key(v.type, index, key.data(), static_cast<int>(key.size())), 0) << v.what;
    EXPECT_EQ(ops_->hsm_vkt_is_key_exist(v.type, index), 1) << v.what;
    Bytes data = hex(v.plain);
    const int n = static_cast<int>(data.size());
    // The ECB rows have no vector, and data() of an empty std::vector need not be null, so null is
    // passed explicitly with length 0.
    const uint8_t* ivp = iv.empty() ? nullptr : iv.data();
    // Success is the byte count, not 0. The buffer is overwritten, so from here data holds the
    // ciphertext that the decrypt call takes as its input.
    ASSERT_EQ(ops_->hsm_vkt_key_encrypt(v.type, index, v.mode, data.data(), n, ivp, static_cast<int>(iv.size())), n)
        << v.what;
    EXPECT_EQ(toHex(data.data(), data.size()), v.cipher) << v.what;
    ASSERT_EQ(ops_->hsm_vkt_key_decrypt(v.type, index, v.mode, data.data(), n, ivp, static_cast<int>(iv.size())), n)
        << v.what;
    EXPECT_EQ(toHex(data.data(), data.size()), v.plain) << v.what;
    ++index;
  }
  // Index 0 was filled by an AES key while the SM4 key went to index 2. A store that looked at the
  // index alone would answer 1 here.
  EXPECT_EQ(ops_->hsm_vkt_is_key_exist(VAULT_KEY_SM4, 0), 0) << "keys are held by type and index";
}

TEST_F(SymmetricKeyTest, KeysAndCipherCallsThatAreRefused) {
  // Sixteen bytes cover the longest length in the key cases, so no row claims more key than there
  // is.
  const Bytes aes = hex("000102030405060708090A0B0C0D0E0F");
  struct KeyCase {
    const char* what;
    int type;
    int index;
    int length;
  } keyCases[] = {
      {"AES of 15 bytes", VAULT_KEY_AES, 0, 15}, {"SM4 of 8 bytes", VAULT_KEY_SM4, 0, 8},
      {"TDES of 12 bytes", VAULT_KEY_TDES, 0, 12}, {"unknown type", 9, 0, 16},
      {"index out of range", VAULT_KEY_AES, 32, 16}, {"negative index", VAULT_KEY_AES, -1, 16},
  };
  for (const KeyCase& c : keyCases) {
    EXPECT_EQ(ops_->hsm_vkt_update_key(c.type, c.index, aes.data(), c.length), err(EINVAL)) << c.what;
  }
  // The cipher cases rely on this key at index 3 and on index 4 staying empty, which gives the
  // ENOKEY row.
  ASSERT_EQ(ops_->hsm_vkt_update_key(VAULT_KEY_AES, 3, aes.data(), 16), 0);
  uint8_t data[32] = {};
  uint8_t iv[16] = {};
  // Each refused row has one fault. The last row is accepted and returns its 32 bytes, which shows
  // that the key and the vector are usable.
  struct CryptCase {
    const char* what;
    int index;
    int mode;
    int length;
    int ivLength;
    int result;
  } cryptCases[] = {
      {"no such key", 4, VAULT_MODE_ECB, 16, 0, err(ENOKEY)},
      {"not whole blocks", 3, VAULT_MODE_ECB, 15, 0, err(EINVAL)},
      {"no data", 3, VAULT_MODE_ECB, 0, 0, err(EINVAL)},
      {"CBC with a short vector", 3, VAULT_MODE_CBC, 16, 8, err(EINVAL)},
      {"unknown mode", 3, 5, 16, 0, err(EINVAL)},
      {"two blocks", 3, VAULT_MODE_CBC, 32, 16, 32},
  };
  for (const CryptCase& c : cryptCases) {
    EXPECT_EQ(ops_->hsm_vkt_key_encrypt(VAULT_KEY_AES, c.index, c.mode, data, c.length, iv, c.ivLength), c.result)
        << c.what;
  }
}

// Encrypts one zero block under the key with OpenSSL directly, so the expected value does not come
// from the library under test. The key must hold at least 16 bytes. The whole block is returned
// and callers choose how much to pass.
Bytes sm4CheckValue(const Bytes& key) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_sm4_ecb(), nullptr, key.data(), nullptr);
  // Without padding the single block comes out of the one update call and no final call is needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  uint8_t zeros[16] = {};
  Bytes out(16);
  int n = 0;
  EVP_EncryptUpdate(ctx, out.data(), &n, zeros, 16);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

TEST_F(SymmetricKeyTest, Sm4KeysAreTakenOnlyWithAMatchingCheckValue) {
  const Bytes key = hex("0123456789ABCDEFFEDCBA9876543210");
  const Bytes check = sm4CheckValue(key);
  EXPECT_EQ(ops_->hsm_vkt_update_sm4(5, key.data(), 16, check.data(), 4), 0);
  EXPECT_EQ(vault_sim_sym_key_length(VAULT_KEY_SM4, 5), 16);

  Bytes wrong = check;
  // Flips one bit in the last of the four bytes passed, so a comparison that stopped after three
  // would wrongly accept it.
  wrong[3] ^= 0x01;
  EXPECT_EQ(ops_->hsm_vkt_update_sm4(6, key.data(), 16, wrong.data(), 4), err(EKEYREJECTED));
  // The length of -1 shows that the refused key was not stored at index 6.
  EXPECT_EQ(vault_sim_sym_key_length(VAULT_KEY_SM4, 6), -1);
  EXPECT_EQ(ops_->hsm_vkt_update_sm4(6, key.data(), 16, nullptr, 0), 0) << "no check value";
  // A check value is at most one 16-byte block, so 17 is refused for its length.
  EXPECT_EQ(ops_->hsm_vkt_update_sm4(7, key.data(), 16, check.data(), 17), err(EINVAL));
  EXPECT_EQ(ops_->hsm_vkt_update_sm4(7, key.data(), 8, nullptr, 0), err(EINVAL));
}

}  // namespace
}  // namespace vaulttest
