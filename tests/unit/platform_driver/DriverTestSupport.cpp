/*
 * Converts hex text to bytes and filters the simulator's record by line prefix, so tests can
 * compare both with literals.
 */
#include "DriverTestSupport.h"

namespace drivertest {

Bytes hexBytes(const std::string& hex) {
  Bytes bytes;
  // An unpaired last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::vector<std::string> recordsStartingWith(const std::string& prefix) {
  std::vector<std::string> matching;
  for (const std::string& line : tvx::sim::records()) {
    if (line.rfind(prefix, 0) == 0) matching.push_back(line);
  }
  return matching;
}

}  // namespace drivertest
