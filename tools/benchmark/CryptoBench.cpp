// Side-by-side timings of the kernel's cryptographic primitives and OpenSSL on the same inputs:
// the RSA public operation (raw, no padding), SM2 signature verification, SHA-1 and SM3 over 2 KB,
// SM4-ECB over 1 KB, single and triple DES per block. Every kernel row is paired with an OpenSSL row of the same
// arguments; tools/benchmark/bench_table.py turns the pairs into one table with the ratios.
//
// Before timing, each pair is checked to give the same answer, so a fast but wrong row cannot hide.

#include <benchmark/benchmark.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/des.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "BenchMain.h"
#include "des.h"
#include "rsa.h"
#include "sha1.h"
#include "sm2.h"
#include "sm3.h"
#include "sm4.h"

namespace {

// Aborts instead of calling markBenchFailed, since a comparison whose two sides disagree has no
// meaning. Being noreturn, it also lets callers use a pointer straight after testing it for null.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
  std::abort();
}

// ---- RSA ----------------------------------------------------------------------------------------

struct RsaKey {
  std::vector<unsigned char> modulus;
  std::vector<unsigned char> exponent;
  std::vector<unsigned char> input;  // below the modulus
  // Not freed: the key stays in the cache of rsaKey for the life of the process. The struct has no
  // destructor, so moving it into the map copies this pointer without a double free.
  RSA* openssl = nullptr;            // public half only
};

// One key per (bits, e), generated once by OpenSSL.
const RsaKey& rsaKey(int bits, unsigned long e) {
  // A std::map keeps its elements in place when others are added, so references handed out earlier
  // stay valid. Callers fetch the key before their timed loop, which keeps the slow key generation
  // out of the figures.
  static std::map<std::pair<int, unsigned long>, RsaKey> keys;
  auto found = keys.find({bits, e});
  if (found != keys.end()) return found->second;

  BIGNUM* exponent = BN_new();
  BN_set_word(exponent, e);
  RSA* generated = RSA_new();
  if (RSA_generate_key_ex(generated, bits, exponent, nullptr) != 1) fail("RSA key generation");
  const BIGNUM* n = nullptr;
  // The modulus is only borrowed here: it belongs to the generated key and dies with RSA_free
  // below, which is why it is exported and duplicated first.
  RSA_get0_key(generated, &n, nullptr, nullptr);

  RsaKey key;
  // Big-endian without leading zeros: 1984 bits give 248 bytes, the exponent 3 gives one byte and
  // 65537 gives three (01 00 01).
  key.modulus.resize(static_cast<size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, key.modulus.data());
  key.exponent.resize(static_cast<size_t>(BN_num_bytes(exponent)));
  BN_bn2bin(exponent, key.exponent.data());
  key.input.assign(key.modulus.size(), 0);
  // The key sizes used are whole bytes and a generated modulus has its top bit set, so its first
  // byte is at least 0x80. With 0x6A in front, the input is below it whatever the other bytes are,
  // as raw RSA requires.
  key.input[0] = 0x6A;  // the header of recovered EMV data, below any modulus of this length
  // A fixed pattern, cut to one byte: i = 1 gives 48, i = 7 gives 270 and so 14. Only the modulus
  // changes from run to run.
  for (size_t i = 1; i < key.input.size(); ++i) key.input[i] = static_cast<unsigned char>(i * 37 + 11);

  key.openssl = RSA_new();
  // RSA_set0_key takes ownership of the numbers it is given, so it gets copies; the originals are
  // freed just below. The private exponent may be null for a public key.
  RSA_set0_key(key.openssl, BN_dup(n), BN_dup(exponent), nullptr);
  RSA_free(generated);
  BN_free(exponent);

  // Both sides must agree before either is timed.
  std::vector<unsigned char> ours(key.input.size()), theirs(key.input.size());
  if (RSAPublicOp(key.modulus.data(), static_cast<int>(key.modulus.size()), key.exponent.data(),
                  static_cast<int>(key.exponent.size()), key.input.data(), static_cast<int>(key.input.size()),
                  ours.data()) != RSA_RESULT_DONE) {
    fail("kernel RSA refused the input");
  }
  // Without padding, OpenSSL wants an input exactly as long as the modulus and returns that same
  // length on success; -1 means an error.
  if (RSA_public_encrypt(static_cast<int>(key.input.size()), key.input.data(), theirs.data(), key.openssl,
                         RSA_NO_PADDING) != static_cast<int>(key.input.size())) {
    fail("OpenSSL raw RSA");
  }
  if (ours != theirs) fail("kernel and OpenSSL RSA results differ");
  // The key enters the cache only after both sides agreed, so a cached key has already passed the
  // check.
  return keys.emplace(std::make_pair(bits, e), std::move(key)).first->second;
}

void BM_RSA_kernel(benchmark::State& state) {
  // range(0) is the modulus size in bits and range(1) the public exponent, in the order rsaArgs
  // gives them.
  const RsaKey& key = rsaKey(static_cast<int>(state.range(0)), static_cast<unsigned long>(state.range(1)));
  std::vector<unsigned char> out(key.input.size());
  for (auto _ : state) {
    RSAPublicOp(key.modulus.data(), static_cast<int>(key.modulus.size()), key.exponent.data(),
                static_cast<int>(key.exponent.size()), key.input.data(), static_cast<int>(key.input.size()),
                out.data());
    // Makes the compiler treat the result as used; without it the work in the loop could be
    // dropped as dead code.
    benchmark::DoNotOptimize(out.data());
  }
}

// The key is set up for every call, as EMV uses each recovered key once: OpenSSL builds its
// Montgomery context inside the call, as the kernel does.
void BM_RSA_openssl(benchmark::State& state) {
  const RsaKey& key = rsaKey(static_cast<int>(state.range(0)), static_cast<unsigned long>(state.range(1)));
  std::vector<unsigned char> out(key.input.size());
  for (auto _ : state) {
    RSA* rsa = RSA_new();
    // The new numbers pass to the RSA object, and RSA_free releases them with it. So the
    // conversion from bytes, the allocation and the release are part of this row's time.
    RSA_set0_key(rsa, BN_bin2bn(key.modulus.data(), static_cast<int>(key.modulus.size()), nullptr),
                 BN_bin2bn(key.exponent.data(), static_cast<int>(key.exponent.size()), nullptr), nullptr);
    RSA_public_encrypt(static_cast<int>(key.input.size()), key.input.data(), out.data(), rsa, RSA_NO_PADDING);
    RSA_free(rsa);
    benchmark::DoNotOptimize(out.data());
  }
}

// Four sizes times two exponents give eight rows. Both RSA benchmarks must use this same list, or
// a kernel row would have no OpenSSL row with the same arguments beside it.
void rsaArgs(benchmark::internal::Benchmark* b) {
  for (int bits : {1024, 1408, 1984, 2048}) {
    for (int e : {3, 65537}) b->Args({bits, e});
  }
}
BENCHMARK(BM_RSA_kernel)->Apply(rsaArgs);
BENCHMARK(BM_RSA_openssl)->Apply(rsaArgs);

// ---- SM2 ----------------------------------------------------------------------------------------

struct Sm2Case {
  // The public point as two big-endian numbers, zero-padded to 32 bytes, the form SM2VerifySign is
  // given.
  unsigned char x[32], y[32];
  std::vector<unsigned char> message;
  unsigned char signature[64];        // r || s
  std::vector<unsigned char> der;     // the same signature for OpenSSL
  EVP_PKEY* publicKey = nullptr;
};

void bnTo32(const BIGNUM* bn, unsigned char out[32]) {
  // Pads on the left: a number that needs only 31 bytes gets a leading 00. Plain BN_bn2bin would
  // write 31 bytes and shift the value. The call returns -1 when the number does not fit.
  if (BN_bn2binpad(bn, out, 32) != 32) fail("SM2 number longer than 32 bytes");
}

const Sm2Case& sm2Case() {
  // Built by the first caller and shared by both SM2 rows, so they verify the same message, key
  // and signature. ready is set only at the end, after the kernel has accepted the signature.
  static Sm2Case c;
  static bool ready = false;
  if (ready) return c;

  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  if (key == nullptr) fail("SM2 key generation");
  BIGNUM* x = nullptr;
  BIGNUM* y = nullptr;
  // With a null pointer passed in, the call allocates the number and the caller must free it. The
  // return values are not looked at, because a failure leaves the pointer null and the test below
  // catches that.
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_X, &x);
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &y);
  if (x == nullptr || y == nullptr) fail("SM2 public key");
  bnTo32(x, c.x);
  bnTo32(y, c.y);
  BN_free(x);
  BN_free(y);

  // Dynamic data of a typical signed-data record.
  c.message.resize(120);
  for (size_t i = 0; i < c.message.size(); ++i) c.message[i] = static_cast<unsigned char>(i * 13 + 5);

  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key, nullptr);
  // The signer's identity is hashed in front of the message, so it has to be set before
  // EVP_DigestSignInit starts the digest. The verifying side must use the same identity, or the
  // digests differ.
  EVP_PKEY_CTX_set1_id(pctx, SM2_DEFAULT_USER_ID, SM2_DEFAULT_USER_ID_LEN);
  EVP_MD_CTX_set_pkey_ctx(md, pctx);
  size_t derLength = 0;
  // With no output buffer, EVP_DigestSign reports only the largest size the signature can take.
  if (EVP_DigestSignInit(md, nullptr, EVP_sm3(), nullptr, key) != 1 ||
      EVP_DigestSign(md, nullptr, &derLength, c.message.data(), c.message.size()) != 1) {
    fail("SM2 sign");
  }
  c.der.resize(derLength);
  if (EVP_DigestSign(md, c.der.data(), &derLength, c.message.data(), c.message.size()) != 1) fail("SM2 sign");
  // DER integers vary in length: r or s gains a 00 byte when its top bit is set and gets shorter
  // when it starts with zero bytes. The real length can therefore be below the reserved one, and
  // the vector is cut to it.
  c.der.resize(derLength);
  // The digest context does not own a key context set by EVP_MD_CTX_set_pkey_ctx, so both are
  // freed here, the digest context first.
  EVP_MD_CTX_free(md);
  EVP_PKEY_CTX_free(pctx);

  // d2i_ECDSA_SIG moves the pointer past what it has read, so it gets a copy of the start address.
  const unsigned char* p = c.der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(c.der.size()));
  if (sig == nullptr) fail("SM2 signature decoding");
  // The get0 calls return numbers that sig still owns; they are copied out before it is freed. r
  // fills bytes 0 to 31 and s bytes 32 to 63.
  bnTo32(ECDSA_SIG_get0_r(sig), c.signature);
  bnTo32(ECDSA_SIG_get0_s(sig), c.signature + 32);
  ECDSA_SIG_free(sig);
  // Ownership of the key moves into the static case, so it is not freed here. It is the generated
  // pair; the OpenSSL row only verifies with it.
  c.publicKey = key;

  if (SM2VerifySign(32, c.x, c.y, static_cast<int>(c.message.size()), c.message.data(), SM2_DEFAULT_USER_ID_LEN,
                    SM2_DEFAULT_USER_ID, 64, c.signature) != SM2_VERIFY_OK) {
    fail("the kernel does not verify OpenSSL's SM2 signature");
  }
  ready = true;
  return c;
}

void BM_SM2Verify_kernel(benchmark::State& state) {
  const Sm2Case& c = sm2Case();
  for (auto _ : state) {
    // The result is not tested in the loop: sm2Case has already checked this very call on the same
    // data, and a test here would add to the time.
    int r = SM2VerifySign(32, c.x, c.y, static_cast<int>(c.message.size()), c.message.data(),
                          SM2_DEFAULT_USER_ID_LEN, SM2_DEFAULT_USER_ID, 64, c.signature);
    benchmark::DoNotOptimize(r);
  }
}

// OpenSSL's verification as a caller uses it: digest of Z || M, then the signature check.
void BM_SM2Verify_openssl(benchmark::State& state) {
  const Sm2Case& c = sm2Case();
  for (auto _ : state) {
    // Both contexts are made and freed in every pass, so the set-up a caller pays for a single
    // verification is part of the time.
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(c.publicKey, nullptr);
    EVP_PKEY_CTX_set1_id(pctx, SM2_DEFAULT_USER_ID, SM2_DEFAULT_USER_ID_LEN);
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    EVP_DigestVerifyInit(md, nullptr, EVP_sm3(), nullptr, c.publicKey);
    int r = EVP_DigestVerify(md, c.der.data(), c.der.size(), c.message.data(), c.message.size());
    // Only 1 means a valid signature; 0 is a mismatch and a negative value an error. SkipWithError
    // marks the row, while markBenchFailed makes the process exit with 1.
    if (r != 1) {
      markBenchFailed();
      state.SkipWithError("OpenSSL SM2 verification failed");
    }
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(pctx);
  }
}
BENCHMARK(BM_SM2Verify_kernel);
BENCHMARK(BM_SM2Verify_openssl);

// ---- hashes over 2 KB ---------------------------------------------------------------------------

constexpr size_t kHashInput = 2048;

// The lambda runs once, on the first call. The pattern wraps at a byte: i = 37 gives 262 and so 6.
// The SM4 rows read the first 1024 bytes of the same array, so kSm4Input must not exceed
// kHashInput.
const std::array<unsigned char, kHashInput>& hashInput() {
  static std::array<unsigned char, kHashInput> data = [] {
    std::array<unsigned char, kHashInput> d{};
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<unsigned char>(i * 7 + 3);
    return d;
  }();
  return data;
}

void kernelSha1(const unsigned char* data, size_t length, unsigned char digest[20]) {
  sha1_context ctx;
  sha1_init(&ctx);
  // Whole 64-byte blocks go through the block function and the rest through the tail call, which
  // also finishes the digest. 2048 bytes are 32 blocks with an empty tail; 100 bytes would split
  // into 64 and 36.
  const size_t whole = length / 64 * 64;
  sha1_update_blocks(&ctx, data, whole);
  sha1_finish_tail(&ctx, data + whole, length - whole, digest);
}

void opensslDigest(const EVP_MD* md, const unsigned char* data, size_t length, unsigned char* digest) {
  unsigned int n = 0;
  EVP_Digest(data, length, digest, &n, md, nullptr);
}

void checkHashes() {
  // Whichever hash row runs first checks both algorithms; the later rows return at once. It is
  // called before the timed loop, so it does not count.
  static bool checked = false;
  if (checked) return;
  unsigned char a[32], b[32];
  kernelSha1(hashInput().data(), kHashInput, a);
  opensslDigest(EVP_sha1(), hashInput().data(), kHashInput, b);
  // SHA-1 fills only 20 of the 32 bytes; the rest of both buffers is not initialised at this point
  // and must stay out of the comparison.
  if (std::memcmp(a, b, 20) != 0) fail("SHA-1 digests differ");
  sm3(hashInput().data(), static_cast<int>(kHashInput), a);
  opensslDigest(EVP_sm3(), hashInput().data(), kHashInput, b);
  if (std::memcmp(a, b, 32) != 0) fail("SM3 digests differ");
  checked = true;
}

void BM_SHA1_2KB_kernel(benchmark::State& state) {
  checkHashes();
  unsigned char digest[20];
  for (auto _ : state) {
    kernelSha1(hashInput().data(), kHashInput, digest);
    benchmark::DoNotOptimize(digest);
  }
  // Lets Google Benchmark print a throughput in bytes per second next to the time per call.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHashInput));
}

void BM_SHA1_2KB_openssl(benchmark::State& state) {
  checkHashes();
  unsigned char digest[32];
  for (auto _ : state) {
    opensslDigest(EVP_sha1(), hashInput().data(), kHashInput, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHashInput));
}

void BM_SM3_2KB_kernel(benchmark::State& state) {
  checkHashes();
  unsigned char digest[32];
  for (auto _ : state) {
    sm3(hashInput().data(), static_cast<int>(kHashInput), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHashInput));
}

void BM_SM3_2KB_openssl(benchmark::State& state) {
  checkHashes();
  unsigned char digest[32];
  for (auto _ : state) {
    opensslDigest(EVP_sm3(), hashInput().data(), kHashInput, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHashInput));
}
BENCHMARK(BM_SHA1_2KB_kernel);
BENCHMARK(BM_SHA1_2KB_openssl);
BENCHMARK(BM_SM3_2KB_kernel);
BENCHMARK(BM_SM3_2KB_openssl);

// ---- SM4-ECB over 1 KB, key schedule outside the loop -------------------------------------------

constexpr int kSm4Input = 1024;
const unsigned char kSm4Key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                   0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

void checkSm4() {
  static bool checked = false;
  if (checked) return;
  sm4_context ctx;
  sm4_setkey_enc(&ctx, kSm4Key);
  // The extra 16 bytes are one cipher block, the room EVP_EncryptUpdate may need beyond the input
  // length in general.
  std::vector<unsigned char> ours(kSm4Input), theirs(kSm4Input + 16);
  sm4_crypt_ecb(&ctx, kSm4Input, hashInput().data(), ours.data());
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int n = 0;
  // 1024 bytes are exactly 64 blocks, so with padding off the update call returns everything and
  // no final call is needed. The test of n confirms that nothing was held back.
  if (EVP_EncryptInit_ex(c, EVP_sm4_ecb(), nullptr, kSm4Key, nullptr) != 1 || EVP_CIPHER_CTX_set_padding(c, 0) != 1 ||
      EVP_EncryptUpdate(c, theirs.data(), &n, hashInput().data(), kSm4Input) != 1 || n != kSm4Input) {
    fail("OpenSSL SM4-ECB");
  }
  EVP_CIPHER_CTX_free(c);
  if (std::memcmp(ours.data(), theirs.data(), kSm4Input) != 0) fail("SM4-ECB results differ");
  checked = true;
}

void BM_SM4ECB_1KB_kernel(benchmark::State& state) {
  checkSm4();
  sm4_context ctx;
  // Only the encryption is to be timed, so the key schedule is built once here; the OpenSSL row
  // does the same with EVP_EncryptInit_ex.
  sm4_setkey_enc(&ctx, kSm4Key);
  std::vector<unsigned char> out(kSm4Input);
  for (auto _ : state) {
    sm4_crypt_ecb(&ctx, kSm4Input, hashInput().data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSm4Input));
}

void BM_SM4ECB_1KB_openssl(benchmark::State& state) {
  checkSm4();
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_sm4_ecb(), nullptr, kSm4Key, nullptr);
  EVP_CIPHER_CTX_set_padding(c, 0);
  std::vector<unsigned char> out(kSm4Input + 16);
  for (auto _ : state) {
    int n = 0;
    // ECB carries nothing from one block to the next, so the same context can encrypt the same
    // input again in every pass without a new init.
    EVP_EncryptUpdate(c, out.data(), &n, hashInput().data(), kSm4Input);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSm4Input));
}
BENCHMARK(BM_SM4ECB_1KB_kernel);
BENCHMARK(BM_SM4ECB_1KB_openssl);

// ---- DES and triple DES, one block with its key set-up (as the kernel uses them) --------------

const unsigned char kDesKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                   0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
const unsigned char kBlock[8] = {0x4E, 0x6F, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74};

// OpenSSL's DES with the key schedule built for every block, as the kernel's DES does.
void opensslDes(int mode, const unsigned char in[8], const unsigned char key[8], unsigned char out[8]) {
  DES_cblock k, block;
  std::memcpy(k, key, 8);
  std::memcpy(block, in, 8);
  DES_key_schedule ks;
  // The unchecked form skips the parity and weak-key tests, so it accepts any 8 bytes and spends
  // no time on them.
  DES_set_key_unchecked(&k, &ks);
  DES_ecb_encrypt(&block, reinterpret_cast<DES_cblock*>(out), &ks, mode == DES_MODE_DECRYPT ? DES_DECRYPT : DES_ENCRYPT);
}

void opensslTriDes(int mode, const unsigned char in[8], const unsigned char key[16], unsigned char out[8]) {
  DES_cblock key1, key2, block;
  std::memcpy(key1, key, 8);
  std::memcpy(key2, key + 8, 8);
  std::memcpy(block, in, 8);
  DES_key_schedule k1, k2;
  DES_set_key_unchecked(&key1, &k1);
  DES_set_key_unchecked(&key2, &k2);
  // Two-key triple DES: encrypt with k1, decrypt with k2, encrypt with k1 again, hence k1 in the
  // third place. For DES_DECRYPT the library runs the three steps in reverse.
  DES_ecb3_encrypt(&block, reinterpret_cast<DES_cblock*>(out), &k1, &k2, &k1,
                   mode == DES_MODE_DECRYPT ? DES_DECRYPT : DES_ENCRYPT);
}

// Compares one block in single and in triple DES. Only encryption is checked, which is also all
// that the DES rows time.
void checkDes() {
  static bool checked = false;
  if (checked) return;
  unsigned char a[8], b[8];
  DES(DES_MODE_ENCRYPT, kBlock, kDesKey, a);
  opensslDes(DES_MODE_ENCRYPT, kBlock, kDesKey, b);
  if (std::memcmp(a, b, 8) != 0) fail("DES results differ");
  TriDes(DES_MODE_ENCRYPT, kBlock, kDesKey, a);
  opensslTriDes(DES_MODE_ENCRYPT, kBlock, kDesKey, b);
  if (std::memcmp(a, b, 8) != 0) fail("triple DES results differ");
  checked = true;
}

void BM_DES_block_kernel(benchmark::State& state) {
  checkDes();
  unsigned char out[8];
  for (auto _ : state) {
    // The key goes in with every call, so this row's time includes the key schedule. The OpenSSL
    // row keeps to the same terms by going through opensslDes.
    DES(DES_MODE_ENCRYPT, kBlock, kDesKey, out);
    benchmark::DoNotOptimize(out);
  }
}

void BM_DES_block_openssl(benchmark::State& state) {
  checkDes();
  unsigned char out[8];
  for (auto _ : state) {
    opensslDes(DES_MODE_ENCRYPT, kBlock, kDesKey, out);
    benchmark::DoNotOptimize(out);
  }
}

void BM_TDES_block_kernel(benchmark::State& state) {
  checkDes();
  unsigned char out[8];
  for (auto _ : state) {
    TriDes(DES_MODE_ENCRYPT, kBlock, kDesKey, out);
    benchmark::DoNotOptimize(out);
  }
}

void BM_TDES_block_openssl(benchmark::State& state) {
  checkDes();
  unsigned char out[8];
  for (auto _ : state) {
    opensslTriDes(DES_MODE_ENCRYPT, kBlock, kDesKey, out);
    benchmark::DoNotOptimize(out);
  }
}
// The same blocks with OpenSSL's key schedules built once outside the loop. The kernel's DES has
// no such form (its schedule is built inside every call), so its side is the row above again.
void BM_DES_blockKeyOutside_openssl(benchmark::State& state) {
  checkDes();
  DES_cblock k, block, out;
  std::memcpy(k, kDesKey, 8);
  std::memcpy(block, kBlock, 8);
  DES_key_schedule ks;
  DES_set_key_unchecked(&k, &ks);
  for (auto _ : state) {
    // Only the block transform is left in the loop. The gap between this row and
    // BM_DES_block_openssl is mainly the cost of the key schedule.
    DES_ecb_encrypt(&block, &out, &ks, DES_ENCRYPT);
    benchmark::DoNotOptimize(out);
  }
}

void BM_TDES_blockKeyOutside_openssl(benchmark::State& state) {
  checkDes();
  DES_cblock key1, key2, block, out;
  std::memcpy(key1, kDesKey, 8);
  std::memcpy(key2, kDesKey + 8, 8);
  std::memcpy(block, kBlock, 8);
  DES_key_schedule k1, k2;
  DES_set_key_unchecked(&key1, &k1);
  // Both schedules are ready before the loop; the row above with the key inside builds the two
  // again for every block.
  DES_set_key_unchecked(&key2, &k2);
  for (auto _ : state) {
    DES_ecb3_encrypt(&block, &out, &k1, &k2, &k1, DES_ENCRYPT);
    benchmark::DoNotOptimize(out);
  }
}

// These wrappers exist for their names: a kernel row called the same as the OpenSSL row, but for
// the ending, keeps the pair complete.
void BM_DES_blockKeyOutside_kernel(benchmark::State& state) { BM_DES_block_kernel(state); }
void BM_TDES_blockKeyOutside_kernel(benchmark::State& state) { BM_TDES_block_kernel(state); }

BENCHMARK(BM_DES_block_kernel);
BENCHMARK(BM_DES_block_openssl);
BENCHMARK(BM_DES_blockKeyOutside_kernel);
BENCHMARK(BM_DES_blockKeyOutside_openssl);
BENCHMARK(BM_TDES_block_kernel);
BENCHMARK(BM_TDES_block_openssl);
BENCHMARK(BM_TDES_blockKeyOutside_kernel);
BENCHMARK(BM_TDES_blockKeyOutside_openssl);

}  // namespace
