// Certificates by group and label (group 0: certificates of the module's key pairs, 1 to 15: root
// certificates) and certificate revocation lists by label. Both are checked with OpenSSL on the way
// in and kept as DER.

#include "VaultEngine.h"
#include "VaultState.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

namespace vault {
namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct CrlFree {
  void operator()(X509_CRL* c) const { X509_CRL_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Cert = std::unique_ptr<X509, X509Free>;
using CrlPtr = std::unique_ptr<X509_CRL, CrlFree>;

Cert parseCertificate(const unsigned char* data, int length, int format) {
  if (format == VAULT_FORMAT_DER) {
    const unsigned char* p = data;
    Cert cert(d2i_X509(nullptr, &p, length));
    if (cert && p != data + length) cert.reset();  // trailing bytes
    return cert;
  }
  if (format != VAULT_FORMAT_PEM) return nullptr;
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(data, length));
  return Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

std::vector<uint8_t> derOf(X509* cert) {
  int n = i2d_X509(cert, nullptr);
  if (n <= 0) return {};
  std::vector<uint8_t> der(static_cast<size_t>(n));
  unsigned char* p = der.data();
  i2d_X509(cert, &p);
  return der;
}

bool looksLikePem(const unsigned char* data, int length) {
  static const char kBegin[] = "-----BEGIN";
  return length >= static_cast<int>(sizeof kBegin - 1) && std::memcmp(data, kBegin, sizeof kBegin - 1) == 0;
}

CrlPtr parseCrl(const unsigned char* data, int length) {
  if (looksLikePem(data, length)) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(data, length));
    return CrlPtr(bio ? PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  }
  const unsigned char* p = data;
  CrlPtr crl(d2i_X509_CRL(nullptr, &p, length));
  if (crl && p != data + length) crl.reset();
  return crl;
}

std::string certCallText(const char* name, int group, const char* label, const void* data, int length,
                         int format) {
  return std::string(name) + "(" + std::to_string(group) + ", " + quoted(label) + ", " + pointer(data) + ", " +
         std::to_string(length) + ", " + std::to_string(format) + ")";
}

// Adds or replaces the certificate of a label in a group.
void keep(State& s, int group, const char* label, std::vector<uint8_t> der) {
  for (Certificate& c : s.certificates) {
    if (c.group == group && c.label == label) {
      c.der = std::move(der);
      return;
    }
  }
  s.certificates.push_back(Certificate{group, label, std::move(der)});
}

Certificate* findCertificate(State& s, int group, const char* label) {
  for (Certificate& c : s.certificates) {
    if (label != nullptr && c.group == group && c.label == label) return &c;
  }
  return nullptr;
}

bool validGroup(int group) { return group >= 0 && group < VAULT_CERT_GROUPS; }

}  // namespace

int storePubkeyCert(const char* keyLabel, const char* certLabel, const unsigned char* cert, int length,
                    int format) {
  Call call;
  const std::string text = "hsm_vkt_store_pubkey_cert(" + quoted(keyLabel) + ", " + quoted(certLabel) + ", " +
                           pointer(cert) + ", " + std::to_string(length) + ", " + std::to_string(format) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_STORE_PUBKEY_CERT)) return call.done(text, *r);
  if (!validLabel(certLabel) || !validBuffer(cert, length) || length == 0) return call.done(text, error(EINVAL));
  State& s = call.state();
  KeyPair* pair = findKeyPair(s, keyLabel);
  if (pair == nullptr) return call.done(text, error(ENOKEY));
  Cert parsed = parseCertificate(cert, length, format);
  if (!parsed) return call.done(text, error(EINVAL));
  if (X509_check_private_key(parsed.get(), pair->key.get()) != 1) return call.done(text, error(EKEYREJECTED));
  keep(s, VAULT_CERT_KEYPAIR, certLabel, derOf(parsed.get()));
  return call.done(text, 0);
}

int storeRootCert(int group, const char* certLabel, const unsigned char* cert, int length, int format) {
  Call call;
  const std::string text = certCallText("hsm_vkt_store_root_cert", group, certLabel, cert, length, format);
  if (auto r = call.refusal(VAULT_SIM_FN_STORE_ROOT_CERT)) return call.done(text, *r);
  if (group < 1 || !validGroup(group) || !validLabel(certLabel) || !validBuffer(cert, length) || length == 0) {
    return call.done(text, error(EINVAL));
  }
  Cert parsed = parseCertificate(cert, length, format);
  if (!parsed) return call.done(text, error(EINVAL));
  keep(call.state(), group, certLabel, derOf(parsed.get()));
  return call.done(text, 0);
}

int getCert(int group, const char* certLabel, unsigned char* out, int capacity, int format) {
  Call call;
  const std::string text = certCallText("hsm_vkt_get_cert", group, certLabel, out, capacity, format);
  if (auto r = call.refusal(VAULT_SIM_FN_GET_CERT)) return call.done(text, *r);
  if (format != VAULT_FORMAT_DER && format != VAULT_FORMAT_PEM) return call.done(text, error(EINVAL));
  Certificate* c = findCertificate(call.state(), group, certLabel);
  if (c == nullptr) return call.done(text, error(ENOENT));
  if (format == VAULT_FORMAT_DER) return call.done(text, writeBytes(c->der, out, capacity));
  Cert parsed = parseCertificate(c->der.data(), static_cast<int>(c->der.size()), VAULT_FORMAT_DER);
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!parsed || !bio || PEM_write_bio_X509(bio.get(), parsed.get()) != 1) return call.done(text, error(EIO));
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return call.done(text, writeBytes(std::vector<uint8_t>(data, data + n), out, capacity));
}

int queryCertLabels(int group, unsigned char* out, int capacity) {
  Call call;
  const std::string text = "hsm_vkt_query_cert_labels(" + std::to_string(group) + ", " + pointer(out) + ", " +
                           std::to_string(capacity) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_QUERY_CERT_LABELS)) return call.done(text, *r);
  if (!validGroup(group)) return call.done(text, error(EINVAL));
  std::vector<std::string> labels;
  for (const Certificate& c : call.state().certificates) {
    if (c.group == group) labels.push_back(c.label);
  }
  return call.done(text, writeLabels(labels, out, capacity));
}

int queryCertCount(int group) {
  Call call;
  const std::string text = "hsm_vkt_query_cert_count(" + std::to_string(group) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_QUERY_CERT_COUNT)) return call.done(text, *r);
  if (!validGroup(group)) return call.done(text, error(EINVAL));
  int n = 0;
  for (const Certificate& c : call.state().certificates) n += c.group == group ? 1 : 0;
  return call.done(text, n);
}

int deleteCert(int group, const char* certLabel) {
  Call call;
  const std::string text = "hsm_vkt_delete_cert(" + std::to_string(group) + ", " + quoted(certLabel) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_DELETE_CERT)) return call.done(text, *r);
  auto& certs = call.state().certificates;
  for (auto it = certs.begin(); it != certs.end(); ++it) {
    if (certLabel != nullptr && it->group == group && it->label == certLabel) {
      certs.erase(it);
      return call.done(text, 0);
    }
  }
  return call.done(text, error(ENOENT));
}

// A list in PEM or DER (told apart by the PEM header), kept as DER under its label.
int saveCrl(const char* crlLabel, const unsigned char* crl, int length, int flags) {
  Call call;
  const std::string text = "hsm_vkt_save_crl(" + quoted(crlLabel) + ", " + pointer(crl) + ", " +
                           std::to_string(length) + ", " + std::to_string(flags) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_SAVE_CRL)) return call.done(text, *r);
  if (!validLabel(crlLabel) || !validBuffer(crl, length) || length == 0) return call.done(text, error(EINVAL));
  CrlPtr parsed = parseCrl(crl, length);
  if (!parsed) return call.done(text, error(EINVAL));
  int n = i2d_X509_CRL(parsed.get(), nullptr);
  if (n <= 0) return call.done(text, error(EIO));
  std::vector<uint8_t> der(static_cast<size_t>(n));
  unsigned char* p = der.data();
  i2d_X509_CRL(parsed.get(), &p);
  auto& crls = call.state().crls;
  for (Crl& c : crls) {
    if (c.label == crlLabel) {
      c.der = std::move(der);
      return call.done(text, 0);
    }
  }
  crls.push_back(Crl{crlLabel, std::move(der)});
  return call.done(text, 0);
}

int getCrl(const char* crlLabel, unsigned char* out, int capacity, int flags) {
  Call call;
  const std::string text = "hsm_vkt_get_crl(" + quoted(crlLabel) + ", " + pointer(out) + ", " +
                           std::to_string(capacity) + ", " + std::to_string(flags) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_GET_CRL)) return call.done(text, *r);
  for (const Crl& c : call.state().crls) {
    if (crlLabel != nullptr && c.label == crlLabel) return call.done(text, writeBytes(c.der, out, capacity));
  }
  return call.done(text, error(ENOENT));
}

int queryCrlLabels(unsigned char* out, int capacity) {
  Call call;
  const std::string text = "hsm_vkt_query_crl_labels(" + pointer(out) + ", " + std::to_string(capacity) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_QUERY_CRL_LABELS)) return call.done(text, *r);
  std::vector<std::string> labels;
  for (const Crl& c : call.state().crls) labels.push_back(c.label);
  return call.done(text, writeLabels(labels, out, capacity));
}

}  // namespace vault
