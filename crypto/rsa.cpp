#include "rsa.h"

#include <cstring>

#include "CryptoWipe.h"
#include "common/KernelLog.h"

// Multiple-precision arithmetic on 32-bit digits (the exported NN_* interface) and the RSA public
// operation above it. Exponentiation with an odd modulus (every RSA modulus) runs on a Montgomery
// engine in the platform's native word (64-bit limbs where the compiler has a 128-bit product,
// 32-bit limbs on the 32-bit ARM terminals); the schoolbook NN_* path serves everything else.
// Nothing is allocated; every working array that held the input or a power of it is wiped, since
// the input of an enciphered-PIN operation is the plaintext PIN block.

namespace {

constexpr NN_DIGIT kMaxDigit = 0xFFFFFFFFu;

inline void assignZero(NN_DIGIT* a, unsigned digits) {
  for (unsigned i = 0; i < digits; ++i) a[i] = 0;
}

inline void assign(NN_DIGIT* a, const NN_DIGIT* b, unsigned digits) {
  for (unsigned i = 0; i < digits; ++i) a[i] = b[i];
}

inline unsigned digitBits(NN_DIGIT a) {
  unsigned bits = 0;
  while (a != 0) {
    ++bits;
    a >>= 1;
  }
  return bits;
}

// a := b + c * d, returns the carry digit.
NN_DIGIT addDigitMult(NN_DIGIT* a, const NN_DIGIT* b, NN_DIGIT c, const NN_DIGIT* d, unsigned digits) {
  uint64_t carry = 0;
  for (unsigned i = 0; i < digits; ++i) {
    uint64_t t = uint64_t(c) * d[i] + b[i] + carry;
    a[i] = static_cast<NN_DIGIT>(t);
    carry = t >> 32;
  }
  return static_cast<NN_DIGIT>(carry);
}

// a := b - c * d, returns the borrow digit.
NN_DIGIT subDigitMult(NN_DIGIT* a, const NN_DIGIT* b, NN_DIGIT c, const NN_DIGIT* d, unsigned digits) {
  uint64_t borrow = 0;
  for (unsigned i = 0; i < digits; ++i) {
    uint64_t p = uint64_t(c) * d[i] + borrow;
    NN_DIGIT low = static_cast<NN_DIGIT>(p);
    borrow = p >> 32;
    if (b[i] < low) ++borrow;
    a[i] = b[i] - low;
  }
  return static_cast<NN_DIGIT>(borrow);
}

// ---------------------------------------------------------------------------------------------
// Montgomery engine (odd moduli)

#if defined(__SIZEOF_INT128__)
typedef uint64_t Limb;
__extension__ typedef unsigned __int128 Wide;
#else
typedef uint32_t Limb;
typedef uint64_t Wide;
#endif

constexpr int kLimbBits = int(sizeof(Limb) * 8);
constexpr int kDigitsPerLimb = int(sizeof(Limb) / sizeof(NN_DIGIT));
constexpr int kMaxLimbs = (MAX_NN_DIGITS + kDigitsPerLimb - 1) / kDigitsPerLimb;
// Exponents up to this many bits use plain square-and-multiply (the EMV exponents 3 and 65537);
// longer ones a fixed window of four bits.
constexpr unsigned kBinaryExponentBits = 64;

inline int leadingZeros(Limb x) {
  if (sizeof(Limb) == sizeof(unsigned long long)) return __builtin_clzll(static_cast<unsigned long long>(x));
  return __builtin_clz(static_cast<unsigned int>(x));
}

// Three-limb accumulator of one column of the product-scanning loops.
struct Column {
  Wide low = 0;
  Limb high = 0;

  inline void mac(Limb a, Limb b) {
    const Wide p = Wide(a) * b;
    // The overflow test compiles to the carry flag of the addition itself (add, adc, adc).
    high += Limb(__builtin_add_overflow(low, p, &low));
  }
  inline void addTwice(const Column& c) {
    Wide twice = c.low << 1;
    Limb twiceHigh = Limb(c.high << 1) | Limb(c.low >> (2 * kLimbBits - 1));
    low += twice;
    high += twiceHigh + Limb(low < twice);
  }
  // Returns the lowest limb and moves the column on by one limb.
  inline Limb next() {
    Limb out = Limb(low);
    low = (low >> kLimbBits) | (Wide(high) << kLimbBits);
    high = 0;
    return out;
  }
};

struct MontWork {
  int k;                    // limbs of the modulus
  Limb n[kMaxLimbs];        // modulus
  Limb n0;                  // -n^-1 mod 2^kLimbBits
  Limb q[kMaxLimbs];        // reduction multiples of the current product
  Limb t[kMaxLimbs];        // unreduced result of the current product
  Limb square[2 * kMaxLimbs];  // full square before its reduction (32-bit limbs)
  Limb x[kMaxLimbs];        // base in Montgomery form
  Limb acc[kMaxLimbs];      // running power
  Limb window[16][kMaxLimbs];
  Limb un[2 * kMaxLimbs + 1];  // division: normalised dividend
  Limb vn[kMaxLimbs];          // division: normalised divisor
};

// -n0^-1 mod 2^kLimbBits by Newton's iteration (each step doubles the correct low bits).
Limb negativeInverse(Limb n0) {
  Limb inv = n0;  // correct to 3 bits for odd n0
  for (int i = 0; i < 6; ++i) inv *= Limb(2) - n0 * inv;
  return Limb(0) - inv;
}

// r := t - n when that is not negative (with top the limb above t), else t; without branching on it.
void reduceOnce(Limb* r, const Limb* t, Limb top, const MontWork& w) {
  Limb diff[kMaxLimbs];
  Limb borrow = 0;
  for (int j = 0; j < w.k; ++j) {
    Limb a = t[j], b = w.n[j];
    Limb d = a - b;
    Limb b1 = Limb(a < b);
    Limb d2 = d - borrow;
    Limb b2 = Limb(d < borrow);
    diff[j] = d2;
    borrow = b1 | b2;
  }
  // Keep the difference when t (with its top limb) is at least n.
  Limb keepDiff = Limb(0) - (Limb(top != 0) | Limb(borrow == 0));
  for (int j = 0; j < w.k; ++j) r[j] = (diff[j] & keepDiff) | (t[j] & ~keepDiff);
  crypto_wipe(diff, sizeof diff);
}

// r := a * b / R mod n (R = 2^(kLimbBits * k)); operands below n, r may be either of them.
// Product scanning with the reduction interleaved column by column (the "FIPS" method).
void montMul(Limb* r, const Limb* a, const Limb* b, MontWork& w) {
  const int k = w.k;
  const Limb* n = w.n;
  Limb* q = w.q;
  Column acc;
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < i; ++j) {
      acc.mac(a[j], b[i - j]);
      acc.mac(q[j], n[i - j]);
    }
    acc.mac(a[i], b[0]);
    q[i] = Limb(acc.low) * w.n0;
    acc.mac(q[i], n[0]);
    acc.next();  // the low limb is zero by the choice of q[i]
  }
  for (int i = k; i < 2 * k; ++i) {
    for (int j = i - k + 1; j < k; ++j) {
      acc.mac(a[j], b[i - j]);
      acc.mac(q[j], n[i - j]);
    }
    w.t[i - k] = acc.next();
  }
  reduceOnce(r, w.t, Limb(acc.low), w);
}

// r := a * a / R mod n for 32-bit limbs: the full square first (cross products once, doubled, then
// the squares of the limbs), then the reduction row by row. Every step of a row is one product
// plus two limbs, which fits the double limb exactly: on 32-bit ARM a single multiply-accumulate
// instruction (UMAAL), where the column sums of the 64-bit form need a third word and its carries.
// (high, low) := a * b + low + high, which never overflows the double limb.
inline void mulAddAdd(Limb a, Limb b, Limb& low, Limb& high) {
#if defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 7 && (defined(__ARM_ARCH_ISA_ARM) || defined(__thumb2__))
  // One instruction (UMAAL) on 32-bit ARM; the compiler does not form it from the C below.
  __asm__("umaal %0, %1, %2, %3" : "+r"(low), "+r"(high) : "r"(a), "r"(b));
#else
  const Wide c = Wide(a) * b + low + high;
  low = Limb(c);
  high = Limb(c >> kLimbBits);
#endif
}

void montSqrRows(Limb* r, const Limb* a, MontWork& w) {
  const int k = w.k;
  const Limb* n = w.n;
  Limb* t = w.square;
  for (int i = 0; i < 2 * k; ++i) t[i] = 0;
  for (int i = 0; i + 1 < k; ++i) {
    Limb carry = 0;
    const Limb ai = a[i];
    for (int j = i + 1; j < k; ++j) mulAddAdd(ai, a[j], t[i + j], carry);
    t[i + k] = carry;
  }
  Limb shifted = 0;
  for (int i = 0; i < 2 * k; ++i) {
    const Limb v = t[i];
    t[i] = Limb(v << 1) | shifted;
    shifted = Limb(v >> (kLimbBits - 1));
  }
  Wide c = 0;
  for (int i = 0; i < k; ++i) {
    const Wide sq = Wide(a[i]) * a[i];
    c += Limb(sq);
    c += t[2 * i];
    t[2 * i] = Limb(c);
    c >>= kLimbBits;
    c += Limb(sq >> kLimbBits);
    c += t[2 * i + 1];
    t[2 * i + 1] = Limb(c);
    c >>= kLimbBits;
  }
  Limb top = 0;
  for (int i = 0; i < k; ++i) {
    const Limb m = t[i] * w.n0;
    Limb carry = 0;
    for (int j = 0; j < k; ++j) mulAddAdd(m, n[j], t[i + j], carry);
    const Wide sum = Wide(t[i + k]) + carry + top;
    t[i + k] = Limb(sum);
    top = Limb(sum >> kLimbBits);
  }
  reduceOnce(r, t + k, top, w);
}

// r := a * a / R mod n; the cross products are summed once and doubled.
void montSqrColumns(Limb* r, const Limb* a, MontWork& w) {
  const int k = w.k;
  const Limb* n = w.n;
  Limb* q = w.q;
  Column acc;
  for (int i = 0; i < 2 * k - 1; ++i) {
    const int low = i < k ? 0 : i - k + 1;
    const int lastReduction = i < k ? i - 1 : k - 1;
    const int crossEnd = (i + 1) / 2;  // cross products a[j] * a[i - j] with j < i - j
    Column cross;
    const int bothEnd = crossEnd < lastReduction + 1 ? crossEnd : lastReduction + 1;
    int j = low;
    for (; j < bothEnd; ++j) {
      cross.mac(a[j], a[i - j]);
      acc.mac(q[j], n[i - j]);
    }
    for (; j < crossEnd; ++j) cross.mac(a[j], a[i - j]);
    for (; j <= lastReduction; ++j) acc.mac(q[j], n[i - j]);
    acc.addTwice(cross);
    if ((i & 1) == 0) acc.mac(a[i / 2], a[i / 2]);
    if (i < k) {
      q[i] = Limb(acc.low) * w.n0;
      acc.mac(q[i], n[0]);
      acc.next();
    } else {
      w.t[i - k] = acc.next();
    }
  }
  w.t[k - 1] = acc.next();
  reduceOnce(r, w.t, Limb(acc.low), w);
}

inline void montSqr(Limb* r, const Limb* a, MontWork& w) {
  if (kLimbBits == 32) {
    montSqrRows(r, a, w);
  } else {
    montSqrColumns(r, a, w);
  }
}

// r := a / R mod n: leaves the Montgomery form (a below n).
void montReduce(Limb* r, const Limb* a, MontWork& w) {
  const int k = w.k;
  const Limb* n = w.n;
  Limb* q = w.q;
  Column acc;
  for (int i = 0; i < k; ++i) {
    acc.mac(a[i], 1);
    for (int j = 0; j < i; ++j) acc.mac(q[j], n[i - j]);
    q[i] = Limb(acc.low) * w.n0;
    acc.mac(q[i], n[0]);
    acc.next();
  }
  for (int i = k; i < 2 * k; ++i) {
    for (int j = i - k + 1; j < k; ++j) acc.mac(q[j], n[i - j]);
    w.t[i - k] = acc.next();
  }
  reduceOnce(r, w.t, Limb(acc.low), w);
}

// r (n limbs) := u (m limbs, m >= n) mod v (n limbs, top limb not zero). Knuth's algorithm D
// (The Art of Computer Programming, vol. 2, 4.3.1).
void limbsMod(Limb* r, const Limb* u, int m, const Limb* v, int n, MontWork& w) {
  if (n == 1) {
    Wide rem = 0;
    for (int j = m - 1; j >= 0; --j) rem = ((rem << kLimbBits) | u[j]) % v[0];
    r[0] = Limb(rem);
    return;
  }
  Limb* un = w.un;
  Limb* vn = w.vn;
  const int s = leadingZeros(v[n - 1]);
  for (int i = n - 1; i > 0; --i) vn[i] = s ? Limb((v[i] << s) | (v[i - 1] >> (kLimbBits - s))) : v[i];
  vn[0] = Limb(v[0] << s);
  un[m] = s ? Limb(u[m - 1] >> (kLimbBits - s)) : 0;
  for (int i = m - 1; i > 0; --i) un[i] = s ? Limb((u[i] << s) | (u[i - 1] >> (kLimbBits - s))) : u[i];
  un[0] = Limb(u[0] << s);

  const Wide base = Wide(1) << kLimbBits;
  for (int j = m - n; j >= 0; --j) {
    Wide num = (Wide(un[j + n]) << kLimbBits) | un[j + n - 1];
    Wide qhat = num / vn[n - 1];
    Wide rhat = num - qhat * vn[n - 1];
    while (qhat >= base || qhat * vn[n - 2] > ((rhat << kLimbBits) | un[j + n - 2])) {
      --qhat;
      rhat += vn[n - 1];
      if (rhat >= base) break;
    }
    const Limb qd = Limb(qhat);
    Limb carry = 0, borrow = 0;
    for (int i = 0; i < n; ++i) {
      Wide p = Wide(qd) * vn[i] + carry;
      carry = Limb(p >> kLimbBits);
      Limb pl = Limb(p);
      Limb x = un[i + j];
      Limb d = x - pl;
      Limb b1 = Limb(x < pl);
      Limb d2 = d - borrow;
      Limb b2 = Limb(d < borrow);
      un[i + j] = d2;
      borrow = b1 + b2;
    }
    Limb x = un[j + n];
    Limb d = x - carry;
    Limb b1 = Limb(x < carry);
    Limb d2 = d - borrow;
    Limb b2 = Limb(d < borrow);
    un[j + n] = d2;
    if (b1 | b2) {  // qhat was one too large: add the divisor back
      Limb c = 0;
      for (int i = 0; i < n; ++i) {
        Wide sum = Wide(un[i + j]) + vn[i] + c;
        un[i + j] = Limb(sum);
        c = Limb(sum >> kLimbBits);
      }
      un[j + n] = Limb(un[j + n] + c);
    }
  }
  for (int i = 0; i < n; ++i) {
    r[i] = s ? Limb((un[i] >> s) | (un[i + 1] << (kLimbBits - s))) : un[i];
  }
}

void toLimbs(Limb* out, int k, const NN_DIGIT* in, unsigned digits) {
  for (int i = 0; i < k; ++i) {
    Limb limb = 0;
    for (int d = 0; d < kDigitsPerLimb; ++d) {
      unsigned idx = unsigned(i * kDigitsPerLimb + d);
      if (idx < digits) limb |= Limb(in[idx]) << (NN_DIGIT_BITS * d);
    }
    out[i] = limb;
  }
}

void fromLimbs(NN_DIGIT* out, unsigned digits, const Limb* in, int k) {
  for (unsigned idx = 0; idx < digits; ++idx) {
    int i = int(idx) / kDigitsPerLimb;
    int d = int(idx) % kDigitsPerLimb;
    out[idx] = i < k ? NN_DIGIT(in[i] >> (NN_DIGIT_BITS * d)) : 0;
  }
}

inline unsigned exponentBit(const NN_DIGIT* c, unsigned bit) { return (c[bit / 32] >> (bit % 32)) & 1u; }

inline unsigned exponentNibble(const NN_DIGIT* c, unsigned nibble) {
  return (c[nibble / 8] >> (4 * (nibble % 8))) & 0xFu;
}

// a := b ^ c mod d for an odd d of dDigits significant digits, b below d, c not zero (cDigits
// significant digits).
void montgomeryExp(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, unsigned cDigits, const NN_DIGIT* d,
                   unsigned dDigits) {
  MontWork w;
  const int k = int((dDigits + kDigitsPerLimb - 1) / kDigitsPerLimb);
  w.k = k;
  toLimbs(w.n, k, d, dDigits);
  w.n0 = negativeInverse(w.n[0]);

  // Base into Montgomery form: b * R mod n, dividing the shifted base by n.
  Limb shifted[2 * kMaxLimbs];
  for (int i = 0; i < k; ++i) shifted[i] = 0;
  toLimbs(shifted + k, k, b, dDigits);
  limbsMod(w.x, shifted, 2 * k, w.n, k, w);
  Limb plainBase[kMaxLimbs];
  std::memcpy(plainBase, shifted + k, sizeof(Limb) * k);
  crypto_wipe(shifted, sizeof shifted);

  const unsigned bits = NN_Bits(c, static_cast<unsigned short>(cDigits));
  bool montgomeryForm = true;
  if (bits <= kBinaryExponentBits) {
    std::memcpy(w.acc, w.x, sizeof(Limb) * k);
    for (int i = int(bits) - 2; i >= 0; --i) {
      montSqr(w.acc, w.acc, w);
      if (exponentBit(c, unsigned(i))) {
        // The last multiplication of an odd exponent takes the base as it is: its product leaves
        // the Montgomery form by itself, which saves the closing reduction.
        if (i == 0) {
          montMul(w.acc, w.acc, plainBase, w);
          montgomeryForm = false;
        } else {
          montMul(w.acc, w.acc, w.x, w);
        }
      }
    }
  } else {
    std::memcpy(w.window[1], w.x, sizeof(Limb) * k);
    for (int i = 2; i < 16; ++i) montMul(w.window[i], w.window[i - 1], w.x, w);
    const unsigned nibbles = (bits + 3) / 4;
    std::memcpy(w.acc, w.window[exponentNibble(c, nibbles - 1)], sizeof(Limb) * k);
    for (int i = int(nibbles) - 2; i >= 0; --i) {
      for (int s = 0; s < 4; ++s) montSqr(w.acc, w.acc, w);
      unsigned nib = exponentNibble(c, unsigned(i));
      if (nib != 0) montMul(w.acc, w.acc, w.window[nib], w);
    }
  }
  if (montgomeryForm) montReduce(w.acc, w.acc, w);
  fromLimbs(a, dDigits, w.acc, k);
  crypto_wipe(plainBase, sizeof plainBase);

  // Everything derived from the base; the modulus and its inverse are public.
  const size_t used = sizeof(Limb) * size_t(k);
  crypto_wipe(w.q, used);
  crypto_wipe(w.t, used);
  if (kLimbBits == 32) crypto_wipe(w.square, 2 * used);
  crypto_wipe(w.x, used);
  crypto_wipe(w.acc, used);
  if (bits > kBinaryExponentBits) {
    for (int i = 1; i < 16; ++i) crypto_wipe(w.window[i], used);
  }
  crypto_wipe(w.un, sizeof(Limb) * size_t(2 * k + 1));
}

// a := b ^ c mod d by a two-bit window over full products and divisions; any non-zero d.
void divisionExp(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, unsigned cDigits, const NN_DIGIT* d,
                 unsigned dDigits) {
  NN_DIGIT bPower[3][MAX_NN_DIGITS], t[MAX_NN_DIGITS];
  const unsigned short digits = static_cast<unsigned short>(dDigits);
  assign(bPower[0], b, dDigits);
  NN_ModMult(bPower[1], bPower[0], b, d, digits);
  NN_ModMult(bPower[2], bPower[1], b, d, digits);
  assignZero(t, dDigits);
  t[0] = 1;
  for (int i = int(cDigits) - 1; i >= 0; --i) {
    NN_DIGIT ci = c[i];
    unsigned ciBits = NN_DIGIT_BITS;
    if (i == int(cDigits) - 1) {
      while ((ci >> 30) == 0) {
        ci <<= 2;
        ciBits -= 2;
      }
    }
    for (unsigned j = 0; j < ciBits; j += 2, ci <<= 2) {
      NN_ModMult(t, t, t, d, digits);
      NN_ModMult(t, t, t, d, digits);
      unsigned s = ci >> 30;
      if (s != 0) NN_ModMult(t, t, bPower[s - 1], d, digits);
    }
  }
  assign(a, t, dDigits);
  crypto_wipe(bPower, sizeof bPower);
  crypto_wipe(t, sizeof t);
}

int significantLength(const unsigned char* bytes, int length) {
  int skip = 0;
  while (skip < length && bytes[skip] == 0) ++skip;
  return length - skip;
}

}  // namespace

extern "C" {

void NN_LoadBytes(NN_DIGIT* a, unsigned short digits, const unsigned char* b, int len) {
  unsigned i = 0;
  int j = len - 1;
  for (; i < digits && j >= 3; ++i, j -= 4) {  // whole digits
    a[i] = NN_DIGIT(b[j]) | NN_DIGIT(b[j - 1]) << 8 | NN_DIGIT(b[j - 2]) << 16 | NN_DIGIT(b[j - 3]) << 24;
  }
  if (i < digits && j >= 0) {  // the short digit at the front of the string
    NN_DIGIT t = 0;
    for (unsigned u = 0; j >= 0; --j, u += 8) t |= NN_DIGIT(b[j]) << u;
    a[i++] = t;
  }
  for (; i < digits; ++i) a[i] = 0;
}

void NN_StoreBytes(unsigned char* a, int len, const NN_DIGIT* b, unsigned short digits) {
  unsigned i = 0;
  int j = len - 1;
  for (; i < digits && j >= 3; ++i, j -= 4) {
    const NN_DIGIT t = b[i];
    a[j] = static_cast<unsigned char>(t);
    a[j - 1] = static_cast<unsigned char>(t >> 8);
    a[j - 2] = static_cast<unsigned char>(t >> 16);
    a[j - 3] = static_cast<unsigned char>(t >> 24);
  }
  if (i < digits && j >= 0) {
    const NN_DIGIT t = b[i];
    for (unsigned u = 0; j >= 0 && u < NN_DIGIT_BITS; --j, u += 8) a[j] = static_cast<unsigned char>(t >> u);
  }
  for (; j >= 0; --j) a[j] = 0;
}

int NN_Cmp(const NN_DIGIT* a, const NN_DIGIT* b, unsigned short digits) {
  for (int i = int(digits) - 1; i >= 0; --i) {
    if (a[i] > b[i]) return 1;
    if (a[i] < b[i]) return -1;
  }
  return 0;
}

unsigned short NN_Digits(const NN_DIGIT* a, unsigned short digits) {
  int i = int(digits) - 1;
  while (i >= 0 && a[i] == 0) --i;
  return static_cast<unsigned short>(i + 1);
}

int NN_Zero(const NN_DIGIT* a, unsigned short digits) { return NN_Digits(a, digits) == 0 ? 1 : 0; }

unsigned int NN_Bits(const NN_DIGIT* a, unsigned short digits) {
  unsigned short used = NN_Digits(a, digits);
  if (used == 0) return 0;
  return (used - 1u) * NN_DIGIT_BITS + digitBits(a[used - 1]);
}

NN_DIGIT NN_Add(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, unsigned short digits) {
  uint64_t carry = 0;
  for (unsigned i = 0; i < digits; ++i) {
    uint64_t t = uint64_t(b[i]) + c[i] + carry;
    a[i] = static_cast<NN_DIGIT>(t);
    carry = t >> 32;
  }
  return static_cast<NN_DIGIT>(carry);
}

NN_DIGIT NN_Sub(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, unsigned short digits) {
  NN_DIGIT borrow = 0;
  for (unsigned i = 0; i < digits; ++i) {
    NN_DIGIT bi = b[i], ci = c[i];
    NN_DIGIT d = bi - ci;
    NN_DIGIT b1 = bi < ci;
    NN_DIGIT d2 = d - borrow;
    NN_DIGIT b2 = d < borrow;
    a[i] = d2;
    borrow = b1 | b2;
  }
  return borrow;
}

NN_DIGIT NN_LShift(NN_DIGIT* a, const NN_DIGIT* b, unsigned int bits, unsigned short digits) {
  if (bits >= NN_DIGIT_BITS) return 0;
  NN_DIGIT carry = 0;
  for (unsigned i = 0; i < digits; ++i) {
    NN_DIGIT bi = b[i];
    a[i] = (bi << bits) | carry;
    carry = bits ? bi >> (NN_DIGIT_BITS - bits) : 0;
  }
  return carry;
}

NN_DIGIT NN_RShift(NN_DIGIT* a, const NN_DIGIT* b, unsigned int bits, unsigned short digits) {
  if (bits >= NN_DIGIT_BITS) return 0;
  NN_DIGIT carry = 0;
  for (int i = int(digits) - 1; i >= 0; --i) {
    NN_DIGIT bi = b[i];
    a[i] = (bi >> bits) | carry;
    carry = bits ? bi << (NN_DIGIT_BITS - bits) : 0;
  }
  return carry;
}

void NN_DigitMult(NN_DIGIT a[2], NN_DIGIT b, NN_DIGIT c) {
  uint64_t t = uint64_t(b) * c;
  a[0] = static_cast<NN_DIGIT>(t);
  a[1] = static_cast<NN_DIGIT>(t >> 32);
}

void NN_DigitDiv(NN_DIGIT* a, const NN_DIGIT b[2], NN_DIGIT c) {
  // The quotient fits one digit only while the high digit is below the divisor.
  if (b[1] >= c) {
    *a = kMaxDigit;
    return;
  }
  uint64_t dividend = (uint64_t(b[1]) << 32) | b[0];
  *a = static_cast<NN_DIGIT>(dividend / c);
}

void NN_Mult(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, unsigned short digits) {
  if (digits > MAX_NN_DIGITS) return;
  NN_DIGIT t[2 * MAX_NN_DIGITS];
  assignZero(t, 2u * digits);
  unsigned bDigits = NN_Digits(b, digits);
  unsigned cDigits = NN_Digits(c, digits);
  for (unsigned i = 0; i < bDigits; ++i) t[i + cDigits] += addDigitMult(&t[i], &t[i], b[i], c, cDigits);
  assign(a, t, 2u * digits);
  crypto_wipe(t, sizeof t);
}

// Schoolbook division in base 2^32 (Knuth 4.3.1): the divisor is normalised so that its top digit
// has bit 31 set, each quotient digit is estimated from the top digit plus one and corrected upward.
void NN_Div(NN_DIGIT* a, NN_DIGIT* b, const NN_DIGIT* c, unsigned short cDigits, const NN_DIGIT* d,
            unsigned short dDigits) {
  if (cDigits > 2 * MAX_NN_DIGITS || dDigits > MAX_NN_DIGITS) return;
  const unsigned ddDigits = NN_Digits(d, dDigits);
  if (ddDigits == 0) return;

  NN_DIGIT cc[2 * MAX_NN_DIGITS + 1], dd[MAX_NN_DIGITS];
  const unsigned shift = NN_DIGIT_BITS - digitBits(d[ddDigits - 1]);
  assignZero(cc, ddDigits);
  cc[cDigits] = NN_LShift(cc, c, shift, cDigits);
  NN_LShift(dd, d, shift, static_cast<unsigned short>(ddDigits));
  const NN_DIGIT top = dd[ddDigits - 1];

  assignZero(a, cDigits);
  for (int i = int(cDigits) - int(ddDigits); i >= 0; --i) {
    NN_DIGIT ai;
    if (top == kMaxDigit) {
      ai = cc[i + ddDigits];
    } else {
      NN_DigitDiv(&ai, &cc[i + ddDigits - 1], top + 1);
    }
    cc[i + ddDigits] -= subDigitMult(&cc[i], &cc[i], ai, dd, ddDigits);
    while (cc[i + ddDigits] != 0 || NN_Cmp(&cc[i], dd, static_cast<unsigned short>(ddDigits)) >= 0) {
      ++ai;
      cc[i + ddDigits] -= NN_Sub(&cc[i], &cc[i], dd, static_cast<unsigned short>(ddDigits));
    }
    a[i] = ai;
  }
  assignZero(b, dDigits);
  NN_RShift(b, cc, shift, static_cast<unsigned short>(ddDigits));
  crypto_wipe(cc, sizeof cc);
  crypto_wipe(dd, sizeof dd);
}

void NN_Mod(NN_DIGIT* a, const NN_DIGIT* b, unsigned short bDigits, const NN_DIGIT* c, unsigned short cDigits) {
  if (bDigits > 2 * MAX_NN_DIGITS) return;
  NN_DIGIT t[2 * MAX_NN_DIGITS];
  NN_Div(t, a, b, bDigits, c, cDigits);
  crypto_wipe(t, sizeof t);
}

void NN_ModMult(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, const NN_DIGIT* d, unsigned short digits) {
  if (digits > MAX_NN_DIGITS) return;
  NN_DIGIT t[2 * MAX_NN_DIGITS];
  NN_Mult(t, b, c, digits);
  NN_Mod(a, t, static_cast<unsigned short>(2 * digits), d, digits);
  crypto_wipe(t, sizeof t);
}

void NN_ModExp(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, unsigned short cDigits, const NN_DIGIT* d,
               unsigned short dDigits) {
  if (cDigits > MAX_NN_DIGITS || dDigits > MAX_NN_DIGITS) return;
  const unsigned nDigits = NN_Digits(d, dDigits);
  if (nDigits == 0) return;
  const unsigned eDigits = NN_Digits(c, cDigits);

  NN_DIGIT base[MAX_NN_DIGITS], result[MAX_NN_DIGITS];
  assignZero(result, MAX_NN_DIGITS);
  if (NN_Cmp(b, d, dDigits) >= 0) {
    NN_Mod(base, b, dDigits, d, static_cast<unsigned short>(nDigits));
  } else {
    assign(base, b, nDigits);
  }

  if (eDigits == 0) {
    result[0] = (nDigits == 1 && d[0] == 1) ? 0 : 1;  // b^0 = 1, reduced
  } else if (d[0] & 1u) {
    montgomeryExp(result, base, c, eDigits, d, nDigits);
  } else {
    divisionExp(result, base, c, eDigits, d, nDigits);
  }
  assign(a, result, dDigits);
  crypto_wipe(base, sizeof base);
  crypto_wipe(result, sizeof result);
}

// Extended Euclid kept to non-negative numbers by tracking the sign of u1 apart.
void NN_ModInv(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, unsigned short digits) {
  if (digits > MAX_NN_DIGITS) return;
  NN_DIGIT q[MAX_NN_DIGITS], t1[MAX_NN_DIGITS], t3[MAX_NN_DIGITS], u1[MAX_NN_DIGITS], u3[MAX_NN_DIGITS],
      v1[MAX_NN_DIGITS], v3[MAX_NN_DIGITS], w[2 * MAX_NN_DIGITS];
  int u1Sign = 1;
  assignZero(u1, digits);
  if (digits > 0) u1[0] = 1;
  assignZero(v1, digits);
  assign(u3, b, digits);
  assign(v3, c, digits);
  while (!NN_Zero(v3, digits)) {
    NN_Div(q, t3, u3, digits, v3, digits);
    NN_Mult(w, q, v1, digits);
    NN_Add(t1, u1, w, digits);
    assign(u1, v1, digits);
    assign(v1, t1, digits);
    assign(u3, v3, digits);
    assign(v3, t3, digits);
    u1Sign = -u1Sign;
  }
  // u3 is now gcd(b, c): without an inverse the result is 0.
  const bool coprime = NN_Digits(u3, digits) == 1 && u3[0] == 1;
  if (!coprime) {
    assignZero(a, digits);
  } else if (u1Sign < 0) {
    NN_Sub(a, c, u1, digits);
  } else {
    assign(a, u1, digits);
  }
  crypto_wipe(u1, sizeof u1);
  crypto_wipe(v1, sizeof v1);
  crypto_wipe(t1, sizeof t1);
  crypto_wipe(w, sizeof w);
}

void NN_Gcd(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, unsigned short digits) {
  if (digits > MAX_NN_DIGITS) return;
  NN_DIGIT g[MAX_NN_DIGITS], h[MAX_NN_DIGITS], t[MAX_NN_DIGITS];
  assign(g, b, digits);
  assign(h, c, digits);
  while (!NN_Zero(h, digits)) {
    NN_Mod(t, g, digits, h, digits);
    assign(g, h, digits);
    assign(h, t, digits);
  }
  assign(a, g, digits);
}

int RSAPublicOp(const unsigned char* modulus, int modulusLength, const unsigned char* exponent,
                int exponentLength, const unsigned char* input, int inputLength, unsigned char* output) {
  if (modulusLength < 0 || exponentLength < 0 || inputLength < 0) return RSA_RESULT_INPUT_TOO_LONG;
  if (inputLength > modulusLength) return RSA_RESULT_INPUT_TOO_LONG;

  // Numbers are taken by their significant bytes, so a modulus (or input) with leading zero bytes
  // is computed exactly and nothing is ever cut off to fit the working size.
  const int modulusBytes = significantLength(modulus, modulusLength);
  const int exponentBytes = significantLength(exponent, exponentLength);
  const int inputBytes = significantLength(input, inputLength);
  if (modulusBytes > MAX_RSA_MODULUS_LEN || exponentBytes > MAX_RSA_MODULUS_LEN) {
    return RSA_RESULT_INPUT_TOO_LONG;
  }
  if (inputBytes > modulusBytes) return RSA_RESULT_INPUT_NOT_BELOW_MODULUS;

  NN_DIGIT n[MAX_NN_DIGITS], e[MAX_NN_DIGITS], x[MAX_NN_DIGITS], y[MAX_NN_DIGITS];
  NN_LoadBytes(x, MAX_NN_DIGITS, input + (inputLength - inputBytes), inputBytes);
  NN_LoadBytes(n, MAX_NN_DIGITS, modulus + (modulusLength - modulusBytes), modulusBytes);
  NN_LoadBytes(e, MAX_NN_DIGITS, exponent + (exponentLength - exponentBytes), exponentBytes);
  const unsigned short nDigits = NN_Digits(n, MAX_NN_DIGITS);
  const unsigned short eDigits = NN_Digits(e, MAX_NN_DIGITS);

  // The whole input is compared, not only as many digits as the modulus has.
  if (NN_Cmp(x, n, MAX_NN_DIGITS) >= 0) {
    crypto_wipe(x, sizeof x);
    return RSA_RESULT_INPUT_NOT_BELOW_MODULUS;
  }
  assignZero(y, MAX_NN_DIGITS);
  NN_ModExp(y, x, e, eDigits, n, nDigits);
  NN_StoreBytes(output, inputLength, y, nDigits);
  crypto_wipe(x, sizeof x);
  crypto_wipe(y, sizeof y);
  return RSA_RESULT_DONE;
}

int RSARecover(const unsigned char* modulus, int modulusLength, const unsigned char* exponent,
               int exponentLength, const unsigned char* input, int inputLength, unsigned char* output) {
  emv_log("RSARecover, modulLen[%d], exponetLen[%d], pucInLen[%d]", modulusLength, exponentLength, inputLength);
  return RSAPublicOp(modulus, modulusLength, exponent, exponentLength, input, inputLength, output);
}

}  // extern "C"
