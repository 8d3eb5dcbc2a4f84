#pragma once

// The one state of the stand-in secure module and the helpers every wrapper function uses: the
// lock, the failure scheme, armed failures, argument checks and the call record.

#include "vault_sim.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vault {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Overwrites secret bytes in a way the compiler keeps.
void wipe(void* data, size_t length);
void wipe(std::string& text);
void wipe(std::vector<uint8_t>& bytes);

struct KeyPair {
  std::string label;
  Pkey key;
};

struct Certificate {
  int group;
  std::string label;
  std::vector<uint8_t> der;
};

struct KeyObject {
  std::string id;
  std::string label;
  std::string password;
  int type = 0;
  std::vector<uint8_t> data;
};

struct SymmetricKey {
  int type;
  int index;
  std::vector<uint8_t> key;
};

struct Crl {
  std::string label;
  std::vector<uint8_t> der;
};

struct Failure {
  int count = 0;
  int result = 0;
};

struct State {
  bool open = false;
  int tamperStatus = 0;
  int sensorMask = 0;
  std::optional<std::string> resetCode;
  std::vector<KeyPair> keyPairs;  // creation order
  std::vector<Certificate> certificates;
  std::vector<KeyObject> objects;
  std::vector<SymmetricKey> symmetricKeys;
  std::vector<Crl> crls;
  Pkey pinpadKey;  // the PIN pad's own key, made on the first request for its CSR
  std::map<int, Failure> failures;
  std::vector<uint8_t> fixedRandom;
  size_t fixedRandomPos = 0;
  std::deque<std::string> record;

  void clearSecrets();
};

constexpr int kMaxLabel = 31;  // a label fits a 32-byte field with its NUL
constexpr size_t kMaxRecord = 4096;

inline int error(int err) { return VAULT_SIM_ERROR(err); }

// Holds the state's lock for one wrapper call.
class Call {
 public:
  Call();
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  State& state() { return state_; }
  // The armed result for fn (consuming one use), if any.
  std::optional<int> armedFailure(int fn);
  // What ends a call before its own work: an armed failure, else EBADF while the module is closed.
  std::optional<int> refusal(int fn);
  // Appends "text = result" to the call record and returns result.
  int done(const std::string& text, int result);

 private:
  std::lock_guard<std::mutex> lock_;
  State& state_;
};

State& unlockedState();
std::mutex& stateMutex();

// Argument checks and formatting for the record.
bool validLabel(const char* label);
bool validBuffer(const void* data, int length);  // data non-null when length > 0, length >= 0
std::string quoted(const char* text);
std::string withheld(int length);
std::string pointer(const void* p);

KeyPair* findKeyPair(State& s, const char* label);
SymmetricKey* findSymmetricKey(State& s, int type, int index);

// Writes the labels, each followed by a NUL, when they fit: their byte count, or ENOBUFS.
int writeLabels(const std::vector<std::string>& labels, unsigned char* out, int capacity);
// Copies bytes when they fit: their count, or ENOBUFS (nothing written).
int writeBytes(const std::vector<uint8_t>& bytes, unsigned char* out, int capacity);

}  // namespace vault
