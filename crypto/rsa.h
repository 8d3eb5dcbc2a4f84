#pragma once

#include <cstdint>

#include "CryptoExport.h"

// Natural numbers as arrays of 32-bit digits, least significant digit first. Digit counts are
// 16-bit. Working numbers have MAX_NN_DIGITS digits: a 2,048-bit modulus and one spare digit.
typedef uint32_t NN_DIGIT;
#define NN_DIGIT_BITS 32
#define MAX_NN_DIGITS 65
#define MAX_RSA_MODULUS_LEN 256

// Results of the public-key operation.
#define RSA_RESULT_DONE 0
#define RSA_RESULT_INPUT_NOT_BELOW_MODULUS 2
#define RSA_RESULT_INPUT_TOO_LONG 7

extern "C" {

// output := input ^ exponent mod modulus, all big-endian byte strings, no padding. Logs the three
// lengths and returns RSAPublicOp's result. The kernel's entry point for every RSA step.
int RSARecover(const unsigned char* modulus, int modulusLength, const unsigned char* exponent,
               int exponentLength, const unsigned char* input, int inputLength, unsigned char* output);

// The raw public operation. Returns RSA_RESULT_INPUT_TOO_LONG (input longer than the modulus, or a
// modulus or exponent with more than MAX_RSA_MODULUS_LEN significant bytes, or a negative length),
// RSA_RESULT_INPUT_NOT_BELOW_MODULUS (input, as a number, not below the modulus), or
// RSA_RESULT_DONE with inputLength bytes written to output (zero-filled in front). A refusal leaves
// output untouched. Output may be the input buffer.
int RSAPublicOp(const unsigned char* modulus, int modulusLength, const unsigned char* exponent,
                int exponentLength, const unsigned char* input, int inputLength, unsigned char* output);

// a := the big-endian byte string b (len bytes) as a digits-digit number (bytes beyond digits
// digits are ignored), and its inverse.
void NN_LoadBytes(NN_DIGIT* a, unsigned short digits, const unsigned char* b, int len);
void NN_StoreBytes(unsigned char* a, int len, const NN_DIGIT* b, unsigned short digits);

// 1 if a > b, 0 if equal, -1 if a < b.
CRYPTO_EXPORT int NN_Cmp(const NN_DIGIT* a, const NN_DIGIT* b, unsigned short digits);
// Number of significant digits (0 for zero).
CRYPTO_EXPORT unsigned short NN_Digits(const NN_DIGIT* a, unsigned short digits);
// a := b ^ c mod d (dDigits digits). A zero modulus writes nothing.
CRYPTO_EXPORT void NN_ModExp(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, unsigned short cDigits,
                             const NN_DIGIT* d, unsigned short dDigits);
// a := b * c mod d.
CRYPTO_EXPORT void NN_ModMult(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, const NN_DIGIT* d,
                              unsigned short digits);
// a := b mod c (cDigits digits).
CRYPTO_EXPORT void NN_Mod(NN_DIGIT* a, const NN_DIGIT* b, unsigned short bDigits, const NN_DIGIT* c,
                          unsigned short cDigits);
// a := c div d (cDigits digits), b := c mod d (dDigits digits); a zero divisor writes nothing.
CRYPTO_EXPORT void NN_Div(NN_DIGIT* a, NN_DIGIT* b, const NN_DIGIT* c, unsigned short cDigits,
                          const NN_DIGIT* d, unsigned short dDigits);
// a (2 * digits digits) := b * c.
CRYPTO_EXPORT void NN_Mult(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, unsigned short digits);
// a := b - c, returns the borrow; a := b + c, returns the carry.
CRYPTO_EXPORT NN_DIGIT NN_Sub(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, unsigned short digits);
CRYPTO_EXPORT NN_DIGIT NN_Add(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, unsigned short digits);
// a := b << bits (b >> bits) for bits below 32, returns the bits shifted out; 32 or more writes
// nothing and returns 0.
CRYPTO_EXPORT NN_DIGIT NN_LShift(NN_DIGIT* a, const NN_DIGIT* b, unsigned int bits, unsigned short digits);
CRYPTO_EXPORT NN_DIGIT NN_RShift(NN_DIGIT* a, const NN_DIGIT* b, unsigned int bits, unsigned short digits);
// a[0..1] := b * c, low digit first.
CRYPTO_EXPORT void NN_DigitMult(NN_DIGIT a[2], NN_DIGIT b, NN_DIGIT c);
// a := b div c for b[1] below c (the quotient saturates at 0xFFFFFFFF otherwise).
CRYPTO_EXPORT void NN_DigitDiv(NN_DIGIT* a, const NN_DIGIT b[2], NN_DIGIT c);
// a := b^-1 mod c (0 when b and c are not coprime); a := gcd(b, c).
CRYPTO_EXPORT void NN_ModInv(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, unsigned short digits);
CRYPTO_EXPORT void NN_Gcd(NN_DIGIT* a, const NN_DIGIT* b, const NN_DIGIT* c, unsigned short digits);
// 1 if a is zero; number of significant bits.
CRYPTO_EXPORT int NN_Zero(const NN_DIGIT* a, unsigned short digits);
CRYPTO_EXPORT unsigned int NN_Bits(const NN_DIGIT* a, unsigned short digits);

}  // extern "C"
