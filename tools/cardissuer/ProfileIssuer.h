#pragma once

// Issues an application's offline data authentication data into a card profile: issuer key and
// certificate under a test authority, signed static data (SDA), ICC key and certificate (DDA, CDA,
// fDDA) and an ICC PIN encipherment key and certificate, as the profile's AIP and the options ask.

#include <optional>
#include <string>
#include <vector>

namespace cardissuer {

struct IssueOptions {
  std::string caPath;
  std::string profilePath;
  std::string outPath;          // default: profilePath
  std::string aid;              // default: the first application
  std::string issuerKeyPath;    // reuse this issuer key; created there when the file is missing
  int issuerBits = 0;           // default: the authority's modulus length (RSA)
  int iccBits = 1024;
  int pinBits = 1024;
  unsigned long exponent = 3;
  int issuerIdDigits = 6;       // leftmost PAN digits in the issuer identifier (3..8)
  std::string expiry = "1249";  // MMYY of the issuer and ICC certificates
  std::string issuerSerial = "000001";
  std::string iccSerial = "000002";
  std::string dac = "DAC1";     // data authentication code in the signed static data
  bool forceIcc = false;        // ICC key even when the AIP asks for no dynamic authentication
  bool pinKey = false;          // separate ICC PIN encipherment key (RSA only)
  int sfi = 0;                  // SFI of the records written; 0 picks the lowest free one in 1..10
};

// Runs the issue; returns the lines of its report. Throws vcard::ProfileError naming the file,
// the field and the reason when an input is unusable.
std::vector<std::string> issueIntoProfile(const IssueOptions& options);

}  // namespace cardissuer
