#pragma once

#include <cerrno>

namespace tvx {

// The driver's failures are -(module << 16 | reason), the reason being the errno value that names
// it; the maker's time-out codes follow the same scheme (-196718 is the card readers' ETIMEDOUT,
// -65646 the PIN pad's).
enum Module { kPinpad = 1, kMagStripe = 2, kCardReader = 3, kSecureModule = 4, kLeds = 5 };

constexpr int driverError(Module module, int reason) { return -((static_cast<int>(module) << 16) | reason); }

// Reasons used beside the errno values: the cardholder cancelled PIN entry.
constexpr int kReasonCancelled = 0x100;

constexpr int kReaderTimeout = driverError(kCardReader, ETIMEDOUT);  // -196718
constexpr int kReaderIoError = driverError(kCardReader, EIO);        // -196613
constexpr int kPinCancelled = driverError(kPinpad, kReasonCancelled);  // -65792
constexpr int kPinTimeout = driverError(kPinpad, ETIMEDOUT);           // -65646

}  // namespace tvx
