#include <fstream>
#include <sstream>

#include "EmvCard.h"
#include "ProfileLoader.h"
#include "ReplayCard.h"
#include "vcard/Card.h"

namespace vcard {

std::unique_ptr<Card> parseCardProfile(const std::string& text, const std::string& name,
                                       const CardOptions& options, std::string& error) {
  error.clear();
  try {
    LoadedProfile loaded = readProfile(text, name);
    if (auto* emv = std::get_if<CardProfileData>(&loaded)) {
      return std::make_unique<EmvCard>(std::move(*emv), options);
    }
    return std::make_unique<ReplayCard>(std::get<ReplayProfileData>(std::move(loaded)));
  } catch (const ProfileError& e) {
    error = e.what();
  } catch (const std::exception& e) {
    error = name + ": (top level): " + e.what();
  }
  return nullptr;
}

std::unique_ptr<Card> loadCardProfile(const std::string& path, const CardOptions& options,
                                      std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": (file): cannot be opened";
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = path + ": (file): read error";
    return nullptr;
  }
  return parseCardProfile(text.str(), path, options, error);
}

std::unique_ptr<Card> loadCardProfile(const std::string& path, std::string& error) {
  return loadCardProfile(path, CardOptions(), error);
}

}  // namespace vcard
