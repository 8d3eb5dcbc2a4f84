#include "TerminalConfig.h"

#include <nlohmann/json.hpp>

#include "JsonFile.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

using nlohmann::json;

// Carries a validation failure from any depth up to loadTerminalConfig. The field is a path such
// as "applications[0].9F06", so the user can find the entry.
struct ConfigError {
  std::string field;
  std::string reason;
};

// Accepts whole bytes only: "9F1A" passes, while "9F1" and the empty string fail. Callers that
// allow an empty value must test for it separately. The cast is needed because isxdigit is
// undefined for negative char values.
bool isHex(const std::string& s) {
  if (s.empty() || s.size() % 2 != 0) return false;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Expects text that isHex has accepted, since std::stoi throws on a pair that does not start with
// a hex digit. An empty string gives no bytes.
std::vector<uint8_t> hexBytes(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// One object {tag: value} as a TLV string: one-, two- or three-byte tags, BER lengths.
std::vector<uint8_t> objectToTlv(const json& object, const std::string& where) {
  // The members come out in the JSON object's own order, which for nlohmann::json is sorted by key
  // and not the order in the file. For example, {"9F1A": "0156"} becomes 9F 1A 02 01 56.
  if (!object.is_object()) throw ConfigError{where, "must be an object of tag: hex value"};
  std::vector<uint8_t> tlv;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string field = where + "." + it.key();
    if (!isHex(it.key()) || it.key().size() > 6) throw ConfigError{field, "a tag is 1 to 3 bytes of hex"};
    if (!it.value().is_string()) throw ConfigError{field, "the value must be a hex string"};
    const std::string value = it.value().get<std::string>();
    if (!value.empty() && !isHex(value)) throw ConfigError{field, "the value is not hexadecimal"};
    std::vector<uint8_t> tag = hexBytes(it.key());
    std::vector<uint8_t> bytes = hexBytes(value);
    // 255 is the most that the single length byte after 0x81 can express.
    if (bytes.size() > 255) throw ConfigError{field, "values are at most 255 bytes"};
    tlv.insert(tlv.end(), tag.begin(), tag.end());
    // Lengths up to 127 take one byte, longer ones need the 0x81 prefix: 100 bytes are written as
    // 64, 200 bytes as 81 C8.
    if (bytes.size() > 127) tlv.push_back(0x81);
    tlv.push_back(static_cast<uint8_t>(bytes.size()));
    tlv.insert(tlv.end(), bytes.begin(), bytes.end());
  }
  return tlv;
}

std::vector<std::vector<uint8_t>> listToTlvs(const json& root, const char* name) {
  std::vector<std::vector<uint8_t>> out;
  // A missing section counts as an empty list. Whether that is acceptable is for the caller to
  // decide: applications are required, inline keys are not.
  if (!root.contains(name)) return out;
  const json& list = root[name];
  if (!list.is_array()) throw ConfigError{name, "must be a list of objects"};
  for (size_t i = 0; i < list.size(); ++i) {
    out.push_back(objectToTlv(list[i], std::string(name) + "[" + std::to_string(i) + "]"));
  }
  return out;
}

// Authority keys kept in files of their own (the test-certificate issuer's "capk" records): each
// file's "tlv" member is the key's TLV string. Paths are relative to the configuration file.
void loadAuthorityKeyFiles(const json& root, const std::string& configPath,
                           std::vector<std::vector<uint8_t>>& out) {
  if (!root.contains("authorityKeyFiles")) return;
  const json& list = root["authorityKeyFiles"];
  if (!list.is_array()) throw ConfigError{"authorityKeyFiles", "must be a list of file names"};
  // Takes the part before the last slash: "conf/terminal.json" gives "conf", a bare file name
  // gives ".". For "/terminal.json" it is empty, and adding "/" below still yields a path at the
  // root.
  const std::string dir = configPath.find('/') == std::string::npos
                              ? std::string(".")
                              : configPath.substr(0, configPath.rfind('/'));
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string field = "authorityKeyFiles[" + std::to_string(i) + "]";
    if (!list[i].is_string()) throw ConfigError{field, "must be a file name"};
    std::string name = list[i].get<std::string>();
    const std::string path = !name.empty() && name[0] == '/' ? name : dir + "/" + name;
    std::ifstream in(path);
    if (!in) throw ConfigError{field, path + " cannot be opened"};
    json key;
    try {
      key = json::parse(in);
    } catch (const json::parse_error&) {
      throw ConfigError{field, path + " is not valid JSON"};
    }
    // The tests run left to right, so the text is only fetched once it is known to be a string.
    if (!key.is_object() || !key.contains("tlv") || !key["tlv"].is_string() ||
        !isHex(key["tlv"].get<std::string>())) {
      throw ConfigError{field, path + " has no hex \"tlv\" member"};
    }
    out.push_back(hexBytes(key["tlv"].get<std::string>()));
  }
}

}  // namespace

bool loadTerminalConfig(const std::string& path, TerminalConfig& config, std::string& error) {
  json root;
  if (!readJsonFile(path, root, error)) return false;
  try {
    if (!root.is_object()) throw ConfigError{"(top level)", "must be an object"};
    if (!root.contains("terminal")) throw ConfigError{"terminal", "is missing"};
    config.terminalTlv = objectToTlv(root["terminal"], "terminal");
    config.applicationTlvs = listToTlvs(root, "applications");
    config.authorityKeyTlvs = listToTlvs(root, "authorityKeys");
    config.contactlessApplicationTlvs = listToTlvs(root, "contactlessApplications");
    loadAuthorityKeyFiles(root, path, config.authorityKeyTlvs);
    if (config.applicationTlvs.empty()) throw ConfigError{"applications", "at least one is needed"};
    if (root.contains("offlinePinKeys")) {
      const json& keys = root["offlinePinKeys"];
      if (!keys.is_string() || keys.get<std::string>().size() != 112 || !isHex(keys.get<std::string>())) {
        throw ConfigError{"offlinePinKeys", "must be 56 bytes of hex"};
      }
      config.offlinePinKeys = hexBytes(keys.get<std::string>());
    }
    if (root.contains("transaction")) {
      const json& t = root["transaction"];
      if (!t.is_object()) throw ConfigError{"transaction", "must be an object"};
      if (t.contains("amount")) {
        if (!t["amount"].is_string()) throw ConfigError{"transaction.amount", "must be a string of digits"};
        config.amount = t["amount"].get<std::string>();
        if (config.amount.empty() || config.amount.size() > 12 ||
            config.amount.find_first_not_of("0123456789") != std::string::npos) {
          throw ConfigError{"transaction.amount", "must be 1 to 12 decimal digits"};
        }
      }
      if (t.contains("type")) {
        if (!t["type"].is_string() || t["type"].get<std::string>().size() != 2 ||
            !isHex(t["type"].get<std::string>())) {
          throw ConfigError{"transaction.type", "must be one byte of hex (9C)"};
        }
        config.transactionType = hexBytes(t["type"].get<std::string>())[0];
      }
    }
  } catch (const ConfigError& e) {
    error = path + ": " + e.field + ": " + e.reason;
    return false;
  }
  return true;
}
