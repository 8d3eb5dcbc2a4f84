// Certificates and revocation lists in the stand-in, made by an OpenSSL authority of the test.

#include "VaultTestSupport.h"

#include <cstring>

namespace vaulttest {
namespace {

// Gives each test an authority, a key pair "term" inside the module and a certificate issued for
// exactly that key, so a test can offer a matching certificate or the authority's own as a
// mismatch.
class CertificateTest : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    ca_ = makeAuthority();
    // The key pair has to exist before its public key can be read and certified. A failed
    // assertion in SetUp also keeps the test body from running with an empty certificate.
    ASSERT_EQ(ops_->hsm_vkt_generate_keypair("term", 1024), 0);
    Bytes pub(1024);
    int n = ops_->hsm_vkt_get_public_key("term", pub.data(), static_cast<int>(pub.size()));
    ASSERT_GT(n, 0);
    // The call returns the length used, so the buffer is cut to it before the key is handed on.
    pub.resize(static_cast<size_t>(n));
    termCert_ = issue(ca_, pub, "term");
    ASSERT_NE(termCert_, nullptr);
  }

  // Reads a certificate back in the wanted format. Each error becomes an empty result, so callers
  // that need the particular code, such as the small-buffer check, call the module directly.
  Bytes fetch(int group, const char* label, int format) {
    Bytes out(4096);
    int n = ops_->hsm_vkt_get_cert(group, label, out.data(), static_cast<int>(out.size()), format);
    if (n < 0) return {};
    out.resize(static_cast<size_t>(n));
    return out;
  }

  Authority ca_;
  Cert termCert_;
};

TEST_F(CertificateTest, AKeyPairTakesOnlyACertificateOfItsOwnKey) {
  const Bytes termDer = der(termCert_.get());
  const Bytes termPem = pem(termCert_.get());
  // Stored once as PEM, then read in both formats: the module converts to DER and gives back PEM
  // identical to the input.
  EXPECT_EQ(ops_->hsm_vkt_store_pubkey_cert("term", "term-cert", termPem.data(), static_cast<int>(termPem.size()),
                                            VAULT_FORMAT_PEM),
            0);
  EXPECT_EQ(fetch(VAULT_CERT_KEYPAIR, "term-cert", VAULT_FORMAT_DER), termDer);
  EXPECT_EQ(fetch(VAULT_CERT_KEYPAIR, "term-cert", VAULT_FORMAT_PEM), termPem);

  const Bytes caDer = der(ca_.cert.get());
  // The rows hold pointers to caDer and termDer, which therefore must outlive the loop. Each row
  // spoils one thing in an otherwise acceptable call, so its error code can be tied to that cause.
  struct Case {
    const char* what;
    const char* keyLabel;
    const Bytes* cert;
    int length;
    int format;
    int result;
  } cases[] = {
      {"another key's certificate", "term", &caDer, static_cast<int>(caDer.size()), VAULT_FORMAT_DER,
       err(EKEYREJECTED)},
      {"no such key pair", "nokey", &termDer, static_cast<int>(termDer.size()), VAULT_FORMAT_DER, err(ENOKEY)},
      {"DER given as PEM", "term", &termDer, static_cast<int>(termDer.size()), VAULT_FORMAT_PEM, err(EINVAL)},
      {"cut short", "term", &termDer, static_cast<int>(termDer.size()) - 1, VAULT_FORMAT_DER, err(EINVAL)},
      {"unknown format", "term", &termDer, static_cast<int>(termDer.size()), 7, err(EINVAL)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ops_->hsm_vkt_store_pubkey_cert(c.keyLabel, "other", c.cert->data(), c.length, c.format), c.result)
        << c.what;
  }
  // Only "term-cert" is counted, so none of the five refused calls stored anything under "other".
  EXPECT_EQ(ops_->hsm_vkt_query_cert_count(VAULT_CERT_KEYPAIR), 1);
}

TEST_F(CertificateTest, RootCertificatesByGroupWithLabelsCountsAndDeletion) {
  const Bytes caDer = der(ca_.cert.get());
  const int n = static_cast<int>(caDer.size());
  ASSERT_EQ(ops_->hsm_vkt_store_root_cert(1, "root-a", caDer.data(), n, VAULT_FORMAT_DER), 0);
  // The same certificate under a second label is a second entry: the label identifies it, not its
  // content.
  ASSERT_EQ(ops_->hsm_vkt_store_root_cert(1, "root-b", caDer.data(), n, VAULT_FORMAT_DER), 0);
  ASSERT_EQ(ops_->hsm_vkt_store_root_cert(2, "root-c", caDer.data(), n, VAULT_FORMAT_DER), 0);
  // Storing under a label already used in the group succeeds and replaces the entry, which is why
  // group 1 counts two below and not three.
  ASSERT_EQ(ops_->hsm_vkt_store_root_cert(1, "root-a", caDer.data(), n, VAULT_FORMAT_DER), 0) << "replaced";
  // Group numbers for roots start at 1 and end below VAULT_CERT_GROUPS; both values just outside
  // are refused.
  EXPECT_EQ(ops_->hsm_vkt_store_root_cert(0, "root-x", caDer.data(), n, VAULT_FORMAT_DER), err(EINVAL));
  EXPECT_EQ(ops_->hsm_vkt_store_root_cert(VAULT_CERT_GROUPS, "root-x", caDer.data(), n, VAULT_FORMAT_DER),
            err(EINVAL));

  EXPECT_EQ(ops_->hsm_vkt_query_cert_count(1), 2);
  EXPECT_EQ(ops_->hsm_vkt_query_cert_count(2), 1);
  EXPECT_EQ(ops_->hsm_vkt_query_cert_count(3), 0);
  uint8_t labels[32];
  // Two labels of six characters, each with its NUL, give 14 bytes. The expected string needs its
  // explicit length, as it would otherwise end at the first NUL.
  ASSERT_EQ(ops_->hsm_vkt_query_cert_labels(1, labels, sizeof labels), 14);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(labels), 14), std::string("root-a\0root-b\0", 14));
  EXPECT_EQ(fetch(2, "root-c", VAULT_FORMAT_DER), caDer);
  EXPECT_TRUE(fetch(2, "root-a", VAULT_FORMAT_DER).empty()) << "labels belong to their group";

  EXPECT_EQ(ops_->hsm_vkt_delete_cert(1, "root-a"), 0);
  EXPECT_EQ(ops_->hsm_vkt_delete_cert(1, "root-a"), err(ENOENT));
  EXPECT_EQ(ops_->hsm_vkt_query_cert_count(1), 1);
  // Too small for the certificate, so the call must report that instead of returning a cut one.
  uint8_t small[100];
  EXPECT_EQ(ops_->hsm_vkt_get_cert(1, "root-b", small, sizeof small, VAULT_FORMAT_DER), err(ENOBUFS));
}

TEST_F(CertificateTest, RevocationListsInEitherEncodingAreKeptAsDer) {
  // The last argument selects the encoding: false for DER, true for PEM.
  const Bytes crlDer = makeCrl(ca_, 7, false);
  const Bytes crlPem = makeCrl(ca_, 7, true);
  ASSERT_EQ(ops_->hsm_vkt_save_crl("crl-pem", crlPem.data(), static_cast<int>(crlPem.size()), 0), 0);
  ASSERT_EQ(ops_->hsm_vkt_save_crl("crl-der", crlDer.data(), static_cast<int>(crlDer.size()), 0), 0);
  Bytes out(2048);
  int n = ops_->hsm_vkt_get_crl("crl-der", out.data(), static_cast<int>(out.size()), 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + n), crlDer);
  n = ops_->hsm_vkt_get_crl("crl-pem", out.data(), static_cast<int>(out.size()), 0);
  ASSERT_GT(n, 0);
  // A DER list begins with the SEQUENCE tag 0x30, whereas PEM text would begin with a dash.
  EXPECT_EQ(out[0], 0x30) << "returned as DER";

  uint8_t labels[32];
  ASSERT_EQ(ops_->hsm_vkt_query_crl_labels(labels, sizeof labels), 16);
  // The labels come in the order of saving: "crl-pem" was stored first, although "crl-der" would
  // sort before it.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(labels), 16), std::string("crl-pem\0crl-der\0", 16));

  // Well-formed DER, a SEQUENCE holding the INTEGER 1, but not a revocation list, so a check of
  // the outer encoding alone would not be enough.
  const Bytes garbage = hex("3003020101");
  EXPECT_EQ(ops_->hsm_vkt_save_crl("bad", garbage.data(), static_cast<int>(garbage.size()), 0), err(EINVAL));
  EXPECT_EQ(ops_->hsm_vkt_get_crl("nope", out.data(), static_cast<int>(out.size()), 0), err(ENOENT));
  EXPECT_EQ(ops_->hsm_vkt_get_crl("crl-der", out.data(), 10, 0), err(ENOBUFS));
}

}  // namespace
}  // namespace vaulttest
