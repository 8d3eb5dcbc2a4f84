/*
 * Checks SM2 signatures over one fixed curve and offers general affine point arithmetic beside it.
 * For a signature, verify loads and bounds the inputs, has Get_E hash identity, key and message,
 * then combines LibTomMath arithmetic modulo n with a point computation that jointMultiply passes
 * to NativeCurve as 32-byte strings. The affine functions form a separate path: both rest on
 * affineAdd and take the curve from the caller's a and p instead of kCurve. Infinity travels as a
 * flag beside the coordinates, which hold no result while it is set.
 */
#include "sm2.h"

#include <cstring>

#include "CryptoWipe.h"
#include "sm2_curve.h"
#include "sm3.h"

// SM2VerifySign computes [s]G + [t]P with the fixed-width arithmetic of sm2_curve.h (interleaved
// width-w NAF in Jacobian coordinates, Montgomery multiplication on limbs of the platform's word,
// one inversion per verification). Ecc_points_mul and Two_points_add are the plain affine forms
// over LibTomMath integers.

namespace {

// Leaves the enclosing function at the first failure, so locals that need releasing must do it in
// a destructor, as MpSet does.
#define TRY(expr)                              \
  do {                                         \
    const mp_err tryResult_ = (expr);          \
    if (tryResult_ != MP_OKAY) return tryResult_; \
  } while (0)

// These values index the rows of kCurve; reordering one without the other silently swaps
// constants.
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

// A fixed set of LibTomMath integers, released (and cleared) when the set goes out of scope.
template <int N>
class MpSet {
 public:
  // On failure count_ is the number of integers initialised so far, so the destructor clears just
  // those. Callers must check status() before using an element.
  MpSet() {
    for (; count_ < N; ++count_) {
      status_ = mp_init(&v_[count_]);
      if (status_ != MP_OKAY) break;
    }
  }
  ~MpSet() {
    for (int i = 0; i < count_; ++i) mp_clear(&v_[i]);
  }
  // A copy would clear the same digit storage a second time.
  MpSet(const MpSet&) = delete;
  MpSet& operator=(const MpSet&) = delete;
  mp_err status() const { return status_; }
  mp_int* operator[](int i) { return &v_[i]; }

 private:
  mp_int v_[N];
  int count_ = 0;
  mp_err status_ = MP_OKAY;
};

mp_err loadBytes(mp_int* a, const unsigned char* bytes, int length) {
  return mp_from_ubin(a, bytes, static_cast<size_t>(length));
}

// Right-aligns the number: a 30-byte value lands at out + 2 behind two zero bytes, and zero leaves
// out all zero. More than 32 bytes is refused with MP_VAL.
mp_err storeScalar(unsigned char out[32], const mp_int* k) {
  std::memset(out, 0, 32);
  size_t size = mp_ubin_size(k);
  if (size > 32) return MP_VAL;
  size_t written = 0;
  return mp_to_ubin(k, out + (32 - size), size, &written);
}

// (x1, y1) := [s]G + [t]P, affine, for s and t below n and (px, py) below p; *infinity tells the
// point at infinity.
mp_err jointMultiply(mp_int* x1, mp_int* y1, bool* infinity, const mp_int* s, const mp_int* t, const mp_int* px,
                     const mp_int* py) {
  unsigned char sBytes[32], tBytes[32], xBytes[32], yBytes[32];
  TRY(storeScalar(sBytes, s));
  TRY(storeScalar(tBytes, t));
  TRY(storeScalar(xBytes, px));
  TRY(storeScalar(yBytes, py));
  *infinity = !sm2::NativeCurve::jointMultiply(xBytes, yBytes, sBytes, tBytes, xBytes, yBytes);
  // x1 and y1 stay unwritten here, so the caller has to test the flag before reading them.
  if (*infinity) return MP_OKAY;
  TRY(loadBytes(x1, xBytes, 32));
  return loadBytes(y1, yBytes, 32);
}

// (x3, y3) := (x1, y1) + (x2, y2), affine; *atInfinity tells the point at infinity.
mp_err affineAdd(const mp_int* x1, const mp_int* y1, const mp_int* x2, const mp_int* y2, mp_int* x3, mp_int* y3,
                 const mp_int* a, const mp_int* p, bool* atInfinity) {
  MpSet<5> ints;
  TRY(ints.status());
  mp_int *dx = ints[0], *dy = ints[1], *lambda = ints[2], *rx = ints[3], *ry = ints[4];
  *atInfinity = false;
  TRY(mp_submod(x1, x2, p, dx));
  TRY(mp_submod(y1, y2, p, dy));
  if (!mp_iszero(dx)) {
    // dx is nonzero modulo the prime p, so the inverse exists. With p = 17, (5, 1) + (6, 3) gives
    // dx = 16, dy = 15 and lambda = 15 * 16 mod 17 = 2, hence the sum (10, 6).
    TRY(mp_invmod(dx, p, lambda));
    TRY(mp_mulmod(dy, lambda, p, lambda));
  } else if (!mp_iszero(dy)) {
    *atInfinity = true;  // the points are inverse to each other
    return MP_OKAY;
  } else {
    // Doubling: lambda = (3 x1^2 + a) / (2 y1); a point with y = 0 doubles to infinity.
    TRY(mp_mod(y1, p, dy));
    // Without this exit the inversion below would be asked for the inverse of zero and fail.
    if (mp_iszero(dy)) {
      *atInfinity = true;
      return MP_OKAY;
    }
    TRY(mp_addmod(dy, dy, p, dy));
    TRY(mp_invmod(dy, p, dy));
    TRY(mp_sqrmod(x1, p, lambda));
    // The product may reach 3(p - 1); the mp_addmod that follows reduces it.
    TRY(mp_mul_d(lambda, 3, lambda));
    TRY(mp_addmod(lambda, a, p, lambda));
    TRY(mp_mulmod(lambda, dy, p, lambda));
  }
  TRY(mp_sqrmod(lambda, p, rx));
  TRY(mp_submod(rx, x1, p, rx));
  TRY(mp_submod(rx, x2, p, rx));
  TRY(mp_submod(x1, rx, p, ry));
  TRY(mp_mulmod(lambda, ry, p, ry));
  TRY(mp_submod(ry, y1, p, ry));
  // Results are copied out last because x3 and y3 may be the input integers, as in the doubling
  // step of Ecc_points_mul.
  TRY(mp_copy(rx, x3));
  TRY(mp_copy(ry, y3));
  return MP_OKAY;
}

void sm3UpdateCurveConstant(sm3_context* ctx, CurveConstant c) { sm3_update(ctx, kCurve[c], 32); }

// Accepts when (e + x1) mod n equals r, where x1 comes from [s]G + [t]P and t = (r + s) mod n. For
// a genuine signature that point is the signer's [k]G, from which r was formed. Besides the SM2
// codes, the result can be an mp_err or the 1 from Get_E.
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

  // The signature is r followed by s in equal halves: 64 bytes split into 0..31 and 32..63. The
  // even-length check above keeps the halves equal.
  const int half = signatureLength / 2;
  if (loadBytes(p, kCurve[kP], 32) != MP_OKAY || loadBytes(n, kCurve[kN], 32) != MP_OKAY ||
      loadBytes(px, x, keyLength) != MP_OKAY || loadBytes(py, y, keyLength) != MP_OKAY ||
      loadBytes(r, signature, half) != MP_OKAY || loadBytes(s, signature + half, half) != MP_OKAY) {
    return SM2_ERR_LOAD;
  }
  // A coordinate must be an element of the field.
  if (mp_cmp(px, p) != MP_LT || mp_cmp(py, p) != MP_LT) return SM2_ERR_LOAD;

  if (mp_iszero(r) || mp_cmp(r, n) != MP_LT || mp_iszero(s) || mp_cmp(s, n) != MP_LT) return SM2_ERR_RANGE;

  unsigned char digest[32];
  int result = Get_E(keyLength, x, y, messageLength, message, idLength, id, digest);
  if (result != 0) return result;
  // e may be n or larger; it is reduced only when x1 is added below.
  if (loadBytes(e, digest, 32) != MP_OKAY) return SM2_ERR_LOAD;

  mp_err err = mp_addmod(r, s, n, t);
  if (err != MP_OKAY) return err;
  // t is zero when r + s = n; [t]P would then vanish and the key would have no part in the sum.
  if (mp_iszero(t)) return SM2_ERR_RANGE;

  bool infinity = false;
  err = jointMultiply(x1, y1, &infinity, s, t, px, py);
  if (err != MP_OKAY) return err;
  // Must precede the zero test, since x1 and y1 are still zero from initialisation at infinity and
  // would yield the wrong code.
  if (infinity) return SM2_ERR_INFINITY;
  if (mp_iszero(x1) || mp_iszero(y1)) return SM2_ERR_ZERO_COORDINATE;

  err = mp_addmod(e, x1, n, check);
  if (err != MP_OKAY) return err;
  return mp_cmp(check, r) == MP_EQ ? SM2_VERIFY_OK : SM2_VERIFY_MISMATCH;
}

}  // namespace

extern "C" {

// Hashes twice: z covers the identity's bit length, the identity, the curve and the key, and e
// covers z and the message. The bit length must fit two bytes, so 8191 is the longest identity
// (65528 bits); 16 bytes are encoded as 0x00 0x80. A refusal returns 1 and leaves e unwritten.
int Get_E(int keyLength, const unsigned char* x, const unsigned char* y, int messageLength,
          const unsigned char* message, int idLength, const unsigned char* id, unsigned char e[32]) {
  if (keyLength < 0 || messageLength < 0 || idLength < 0 || idLength > 0xFFFF / 8) return 1;
  const unsigned entl = unsigned(idLength) * 8;
  const unsigned char entlBytes[2] = {static_cast<unsigned char>(entl >> 8), static_cast<unsigned char>(entl)};

  sm3_context ctx;
  unsigned char z[32];
  sm3_starts(&ctx);
  sm3_update(&ctx, entlBytes, 2);
  sm3_update(&ctx, id, idLength);
  // The standard fixes this order as a, b, Gx, Gy, which differs from the row order of kCurve.
  sm3UpdateCurveConstant(&ctx, kA);
  sm3UpdateCurveConstant(&ctx, kB);
  sm3UpdateCurveConstant(&ctx, kGx);
  sm3UpdateCurveConstant(&ctx, kGy);
  // Coordinates are hashed exactly as passed, so an extra leading zero byte changes e although the
  // number stays the same.
  sm3_update(&ctx, x, keyLength);
  sm3_update(&ctx, y, keyLength);
  sm3_finish(&ctx, z);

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

// Returns 1 for a finite sum and 0 for infinity, where rx and ry are left unchanged; 0 is not
// plain success as it is in Ecc_points_mul.
int Two_points_add(const mp_int* x1, const mp_int* y1, const mp_int* x2, const mp_int* y2, mp_int* rx, mp_int* ry,
                   const mp_int* a, const mp_int* p) {
  bool atInfinity = false;
  mp_err err = affineAdd(x1, y1, x2, y2, rx, ry, a, p, &atInfinity);
  if (err != MP_OKAY) return err;
  return atInfinity ? 0 : 1;
}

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
  // Holds 799 binary digits and the terminator; a longer k ends in an error from mp_to_radix.
  char binary[800];
  TRY(mp_to_radix(k, binary, sizeof binary, nullptr, 2));
  // Q starts as the point for the leading 1; (0, 0) stands for the point at infinity.
  TRY(mp_copy(px, qx));
  TRY(mp_copy(py, qy));
  bool infinity = false;
  // Doubles for each further digit and adds P for a 1: k = 13 is 1101, so Q runs P, 2P, 3P, 6P,
  // 12P, 13P.
  for (const char* digit = binary + 1; *digit != '\0'; ++digit) {
    // Infinity doubled stays infinity, and qx and qy are stale while the flag is set.
    if (!infinity) {
      bool sumAtInfinity = false;
      TRY(affineAdd(qx, qy, qx, qy, qx, qy, a, p, &sumAtInfinity));
      infinity = sumAtInfinity;
    }
    if (*digit == '1') {
      // Infinity plus P is P, so the point is reloaded instead of added.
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
  // Writing the result only now lets rx and ry be the same integers as px and py.
  TRY(mp_copy(qx, rx));
  return mp_copy(qy, ry);
}

}  // extern "C"
