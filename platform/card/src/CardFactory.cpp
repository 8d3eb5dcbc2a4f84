/*
 * Turns profile text or a profile file into a card object, or into the list of authority key
 * records it carries. A file is read whole, readProfile parses and checks it, and the kind of
 * profile that comes back selects an EMV card or a replay card. Failures do not leave these
 * functions as standard exceptions: they become a null or false result with a message in the error
 * argument.
 */
#include <fstream>
#include <sstream>

#include "EmvCard.h"
#include "ProfileLoader.h"
#include "ReplayCard.h"
#include "vcard/Card.h"

namespace vcard {

std::unique_ptr<Card> parseCardProfile(const std::string& text, const std::string& name,
                                       const CardOptions& options, std::string& error) {
  // Cleared first, so that text left from an earlier call is not taken for a failure of this one.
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
    // A ProfileError text is passed on as it is; other exceptions get the profile name in front to
    // show which input failed.
    error = name + ": (top level): " + e.what();
  }
  return nullptr;
}

namespace {
bool readFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": (file): cannot be opened";
    return false;
  }
  // An empty file is no read error: it yields empty text, and the parser decides what to make of
  // it.
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    error = path + ": (file): read error";
    return false;
  }
  text = buffer.str();
  return true;
}
}  // namespace

std::unique_ptr<Card> loadCardProfile(const std::string& path, const CardOptions& options,
                                      std::string& error) {
  std::string text;
  if (!readFile(path, text, error)) return nullptr;
  return parseCardProfile(text, path, options, error);
}

// Collects top-level keys first, then those of each application in profile order, without removing
// duplicates. The records are emptied before reading, so a file that cannot be read or parsed
// leaves none behind.
bool loadProfileCaKeys(const std::string& path, std::vector<std::vector<uint8_t>>& records,
                       std::string& error) {
  records.clear();
  error.clear();
  std::string text;
  if (!readFile(path, text, error)) return false;
  try {
    LoadedProfile loaded = readProfile(text, path);
    std::vector<CaPublicKey> keys;
    if (auto* emv = std::get_if<CardProfileData>(&loaded)) {
      keys = emv->caKeys;
      for (const Application& a : emv->applications) keys.insert(keys.end(), a.caKeys.begin(), a.caKeys.end());
    } else {
      keys = std::get<ReplayProfileData>(loaded).caKeys;
    }
    for (const CaPublicKey& k : keys) records.push_back(caPublicKeyTlv(k));
    return true;
  } catch (const ProfileError& e) {
    error = e.what();
  } catch (const std::exception& e) {
    error = path + ": (top level): " + e.what();
  }
  return false;
}

std::unique_ptr<Card> loadCardProfile(const std::string& path, std::string& error) {
  return loadCardProfile(path, CardOptions(), error);
}

}  // namespace vcard
