#pragma once

// Key files of the test issuer: the certification authority key (private, kept by whoever issues
// test cards) and an issuer key that several cards may share; and the JSON forms of keys and of
// the authority's public record that go into profiles and terminal configurations.

#include <string>

#include "CaPublicKey.h"
#include "CardProfile.h"
#include "JsonFields.h"

namespace cardissuer {

using vcard::Json;

struct CaKey {
  vcard::CaPublicKey record;  // public part as a terminal loads it
  vcard::RsaKey rsa;          // RSA authorities
  vcard::Sm2Key sm2;          // SM2 authorities
};

// A key that signs certificates or data: RSA or SM2.
struct SigningKey {
  bool sm2 = false;
  vcard::RsaKey rsa;
  vcard::Sm2Key sm2Key;
};

std::string readTextFile(const std::string& path);  // throws vcard::ProfileError
void writeTextFile(const std::string& path, const std::string& text);  // throws vcard::ProfileError

CaKey readCaKey(const std::string& path);
Json caKeyJson(const CaKey& key);

SigningKey readSigningKey(const std::string& path);
Json signingKeyJson(const SigningKey& key, const char* kind);

// Keys as profiles hold them: {"algorithm": "RSA", modulus, publicExponent, privateExponent} or
// {"algorithm": "SM2", privateKey, publicKey}.
Json rsaKeyJson(const vcard::RsaKey& key);
Json sm2KeyJson(const vcard::Sm2Key& key);

// The authority's public record: rid, index, algorithm, hashAlgorithm, keyAlgorithm, modulus,
// exponent, checksum, expiry and the whole record as tlv.
Json caPublicKeyJson(const vcard::CaPublicKey& key);

}  // namespace cardissuer
