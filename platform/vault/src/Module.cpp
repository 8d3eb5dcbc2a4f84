// Opening and closing, tamper status and sensors, the flash id, random numbers, the module reset
// and the key objects.

#include "VaultEngine.h"
#include "VaultState.h"

#include <openssl/rand.h>

#include <cstring>

namespace vault {
namespace {

constexpr char kFlashId[] = "TVXSIM-FLASH-0001";
constexpr int kMaxRandom = 4096;

// A NUL-terminated text within a 32-byte field of a key object.
bool fieldText(const char (&field)[32], std::string& out) {
  size_t n = strnlen(field, sizeof field);
  if (n == sizeof field) return false;
  out.assign(field, n);
  return true;
}

}  // namespace

int open() {
  Call call;
  const std::string text = "hsm_vkt_open()";
  if (auto armed = call.armedFailure(VAULT_SIM_FN_OPEN)) return call.done(text, *armed);
  call.state().open = true;
  return call.done(text, 0);
}

int close() {
  Call call;
  const std::string text = "hsm_vkt_close()";
  if (auto r = call.refusal(VAULT_SIM_FN_CLOSE)) return call.done(text, *r);
  call.state().open = false;
  return call.done(text, 0);
}

int queryStatus() {
  Call call;
  const std::string text = "hsm_vkt_query_status()";
  if (auto r = call.refusal(VAULT_SIM_FN_QUERY_STATUS)) return call.done(text, *r);
  return call.done(text, call.state().tamperStatus);
}

int enableSensor(int sensorMask) {
  Call call;
  const std::string text = "hsm_vkt_enable_sensor(" + std::to_string(sensorMask) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_ENABLE_SENSOR)) return call.done(text, *r);
  call.state().sensorMask = sensorMask;
  return call.done(text, 0);
}

int getFlashId(unsigned char* out, int capacity) {
  Call call;
  const std::string text = "hsm_vkt_get_flash_id(" + pointer(out) + ", " + std::to_string(capacity) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_GET_FLASH_ID)) return call.done(text, *r);
  std::vector<uint8_t> id(kFlashId, kFlashId + sizeof kFlashId - 1);
  return call.done(text, writeBytes(id, out, capacity));
}

int getRandom(unsigned char* out, int length) {
  Call call;
  const std::string text = "hsm_vkt_get_random(" + pointer(out) + ", " + std::to_string(length) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_GET_RANDOM)) return call.done(text, *r);
  if (!validBuffer(out, length) || length > kMaxRandom) return call.done(text, error(EINVAL));
  State& s = call.state();
  if (!s.fixedRandom.empty()) {
    for (int i = 0; i < length; ++i) {
      out[i] = s.fixedRandom[s.fixedRandomPos];
      s.fixedRandomPos = (s.fixedRandomPos + 1) % s.fixedRandom.size();
    }
  } else if (length > 0 && RAND_bytes(out, length) != 1) {
    return call.done(text, error(EIO));
  }
  return call.done(text, length);
}

// Wipes every key, certificate, key object and list; the tamper status and sensors stay.
int reset(const char* resetText, int textLength) {
  Call call;
  const size_t bytes = resetText != nullptr ? std::strlen(resetText) : 0;
  const std::string text = "hsm_vkt_reset(" + (resetText ? withheld(static_cast<int>(bytes)) : "null") +
                           ", " + std::to_string(textLength) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_RESET)) return call.done(text, *r);
  if (resetText == nullptr || textLength < 0) return call.done(text, error(EINVAL));
  State& s = call.state();
  if (s.resetCode && *s.resetCode != resetText) return call.done(text, error(EACCES));
  s.clearSecrets();
  return call.done(text, 0);
}

int saveObject(const CObj* object, const unsigned char* data, int length, int flags) {
  Call call;
  std::string id;
  std::string label;
  std::string password;
  const bool fields = object != nullptr && fieldText(object->strID, id) &&
                      fieldText(object->strLable, label) && fieldText(object->strPassword, password);
  const std::string text = "hsm_vkt_save_object(" + (fields ? quoted(id.c_str()) : pointer(object)) + ", " +
                           (data ? withheld(length) : "null") + ", " + std::to_string(length) + ", " +
                           std::to_string(flags) + ")";
  int result = 0;
  if (auto r = call.refusal(VAULT_SIM_FN_SAVE_OBJECT)) {
    result = *r;
  } else if (!fields || !validLabel(id.c_str()) || password.empty() || !validBuffer(data, length) ||
             length == 0) {
    result = error(EINVAL);
  } else {
    State& s = call.state();
    bool exists = false;
    for (const KeyObject& o : s.objects) exists = exists || o.id == id;
    if (exists) {
      result = error(EEXIST);
    } else {
      KeyObject o;
      o.id = id;
      o.label = label;
      o.password = password;
      o.type = object->nObjectType;
      o.data.assign(data, data + length);
      s.objects.push_back(std::move(o));
    }
  }
  wipe(password);
  return call.done(text, result);
}

// Deletes the object with the id of object when password (passwordLength bytes) is the one it
// was saved with.
int deleteObject(const CObj* object, const char* password, int passwordLength) {
  Call call;
  std::string id;
  const bool haveId = object != nullptr && fieldText(object->strID, id);
  const std::string text = "hsm_vkt_delete_object(" + (haveId ? quoted(id.c_str()) : pointer(object)) +
                           ", " + (password ? withheld(passwordLength) : "null") + ", " +
                           std::to_string(passwordLength) + ")";
  if (auto r = call.refusal(VAULT_SIM_FN_DELETE_OBJECT)) return call.done(text, *r);
  if (!haveId || !validBuffer(password, passwordLength)) return call.done(text, error(EINVAL));
  State& s = call.state();
  for (auto it = s.objects.begin(); it != s.objects.end(); ++it) {
    if (it->id != id) continue;
    if (it->password.size() != static_cast<size_t>(passwordLength) ||
        std::memcmp(it->password.data(), password, it->password.size()) != 0) {
      return call.done(text, error(EACCES));
    }
    wipe(it->password);
    wipe(it->data);
    s.objects.erase(it);
    return call.done(text, 0);
  }
  return call.done(text, error(ENOENT));
}

int version() { return 1; }

}  // namespace vault
