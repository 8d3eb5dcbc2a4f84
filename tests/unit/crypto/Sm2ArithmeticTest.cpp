// The fixed-width arithmetic under SM2 verification, for both limb widths (the 64-bit limbs of the
// host and the 32-bit limbs of the terminals), against OpenSSL's big numbers and its SM2 group:
// random values and the values where a carry, a borrow or the final subtraction of p is decided.

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CryptoTestSupport.h"
#include "sm2_curve.h"

using crypto_test::Bytes;
using crypto_test::RandomBytes;
using crypto_test::toHex;

namespace {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct GroupFree {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
using Point = std::unique_ptr<EC_POINT, PointFree>;

Bn hexBn(const char* hex) {
  BIGNUM* b = nullptr;
  BN_hex2bn(&b, hex);
  return Bn(b);
}

Bn bytesBn(const unsigned char* bytes) { return Bn(BN_bin2bn(bytes, 32, nullptr)); }

Bytes bnBytes(const BIGNUM* b) {
  Bytes out(32);
  EXPECT_EQ(BN_bn2binpad(b, out.data(), 32), 32);
  return out;
}

const char* const kP = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";
const char* const kN = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";

// Field values where limbs are all ones or all zeros, next to p and to the powers of two in its
// shape, and R mod p.
const char* const kFieldEdges[] = {
    "0",
    "1",
    "2",
    "3",
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFE",  // p - 1
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFD",  // p - 2
    "7FFFFFFF7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF800000007FFFFFFFFFFFFFFF",  // (p - 1) / 2
    "8000000000000000000000000000000000000000000000000000000000000000",
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFF00000000",
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF",
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF00000000000000000000000000000000",
    "00000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",  // 2^224 - 1
    "0000000100000000000000000000000000000000000000000000000000000000",  // 2^224
    "000000000000000000000000000000000000000100000000FFFFFFFFFFFFFFFF",
    "000000000000000000000000000000000000000000000000FFFFFFFFFFFFFFFF",  // 2^64 - 1
    "00000000000000000000000000000000000000000000000000000000FFFFFFFF",
    "0000000100000000000000000000000000000000FFFFFFFF0000000000000001",  // R mod p
    "0000000400000002000000010000000100000002FFFFFFFF0000000200000003",  // R^2 mod p
};

template <typename Limb>
class Sm2Arithmetic : public ::testing::Test {
 protected:
  typedef sm2::PrimeField<Limb> F;
  typedef typename F::Element Element;
  typedef sm2::Curve<Limb> C;

  void SetUp() override {
    ctx_.reset(BN_CTX_new());
    p_ = hexBn(kP);
    n_ = hexBn(kN);
    Bn r(BN_new());
    BN_set_bit(r.get(), 256);
    rInverse_.reset(BN_mod_inverse(nullptr, r.get(), p_.get(), ctx_.get()));
    group_.reset(EC_GROUP_new_by_curve_name(NID_sm2));
    ASSERT_TRUE(ctx_ && rInverse_ && group_);
  }

  // The edge values and random ones, all below p.
  std::vector<Bn> fieldValues(uint32_t seed, int randomCount) {
    std::vector<Bn> values;
    for (const char* hex : kFieldEdges) values.push_back(hexBn(hex));
    RandomBytes random(seed);
    for (int i = 0; i < randomCount; ++i) {
      Bytes b = random.next(32);
      Bn v = bytesBn(b.data());
      BN_mod(v.get(), v.get(), p_.get(), ctx_.get());
      values.push_back(std::move(v));
    }
    return values;
  }

  Element element(const BIGNUM* v) {
    Bytes b = bnBytes(v);
    Element e;
    F::fromBytes(e, b.data());
    return e;
  }
  std::string hex(const Element& e) {
    unsigned char out[32];
    F::toBytes(out, e);
    return toHex(out, 32);
  }
  std::string hex(const BIGNUM* v) { return toHex(bnBytes(v)); }

  std::unique_ptr<BN_CTX, CtxFree> ctx_;
  Bn p_, n_, rInverse_;
  std::unique_ptr<EC_GROUP, GroupFree> group_;
};

typedef ::testing::Types<uint32_t
#if defined(__SIZEOF_INT128__)
                         ,
                         uint64_t
#endif
                         >
    LimbWidths;
TYPED_TEST_SUITE(Sm2Arithmetic, LimbWidths);

TYPED_TEST(Sm2Arithmetic, AddSubAndNegateMatchOpensslModP) {
  typedef typename TestFixture::F F;
  typedef typename TestFixture::Element Element;
  std::vector<Bn> values = this->fieldValues(11, 12);
  Bn expected(BN_new());
  for (const Bn& a : values) {
    for (const Bn& b : values) {
      Element x = this->element(a.get()), y = this->element(b.get()), r;
      F::add(r, x, y);
      BN_mod_add(expected.get(), a.get(), b.get(), this->p_.get(), this->ctx_.get());
      ASSERT_EQ(this->hex(r), this->hex(expected.get())) << this->hex(a.get()) << " + " << this->hex(b.get());
      F::sub(r, x, y);
      BN_mod_sub(expected.get(), a.get(), b.get(), this->p_.get(), this->ctx_.get());
      ASSERT_EQ(this->hex(r), this->hex(expected.get())) << this->hex(a.get()) << " - " << this->hex(b.get());
    }
    Element x = this->element(a.get()), r;
    F::negate(r, x);
    BN_mod_sub(expected.get(), this->p_.get(), a.get(), this->p_.get(), this->ctx_.get());
    EXPECT_EQ(this->hex(r), this->hex(expected.get())) << "-" << this->hex(a.get());
    EXPECT_EQ(F::isZero(x), BN_is_zero(a.get()) == 1);
  }
}

// The Montgomery product of the raw values: a * b / 2^256 mod p.
TYPED_TEST(Sm2Arithmetic, MontgomeryProductMatchesOpensslModP) {
  typedef typename TestFixture::F F;
  typedef typename TestFixture::Element Element;
  std::vector<Bn> values = this->fieldValues(12, 12);
  Bn expected(BN_new());
  for (const Bn& a : values) {
    for (const Bn& b : values) {
      Element x = this->element(a.get()), y = this->element(b.get()), r;
      F::mul(r, x, y);
      BN_mod_mul(expected.get(), a.get(), b.get(), this->p_.get(), this->ctx_.get());
      BN_mod_mul(expected.get(), expected.get(), this->rInverse_.get(), this->p_.get(), this->ctx_.get());
      ASSERT_EQ(this->hex(r), this->hex(expected.get())) << this->hex(a.get()) << " * " << this->hex(b.get());
    }
  }
}

TYPED_TEST(Sm2Arithmetic, MontgomeryFormRoundTripsAndInverts) {
  typedef typename TestFixture::F F;
  typedef typename TestFixture::Element Element;
  std::vector<Bn> values = this->fieldValues(13, 24);
  for (const Bn& a : values) {
    Element x = this->element(a.get()), m, back, inverse;
    F::toMontgomery(m, x);
    F::fromMontgomery(back, m);
    EXPECT_EQ(this->hex(back), this->hex(a.get()));
    F::invert(inverse, m);
    F::fromMontgomery(inverse, inverse);
    if (BN_is_zero(a.get())) {
      EXPECT_TRUE(F::isZero(inverse));  // 0^(p-2) = 0
      continue;
    }
    Bn expected(BN_mod_inverse(nullptr, a.get(), this->p_.get(), this->ctx_.get()));
    ASSERT_TRUE(expected);
    EXPECT_EQ(this->hex(inverse), this->hex(expected.get())) << "1 / " << this->hex(a.get());
  }
}

// sG + tP against OpenSSL for P = kG.
struct JointCase {
  const char* s;  // hexadecimal; nullptr: random below n
  const char* t;
  const char* k;
  const char* what;
};

const JointCase kJointCases[] = {
    {nullptr, nullptr, nullptr, "random"},
    {nullptr, nullptr, nullptr, "random"},
    {nullptr, nullptr, nullptr, "random"},
    {"1", "1", "2", "G + 2G"},
    {"1", "1", "1", "G + G: the addition meets its own point and doubles"},
    {"5", "3", "1", "the tables of G and of P hold the same points"},
    {"0", nullptr, nullptr, "no G part"},
    {nullptr, "1", nullptr, "P once"},
    {kN, "1", "3", "s = n: nG is the point at infinity, the sum is P"},
    {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122", "2", "5", "s = n - 1"},
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "7", "9",
     "all-ones scalar: the NAF runs one digit past 256 bits"},
    {"5555555555555555555555555555555555555555555555555555555555555555",
     "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", nullptr, "alternating bits"},
    {"8000000000000000000000000000000000000000000000000000000000000000",
     "8000000000000000000000000000000000000000000000000000000000000001", nullptr, "single high bits"},
};

TYPED_TEST(Sm2Arithmetic, JointMultiplyMatchesOpenssl) {
  typedef typename TestFixture::C C;
  RandomBytes random(14);
  auto scalar = [&](const char* hex) {
    if (hex != nullptr) return hexBn(hex);
    Bytes b = random.next(32);
    Bn v = bytesBn(b.data());
    BN_mod(v.get(), v.get(), this->n_.get(), this->ctx_.get());
    return v;
  };
  for (const JointCase& c : kJointCases) {
    Bn s = scalar(c.s), t = scalar(c.t), k = scalar(c.k);
    Point p(EC_POINT_new(this->group_.get())), expected(EC_POINT_new(this->group_.get()));
    ASSERT_EQ(EC_POINT_mul(this->group_.get(), p.get(), k.get(), nullptr, nullptr, this->ctx_.get()), 1);
    ASSERT_EQ(EC_POINT_mul(this->group_.get(), expected.get(), s.get(), p.get(), t.get(), this->ctx_.get()), 1);
    Bn px(BN_new()), py(BN_new()), ex(BN_new()), ey(BN_new());
    ASSERT_EQ(EC_POINT_get_affine_coordinates(this->group_.get(), p.get(), px.get(), py.get(), this->ctx_.get()), 1);
    Bytes sBytes = bnBytes(s.get()), tBytes = bnBytes(t.get()), xBytes = bnBytes(px.get()), yBytes = bnBytes(py.get());
    unsigned char x[32], y[32];
    const bool finite =
        C::jointMultiply(x, y, sBytes.data(), tBytes.data(), xBytes.data(), yBytes.data());
    ASSERT_EQ(finite, EC_POINT_is_at_infinity(this->group_.get(), expected.get()) == 0) << c.what;
    if (!finite) continue;
    ASSERT_EQ(EC_POINT_get_affine_coordinates(this->group_.get(), expected.get(), ex.get(), ey.get(),
                                              this->ctx_.get()),
              1);
    EXPECT_EQ(toHex(x, 32), this->hex(ex.get())) << c.what;
    EXPECT_EQ(toHex(y, 32), this->hex(ey.get())) << c.what;
  }
}

// sG + tP at infinity: t P = -sG, with P = kG and s = -t k mod n; also P = -G with s = t.
TYPED_TEST(Sm2Arithmetic, JointMultiplyReportsThePointAtInfinity) {
  typedef typename TestFixture::C C;
  RandomBytes random(15);
  for (int i = 0; i < 4; ++i) {
    Bytes kb = random.next(32), tb = random.next(32);
    Bn k = bytesBn(kb.data()), t = bytesBn(tb.data()), s(BN_new());
    BN_mod(k.get(), k.get(), this->n_.get(), this->ctx_.get());
    BN_mod(t.get(), t.get(), this->n_.get(), this->ctx_.get());
    if (i == 3) BN_one(k.get());
    BN_mod_mul(s.get(), t.get(), k.get(), this->n_.get(), this->ctx_.get());
    BN_mod_sub(s.get(), this->n_.get(), s.get(), this->n_.get(), this->ctx_.get());
    Point p(EC_POINT_new(this->group_.get()));
    ASSERT_EQ(EC_POINT_mul(this->group_.get(), p.get(), k.get(), nullptr, nullptr, this->ctx_.get()), 1);
    if (i == 3) {  // P = -G, s = t
      ASSERT_EQ(EC_POINT_invert(this->group_.get(), p.get(), this->ctx_.get()), 1);
      BN_copy(s.get(), t.get());
    }
    Bn px(BN_new()), py(BN_new());
    ASSERT_EQ(EC_POINT_get_affine_coordinates(this->group_.get(), p.get(), px.get(), py.get(), this->ctx_.get()), 1);
    Bytes sBytes = bnBytes(s.get()), tBytes = bnBytes(t.get()), xBytes = bnBytes(px.get()), yBytes = bnBytes(py.get());
    unsigned char x[32] = {0x5A}, y[32] = {0x5A};
    EXPECT_FALSE(C::jointMultiply(x, y, sBytes.data(), tBytes.data(), xBytes.data(), yBytes.data())) << i;
    EXPECT_EQ(x[0], 0x5A);  // not written
  }
}

// A width-w NAF adds up to its scalar, with odd digits below 2^(w-1) and at most one non-zero
// digit in any w consecutive ones.
TEST(Sm2Naf, DigitsAddUpToTheScalarAndKeepTheirShape) {
  const char* const edges[] = {
      "0000000000000000000000000000000000000000000000000000000000000001",
      "000000000000000000000000000000000000000000000000000000000000001F",
      "0000000000000000000000000000000000000000000000000000000000000020",
      "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
      "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122",
      "5555555555555555555555555555555555555555555555555555555555555555",
      "8000000000000000000000000000000000000000000000000000000000000000",
  };
  std::vector<Bytes> scalars;
  for (const char* hex : edges) scalars.push_back(crypto_test::fromHex(hex));
  RandomBytes random(16);
  for (int i = 0; i < 20; ++i) scalars.push_back(random.next(32));
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  for (int w : {sm2::kPWindow, sm2::kGWindow}) {
    for (const Bytes& scalar : scalars) {
      signed char naf[sm2::kMaxNafDigits];
      const int length = sm2::computeNaf(naf, scalar.data(), w);
      ASSERT_LE(length, 257);
      Bn sum(BN_new()), term(BN_new());
      BN_zero(sum.get());
      int lastNonZero = -w;
      for (int i = 0; i < length; ++i) {
        const int d = naf[i];
        if (d == 0) continue;
        EXPECT_EQ(d & 1, 1) << "digit " << i;
        EXPECT_LT(d < 0 ? -d : d, 1 << (w - 1)) << "digit " << i;
        EXPECT_GE(i - lastNonZero, w) << "digit " << i;
        lastNonZero = i;
        BN_set_word(term.get(), static_cast<BN_ULONG>(d < 0 ? -d : d));
        BN_lshift(term.get(), term.get(), i);
        if (d < 0) {
          BN_sub(sum.get(), sum.get(), term.get());
        } else {
          BN_add(sum.get(), sum.get(), term.get());
        }
      }
      if (length > 0) {
        EXPECT_NE(naf[length - 1], 0);
      }
      EXPECT_EQ(toHex(bnBytes(sum.get())), toHex(scalar)) << "w = " << w;
    }
  }
}

}  // namespace
