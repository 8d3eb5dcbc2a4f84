/*
 * Loads a wrapper library by file name, fills its function table by symbol lookup, and builds the
 * certificates and revocation lists that tests feed to it. The fixture resets the simulator, loads
 * the library and opens the module before each test body, which then calls through ops_. The order
 * of boundNames ties each symbol to its table slot, both when binding and when listing what is
 * absent. Certificates and lists need an authority from makeAuthority first, since its key signs
 * them.
 */
#include "VaultTestSupport.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace vaulttest {

// Reads two digits per byte. An odd last digit is dropped, so "0A1" gives the single byte 0A, and
// empty text gives no bytes. A pair that does not start with a number makes std::stoi throw.
Bytes hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes the high half of each byte first, in upper case: 0x5A gives 5 from the shift and A from
// the mask.
std::string toHex(const uint8_t* data, size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < length; ++i) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

// The handle is null when dlopen failed. The function pointers in ops must not be used once this
// has run.
Wrapper::~Wrapper() {
  if (handle != nullptr) dlclose(handle);
}

// Position i here fills slot i of the table. Moving a name without moving its field would bind a
// function to a pointer of another signature.
const std::vector<std::string>& boundNames() {
  static const std::vector<std::string> names = {
      "hsm_vkt_open", "hsm_vkt_close", "hsm_vkt_save_object", "hsm_vkt_delete_object", "hsm_vkt_query_status",
      "hsm_vkt_generate_keypair", "hsm_vkt_store_pubkey_cert", "hsm_vkt_store_root_cert", "hsm_vkt_reset",
      "hsm_vkt_private_key_encrypt_decrypt", "hsm_vkt_get_cert", "hsm_vkt_query_cert_labels",
      "hsm_vkt_query_cert_count", "hsm_vkt_query_private_key_labels", "hsm_vkt_query_private_key_count",
      "hsm_vkt_delete_cert", "hsm_vkt_delete_private_key", "hsm_vkt_get_public_key", "hsm_vkt_get_random",
      "hsm_vkt_generate_csr", "hsm_vkt_generate_pinpad_csr", "hsm_vkt_enable_sensor", "hsm_vkt_update_key",
      "hsm_vkt_key_encrypt", "hsm_vkt_key_decrypt", "hsm_vkt_is_key_exist", "hsm_vkt_get_flash_id",
      "hsm_vkt_update_sm4", "hsm_vkt_save_crl", "hsm_vkt_get_crl", "hsm_vkt_query_crl_labels"};
  return names;
}

std::unique_ptr<Wrapper> loadWrapper(const char* fileName) {
  const char* dir = std::getenv("PTS_BUILD_DIR");
  std::string path = std::string(dir != nullptr ? dir : ".") + "/lib/" + fileName;
  auto w = std::make_unique<Wrapper>();
  // RTLD_NOW resolves the library's undefined functions at once, so an unresolved one fails here
  // and not in the middle of a test.
  w->handle = dlopen(path.c_str(), RTLD_NOW);
  if (w->handle == nullptr) {
    ADD_FAILURE() << "cannot open " << path << ": " << dlerror();
    return nullptr;
  }
  // The table is 31 pointers in binding order, as in the bridge.
  void** slots = reinterpret_cast<void**>(&w->ops);
  // A symbol the library lacks leaves a null slot and loading still succeeds; missingNames finds
  // those slots later.
  for (size_t i = 0; i < boundNames().size(); ++i) slots[i] = dlsym(w->handle, boundNames()[i].c_str());
  w->ops.library = w->handle;
  return w;
}

std::vector<std::string> missingNames(const Wrapper& w) {
  std::vector<std::string> missing;
  void* const* slots = reinterpret_cast<void* const*>(&w.ops);
  for (size_t i = 0; i < boundNames().size(); ++i) {
    if (slots[i] == nullptr) missing.push_back(boundNames()[i]);
  }
  return missing;
}

std::vector<std::string> recordLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < vault_sim_record_count(); ++i) {
    char buffer[512];
    // A line that reports a negative result is left out, so the list can be shorter than the
    // record count.
    if (vault_sim_record_line(i, buffer, sizeof buffer) >= 0) lines.emplace_back(buffer);
  }
  return lines;
}

namespace {

// The first -1 has OpenSSL measure the string, the second appends the entry at the end of the
// name.
void setName(X509_NAME* name, const char* cn) {
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
}

}  // namespace

Authority makeAuthority() {
  Authority ca;
  // The key size travels through variable arguments and is read as size_t, so a plain int would
  // have the wrong type.
  ca.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
  ca.cert.reset(X509_new());
  X509* c = ca.cert.get();
  // Versions are stored less one, so 2 means an X.509 v3 certificate.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
  X509_gmtime_adj(X509_getm_notBefore(c), 0);
  X509_gmtime_adj(X509_getm_notAfter(c), 86400L * 365);
  setName(X509_get_subject_name(c), "Test authority");
  // Issuer and subject are equal and the certificate's own key signs it, which makes it a
  // self-signed root.
  X509_set_issuer_name(c, X509_get_subject_name(c));
  X509_set_pubkey(c, ca.key.get());
  X509_sign(c, ca.key.get(), EVP_sha256());
  return ca;
}

// Returns null when the public key does not parse. Every certificate gets serial 7, so a list made
// by makeCrl with 7 names them all.
Cert issue(const Authority& ca, const Bytes& publicKeyDer, const char* commonName) {
  const unsigned char* p = publicKeyDer.data();
  Pkey subjectKey(d2i_PUBKEY(nullptr, &p, static_cast<long>(publicKeyDer.size())));
  if (!subjectKey) return nullptr;
  Cert cert(X509_new());
  X509* c = cert.get();
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), 7);
  X509_gmtime_adj(X509_getm_notBefore(c), 0);
  X509_gmtime_adj(X509_getm_notAfter(c), 86400L * 30);
  setName(X509_get_subject_name(c), commonName);
  X509_set_issuer_name(c, X509_get_subject_name(ca.cert.get()));
  X509_set_pubkey(c, subjectKey.get());
  // Signing comes last because the signature covers the fields set above.
  X509_sign(c, ca.key.get(), EVP_sha256());
  return cert;
}

Bytes der(X509* cert) {
  int n = i2d_X509(cert, nullptr);
  Bytes out(static_cast<size_t>(n));
  // i2d_X509 moves the pointer it is given past the written bytes, so it gets a copy of the start
  // address. The first call only measured the length.
  unsigned char* p = out.data();
  i2d_X509(cert, &p);
  return out;
}

Bytes pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // The data belongs to the BIO, so it is copied before the BIO is freed. No terminating zero is
  // added.
  Bytes out(data, data + n);
  BIO_free(bio);
  return out;
}

Bytes makeCrl(const Authority& ca, long revokedSerial, bool asPem) {
  X509_CRL* crl = X509_CRL_new();
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca.cert.get()));
  ASN1_TIME* now = ASN1_TIME_set(nullptr, time(nullptr));
  X509_CRL_set1_lastUpdate(crl, now);
  X509_REVOKED* revoked = X509_REVOKED_new();
  ASN1_INTEGER* serial = ASN1_INTEGER_new();
  ASN1_INTEGER_set(serial, revokedSerial);
  X509_REVOKED_set_serialNumber(revoked, serial);
  X509_REVOKED_set_revocationDate(revoked, now);
  // The list takes ownership of the revoked entry and frees it with itself. The serial and the
  // time were copied, so they are freed separately below.
  X509_CRL_add0_revoked(crl, revoked);
  X509_CRL_sign(crl, ca.key.get(), EVP_sha256());
  Bytes out;
  if (asPem) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509_CRL(bio, crl);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    out.assign(data, data + n);
    BIO_free(bio);
  } else {
    int n = i2d_X509_CRL(crl, nullptr);
    out.resize(static_cast<size_t>(n));
    unsigned char* p = out.data();
    i2d_X509_CRL(crl, &p);
  }
  ASN1_INTEGER_free(serial);
  ASN1_TIME_free(now);
  X509_CRL_free(crl);
  return out;
}

void VaultTest::SetUp() {
  // Clears what an earlier test left before the module is opened. A failed assertion in SetUp
  // keeps the test body from running, so no test uses a null ops_.
  vault_sim_reset();
  wrapper_ = loadWrapper("libvaultcore.so");
  ASSERT_NE(wrapper_, nullptr);
  ops_ = &wrapper_->ops;
  ASSERT_EQ(ops_->hsm_vkt_open(), 0);
}

void VaultTest::TearDown() { vault_sim_reset(); }

}  // namespace vaulttest
