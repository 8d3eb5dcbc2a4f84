/*
 * Holds the single process-wide state and the steps a wrapper function runs through. A wrapper
 * builds a Call, which locks the state, asks refusal() whether to stop, checks its arguments,
 * works on the state and leaves through done(), which records the line. The find functions return
 * pointers into the state's vectors, so these are good only while the lock is held and the vector
 * is not changed.
 */
#include "VaultState.h"

#include <cstdio>
#include <cstring>

namespace vault {

void wipe(void* data, size_t length) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (length-- > 0) *p++ = 0;
}

void wipe(std::string& text) {
  if (!text.empty()) wipe(&text[0], text.size());
  text.clear();
}

void wipe(std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) wipe(bytes.data(), bytes.size());
  bytes.clear();
}

// Key pairs and the PIN pad key are released through EVP_PKEY_free. The open flag, reset code,
// armed failures and record are not touched here, so a caller wanting a full reset clears them
// itself, as vault_sim_reset does.
void State::clearSecrets() {
  keyPairs.clear();
  certificates.clear();
  for (KeyObject& o : objects) {
    wipe(o.password);
    wipe(o.data);
  }
  objects.clear();
  for (SymmetricKey& k : symmetricKeys) wipe(k.key);
  symmetricKeys.clear();
  crls.clear();
  pinpadKey.reset();
}

// Never destroyed: a bridge or a test may still call in while the process exits.
State& unlockedState() {
  static State* state = new State;
  return *state;
}

std::mutex& stateMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// lock_ is declared before state_, so the mutex is already held when the state is first reached.
Call::Call() : lock_(stateMutex()), state_(unlockedState()) {}
Call::~Call() = default;

std::optional<int> Call::armedFailure(int fn) {
  auto it = state_.failures.find(fn);
  if (it == state_.failures.end() || it->second.count == 0) return std::nullopt;
  if (it->second.count > 0) --it->second.count;
  // The result is read before the entry can be erased, which would invalidate the iterator. A
  // count of 2 goes to 1, then to 0 and is removed; a negative count is never lowered.
  int result = it->second.result != 0 ? it->second.result : error(EIO);
  if (it->second.count == 0) state_.failures.erase(it);
  return result;
}

std::optional<int> Call::refusal(int fn) {
  // Armed failures come first, so one is delivered and used up even while the module is closed.
  if (auto armed = armedFailure(fn)) return armed;
  if (!state_.open) return error(EBADF);
  return std::nullopt;
}

int Call::done(const std::string& text, int result) {
  state_.record.push_back(text + " = " + std::to_string(result));
  while (state_.record.size() > kMaxRecord) state_.record.pop_front();
  return result;
}

bool validLabel(const char* label) {
  if (label == nullptr || label[0] == '\0') return false;
  // Looks at no more than 32 bytes, so an unterminated label is not read further: 31 characters
  // pass, 32 are refused.
  size_t n = strnlen(label, kMaxLabel + 1);
  if (n > static_cast<size_t>(kMaxLabel)) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(label[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool validBuffer(const void* data, int length) { return length >= 0 && (length == 0 || data != nullptr); }

std::string quoted(const char* text) {
  if (text == nullptr) return "null";
  std::string out = "\"";
  // The limit is tested before each character, so a last escape may take the text to 83 characters
  // before the closing quote.
  for (const char* p = text; *p != '\0' && out.size() < 80; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

std::string withheld(int length) { return "<" + std::to_string(length) + " bytes withheld>"; }

std::string pointer(const void* p) { return p != nullptr ? "ptr" : "null"; }

KeyPair* findKeyPair(State& s, const char* label) {
  if (label == nullptr) return nullptr;
  for (KeyPair& k : s.keyPairs) {
    if (k.label == label) return &k;
  }
  return nullptr;
}

SymmetricKey* findSymmetricKey(State& s, int type, int index) {
  for (SymmetricKey& k : s.symmetricKeys) {
    if (k.type == type && k.index == index) return &k;
  }
  return nullptr;
}

// The labels "a" and "bc" become the five bytes 61 00 62 63 00.
int writeLabels(const std::vector<std::string>& labels, unsigned char* out, int capacity) {
  std::vector<uint8_t> bytes;
  for (const std::string& l : labels) {
    bytes.insert(bytes.end(), l.begin(), l.end());
    bytes.push_back(0);
  }
  return writeBytes(bytes, out, capacity);
}

int writeBytes(const std::vector<uint8_t>& bytes, unsigned char* out, int capacity) {
  if (!validBuffer(out, capacity)) return error(EINVAL);
  if (bytes.size() > static_cast<size_t>(capacity)) return error(ENOBUFS);
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}

}  // namespace vault
