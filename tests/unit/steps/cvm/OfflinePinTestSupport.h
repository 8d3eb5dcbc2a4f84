#pragma once

// Shared pieces of the offline PIN tests: the test key set of the PIN pad (made consistent with the
// stand-in PIN pad by OpenSSL, so that its blocks decipher under single DES), the PIN-pad calls of
// the stand-in's call record, and a CVM step set up for one offline PIN rule.

#include <cstdint>
#include <string>
#include <vector>

#include "steps/cvm/OfflinePinKeys.h"
#include "support/RiskStepRig.h"

namespace pintest {

using risktest::Bytes;
using risktest::fromHex;
using risktest::toHex;

// The test key set (master key, user key E_M(K || K), check value, DES key K) installed as the
// kernel's setting while the object lives.
class TestKeySet {
 public:
  TestKeySet();
  ~TestKeySet();
  TestKeySet(const TestKeySet&) = delete;
  TestKeySet& operator=(const TestKeySet&) = delete;

  static const OfflinePinKeySet& keys();

 private:
  OfflinePinSettings saved_;
};

// The plaintext PIN block of EMV 4.3 Book 3, 6.5.12.2, spelt out from the digits: 2, the length,
// the digits, F filler.
Bytes plaintextPinBlock(const std::string& digits);

// The PIN pad's enciphered block for these digits: ISO 9564 format 0 over an all-zero PAN field
// under the test key, by OpenSSL.
Bytes pinpadBlock(const std::string& digits);

// The stand-in's call record lines of the PIN pad (those starting with "pinpad_").
std::vector<std::string> pinpadCalls();
// Every call record line.
std::vector<std::string> allRecordLines();

// Terminal and transaction data for a contact purchase with every CVM capability, and a CVM list of
// the given rules (hex, two bytes each) with amounts X and Y of zero; "" keeps the card's list.
void setUpPurchase(risktest::StepRig& rig, const std::string& cvmRules);

// The authority keys of a card profile into the store's key table, as a terminal loads them.
void loadCaKeys(EMVDataControl& data, const std::string& profile);

// Inserts the card of a profile, selects A0000000031010, reads its records and prepares a purchase
// with its authority keys loaded; rules "" keeps the card's CVM list.
void readCard(risktest::StepRig& rig, const std::string& profile, const std::string& rules);

}  // namespace pintest
