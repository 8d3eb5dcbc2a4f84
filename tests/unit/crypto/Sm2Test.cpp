/*
 * Checks SM2 signature verification, the digest Get_E and the affine point functions against
 * OpenSSL. A key object generates a pair, signs, and hands out x, y and r || s as fixed 32-byte
 * big-endian strings, which verify() passes to SM2VerifySign. Tests of special points instead use
 * a fixture that holds the curve group and a scratch context, and work backwards from the wanted
 * point to a key or signature that produces it. LibTomMath values are compared with OpenSSL's as
 * padded hex text.
 */
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CryptoTestSupport.h"
#include "sm2.h"

using crypto_test::Bytes;
using crypto_test::fromHex;
using crypto_test::toHex;

namespace {

// Curve constants in big-endian hex. kN is the order of the base point (kGx, kGy) and the modulus
// for r, s and their sum; kP is the field prime, the modulus for coordinates. The two must not be
// mixed up: they differ only in the lower half. kA equals kP - 3.
const char* kN = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";
const char* kP = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";
const char* kA = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC";
const char* kB = "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93";
const char* kGx = "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7";
const char* kGy = "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0";

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using PointPtr = std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)>;

// The null third argument makes BN_bin2bn allocate a new number, which the returned pointer then
// owns.
BnPtr bn(const Bytes& bytes) { return BnPtr(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), BN_free); }

// Pads with zeros on the left, and the call fails if the value needs more than 32 bytes. Without
// the fixed width, an r with a zero top byte would come out shorter and shift s inside r || s.
Bytes bytes32(const BIGNUM* v) {
  Bytes out(32);
  EXPECT_EQ(BN_bn2binpad(v, out.data(), 32), 32);
  return out;
}

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

const Bytes kDefaultId(SM2_DEFAULT_USER_ID, SM2_DEFAULT_USER_ID + SM2_DEFAULT_USER_ID_LEN);

// An SM2 key pair made by OpenSSL; signatures are OpenSSL's, turned from DER into r || s.
class OpensslSm2Key {
 public:
  OpensslSm2Key() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_SM2, nullptr);
    EXPECT_EQ(EVP_PKEY_keygen_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_keygen(ctx, &key_), 1);
    EVP_PKEY_CTX_free(ctx);
    // Room for an uncompressed point: one format byte, then 32 bytes of x and 32 of y. That is why
    // x is taken from offsets 1 to 32 and y from 33 to 64, and why the length must be 65.
    unsigned char point[65];
    size_t length = 0;
    EXPECT_EQ(EVP_PKEY_get_octet_string_param(key_, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length), 1);
    EXPECT_EQ(length, 65u);
    x_.assign(point + 1, point + 33);
    y_.assign(point + 33, point + 65);
  }
  ~OpensslSm2Key() { EVP_PKEY_free(key_); }
  // Not copyable, since the destructor frees key_ and a copy would free it a second time.
  OpensslSm2Key(const OpensslSm2Key&) = delete;
  OpensslSm2Key& operator=(const OpensslSm2Key&) = delete;

  const Bytes& x() const { return x_; }
  const Bytes& y() const { return y_; }

  // The identity is set on the key context, and that context attached to the digest context,
  // before EVP_DigestSignInit, because the identity is hashed ahead of the message.
  // EVP_MD_CTX_set_pkey_ctx leaves ownership with the caller, so both contexts are freed here.
  Bytes sign(const Bytes& message, const Bytes& id = kDefaultId) const {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key_, nullptr);
    EXPECT_EQ(EVP_PKEY_CTX_set1_id(pctx, id.data(), id.size()), 1);
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    EXPECT_EQ(EVP_DigestSignInit(md, nullptr, EVP_sm3(), nullptr, key_), 1);
    // Large enough for the DER form: two integers of at most 33 bytes with 2-byte headers, inside
    // a 2-byte sequence header, make 72 bytes.
    unsigned char der[128];
    size_t derLength = sizeof der;
    EXPECT_EQ(EVP_DigestSign(md, der, &derLength, message.data(), message.size()), 1);
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(pctx);

    // d2i_ECDSA_SIG advances the pointer it is given, so it gets a separate one rather than the
    // array.
    const unsigned char* p = der;
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLength));
    EXPECT_NE(sig, nullptr);
    // The get0 calls return pointers still owned by sig, so both numbers are copied out before it
    // is freed.
    Bytes rs = concat(bytes32(ECDSA_SIG_get0_r(sig)), bytes32(ECDSA_SIG_get0_s(sig)));
    ECDSA_SIG_free(sig);
    return rs;
  }

 private:
  EVP_PKEY* key_ = nullptr;
  Bytes x_, y_;
};

// Returns the code of SM2VerifySign unchanged. The coordinate length is taken from x alone, so y
// must hold at least as many bytes.
int verify(const Bytes& x, const Bytes& y, const Bytes& message, const Bytes& signature, const Bytes& id = kDefaultId) {
  return SM2VerifySign(static_cast<int>(x.size()), x.data(), y.data(), static_cast<int>(message.size()),
                       message.data(), static_cast<int>(id.size()), id.data(), static_cast<int>(signature.size()),
                       signature.data());
}

// r || s from two numbers given as OpenSSL BIGNUMs.
Bytes signatureOf(const BIGNUM* r, const BIGNUM* s) { return concat(bytes32(r), bytes32(s)); }

// LibTomMath integers for the affine point functions, cleared on scope exit.
class Mp {
 public:
  Mp() { EXPECT_EQ(mp_init(&v_), MP_OKAY); }
  // Delegates to the default constructor first, because mp_from_ubin needs an initialised integer.
  explicit Mp(const Bytes& bytes) : Mp() { EXPECT_EQ(mp_from_ubin(&v_, bytes.data(), bytes.size()), MP_OKAY); }
  ~Mp() { mp_clear(&v_); }
  Mp(const Mp&) = delete;
  Mp& operator=(const Mp&) = delete;
  mp_int* get() { return &v_; }
  // mp_to_ubin writes only the significant bytes, so they are placed at the right end of the 32.
  // The value 7 has size 1 and lands in out[31]; zero has size 0 and leaves the buffer all zeros.
  // The value must fit in 32 bytes.
  std::string hex() {
    Bytes out(32);
    size_t written = 0;
    const size_t size = mp_ubin_size(&v_);
    EXPECT_LE(size, 32u);
    EXPECT_EQ(mp_to_ubin(&v_, out.data() + (32 - size), size, &written), MP_OKAY);
    return toHex(out);
  }

 private:
  mp_int v_;
};

class Sm2Group : public ::testing::Test {
 protected:
  Sm2Group() : group_(EC_GROUP_new_by_curve_name(NID_sm2)), ctx_(BN_CTX_new()) {}
  ~Sm2Group() override {
    BN_CTX_free(ctx_);
    EC_GROUP_free(group_);
  }

  PointPtr multiplyG(const BIGNUM* k) {
    PointPtr point(EC_POINT_new(group_), EC_POINT_free);
    // With the point and its scalar null, EC_POINT_mul computes just k times the group's base
    // point.
    EXPECT_EQ(EC_POINT_mul(group_, point.get(), k, nullptr, nullptr, ctx_), 1);
    return point;
  }
  // The point must not be the point at infinity, which has no affine coordinates and makes the
  // OpenSSL call fail.
  void affine(const EC_POINT* point, Bytes& x, Bytes& y) {
    BnPtr bx(BN_new(), BN_free), by(BN_new(), BN_free);
    EXPECT_EQ(EC_POINT_get_affine_coordinates(group_, point, bx.get(), by.get(), ctx_), 1);
    x = bytes32(bx.get());
    y = bytes32(by.get());
  }

  EC_GROUP* group_;
  BN_CTX* ctx_;
};

}  // namespace

TEST(Sm2Verify, AcceptsOpensslSignaturesWithTheDefaultIdentity) {
  crypto_test::RandomBytes random(0x5E2);
  for (int k = 0; k < 6; ++k) {
    OpensslSm2Key key;
    for (size_t length : {0u, 1u, 20u, 100u, 1000u}) {
      const Bytes message = random.next(length);
      EXPECT_EQ(verify(key.x(), key.y(), message, key.sign(message)), SM2_VERIFY_OK) << "key " << k << ", " << length;
    }
  }
}

TEST(Sm2Verify, AcceptsAnotherIdentityOnlyWithThatIdentity) {
  OpensslSm2Key key;
  const Bytes message = crypto_test::RandomBytes(0x5E3).next(64);
  const Bytes id = {'A', 'L', 'I', 'C', 'E', '1', '2', '3', '@', 'Y', 'A', 'H', 'O', 'O', '.', 'C', 'O', 'M'};
  const Bytes signature = key.sign(message, id);
  EXPECT_EQ(verify(key.x(), key.y(), message, signature, id), SM2_VERIFY_OK);
  // The identity goes into the hashed value, so checking under the default one changes the digest
  // while r and s stay in range. The result is therefore a mismatch and not a range error.
  EXPECT_EQ(verify(key.x(), key.y(), message, signature), SM2_VERIFY_MISMATCH);
}

TEST(Sm2Verify, RefusesEveryInvalidSignature) {
  OpensslSm2Key key, otherKey;
  const Bytes message = crypto_test::RandomBytes(0x5E4).next(120);
  const Bytes good = key.sign(message);
  // Stops the test if the unmodified signature fails, since the refusals below would then prove
  // nothing.
  ASSERT_EQ(verify(key.x(), key.y(), message, good), SM2_VERIFY_OK);

  BnPtr n = bn(fromHex(kN));
  BnPtr r = bn(Bytes(good.begin(), good.begin() + 32)), s = bn(Bytes(good.begin() + 32, good.end()));
  BnPtr zero(BN_new(), BN_free), nMinusR(BN_new(), BN_free);
  BN_zero(zero.get());
  // Used as s, this makes r + s equal n, so the scalar t = (r + s) mod n for the public key is 0.
  // Both halves are in range by themselves; only the check on their sum can refuse the pair.
  BN_sub(nMinusR.get(), n.get(), r.get());
  BnPtr max = bn(Bytes(32, 0xFF));

  Bytes flippedMessage = message;
  flippedMessage[57] ^= 0x10;
  Bytes flippedR = good, flippedS = good;
  // Index 31 is the last byte of r, and index 40 is the ninth byte of s, which starts at 32.
  flippedR[31] ^= 0x01;
  flippedS[40] ^= 0x80;
  Bytes swapped = concat(Bytes(good.begin() + 32, good.end()), Bytes(good.begin(), good.begin() + 32));

  struct Case {
    const char* what;
    Bytes message;
    Bytes signature;
    Bytes x;
    int expected;  // 0 when any failure code will do
  };
  const Case cases[] = {
      {"r = 0", message, signatureOf(zero.get(), s.get()), key.x(), SM2_ERR_RANGE},
      {"s = 0", message, signatureOf(r.get(), zero.get()), key.x(), SM2_ERR_RANGE},
      {"r = n", message, signatureOf(n.get(), s.get()), key.x(), SM2_ERR_RANGE},
      {"s = n", message, signatureOf(r.get(), n.get()), key.x(), SM2_ERR_RANGE},
      {"r = 2^256 - 1", message, signatureOf(max.get(), s.get()), key.x(), SM2_ERR_RANGE},
      {"r + s = n", message, signatureOf(r.get(), nMinusR.get()), key.x(), SM2_ERR_RANGE},
      {"one message bit changed", flippedMessage, good, key.x(), SM2_VERIFY_MISMATCH},
      {"one bit of r changed", message, flippedR, key.x(), 0},
      {"one bit of s changed", message, flippedS, key.x(), 0},
      {"r and s swapped", message, swapped, key.x(), 0},
      {"another key's signature", message, otherKey.sign(message), key.x(), 0},
  };
  for (const Case& c : cases) {
    const int result = verify(c.x, key.y(), c.message, c.signature);
    EXPECT_NE(result, SM2_VERIFY_OK) << c.what;
    if (c.expected != 0) {
      EXPECT_EQ(result, c.expected) << c.what;
    }
  }
}

TEST(Sm2Verify, RefusesSignaturesAndKeysThatDoNotFit) {
  OpensslSm2Key key;
  const Bytes message = {1, 2, 3};
  const Bytes good = key.sign(message);
  // r lands at 1 to 32 and s at 34 to 65, with zeros at 0 and 33. Both numbers keep their values,
  // so the length is the only reason to refuse.
  Bytes longer(66, 0);  // r and s of 33 bytes, even with a zero in front
  std::copy(good.begin(), good.begin() + 32, longer.begin() + 1);
  std::copy(good.begin() + 32, good.end(), longer.begin() + 34);
  // 63 bytes cannot be split into two equal halves.
  const Bytes odd(good.begin(), good.end() - 1);
  EXPECT_EQ(verify(key.x(), key.y(), message, longer), SM2_ERR_LOAD);
  EXPECT_EQ(verify(key.x(), key.y(), message, odd), SM2_ERR_LOAD);
  EXPECT_EQ(verify(fromHex(kP), key.y(), message, good), SM2_ERR_LOAD);  // x not a field element
  // Called directly because verify() takes its lengths from vectors and so cannot pass a negative
  // one.
  EXPECT_EQ(SM2VerifySign(32, key.x().data(), key.y().data(), -1, message.data(), 16, SM2_DEFAULT_USER_ID, 64,
                          good.data()),
            SM2_ERR_LOAD);
  EXPECT_EQ(SM2VerifySign(32, key.x().data(), key.y().data(), 3, message.data(), 16, SM2_DEFAULT_USER_ID, -64,
                          good.data()),
            SM2_ERR_LOAD);
}

// With P = G the verifier's sum is [s + t]G, where t = r + s. In small numbers, n = 7 and r = 4:
// the inverse of 2 is 4, r / 2 is 16 mod 7 = 2, s is 5, and 2s + r = 14 is 0 mod 7.
TEST_F(Sm2Group, SumAtInfinityIsReported) {
  // With the key P = G: [s]G + [t]G = [2s + r]G, the point at infinity for s = -r / 2 mod n.
  BnPtr n = bn(fromHex(kN));
  BnPtr r = bn(fromHex("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"));
  BnPtr two(BN_new(), BN_free), inverse(nullptr, BN_free), s(BN_new(), BN_free);
  BN_set_word(two.get(), 2);
  inverse.reset(BN_mod_inverse(nullptr, two.get(), n.get(), ctx_));
  BN_mod_mul(s.get(), r.get(), inverse.get(), n.get(), ctx_);
  // Negates r / 2 modulo n. The result is between 1 and n - 1 because r is not 0 mod n, so s
  // passes the range check and the sum is reached.
  BN_sub(s.get(), n.get(), s.get());
  EXPECT_EQ(verify(fromHex(kGx), fromHex(kGy), {0x42}, signatureOf(r.get(), s.get())), SM2_ERR_INFINITY);
}

TEST_F(Sm2Group, ZeroCoordinateOfTheSumIsReported) {
  // Choose the key P := [t]^-1 (Q - [s]G) so that [s]G + [t]P = Q = (0, sqrt(b)).
  BnPtr p = bn(fromHex(kP)), n = bn(fromHex(kN)), b = bn(fromHex(kB));
  // At x = 0 the curve equation is reduced to y^2 = b, so a square root of b modulo p is the y of
  // the wanted point. BN_mod_sqrt returns null when there is no root.
  BnPtr root(BN_mod_sqrt(nullptr, b.get(), p.get(), ctx_), BN_free);
  ASSERT_NE(root, nullptr);
  BnPtr zero(BN_new(), BN_free);
  BN_zero(zero.get());
  PointPtr q(EC_POINT_new(group_), EC_POINT_free);
  ASSERT_EQ(EC_POINT_set_affine_coordinates(group_, q.get(), zero.get(), root.get(), ctx_), 1);

  BnPtr r = bn(fromHex("1111111111111111111111111111111111111111111111111111111111111111"));
  BnPtr s = bn(fromHex("2222222222222222222222222222222222222222222222222222222222222222"));
  BnPtr t(BN_new(), BN_free);
  // Must be the same t the verifier derives from r and s, here 0x33 repeated, because its inverse
  // is what cancels the verifier's multiplication.
  BN_mod_add(t.get(), r.get(), s.get(), n.get(), ctx_);
  BnPtr tInverse(BN_mod_inverse(nullptr, t.get(), n.get(), ctx_), BN_free);

  PointPtr sg = multiplyG(s.get());
  // Negated in place, so the addition below yields Q - [s]G.
  ASSERT_EQ(EC_POINT_invert(group_, sg.get(), ctx_), 1);
  PointPtr diff(EC_POINT_new(group_), EC_POINT_free);
  ASSERT_EQ(EC_POINT_add(group_, diff.get(), q.get(), sg.get(), ctx_), 1);
  PointPtr key(EC_POINT_new(group_), EC_POINT_free);
  // The null scalar leaves out the base point, giving [1/t](Q - [s]G). The verifier multiplies
  // this by t and adds [s]G, which brings back Q.
  ASSERT_EQ(EC_POINT_mul(group_, key.get(), nullptr, diff.get(), tInverse.get(), ctx_), 1);
  Bytes x, y;
  affine(key.get(), x, y);
  EXPECT_EQ(verify(x, y, {0x42}, signatureOf(r.get(), s.get())), SM2_ERR_ZERO_COORDINATE);
}

TEST(Sm2GetE, IsTheDigestOfZAndTheMessage) {
  OpensslSm2Key key;
  const Bytes message = crypto_test::RandomBytes(0x5E5).next(77);
  Bytes e(32);
  ASSERT_EQ(Get_E(32, key.x().data(), key.y().data(), static_cast<int>(message.size()), message.data(), 16,
                  SM2_DEFAULT_USER_ID, e.data()),
            0);

  Bytes zInput = {0x00, 0x80};  // ENTL: 16 bytes are 128 bits
  // The order is part of the definition: identity, curve a and b, base point, then public key. A
  // swap of two parts would give another Z and so another digest.
  for (const Bytes& part : {kDefaultId, fromHex(kA), fromHex(kB), fromHex(kGx), fromHex(kGy), key.x(), key.y()}) {
    zInput = concat(zInput, part);
  }
  Bytes z(32), expected(32);
  unsigned int size = 0;
  ASSERT_EQ(EVP_Digest(zInput.data(), zInput.size(), z.data(), &size, EVP_sm3(), nullptr), 1);
  const Bytes eInput = concat(z, message);
  ASSERT_EQ(EVP_Digest(eInput.data(), eInput.size(), expected.data(), &size, EVP_sm3(), nullptr), 1);
  EXPECT_EQ(toHex(e), toHex(expected));

  // 8,192 bytes are 65,536 bits, one more than the 16-bit length field can hold. The identity
  // pointer is null, so the refusal has to come before it is read.
  EXPECT_NE(Get_E(32, key.x().data(), key.y().data(), 1, message.data(), 8192, nullptr, e.data()), 0);
}

TEST_F(Sm2Group, AffinePointFunctionsMatchOpenssl) {
  Mp a(fromHex(kA)), p(fromHex(kP)), gx(fromHex(kGx)), gy(fromHex(kGy));

  struct Case {
    const char* k;
  };
  // The last scalar is n - 1, whose product is -G: the x of G with y replaced by p - y.
  const Case cases[] = {{"01"}, {"02"}, {"03"}, {"FF"}, {"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"},
                        {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122"}};
  for (const Case& c : cases) {
    Mp k(fromHex(c.k)), rx, ry;
    ASSERT_EQ(Ecc_points_mul(rx.get(), ry.get(), gx.get(), gy.get(), k.get(), a.get(), p.get()), MP_OKAY) << c.k;
    BnPtr kb = bn(fromHex(c.k));
    Bytes ex, ey;
    // The temporary point lives until the end of this statement, so the raw pointer stays valid
    // during the call.
    affine(multiplyG(kb.get()).get(), ex, ey);
    EXPECT_EQ(rx.hex(), toHex(ex)) << c.k;
    EXPECT_EQ(ry.hex(), toHex(ey)) << c.k;
  }

  // k = 0 and k = n give the point at infinity, written as (0, 0).
  for (const char* k : {"00", kN}) {
    // Outputs start at 7 so that reading 0 afterwards shows the function wrote them.
    Mp kk(fromHex(k)), rx(fromHex("07")), ry(fromHex("07"));
    ASSERT_EQ(Ecc_points_mul(rx.get(), ry.get(), gx.get(), gy.get(), kk.get(), a.get(), p.get()), MP_OKAY);
    EXPECT_TRUE(mp_iszero(rx.get()) && mp_iszero(ry.get())) << k;
  }

  // G + G doubles; G + 2G is 3G; G + (-G) is the point at infinity and writes nothing.
  Bytes x2, y2, x3, y3;
  BnPtr two = bn({0x02}), three = bn({0x03});
  affine(multiplyG(two.get()).get(), x2, y2);
  affine(multiplyG(three.get()).get(), x3, y3);
  Mp sx, sy;
  // A return of 1 means a sum was written. Equal inputs need the doubling formula, as the chord
  // slope would divide by x2 - x1 = 0.
  EXPECT_EQ(Two_points_add(gx.get(), gy.get(), gx.get(), gy.get(), sx.get(), sy.get(), a.get(), p.get()), 1);
  EXPECT_EQ(sx.hex(), toHex(x2));
  EXPECT_EQ(sy.hex(), toHex(y2));
  Mp tx(x2), ty(y2);
  EXPECT_EQ(Two_points_add(gx.get(), gy.get(), tx.get(), ty.get(), sx.get(), sy.get(), a.get(), p.get()), 1);
  EXPECT_EQ(sx.hex(), toHex(x3));
  EXPECT_EQ(sy.hex(), toHex(y3));
  BnPtr pb = bn(fromHex(kP)), gyb = bn(fromHex(kGy)), negY(BN_new(), BN_free);
  // p - y is the y of -G. The outputs get different markers, 7 and 9, which must still be there
  // after the call returns 0.
  BN_sub(negY.get(), pb.get(), gyb.get());
  Mp ny(bytes32(negY.get())), ux(fromHex("07")), uy(fromHex("09"));
  EXPECT_EQ(Two_points_add(gx.get(), gy.get(), gx.get(), ny.get(), ux.get(), uy.get(), a.get(), p.get()), 0);
  EXPECT_EQ(ux.hex(), toHex(fromHex(std::string(62, '0') + "07")));
  EXPECT_EQ(uy.hex(), toHex(fromHex(std::string(62, '0') + "09")));
}
