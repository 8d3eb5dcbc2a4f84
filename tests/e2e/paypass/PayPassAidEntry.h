#pragma once

// The PayPass AID entry the end-to-end suites configure, as hex text of its TLVs.

#include <string>

#include "support/HexText.h"

namespace paypasse2e {

// A0000000041010 with the kernel configuration given (10: EMV mode), contactless limits 1,000.00
// (no on-device CVM and on-device CVM), CVM required limit 100.00, the CVM capabilities, application
// version 0002 and mag-stripe application version 0001.
inline std::string aidEntryHex(const std::string& kernelConfiguration = "10") {
  using testsupport::tlvHex;
  return tlvHex("9F06", "A0000000041010") + tlvHex("DF811B", kernelConfiguration) +
         tlvHex("DF8124", "000000100000") + tlvHex("DF8125", "000000100000") + tlvHex("DF8126", "000000010000") +
         tlvHex("DF8118", "60") + tlvHex("DF8119", "08") + tlvHex("DF811E", "20") + tlvHex("DF812C", "00") +
         tlvHex("9F09", "0002") + tlvHex("9F6D", "0001");
}

// Terminal action codes: default and online zero, denial as given.
inline std::string actionCodesHex(const std::string& denial = "0000000000") {
  using testsupport::tlvHex;
  return tlvHex("DF11", "0000000000") + tlvHex("DF12", "0000000000") + tlvHex("DF13", denial);
}

}  // namespace paypasse2e
