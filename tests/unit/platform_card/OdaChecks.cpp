/*
 * Follows the key chain through the objects a MiniTerminal has read, so its read has to succeed
 * first. The authority key opens the issuer certificate, the issuer key opens the ICC certificate
 * or the signed static data, and the ICC key opens the dynamic signature. Each step compares the
 * recovered SHA-1 with one taken over the recovered bytes and the data kept outside the signature.
 * EXPECT lets a check run on after a mismatch, while tags.at throws when an object is absent.
 */
#include "OdaChecks.h"

#include <gtest/gtest.h>

namespace cardtest {

// from + count must stay within b.
Bytes slice(const Bytes& b, size_t from, size_t count) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count));
}

Json applicationJson(const std::string& profile, const std::string& aid) {
  return applicationJsonAt(profilePath(profile), aid);
}

Json applicationJsonAt(const std::string& path, const std::string& aid) {
  Json p = readJson(path);
  for (const Json& a : p["applications"]) {
    if (a["aid"] == aid) return a;
  }
  // The failure is recorded without stopping, and the caller goes on with an empty object.
  ADD_FAILURE() << "no application " << aid << " in " << path;
  return Json::object();
}

// Trailing F digits are padding: 476173FF gives 476173.
std::string panDigits(const Bytes& pan) {
  std::string d = hexOf(pan);
  while (!d.empty() && d.back() == 'F') d.pop_back();
  return d;
}

// Issuer public key certificate, format 02.
RecoveredKey checkIssuerCertificate(const MiniTerminal& t, const Json& ca) {
  Bytes n = hex(ca["modulus"]), e = hex(ca["exponent"]);
  EXPECT_EQ(hexOf(t.tags.at(0x8F)), ca["index"].get<std::string>());
  const Bytes& cert = t.tags.at(0x90);
  EXPECT_EQ(cert.size(), n.size());
  Bytes r = rsaRaw(n, e, cert);
  size_t size = r.size();
  EXPECT_EQ(r[0], 0x6A);
  EXPECT_EQ(r[1], 0x02);
  EXPECT_EQ(r[11], 0x01) << "hash algorithm";
  EXPECT_EQ(r[12], 0x01) << "key algorithm";
  EXPECT_EQ(r[size - 1], 0xBC);
  std::string id = panDigits(slice(r, 2, 4));
  EXPECT_GE(id.size(), 3u);
  EXPECT_EQ(panDigits(t.tags.at(0x5A)).substr(0, id.size()), id) << "issuer identifier";
  EXPECT_EQ(hexOf(slice(r, 6, 2)), "1249") << "expiry";
  size_t ni = r[13];
  // A 128-byte certificate has room for 128 - 36 = 92 modulus bytes; a longer issuer key continues
  // in tag 92.
  Bytes remainder = ni > size - 36 ? t.tags.at(0x92) : Bytes();
  // The hash input starts at the format byte and stops before the hash: of 128 bytes it takes 1 to
  // 106, leaving the hash at 107 to 126 and the trailer at 127.
  Bytes input = cat({slice(r, 1, size - 22), remainder, t.tags.at(0x9F32)});
  EXPECT_EQ(hexOf(sha1(input)), hexOf(slice(r, size - 21, 20))) << "issuer certificate hash";
  Bytes modulus = cat({slice(r, 15, std::min(ni, size - 36)), remainder});
  EXPECT_EQ(modulus.size(), ni);
  return {modulus, t.tags.at(0x9F32)};
}

// ICC (or ICC PIN encipherment) public key certificate, format 04.
RecoveredKey checkIccCertificate(const MiniTerminal& t, const RecoveredKey& issuer, uint32_t certTag,
                                 uint32_t remainderTag, uint32_t exponentTag, const Bytes& staticData) {
  const Bytes& cert = t.tags.at(certTag);
  EXPECT_EQ(cert.size(), issuer.modulus.size());
  Bytes r = rsaRaw(issuer.modulus, issuer.exponent, cert);
  size_t size = r.size();
  EXPECT_EQ(r[0], 0x6A);
  EXPECT_EQ(r[1], 0x04);
  Bytes pan = t.tags.at(0x5A);
  // The certificate holds ten PAN bytes, so an 8-byte PAN gains two FF.
  pan.resize(10, 0xFF);
  EXPECT_EQ(hexOf(slice(r, 2, 10)), hexOf(pan));
  EXPECT_EQ(r[17], 0x01);
  EXPECT_EQ(r[18], 0x01);
  EXPECT_EQ(r[size - 1], 0xBC);
  size_t nic = r[19];
  Bytes remainder = nic > size - 42 ? t.tags.at(remainderTag) : Bytes();
  Bytes input = cat({slice(r, 1, size - 22), remainder, t.tags.at(exponentTag), staticData});
  EXPECT_EQ(hexOf(sha1(input)), hexOf(slice(r, size - 21, 20))) << "ICC certificate hash";
  return {cat({slice(r, 21, std::min(nic, size - 42)), remainder}), t.tags.at(exponentTag)};
}

// Signed dynamic data, format 05; returns the ICC dynamic data.
Bytes checkDynamicSignature(const RecoveredKey& icc, const Bytes& signature, const Bytes& terminalData) {
  EXPECT_EQ(signature.size(), icc.modulus.size());
  Bytes r = rsaRaw(icc.modulus, icc.exponent, signature);
  size_t size = r.size();
  EXPECT_EQ(r[0], 0x6A);
  EXPECT_EQ(r[1], 0x05);
  EXPECT_EQ(r[2], 0x01);
  EXPECT_EQ(r[size - 1], 0xBC);
  size_t ldd = r[3];
  // The data start at byte 4 and the hash at size - 21, so at most size - 25 bytes fit, 103 of
  // 128.
  EXPECT_LE(ldd, size - 25);
  Bytes input = cat({slice(r, 1, size - 22), terminalData});
  EXPECT_EQ(hexOf(sha1(input)), hexOf(slice(r, size - 21, 20))) << "dynamic signature hash";
  Bytes dynamic = slice(r, 4, ldd);
  EXPECT_EQ(dynamic[0], 8) << "ICC dynamic number length";
  return dynamic;
}

void checkSignedStaticData(const MiniTerminal& t, const RecoveredKey& issuer, const std::string& dac) {
  Bytes r = rsaRaw(issuer.modulus, issuer.exponent, t.tags.at(0x93));
  size_t size = r.size();
  EXPECT_EQ(hexOf(slice(r, 0, 3)), "6A0301");
  EXPECT_EQ(hexOf(slice(r, 3, 2)), dac) << "data authentication code";
  EXPECT_EQ(r[size - 1], 0xBC);
  // The static data must be in the order the AFL gave, with the AIP last if a 9F4A was read.
  EXPECT_EQ(hexOf(sha1(cat({slice(r, 1, size - 22), t.staticData}))), hexOf(slice(r, size - 21, 20)))
      << "signed static data hash";
}

}  // namespace cardtest
