/*
 * Reads typed values out of parsed JSON and stops at the first bad one with a ProfileError that
 * names the file and the field's path. The keyed readers look for the key, extend the path with
 * join and then check type and range, the hex ones through hexValue. tlvMap calls itself for
 * nested objects and turns a whole tree into TLV bytes. Nothing is changed in the reader itself,
 * so calls may come in any order.
 */
#include "JsonFields.h"

#include <limits>

namespace vcard {

// Always throws. The callers rely on this and go straight on after a failed check without a
// return, so a version that came back would let them read values of the wrong type.
void JsonFields::fail(const std::string& field, const std::string& reason) const {
  throw ProfileError(file_ + ": " + (field.empty() ? std::string("(top level)") : field) + ": " +
                     reason);
}

// Rejecting unknown names catches a misspelt optional field, which would otherwise silently take
// its fallback. Absent names are not reported here but by the readers. The result is the argument
// itself, so it lives no longer than value.
const Json& JsonFields::object(const Json& value, const std::string& path,
                               std::initializer_list<const char*> allowed) const {
  if (!value.is_object()) fail(path, "must be an object");
  for (auto it = value.begin(); it != value.end(); ++it) {
    bool known = false;
    for (const char* name : allowed) known = known || it.key() == name;
    if (!known) fail(join(path, it.key()), "unknown field");
  }
  return value;
}

// For objects whose keys are data rather than fixed field names, so no key is refused.
const Json& JsonFields::map(const Json& value, const std::string& path) const {
  if (!value.is_object()) fail(path, "must be an object");
  return value;
}

const Json& JsonFields::array(const Json& value, const std::string& path) const {
  if (!value.is_array()) fail(path, "must be an array");
  return value;
}

Bytes JsonFields::hexValue(const Json& value, const std::string& path, size_t minLength,
                           size_t maxLength) const {
  if (!value.is_string()) fail(path, "must be a hexadecimal string");
  Bytes out;
  if (!parseHex(value.get<std::string>(), out)) fail(path, "is not valid hexadecimal");
  // The bounds count decoded bytes, not hex digits: "9F37" has length 2.
  if (out.size() < minLength || out.size() > maxLength) {
    std::string range = minLength == maxLength
                            ? std::to_string(minLength)
                            : std::to_string(minLength) + ".." + std::to_string(maxLength);
    fail(path, "length " + std::to_string(out.size()) + " bytes, expected " + range);
  }
  return out;
}

Bytes JsonFields::hex(const Json& obj, const char* key, const std::string& path, size_t minLength,
                      size_t maxLength) const {
  // The key must be known to exist before obj[key], because indexing a const JSON object with a
  // missing key is undefined.
  if (!obj.contains(key)) fail(join(path, key), "missing");
  return hexValue(obj[key], join(path, key), minLength, maxLength);
}

std::optional<Bytes> JsonFields::optionalHex(const Json& obj, const char* key,
                                             const std::string& path, size_t minLength,
                                             size_t maxLength) const {
  // Only an absent key gives nullopt; an explicit null reaches hexValue and fails as a non-string.
  if (!obj.contains(key)) return std::nullopt;
  return hexValue(obj[key], join(path, key), minLength, maxLength);
}

int64_t JsonFields::integer(const Json& obj, const char* key, const std::string& path,
                            int64_t min, int64_t max, std::optional<int64_t> fallback) const {
  std::string field = join(path, key);
  if (!obj.contains(key)) {
    // The fallback is returned without the range check, so it may lie outside min..max.
    if (fallback) return *fallback;
    fail(field, "missing");
  }
  const Json& v = obj[key];
  if (!v.is_number_integer()) fail(field, "must be an integer");
  int64_t n = 0;
  // Values above the int64_t maximum are refused before the cast. Otherwise 18446744073709551615
  // would turn into -1 and could pass a range that includes it.
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      fail(field, "out of range " + std::to_string(min) + ".." + std::to_string(max));
    }
    n = static_cast<int64_t>(u);
  } else {
    n = v.get<int64_t>();
  }
  if (n < min || n > max) {
    fail(field, "value " + std::to_string(n) + " out of range " + std::to_string(min) + ".." +
                    std::to_string(max));
  }
  return n;
}

bool JsonFields::boolean(const Json& obj, const char* key, const std::string& path,
                         bool fallback) const {
  // The fallback covers absence only; null, 0 or "true" is an error.
  if (!obj.contains(key)) return fallback;
  if (!obj[key].is_boolean()) fail(join(path, key), "must be true or false");
  return obj[key].get<bool>();
}

std::string JsonFields::text(const Json& obj, const char* key, const std::string& path,
                             std::optional<std::string> fallback) const {
  if (!obj.contains(key)) {
    if (fallback) return *fallback;
    fail(join(path, key), "missing");
  }
  if (!obj[key].is_string()) fail(join(path, key), "must be a string");
  return obj[key].get<std::string>();
}

Tag JsonFields::tag(const std::string& text, const std::string& path) const {
  Tag t = 0;
  if (!parseTagText(text, t)) fail(path, "'" + text + "' is not a valid tag");
  return t;
}

Bytes JsonFields::tlvMap(const Json& value, const std::string& path, int depth) const {
  if (!value.is_object()) fail(path, "must be an object of tag: value");
  // Bounds the recursion: with a starting depth of 0, objects may nest kMaxTemplateDepth levels,
  // the outermost included.
  if (depth >= kMaxTemplateDepth) fail(path, "templates nest deeper than " + std::to_string(kMaxTemplateDepth) + " levels");
  Bytes out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    std::string field = join(path, it.key());
    Tag t = tag(it.key(), field);
    if (it.value().is_object()) {
      if (!isConstructed(t)) fail(field, "holds data objects but the tag is primitive");
      // The inner objects are encoded first because the template's length depends on them. For
      // {"70": {"5A": "1234"}} the inner call gives 5A 02 12 34 and the result is 70 04 5A 02 12
      // 34.
      append(out, vcard::tlv(t, tlvMap(it.value(), field, depth + 1)));
    } else {
      // An empty value is allowed, giving a tag with length zero. A constructed tag may also be
      // given as a hex string, whose bytes are then used as they are.
      append(out, vcard::tlv(t, hexValue(it.value(), field, 0, 0xFFFF)));
    }
  }
  return out;
}

}  // namespace vcard
