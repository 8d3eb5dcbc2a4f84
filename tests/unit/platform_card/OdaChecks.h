#pragma once

// Independent checks of what a card hands out for offline data authentication: RSA certificates
// and signatures recovered with OpenSSL and checked field by field (EMV 4.3 Book 2 5.3, 5.4, 6.3,
// 6.5, 6.6, 7.1). Failures are reported as test failures.

#include <string>

#include "CardTestSupport.h"
#include "MiniTerminal.h"

namespace cardtest {

Bytes slice(const Bytes& b, size_t from, size_t count);

struct RecoveredKey {
  Bytes modulus, exponent;
};

// The application's entry of a bundled profile (or of the profile file at path).
Json applicationJson(const std::string& profile, const std::string& aid);
Json applicationJsonAt(const std::string& path, const std::string& aid);

std::string panDigits(const Bytes& pan);

// Issuer public key certificate (format 02) under the authority record ca (rid, index, modulus,
// exponent); returns the issuer key.
RecoveredKey checkIssuerCertificate(const MiniTerminal& t, const Json& ca);
// ICC or ICC PIN encipherment certificate (format 04); returns the key it certifies.
RecoveredKey checkIccCertificate(const MiniTerminal& t, const RecoveredKey& issuer, uint32_t certTag,
                                 uint32_t remainderTag, uint32_t exponentTag, const Bytes& staticData);
// Signed static application data (format 03) with the given data authentication code.
void checkSignedStaticData(const MiniTerminal& t, const RecoveredKey& issuer, const std::string& dac);
// Signed dynamic data (format 05); returns the ICC dynamic data.
Bytes checkDynamicSignature(const RecoveredKey& icc, const Bytes& signature, const Bytes& terminalData);

}  // namespace cardtest
