/*
 * Final steps of a card exchange, shared by the contact and contactless readers: hands the card's
 * answer to the caller and builds the record line.
 */
#include "CardExchange.h"

#include <algorithm>

#include "CallFormat.h"
#include "DriverErrors.h"

namespace tvx {

int deliverCardAnswer(const std::vector<uint8_t>& answer, uint8_t* response, int capacity, int* responseLength) {
  if (answer.size() < 2) return kReaderIoError;
  // On this error response and *responseLength stay untouched. The capacity must not be negative,
  // as the cast would make it huge.
  if (answer.size() > static_cast<size_t>(capacity)) return driverError(kCardReader, ENOBUFS);
  std::copy(answer.begin(), answer.end(), response);
  *responseLength = static_cast<int>(answer.size());
  return 0;
}

std::string exchangeRecordLine(const char* name, int handle, const uint8_t* command, int commandLength,
                               int capacity, int result, const std::vector<uint8_t>& answer) {
  std::string line = fmt::call(
      name, {fmt::num(handle), fmt::apdu(command, commandLength), fmt::num(commandLength), fmt::num(capacity)},
      result);
  if (result >= 0) line += " response=" + fmt::hex(answer.data(), static_cast<int>(answer.size()));
  return line;
}

}  // namespace tvx
