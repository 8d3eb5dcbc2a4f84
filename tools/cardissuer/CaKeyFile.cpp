/*
 * Loads and saves the issuer's JSON key files and gives keys their JSON form. Reading passes the
 * file's text through the JSON parser and the JsonFields checks, then tests the private part
 * against the public part, so a caller gets a matching pair or an exception. Writing starts from
 * rsaKeyJson or sm2KeyJson, which the authority and signing key forms extend with members of their
 * own. The sm2 flag tells which of the two key members is filled, so test it before using either.
 */
#include "CaKeyFile.h"

#include <fstream>
#include <sstream>

#include "CardCrypto.h"

namespace cardissuer {

using vcard::Bytes;
using vcard::JsonFields;
using vcard::ProfileError;
using vcard::toHex;

std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ProfileError(path + ": (file): cannot be opened");
  std::ostringstream text;
  // For an empty file this sets the fail bit of text, not the bad bit of in, so the result is an
  // empty string rather than an error.
  text << in.rdbuf();
  if (in.bad()) throw ProfileError(path + ": (file): read error");
  return text.str();
}

void writeTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw ProfileError(path + ": (file): cannot be written");
  out << text;
  // Closing flushes the buffer, so a write error such as a full disk may show only now; the check
  // has to follow it.
  out.close();
  if (!out) throw ProfileError(path + ": (file): write error");
}

namespace {

// Turns a syntax error into the same kind of failure as a bad field. The function has no return
// after the handler, so it relies on f.fail not returning.
Json parseFile(const std::string& path, const JsonFields& f) {
  try {
    return Json::parse(readTextFile(path));
  } catch (const nlohmann::json::parse_error& e) {
    f.fail("", std::string("not valid JSON: ") + e.what());
  }
}

// Here path is the place of o inside the JSON, empty for the root, and serves the messages. A
// modulus of 64 to 248 bytes means 512 to 1984 bits. Without the pair check a mistyped exponent
// would show only as certificates that do not verify.
vcard::RsaKey rsaFrom(const JsonFields& f, const Json& o, const std::string& path) {
  vcard::RsaKey k;
  k.modulus = f.hex(o, "modulus", path, 64, 248);
  k.publicExponent = f.hex(o, "publicExponent", path, 1, 3);
  k.privateExponent = f.hex(o, "privateExponent", path, 1, 248);
  if (!vcard::rsaKeyPairMatches(k)) f.fail(path, "private exponent does not match modulus and public exponent");
  return k;
}

// The public key is exactly 64 bytes, so a point written with a leading format byte (65 bytes) is
// refused.
vcard::Sm2Key sm2From(const JsonFields& f, const Json& o, const std::string& path) {
  vcard::Sm2Key k;
  k.privateKey = f.hex(o, "privateKey", path, 32, 32);
  k.publicKey = f.hex(o, "publicKey", path, 64, 64);
  if (!vcard::sm2KeyPairMatches(k)) f.fail(path, "publicKey is not the point of privateKey");
  return k;
}

}  // namespace

CaKey readCaKey(const std::string& path) {
  JsonFields f(path);
  Json root = parseFile(path, f);
  const Json& o = f.object(root, "", {"kind", "algorithm", "rid", "index", "expiry", "modulus", "publicExponent",
                                      "privateExponent", "privateKey", "publicKey"});
  if (f.text(o, "kind", "") != "ca-key") f.fail("kind", "must be \"ca-key\"");
  CaKey key;
  std::string algorithm = f.text(o, "algorithm", "");
  if (algorithm != "RSA" && algorithm != "SM2") f.fail("algorithm", "'" + algorithm + "' is neither \"RSA\" nor \"SM2\"");
  key.record.sm2 = algorithm == "SM2";
  key.record.rid = f.hex(o, "rid", "", 5, 5);
  key.record.index = f.hex(o, "index", "", 1, 1);
  key.record.expiry = f.hex(o, "expiry", "", 4, 4);
  if (key.record.sm2) {
    key.sm2 = sm2From(f, o, "");
    // An SM2 record carries the public key in modulus and leaves exponent empty; caPublicKeyJson
    // relies on that to omit the exponent.
    key.record.modulus = key.sm2.publicKey;
  } else {
    key.rsa = rsaFrom(f, o, "");
    key.record.modulus = key.rsa.modulus;
    key.record.exponent = key.rsa.publicExponent;
  }
  return key;
}

Json caKeyJson(const CaKey& key) {
  Json j = key.record.sm2 ? sm2KeyJson(key.sm2) : rsaKeyJson(key.rsa);
  Json out;
  out["kind"] = "ca-key";
  out["algorithm"] = key.record.sm2 ? "SM2" : "RSA";
  out["rid"] = toHex(key.record.rid);
  out["index"] = toHex(key.record.index);
  out["expiry"] = toHex(key.record.expiry);
  for (auto it = j.begin(); it != j.end(); ++it) {
    // The key's own algorithm member repeats the one set above.
    if (it.key() != "algorithm") out[it.key()] = it.value();
  }
  return out;
}

// The algorithm member alone decides which key fields are read; the other key member keeps its
// default.
SigningKey readSigningKey(const std::string& path) {
  JsonFields f(path);
  Json root = parseFile(path, f);
  const Json& o = f.object(root, "", {"kind", "algorithm", "modulus", "publicExponent", "privateExponent",
                                      "privateKey", "publicKey"});
  SigningKey key;
  std::string algorithm = f.text(o, "algorithm", "");
  if (algorithm == "SM2") {
    key.sm2 = true;
    key.sm2Key = sm2From(f, o, "");
  } else if (algorithm == "RSA") {
    key.rsa = rsaFrom(f, o, "");
  } else {
    f.fail("algorithm", "'" + algorithm + "' is neither \"RSA\" nor \"SM2\"");
  }
  return key;
}

Json signingKeyJson(const SigningKey& key, const char* kind) {
  Json j = key.sm2 ? sm2KeyJson(key.sm2Key) : rsaKeyJson(key.rsa);
  Json out;
  out["kind"] = kind;
  for (auto it = j.begin(); it != j.end(); ++it) out[it.key()] = it.value();
  return out;
}

Json rsaKeyJson(const vcard::RsaKey& key) {
  Json j;
  j["algorithm"] = "RSA";
  j["modulus"] = toHex(key.modulus);
  j["publicExponent"] = toHex(key.publicExponent);
  j["privateExponent"] = toHex(key.privateExponent);
  return j;
}

Json sm2KeyJson(const vcard::Sm2Key& key) {
  Json j;
  j["algorithm"] = "SM2";
  j["privateKey"] = toHex(key.privateKey);
  j["publicKey"] = toHex(key.publicKey);
  return j;
}

Json caPublicKeyJson(const vcard::CaPublicKey& key) {
  Json j;
  j["algorithm"] = key.sm2 ? "SM2" : "RSA";
  j["rid"] = toHex(key.rid);
  j["index"] = toHex(key.index);
  // Both codes are derived from the record rather than stored in it, and need locals because toHex
  // takes an address here.
  uint8_t hash = vcard::hashAlgorithmOf(key), algo = vcard::keyAlgorithmOf(key);
  j["hashAlgorithm"] = toHex(&hash, 1);
  j["keyAlgorithm"] = toHex(&algo, 1);
  j["modulus"] = toHex(key.modulus);
  if (!key.exponent.empty()) j["exponent"] = toHex(key.exponent);
  j["checksum"] = toHex(vcard::caPublicKeyChecksum(key));
  if (!key.expiry.empty()) j["expiry"] = toHex(key.expiry);
  j["tlv"] = toHex(vcard::caPublicKeyTlv(key));
  return j;
}

}  // namespace cardissuer
