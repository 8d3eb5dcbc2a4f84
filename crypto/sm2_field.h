#pragma once

#include <cstdint>

// Arithmetic modulo the SM2 prime p = 2^256 - 2^224 - 2^96 + 2^64 - 1 on fixed arrays of limbs, in
// Montgomery form with R = 2^256. p is -1 modulo any power of two up to 2^64, so -p^-1 is 1 and
// each reduction step takes the lowest limb itself as its multiplier, and the shape of p turns the
// multiple of p it adds into shifts and additions. Every value stays in 0..p-1; nothing is
// allocated and nothing branches on the values except the zero tests.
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

  static Limb addWithCarry(Limb a, Limb b, Limb& carry) {
    Limb sum;
    const Limb c1 = Limb(__builtin_add_overflow(a, b, &sum));
    const Limb c2 = Limb(__builtin_add_overflow(sum, carry, &sum));
    carry = Limb(c1 | c2);
    return sum;
  }
  static Limb subtractWithBorrow(Limb a, Limb b, Limb& borrow) {
    Limb difference;
    const Limb b1 = Limb(__builtin_sub_overflow(a, b, &difference));
    const Limb b2 = Limb(__builtin_sub_overflow(difference, borrow, &difference));
    borrow = Limb(b1 | b2);
    return difference;
  }

  // r := t - p if t (with the limb top above it) is at least p, else t.
  static void reduceOnce(Element& r, const Limb* t, Limb top) {
    constexpr Element p = prime();
    Limb d[kLimbs];
    Limb borrow = 0;
#pragma GCC unroll 16
    for (int i = 0; i < kLimbs; ++i) {
      const Wide diff = Wide(t[i]) - p.v[i] - borrow;
      d[i] = Limb(diff);
      borrow = Limb(diff >> kBits) & 1;
    }
    const Limb keepDifference = Limb(0) - Limb((top != 0) | (borrow == 0));
#pragma GCC unroll 16
    for (int i = 0; i < kLimbs; ++i) r.v[i] = (d[i] & keepDifference) | (t[i] & ~keepDifference);
  }

  // r := t / R mod p for a product t of 2 kLimbs limbs (below p^2). The low half L is reduced on
  // its own: each step adds m p with m the lowest remaining limb; since p = -1 modulo the limb base,
  // that limb becomes zero and the rest gains m (p + 1) / base, whose limbs are m, 0 and the halves
  // of m in fixed places, so a step needs no multiplication. Its carry lands on a limb no step has
  // touched yet. Then t / R = high half + (L + M p) / R, below 2p, and one subtraction of p ends it.
  static void montgomeryReduce(Element& r, const Limb* t) {
    Limb u[2 * kLimbs + 1];
#pragma GCC unroll 16
    for (int i = 0; i < kLimbs; ++i) u[i] = t[i];
#pragma GCC unroll 16
    for (int i = kLimbs; i <= 2 * kLimbs; ++i) u[i] = 0;
#pragma GCC unroll 16
    for (int i = 0; i < kLimbs; ++i) {
      const Limb m = u[i];
      Limb add[kLimbs], take[kLimbs];
      if (kLimbs == 4) {
        // (p + 1) / 2^64 = 2^192 - 2^160 - 2^32 + 1
        const Limb low = Limb(m << (kBits / 2)), high = Limb(m >> (kBits / 2));
        add[0] = m, add[1] = 0, add[2] = 0, add[3] = m;
        take[0] = low, take[1] = high, take[2] = low, take[3] = high;
      } else {
        // (p + 1) / 2^32 = 2^224 - 2^192 - 2^64 + 2^32
#pragma GCC unroll 16
        for (int j = 0; j < kLimbs; ++j) add[j] = take[j] = 0;
        add[1] = m, add[kLimbs - 1] = m;
        take[2] = m, take[kLimbs - 2] = m;
      }
      // add first, then take: add - take is m (p + 1) / base, never negative, so the last
      // borrow is absorbed by the limb the carry went to.
      Limb carry = 0;
#pragma GCC unroll 16
      for (int j = 0; j < kLimbs; ++j) u[i + 1 + j] = addWithCarry(u[i + 1 + j], add[j], carry);
      Limb borrow = 0;
#pragma GCC unroll 16
      for (int j = 0; j < kLimbs; ++j) u[i + 1 + j] = subtractWithBorrow(u[i + 1 + j], take[j], borrow);
      u[i + 1 + kLimbs] = Limb(carry - borrow);
    }
    // r := high half of t + u / R (u / R is at most p), then below p.
    Limb sum[kLimbs];
    Wide c = 0;
#pragma GCC unroll 16
    for (int i = 0; i < kLimbs; ++i) {
      c += Wide(t[kLimbs + i]) + u[kLimbs + i];
      sum[i] = Limb(c);
      c >>= kBits;
    }
    c += u[2 * kLimbs];
    reduceOnce(r, sum, Limb(c));
  }

  // r := a * b / R mod p: the full product (product scanning), then the reduction.
  static void mul(Element& r, const Element& a, const Element& b) {
    Limb t[2 * kLimbs];
    Wide low = 0;
    Limb high = 0;
#pragma GCC unroll 16
    for (int k = 0; k < 2 * kLimbs - 1; ++k) {
      const int first = k < kLimbs ? 0 : k - kLimbs + 1;
      const int last = k < kLimbs ? k : kLimbs - 1;
#pragma GCC unroll 16
      for (int i = first; i <= last; ++i) {
        const Wide product = Wide(a.v[i]) * b.v[k - i];
        high += Limb(__builtin_add_overflow(low, product, &low));
      }
      t[k] = Limb(low);
      low = (low >> kBits) | (Wide(high) << kBits);
      high = 0;
    }
    t[2 * kLimbs - 1] = Limb(low);
    montgomeryReduce(r, t);
  }

  // r := a * a / R mod p: each cross product once, doubled, then the squares of the limbs.
  static void sqr(Element& r, const Element& a) {
    Limb t[2 * kLimbs];
    Wide low = 0;
    Limb high = 0;
#pragma GCC unroll 16
    for (int k = 0; k < 2 * kLimbs - 1; ++k) {
      const int first = k < kLimbs ? 0 : k - kLimbs + 1;
      const int last = k < kLimbs ? k : kLimbs - 1;
      Wide crossLow = 0;
      Limb crossHigh = 0;
      const int crossEnd = (k + 1) / 2 < last + 1 ? (k + 1) / 2 : last + 1;  // i < k - i
#pragma GCC unroll 16
      for (int i = first; i < crossEnd; ++i) {
        const Wide product = Wide(a.v[i]) * a.v[k - i];
        crossHigh += Limb(__builtin_add_overflow(crossLow, product, &crossLow));
      }
      const Wide twice = crossLow << 1;
      high += Limb(crossHigh << 1) | Limb(crossLow >> (2 * kBits - 1));
      high += Limb(__builtin_add_overflow(low, twice, &low));
      if ((k & 1) == 0) {
        const Wide square = Wide(a.v[k / 2]) * a.v[k / 2];
        high += Limb(__builtin_add_overflow(low, square, &low));
      }
      t[k] = Limb(low);
      low = (low >> kBits) | (Wide(high) << kBits);
      high = 0;
    }
    t[2 * kLimbs - 1] = Limb(low);
    montgomeryReduce(r, t);
  }

  static void add(Element& r, const Element& a, const Element& b) {
    Limb t[kLimbs];
    Limb carry = 0;
#pragma GCC unroll 16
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
#pragma GCC unroll 16
    for (int i = 0; i < kLimbs; ++i) {
      const Wide d = Wide(a.v[i]) - b.v[i] - borrow;
      t[i] = Limb(d);
      borrow = Limb(d >> kBits) & 1;
    }
    // A borrow out means a < b: add p back.
    const Limb mask = Limb(0) - borrow;
    Limb carry = 0;
#pragma GCC unroll 16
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
