// Used while the build has no virtual-card library: cards can then only be given as objects.

#include "ProfileLoader.h"

namespace tvx {

std::shared_ptr<vcard::Card> loadProfileCard(const char* path, std::string& error) {
  error = std::string("cannot load ") + (path != nullptr ? path : "(null)") +
          ": this build has no card profile loader (platform/card)";
  return nullptr;
}

}  // namespace tvx
