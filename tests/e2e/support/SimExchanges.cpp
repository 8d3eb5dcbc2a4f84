#include "e2e/support/SimExchanges.h"

#include "tolvexan_sim.hpp"

namespace e2e {

namespace {

constexpr char kContactCall[] = "smart_card_transmit(";
constexpr char kContactlessCall[] = "contactless_card_transmit(";

bool isTransmit(const std::string& line, Transmit which) {
  const bool contact = line.rfind(kContactCall, 0) == 0;
  const bool contactless = line.rfind(kContactlessCall, 0) == 0;
  switch (which) {
    case Transmit::Contact: return contact;
    case Transmit::Contactless: return contactless;
    case Transmit::Any: return contact || contactless;
  }
  return false;
}

}  // namespace

// A recorded line reads "name(handle, COMMAND, length, capacity) = ... response=ANSWER".
std::vector<Exchange> recordedExchanges(Transmit which) {
  std::vector<Exchange> out;
  for (const std::string& line : tvx::sim::records()) {
    if (!isTransmit(line, which)) continue;
    const size_t first = line.find(", ");
    if (first == std::string::npos) continue;
    const size_t second = line.find(", ", first + 2);
    if (second == std::string::npos) continue;
    // The command lies between the first two separators: "smart_card_transmit(1, 00B2010C00, 5,
    // 258)" gives 00B2010C00. The answer is the rest of the line after the nine characters of
    // "response=".
    Exchange e{line.substr(first + 2, second - first - 2), ""};
    const size_t response = line.find("response=");
    if (response != std::string::npos) e.response = line.substr(response + 9);
    out.push_back(e);
  }
  return out;
}

std::vector<std::string> recordedCommands(Transmit which) {
  std::vector<std::string> out;
  for (const Exchange& e : recordedExchanges(which)) out.push_back(e.command);
  return out;
}

}  // namespace e2e
