/*
 * Turns a profile path into a shared card; a null path is refused here, other failures come from
 * vcard::loadCardProfile.
 */
#include "ProfileLoader.h"

#include "vcard/Card.h"

namespace tvx {

std::shared_ptr<vcard::Card> loadProfileCard(const char* path, std::string& error) {
  if (path == nullptr) {
    error = "no profile path given";
    return nullptr;
  }
  std::unique_ptr<vcard::Card> card = vcard::loadCardProfile(path, error);
  return std::shared_ptr<vcard::Card>(std::move(card));
}

}  // namespace tvx
