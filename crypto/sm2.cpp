/*
 * Verifies SM2 signatures over a fixed 256-bit curve and offers plain affine point addition and
 * multiplication beside it. A verification checks its input ranges, hashes identity, curve
 * constants, key and message into e, combines signature and key into one curve point, and compares
 * a value derived from that point's x with r. The fast path turns both scalars into signed digits,
 * looks up odd multiples in two tables and works on Montgomery values, converting back only at the
 * end. The affine path works on ordinary integers and inverts at each step. Big integers live in
 * scoped sets, so an early return on a library error still releases them.
 */
#include "sm2.h"

#include <cstring>

#include "CryptoWipe.h"
#include "sm3.h"

// SM2VerifySign computes [s]G + [t]P in one pass over both scalars (interleaved width-w NAF:
// a table of odd multiples of G fixed below, one of P built per call) in Jacobian coordinates with
// Montgomery multiplication, so that a verification needs a single inversion. Ecc_points_mul and
// Two_points_add are the plain affine forms of the same arithmetic.

namespace {

// Leaves the enclosing function with the library's error code. The do/while wrapper makes it a
// single statement, so it can stand under an if without braces, as in CurveArithmetic::add and
// sub.
#define TRY(expr)                              \
  do {                                         \
    const mp_err tryResult_ = (expr);          \
    if (tryResult_ != MP_OKAY) return tryResult_; \
  } while (0)

// The values index the rows of kCurve, so both must keep the same order. The hash in Get_E takes
// the constants in a different order and therefore names each one.
enum CurveConstant { kGx, kGy, kA, kB, kP, kN };

// The recommended curve of GM/T 0003.5-2012, big-endian, in the order Gx, Gy, a, b, p, n.
const unsigned char kCurve[6][32] = {
    {0x32, 0xC4, 0xAE, 0x2C, 0x1F, 0x19, 0x81, 0x19, 0x5F, 0x99, 0x04, 0x46, 0x6A, 0x39, 0xC9, 0x94,
     0x8F, 0xE3, 0x0B, 0xBF, 0xF2, 0x66, 0x0B, 0xE1, 0x71, 0x5A, 0x45, 0x89, 0x33, 0x4C, 0x74, 0xC7},
    {0xBC, 0x37, 0x36, 0xA2, 0xF4, 0xF6, 0x77, 0x9C, 0x59, 0xBD, 0xCE, 0xE3, 0x6B, 0x69, 0x21, 0x53,
     0xD0, 0xA9, 0x87, 0x7C, 0xC6, 0x2A, 0x47, 0x40, 0x02, 0xDF, 0x32, 0xE5, 0x21, 0x39, 0xF0, 0xA0},
    {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
     0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC},
    {0x28, 0xE9, 0xFA, 0x9E, 0x9D, 0x9F, 0x5E, 0x34, 0x4D, 0x5A, 0x9E, 0x4B, 0xCF, 0x65, 0x09, 0xA7,
     0xF3, 0x97, 0x89, 0xF5, 0x15, 0xAB, 0x8F, 0x92, 0xDD, 0xBC, 0xBD, 0x41, 0x4D, 0x94, 0x0E, 0x93},
    {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
     0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
     0x72, 0x03, 0xDF, 0x6B, 0x21, 0xC6, 0x05, 0x2B, 0x53, 0xBB, 0xF4, 0x09, 0x39, 0xD5, 0x41, 0x23}};

// Window widths of the NAF digits: G's table is fixed, P's is built for every verification.
constexpr int kGWindow = 6;
// Digits of width w are odd and at most 2^(w-1) - 1 in size: 31 for G, 15 for P. A negative digit
// uses the same entry with y negated, so 2^(w-2) entries are enough, 16 and 8. Widening kGWindow
// also needs more rows in kGMultiples, since rows without an initializer would be zero.
constexpr int kPWindow = 5;
constexpr int kGTableSize = 1 << (kGWindow - 2);  // odd multiples 1G, 3G, ..., 31G
constexpr int kPTableSize = 1 << (kPWindow - 2);  // 1P, 3P, ..., 15P
// The recoding can carry past the top bit, so a 256-bit scalar may give 257 digits, one more than
// its bits.
constexpr int kMaxNafDigits = 258;

// Affine odd multiples (2i + 1)G, x then y.
const unsigned char kGMultiples[kGTableSize][2][32] = {
    // 1G
    {{0x32, 0xC4, 0xAE, 0x2C, 0x1F, 0x19, 0x81, 0x19, 0x5F, 0x99, 0x04, 0x46, 0x6A, 0x39, 0xC9, 0x94,
      0x8F, 0xE3, 0x0B, 0xBF, 0xF2, 0x66, 0x0B, 0xE1, 0x71, 0x5A, 0x45, 0x89, 0x33, 0x4C, 0x74, 0xC7},
     {0xBC, 0x37, 0x36, 0xA2, 0xF4, 0xF6, 0x77, 0x9C, 0x59, 0xBD, 0xCE, 0xE3, 0x6B, 0x69, 0x21, 0x53,
      0xD0, 0xA9, 0x87, 0x7C, 0xC6, 0x2A, 0x47, 0x40, 0x02, 0xDF, 0x32, 0xE5, 0x21, 0x39, 0xF0, 0xA0}},
    // 3G
    {{0xA9, 0x7F, 0x7C, 0xD4, 0xB3, 0xC9, 0x93, 0xB4, 0xBE, 0x2D, 0xAA, 0x8C, 0xDB, 0x41, 0xE2, 0x4C,
      0xA1, 0x3F, 0x6B, 0xD9, 0x45, 0x30, 0x22, 0x44, 0xE2, 0x69, 0x18, 0xF1, 0xD0, 0x50, 0x9E, 0xBF},
     {0x53, 0x0B, 0x5D, 0xD8, 0x8C, 0x68, 0x8E, 0xF5, 0xCC, 0xC5, 0xCE, 0xC0, 0x8A, 0x72, 0x15, 0x0F,
      0x7C, 0x40, 0x0E, 0xE5, 0xCD, 0x04, 0x52, 0x92, 0xAA, 0xAC, 0xDD, 0x03, 0x74, 0x58, 0xF6, 0xE6}},
    // 5G
    {{0xC7, 0x49, 0x06, 0x16, 0x68, 0x65, 0x2E, 0x26, 0x04, 0x0E, 0x00, 0x8F, 0xDD, 0x5E, 0xB7, 0x7A,
      0x34, 0x4A, 0x41, 0x7B, 0x7F, 0xCE, 0x19, 0xDB, 0xA5, 0x75, 0xDA, 0x57, 0xCC, 0x37, 0x2A, 0x9E},
     {0xF2, 0xDF, 0x5D, 0xB2, 0xD1, 0x44, 0xE9, 0x45, 0x45, 0x04, 0xC6, 0x22, 0xB5, 0x1C, 0xF3, 0x8F,
      0x50, 0x06, 0x20, 0x6E, 0xB5, 0x79, 0xFF, 0x7D, 0xA6, 0x97, 0x6E, 0xFF, 0x5F, 0xBE, 0x64, 0x80}},
    // 7G
    {{0xDD, 0xF0, 0x92, 0x55, 0x54, 0x09, 0xC1, 0x9D, 0xFD, 0xBE, 0x86, 0xA7, 0x5C, 0x13, 0x99, 0x06,
      0xA8, 0x01, 0x98, 0x33, 0x77, 0x44, 0xEE, 0x78, 0xCD, 0x27, 0xE3, 0x84, 0xD9, 0xFC, 0xAF, 0x15},
     {0x84, 0x7D, 0x18, 0xFF, 0xB3, 0x8E, 0x87, 0x06, 0x5C, 0xD6, 0xB6, 0xE9, 0xC1, 0x2D, 0x29, 0x22,
      0x03, 0x79, 0x37, 0x70, 0x7D, 0x6A, 0x49, 0xA2, 0x22, 0x3B, 0x94, 0x96, 0x57, 0xE5, 0x2B, 0xC1}},
    // 9G
    {{0xA2, 0x72, 0x33, 0xF3, 0xA5, 0x95, 0x95, 0x08, 0x0B, 0x4A, 0x24, 0x44, 0xA4, 0x6A, 0x74, 0xC5,
      0xFE, 0x8D, 0x59, 0xCB, 0x43, 0x61, 0x9E, 0x4F, 0x17, 0x34, 0x72, 0xA5, 0x8C, 0xCA, 0x24, 0x7E},
     {0x37, 0x9E, 0x72, 0xF6, 0x37, 0x22, 0xC9, 0x24, 0x76, 0x8F, 0x76, 0x89, 0xB2, 0x10, 0xF4, 0x5F,
      0xC3, 0xA8, 0x43, 0x31, 0x40, 0xD1, 0xEB, 0xCA, 0x85, 0x22, 0x79, 0x40, 0x92, 0x2C, 0x02, 0xE9}},
    // 11G
    {{0x04, 0xB3, 0xCB, 0x10, 0xC9, 0xC6, 0xD8, 0xE2, 0x7C, 0x1A, 0xAB, 0x77, 0x0F, 0x67, 0xF5, 0x43,
      0x12, 0x5D, 0xCD, 0xD5, 0x89, 0xC2, 0xFF, 0x82, 0x66, 0x8C, 0x74, 0xD7, 0x8C, 0xE2, 0x0A, 0xCE},
     {0x63, 0x51, 0x63, 0x55, 0x28, 0x7E, 0x39, 0xFE, 0x49, 0x18, 0xE5, 0xC0, 0x2E, 0x2B, 0x0B, 0x93,
      0x0C, 0x94, 0x81, 0x6E, 0x63, 0xC4, 0xBC, 0x72, 0x73, 0x9A, 0x8F, 0xD8, 0x05, 0x17, 0x4A, 0x4B}},
    // 13G
    {{0x95, 0x20, 0x72, 0xD6, 0xFF, 0x9C, 0x65, 0xBD, 0xFA, 0x80, 0x45, 0x13, 0x27, 0x5F, 0x58, 0xAA,
      0x7B, 0xEA, 0x65, 0xC6, 0x42, 0x1E, 0x18, 0x9E, 0x2B, 0x83, 0x4F, 0x1D, 0x50, 0x9B, 0x9C, 0xD0},
     {0xE6, 0xBB, 0x98, 0x04, 0x45, 0x8B, 0xB7, 0x0F, 0x1A, 0x47, 0x3F, 0x8D, 0x97, 0x48, 0xF2, 0x38,
      0x58, 0xD1, 0x43, 0x4A, 0xE9, 0x34, 0xBA, 0x75, 0x03, 0x89, 0x1E, 0x10, 0x5E, 0x00, 0x9B, 0x00}},
    // 15G
    {{0xF7, 0x3B, 0x83, 0x9F, 0x13, 0x91, 0x2C, 0x1A, 0x32, 0x91, 0x67, 0x6C, 0x38, 0xD3, 0x93, 0x24,
      0x3B, 0x42, 0x4F, 0x35, 0xF0, 0xEC, 0xCE, 0x4C, 0x46, 0x1B, 0x1B, 0xBC, 0xB8, 0x0F, 0x82, 0x9C},
     {0x32, 0xEC, 0x77, 0x22, 0x69, 0x5D, 0xC7, 0xCF, 0x5E, 0xE9, 0xFA, 0xB9, 0x85, 0xC1, 0x24, 0x55,
      0xDC, 0x2E, 0x78, 0x8F, 0xB1, 0x70, 0xAA, 0x14, 0x4C, 0x35, 0x33, 0x77, 0x1D, 0xB0, 0x95, 0x5E}},
    // 17G
    {{0xDD, 0x18, 0xAA, 0x4A, 0xEC, 0x26, 0xEA, 0xC4, 0x1C, 0x99, 0x3F, 0x01, 0x11, 0x5C, 0x57, 0xF7,
      0xBF, 0x51, 0x13, 0xAB, 0x85, 0xB5, 0xED, 0x44, 0x36, 0x96, 0x9F, 0x8B, 0x77, 0x12, 0x5E, 0x6A},
     {0x16, 0x1E, 0x58, 0x51, 0x96, 0x9D, 0xA8, 0x22, 0x33, 0x61, 0x49, 0x3F, 0x76, 0xFA, 0xC5, 0x0F,
      0x6C, 0xCE, 0x60, 0x01, 0xD7, 0xC0, 0xB8, 0x53, 0xE0, 0x18, 0x0D, 0x54, 0xD4, 0xAE, 0x22, 0x21}},
    // 19G
    {{0xA6, 0x8B, 0x2E, 0xC4, 0x9D, 0x19, 0x21, 0xD0, 0xE2, 0xE0, 0x58, 0x6B, 0xB5, 0xDC, 0x94, 0x19,
      0xF7, 0xC9, 0x6C, 0x55, 0x94, 0x0A, 0x47, 0x26, 0x13, 0x23, 0xF2, 0x52, 0xE4, 0x93, 0x95, 0x2A},
     {0x96, 0xF3, 0x61, 0xA2, 0x3B, 0x3D, 0xEB, 0x99, 0x93, 0x3E, 0xF4, 0x42, 0xFC, 0xA7, 0xA7, 0x34,
      0xB9, 0x5F, 0x2D, 0xE6, 0x92, 0x00, 0x26, 0x9E, 0xFD, 0x45, 0x20, 0xA6, 0x3F, 0x5C, 0xC5, 0x85}},
    // 21G
    {{0x64, 0x07, 0xBE, 0x63, 0x9B, 0xC5, 0xB7, 0x38, 0x13, 0x7C, 0xBF, 0x4E, 0x8A, 0xA5, 0x05, 0x35,
      0x5B, 0x55, 0x1C, 0x86, 0xA8, 0x97, 0x69, 0x33, 0xE1, 0xDE, 0x5F, 0x10, 0x09, 0x50, 0xC8, 0xAB},
     {0x14, 0x1C, 0xAE, 0xE6, 0x12, 0xE7, 0xAB, 0x07, 0x12, 0xA9, 0x42, 0x3F, 0xD8, 0x0D, 0xEA, 0x54,
      0x60, 0xFC, 0xFD, 0x98, 0x8F, 0xFF, 0x6D, 0xEC, 0xF9, 0x45, 0x32, 0x11, 0x48, 0xE9, 0x03, 0x44}},
    // 23G
    {{0xAC, 0x8D, 0xF6, 0x77, 0x29, 0x9E, 0x82, 0x88, 0x15, 0xC0, 0x7A, 0x8C, 0x04, 0x22, 0x6F, 0xE3,
      0xBB, 0x57, 0x0A, 0x9F, 0x43, 0x0E, 0xA7, 0xF6, 0x4D, 0xBB, 0x2F, 0xCD, 0x06, 0x9D, 0x45, 0xDB},
     {0xAE, 0xF8, 0x2C, 0xF3, 0x61, 0xDB, 0x1C, 0x71, 0x30, 0xC4, 0x3B, 0xE6, 0x9B, 0x23, 0xCC, 0x14,
      0x0E, 0x9B, 0x96, 0x43, 0xD7, 0x66, 0xDA, 0x33, 0x7B, 0xD8, 0xB7, 0xC8, 0x47, 0x71, 0x8C, 0xE5}},
    // 25G
    {{0x17, 0x8D, 0x1F, 0x6B, 0xD5, 0x84, 0xAF, 0xCC, 0xCE, 0x15, 0x64, 0xC3, 0xDF, 0x7D, 0x67, 0xEA,
      0x7E, 0x85, 0x81, 0xFB, 0xBC, 0xF5, 0xDE, 0x01, 0x02, 0x63, 0xB2, 0x0D, 0x53, 0x9E, 0x41, 0x39},
     {0xF5, 0x75, 0xF3, 0x4E, 0x5F, 0x6C, 0x63, 0xC6, 0x53, 0xDA, 0x45, 0xCE, 0xC1, 0xCA, 0xAD, 0xA1,
      0x70, 0x21, 0xAA, 0xFC, 0x29, 0xAC, 0x8E, 0x86, 0x9B, 0x49, 0x9A, 0x7D, 0xA7, 0x82, 0x0B, 0xF9}},
    // 27G
    {{0xEC, 0x6F, 0x34, 0xCE, 0xAC, 0xAA, 0x73, 0xA0, 0xD7, 0xA1, 0xF1, 0x69, 0x47, 0x5B, 0x4D, 0xDF,
      0x02, 0xA8, 0x5A, 0x74, 0x10, 0x75, 0x45, 0x29, 0xCE, 0x37, 0xE8, 0x4F, 0xC9, 0x54, 0x1B, 0x4B},
     {0x3C, 0x85, 0xCF, 0x62, 0xA7, 0x44, 0x81, 0x7E, 0x6F, 0x25, 0x1C, 0x63, 0xFB, 0xBD, 0x29, 0x27,
      0xE6, 0x07, 0xF3, 0x3B, 0xE2, 0x01, 0x35, 0xEA, 0x73, 0x30, 0x6A, 0x0F, 0xF0, 0x48, 0x58, 0x72}},
    // 29G
    {{0x28, 0x22, 0x1C, 0x36, 0x39, 0x8C, 0x4C, 0x3A, 0x62, 0x57, 0x73, 0xCA, 0xE6, 0x9B, 0xBE, 0x05,
      0xC9, 0x81, 0x6B, 0xE0, 0x68, 0xBE, 0x66, 0xDB, 0x9D, 0xD4, 0xEF, 0x42, 0x16, 0x35, 0xB9, 0xDC},
     {0x3B, 0x4D, 0x17, 0x2D, 0x69, 0x63, 0x51, 0x0B, 0xAB, 0x20, 0x12, 0xC4, 0x16, 0x27, 0xCD, 0x81,
      0x64, 0xC7, 0x7A, 0x81, 0x85, 0x8D, 0x4C, 0xA1, 0x29, 0x95, 0x22, 0x5E, 0x66, 0xB1, 0x62, 0xBA}},
    // 31G
    {{0x08, 0xDA, 0xAE, 0x84, 0x0B, 0x2A, 0x43, 0xEB, 0xD6, 0xB4, 0x82, 0x59, 0xB6, 0x9E, 0x85, 0x30,
      0x27, 0xD0, 0x53, 0xC0, 0xF1, 0x50, 0xFE, 0x10, 0xAC, 0x99, 0x5C, 0x50, 0x66, 0xBD, 0xAA, 0xA5},
     {0x80, 0xCC, 0x0A, 0x98, 0x04, 0x95, 0xAF, 0x87, 0xC1, 0xB8, 0xE5, 0x81, 0x50, 0xDA, 0x66, 0x2D,
      0xF7, 0xDC, 0x31, 0x05, 0x60, 0xBB, 0xE8, 0x3A, 0x24, 0x58, 0xB9, 0xE3, 0xC7, 0x3B, 0xF6, 0x57}},
};

// A fixed set of LibTomMath integers, released (and cleared) when the set goes out of scope.
template <int N>
class MpSet {
 public:
  // Stops at the first failed mp_init with count_ equal to the number of integers that were
  // initialized, so the destructor clears exactly those. A constructor has no return value, so the
  // user must check status() before touching an element.
  MpSet() {
    for (; count_ < N; ++count_) {
      status_ = mp_init(&v_[count_]);
      if (status_ != MP_OKAY) break;
    }
  }
  ~MpSet() {
    for (int i = 0; i < count_; ++i) mp_clear(&v_[i]);
  }
  MpSet(const MpSet&) = delete;
  MpSet& operator=(const MpSet&) = delete;
  mp_err status() const { return status_; }
  mp_int* operator[](int i) { return &v_[i]; }

 private:
  mp_int v_[N];
  int count_ = 0;
  mp_err status_ = MP_OKAY;
};

// The pointers are borrowed from an MpSet that must outlive the point. When infinity is set the
// coordinates have no meaning and must not be read; otherwise z is nonzero.
struct JacobianPoint {
  mp_int* x;
  mp_int* y;
  mp_int* z;
  bool infinity;
};

struct AffinePoint {
  mp_int* x;
  mp_int* y;
};

// Arithmetic modulo p in Montgomery form (every value below p) and the point operations on
// y^2 = x^3 - 3x + b in Jacobian coordinates (x = X / Z^2, y = Y / Z^3).
class CurveArithmetic {
 public:
  // doublePoint uses temporaries 0 to 5 and addPoint 0 to 9, all shared through t_. No temporary
  // keeps its value across a point operation, and one object can't run two operations at a time.
  // The two extra integers of the set hold R^2 and R modulo p.
  enum { kTemps = 10 };

  CurveArithmetic(const mp_int* p, MpSet<kTemps + 2>& ints) : p_(p), r2_(ints[0]), one_(ints[1]) {
    for (int i = 0; i < kTemps; ++i) t_[i] = ints[i + 2];
  }

  // Must succeed before any other arithmetic, because mul and sqr need rho_ and toMontgomery needs
  // r2_. Squaring R mod p gives R^2 mod p without a separate computation.
  mp_err setUp() {
    TRY(mp_montgomery_setup(p_, &rho_));
    TRY(mp_montgomery_calc_normalization(one_, p_));  // R mod p
    TRY(mp_sqrmod(one_, p_, r2_));                    // R^2 mod p
    return MP_OKAY;
  }

  const mp_int* one() const { return one_; }

  // The reduction divides by R, so two factors aR and bR give abR, again in Montgomery form. With
  // both inputs below p the result is below p too, which add and sub rely on.
  mp_err mul(mp_int* r, const mp_int* a, const mp_int* b) {
    TRY(mp_mul(a, b, r));
    return mp_montgomery_reduce(r, p_, rho_);
  }
  mp_err sqr(mp_int* r, const mp_int* a) {
    TRY(mp_sqr(a, r));
    return mp_montgomery_reduce(r, p_, rho_);
  }
  // Both inputs are below p, so the sum is below 2p and one subtraction is enough. In sub the
  // difference lies above -p, so one addition is enough there.
  mp_err add(mp_int* r, const mp_int* a, const mp_int* b) {
    TRY(mp_add(a, b, r));
    if (mp_cmp_mag(r, p_) != MP_LT) TRY(mp_sub(r, p_, r));
    return MP_OKAY;
  }
  mp_err sub(mp_int* r, const mp_int* a, const mp_int* b) {
    TRY(mp_sub(a, b, r));
    if (mp_isneg(r)) TRY(mp_add(r, p_, r));
    return MP_OKAY;
  }
  // Zero needs its own case: p - 0 would be p, which is not below p and which mp_iszero would not
  // recognize as zero.
  mp_err negate(mp_int* r, const mp_int* a) {
    if (mp_iszero(a)) {
      mp_zero(r);
      return MP_OKAY;
    }
    return mp_sub(p_, a, r);
  }
  // Multiplying by R^2 and dividing by R leaves aR. The way back is a bare reduction, which turns
  // aR into a.
  mp_err toMontgomery(mp_int* r, const mp_int* a) { return mul(r, a, r2_); }
  mp_err fromMontgomery(mp_int* r, const mp_int* a) {
    TRY(mp_copy(a, r));
    return mp_montgomery_reduce(r, p_, rho_);
  }

  // q := 2q ("dbl-2001-b", a = -3).
  mp_err doublePoint(JacobianPoint& q) {
    // Doubling infinity changes nothing, and a point with y = 0 is its own inverse, so its double
    // is infinity. In the formula, delta is Z^2, gamma is Y^2 and beta is X Y^2. The factored
    // alpha equals 3X^2 - 3Z^4, which holds only because the curve's a is -3; another curve would
    // need another formula.
    if (q.infinity) return MP_OKAY;
    if (mp_iszero(q.y)) {
      q.infinity = true;
      return MP_OKAY;
    }
    mp_int *delta = t_[0], *gamma = t_[1], *beta = t_[2], *alpha = t_[3], *u = t_[4], *v = t_[5];
    TRY(sqr(delta, q.z));
    TRY(sqr(gamma, q.y));
    TRY(mul(beta, q.x, gamma));
    TRY(sub(u, q.x, delta));
    TRY(add(v, q.x, delta));
    TRY(mul(alpha, u, v));
    TRY(add(u, alpha, alpha));
    TRY(add(alpha, u, alpha));  // 3 (X - delta)(X + delta)
    // Z3 = (Y + Z)^2 - gamma - delta
    TRY(add(u, q.y, q.z));
    // (Y + Z)^2 - Y^2 - Z^2 is 2YZ, so a squaring replaces a multiplication. The old Z is no
    // longer needed after this, since delta already holds its square.
    TRY(sqr(u, u));
    TRY(sub(u, u, gamma));
    TRY(sub(q.z, u, delta));
    // X3 = alpha^2 - 8 beta
    TRY(add(beta, beta, beta));
    TRY(add(beta, beta, beta));  // 4 beta
    TRY(sqr(u, alpha));
    TRY(add(v, beta, beta));
    TRY(sub(q.x, u, v));
    // Y3 = alpha (4 beta - X3) - 8 gamma^2
    TRY(sub(u, beta, q.x));
    TRY(mul(u, alpha, u));
    TRY(sqr(v, gamma));
    TRY(add(v, v, v));
    TRY(add(v, v, v));
    TRY(add(v, v, v));
    return sub(q.y, u, v);
  }

  // q := q + (x2, ±y2, z2); z2 == nullptr marks an affine point (Z = 1).
  mp_err addPoint(JacobianPoint& q, const mp_int* x2, const mp_int* y2, const mp_int* z2, bool negateY) {
    // The second point must be finite, as there is no flag for it, and must not share its integers
    // with q: z2 is read again after q.z has been overwritten. The signed y goes to a temporary so
    // that table entries stay unchanged when a negative digit is added.
    mp_int* y2s = t_[9];
    if (negateY) {
      TRY(negate(y2s, y2));
    } else {
      TRY(mp_copy(y2, y2s));
    }
    if (q.infinity) {
      TRY(mp_copy(x2, q.x));
      TRY(mp_copy(y2s, q.y));
      TRY(mp_copy(z2 != nullptr ? z2 : one_, q.z));
      q.infinity = false;
      return MP_OKAY;
    }
    mp_int *z1z1 = t_[0], *u1 = t_[1], *u2 = t_[2], *s1 = t_[3], *s2 = t_[4], *h = t_[5], *r = t_[6],
           *hh = t_[7], *w = t_[8];
    // Brings both points to a common denominator so that they can be compared without dividing: U1
    // = X1 Z2^2 and U2 = X2 Z1^2 for x, S1 = Y1 Z2^3 and S2 = Y2 Z1^3 for y. For an affine second
    // point Z2 is 1, which saves the multiplications by its powers.
    TRY(sqr(z1z1, q.z));
    TRY(mul(u2, x2, z1z1));
    TRY(mul(s2, y2s, q.z));
    TRY(mul(s2, s2, z1z1));
    if (z2 != nullptr) {
      TRY(sqr(w, z2));
      TRY(mul(u1, q.x, w));
      TRY(mul(s1, q.y, z2));
      TRY(mul(s1, s1, w));
    } else {
      TRY(mp_copy(q.x, u1));
      TRY(mp_copy(q.y, s1));
    }
    TRY(sub(h, u2, u1));
    TRY(sub(r, s2, s1));
    // h = 0 means equal x. If y is equal too, the points are the same and the addition formula
    // would yield Z = 0, so doubling takes over; q has not been changed up to here.
    if (mp_iszero(h)) {
      if (mp_iszero(r)) return doublePoint(q);
      q.infinity = true;  // the points are inverse to each other
      return MP_OKAY;
    }
    // Z3 = Z1 Z2 H
    TRY(mul(q.z, q.z, h));
    if (z2 != nullptr) TRY(mul(q.z, q.z, z2));
    TRY(sqr(hh, h));
    TRY(mul(h, h, hh));    // H^3
    TRY(mul(u1, u1, hh));  // V = U1 H^2
    // X3 = r^2 - H^3 - 2V
    TRY(sqr(w, r));
    TRY(sub(w, w, h));
    TRY(sub(w, w, u1));
    TRY(sub(q.x, w, u1));
    // Y3 = r (V - X3) - S1 H^3
    TRY(sub(u1, u1, q.x));
    TRY(mul(u1, r, u1));
    TRY(mul(s1, s1, h));
    return sub(q.y, u1, s1);
  }

 private:
  const mp_int* p_;
  mp_digit rho_ = 0;
  mp_int* r2_;
  mp_int* one_;
  mp_int* t_[kTemps];
};

mp_err loadBytes(mp_int* a, const unsigned char* bytes, int length) {
  return mp_from_ubin(a, bytes, static_cast<size_t>(length));
}

// mp_to_ubin writes no leading zeros, so the number is placed at the right end of a zeroed buffer.
// The value 0x1234 ends up in the last two bytes. computeNaf depends on this fixed width.
mp_err storeScalar(unsigned char out[32], const mp_int* k) {
  std::memset(out, 0, 32);
  size_t size = mp_ubin_size(k);
  if (size > 32) return MP_VAL;
  size_t written = 0;
  return mp_to_ubin(k, out + (32 - size), size, &written);
}

// Width-w NAF of a 256-bit scalar, least significant digit first: odd digits in -(2^(w-1)-1) ..
// 2^(w-1)-1, each followed by at least w-1 zeros. Returns the digit count.
int computeNaf(signed char* naf, const unsigned char scalar[32], int w) {
  // Eight words hold the scalar, lowest first; the ninth takes the carry when a negative digit
  // rounds the value up past 2^256.
  uint32_t k[9] = {0};
  for (int i = 0; i < 32; ++i) k[i / 4] |= uint32_t(scalar[31 - i]) << (8 * (i % 4));
  const int full = 1 << w, half = 1 << (w - 1);
  int length = 0;
  auto isZero = [&k] {
    for (uint32_t word : k) {
      if (word != 0) return false;
    }
    return true;
  };
  while (!isZero() && length < kMaxNafDigits) {
    int digit = 0;
    if (k[0] & 1u) {
      // Takes the low w bits as a signed remainder, which leaves k divisible by 2^w after the
      // subtraction. For w = 5 and k = 29, the remainder 29 is at least 16 and becomes -3, k grows
      // to 32, and the digits from the lowest are -3, 0, 0, 0, 0, 1: 32 - 3 = 29.
      digit = int(k[0] & uint32_t(full - 1));
      if (digit >= half) digit -= full;
      if (digit > 0) {
        // A positive digit equals the low bits of k[0], so this subtraction ends in the first word
        // without a borrow.
        uint32_t borrow = uint32_t(digit);
        for (uint32_t& word : k) {
          uint32_t old = word;
          word -= borrow;
          borrow = word > old ? 1u : 0u;
          if (borrow == 0) break;
        }
      } else {
        // Here the carry can travel: with k[0] = 0xFFFFFFFF and w = 5 the digit is -1, k[0] wraps
        // to 0 and the next word gains 1.
        uint32_t carry = uint32_t(-digit);
        for (uint32_t& word : k) {
          uint32_t old = word;
          word += carry;
          carry = word < old ? 1u : 0u;
          if (carry == 0) break;
        }
      }
    }
    naf[length++] = static_cast<signed char>(digit);
    // Halves the whole number, each word taking the lowest bit of the one above. The ninth word
    // has no neighbour and is shifted separately.
    for (int i = 0; i < 8; ++i) k[i] = (k[i] >> 1) | (k[i + 1] << 31);
    k[8] >>= 1;
  }
  return length;
}

// (x1, y1) := [s]G + [t]P, affine, not in Montgomery form; *infinity tells the point at infinity.
mp_err jointMultiply(mp_int* x1, mp_int* y1, bool* infinity, const mp_int* p, const mp_int* s, const mp_int* t,
                     const mp_int* px, const mp_int* py) {
  // The coordinates px and py must be below p, and both scalars must fit in 32 bytes, otherwise
  // storeScalar stops the call with MP_VAL. At infinity x1 and y1 are left unwritten, so the flag
  // has to be checked before they are read.
  MpSet<CurveArithmetic::kTemps + 2> arithmeticInts;
  TRY(arithmeticInts.status());
  CurveArithmetic f(p, arithmeticInts);
  TRY(f.setUp());

  // The integers are handed out in sequence: 32 for the G table, 24 for the P table, 3 for the
  // accumulator and 3 for 2P, 62 in all. The count must follow any change to the tables.
  MpSet<2 * kGTableSize + 3 * kPTableSize + 3 + 3> ints;
  TRY(ints.status());
  int next = 0;
  AffinePoint gTable[kGTableSize];
  for (AffinePoint& g : gTable) {
    g.x = ints[next++];
    g.y = ints[next++];
  }
  JacobianPoint pTable[kPTableSize];
  for (JacobianPoint& q : pTable) {
    q.x = ints[next++];
    q.y = ints[next++];
    q.z = ints[next++];
    q.infinity = false;
  }
  JacobianPoint acc{ints[next], ints[next + 1], ints[next + 2], true};
  next += 3;
  JacobianPoint twiceP{ints[next], ints[next + 1], ints[next + 2], false};

  for (int i = 0; i < kGTableSize; ++i) {
    TRY(loadBytes(gTable[i].x, kGMultiples[i][0], 32));
    TRY(loadBytes(gTable[i].y, kGMultiples[i][1], 32));
    TRY(f.toMontgomery(gTable[i].x, gTable[i].x));
    TRY(f.toMontgomery(gTable[i].y, gTable[i].y));
  }

  // Odd multiples of P: P, then each one 2P more than the last.
  TRY(f.toMontgomery(pTable[0].x, px));
  TRY(f.toMontgomery(pTable[0].y, py));
  TRY(mp_copy(f.one(), pTable[0].z));
  TRY(mp_copy(pTable[0].x, twiceP.x));
  TRY(mp_copy(pTable[0].y, twiceP.y));
  TRY(mp_copy(pTable[0].z, twiceP.z));
  TRY(f.doublePoint(twiceP));
  for (int i = 1; i < kPTableSize; ++i) {
    JacobianPoint& q = pTable[i];
    // Each entry starts as a copy of the one before, because addPoint works in place. If 2P is
    // infinity, every odd multiple equals P and the copy alone is right.
    q.infinity = pTable[i - 1].infinity;
    TRY(mp_copy(pTable[i - 1].x, q.x));
    TRY(mp_copy(pTable[i - 1].y, q.y));
    TRY(mp_copy(pTable[i - 1].z, q.z));
    if (!twiceP.infinity) TRY(f.addPoint(q, twiceP.x, twiceP.y, twiceP.z, false));
  }

  unsigned char scalar[32];
  signed char nafS[kMaxNafDigits], nafT[kMaxNafDigits];
  TRY(storeScalar(scalar, s));
  const int lengthS = computeNaf(nafS, scalar, kGWindow);
  TRY(storeScalar(scalar, t));
  const int lengthT = computeNaf(nafT, scalar, kPWindow);

  // Goes from the highest digit down, doubling once per position for both scalars together; this
  // sharing is what makes one pass cheaper than two multiplications. The accumulator starts at
  // infinity, and the shorter digit string counts as zero above its end.
  for (int i = (lengthS > lengthT ? lengthS : lengthT) - 1; i >= 0; --i) {
    TRY(f.doublePoint(acc));
    const int ds = i < lengthS ? nafS[i] : 0;
    if (ds != 0) {
      // Maps the odd digit d to its entry |d| >> 1: 1 goes to 0, 7 to 3 and 31 to 15. The sign is
      // applied by negating y.
      const AffinePoint& g = gTable[(ds < 0 ? -ds : ds) >> 1];
      TRY(f.addPoint(acc, g.x, g.y, nullptr, ds < 0));
    }
    const int dt = i < lengthT ? nafT[i] : 0;
    if (dt != 0) {
      const JacobianPoint& q = pTable[(dt < 0 ? -dt : dt) >> 1];
      // addPoint takes no infinity flag for its second operand, so an entry at infinity is
      // skipped, which is the same as adding nothing.
      if (!q.infinity) TRY(f.addPoint(acc, q.x, q.y, q.z, dt < 0));
    }
  }

  *infinity = acc.infinity;
  if (acc.infinity) return MP_OKAY;
  // x = X / Z^2, y = Y / Z^3 with one inversion.
  mp_int* zInverse = ints[0];  // the G table is no longer needed
  mp_int* zInverse2 = ints[1];
  // mp_invmod works on ordinary integers, so Z leaves Montgomery form for the inversion and then
  // returns to it. zInverse2 first holds Z^-2 for x and is then multiplied up to Z^-3 for y.
  TRY(f.fromMontgomery(zInverse, acc.z));
  TRY(mp_invmod(zInverse, p, zInverse));
  TRY(f.toMontgomery(zInverse, zInverse));
  TRY(f.sqr(zInverse2, zInverse));
  TRY(f.mul(acc.x, acc.x, zInverse2));
  TRY(f.mul(zInverse2, zInverse2, zInverse));
  TRY(f.mul(acc.y, acc.y, zInverse2));
  TRY(f.fromMontgomery(x1, acc.x));
  TRY(f.fromMontgomery(y1, acc.y));
  return MP_OKAY;
}

// (x3, y3) := (x1, y1) + (x2, y2), affine; *atInfinity tells the point at infinity.
mp_err affineAdd(const mp_int* x1, const mp_int* y1, const mp_int* x2, const mp_int* y2, mp_int* x3, mp_int* y3,
                 const mp_int* a, const mp_int* p, bool* atInfinity) {
  // The results are built in rx and ry and copied out last, so x3 and y3 may be the same integers
  // as the inputs; Ecc_points_mul relies on this. When the sum is infinity, x3 and y3 stay
  // unwritten.
  MpSet<5> ints;
  TRY(ints.status());
  mp_int *dx = ints[0], *dy = ints[1], *lambda = ints[2], *rx = ints[3], *ry = ints[4];
  *atInfinity = false;
  // For distinct x the slope is dy / dx. A zero dx has no inverse, and dy then tells a pair of
  // inverse points from a doubling.
  TRY(mp_submod(x1, x2, p, dx));
  TRY(mp_submod(y1, y2, p, dy));
  if (!mp_iszero(dx)) {
    TRY(mp_invmod(dx, p, lambda));
    TRY(mp_mulmod(dy, lambda, p, lambda));
  } else if (!mp_iszero(dy)) {
    *atInfinity = true;  // the points are inverse to each other
    return MP_OKAY;
  } else {
    // Doubling: lambda = (3 x1^2 + a) / (2 y1); a point with y = 0 doubles to infinity.
    TRY(mp_mod(y1, p, dy));
    if (mp_iszero(dy)) {
      *atInfinity = true;
      return MP_OKAY;
    }
    TRY(mp_addmod(dy, dy, p, dy));
    TRY(mp_invmod(dy, p, dy));
    TRY(mp_sqrmod(x1, p, lambda));
    // This product is not reduced and can reach almost 3p; the mp_addmod that follows brings it
    // below p.
    TRY(mp_mul_d(lambda, 3, lambda));
    TRY(mp_addmod(lambda, a, p, lambda));
    TRY(mp_mulmod(lambda, dy, p, lambda));
  }
  // x3 = lambda^2 - x1 - x2 and y3 = lambda (x1 - x3) - y1, the same for addition and doubling.
  TRY(mp_sqrmod(lambda, p, rx));
  TRY(mp_submod(rx, x1, p, rx));
  TRY(mp_submod(rx, x2, p, rx));
  TRY(mp_submod(x1, rx, p, ry));
  TRY(mp_mulmod(lambda, ry, p, ry));
  TRY(mp_submod(ry, y1, p, ry));
  TRY(mp_copy(rx, x3));
  TRY(mp_copy(ry, y3));
  return MP_OKAY;
}

void sm3UpdateCurveConstant(sm3_context* ctx, CurveConstant c) { sm3_update(ctx, kCurve[c], 32); }

// keyLength is the length of each coordinate, not of both together. The signature is r followed by
// s in equal halves, so 64 bytes give two numbers of 32. A result can be one of the SM2 codes, the
// code from Get_E or a LibTomMath error, so only SM2_VERIFY_OK means a match.
int verify(int keyLength, const unsigned char* x, const unsigned char* y, int messageLength,
           const unsigned char* message, int idLength, const unsigned char* id, int signatureLength,
           const unsigned char* signature) {
  if (keyLength <= 0 || messageLength < 0 || idLength < 0 || signatureLength <= 0 || signatureLength > 64 ||
      (signatureLength & 1) != 0) {
    return SM2_ERR_LOAD;
  }
  MpSet<11> ints;
  if (ints.status() != MP_OKAY) return ints.status();
  mp_int *p = ints[0], *n = ints[1], *px = ints[2], *py = ints[3], *r = ints[4], *s = ints[5], *e = ints[6],
         *t = ints[7], *x1 = ints[8], *y1 = ints[9], *check = ints[10];

  const int half = signatureLength / 2;
  if (loadBytes(p, kCurve[kP], 32) != MP_OKAY || loadBytes(n, kCurve[kN], 32) != MP_OKAY ||
      loadBytes(px, x, keyLength) != MP_OKAY || loadBytes(py, y, keyLength) != MP_OKAY ||
      loadBytes(r, signature, half) != MP_OKAY || loadBytes(s, signature + half, half) != MP_OKAY) {
    return SM2_ERR_LOAD;
  }
  // A coordinate must be an element of the field.
  if (mp_cmp(px, p) != MP_LT || mp_cmp(py, p) != MP_LT) return SM2_ERR_LOAD;

  // Both halves must lie in 1..n-1. This is tested before the hashing and the curve arithmetic, so
  // such a signature is refused cheaply.
  if (mp_iszero(r) || mp_cmp(r, n) != MP_LT || mp_iszero(s) || mp_cmp(s, n) != MP_LT) return SM2_ERR_RANGE;

  unsigned char digest[32];
  // The coordinates are hashed as the bytes passed in, not as numbers. Extra leading zeros keep
  // the same point but change the digest and thereby the result.
  int result = Get_E(keyLength, x, y, messageLength, message, idLength, id, digest);
  if (result != 0) return result;
  if (loadBytes(e, digest, 32) != MP_OKAY) return SM2_ERR_LOAD;

  mp_err err = mp_addmod(r, s, n, t);
  if (err != MP_OKAY) return err;
  // With t = 0, that is r + s = n, the key would drop out of [s]G + [t]P, so the signature is
  // refused.
  if (mp_iszero(t)) return SM2_ERR_RANGE;

  bool infinity = false;
  err = jointMultiply(x1, y1, &infinity, p, s, t, px, py);
  if (err != MP_OKAY) return err;
  if (infinity) return SM2_ERR_INFINITY;
  if (mp_iszero(x1) || mp_iszero(y1)) return SM2_ERR_ZERO_COORDINATE;

  // The digest may exceed n and x1 is only reduced modulo p, so the sum is taken modulo n before
  // it is compared with r.
  err = mp_addmod(e, x1, n, check);
  if (err != MP_OKAY) return err;
  return mp_cmp(check, r) == MP_EQ ? SM2_VERIFY_OK : SM2_VERIFY_MISMATCH;
}

}  // namespace

extern "C" {

int Get_E(int keyLength, const unsigned char* x, const unsigned char* y, int messageLength,
          const unsigned char* message, int idLength, const unsigned char* id, unsigned char e[32]) {
  // The identity's length is hashed as a bit count in two bytes, which limits it to 8191 bytes. An
  // identity of 16 bytes has 128 bits and gives 0x00, 0x80.
  if (keyLength < 0 || messageLength < 0 || idLength < 0 || idLength > 0xFFFF / 8) return 1;
  const unsigned entl = unsigned(idLength) * 8;
  const unsigned char entlBytes[2] = {static_cast<unsigned char>(entl >> 8), static_cast<unsigned char>(entl)};

  sm3_context ctx;
  unsigned char z[32];
  // The first hash binds the identity, the curve and the public key into z. The order of the
  // updates is part of the result, so none may be moved.
  sm3_starts(&ctx);
  sm3_update(&ctx, entlBytes, 2);
  sm3_update(&ctx, id, idLength);
  sm3UpdateCurveConstant(&ctx, kA);
  sm3UpdateCurveConstant(&ctx, kB);
  sm3UpdateCurveConstant(&ctx, kGx);
  sm3UpdateCurveConstant(&ctx, kGy);
  sm3_update(&ctx, x, keyLength);
  sm3_update(&ctx, y, keyLength);
  sm3_finish(&ctx, z);

  // The same context is started again for the second hash, over z and the message, which gives e.
  sm3_starts(&ctx);
  sm3_update(&ctx, z, 32);
  sm3_update(&ctx, message, messageLength);
  sm3_finish(&ctx, e);
  crypto_wipe(&ctx, sizeof ctx);
  return 0;
}

int SM2VerifySign(int keyLength, const unsigned char* x, const unsigned char* y, int messageLength,
                  const unsigned char* message, int idLength, const unsigned char* id, int signatureLength,
                  const unsigned char* signature) {
  return verify(keyLength, x, y, messageLength, message, idLength, id, signatureLength, signature);
}

// Returns 1 with the sum in rx and ry, or 0 with both left unwritten when the points cancel out.
// Other values are LibTomMath errors; MP_OKAY itself is never passed on, as it would look like the
// infinity result.
int Two_points_add(const mp_int* x1, const mp_int* y1, const mp_int* x2, const mp_int* y2, mp_int* rx, mp_int* ry,
                   const mp_int* a, const mp_int* p) {
  bool atInfinity = false;
  mp_err err = affineAdd(x1, y1, x2, y2, rx, ry, a, p, &atInfinity);
  if (err != MP_OKAY) return err;
  return atInfinity ? 0 : 1;
}

// Infinity is reported as (0, 0) together with MP_OKAY, so a caller has to look at the coordinates
// to notice it. A zero or negative k gives the same result.
int Ecc_points_mul(mp_int* rx, mp_int* ry, const mp_int* px, const mp_int* py, const mp_int* k, const mp_int* a,
                   const mp_int* p) {
  MpSet<2> ints;
  TRY(ints.status());
  mp_int *qx = ints[0], *qy = ints[1];
  if (mp_iszero(k) || mp_isneg(k)) {
    mp_zero(rx);
    mp_zero(ry);
    return MP_OKAY;
  }
  char binary[800];
  TRY(mp_to_radix(k, binary, sizeof binary, nullptr, 2));
  // Q starts as the point for the leading 1; (0, 0) stands for the point at infinity.
  TRY(mp_copy(px, qx));
  TRY(mp_copy(py, qy));
  bool infinity = false;
  // Double-and-add from the highest bit. For k = 5, binary 101, Q starts as P, the 0 makes it 2P,
  // and the last 1 makes it 4P and then 5P.
  for (const char* digit = binary + 1; *digit != '\0'; ++digit) {
    if (!infinity) {
      bool sumAtInfinity = false;
      TRY(affineAdd(qx, qy, qx, qy, qx, qy, a, p, &sumAtInfinity));
      infinity = sumAtInfinity;
    }
    if (*digit == '1') {
      // At infinity qx and qy still hold old values and only the flag counts. Adding P therefore
      // means restarting from P, and the doubling above is skipped.
      if (infinity) {
        TRY(mp_copy(px, qx));
        TRY(mp_copy(py, qy));
        infinity = false;
      } else {
        bool sumAtInfinity = false;
        TRY(affineAdd(px, py, qx, qy, qx, qy, a, p, &sumAtInfinity));
        infinity = sumAtInfinity;
      }
    }
  }
  if (infinity) {
    mp_zero(rx);
    mp_zero(ry);
    return MP_OKAY;
  }
  TRY(mp_copy(qx, rx));
  return mp_copy(qy, ry);
}

}  // extern "C"
