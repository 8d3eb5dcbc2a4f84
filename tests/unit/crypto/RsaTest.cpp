// RSA_generate_key_ex and RSA_public_encrypt serve as an independent oracle; silence OpenSSL 3's
// deprecation of the low-level RSA interface in this file only.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CryptoTestSupport.h"
#include "rsa.h"
#include "support/LogCapture.h"

using crypto_test::Bytes;
using crypto_test::fromHex;
using crypto_test::toHex;

namespace {

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using CtxPtr = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

BnPtr newBn() { return BnPtr(BN_new(), BN_free); }

BnPtr bnFromBytes(const Bytes& bytes) {
  return BnPtr(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), BN_free);
}

BnPtr bnFromWord(unsigned long w) {
  BnPtr bn = newBn();
  BN_set_word(bn.get(), w);
  return bn;
}

// Gives big-endian bytes, padded with zeros in front up to length. BN_bn2binpad returns -1 when
// the number needs more room, so a value that does not fit fails the expectation and is not cut
// short.
Bytes bnToBytes(const BIGNUM* bn, size_t length) {
  Bytes out(length);
  EXPECT_EQ(BN_bn2binpad(bn, out.data(), static_cast<int>(length)), static_cast<int>(length));
  return out;
}

// Digits least significant first, built from OpenSSL's little-endian bytes.
std::vector<NN_DIGIT> bnToDigits(const BIGNUM* bn, size_t digits) {
  Bytes le(digits * 4);
  EXPECT_GE(BN_bn2lebinpad(bn, le.data(), static_cast<int>(le.size())), 0);
  std::vector<NN_DIGIT> out(digits);
  for (size_t i = 0; i < digits; ++i) {
    // The bytes 01 02 03 04 become the digit 0x04030201. Each byte is widened to NN_DIGIT before
    // its shift, because a promoted int could not hold a top byte of 0x80 or more shifted by 24.
    out[i] = NN_DIGIT(le[4 * i]) | NN_DIGIT(le[4 * i + 1]) << 8 | NN_DIGIT(le[4 * i + 2]) << 16 |
             NN_DIGIT(le[4 * i + 3]) << 24;
  }
  return out;
}

// The inverse of bnToDigits. High zero digits vanish in the BIGNUM, so BN_cmp compares values
// whatever digit count they were stored with.
BnPtr digitsToBn(const NN_DIGIT* digits, size_t count) {
  Bytes le(count * 4);
  for (size_t i = 0; i < count; ++i) {
    for (int b = 0; b < 4; ++b) le[4 * i + b] = static_cast<unsigned char>(digits[i] >> (8 * b));
  }
  return BnPtr(BN_lebin2bn(le.data(), static_cast<int>(le.size()), nullptr), BN_free);
}

// A random number of exactly `bits` bits, odd or even as asked.
BnPtr randomBn(int bits, bool odd) {
  // The numbers come from OpenSSL's own generator and not from the seeded RandomBytes, so they
  // differ from run to run.
  BnPtr bn = newBn();
  EXPECT_EQ(BN_rand(bn.get(), bits, BN_RAND_TOP_ONE, odd ? BN_RAND_BOTTOM_ODD : BN_RAND_BOTTOM_ANY), 1);
  // BN_RAND_BOTTOM_ANY leaves the lowest bit to chance; clearing it makes the number even for
  // certain.
  if (!odd) BN_clear_bit(bn.get(), 0);
  return bn;
}

// Yields 0 up to bound - 1, which is the range the public operation accepts as input for the
// modulus bound.
BnPtr randomBelow(const BIGNUM* bound) {
  BnPtr bn = newBn();
  EXPECT_EQ(BN_rand_range(bn.get(), bound), 1);
  return bn;
}

BnPtr modExp(const BIGNUM* b, const BIGNUM* e, const BIGNUM* m) {
  CtxPtr ctx(BN_CTX_new(), BN_CTX_free);
  BnPtr r = newBn();
  EXPECT_EQ(BN_mod_exp(r.get(), b, e, m, ctx.get()), 1);
  return r;
}

// The public operation on byte strings; output prefilled so that an untouched output shows.
struct Outcome {
  int result;
  Bytes output;
};

Outcome publicOp(const Bytes& modulus, const Bytes& exponent, const Bytes& input) {
  // The result is as long as the input, not the modulus; the eight bytes after it are a guard that
  // must still read A5 afterwards.
  Outcome o{0, Bytes(input.size() + 8, 0xA5)};
  o.result = RSAPublicOp(modulus.data(), static_cast<int>(modulus.size()), exponent.data(),
                         static_cast<int>(exponent.size()), input.data(), static_cast<int>(input.size()),
                         o.output.data());
  return o;
}

Bytes expectedOutput(const BIGNUM* result, size_t inputLength) {
  // The result must fit into inputLength bytes; where the input is shorter than the modulus, the
  // test builds its expected bytes itself.
  Bytes out = bnToBytes(result, inputLength);
  out.resize(inputLength + 8, 0xA5);  // nothing written past the input's length
  return out;
}

const Bytes kSentinel8(8, 0xA5);

}  // namespace

TEST(RsaPublicOp, MatchesOpensslForRandomModuliAndTheEmvExponents) {
  // The sizes include some that fill neither whole digits nor whole bytes: 520 bits leave one byte
  // in a 17th digit, and 1023 and 2047 bits leave the top bit of the first byte clear. 2048 bits
  // is the largest size tried here, and a modulus of 257 significant bytes is refused further
  // down.
  const int sizes[] = {512, 520, 768, 1000, 1023, 1024, 1152, 1408, 1536, 1976, 1984, 2040, 2047, 2048};
  for (int bits : sizes) {
    for (unsigned long e : {3ul, 65537ul}) {
      for (int sample = 0; sample < 3; ++sample) {
        BnPtr n = randomBn(bits, true);
        BnPtr x = randomBelow(n.get());
        BnPtr eb = bnFromWord(e);
        // The modulus goes in without leading zeros, and x is padded to the same length, so the
        // whole result is returned.
        const size_t len = static_cast<size_t>(BN_num_bytes(n.get()));
        Bytes exponent = e == 3 ? Bytes{0x03} : Bytes{0x01, 0x00, 0x01};
        Outcome o = publicOp(bnToBytes(n.get(), len), exponent, bnToBytes(x.get(), len));
        ASSERT_EQ(o.result, RSA_RESULT_DONE) << bits << " bits, e " << e;
        EXPECT_EQ(toHex(o.output), toHex(expectedOutput(modExp(x.get(), eb.get(), n.get()).get(), len)))
            << bits << " bits, e " << e << ", sample " << sample;
      }
    }
  }
}

// Moduli and inputs whose limbs are all ones or nearly all zeros, where every carry of the
// squaring and of its reduction runs the whole length, with the exponents of both exponent paths
// (short: square and multiply; long: the four-bit window).
TEST(RsaPublicOp, MatchesOpensslOnCarryHeavyModuliAndInputs) {
  struct Modulus {
    int bits;
    int form;  // 0: 2^bits - 1; 1: 2^bits - 2^(bits/2) + 1; 2: 2^(bits-1) + 1
  };
  const Modulus moduli[] = {{2048, 0}, {2048, 1}, {2048, 2}, {1984, 0}, {1984, 1}, {1024, 2}, {1016, 0}};
  for (const Modulus& m : moduli) {
    BnPtr n = newBn(), t = newBn();
    BN_set_bit(n.get(), m.bits);
    if (m.form == 0) {
      BN_sub_word(n.get(), 1);
    } else if (m.form == 1) {
      BN_set_bit(t.get(), m.bits / 2);
      BN_sub(n.get(), n.get(), t.get());
      BN_add_word(n.get(), 1);
    } else {
      BN_zero(n.get());
      BN_set_bit(n.get(), m.bits - 1);
      BN_add_word(n.get(), 1);
    }
    const size_t len = static_cast<size_t>(BN_num_bytes(n.get()));
    std::vector<BnPtr> inputs;
    for (unsigned long delta : {1ul, 2ul}) {
      BnPtr x(BN_dup(n.get()), BN_free);
      BN_sub_word(x.get(), delta);  // n - 1, n - 2
      inputs.push_back(std::move(x));
    }
    inputs.push_back(bnFromWord(2));
    BnPtr half(BN_dup(n.get()), BN_free);
    BN_rshift1(half.get(), half.get());
    inputs.push_back(std::move(half));
    for (int e : {3, 65537, -72}) {  // -72: 2^72 - 1
      BnPtr eb = bnFromWord(e > 0 ? static_cast<unsigned long>(e) : 0ul);
      if (e < 0) {
        BN_set_bit(eb.get(), -e);
        BN_sub_word(eb.get(), 1);
      }
      const Bytes exponent = bnToBytes(eb.get(), static_cast<size_t>(BN_num_bytes(eb.get())));
      for (const BnPtr& x : inputs) {
        Outcome o = publicOp(bnToBytes(n.get(), len), exponent, bnToBytes(x.get(), len));
        ASSERT_EQ(o.result, RSA_RESULT_DONE);
        EXPECT_EQ(toHex(o.output), toHex(expectedOutput(modExp(x.get(), eb.get(), n.get()).get(), len)))
            << m.bits << " bits, form " << m.form << ", e " << e;
      }
    }
  }
}

TEST(RsaPublicOp, MatchesOpensslRawRsaWithAGeneratedKey) {
  for (unsigned long e : {3ul, 65537ul}) {
    std::unique_ptr<RSA, decltype(&RSA_free)> rsa(RSA_new(), RSA_free);
    BnPtr eb = bnFromWord(e);
    ASSERT_EQ(RSA_generate_key_ex(rsa.get(), 1024, eb.get(), nullptr), 1);
    // RSA_get0_n lends a pointer that still belongs to rsa, so it must not be put into a BnPtr,
    // which would free it a second time.
    const BIGNUM* n = RSA_get0_n(rsa.get());
    const size_t len = static_cast<size_t>(RSA_size(rsa.get()));
    BnPtr x = randomBelow(n);
    Bytes input = bnToBytes(x.get(), len);
    Bytes expected(len);
    // RSA_NO_PADDING gives the bare x^e mod n and requires an input of exactly RSA_size bytes,
    // which is why x was padded to len.
    ASSERT_EQ(RSA_public_encrypt(static_cast<int>(len), input.data(), expected.data(), rsa.get(), RSA_NO_PADDING),
              static_cast<int>(len));
    Bytes exponent = bnToBytes(RSA_get0_e(rsa.get()), static_cast<size_t>(BN_num_bytes(RSA_get0_e(rsa.get()))));
    Outcome o = publicOp(bnToBytes(n, len), exponent, input);
    ASSERT_EQ(o.result, RSA_RESULT_DONE);
    expected.resize(len + 8, 0xA5);
    EXPECT_EQ(toHex(o.output), toHex(expected)) << "e " << e;
  }
}

TEST(RsaPublicOp, OtherExponentsAndEvenModuli) {
  struct Case {
    int modulusBits;
    bool oddModulus;
    int exponentBits;  // 0: the exponent 0
  };
  // Exponents of 64 and 65 bits sit on either side of a digit boundary, two digits and then three.
  // The 33-bit modulus needs a second digit for a single bit. Even moduli rule out methods that
  // need an odd one, such as Montgomery multiplication.
  const Case cases[] = {
      {1024, true, 1},    {1024, true, 0},    {1024, true, 17},   {1024, true, 64},  {1024, true, 65},
      {1024, true, 512},  {2048, true, 2048}, {768, false, 2},    {768, false, 17},  {1024, false, 100},
      {64, true, 64},     {32, true, 31},     {33, false, 5},     {2048, false, 17},
  };
  for (const Case& c : cases) {
    BnPtr n = randomBn(c.modulusBits, c.oddModulus);
    BnPtr x = randomBelow(n.get());
    // BN_rand cannot make a number of zero bits with its top bit set, so the exponents 0 and 1 are
    // given as plain words.
    BnPtr e = c.exponentBits == 0 ? bnFromWord(0) : c.exponentBits == 1 ? bnFromWord(1) : randomBn(c.exponentBits, true);
    const size_t len = static_cast<size_t>(BN_num_bytes(n.get()));
    // BN_num_bytes is 0 for the number 0, so bnToBytes would give an empty string; the exponent 0
    // is therefore written out as one zero byte.
    Bytes exponent = c.exponentBits == 0 ? Bytes{0x00} : bnToBytes(e.get(), static_cast<size_t>(BN_num_bytes(e.get())));
    Outcome o = publicOp(bnToBytes(n.get(), len), exponent, bnToBytes(x.get(), len));
    ASSERT_EQ(o.result, RSA_RESULT_DONE);
    EXPECT_EQ(toHex(o.output), toHex(expectedOutput(modExp(x.get(), e.get(), n.get()).get(), len)))
        << c.modulusBits << "-bit " << (c.oddModulus ? "odd" : "even") << " modulus, " << c.exponentBits
        << "-bit exponent";
  }
}

TEST(RsaPublicOp, ExponentOneReturnsTheInput) {
  BnPtr n = randomBn(1984, true);
  BnPtr x = randomBelow(n.get());
  // 1984 bits are 248 bytes; extending the input to 256 further down adds the eight guard bytes
  // that publicOp puts behind the result.
  Bytes input = bnToBytes(x.get(), 248);
  Outcome o = publicOp(bnToBytes(n.get(), 248), Bytes{0x01}, input);
  ASSERT_EQ(o.result, RSA_RESULT_DONE);
  input.resize(256, 0xA5);
  EXPECT_EQ(toHex(o.output), toHex(input));
}

TEST(RsaPublicOp, ModulusWithLeadingZeroBytesIsComputedExactly) {
  // Four zero bytes remove exactly one 32-bit digit from the modulus, while 1, 3, 5 and 9 leave
  // its top significant digit partly filled.
  for (int zeros : {1, 3, 4, 5, 9}) {
    BnPtr n = randomBn(1024 - 8 * zeros, true);
    BnPtr x = randomBelow(n.get());
    BnPtr e = bnFromWord(65537);
    Outcome o = publicOp(bnToBytes(n.get(), 128), Bytes{0x01, 0x00, 0x01}, bnToBytes(x.get(), 128));
    ASSERT_EQ(o.result, RSA_RESULT_DONE) << zeros;
    EXPECT_EQ(toHex(o.output), toHex(expectedOutput(modExp(x.get(), e.get(), n.get()).get(), 128))) << zeros;
  }
}

TEST(RsaPublicOp, InputAndOutputMayShareABuffer) {
  BnPtr n = randomBn(1024, true);
  BnPtr x = randomBelow(n.get());
  BnPtr e = bnFromWord(3);
  Bytes modulus = bnToBytes(n.get(), 128);
  Bytes buffer = bnToBytes(x.get(), 128);
  const unsigned char three = 0x03;
  ASSERT_EQ(RSAPublicOp(modulus.data(), 128, &three, 1, buffer.data(), 128, buffer.data()), RSA_RESULT_DONE);
  EXPECT_EQ(toHex(buffer), toHex(bnToBytes(modExp(x.get(), e.get(), n.get()).get(), 128)));
}

TEST(RsaPublicOp, ShorterInputKeepsTheLowBytesOfTheResult) {
  BnPtr n = randomBn(1024, true);
  // 100 bytes are 800 bits, so the input is below the 1024-bit modulus whatever the random bytes
  // are.
  Bytes input = crypto_test::RandomBytes(0x75A).next(100);
  BnPtr x = bnFromBytes(input);
  BnPtr e = bnFromWord(3);
  Outcome o = publicOp(bnToBytes(n.get(), 128), Bytes{0x03}, input);
  ASSERT_EQ(o.result, RSA_RESULT_DONE);
  Bytes full = bnToBytes(modExp(x.get(), e.get(), n.get()).get(), 128);
  // The output has the input's 100 bytes, so the upper 28 bytes of the 128-byte result are dropped
  // and the call still reports success.
  Bytes expected(full.end() - 100, full.end());
  expected.resize(108, 0xA5);
  EXPECT_EQ(toHex(o.output), toHex(expected));
}

TEST(RsaPublicOp, RefusalsLeaveTheOutputUntouched) {
  BnPtr n = randomBn(1024, true);
  Bytes modulus = bnToBytes(n.get(), 128);
  Bytes zeroLedModulus = bnToBytes(randomBn(1024 - 32, true).get(), 128);  // four zero bytes in front

  // As a number this input is below the modulus, because only a zero byte was put in front. Its
  // 129 bytes against 128 are what must be refused.
  Bytes longerByAZero(129, 0x00);
  std::memcpy(longerByAZero.data() + 1, bnToBytes(randomBelow(n.get()).get(), 128).data(), 128);

  Bytes modulusPlusOne = modulus;
  modulusPlusOne.back() = static_cast<unsigned char>(modulusPlusOne.back() + 1);  // odd, no carry

  // Below the zero-led modulus in its significant digits, but with a byte set in front of them.
  Bytes aboveSignificantDigits = bnToBytes(randomBelow(bnFromBytes(zeroLedModulus).get()).get(), 128);
  // This byte has the weight 2^1008, while the modulus is below 2^992. A comparison over the
  // modulus's 31 significant digits alone would miss it and accept the input.
  aboveSignificantDigits[1] = 0x01;

  Bytes tooLongModulus(300, 0x00);
  // Bytes 43 to 299 make 257 significant bytes. The matching input is also 300 bytes long and is
  // zero, so neither its length nor its value explains the refusal; the size of the modulus does.
  tooLongModulus[300 - 257] = 0x01;  // 257 significant bytes
  tooLongModulus.back() = 0x01;

  struct Case {
    const char* what;
    Bytes modulus;
    Bytes input;
    int expected;
  };
  const Case cases[] = {
      {"input one byte longer than the modulus, first byte zero", modulus, longerByAZero, RSA_RESULT_INPUT_TOO_LONG},
      {"input equal to the modulus", modulus, modulus, RSA_RESULT_INPUT_NOT_BELOW_MODULUS},
      {"input above the modulus", modulus, modulusPlusOne, RSA_RESULT_INPUT_NOT_BELOW_MODULUS},
      {"input all ones", modulus, Bytes(128, 0xFF), RSA_RESULT_INPUT_NOT_BELOW_MODULUS},
      {"input above a zero-led modulus's significant digits", zeroLedModulus, aboveSignificantDigits,
       RSA_RESULT_INPUT_NOT_BELOW_MODULUS},
      {"zero modulus", Bytes(128, 0x00), Bytes(128, 0x00), RSA_RESULT_INPUT_NOT_BELOW_MODULUS},
      {"modulus of 257 significant bytes", tooLongModulus, Bytes(300, 0x00), RSA_RESULT_INPUT_TOO_LONG},
  };
  for (const Case& c : cases) {
    Outcome o = publicOp(c.modulus, Bytes{0x03}, c.input);
    EXPECT_EQ(o.result, c.expected) << c.what;
    // The result code alone is not enough: both the result area and the guard must still hold the
    // fill, so a refusal has to come before the first write.
    EXPECT_EQ(toHex(o.output), toHex(Bytes(c.input.size() + 8, 0xA5))) << c.what;
  }

  // Negative lengths describe no byte string.
  unsigned char out[8];
  std::memset(out, 0xA5, sizeof out);
  const unsigned char three = 0x03;
  EXPECT_EQ(RSAPublicOp(modulus.data(), 128, &three, -1, modulus.data(), 8, out), RSA_RESULT_INPUT_TOO_LONG);
  // -200 is less than -128, so a check that only asks whether the input is longer than the modulus
  // would let this pair through.
  EXPECT_EQ(RSAPublicOp(modulus.data(), -128, &three, 1, modulus.data(), -200, out), RSA_RESULT_INPUT_TOO_LONG);
  EXPECT_EQ(toHex(out, sizeof out), toHex(kSentinel8));
}

TEST(RsaPublicOp, InputOfTheModulusLengthButSmallerSucceeds) {
  BnPtr n = randomBn(1024, true);
  Bytes modulus = bnToBytes(n.get(), 128);
  Bytes input = modulus;
  // n is odd, so its last byte is at least 1 and the subtraction cannot borrow from the byte
  // before.
  input.back() = static_cast<unsigned char>(input.back() - 1);  // n - 1
  Outcome o = publicOp(modulus, Bytes{0x03}, input);
  ASSERT_EQ(o.result, RSA_RESULT_DONE);
  // (n - 1)^3 = -1 mod n
  EXPECT_EQ(toHex(Bytes(o.output.begin(), o.output.begin() + 128)), toHex(input));
}

TEST(RsaRecover, LogsTheLengthsAndReturnsTheOperationsResult) {
  LogCapture capture;
  BnPtr n = randomBn(1024, true);
  Bytes modulus = bnToBytes(n.get(), 128);
  Bytes input = bnToBytes(randomBelow(n.get()).get(), 128);
  Bytes out(128);
  const unsigned char exponent[3] = {0x01, 0x00, 0x01};
  EXPECT_EQ(RSARecover(modulus.data(), 128, exponent, 3, input.data(), 128, out.data()), RSA_RESULT_DONE);
  // Passing the modulus as its own input is the simplest refused case, as the input must be
  // strictly below it.
  EXPECT_EQ(RSARecover(modulus.data(), 128, exponent, 3, modulus.data(), 128, out.data()),
            RSA_RESULT_INPUT_NOT_BELOW_MODULUS);
  // The line is matched word for word and must appear twice, so the refused call is logged as well
  // as the successful one.
  EXPECT_EQ(capture.count("RSARecover, modulLen[128], exponetLen[3], pucInLen[128]"), 2u);
}

// --- the NN_* arithmetic ---------------------------------------------------------------------

class NnArithmetic : public ::testing::Test {
 protected:
  CtxPtr ctx_{BN_CTX_new(), BN_CTX_free};
};

TEST_F(NnArithmetic, DivMatchesOpenssl) {
  struct Case {
    int dividendBits, divisorBits;
  };
  // 300 by 700 bits has a divisor above the dividend, so the quotient is 0 and the remainder is
  // the dividend. With 512 by 512 the quotient is 0 or 1. The 33-bit divisor has a top digit of
  // just 1, and the 31-bit one is a single digit with its top bit clear.
  const Case cases[] = {{64, 32}, {100, 33}, {2048, 1024}, {4096, 2048}, {4160, 2080}, {1000, 999},
                        {512, 512}, {300, 700}, {2080, 31}, {4100, 64}};
  for (const Case& c : cases) {
    BnPtr dividend = randomBn(c.dividendBits, false);
    BnPtr divisor = randomBn(c.divisorBits, true);
    // Rounds up to whole digits: 100 bits give (100 + 31) / 32 = 4.
    const size_t cDigits = static_cast<size_t>((c.dividendBits + 31) / 32);
    const size_t dDigits = static_cast<size_t>((c.divisorBits + 31) / 32);
    auto cd = bnToDigits(dividend.get(), cDigits);
    auto dd = bnToDigits(divisor.get(), dDigits);
    // The quotient gets as many digits as the dividend and the remainder as many as the divisor;
    // both are written in full, so unused high digits must come out as zero for the comparison to
    // hold.
    std::vector<NN_DIGIT> q(cDigits), r(dDigits);
    NN_Div(q.data(), r.data(), cd.data(), static_cast<unsigned short>(cDigits), dd.data(),
           static_cast<unsigned short>(dDigits));
    BnPtr eq = newBn(), er = newBn();
    ASSERT_EQ(BN_div(eq.get(), er.get(), dividend.get(), divisor.get(), ctx_.get()), 1);
    EXPECT_EQ(BN_cmp(digitsToBn(q.data(), cDigits).get(), eq.get()), 0) << c.dividendBits << "/" << c.divisorBits;
    EXPECT_EQ(BN_cmp(digitsToBn(r.data(), dDigits).get(), er.get()), 0) << c.dividendBits << "/" << c.divisorBits;
  }
}

TEST_F(NnArithmetic, DivByZeroWritesNothing) {
  // The fills 7 and 9 differ from any zeroed output, so a write to q or r would show at the digits
  // checked.
  NN_DIGIT c[4] = {1, 2, 3, 4}, d[2] = {0, 0}, q[4] = {7, 7, 7, 7}, r[2] = {9, 9};
  NN_Div(q, r, c, 4, d, 2);
  EXPECT_EQ(q[0], 7u);
  EXPECT_EQ(q[3], 7u);
  EXPECT_EQ(r[0], 9u);
  EXPECT_EQ(r[1], 9u);
}

TEST_F(NnArithmetic, ModExpMatchesOpensslForOddAndEvenModuli) {
  for (bool odd : {true, false}) {
    for (int bits : {96, 1024, 2080}) {
      BnPtr d = randomBn(bits, odd);
      // One bit shorter than the modulus, so the base is already reduced; the next test covers a
      // base above the modulus. The 40-bit exponent fills one digit and part of a second, hence
      // the count 2.
      BnPtr b = randomBn(bits - 1, false);
      BnPtr c = randomBn(40, true);
      const size_t digits = static_cast<size_t>((bits + 31) / 32);
      auto bd = bnToDigits(b.get(), digits), cd = bnToDigits(c.get(), 2), dd = bnToDigits(d.get(), digits);
      std::vector<NN_DIGIT> a(digits);
      NN_ModExp(a.data(), bd.data(), cd.data(), 2, dd.data(), static_cast<unsigned short>(digits));
      EXPECT_EQ(BN_cmp(digitsToBn(a.data(), digits).get(), modExp(b.get(), c.get(), d.get()).get()), 0)
          << bits << (odd ? " odd" : " even");
    }
  }
}

TEST_F(NnArithmetic, ModExpReducesABaseAboveTheModulus) {
  BnPtr d = randomBn(512, true);
  BnPtr b = randomBn(512, false);
  BN_add(b.get(), b.get(), d.get());  // 513 bits, above d
  BnPtr c = bnFromWord(65537);
  // Base and modulus share one digit count. The sum needs 17 digits for its 513 bits, so the
  // 512-bit modulus is stored with a zero digit on top.
  auto bd = bnToDigits(b.get(), 17), cd = bnToDigits(c.get(), 1), dd = bnToDigits(d.get(), 17);
  std::vector<NN_DIGIT> a(17);
  NN_ModExp(a.data(), bd.data(), cd.data(), 1, dd.data(), 17);
  EXPECT_EQ(BN_cmp(digitsToBn(a.data(), 17).get(), modExp(b.get(), c.get(), d.get()).get()), 0);
}

TEST_F(NnArithmetic, MultModMultAndModMatchOpenssl) {
  for (int bits : {32, 700, 2080}) {
    const size_t digits = static_cast<size_t>((bits + 31) / 32);
    // b has its top bit at position bits - 1, where d has none, so b is above d in each round.
    // NN_ModMult is thus checked with a factor that is not reduced beforehand.
    BnPtr b = randomBn(bits, false), c = randomBn(bits - 3, true), d = randomBn(bits - 1, true);
    auto bd = bnToDigits(b.get(), digits), cd = bnToDigits(c.get(), digits), dd = bnToDigits(d.get(), digits);
    std::vector<NN_DIGIT> product(2 * digits), modProduct(digits), mod(digits);
    NN_Mult(product.data(), bd.data(), cd.data(), static_cast<unsigned short>(digits));
    NN_ModMult(modProduct.data(), bd.data(), cd.data(), dd.data(), static_cast<unsigned short>(digits));
    // Reducing the full double-length product must give the same value as NN_ModMult, so both are
    // compared with em.
    NN_Mod(mod.data(), product.data(), static_cast<unsigned short>(2 * digits), dd.data(),
           static_cast<unsigned short>(digits));
    BnPtr ep = newBn(), em = newBn();
    BN_mul(ep.get(), b.get(), c.get(), ctx_.get());
    BN_mod_mul(em.get(), b.get(), c.get(), d.get(), ctx_.get());
    EXPECT_EQ(BN_cmp(digitsToBn(product.data(), 2 * digits).get(), ep.get()), 0) << bits;
    EXPECT_EQ(BN_cmp(digitsToBn(modProduct.data(), digits).get(), em.get()), 0) << bits;
    EXPECT_EQ(BN_cmp(digitsToBn(mod.data(), digits).get(), em.get()), 0) << bits;
  }
}

TEST_F(NnArithmetic, ModInvAndGcdMatchOpenssl) {
  for (int bits : {64, 512, 1024}) {
    const size_t digits = static_cast<size_t>((bits + 31) / 32);
    BnPtr c = randomBn(bits, true);
    BnPtr b = randomBelow(c.get());
    auto bd = bnToDigits(b.get(), digits), cd = bnToDigits(c.get(), digits);
    std::vector<NN_DIGIT> inv(digits), gcd(digits);
    NN_ModInv(inv.data(), bd.data(), cd.data(), static_cast<unsigned short>(digits));
    NN_Gcd(gcd.data(), bd.data(), cd.data(), static_cast<unsigned short>(digits));
    BnPtr egcd = newBn();
    BN_gcd(egcd.get(), b.get(), c.get(), ctx_.get());
    EXPECT_EQ(BN_cmp(digitsToBn(gcd.data(), digits).get(), egcd.get()), 0) << bits;
    // c is a random odd number and not necessarily a prime, so b may share a factor with it.
    // BN_mod_inverse would then return null, and there would be no inverse to compare.
    if (BN_is_one(egcd.get())) {
      BnPtr einv(BN_mod_inverse(nullptr, b.get(), c.get(), ctx_.get()), BN_free);
      EXPECT_EQ(BN_cmp(digitsToBn(inv.data(), digits).get(), einv.get()), 0) << bits;
    }
  }
  // Without an inverse: 6 and 9 share the factor 3.
  NN_DIGIT b[1] = {6}, c[1] = {9}, a[1] = {0xFFFFFFFF}, g[1] = {0};
  // a starts as all ones, so the 0 expected below must have been written by NN_ModInv as its
  // answer for a missing inverse.
  NN_ModInv(a, b, c, 1);
  NN_Gcd(g, b, c, 1);
  EXPECT_EQ(a[0], 0u);
  EXPECT_EQ(g[0], 3u);
}

TEST_F(NnArithmetic, AddAndSubReturnCarryAndBorrow) {
  const NN_DIGIT ones[2] = {0xFFFFFFFF, 0xFFFFFFFF}, one[2] = {1, 0}, zero[2] = {0, 0};
  NN_DIGIT a[2];
  // 2^64 - 1 plus 1 carries through both digits and leaves zero with a carry of 1.
  EXPECT_EQ(NN_Add(a, ones, one, 2), 1u);
  EXPECT_EQ(a[0], 0u);
  EXPECT_EQ(a[1], 0u);
  // 0 - 1 borrows through both digits: the result wraps to all ones and the borrow comes back as
  // 1.
  EXPECT_EQ(NN_Sub(a, zero, one, 2), 1u);
  EXPECT_EQ(a[0], 0xFFFFFFFFu);
  EXPECT_EQ(a[1], 0xFFFFFFFFu);
  EXPECT_EQ(NN_Sub(a, ones, one, 2), 0u);
  EXPECT_EQ(a[0], 0xFFFFFFFEu);
  EXPECT_EQ(a[1], 0xFFFFFFFFu);

  // x has one bit more than y, so x is always the larger and the subtraction below must not
  // borrow. Their sum may or may not pass 2080 bits.
  BnPtr x = randomBn(2080, false), y = randomBn(2079, false);
  auto xd = bnToDigits(x.get(), 65), yd = bnToDigits(y.get(), 65);
  std::vector<NN_DIGIT> sum(65), diff(65);
  BnPtr es = newBn(), ed = newBn();
  BN_add(es.get(), x.get(), y.get());
  BN_sub(ed.get(), x.get(), y.get());
  const NN_DIGIT expectedCarry = BN_num_bits(es.get()) > 2080 ? 1 : 0;
  // NN_Add hands the bit above 65 digits back as its carry, so it is cut from the expected sum
  // after expectedCarry has been taken from it.
  BN_mask_bits(es.get(), 2080);
  EXPECT_EQ(NN_Add(sum.data(), xd.data(), yd.data(), 65), expectedCarry);
  EXPECT_EQ(NN_Sub(diff.data(), xd.data(), yd.data(), 65), 0u);
  EXPECT_EQ(BN_cmp(digitsToBn(sum.data(), 65).get(), es.get()), 0);
  EXPECT_EQ(BN_cmp(digitsToBn(diff.data(), 65).get(), ed.get()), 0);
}

TEST_F(NnArithmetic, ShiftsBelowThirtyTwoBitsOnly) {
  const NN_DIGIT b[2] = {0x80000001u, 0xC0000003u};
  NN_DIGIT a[2];
  EXPECT_EQ(NN_LShift(a, b, 1, 2), 1u);
  EXPECT_EQ(a[0], 0x00000002u);
  EXPECT_EQ(a[1], 0x80000007u);
  // The bits shifted out come back at the top of a digit: the low four bits of b[0] are 1, which
  // gives 0x10000000. The low four bits of b[1] move down into a[0]: 0x08000000 | 0x30000000 =
  // 0x38000000.
  EXPECT_EQ(NN_RShift(a, b, 4, 2), 0x10000000u);
  EXPECT_EQ(a[0], 0x38000000u);
  EXPECT_EQ(a[1], 0x0C000000u);
  // Zero needs care in an implementation: the matching carry shift would be 32 - 0 = 32 bits,
  // which is undefined for a 32-bit type.
  EXPECT_EQ(NN_LShift(a, b, 0, 2), 0u);
  EXPECT_EQ(a[0], b[0]);
  EXPECT_EQ(a[1], b[1]);
  EXPECT_EQ(NN_LShift(a, b, 31, 2), 0x60000001u);
  EXPECT_EQ(a[0], 0x80000000u);
  EXPECT_EQ(a[1], 0xC0000000u);  // 0xC0000003 << 31 | 0x80000001 >> 1

  NN_DIGIT untouched[2] = {5, 6};
  // Shifts of 32 bits or more return 0 and write nothing, not even a copy of b.
  EXPECT_EQ(NN_LShift(untouched, b, 32, 2), 0u);
  EXPECT_EQ(NN_RShift(untouched, b, 40, 2), 0u);
  EXPECT_EQ(untouched[0], 5u);
  EXPECT_EQ(untouched[1], 6u);
}

TEST_F(NnArithmetic, DigitMultAndDigitDiv) {
  NN_DIGIT product[2];
  // (2^32 - 1)^2 = 2^64 - 2^33 + 1, the largest product there is; the low digit is stored first.
  NN_DigitMult(product, 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(product[0], 0x00000001u);
  EXPECT_EQ(product[1], 0xFFFFFFFEu);
  NN_DigitMult(product, 0x12345678u, 0x9ABCDEF0u);  // 0x0B00EA4E242D2080
  EXPECT_EQ(product[0], 0x242D2080u);
  EXPECT_EQ(product[1], 0x0B00EA4Eu);

  NN_DIGIT q;
  const NN_DIGIT b[2] = {0x242D2080u, 0x0B00EA4Eu};
  // Divides the product from above by one factor to get the other. The quotient fits one digit
  // because the high digit 0x0B00EA4E is below the divisor.
  NN_DigitDiv(&q, b, 0x9ABCDEF0u);
  EXPECT_EQ(q, 0x12345678u);
  // The largest dividend whose quotient by 0xFFFFFFFF still fits a digit: the quotient is
  // 0xFFFFFFFF and the remainder 0xFFFFFFFE.
  const NN_DIGIT max[2] = {0xFFFFFFFFu, 0xFFFFFFFEu};
  NN_DigitDiv(&q, max, 0xFFFFFFFFu);
  EXPECT_EQ(q, 0xFFFFFFFFu);
  // 5 * 2^32 divided by 5 is 2^32, one more than a digit can hold.
  const NN_DIGIT highTooBig[2] = {0, 5};
  NN_DigitDiv(&q, highTooBig, 5);  // outside the contract: saturates, never traps
  EXPECT_EQ(q, 0xFFFFFFFFu);
  NN_DigitDiv(&q, highTooBig, 0);
  EXPECT_EQ(q, 0xFFFFFFFFu);
}

TEST_F(NnArithmetic, CompareCountAndTest) {
  const NN_DIGIT a[3] = {5, 0, 1}, b[3] = {6, 0, 1}, zero[3] = {0, 0, 0};
  EXPECT_EQ(NN_Cmp(a, b, 3), -1);
  EXPECT_EQ(NN_Cmp(b, a, 3), 1);
  EXPECT_EQ(NN_Cmp(a, a, 3), 0);
  // Looks at the lowest digit only, 5 against 6.
  EXPECT_EQ(NN_Cmp(a, b, 1), -1);
  EXPECT_EQ(NN_Digits(a, 3), 3u);
  // The two low digits are 5 and 0; a zero digit on top does not count, so one is left.
  EXPECT_EQ(NN_Digits(a, 2), 1u);
  EXPECT_EQ(NN_Digits(zero, 3), 0u);
  // Two full digits below the top digit 1 give 64 + 1 bits. Over two digits only the 5 remains,
  // binary 101, hence 3 below.
  EXPECT_EQ(NN_Bits(a, 3), 65u);
  EXPECT_EQ(NN_Bits(a, 2), 3u);
  EXPECT_EQ(NN_Bits(zero, 3), 0u);
  EXPECT_EQ(NN_Zero(zero, 3), 1);
  EXPECT_EQ(NN_Zero(a, 3), 0);
}

TEST_F(NnArithmetic, LoadAndStoreBytesBigEndian) {
  const Bytes bytes = fromHex("0102030405060708090A");
  NN_DIGIT d[4];
  // Ten bytes fill the digits from the end of the string: two digits take four bytes each, the
  // third takes the remaining 01 02, and the fourth is set to zero.
  NN_LoadBytes(d, 4, bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(d[0], 0x0708090Au);
  EXPECT_EQ(d[1], 0x03040506u);
  EXPECT_EQ(d[2], 0x00000102u);
  EXPECT_EQ(d[3], 0u);
  Bytes out(12, 0xEE);
  // The number has ten bytes, so the twelve-byte output gets two zero bytes in front.
  NN_StoreBytes(out.data(), 12, d, 4);
  EXPECT_EQ(toHex(out), "0000" + toHex(bytes));
  Bytes shortOut(3, 0xEE);
  // An output shorter than the number keeps its lowest bytes and drops the rest, the same rule the
  // public operation follows for a short input.
  NN_StoreBytes(shortOut.data(), 3, d, 4);
  EXPECT_EQ(toHex(shortOut), "08090A");
}
