#pragma once

#include <memory>
#include <string>

namespace vcard {
class Card;
}

namespace tvx {

// The virtual card of a card profile file; null with a message naming the file and the reason.
std::shared_ptr<vcard::Card> loadProfileCard(const char* path, std::string& error);

}  // namespace tvx
