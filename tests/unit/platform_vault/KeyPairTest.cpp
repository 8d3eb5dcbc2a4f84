// Key pairs of the stand-in checked with OpenSSL as the independent side: the private-key
// operation, the public key and the certificate requests.

#include "VaultTestSupport.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>

namespace vaulttest {
namespace {

using KeyPairTest = VaultTest;

// Returns the DER public key cut to its real length, or an empty result on failure, which makes
// the parse in the calling test fail too.
Bytes publicKeyOf(SecureModuleOps* ops, const char* label) {
  Bytes der(1024);
  int n = ops->hsm_vkt_get_public_key(label, der.data(), static_cast<int>(der.size()));
  if (n <= 0) return {};
  der.resize(static_cast<size_t>(n));
  return der;
}

// d2i_PUBKEY moves the pointer it is given past what it has read, hence the local copy. It returns
// null for unusable input, so callers check the result before using the key.
Pkey parsePublicKey(const Bytes& der) {
  const unsigned char* p = der.data();
  return Pkey(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
}

// Lets unique_ptr release a request through OpenSSL, so that a failed assertion which leaves the
// test early does not leak it.
struct ReqFree {
  void operator()(X509_REQ* r) const { X509_REQ_free(r); }
};
using Req = std::unique_ptr<X509_REQ, ReqFree>;

// Reads a PEM request, giving null if it cannot be parsed. The BIO reads from the caller's memory
// without copying it, and is no longer needed once the request has been built.
Req parseRequest(const uint8_t* data, int length) {
  BIO* bio = BIO_new_mem_buf(data, length);
  Req req(PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return req;
}

// Gives the subject in the slash form, such as "/CN=term-01", which is also the form the module
// takes as input, so the two can be compared as text.
std::string subjectOf(X509_REQ* req) {
  char line[256];
  X509_NAME_oneline(X509_REQ_get_subject_name(req), line, sizeof line);
  return line;
}

// The first call, with a null output, only returns the size; the second writes and advances p, so
// the result is taken from out. The encoding allows two keys to be compared byte by byte.
Bytes publicKeyDer(EVP_PKEY* key) {
  int n = i2d_PUBKEY(key, nullptr);
  Bytes out(static_cast<size_t>(n));
  unsigned char* p = out.data();
  i2d_PUBKEY(key, &p);
  return out;
}

TEST_F(KeyPairTest, GenerationChecksLabelAndSize) {
  // The limit is 31 characters, which leaves one byte for the NUL in a field of 32; the two
  // strings lie on either side of it.
  const std::string longest(31, 'L');
  const std::string tooLong(32, 'L');
  // The order of the rows matters: the second "term-key" is refused only because the first one has
  // already been created.
  struct Case {
    const char* label;
    int bits;
    int result;
  } cases[] = {
      {"term-key", 1024, 0},
      {"term-key", 1024, err(EEXIST)},
      {longest.c_str(), 1024, 0},
      {tooLong.c_str(), 1024, err(EINVAL)},
      {"", 1024, err(EINVAL)},
      {nullptr, 1024, err(EINVAL)},
      {"tab\tkey", 1024, err(EINVAL)},
      {"small", 512, err(EINVAL)},
      {"odd", 1000, err(EINVAL)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ops_->hsm_vkt_generate_keypair(c.label, c.bits), c.result) << (c.label ? c.label : "null") << " " << c.bits;
  }
  EXPECT_EQ(vault_sim_key_pair_bits("term-key"), 1024);
  // Of the nine rows only "term-key" and the 31-character label succeed, so a refused call leaves
  // no key behind.
  EXPECT_EQ(ops_->hsm_vkt_query_private_key_count(), 2);
}

TEST_F(KeyPairTest, LabelsAreListedInOrderEachWithItsNul) {
  ASSERT_EQ(ops_->hsm_vkt_generate_keypair("alpha", 1024), 0);
  ASSERT_EQ(ops_->hsm_vkt_generate_keypair("beta", 1024), 0);
  uint8_t out[32];
  // The fill value shows how far the call writes: byte 11, just after the list, must still hold
  // it.
  std::memset(out, 0xEE, sizeof out);
  // "alpha" and "beta" with their NULs take 6 + 5 = 11 bytes.
  ASSERT_EQ(ops_->hsm_vkt_query_private_key_labels(out, sizeof out), 11);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 11), std::string("alpha\0beta\0", 11));
  EXPECT_EQ(out[11], 0xEE);

  // One byte short of the 11 needed. The call must fail as a whole and not deliver the first label
  // alone.
  uint8_t small[10];
  std::memset(small, 0xEE, sizeof small);
  EXPECT_EQ(ops_->hsm_vkt_query_private_key_labels(small, sizeof small), err(ENOBUFS));
  EXPECT_EQ(small[0], 0xEE);

  EXPECT_EQ(ops_->hsm_vkt_delete_private_key("alpha"), 0);
  // A second deletion reports the missing key, and the remaining label moves to the front of the
  // list.
  EXPECT_EQ(ops_->hsm_vkt_delete_private_key("alpha"), err(ENOKEY));
  EXPECT_EQ(ops_->hsm_vkt_query_private_key_count(), 1);
  ASSERT_EQ(ops_->hsm_vkt_query_private_key_labels(out, sizeof out), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), std::string("beta\0", 5));
}

TEST_F(KeyPairTest, PrivateEncryptionRecoversWithThePublicKey) {
  ASSERT_EQ(ops_->hsm_vkt_generate_keypair("sig", 1024), 0);
  Pkey pub = parsePublicKey(publicKeyOf(ops_, "sig"));
  ASSERT_NE(pub, nullptr);
  // A DigestInfo of 35 bytes: 15 bytes of header naming SHA-1 and the 20-byte digest. The module
  // gets it ready made and only pads and applies the private key.
  const Bytes message = hex("3021300906052B0E03021A05000414A9993E364706816ABA3E25717850C26C9CD0D89D");
  uint8_t out[128];
  // The result is as long as the modulus, 1024 / 8 = 128 bytes, however short the input is.
  ASSERT_EQ(ops_->hsm_vkt_private_key_encrypt_decrypt("sig", VAULT_PRIVATE_ENCRYPT, message.data(),
                                                      static_cast<int>(message.size()), out, sizeof out),
            128);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pub.get(), nullptr);
  ASSERT_EQ(EVP_PKEY_verify_recover_init(ctx), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 1);
  uint8_t recovered[128];
  size_t n = sizeof recovered;
  // OpenSSL applies the public key and strips the PKCS#1 padding, so what remains must be the
  // message itself. This checks the module against an independent implementation and not against
  // its own inverse.
  ASSERT_EQ(EVP_PKEY_verify_recover(ctx, recovered, &n, out, 128), 1);
  EVP_PKEY_CTX_free(ctx);
  EXPECT_EQ(toHex(recovered, n), toHex(message.data(), message.size()));
}

TEST_F(KeyPairTest, DecryptionUndoesAPublicKeyEncryption) {
  ASSERT_EQ(ops_->hsm_vkt_generate_keypair("enc", 1024), 0);
  Pkey pub = parsePublicKey(publicKeyOf(ops_, "enc"));
  ASSERT_NE(pub, nullptr);
  const Bytes secret = hex("0F990EDB3DFB4DA61846ACE75EA20F85");
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pub.get(), nullptr);
  ASSERT_EQ(EVP_PKEY_encrypt_init(ctx), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 1);
  uint8_t cipher[128];
  // Holds the capacity before the encryption and the ciphertext length after it; that length is
  // then passed to the module.
  size_t n = sizeof cipher;
  ASSERT_EQ(EVP_PKEY_encrypt(ctx, cipher, &n, secret.data(), secret.size()), 1);
  EVP_PKEY_CTX_free(ctx);

  uint8_t plain[128];
  ASSERT_EQ(ops_->hsm_vkt_private_key_encrypt_decrypt("enc", VAULT_PRIVATE_DECRYPT, cipher, static_cast<int>(n),
                                                      plain, sizeof plain),
            16);
  EXPECT_EQ(toHex(plain, 16), toHex(secret.data(), secret.size()));

  // This check has to come before the ciphertext is altered below, because it must fail for lack
  // of room and not for bad input.
  uint8_t small[8];
  EXPECT_EQ(ops_->hsm_vkt_private_key_encrypt_decrypt("enc", VAULT_PRIVATE_DECRYPT, cipher, static_cast<int>(n),
                                                      small, sizeof small),
            err(ENOBUFS));
  cipher[5] ^= 1;
  // An altered block need only give some negative result; no particular code is fixed.
  EXPECT_LT(ops_->hsm_vkt_private_key_encrypt_decrypt("enc", VAULT_PRIVATE_DECRYPT, cipher, static_cast<int>(n),
                                                      plain, sizeof plain),
            0);
}

TEST_F(KeyPairTest, PrivateOperationRefusals) {
  ASSERT_EQ(ops_->hsm_vkt_generate_keypair("k", 1024), 0);
  // Larger than the longest length tried below, so even the refused 118 stays inside the array.
  uint8_t in[200] = {1};
  uint8_t out[128];
  struct Case {
    const char* what;
    const char* label;
    int mode;
    int inLength;
    int result;
  } cases[] = {
      {"unknown key", "nope", 0, 20, err(ENOKEY)},
      {"unknown mode", "k", 2, 20, err(EINVAL)},
      {"no input", "k", 0, 0, err(EINVAL)},
      {"longer than the key allows", "k", 0, 118, err(EINVAL)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ops_->hsm_vkt_private_key_encrypt_decrypt(c.label, c.mode, in, c.inLength, out, sizeof out), c.result)
        << c.what;
  }
  // Valid input, but the 128-byte result does not fit into 64 bytes.
  EXPECT_EQ(ops_->hsm_vkt_private_key_encrypt_decrypt("k", 0, in, 20, out, 64), err(ENOBUFS));
}

TEST_F(KeyPairTest, RequestsCarryTheSubjectAndTheKeyAndVerify) {
  ASSERT_EQ(ops_->hsm_vkt_generate_keypair("term-01", 1024), 0);
  const Bytes pub = publicKeyOf(ops_, "term-01");
  // An empty or null subject falls back to the key's label as the common name.
  struct Case {
    const char* subject;
    const char* expected;
  } cases[] = {
      {"/CN=term-01/O=Acme Retail/C=DE", "/CN=term-01/O=Acme Retail/C=DE"},
      {"", "/CN=term-01"},
      {nullptr, "/CN=term-01"},
  };
  for (const Case& c : cases) {
    uint8_t out[2048];
    int n = ops_->hsm_vkt_generate_csr("term-01", c.subject, out, sizeof out);
    ASSERT_GT(n, 0) << c.expected;
    Req req = parseRequest(out, n);
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(subjectOf(req.get()), c.expected);
    EVP_PKEY* key = X509_REQ_get0_pubkey(req.get());
    // The signature proves that the request was signed with the private half of the key it
    // carries; the comparison after it proves that this key is the one stored under the label.
    // Neither check is enough alone.
    EXPECT_EQ(X509_REQ_verify(req.get(), key), 1);
    EXPECT_EQ(publicKeyDer(key), pub);
  }
  uint8_t out[2048];
  // In turn: no leading slash, no equals sign, no field name, an empty last part, and a field name
  // that is not known.
  for (const char* bad : {"CN=term", "/CN", "/=x", "/CN=a/", "/NOSUCHFIELD=x"}) {
    EXPECT_EQ(ops_->hsm_vkt_generate_csr("term-01", bad, out, sizeof out), err(EINVAL)) << bad;
  }
  // The empty subject is acceptable, as shown above, so these two refusals come from the label and
  // the buffer size.
  EXPECT_EQ(ops_->hsm_vkt_generate_csr("nope", "", out, sizeof out), err(ENOKEY));
  EXPECT_EQ(ops_->hsm_vkt_generate_csr("term-01", "", out, 100), err(ENOBUFS));
}

TEST_F(KeyPairTest, ThePinPadRequestKeepsOneKey) {
  uint8_t first[4096];
  uint8_t second[4096];
  // No key pair is generated first: the PIN pad's key is provided by the module itself, separate
  // from the labelled ones.
  int n1 = ops_->hsm_vkt_generate_pinpad_csr(first, sizeof first);
  int n2 = ops_->hsm_vkt_generate_pinpad_csr(second, sizeof second);
  ASSERT_GT(n1, 0);
  ASSERT_GT(n2, 0);
  Req a = parseRequest(first, n1);
  Req b = parseRequest(second, n2);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(X509_REQ_verify(a.get(), X509_REQ_get0_pubkey(a.get())), 1);
  EXPECT_EQ(subjectOf(a.get()), "/CN=TVXSIM-PINPAD-0001/O=Stand-in PIN pad");
  EXPECT_EQ(EVP_PKEY_get_bits(X509_REQ_get0_pubkey(a.get())), 2048);
  // The keys are compared and not the whole requests, since the point is that the second call does
  // not create a new key.
  EXPECT_EQ(publicKeyDer(X509_REQ_get0_pubkey(a.get())), publicKeyDer(X509_REQ_get0_pubkey(b.get())));
}

}  // namespace
}  // namespace vaulttest
