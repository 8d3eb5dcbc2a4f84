#pragma once

// Helpers of the virtual card's tests: hexadecimal, profiles, a scripted exchange, and an
// OpenSSL oracle (SHA-1, SM3, raw RSA, SM2 verification, DES MAC) independent of the card's code.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vcard/Card.h"

namespace cardtest {

using Bytes = std::vector<uint8_t>;
using Json = nlohmann::ordered_json;

Bytes hex(const std::string& text);  // spaces ignored; aborts the test binary on bad input
std::string hexOf(const Bytes& bytes);
Bytes cat(std::initializer_list<Bytes> parts);

std::string profilePath(const std::string& name);  // a bundled profile
Json readJson(const std::string& path);
std::string writeTemp(const std::string& name, const std::string& text);  // returns the path

// Random numbers 01 02 03 ... (counting on across calls) for repeatable challenges.
vcard::CardOptions countingRandom();

std::unique_ptr<vcard::Card> cardFromJson(const Json& profile, const vcard::CardOptions& options = {});
std::unique_ptr<vcard::Card> bundledCard(const std::string& name, const vcard::CardOptions& options = {});

// Sends a command given in hexadecimal and returns the whole answer in hexadecimal.
std::string send(vcard::Card& card, const std::string& command);
Bytes sendBytes(vcard::Card& card, const Bytes& command);

// A small BER-TLV reader of the tests' own.
struct TlvPart {
  uint32_t tag;
  Bytes value;
  Bytes raw;  // tag, length and value as sent
};
std::vector<TlvPart> tlvParts(const Bytes& data);  // the top-level objects (padding skipped)
// The value of the first object with the tag, searched depth first; found tells if there was one.
Bytes tlvValue(const Bytes& data, uint32_t tag, bool* found = nullptr);

// OpenSSL oracle.
Bytes sha1(const Bytes& data);
Bytes sm3(const Bytes& data);
Bytes rsaRaw(const Bytes& modulus, const Bytes& exponent, const Bytes& block);  // block^e mod n
bool sm2Verify(const Bytes& publicKey, const Bytes& message, const Bytes& signature);
Bytes desEdeCbcMac(const Bytes& key16, const Bytes& data);  // ISO 9797-1 method 2 padding
Bytes desEdeEncrypt(const Bytes& key16, const Bytes& block8);

}  // namespace cardtest
