#pragma once

// Certificates and signed data as an EMV card carries them, for the virtual card (dynamic data)
// and the test issuer (certificates). RSA with SHA-1 follows EMV 4.3 Book 2 (5.3, 6.3, 6.5, 6.6,
// 7.1); the SM family writes the SM2-signed formats 12 (issuer certificate), 14 (ICC certificate),
// 13 (signed static data) and 15 (signed dynamic data). Each builder returns an empty result when
// the sizes do not fit the signing key.

#include <cstdint>
#include <vector>

#include "CardProfile.h"

namespace vcard {

struct RsaCertificate {
  std::vector<uint8_t> certificate;  // as long as the signer's modulus
  std::vector<uint8_t> remainder;    // key bytes that did not fit (empty when none)
};

// Issuer public key certificate, format 02 (Book 2 table 13), signed with the CA key.
// issuerId: 4 bytes (3 to 8 leftmost PAN digits, F-padded); expiry MMYY (2, BCD); serial 3 bytes.
RsaCertificate rsaIssuerCertificate(const RsaKey& ca, const std::vector<uint8_t>& issuerId,
                                    const std::vector<uint8_t>& expiry,
                                    const std::vector<uint8_t>& serial,
                                    const std::vector<uint8_t>& issuerModulus,
                                    const std::vector<uint8_t>& issuerExponent);

// ICC public key certificate (or ICC PIN encipherment certificate with empty staticData), format
// 04 (Book 2 table 14), signed with the issuer key. pan: 10 bytes, F-padded. staticData: the
// records to be authenticated followed by the AIP when the card's 9F4A lists it.
RsaCertificate rsaIccCertificate(const RsaKey& issuer, const std::vector<uint8_t>& pan,
                                 const std::vector<uint8_t>& expiry,
                                 const std::vector<uint8_t>& serial,
                                 const std::vector<uint8_t>& iccModulus,
                                 const std::vector<uint8_t>& iccExponent,
                                 const std::vector<uint8_t>& staticData);

// Signed static application data, format 03 (Book 2 table 7), signed with the issuer key.
std::vector<uint8_t> rsaSignedStaticData(const RsaKey& issuer,
                                         const std::vector<uint8_t>& dataAuthenticationCode,
                                         const std::vector<uint8_t>& staticData);

// Signed dynamic application data, format 05 (Book 2 tables 17 and 22), signed with the ICC key.
// iccDynamicData: for DDA the dynamic number with its length byte; for CDA also CID, cryptogram
// and the transaction data hash. terminalData: DDOL data (DDA), the unpredictable number (CDA),
// or the fDDA data.
std::vector<uint8_t> rsaSignedDynamicData(const RsaKey& icc,
                                          const std::vector<uint8_t>& iccDynamicData,
                                          const std::vector<uint8_t>& terminalData);

// SM issuer public key certificate, format 12: 12 | id (4) | expiry (2) | serial (3) | 04 |
// 00 00 | L | key x||y (L) | SM2 signature r||s over everything before it, by the CA key.
std::vector<uint8_t> smIssuerCertificate(const Sm2Key& ca, const std::vector<uint8_t>& issuerId,
                                         const std::vector<uint8_t>& expiry,
                                         const std::vector<uint8_t>& serial,
                                         const std::vector<uint8_t>& issuerPublicKey);

// SM ICC public key certificate, format 14: 14 | PAN (10) | expiry | serial | 04 | 00 00 | L |
// key | signature by the issuer key over everything before it followed by staticData.
std::vector<uint8_t> smIccCertificate(const Sm2Key& issuer, const std::vector<uint8_t>& pan,
                                      const std::vector<uint8_t>& expiry,
                                      const std::vector<uint8_t>& serial,
                                      const std::vector<uint8_t>& iccPublicKey,
                                      const std::vector<uint8_t>& staticData);

// SM signed static application data, format 13: 13 | DAC (2) | signature over 13 | DAC followed
// by staticData.
std::vector<uint8_t> smSignedStaticData(const Sm2Key& issuer,
                                        const std::vector<uint8_t>& dataAuthenticationCode,
                                        const std::vector<uint8_t>& staticData);

// SM signed dynamic data, format 15: 15 | LDD | ICC dynamic data | signature over 15 | LDD | ICC
// dynamic data followed by terminalData.
std::vector<uint8_t> smSignedDynamicData(const Sm2Key& icc,
                                         const std::vector<uint8_t>& iccDynamicData,
                                         const std::vector<uint8_t>& terminalData);

}  // namespace vcard
