#pragma once

// Shared pieces of the stand-in wrapper tests: the wrapper opened and bound by name as the bridge
// binds it, hex helpers, and an independent OpenSSL certificate authority.

#include "hsm/SecureModuleOps.h"
#include "vault_sim.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace vaulttest {

using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string& text);
std::string toHex(const uint8_t* data, size_t length);

// A variant of the stand-in wrapper library in the build's library folder, bound by name.
struct Wrapper {
  void* handle = nullptr;
  SecureModuleOps ops{};
  ~Wrapper();
};
std::unique_ptr<Wrapper> loadWrapper(const char* fileName);
// The names of the 31 bound functions, in binding order, and which of them a wrapper binds.
const std::vector<std::string>& boundNames();
std::vector<std::string> missingNames(const Wrapper& w);

// The call record as lines.
std::vector<std::string> recordLines();

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// A test authority of its own, independent of the stand-in.
struct Authority {
  Pkey key;
  Cert cert;
};
Authority makeAuthority();
// A certificate by the authority for the public key (DER SubjectPublicKeyInfo).
Cert issue(const Authority& ca, const Bytes& publicKeyDer, const char* commonName);
Bytes der(X509* cert);
Bytes pem(X509* cert);
// A revocation list by the authority naming one serial number, as DER or PEM.
Bytes makeCrl(const Authority& ca, long revokedSerial, bool asPem);

// Every test starts from a reset stand-in, with the full wrapper open.
class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<Wrapper> wrapper_;
  SecureModuleOps* ops_ = nullptr;
};

inline int err(int e) { return VAULT_SIM_ERROR(e); }

}  // namespace vaulttest
