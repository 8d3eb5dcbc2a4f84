// Symmetric keys by (type, index): triple DES (8-byte keys act as single DES), AES and SM4, loaded
// in the clear, and ECB or CBC in place without padding.

#include "VaultEngine.h"
#include "VaultState.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace vault {
namespace {

// Slots 0 to 31 exist separately for each key type. The range is enforced when a key is loaded; a
// lookup outside it just finds nothing.
constexpr int kMaxIndex = 31;

// Both loading functions check this before store(), and the code below relies on it: cipherFor()
// takes an AES key that is neither 16 nor 24 bytes to be 32, and cipherKey() takes a short
// triple-DES key to be 8 or 16.
bool validKey(int type, int length) {
  switch (type) {
    case VAULT_KEY_TDES:
      return length == 8 || length == 16 || length == 24;
    case VAULT_KEY_AES:
      return length == 16 || length == 24 || length == 32;
    case VAULT_KEY_SM4:
      return length == 16;
    default:
      return false;
  }
}

bool validIndex(int index) { return index >= 0 && index <= kMaxIndex; }

// Also the IV length CBC requires. An unknown type gets 16, but no key can be stored under one, so
// cryptCall() has already ended with ENOKEY.
int blockSize(int type) { return type == VAULT_KEY_TDES ? 8 : 16; }

const EVP_CIPHER* cipherFor(int type, size_t keyLength, bool cbc) {
  switch (type) {
    case VAULT_KEY_TDES:
      // The key length does not matter here, because cipherKey() widens the key to the 24 bytes
      // these ciphers read.
      return cbc ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb();
    case VAULT_KEY_AES:
      if (keyLength == 16) return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
      if (keyLength == 24) return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
      return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    case VAULT_KEY_SM4:
      return cbc ? EVP_sm4_cbc() : EVP_sm4_ecb();
    default:
      return nullptr;
  }
}

// Triple-DES keys are used in their three-key form: K -> K K K, K1 K2 -> K1 K2 K1.
std::vector<uint8_t> cipherKey(int type, const std::vector<uint8_t>& key) {
  if (type != VAULT_KEY_TDES || key.size() == 24) return key;
  std::vector<uint8_t> k = key;
  // An 8-byte key is doubled to 16 here and the next step adds its 8 bytes once more, giving 24; a
  // 16-byte key skips this and only gets its first half appended. The ranges come from key and not
  // from k, since a vector must not insert from its own storage.
  if (key.size() == 8) k.insert(k.end(), key.begin(), key.end());
  k.insert(k.end(), key.begin(), key.begin() + 8);
  return k;
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// In place; false when the library refuses.
bool crypt(int type, const std::vector<uint8_t>& key, bool cbc, bool encrypt, unsigned char* data, int length,
           const unsigned char* iv) {
  const EVP_CIPHER* cipher = cipherFor(type, key.size(), cbc);
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (cipher == nullptr || !ctx) return false;
  std::vector<uint8_t> k = cipherKey(type, key);
  // Padding is switched off once the cipher is set. Left on, encrypting 16 bytes of AES would
  // produce 32, and the length check below would fail. ECB has no IV, so whatever the caller
  // passed is dropped.
  bool ok = EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k.data(), cbc ? iv : nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
  // The context has its own key schedule by now, so the widened copy can go, whether or not the
  // setup succeeded.
  wipe(k);
  // The extra 32 bytes leave room beyond the input length for what the library may write while it
  // updates and finishes.
  std::vector<uint8_t> out(static_cast<size_t>(length) + 32);
  int n = 0;
  int tail = 0;
  ok = ok && EVP_CipherUpdate(ctx.get(), out.data(), &n, data, length) == 1 &&
       EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) == 1 && n + tail == length;
  // The caller's buffer is overwritten only after the whole operation has succeeded, so a failure
  // leaves the input as it was.
  if (ok) std::memcpy(data, out.data(), static_cast<size_t>(length));
  // After a decryption this buffer holds plaintext.
  wipe(out);
  return ok;
}

// Keeps at most one key per type and index, which is what lets findSymmetricKey() stop at its
// first match. It checks nothing itself: the caller has already validated the index, the type and
// the length.
void store(State& s, int type, int index, const unsigned char* key, int length) {
  SymmetricKey* existing = findSymmetricKey(s, type, index);
  if (existing != nullptr) {
    // The old bytes are wiped first because assign() may move to new storage and free the old
    // block with the key still in it.
    wipe(existing->key);
    existing->key.assign(key, key + length);
  } else {
    s.symmetricKeys.push_back(SymmetricKey{type, index, std::vector<uint8_t>(key, key + length)});
  }
}

// Shared body of encryption and decryption. The order of the checks decides which error a caller
// sees: an armed failure or closed module first, then mode and buffers, then ENOKEY, and only then
// the block and IV lengths. A call with both an absent key and a bad length therefore reports
// ENOKEY.
int cryptCall(int fn, const char* name, bool encrypt, int keyType, int keyIndex, int mode, unsigned char* data,
              int length, const unsigned char* iv, int ivLength) {
  Call call;
  // Built before the checks so that refused calls are recorded too. The data appears only as a
  // byte count and the IV only as present or null.
  const std::string text = std::string(name) + "(" + std::to_string(keyType) + ", " + std::to_string(keyIndex) +
                           ", " + std::to_string(mode) + ", " + (data ? withheld(length) : "null") + ", " +
                           std::to_string(length) + ", " + pointer(iv) + ", " + std::to_string(ivLength) + ")";
  if (auto r = call.refusal(fn)) return call.done(text, *r);
  // The IV and its length must agree even in ECB, which does not use them: a null IV with length 8
  // is refused in either mode.
  if ((mode != VAULT_MODE_ECB && mode != VAULT_MODE_CBC) || !validBuffer(data, length) ||
      !validBuffer(iv, ivLength)) {
    return call.done(text, error(EINVAL));
  }
  SymmetricKey* key = findSymmetricKey(call.state(), keyType, keyIndex);
  if (key == nullptr) return call.done(text, error(ENOKEY));
  const int block = blockSize(keyType);
  // Zero needs its own test, since validBuffer() accepts it and 0 % block is 0. 24 bytes are three
  // triple-DES blocks and pass, but under AES 24 % 16 leaves 8 and the call is refused.
  if (length == 0 || length % block != 0) return call.done(text, error(EINVAL));
  if (mode == VAULT_MODE_CBC && ivLength != block) return call.done(text, error(EINVAL));
  if (!crypt(keyType, key->key, mode == VAULT_MODE_CBC, encrypt, data, length, iv)) {
    return call.done(text, error(EIO));
  }
  return call.done(text, length);
}

}  // namespace

// Loads or replaces a key. A refused call returns before store(), so the key already in the slot
// stays usable.
int updateKey(int keyType, int keyIndex, const unsigned char* key, int length) {
  Call call;
  const std::string text = "hsm_vkt_update_key(" + std::to_string(keyType) + ", " + std::to_string(keyIndex) +
                           ", " + (key ? withheld(length) : "null") + ", " + std::to_string(length) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_UPDATE_KEY)) return call.done(text, *r);
  if (!validIndex(keyIndex) || !validBuffer(key, length) || !validKey(keyType, length)) {
    return call.done(text, error(EINVAL));
  }
  store(call.state(), keyType, keyIndex, key, length);
  return call.done(text, 0);
}

int keyEncrypt(int keyType, int keyIndex, int mode, unsigned char* data, int length, const unsigned char* iv,
               int ivLength) {
  return cryptCall(VAULT_SIM_FN_KEY_ENCRYPT, "hsm_vkt_key_encrypt", true, keyType, keyIndex, mode, data, length,
                   iv, ivLength);
}

int keyDecrypt(int keyType, int keyIndex, int mode, unsigned char* data, int length, const unsigned char* iv,
               int ivLength) {
  return cryptCall(VAULT_SIM_FN_KEY_DECRYPT, "hsm_vkt_key_decrypt", false, keyType, keyIndex, mode, data, length,
                   iv, ivLength);
}

// Type and index are not validated: a pair that could never be loaded answers 0 like an empty
// slot, not an error.
int isKeyExist(int keyType, int keyIndex) {
  Call call;
  const std::string text = "hsm_vkt_is_key_exist(" + std::to_string(keyType) + ", " + std::to_string(keyIndex) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_IS_KEY_EXIST)) return call.done(text, *r);
  return call.done(text, findSymmetricKey(call.state(), keyType, keyIndex) != nullptr ? 1 : 0);
}

// An SM4 key with its check value: the first checkLength bytes (1 to 16; 0 for none) of the key
// enciphering sixteen zero bytes. A mismatch refuses the key.
int updateSm4(int keyIndex, const unsigned char* key, int keyLength, const unsigned char* checkValue,
              int checkLength) {
  Call call;
  const std::string text = "hsm_vkt_update_sm4(" + std::to_string(keyIndex) + ", " +
                           (key ? withheld(keyLength) : "null") + ", " + std::to_string(keyLength) + ", " +
                           pointer(checkValue) + ", " + std::to_string(checkLength) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_UPDATE_SM4)) return call.done(text, *r);
  // The check value is compared against a 16-byte block, so a longer checkLength would make the
  // comparison read past its end.
  if (!validIndex(keyIndex) || !validBuffer(key, keyLength) || !validKey(VAULT_KEY_SM4, keyLength) ||
      !validBuffer(checkValue, checkLength) || checkLength > 16) {
    return call.done(text, error(EINVAL));
  }
  if (checkLength > 0) {
    unsigned char zeros[16] = {};
    std::vector<uint8_t> k(key, key + keyLength);
    // ECB over one block, in place: afterwards zeros holds the full 16-byte check value.
    bool ok = crypt(VAULT_KEY_SM4, k, false, true, zeros, sizeof zeros, nullptr);
    wipe(k);
    if (!ok) return call.done(text, error(EIO));
    // With a checkLength of 4 only the first four bytes have to agree.
    if (std::memcmp(zeros, checkValue, static_cast<size_t>(checkLength)) != 0) {
      return call.done(text, error(EKEYREJECTED));
    }
  }
  // Reached only when the check value matched or none was given, so a rejected key leaves the
  // slot's previous key in place.
  store(call.state(), VAULT_KEY_SM4, keyIndex, key, keyLength);
  return call.done(text, 0);
}

}  // namespace vault
