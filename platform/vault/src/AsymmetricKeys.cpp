// RSA key pairs held by label: generation, the private-key operation, the public key, certificate
// requests, and the PIN pad's own key with its request.

#include "VaultEngine.h"
#include "VaultState.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace vault {
namespace {

constexpr char kPinpadSubject[] = "/CN=TVXSIM-PINPAD-0001/O=Stand-in PIN pad";
constexpr int kPinpadKeyBits = 2048;

bool allowedBits(int bits) { return bits == 1024 || bits == 2048 || bits == 3072 || bits == 4096; }

Pkey newRsaKey(int bits) { return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits))); }

struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct ReqFree {
  void operator()(X509_REQ* r) const { X509_REQ_free(r); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};

// "/K=V/K=V..." into an X.509 name; false on any malformed or unknown entry.
bool parseSubject(const std::string& subject, X509_NAME* name) {
  if (subject.empty() || subject[0] != '/') return false;
  size_t pos = 1;
  while (pos <= subject.size()) {
    size_t end = subject.find('/', pos);
    if (end == std::string::npos) end = subject.size();
    std::string entry = subject.substr(pos, end - pos);
    size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == entry.size()) return false;
    std::string field = entry.substr(0, eq);
    std::string value = entry.substr(eq + 1);
    if (X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) != 1) {
      return false;
    }
    pos = end + 1;
  }
  return true;
}

// A PKCS#10 request in PEM for key with the subject, signed with SHA-256; empty on failure.
std::vector<uint8_t> makeCsr(EVP_PKEY* key, const std::string& subject) {
  std::unique_ptr<X509_REQ, ReqFree> req(X509_REQ_new());
  if (!req || X509_REQ_set_version(req.get(), 0) != 1) return {};
  X509_NAME* name = X509_REQ_get_subject_name(req.get());
  if (!parseSubject(subject, name)) return {};
  if (X509_REQ_set_pubkey(req.get(), key) != 1 || X509_REQ_sign(req.get(), key, EVP_sha256()) <= 0) return {};
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509_REQ(bio.get(), req.get()) != 1) return {};
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::vector<uint8_t>(data, data + n);
}

}  // namespace

int generateKeypair(const char* keyLabel, int bits) {
  Call call;
  const std::string text = "hsm_vkt_generate_keypair(" + quoted(keyLabel) + ", " + std::to_string(bits) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_GENERATE_KEYPAIR)) return call.done(text, *r);
  if (!validLabel(keyLabel) || !allowedBits(bits)) return call.done(text, error(EINVAL));
  State& s = call.state();
  if (findKeyPair(s, keyLabel) != nullptr) return call.done(text, error(EEXIST));
  Pkey key = newRsaKey(bits);
  if (!key) return call.done(text, error(EIO));
  s.keyPairs.push_back(KeyPair{keyLabel, std::move(key)});
  return call.done(text, 0);
}

// Mode 0: PKCS#1 v1.5 block type 1 with the private key (a raw signature); mode 1: PKCS#1 v1.5
// decryption. The output's byte count, or ENOBUFS when the capacity cannot take it.
int privateKeyEncryptDecrypt(const char* keyLabel, int mode, const unsigned char* in, int inLength,
                             unsigned char* out, int outCapacity) {
  Call call;
  const std::string text = "hsm_vkt_private_key_encrypt_decrypt(" + quoted(keyLabel) + ", " +
                           std::to_string(mode) + ", " + (in ? withheld(inLength) : "null") + ", " +
                           std::to_string(inLength) + ", " + pointer(out) + ", " +
                           std::to_string(outCapacity) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_PRIVATE_KEY_ENCRYPT_DECRYPT)) return call.done(text, *r);
  if ((mode != VAULT_PRIVATE_ENCRYPT && mode != VAULT_PRIVATE_DECRYPT) || !validBuffer(in, inLength) ||
      inLength == 0 || !validBuffer(out, outCapacity)) {
    return call.done(text, error(EINVAL));
  }
  KeyPair* pair = findKeyPair(call.state(), keyLabel);
  if (pair == nullptr) return call.done(text, error(ENOKEY));
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(pair->key.get(), nullptr));
  if (!ctx) return call.done(text, error(EIO));
  const bool sign = mode == VAULT_PRIVATE_ENCRYPT;
  if ((sign ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
    return call.done(text, error(EIO));
  }
  std::vector<uint8_t> result(static_cast<size_t>(EVP_PKEY_get_size(pair->key.get())));
  size_t n = result.size();
  const size_t inSize = static_cast<size_t>(inLength);
  int ok = sign ? EVP_PKEY_sign(ctx.get(), result.data(), &n, in, inSize)
                : EVP_PKEY_decrypt(ctx.get(), result.data(), &n, in, inSize);
  if (ok != 1) {
    wipe(result);
    return call.done(text, error(EINVAL));
  }
  result.resize(n);
  int written = writeBytes(result, out, outCapacity);
  wipe(result);
  return call.done(text, written);
}

int queryPrivateKeyLabels(unsigned char* out, int capacity) {
  Call call;
  const std::string text =
      "hsm_vkt_query_private_key_labels(" + pointer(out) + ", " + std::to_string(capacity) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_QUERY_PRIVATE_KEY_LABELS)) return call.done(text, *r);
  std::vector<std::string> labels;
  for (const KeyPair& k : call.state().keyPairs) labels.push_back(k.label);
  return call.done(text, writeLabels(labels, out, capacity));
}

int queryPrivateKeyCount() {
  Call call;
  const std::string text = "hsm_vkt_query_private_key_count()";
  if (auto r = call.refusal(VAULT_SIM_FN_QUERY_PRIVATE_KEY_COUNT)) return call.done(text, *r);
  return call.done(text, static_cast<int>(call.state().keyPairs.size()));
}

int deletePrivateKey(const char* keyLabel) {
  Call call;
  const std::string text = "hsm_vkt_delete_private_key(" + quoted(keyLabel) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_DELETE_PRIVATE_KEY)) return call.done(text, *r);
  auto& pairs = call.state().keyPairs;
  for (auto it = pairs.begin(); it != pairs.end(); ++it) {
    if (keyLabel != nullptr && it->label == keyLabel) {
      pairs.erase(it);
      return call.done(text, 0);
    }
  }
  return call.done(text, error(ENOKEY));
}

// The public key as DER SubjectPublicKeyInfo.
int getPublicKey(const char* keyLabel, unsigned char* out, int capacity) {
  Call call;
  const std::string text = "hsm_vkt_get_public_key(" + quoted(keyLabel) + ", " + pointer(out) + ", " +
                           std::to_string(capacity) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_GET_PUBLIC_KEY)) return call.done(text, *r);
  KeyPair* pair = findKeyPair(call.state(), keyLabel);
  if (pair == nullptr) return call.done(text, error(ENOKEY));
  int n = i2d_PUBKEY(pair->key.get(), nullptr);
  if (n <= 0) return call.done(text, error(EIO));
  std::vector<uint8_t> der(static_cast<size_t>(n));
  unsigned char* p = der.data();
  i2d_PUBKEY(pair->key.get(), &p);
  return call.done(text, writeBytes(der, out, capacity));
}

// A request for the key pair's public key; an empty subject means "/CN=<label>".
int generateCsr(const char* keyLabel, const char* subject, unsigned char* out, int capacity) {
  Call call;
  const std::string text = "hsm_vkt_generate_csr(" + quoted(keyLabel) + ", " + quoted(subject) + ", " +
                           pointer(out) + ", " + std::to_string(capacity) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_GENERATE_CSR)) return call.done(text, *r);
  KeyPair* pair = findKeyPair(call.state(), keyLabel);
  if (pair == nullptr) return call.done(text, error(ENOKEY));
  std::string name = subject != nullptr && subject[0] != '\0' ? subject : "/CN=" + pair->label;
  std::vector<uint8_t> csr = makeCsr(pair->key.get(), name);
  if (csr.empty()) return call.done(text, error(EINVAL));
  return call.done(text, writeBytes(csr, out, capacity));
}

int generatePinpadCsr(unsigned char* out, int capacity) {
  Call call;
  const std::string text = "hsm_vkt_generate_pinpad_csr(" + pointer(out) + ", " + std::to_string(capacity) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_GENERATE_PINPAD_CSR)) return call.done(text, *r);
  State& s = call.state();
  if (!s.pinpadKey) s.pinpadKey = newRsaKey(kPinpadKeyBits);
  if (!s.pinpadKey) return call.done(text, error(EIO));
  std::vector<uint8_t> csr = makeCsr(s.pinpadKey.get(), kPinpadSubject);
  if (csr.empty()) return call.done(text, error(EIO));
  return call.done(text, writeBytes(csr, out, capacity));
}

}  // namespace vault
