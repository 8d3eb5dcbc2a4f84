#pragma once

#include <tommath.h>

#include "CryptoExport.h"

// SM2 signature verification (GM/T 0003.2-2012) on the recommended 256-bit curve of
// GM/T 0003.5-2012, over LibTomMath integers.

// The default user identity of GM/T 0009: the ASCII digits one to eight, twice.
constexpr unsigned char SM2_DEFAULT_USER_ID[16] = {'1', '2', '3', '4', '5', '6', '7', '8',
                                                   '1', '2', '3', '4', '5', '6', '7', '8'};
#define SM2_DEFAULT_USER_ID_LEN 16

// Results of SM2VerifySign; any other non-zero value is an error code of the big-number library.
#define SM2_VERIFY_OK 0
#define SM2_VERIFY_MISMATCH (-1)
#define SM2_ERR_LOAD 1             // a constant, key coordinate, r or s could not be loaded
#define SM2_ERR_RANGE 6            // r or s outside 1..n-1, or (r + s) mod n = 0
#define SM2_ERR_INFINITY 8         // [s]G + [t]P is the point at infinity
#define SM2_ERR_ZERO_COORDINATE 9  // a coordinate of that sum is 0

extern "C" {

// Verifies the signature r || s (each half of signatureLength, at most 32 bytes) of message under
// the public key (x, y), each keyLength bytes big-endian, for the user identity id. Returns
// SM2_VERIFY_OK only for a valid signature. A signature of odd length or longer than 64 bytes, a
// negative length, an identity longer than 8,191 bytes or a key coordinate not below p gives
// SM2_ERR_LOAD.
CRYPTO_EXPORT int SM2VerifySign(int keyLength, const unsigned char* x, const unsigned char* y, int messageLength,
                                const unsigned char* message, int idLength, const unsigned char* id,
                                int signatureLength, const unsigned char* signature);

// e := SM3(Z || message) with Z := SM3(ENTL || id || a || b || Gx || Gy || x || y), ENTL the
// identity's length in bits as two bytes. Returns 0, or 1 for a negative length or an identity too
// long for ENTL.
CRYPTO_EXPORT int Get_E(int keyLength, const unsigned char* x, const unsigned char* y, int messageLength,
                        const unsigned char* message, int idLength, const unsigned char* id, unsigned char e[32]);

// (rx, ry) := [k] (px, py) on y^2 = x^3 + ax + b over GF(p), in affine coordinates by double and
// add; k <= 0 (or a multiple of the point's order) gives (0, 0). Returns MP_OKAY or the library's
// error (MP_BUF for a k of more than 799 bits).
CRYPTO_EXPORT int Ecc_points_mul(mp_int* rx, mp_int* ry, const mp_int* px, const mp_int* py, const mp_int* k,
                                 const mp_int* a, const mp_int* p);

// (rx, ry) := (x1, y1) + (x2, y2) in affine coordinates (doubling when the points are equal).
// Returns 1 with the sum written, 0 when the sum is the point at infinity (nothing written), or a
// negative library error.
CRYPTO_EXPORT int Two_points_add(const mp_int* x1, const mp_int* y1, const mp_int* x2, const mp_int* y2, mp_int* rx,
                                 mp_int* ry, const mp_int* a, const mp_int* p);

}  // extern "C"
