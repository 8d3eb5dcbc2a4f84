/*
 * Wraps OpenSSL's libcrypto behind functions that take and return byte strings, so callers hold no
 * OpenSSL objects. RSA runs both key halves through one modular exponentiation. SM2 keys are
 * rebuilt from raw bytes for each signature or check, and signatures are converted between
 * OpenSSL's DER form and the fixed r || s form on the way out and in. The DES MAC chains one-block
 * calls of the encryption function. No state is shared between calls and no call order is needed;
 * smart pointers own the OpenSSL contexts, so early returns free them.
 */
#include "CardCrypto.h"

#include <memory>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace vcard {

namespace {

const char kSm2UserId[] = "1234567812345678";

// Deleters that let std::unique_ptr own OpenSSL objects. BIGNUMs are cleared before they are freed
// because the same type also holds private exponents and scalars.
struct BnFree { void operator()(BIGNUM* b) const { BN_clear_free(b); } };
struct BnCtxFree { void operator()(BN_CTX* c) const { BN_CTX_free(c); } };
struct PkeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct PkeyCtxFree { void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); } };
struct MdCtxFree { void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); } };
struct CipherCtxFree { void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); } };
struct GroupFree { void operator()(EC_GROUP* g) const { EC_GROUP_free(g); } };
struct PointFree { void operator()(EC_POINT* p) const { EC_POINT_free(p); } };
struct SigFree { void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); } };
struct ParamBldFree { void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); } };
struct ParamFree { void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); } };

using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn toBn(const Bytes& b) { return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)); }

// Big-endian with leading zeros up to width, so a value that happens to be short keeps its fixed
// field size. A number too large for width gives an empty result instead of a cut one.
Bytes fromBn(const BIGNUM* bn, size_t width) {
  Bytes out(width);
  if (BN_bn2binpad(bn, out.data(), static_cast<int>(width)) < 0) return {};
  return out;
}

Bytes fromBn(const BIGNUM* bn) { return fromBn(bn, static_cast<size_t>(BN_num_bytes(bn))); }

// The buffer starts at the largest digest size and is cut to what the algorithm wrote: 20 bytes
// for SHA-1, 32 for SM3.
Bytes digest(const EVP_MD* md, const Bytes& data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (md == nullptr || EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1) return {};
  out.resize(length);
  return out;
}

// Raw RSA without padding: the caller supplies a block already formatted to the modulus length. A
// block numerically equal to or above the modulus is refused, because reduction would make it
// indistinguishable from a smaller one. The result is padded back to the modulus length.
Bytes modExp(const Bytes& modulus, const Bytes& exponent, const Bytes& block, bool secret) {
  if (modulus.empty() || block.size() != modulus.size()) return {};
  Bn n = toBn(modulus), e = toBn(exponent), m = toBn(block), r(BN_new());
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  if (!n || !e || !m || !r || !ctx || BN_cmp(m.get(), n.get()) >= 0) return {};
  // A private exponent takes the constant-time routine so that timing does not depend on its bits;
  // a public exponent has nothing to hide and takes the ordinary one.
  int ok = secret ? BN_mod_exp_mont_consttime(r.get(), m.get(), e.get(), n.get(), ctx.get(), nullptr)
                  : BN_mod_exp(r.get(), m.get(), e.get(), n.get(), ctx.get());
  if (ok != 1) return {};
  return fromBn(r.get(), modulus.size());
}

std::unique_ptr<EC_GROUP, GroupFree> sm2Group() {
  return std::unique_ptr<EC_GROUP, GroupFree>(EC_GROUP_new_by_curve_name(NID_sm2));
}

// The public point of a private scalar, x || y.
Bytes sm2PublicOf(const Bytes& privateKey) {
  auto group = sm2Group();
  Bn d = toBn(privateKey);
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  // Zero is refused because it maps to the point at infinity, which has no x and y to return.
  if (!group || !d || !ctx || BN_is_zero(d.get())) return {};
  std::unique_ptr<EC_POINT, PointFree> q(EC_POINT_new(group.get()));
  if (!q || EC_POINT_mul(group.get(), q.get(), d.get(), nullptr, nullptr, ctx.get()) != 1) return {};
  uint8_t raw[65];
  // The uncompressed encoding is 04 || x || y, 1 + 32 + 32 = 65 bytes; the leading 04 is dropped
  // to get the 64-byte form used for public keys here.
  if (EC_POINT_point2oct(group.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED, raw, sizeof raw, ctx.get()) != 65) return {};
  return Bytes(raw + 1, raw + 65);
}

// Builds an OpenSSL key from raw bytes: a full pair when privateKey is given, a public key for
// verification when it is null. The caller owns the result, which is null on failure.
std::unique_ptr<EVP_PKEY, PkeyFree> sm2Pkey(const Bytes* privateKey, const Bytes& publicKey) {
  if (publicKey.size() != 64) return nullptr;
  Bytes point = {0x04};
  append(point, publicKey);
  std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
  Bn d = privateKey != nullptr ? toBn(*privateKey) : nullptr;
  // The builder keeps references to point and d until OSSL_PARAM_BLD_to_param copies them, so both
  // must stay alive up to that call.
  if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_sm2, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1 ||
      (d && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) != 1)) {
    return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// Runs one SM2 digest-sign (sign true) or digest-verify over message with the user identity set
// (the EVP_PKEY_CTX carries the identity and must outlive the EVP_MD_CTX's use, OpenSSL SM2(7)).
bool sm2Digest(EVP_PKEY* key, bool sign, const Bytes& message, Bytes& signatureDer) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> pctx(EVP_PKEY_CTX_new(key, nullptr));
  // The identity is hashed together with the curve and the public key ahead of the message, so
  // signer and verifier must use the same one. The minus 1 leaves out the terminating zero: 16
  // bytes are set.
  if (!md || !pctx || EVP_PKEY_CTX_set1_id(pctx.get(), kSm2UserId, sizeof kSm2UserId - 1) != 1) return false;
  EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
  if (sign) {
    // The first EVP_DigestSign call, with no buffer, reports the largest possible size; the second
    // signs and sets the real one. DER integers vary in length: two 32-byte values with the top
    // bit set need 2 + 2 * 35 = 72 bytes, without it 70.
    size_t length = 0;
    if (EVP_DigestSignInit(md.get(), nullptr, EVP_sm3(), nullptr, key) != 1 ||
        EVP_DigestSign(md.get(), nullptr, &length, message.data(), message.size()) != 1) {
      return false;
    }
    signatureDer.resize(length);
    if (EVP_DigestSign(md.get(), signatureDer.data(), &length, message.data(), message.size()) != 1) return false;
    signatureDer.resize(length);
    return true;
  }
  return EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, key) == 1 &&
         EVP_DigestVerify(md.get(), signatureDer.data(), signatureDer.size(), message.data(), message.size()) == 1;
}

}  // namespace

Bytes sha1(const Bytes& data) { return digest(EVP_sha1(), data); }
Bytes sm3(const Bytes& data) { return digest(EVP_sm3(), data); }

// The fields are joined without separators or lengths, so their order alone determines the
// checksum.
Bytes caChecksum(const Bytes& rid, const Bytes& index, const Bytes& modulus, const Bytes& exponent) {
  Bytes input = rid;
  append(input, index);
  append(input, modulus);
  append(input, exponent);
  return sha1(input);
}

Bytes rsaPrivate(const RsaKey& key, const Bytes& block) {
  return modExp(key.modulus, key.privateExponent, block, true);
}

Bytes rsaPublic(const Bytes& modulus, const Bytes& exponent, const Bytes& block) {
  return modExp(modulus, exponent, block, false);
}

// Each failure leaves the returned key with empty fields. The three numbers are copied in only
// once all of them could be read, so a half-filled key does not result from a failed read.
RsaKey generateRsaKey(int bits, unsigned long exponent) {
  RsaKey key;
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  Bn e(BN_new());
  if (!ctx || !e || BN_set_word(e.get(), exponent) != 1 || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1) {
    return key;
  }
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_generate(ctx.get(), &raw) != 1) return key;
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(raw);
  BIGNUM *n = nullptr, *pe = nullptr, *d = nullptr;
  if (EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
      EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_E, &pe) == 1 &&
      EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_D, &d) == 1) {
    // Minimal width without leading zeros: exponent 3 becomes 03 and 65537 becomes 01 00 01.
    key.modulus = fromBn(n);
    key.publicExponent = fromBn(pe);
    key.privateExponent = fromBn(d);
  }
  BN_free(n);
  BN_free(pe);
  BN_clear_free(d);
  return key;
}

bool rsaKeyPairMatches(const RsaKey& key) {
  // A sample below the modulus: 00 followed by a fixed pattern.
  Bytes sample(key.modulus.size());
  // Counting from 1 leaves byte 0 at zero, which keeps the sample below a modulus whose first byte
  // is not zero. The bytes run 00 5B 58 59 and so on.
  for (size_t i = 1; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(0x5A ^ i);
  Bytes signature = rsaPrivate(key, sample);
  return !signature.empty() && rsaPublic(key.modulus, key.publicExponent, signature) == sample;
}

Bytes sm2Sign(const Sm2Key& key, const Bytes& message) {
  auto pkey = sm2Pkey(&key.privateKey, key.publicKey);
  Bytes der;
  if (!pkey || !sm2Digest(pkey.get(), true, message, der)) return {};
  const uint8_t* p = der.data();
  std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  if (!sig) return {};
  // DER drops leading zeros, so r and s are padded back to 32 bytes each; a 31-byte r gets one 00
  // in front. If either conversion fails, the total is not 64 and the result is empty.
  Bytes out = fromBn(ECDSA_SIG_get0_r(sig.get()), 32);
  append(out, fromBn(ECDSA_SIG_get0_s(sig.get()), 32));
  return out.size() == 64 ? out : Bytes();
}

bool sm2Verify(const Bytes& publicKey, const Bytes& message, const Bytes& signature) {
  if (signature.size() != 64) return false;
  auto pkey = sm2Pkey(nullptr, publicKey);
  std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  if (!pkey || !sig) return false;
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s when it succeeds. They are freed by hand just on
  // this failure path; freeing them after success would be a double free.
  if (r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  int length = i2d_ECDSA_SIG(sig.get(), nullptr);
  if (length <= 0) return false;
  Bytes der(static_cast<size_t>(length));
  // i2d_ECDSA_SIG advances the pointer it is given, so it gets a copy and der keeps its start.
  uint8_t* q = der.data();
  i2d_ECDSA_SIG(sig.get(), &q);
  return sm2Digest(pkey.get(), false, message, der);
}

Sm2Key generateSm2Key() {
  Sm2Key key;
  auto group = sm2Group();
  Bn d(BN_new()), upper(BN_new());
  // BN_rand_range yields values below its bound. With the bound at order n minus 2 and zero drawn
  // again, d lies in 1 to n - 3, which excludes n - 1, for which the SM2 signing step cannot
  // invert 1 + d.
  if (!group || !d || !upper || BN_copy(upper.get(), EC_GROUP_get0_order(group.get())) == nullptr ||
      BN_sub_word(upper.get(), 2) != 1) {
    return key;
  }
  do {
    if (BN_rand_range(d.get(), upper.get()) != 1) return key;
  } while (BN_is_zero(d.get()));
  key.privateKey = fromBn(d.get(), 32);
  key.publicKey = sm2PublicOf(key.privateKey);
  return key;
}

// Derives the public point again from the scalar and compares. An empty or zero private key
// derives no point and so does not match.
bool sm2KeyPairMatches(const Sm2Key& key) {
  Bytes expected = sm2PublicOf(key.privateKey);
  return !expected.empty() && expected == key.publicKey;
}

Bytes tdesEncrypt(const Bytes& key16, const Bytes& blocks) {
  if (key16.size() != 16 || blocks.empty() || blocks.size() % 8 != 0) return {};
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  // EncryptUpdate may need a spare block of room. With padding off the output has the length of
  // the input, which is why the input must be whole blocks.
  Bytes out(blocks.size() + 8);
  int n1 = 0, n2 = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_des_ede_ecb(), nullptr, key16.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &n1, blocks.data(), static_cast<int>(blocks.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
    return {};
  }
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

Bytes tdesMac(const Bytes& key16, const Bytes& data) {
  Bytes padded = data;
  // The 80 byte is added even when the data already fill whole blocks: 8 bytes of data become 16,
  // 5 bytes become 8, and empty data become one block. This keeps data ending in zeros distinct
  // from shorter data.
  padded.push_back(0x80);
  while (padded.size() % 8 != 0) padded.push_back(0x00);
  Bytes chain(8, 0);
  for (size_t i = 0; i < padded.size(); i += 8) {
    Bytes block(8);
    for (size_t j = 0; j < 8; ++j) block[j] = static_cast<uint8_t>(chain[j] ^ padded[i + j]);
    // Each block is mixed with the previous result before encryption, so the last result depends
    // on the whole input. A key of the wrong length surfaces here as an empty result.
    chain = tdesEncrypt(key16, block);
    if (chain.size() != 8) return {};
  }
  return chain;
}

bool randomBytes(uint8_t* out, size_t length) {
  return length == 0 || RAND_bytes(out, static_cast<int>(length)) == 1;
}

}  // namespace vcard
