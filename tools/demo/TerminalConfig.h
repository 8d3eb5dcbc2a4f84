#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The demo terminal's configuration file: terminal parameters, the applications it supports and the
// certification-authority keys, each written as tag -> hexadecimal value (or, for keys, as files of
// the test-certificate issuer under "authorityKeyFiles"), plus the transaction to run. Every entry
// becomes the TLV string the kernel's parameter functions take.
struct TerminalConfig {
  std::vector<uint8_t> terminalTlv;
  std::vector<std::vector<uint8_t>> applicationTlvs;
  std::vector<std::vector<uint8_t>> contactlessApplicationTlvs;  // "contactlessApplications"
  std::vector<std::vector<uint8_t>> authorityKeyTlvs;
  std::vector<uint8_t> offlinePinKeys;  // the PIN pad's key set (56 bytes) for offline PIN, if given
  std::string amount = "100";   // minor units, decimal digits
  uint8_t transactionType = 0;  // 9C
};

// Loads a configuration file; on failure returns false and sets error to "<file>: <field>: <reason>".
bool loadTerminalConfig(const std::string& path, TerminalConfig& config, std::string& error);
