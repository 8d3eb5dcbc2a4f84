// No card secret in the log or in the APDU trace signals: every bundled card profile (the directory
// is listed, so profiles added later are swept too) runs a whole transaction through libChipKernel.so,
// contact cards inserted, contactless ones tapped with the contactless kernel type, with every signal
// on. The secrets are taken from the profile's own data and from what the card itself answered: the
// PAN, the track data, the dCVV, the CVC3 the card computed, the PIN block the card received and the
// card's keys. None may appear in any log record or any signal frame.

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "e2e/support/KernelExports.h"
#include "e2e/support/KernelRecorder.h"
#include "e2e/support/KernelSoTest.h"
#include "e2e/support/SimExchanges.h"
#include "store/EmvConstants.h"
#include "support/HexText.h"
#include "support/LogCapture.h"
#include "support/ParamName.h"
#include "tolvexan_sim.h"
#include "vcard/Card.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Json = nlohmann::ordered_json;
using e2e::KernelRecorder;
using testsupport::fromHex;
using testsupport::tlvHex;
using testsupport::toHex;

// The longest wait for one status record, not for the whole transaction.
constexpr std::chrono::seconds kWait(10);
// Bounds the loop in run, so a kernel that keeps pausing cannot hang the sweep.
constexpr int kMaxPasses = 30;

// Signals must be on here, because the APDU trace frames are half of what the sweep searches.
e2e::KernelExports& kernel() { return e2e::loadedKernel(e2e::Signals::On); }

// The exports of the application's answers that the shared table does not bind.
struct Answers {
  // The signatures are written by hand and nothing checks them against the library, so they have
  // to follow any change of the exports.
  int (*onlineResult)(int, const uint8_t*, const uint8_t*, int) = nullptr;
  int (*onlinePinEntered)(int) = nullptr;
  int (*pinBypassConfirmed)(int) = nullptr;
  int (*idCheckResult)(int) = nullptr;
};

// Looks the functions up by name in the handle of the already loaded library. The static local
// does this once, on the first call.
const Answers& answers() {
  static const Answers bound = [] {
    Answers a;
    void* handle = kernel().handle;
    a.onlineResult = reinterpret_cast<decltype(a.onlineResult)>(dlsym(handle, "emv_set_online_result"));
    a.onlinePinEntered = reinterpret_cast<decltype(a.onlinePinEntered)>(dlsym(handle, "emv_set_online_pin_entered"));
    a.pinBypassConfirmed =
        reinterpret_cast<decltype(a.pinBypassConfirmed)>(dlsym(handle, "emv_set_pin_bypass_confirmed"));
    a.idCheckResult = reinterpret_cast<decltype(a.idCheckResult)>(dlsym(handle, "emv_set_id_check_result"));
    return a;
  }();
  return bound;
}

std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Profiles may group hexadecimal digits with spaces and use either case. Everything compared later
// is in upper case without spaces, so values pass through here first.
std::string withoutSpaces(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out.push_back(c);
  }
  return upper(out);
}

// An empty string or an odd number of digits is not accepted, so that text from a profile reaches
// fromHex as whole bytes.
bool isHex(const std::string& s) {
  return !s.empty() && s.size() % 2 == 0 &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Gives the hexadecimal of the characters themselves: "12" becomes 3132.
std::string asciiHex(const std::string& text) { return toHex(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

// --- the data objects a profile gives -----------------------------------------------------------

// Data objects by tag (hex), every value each tag has anywhere in the profile.
using DataObjects = std::vector<std::pair<std::string, std::string>>;

// BER-TLV objects of a byte string at any depth; stops at the first byte that does not read.
void collectTlv(const Bytes& b, size_t from, size_t to, DataObjects& out, int depth) {
  size_t pos = from;
  // The depth limit keeps nested templates from recursing without end.
  while (pos < to && depth < 8) {
    // 00 and FF between objects are padding and are passed over, not read as tags.
    if (b[pos] == 0x00 || b[pos] == 0xFF) {
      ++pos;
      continue;
    }
    const size_t tagStart = pos;
    size_t tagEnd = pos + 1;
    // Low five bits all set mean more tag bytes follow, each with its top bit set except the last:
    // 9F6B takes two bytes, DF811B three.
    if ((b[pos] & 0x1F) == 0x1F) {
      while (tagEnd < to && (b[tagEnd] & 0x80) != 0) ++tagEnd;
      ++tagEnd;
    }
    // A length byte must still lie inside the range before it is read.
    if (tagEnd >= to) return;
    size_t length = b[tagEnd];
    size_t valueStart = tagEnd + 1;
    // Long form: the low bits give the number of length bytes that follow, so 81 90 is 144 bytes.
    // More than two length bytes, or none, ends the walk.
    if (length & 0x80) {
      const size_t n = length & 0x7F;
      if (n == 0 || n > 2 || valueStart + n > to) return;
      length = 0;
      for (size_t i = 0; i < n; ++i) length = length << 8 | b[valueStart + i];
      valueStart += n;
    }
    // A value that claims more than is left ends the walk before anything past the range is read.
    // The objects found so far are kept.
    if (valueStart + length > to) return;
    const std::string tag = toHex(b.data() + tagStart, tagEnd - tagStart);
    out.emplace_back(tag, toHex(b.data() + valueStart, length));
    // Bit 20 of the first tag byte marks a template. It is recorded whole above, and its contents
    // are added one by one here.
    if (b[tagStart] & 0x20) collectTlv(b, valueStart, valueStart + length, out, depth + 1);
    pos = valueStart + length;
  }
}

void collectHexTlv(const std::string& hex, bool withStatusWord, DataObjects& out) {
  if (!isHex(hex)) return;
  const Bytes b = fromHex(hex);
  // A recorded response ends with the status word, which would otherwise be read as an object:
  // 9000 looks like tag 90 of length 00. The size test keeps the subtraction from wrapping.
  const size_t end = withStatusWord && b.size() >= 2 ? b.size() - 2 : b.size();
  collectTlv(b, 0, end, out, 0);
}

// At most three tag bytes. 9F6B and DF811B pass; a key such as "aid" does not, for its odd length.
bool looksLikeTag(const std::string& key) { return isHex(key) && key.size() <= 6; }

// Objects given as JSON (tag keys), raw records, GPO answers and recorded responses.
void collectJson(const Json& j, DataObjects& out) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string key = it.key();
      // The value is recorded under its key as it stands, without parsing. A template given this
      // way is therefore not opened here.
      if (looksLikeTag(key) && it.value().is_string()) out.emplace_back(upper(key), withoutSpaces(it.value()));
      if (it.value().is_string() && (key == "raw" || key == "fciTemplate")) {
        collectHexTlv(withoutSpaces(it.value()), false, out);
      }
      if (it.value().is_string() && key == "response") collectHexTlv(withoutSpaces(it.value()), true, out);
      // Records given as plain strings have no key to recognize them by, so they are handled here.
      // Records given as objects are reached by the recursion below.
      if (it.value().is_array() && key == "records") {
        for (const Json& r : it.value()) {
          if (r.is_string()) collectHexTlv(withoutSpaces(r), false, out);
        }
      }
      // Descends into every value, also into those just handled. An object may thus be listed
      // twice, which is harmless because addSecret drops duplicates.
      collectJson(it.value(), out);
    }
  } else if (j.is_array()) {
    for (const Json& e : j) collectJson(e, out);
  }
}

std::vector<std::string> valuesOf(const DataObjects& objects, const std::string& tag) {
  std::vector<std::string> out;
  for (const auto& [t, v] : objects) {
    // Empty values are left out, since an empty text would be found in every message.
    if (t == tag && !v.empty()) out.push_back(v);
  }
  return out;
}

// --- the secrets ---------------------------------------------------------------------------------

struct Secret {
  std::string what;
  std::string text;   // as it would stand in a log line or in a frame's hexadecimal
  std::string label;  // a short value is looked for only in the log lines that name it
};

// Stores a text once for each label; a repeated text keeps its first description. Without a label
// it needs six characters, with one four, so a two-byte CVC3 such as 1234 is kept when labelled
// and dropped when not.
void addSecret(std::vector<Secret>& out, const std::string& what, const std::string& text,
               const std::string& label = "") {
  if (text.size() < (label.empty() ? 6u : 4u)) return;  // too short to tell from chance
  for (const Secret& s : out) {
    if (s.text == text && s.label == label) return;
  }
  out.push_back({what, text, label});
}

// The digits of a dCVV (one a byte) as the characters of a track.
std::string digitCharacters(const std::string& hex) {
  std::string out;
  // Each byte is one digit, so 010203 becomes the characters "123" and is returned as 313233.
  for (uint8_t b : fromHex(hex)) out.push_back(static_cast<char>('0' + b));
  return asciiHex(out);
}

// Stops at the first character that is not a decimal digit. That is the padding F of an odd-length
// PAN and the separator D of a track 2, so the same function serves both.
std::string panDigits(const std::string& packed) {
  std::string digits;
  for (char c : packed) {
    if (c < '0' || c > '9') break;
    digits.push_back(c);
  }
  return digits;
}

// A short value (dCVV, CVC3) counts as found in its TLV form, the way a dump would show it.
std::string tlvForm(const std::string& tag, const std::string& value) { return tlvHex(tag, value); }

// Control digit 2, the PIN length as one hexadecimal digit, the PIN, then F up to 16 digits: 1234
// gives 241234FFFFFFFFFF. The layout has room for 14 PIN digits at most.
std::string plaintextPinBlock(const std::string& pin) {
  std::string block = "2" + std::string(1, "0123456789ABCDEF"[pin.size()]) + pin;
  block.append(16 - block.size(), 'F');
  return block;
}

// Turns the collected objects and the key material of the profile into texts to search for. One
// value is often added in several forms, because a log might show it as packed digits, as
// hexadecimal of its characters or inside its data object.
std::vector<Secret> profileSecrets(const Json& profile, const DataObjects& objects) {
  std::vector<Secret> out;
  for (const std::string& pan : valuesOf(objects, "5A")) {
    const std::string digits = panDigits(pan);
    addSecret(out, "PAN", digits);
    addSecret(out, "PAN as text", asciiHex(digits));
  }
  for (const char* track2 : {"57", "9F6B"}) {
    for (const std::string& t : valuesOf(objects, track2)) {
      addSecret(out, std::string("track 2 (") + track2 + ")", t);
      addSecret(out, "PAN of the track", panDigits(t));
      const size_t separator = t.find('D');
      // Searched separately, so that a line which hides the PAN but prints the expiry date and
      // discretionary data is still caught.
      if (separator != std::string::npos) addSecret(out, "track 2 after the PAN", t.substr(separator));
    }
  }
  for (const std::string& t : valuesOf(objects, "56")) {
    const Bytes ascii = fromHex(t);
    const std::string text(ascii.begin(), ascii.end());
    addSecret(out, "track 1", t);
    const size_t caret = text.find('^');
    // The first character is the format code and the PAN runs from there to the caret: in
    // B1234^NAME the caret is at 5, and substr(1, 4) gives 1234. A caret at 0 or 1 leaves no PAN.
    if (caret != std::string::npos && caret > 1) {
      addSecret(out, "PAN of track 1", text.substr(1, caret - 1));
      addSecret(out, "PAN of track 1 as hex", asciiHex(text.substr(1, caret - 1)));
    }
  }
  for (const char* discretionary : {"9F1F", "9F20"}) {
    for (const std::string& v : valuesOf(objects, discretionary)) addSecret(out, "track discretionary data", v);
  }
  for (const char* dcvv : {"9F7E", "9F80"}) {
    for (const std::string& v : valuesOf(objects, dcvv)) {
      if (v.size() < 6) continue;
      // With tag and length in front, the value is long enough to be searched everywhere. The bare
      // value and its character form below are tied to messages that contain "CVV".
      addSecret(out, std::string("dCVV ") + dcvv, tlvForm(dcvv, v));
      addSecret(out, std::string("dCVV ") + dcvv, v, "CVV");
      addSecret(out, std::string("dCVV characters ") + dcvv, digitCharacters(v), "CVV");
    }
  }
  for (const char* cvc3 : {"9F60", "9F61"}) {
    for (const std::string& v : valuesOf(objects, cvc3)) {
      // A two-byte value alone is four digits, which could turn up by chance. Tag and length make
      // it ten digits, as in 9F60021234, so this form needs no label.
      addSecret(out, std::string("CVC3 ") + cvc3, tlvForm(cvc3, v));
      addSecret(out, std::string("CVC3 ") + cvc3, v, "CVC3");
    }
  }
  // The card's keys and PINs.
  for (const Json& app : profile.value("applications", Json::array())) {
    if (app.contains("cryptogramKey")) addSecret(out, "cryptogram key", withoutSpaces(app["cryptogramKey"]));
    if (app.contains("pin")) addSecret(out, "plaintext PIN block", plaintextPinBlock(app["pin"]["value"]));
    if (app.contains("keys")) {
      for (const char* which : {"icc", "iccPin"}) {
        if (!app["keys"].contains(which)) continue;
        const Json& key = app["keys"][which];
        for (const char* field : {"privateExponent", "privateKey"}) {
          if (key.contains(field)) {
            const std::string hex = withoutSpaces(key[field]);
            // The first 16 bytes are enough to recognize a key, and a line that prints just the
            // beginning of it is found too.
            addSecret(out, std::string(which) + " " + field, hex.substr(0, std::min<size_t>(hex.size(), 32)));
          }
        }
      }
    }
  }
  return out;
}

// What the card answered or received in the transaction: the CVC3 it computed, the PIN data of
// VERIFY commands.
void addExchangeSecrets(const std::vector<e2e::Exchange>& exchanges, std::vector<Secret>& out) {
  for (const e2e::Exchange& e : exchanges) {
    const std::string command = upper(e.command);
    // The CVC3 is computed by the card during the transaction and so may not stand in the profile.
    // It has to be taken from the answer to this command, with the status word cut off.
    if (command.rfind("802A8E80", 0) == 0 && !e.response.empty()) {
      DataObjects objects;
      collectHexTlv(upper(e.response), true, objects);
      for (const char* cvc3 : {"9F60", "9F61"}) {
        for (const std::string& v : valuesOf(objects, cvc3)) {
          addSecret(out, "CVC3 the card gave", tlvForm(cvc3, v));
          addSecret(out, "CVC3 the card gave", v, "CVC3");
        }
      }
    }
    // Instruction 20 is VERIFY. The first ten digits are the header and the length byte; what
    // follows is the PIN block, and a command without data is skipped.
    if (command.size() > 10 && command.substr(2, 2) == "20") {
      addSecret(out, "PIN data the card received", command.substr(10));
    }
  }
}

// --- the profiles ---------------------------------------------------------------------------------

std::vector<std::string> bundledProfiles() {
  std::vector<std::string> names;
  DIR* dir = opendir(VCARD_PROFILE_DIR);
  // A directory that cannot be opened gives an empty list.
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // The size test leaves out a file named just ".json" and keeps the subtraction from wrapping.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order. Sorting keeps the order of the tests the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

Json readProfile(const std::string& name) {
  std::ifstream in(std::string(VCARD_PROFILE_DIR) + "/" + name);
  return Json::parse(in);
}

// Every APDU trace frame the application received, as hex.
class SignalFrames {
 public:
  SignalFrames() = default;
  // The callback set in listen holds the address of this object, so a copy or an assignment would
  // leave it bound to the original.
  SignalFrames(const SignalFrames&) = delete;
  SignalFrames& operator=(const SignalFrames&) = delete;
  // Takes the callback away before the members it uses are destroyed; a later signal would
  // otherwise write into a dead object.
  ~SignalFrames() { KernelRecorder::instance().setSignalAnswer(nullptr); }

  void listen() {
    KernelRecorder::instance().setSignalAnswer([this](int type, const uint8_t* data, int length) {
      // Other signal types and empty frames are ignored, so frames() being non-empty means that a
      // trace really arrived.
      if (type != SIGNAL_APDU_TRACE || data == nullptr || length <= 0) return;
      // Guards the list against a signal delivered on another thread while the test is reading it.
      std::lock_guard<std::mutex> lock(mutex_);
      frames_.push_back(toHex(data, length));
    });
  }
  std::vector<std::string> frames() const {
    // Returns a copy made under the lock, so the caller can walk it while new frames arrive.
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> frames_;
};

// Supplies the terminal set-up and the application's answers for one profile. The test parameter
// is the file name of the profile.
class CardDataLogSweep : public e2e::KernelSoTest, public ::testing::WithParamInterface<std::string> {
 protected:
  CardDataLogSweep() : e2e::KernelSoTest(e2e::Signals::On) {}

  // Every application of the profile in the terminal's AID lists, with the parameters each kernel
  // needs; the profile's authority keys.
  static void configure(const Json& profile, const std::string& path) {
    kernel().aidClear();
    kernel().contactlessAidClear();
    // A set, because several applications or several SELECT commands can name the same AID and
    // each is to be added once.
    std::set<std::string> aids;
    for (const Json& app : profile.value("applications", Json::array())) aids.insert(withoutSpaces(app["aid"]));
    if (profile.value("kind", "emv") == "replay") {
      // A transcript names its applications in the SELECT commands it answers.
      for (const Json& e : profile["exchanges"]) {
        const std::string c = withoutSpaces(e["command"]);
        if (c.rfind("00A40400", 0) == 0 && c.size() > 12) {
          // The length byte is at digits 8 and 9 and the name follows: in 00A4040007A0000000651010
          // it is 07, so 14 digits are taken from position 10.
          const size_t n = std::stoul(c.substr(8, 2), nullptr, 16);
          const std::string name = c.substr(10, 2 * n);
          if (isHex(name) && name.rfind("315041592E", 0) != 0) aids.insert(name);
        }
      }
    }
    for (const std::string& aid : aids) {
      // Each AID gets a contact and a contactless entry, whichever way the card will be presented,
      // so one set-up serves all profiles.
      const Bytes contact = fromHex(tlvHex("9F06", aid) + tlvHex("DF01", "00") + tlvHex("9F09", "0096") +
                                    tlvHex("DF11", "DC4000A800") + tlvHex("DF12", "DC4004F800") +
                                    tlvHex("DF13", "0010000000") + tlvHex("9F1B", "00004E20") +
                                    tlvHex("DF15", "00000000") + tlvHex("DF16", "00") + tlvHex("DF17", "00") +
                                    tlvHex("DF14", "9F3704") + tlvHex("DF18", "01"));
      EXPECT_EQ(kernel().aidAdd(contact.data(), static_cast<int>(contact.size())), 0) << aid;
      // The limits in DF19, DF20 and DF21 are 50000, 100000 and 30000, well above the amount of
      // 1000 used by the test, so the amount does not stop the transaction before card data are
      // read.
      const Bytes contactless =
          fromHex(tlvHex("9F06", aid) + tlvHex("DF01", "00") + tlvHex("9F09", "0002") + tlvHex("DF811B", "10") +
                  tlvHex("DF8124", "000000100000") + tlvHex("DF8125", "000000100000") +
                  tlvHex("DF8126", "000000010000") + tlvHex("DF8118", "60") + tlvHex("DF8119", "08") +
                  tlvHex("DF811E", "20") + tlvHex("DF812C", "00") + tlvHex("9F6D", "0001") +
                  tlvHex("DF20", "000000100000") + tlvHex("DF19", "000000050000") + tlvHex("DF21", "000000030000") +
                  tlvHex("DF11", "DC4000A800") + tlvHex("DF12", "DC4004F800") + tlvHex("DF13", "0010000000"));
      EXPECT_EQ(kernel().contactlessAidAdd(contactless.data(), static_cast<int>(contactless.size())), 0) << aid;
    }
    const Bytes terminal = fromHex(
        tlvHex("9F1A", "0056") + tlvHex("5F2A", "0978") + tlvHex("5F36", "02") + tlvHex("9F33", "E0F8C8") +
        tlvHex("9F35", "22") + tlvHex("9F40", "6000F0A001") + tlvHex("9F66", "36004000") + tlvHex("EF04", "00") +
        tlvHex("DF8132", "0014") + tlvHex("DF8133", "0032") + tlvHex("DF8134", "0012") + tlvHex("DF8135", "0018") +
        tlvHex("DF8136", "012C") + tlvHex("DF8137", "32"));
    EXPECT_EQ(kernel().terminalParamSetTlv(terminal.data(), static_cast<int>(terminal.size())), 0);
    // Keys of the previous profile are removed first. If none can be loaded for this one, the list
    // stays empty and the transaction is run all the same.
    kernel().capkClear();
    std::vector<Bytes> keys;
    std::string error;
    if (vcard::loadProfileCaKeys(path, keys, error)) {
      for (const Bytes& key : keys) kernel().capkAdd(key.data(), static_cast<int>(key.size()));
    }
  }

  // The application's side: answers every pause until the transaction ends.
  static void run(const Json& profile) {
    // The PIN is handed to the simulated PIN pad before the first step, so that it is ready
    // whenever the kernel asks for it.
    for (const Json& app : profile.value("applications", Json::array())) {
      if (app.contains("pin")) tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, app["pin"]["value"].get<std::string>().c_str());
    }
    for (int pass = 0; pass < kMaxPasses; ++pass) {
      // The count is taken before the step. Taken afterwards, it could already include the new
      // record, and the wait below would run into its timeout.
      const size_t before = KernelRecorder::instance().recordCount();
      if (kernel().processNext() != 0) return;
      e2e::Status last;
      // A timeout ends the run without failing the test here. Whether enough of the transaction
      // took place is checked afterwards on the exchanges and the log.
      if (!KernelRecorder::instance().waitForRecordAfter(before, kWait, &last)) return;
      // Any status other than CONTINUE is the end of the transaction, approved or not; the outcome
      // itself does not matter to the sweep.
      if (last[0] != PROCESS_STATUS_CONTINUE) return;
      switch (last[1]) {
        case EMV_CANDIDATE_LIST: {
          // The list is fetched as an application would do, then its first entry, index 0, is
          // chosen.
          uint8_t list[512];
          kernel().getCandidateList(list, sizeof list);
          kernel().setCandidateListResult(0);
          break;
        }
        case EMV_ONLINE_ENC_PIN:
          answers().onlinePinEntered(1);
          break;
        case EMV_PIN_BYPASS_CONFIRM:
          answers().pinBypassConfirmed(1);
          break;
        case EMV_ID_CHECK:
          answers().idCheckResult(1);
          break;
        case EMV_PROCESS_ONLINE: {
          // The two characters "00", with 1 as the online result: the issuer approves, and the
          // kernel goes on to whatever steps follow.
          const uint8_t arc[2] = {'0', '0'};
          answers().onlineResult(1, arc, nullptr, 0);
          break;
        }
        // Other pauses need no answer; the next pass simply continues.
        default:
          break;
      }
    }
  }
};

// Collects the secrets, runs the transaction with log and trace captured, adds the secrets that
// arose on the way, and then searches every log record and frame. The checks before the search
// make sure that there was something to find and somewhere to find it.
TEST_P(CardDataLogSweep, NoCardSecretInAnyLogRecordOrTrace) {
  const std::string name = GetParam();
  const std::string path = std::string(VCARD_PROFILE_DIR) + "/" + name;
  const Json profile = readProfile(name);
  DataObjects objects;
  collectJson(profile, objects);
  std::vector<Secret> secrets = profileSecrets(profile, objects);
  // A profile without a "contact" member is taken as contactless, and this decides the reader, the
  // way the card is presented and the kernel type below.
  const bool contactless = !profile.contains("contact");

  // Started before configure, so that whatever is logged while parameters and keys are loaded is
  // searched as well.
  LogCapture logs;
  SignalFrames signals;
  signals.listen();
  configure(profile, path);
  ASSERT_EQ(kernel().openReader(contactless ? 2 : 1), 0);
  if (contactless) {
    ASSERT_EQ(tvx_sim_contactless_tap(path.c_str()), 0) << tvx_sim_last_error();
  } else {
    ASSERT_EQ(tvx_sim_contact_insert(0, path.c_str()), 0) << tvx_sim_last_error();
  }
  // The card must have been reported before the transaction is initialized.
  ASSERT_TRUE(KernelRecorder::instance().waitForCardEvent(CARD_INSERTED));
  kernel().transInitialize();
  ASSERT_EQ(kernel().setKernelType(contactless ? KERNEL_TYPE_CONTACTLESS : KERNEL_TYPE_CONTACT), 0);
  kernel().signalAttr(1, 1, 1, 1);
  kernel().setTransType(0x00);
  kernel().setTransAmount(reinterpret_cast<const uint8_t*>("1000"));
  const Bytes date = fromHex("260615");
  kernel().setTagData(0x9A, date.data(), static_cast<int>(date.size()));
  // Forgets the exchanges up to this point, so the recorded ones belong to the run below.
  tvx_sim_record_clear();
  run(profile);

  const std::vector<e2e::Exchange> exchanges = e2e::recordedExchanges(e2e::Transmit::Any);
  // This has to follow the run and precede the search, since these values come into being during
  // the transaction.
  addExchangeSecrets(exchanges, secrets);
  // Without this and the next check, a run in which nothing happened would pass, because an empty
  // search finds nothing.
  ASSERT_FALSE(exchanges.empty()) << "the card got no command";
  ASSERT_FALSE(secrets.empty()) << "the profile gives nothing to look for";

  const std::vector<LogCapture::Record> records = logs.records();
  const std::vector<std::string> frames = signals.frames();
  // The transaction was seen: the card data were read (GET PROCESSING OPTIONS, records), the log
  // shows it, and the contactless trace too.
  EXPECT_TRUE(std::any_of(exchanges.begin(), exchanges.end(),
                          [](const e2e::Exchange& e) {
                            // READ RECORD or GET PROCESSING OPTIONS must have been sent; a
                            // transaction that stopped at SELECT would prove little about card
                            // data.
                            const std::string c = upper(e.command);
                            return c.rfind("00B2", 0) == 0 || c.rfind("80A8", 0) == 0;
                          }))
      << "no card data read; commands: " << [&exchanges] {
           std::string all;
           for (const e2e::Exchange& e : exchanges) all += e.command.substr(0, 8) + " -> " + e.response.substr(0, 8) + "; ";
           return all;
         }();
  // Guards against a log that is switched off or nearly silent, in which no secret could show up.
  EXPECT_GT(records.size(), 20u);
  if (contactless) {
    EXPECT_FALSE(frames.empty());
  }
  for (const Secret& secret : secrets) {
    SCOPED_TRACE(secret.what + " " + secret.text);
    for (const LogCapture::Record& record : records) {
      // Secrets are held in upper case, so the message is raised to match; a dump in lower case is
      // found as well.
      const std::string message = upper(record.message);
      // A labelled secret is short, so it counts as found just in messages that name it. Elsewhere
      // the same few digits may be chance.
      if (!secret.label.empty() && message.find(secret.label) == std::string::npos) continue;
      EXPECT_EQ(message.find(secret.text), std::string::npos) << "log: " << record.message;
    }
    // A frame is plain hexadecimal without names, so labelled texts cannot be judged there. The
    // dCVV and CVC3 are still looked for in frames in their form with tag and length.
    if (!secret.label.empty()) continue;
    for (const std::string& frame : frames) {
      EXPECT_EQ(frame.find(secret.text), std::string::npos) << "trace: " << frame;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BundledProfiles, CardDataLogSweep, ::testing::ValuesIn(bundledProfiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Cuts off the five characters of ".json" before the rest is made into
                           // a test name.
                           return testsupport::caseName(info.param.substr(0, info.param.size() - 5).c_str());
                         });

}  // namespace
