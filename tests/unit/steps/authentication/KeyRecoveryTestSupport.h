#pragma once

// Certificates and signed data for the data authentication tests, built by hand from the tables of
// EMV 4.3 Book 2 (formats 02, 03, 04, 05) and of the PBOC SM formats (12 to 15), signed and hashed
// with OpenSSL through the virtual card's crypto. Every field can be set wrong on purpose.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CardCrypto.h"
#include "store/EMVDataControl.h"

namespace authtest {

using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string& text);
std::string toHex(const Bytes& bytes);
Bytes operator+(Bytes a, const Bytes& b);

// Test keys, made once per process: RSA authority 1152 bits, issuer 1024 bits, ICC 768 bits, all
// with exponent 3 (so every certificate in the chain needs a remainder), and three SM2 keys.
const vcard::RsaKey& caKey();
const vcard::RsaKey& issuerKey();
const vcard::RsaKey& iccKey();
const vcard::Sm2Key& smCaKey();
const vcard::Sm2Key& smIssuerKey();
const vcard::Sm2Key& smIccKey();

// Issuer public key certificate, format 02 (Book 2, table 13).
struct IssuerCert {
  uint8_t header = 0x6A, format = 0x02, hashInd = 0x01, algoInd = 0x01, trailer = 0xBC;
  Bytes issuerId = hex("476173FF");
  Bytes expiry = hex("1249");  // MMYY
  Bytes serial = hex("000001");
  bool breakHash = false;     // the hash result does not match
  Bytes certificate;          // out
  Bytes remainder;            // out
};
void signIssuerCert(const vcard::RsaKey& ca, const vcard::RsaKey& issuer, IssuerCert* cert);

// ICC (or ICC PIN encipherment) public key certificate, format 04 (Book 2, table 14).
struct IccCert {
  uint8_t header = 0x6A, format = 0x04, hashInd = 0x01, algoInd = 0x01, trailer = 0xBC;
  Bytes pan = hex("4761739001010010FFFF");
  Bytes expiry = hex("1249");
  Bytes serial = hex("000002");
  bool breakHash = false;
  Bytes certificate;
  Bytes remainder;
};
// staticData: what the certificate's hash covers after the exponent (records and AIP).
void signIccCert(const vcard::RsaKey& issuer, const vcard::RsaKey& icc, const Bytes& staticData, IccCert* cert);

// Signed static application data, format 03 (Book 2, table 7).
Bytes signStatic(const vcard::RsaKey& issuer, const Bytes& dac, const Bytes& staticData, uint8_t format = 0x03,
                 bool breakHash = false);

// Signed dynamic application data, format 05 (Book 2, table 17): iccDynamicData (starting with the
// dynamic number's length), hashed with terminalData.
Bytes signDynamic(const vcard::RsaKey& icc, const Bytes& iccDynamicData, const Bytes& terminalData,
                  uint8_t format = 0x05, bool breakHash = false);

// SM certificates: format 12 (issuer, by the authority) and 14 (ICC, by the issuer).
Bytes smIssuerCert(const vcard::Sm2Key& ca, const Bytes& issuerId, const Bytes& expiry, const Bytes& serial,
                   const Bytes& issuerPublicKey, uint8_t format = 0x12);
Bytes smIccCert(const vcard::Sm2Key& issuer, const Bytes& pan, const Bytes& expiry, const Bytes& serial,
                const Bytes& iccPublicKey, const Bytes& staticData, uint8_t format = 0x14);
// 13 | DAC | signature over 13 | DAC | staticData.
Bytes smSignedStatic(const vcard::Sm2Key& issuer, const Bytes& dac, const Bytes& staticData);
// 15 | LDD | dyn | signature over 15 | LDD | dyn | terminalData.
Bytes smSignedDynamic(const vcard::Sm2Key& icc, const Bytes& dyn, const Bytes& terminalData);

// A data store for one contact transaction: cleared, kernel type contact, transaction date 9A.
std::unique_ptr<EMVDataControl> newStore(const std::string& date = "251231");
// The contactless kernel in force, for the store and the tag dictionary (0 for contact).
void useKernel(EMVDataControl* data, int kernelId);
// Puts a value into a tag slot; fails the test when the store refuses it.
void put(EMVDataControl* data, int index, const Bytes& value);
// Adds an authority key to the table (hashInd 1 RSA, 4 SM2).
void addAuthorityKey(EMVDataControl* data, const Bytes& rid, uint8_t index, const Bytes& modulus,
                     const Bytes& exponent, uint8_t hashInd);
Bytes tagValue(const EMVDataControl* data, int index);

}  // namespace authtest
