/*
 * Converts between hexadecimal text and bytes, builds virtual cards from profiles, exchanges
 * commands with them, and takes their answers apart with a small TLV reader. Commands go in as
 * bytes or hexadecimal through the card's transmit, and answers come back whole, status word
 * included. The cryptographic helpers call OpenSSL directly and share no state, so a test can
 * recompute what a card produced. Failures mostly show as a null card, an empty result or false,
 * which the caller has to check.
 */
#include "CardTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#ifndef VCARD_PROFILE_DIR
#error VCARD_PROFILE_DIR must name the bundled profiles
#endif

namespace cardtest {

// Spaces are dropped before the digits are paired, so "01 2C" and "012C" give the same two bytes.
// An odd number of digits stops the test run, because the pairs would no longer line up.
Bytes hex(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits.push_back(c);
  }
  if (digits.size() % 2 != 0) {
    std::fprintf(stderr, "bad hex in test: %s\n", text.c_str());
    std::abort();
  }
  for (size_t i = 0; i < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string hexOf(const Bytes& bytes) {
  std::string s;
  // Room for two digits and the terminating NUL that snprintf writes.
  char b[3];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X", v);
    s += b;
  }
  return s;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string profilePath(const std::string& name) { return std::string(VCARD_PROFILE_DIR) + "/" + name; }

// A file that cannot be opened leaves the text empty, and parsing empty text throws, so a wrong
// path fails here and not later with an empty profile.
Json readJson(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return Json::parse(s.str());
}

std::string writeTemp(const std::string& name, const std::string& text) {
  const char* dir = std::getenv("TMPDIR");
  // The process id keeps test processes running side by side apart; within one process the same
  // name overwrites the earlier file.
  std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/vcard-test-" + std::to_string(::getpid()) + "-" + name;
  // The temporary stream is closed at the end of this statement, so the text is on file before the
  // path is returned.
  std::ofstream(path, std::ios::trunc) << text;
  return path;
}

vcard::CardOptions countingRandom() {
  vcard::CardOptions o;
  // The counter is held by a shared pointer because std::function and the options are copied; all
  // copies go on counting from the same value.
  auto counter = std::make_shared<uint8_t>(0);
  o.random = [counter](uint8_t* out, size_t length) {
    // Incremented before use, so the first byte is 01; after FF the eight-bit counter goes on with
    // 00.
    for (size_t i = 0; i < length; ++i) out[i] = ++*counter;
    return true;
  };
  return o;
}

// The profile goes through the same text parser as a file would, so an edited profile is checked
// too. A refusal prints the reason and gives null, which callers test with ASSERT_TRUE.
std::unique_ptr<vcard::Card> cardFromJson(const Json& profile, const vcard::CardOptions& options) {
  std::string error;
  auto card = vcard::parseCardProfile(profile.dump(), "test.json", options, error);
  if (!card) std::fprintf(stderr, "profile refused: %s\n", error.c_str());
  return card;
}

std::unique_ptr<vcard::Card> bundledCard(const std::string& name, const vcard::CardOptions& options) {
  std::string error;
  auto card = vcard::loadCardProfile(profilePath(name), options, error);
  if (!card) std::fprintf(stderr, "profile refused: %s\n", error.c_str());
  return card;
}

Bytes sendBytes(vcard::Card& card, const Bytes& command) { return card.transmit(command.data(), command.size()); }

std::string send(vcard::Card& card, const std::string& command) { return hexOf(sendBytes(card, hex(command))); }

namespace {
// Reads tag and length at pos and leaves pos at the first value byte. False means the data ended
// too early; pos may have moved by then, so the caller must stop.
bool readItem(const Bytes& d, size_t& pos, uint32_t& tag, size_t& length) {
  if (pos >= d.size()) return false;
  tag = d[pos++];
  // Low five bits all set announce further tag bytes, which go on while their top bit is set: DF
  // 81 1C is gathered into 0xDF811C.
  if ((tag & 0x1F) == 0x1F) {
    do {
      if (pos >= d.size()) return false;
      tag = (tag << 8) | d[pos];
    } while (d[pos++] & 0x80);
  }
  if (pos >= d.size()) return false;
  length = d[pos++];
  // 81 and 82 announce one or two length bytes, high byte first: 82 01 2C is a length of 300.
  if (length == 0x81 || length == 0x82) {
    size_t n = length & 0x7F;
    length = 0;
    for (size_t i = 0; i < n; ++i) {
      if (pos >= d.size()) return false;
      length = (length << 8) | d[pos++];
    }
  }
  return pos + length <= d.size();
}

// Compares all objects of this level before opening any of them, so a match here wins over one
// nested in an earlier object.
bool search(const Bytes& d, uint32_t tag, Bytes& out) {
  for (const TlvPart& p : tlvParts(d)) {
    if (p.tag == tag) {
      out = p.value;
      return true;
    }
  }
  for (const TlvPart& p : tlvParts(d)) {
    uint32_t first = p.tag;
    while (first > 0xFF) first >>= 8;
    // Bit 20 of the first tag byte marks a constructed object, whose value is itself TLV. For BF0C
    // the first byte is BF, so it is opened; 9F10 is not.
    if ((first & 0x20) && search(p.value, tag, out)) return true;
  }
  return false;
}
}  // namespace

std::vector<TlvPart> tlvParts(const Bytes& d) {
  std::vector<TlvPart> parts;
  size_t pos = 0;
  while (pos < d.size()) {
    // 00 and FF between objects are padding. The test stands before the tag is read, so such bytes
    // inside a value are left alone.
    if (d[pos] == 0x00 || d[pos] == 0xFF) {
      ++pos;
      continue;
    }
    size_t start = pos;
    uint32_t t = 0;
    size_t length = 0;
    // A cut-off object ends the walk, and the complete ones before it are still returned.
    if (!readItem(d, pos, t, length)) break;
    TlvPart p;
    p.tag = t;
    p.value.assign(d.begin() + static_cast<long>(pos), d.begin() + static_cast<long>(pos + length));
    pos += length;
    p.raw.assign(d.begin() + static_cast<long>(start), d.begin() + static_cast<long>(pos));
    parts.push_back(p);
  }
  return parts;
}

// Missing and empty objects both give an empty result; only found tells them apart.
Bytes tlvValue(const Bytes& data, uint32_t tag, bool* found) {
  Bytes out;
  bool f = search(data, tag, out);
  if (found != nullptr) *found = f;
  return out;
}

Bytes sha1(const Bytes& data) {
  Bytes out(20);
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha1(), nullptr);
  return out;
}

Bytes sm3(const Bytes& data) {
  Bytes out(32);
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sm3(), nullptr);
  return out;
}

// Plain modular exponentiation without padding, so it serves both to recover a signed block and to
// encipher a PIN block with the public key.
Bytes rsaRaw(const Bytes& modulus, const Bytes& exponent, const Bytes& block) {
  BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
  BIGNUM* e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
  BIGNUM* m = BN_bin2bn(block.data(), static_cast<int>(block.size()), nullptr);
  BIGNUM* r = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  Bytes out(modulus.size());
  // The padded conversion keeps leading zero bytes, so the block is as long as the modulus and
  // fixed offsets into it hold. A failure gives an empty result.
  if (BN_mod_exp(r, m, e, n, ctx) != 1 || BN_bn2binpad(r, out.data(), static_cast<int>(out.size())) < 0) out.clear();
  BN_free(n);
  BN_free(e);
  BN_free(m);
  BN_free(r);
  BN_CTX_free(ctx);
  return out;
}

bool sm2Verify(const Bytes& publicKey, const Bytes& message, const Bytes& signature) {
  if (publicKey.size() != 64 || signature.size() != 64) return false;
  // The 64 bytes are the two coordinates; 04 in front marks an uncompressed point, the form
  // OpenSSL expects.
  Bytes point = cat({{0x04}, publicKey});
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, SN_sm2, 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* fromdata = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(fromdata);
  EVP_PKEY_fromdata(fromdata, &key, EVP_PKEY_PUBLIC_KEY, params);
  ECDSA_SIG* sig = ECDSA_SIG_new();
  // The signature object takes over both numbers, so freeing it below frees them too. The raw
  // halves r and s are then encoded as DER, which the verify call requires.
  ECDSA_SIG_set0(sig, BN_bin2bn(signature.data(), 32, nullptr), BN_bin2bn(signature.data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  int derLength = i2d_ECDSA_SIG(sig, &der);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key, nullptr);
  static const char id[] = "1234567812345678";
  // SM2 hashes the user identity together with the key ahead of the message, so it has to be set
  // before the verification is initialised.
  EVP_PKEY_CTX_set1_id(pctx, id, 16);
  EVP_MD_CTX_set_pkey_ctx(md, pctx);
  bool ok = key != nullptr && EVP_DigestVerifyInit(md, nullptr, EVP_sm3(), nullptr, key) == 1 &&
            EVP_DigestVerify(md, der, static_cast<size_t>(derLength), message.data(), message.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_CTX_free(pctx);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(fromdata);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return ok;
}

Bytes desEdeCbcMac(const Bytes& key16, const Bytes& data) {
  // 80 is appended even when the data already fill whole blocks: 8 bytes become 16, and 5 bytes
  // become 8.
  Bytes padded = cat({data, {0x80}});
  while (padded.size() % 8 != 0) padded.push_back(0);
  Bytes out(padded.size() + 8);
  Bytes iv(8, 0);
  int n1 = 0, n2 = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_des_ede_cbc(), nullptr, key16.data(), iv.data());
  // The padding is already in place; with OpenSSL's own left on, another block would be added.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out.data(), &n1, padded.data(), static_cast<int>(padded.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  // The MAC is the last cipher block, which through the chaining depends on all blocks before it.
  return Bytes(out.begin() + n1 - 8, out.begin() + n1);
}

Bytes desEdeEncrypt(const Bytes& key16, const Bytes& block8) {
  Bytes out(16);
  int n1 = 0, n2 = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_des_ede_ecb(), nullptr, key16.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out.data(), &n1, block8.data(), 8);
  EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(8);
  return out;
}

}  // namespace cardtest
