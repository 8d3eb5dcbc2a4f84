#pragma once

// Typed access to the fields of a profile's JSON with messages that name the file, the field and
// the reason ("cards/visa.json: applications[0].gpo.afl: length 5 is not a multiple of 4").

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "Bytes.h"
#include "Tlv.h"

namespace vcard {

using Json = nlohmann::ordered_json;

// Thrown inside the loader only; loadCardProfile turns it into its error text.
class ProfileError : public std::runtime_error {
 public:
  explicit ProfileError(const std::string& message) : std::runtime_error(message) {}
};

class JsonFields {
 public:
  explicit JsonFields(std::string file) : file_(std::move(file)) {}

  const std::string& file() const { return file_; }

  [[noreturn]] void fail(const std::string& field, const std::string& reason) const;

  // The object at path; fails when it is not an object or holds a key not in allowed.
  const Json& object(const Json& value, const std::string& path,
                     std::initializer_list<const char*> allowed) const;
  const Json& array(const Json& value, const std::string& path) const;
  // An object whose keys are data (tags, command prefixes), not field names.
  const Json& map(const Json& value, const std::string& path) const;

  // Required hexadecimal string of minLength..maxLength bytes.
  Bytes hex(const Json& obj, const char* key, const std::string& path, size_t minLength,
            size_t maxLength) const;
  std::optional<Bytes> optionalHex(const Json& obj, const char* key, const std::string& path,
                                   size_t minLength, size_t maxLength) const;
  Bytes hexValue(const Json& value, const std::string& path, size_t minLength,
                 size_t maxLength) const;

  int64_t integer(const Json& obj, const char* key, const std::string& path, int64_t min,
                  int64_t max, std::optional<int64_t> fallback = std::nullopt) const;
  bool boolean(const Json& obj, const char* key, const std::string& path, bool fallback) const;
  std::string text(const Json& obj, const char* key, const std::string& path,
                   std::optional<std::string> fallback = std::nullopt) const;

  // A map of data objects: keys are tags in hex, values hex strings, or objects (for a
  // constructed tag) holding further data objects. Returns the encoded TLV sequence in order.
  // Templates may nest up to kMaxTemplateDepth levels.
  Bytes tlvMap(const Json& value, const std::string& path, int depth = 0) const;
  static constexpr int kMaxTemplateDepth = 8;

  Tag tag(const std::string& text, const std::string& path) const;

  static std::string join(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
  }
  static std::string index(const std::string& path, size_t i) {
    return path + "[" + std::to_string(i) + "]";
  }

 private:
  std::string file_;
};

}  // namespace vcard
