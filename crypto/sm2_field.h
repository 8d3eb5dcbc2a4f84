#pragma once

#include <cstdint>

// Arithmetic modulo the SM2 prime p = 2^256 - 2^224 - 2^96 + 2^64 - 1 on fixed arrays of limbs, in
// Montgomery form with R = 2^256. p is -1 modulo any power of two up to 2^64, so -p^-1 is 1 and
// each reduction step takes the lowest limb itself as its multiplier. Every value stays in
// 0..p-1; nothing is allocated and nothing branches on the values except the zero tests.
//
// The limb width is a template argument: 64-bit limbs where the compiler has a 128-bit product,
// 32-bit limbs on the 32-bit terminals; the tests run both on one machine.

namespace sm2 {

template <typename Limb>
struct WideOf;
template <>
struct WideOf<uint32_t> {
  typedef uint64_t type;
};
#if defined(__SIZEOF_INT128__)
template <>
struct WideOf<uint64_t> {
  __extension__ typedef unsigned __int128 type;
};
#endif

// Little-endian 32-bit words of p, R mod p and R^2 mod p.
constexpr uint32_t kPrimeWords[8] = {0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF,
                                     0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE};
constexpr uint32_t kRWords[8] = {0x00000001, 0x00000000, 0xFFFFFFFF, 0x00000000,
                                 0x00000000, 0x00000000, 0x00000000, 0x00000001};
constexpr uint32_t kR2Words[8] = {0x00000003, 0x00000002, 0xFFFFFFFF, 0x00000002,
                                  0x00000001, 0x00000001, 0x00000002, 0x00000004};

template <typename Limb>
struct PrimeField {
  typedef typename WideOf<Limb>::type Wide;
  static constexpr int kBits = int(sizeof(Limb) * 8);
  static constexpr int kLimbs = 256 / kBits;
  static constexpr int kWordsPerLimb = kBits / 32;

  struct Element {
    Limb v[kLimbs];
  };

  static constexpr Limb wordsToLimb(const uint32_t* words, int i) {
    return kWordsPerLimb == 1 ? Limb(words[i])
                              : Limb(Limb(words[2 * i]) | (Limb(words[2 * i + 1]) << (kBits / 4) << (kBits / 4)));
  }
  static constexpr Element fromWords(const uint32_t* w) {
    Element e{};
    for (int i = 0; i < kLimbs; ++i) e.v[i] = wordsToLimb(w, i);
    return e;
  }

  static constexpr Element prime() { return fromWords(kPrimeWords); }
  static constexpr Element one() { return fromWords(kRWords); }  // 1 in Montgomery form
  static constexpr Element r2() { return fromWords(kR2Words); }

  // Big-endian 32 bytes; the caller gives a value below p.
  static void fromBytes(Element& r, const unsigned char in[32]) {
    for (int i = 0; i < kLimbs; ++i) {
      Limb limb = 0;
      for (int b = 0; b < int(sizeof(Limb)); ++b) limb = Limb(limb << 8) | in[32 - (i + 1) * int(sizeof(Limb)) + b];
      r.v[i] = limb;
    }
  }
  static void toBytes(unsigned char out[32], const Element& a) {
    for (int i = 0; i < kLimbs; ++i) {
      Limb limb = a.v[i];
      for (int b = int(sizeof(Limb)) - 1; b >= 0; --b) {
        out[32 - (i + 1) * int(sizeof(Limb)) + b] = static_cast<unsigned char>(limb);
        limb = Limb(limb >> 8);
      }
    }
  }

  static bool isZero(const Element& a) {
    Limb bits = 0;
    for (int i = 0; i < kLimbs; ++i) bits |= a.v[i];
    return bits == 0;
  }
  static bool equal(const Element& a, const Element& b) {
    Limb bits = 0;
    for (int i = 0; i < kLimbs; ++i) bits |= a.v[i] ^ b.v[i];
    return bits == 0;
  }

  // r := t - p if t (with the limb top above it) is at least p, else t.
  static void reduceOnce(Element& r, const Limb* t, Limb top) {
    constexpr Element p = prime();
    Limb d[kLimbs];
    Limb borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
      const Wide diff = Wide(t[i]) - p.v[i] - borrow;
      d[i] = Limb(diff);
      borrow = Limb(diff >> kBits) & 1;
    }
    const Limb keepDifference = Limb(0) - Limb((top != 0) | (borrow == 0));
    for (int i = 0; i < kLimbs; ++i) r.v[i] = (d[i] & keepDifference) | (t[i] & ~keepDifference);
  }

  // r := a * b / R mod p (operand scanning, reduction interleaved limb by limb).
  static void mul(Element& r, const Element& a, const Element& b) {
    constexpr Element p = prime();
    Limb t[kLimbs + 2] = {};
    for (int i = 0; i < kLimbs; ++i) {
      Wide c = 0;
      const Limb bi = b.v[i];
      for (int j = 0; j < kLimbs; ++j) {
        c += Wide(a.v[j]) * bi + t[j];
        t[j] = Limb(c);
        c >>= kBits;
      }
      c += t[kLimbs];
      t[kLimbs] = Limb(c);
      t[kLimbs + 1] = Limb(c >> kBits);
      // m = t[0] * (-p^-1) = t[0]; t + m p is divisible by the limb base.
      const Limb m = t[0];
      c = (Wide(m) * p.v[0] + t[0]) >> kBits;
      for (int j = 1; j < kLimbs; ++j) {
        c += Wide(m) * p.v[j] + t[j];
        t[j - 1] = Limb(c);
        c >>= kBits;
      }
      c += t[kLimbs];
      t[kLimbs - 1] = Limb(c);
      t[kLimbs] = Limb(t[kLimbs + 1] + Limb(c >> kBits));
    }
    reduceOnce(r, t, t[kLimbs]);
  }
  static void sqr(Element& r, const Element& a) { mul(r, a, a); }

  static void add(Element& r, const Element& a, const Element& b) {
    Limb t[kLimbs];
    Limb carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
      const Wide s = Wide(a.v[i]) + b.v[i] + carry;
      t[i] = Limb(s);
      carry = Limb(s >> kBits);
    }
    reduceOnce(r, t, carry);
  }
  static void sub(Element& r, const Element& a, const Element& b) {
    constexpr Element p = prime();
    Limb t[kLimbs];
    Limb borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
      const Wide d = Wide(a.v[i]) - b.v[i] - borrow;
      t[i] = Limb(d);
      borrow = Limb(d >> kBits) & 1;
    }
    // A borrow out means a < b: add p back.
    const Limb mask = Limb(0) - borrow;
    Limb carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
      const Wide s = Wide(t[i]) + (p.v[i] & mask) + carry;
      r.v[i] = Limb(s);
      carry = Limb(s >> kBits);
    }
  }
  static void negate(Element& r, const Element& a) {
    const Element zero{};
    sub(r, zero, a);
  }

  static void toMontgomery(Element& r, const Element& a) {
    constexpr Element factor = r2();
    mul(r, a, factor);
  }
  static void fromMontgomery(Element& r, const Element& a) {
    Element plainOne{};
    plainOne.v[0] = 1;
    mul(r, a, plainOne);
  }

  // r := a^(2^n) (Montgomery form in and out).
  static void sqrTimes(Element& r, const Element& a, int n) {
    r = a;
    for (int i = 0; i < n; ++i) sqr(r, r);
  }

  // r := a^(p-2) = a^-1 for a not 0 (0 gives 0), Montgomery form in and out. An addition chain
  // over the 32-bit words of p - 2: FFFFFFFE, FFFFFFFF x 4, 00000000, FFFFFFFF, FFFFFFFD.
  static void invert(Element& r, const Element& a) {
    Element x2, x3, x6, x12, x24, x30, x31, x32, t;
    sqr(t, a);
    mul(x2, t, a);  // a^(2^2 - 1)
    sqr(t, x2);
    mul(x3, t, a);
    sqrTimes(t, x3, 3);
    mul(x6, t, x3);
    sqrTimes(t, x6, 6);
    mul(x12, t, x6);
    sqrTimes(t, x12, 12);
    mul(x24, t, x12);
    sqrTimes(t, x24, 6);
    mul(x30, t, x6);
    sqr(t, x30);
    mul(x31, t, a);
    sqr(t, x31);
    mul(x32, t, a);
    Element acc;
    sqr(acc, x31);  // FFFFFFFE
    for (int word = 0; word < 4; ++word) {
      sqrTimes(acc, acc, 32);
      mul(acc, acc, x32);
    }
    sqrTimes(acc, acc, 32);  // 00000000
    sqrTimes(acc, acc, 32);
    mul(acc, acc, x32);
    sqrTimes(acc, acc, 30);  // FFFFFFFD = (2^30 - 1) * 4 + 1
    mul(acc, acc, x30);
    sqrTimes(acc, acc, 2);
    mul(r, acc, a);
  }
};

}  // namespace sm2
