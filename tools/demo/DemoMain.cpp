// emv-demo: a terminal on the host. Loads libChipKernel the way an application does (dlopen and
// dlsym), gives it the parameters of a terminal configuration file, inserts a virtual card into the
// stand-in contact reader or taps it on the contactless one (as its profile says), runs the
// transaction pass by pass through emv_process_next and the process callback, answers the pause
// points from the command line (the PIN from the terminal when none is given), and prints the trace
// and the outcome. Exit status: 0 the transaction ran to its end, 1 it could not start (kernel,
// reader, card), 2 bad options or files.

#include "CardProfileSummary.h"
#include "TerminalConfig.h"
#include "tolvexan_sim.h"

#include <android/log.h>
#include <dlfcn.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Empty strings mean "not given": an empty amount keeps the configuration's amount, an empty pin
// makes settlePin decide, and an empty reader lets the profile choose. A non-empty listFolder
// turns the run into a listing, for which the three paths are not needed.
struct Options {
  std::string kernelPath;
  std::string configPath;
  std::string cardPath;
  std::string amount;
  int candidate = 0;
  std::string online = "approve";  // approve, decline, unable
  std::string pin;                 // digits, or none / cancel / timeout
  std::string reader;              // contact or contactless; empty: as the profile says
  std::string listFolder;          // --list: the profiles to describe
  bool quiet = false;
};

// The kernel functions the demo uses, resolved by name; a missing one is reported, not fatal.
struct Kernel {
  // Set by dlopen before the first bind call, because bind looks names up in this handle.
  void* handle = nullptr;
  int (*emv_kernel_initialize)(void*) = nullptr;
  int (*emv_terminal_param_set_tlv)(const uint8_t*, int) = nullptr;
  int (*emv_aidparam_clear)() = nullptr;
  int (*emv_aidparam_add)(const uint8_t*, int) = nullptr;
  int (*emv_contactless_aidparam_clear)() = nullptr;
  int (*emv_contactless_aidparam_add)(const uint8_t*, int) = nullptr;
  int (*emv_capkparam_clear)() = nullptr;
  int (*emv_capkparam_add)(const uint8_t*, int) = nullptr;
  int (*open_reader)(int) = nullptr;
  int (*close_reader)(int) = nullptr;
  int (*emv_trans_initialize)() = nullptr;
  int (*emv_set_kernel_type)(uint8_t) = nullptr;
  int (*emv_set_trans_type)(uint8_t) = nullptr;
  int (*emv_set_trans_amount)(const uint8_t*) = nullptr;
  int (*emv_process_next)() = nullptr;
  int (*emv_get_candidate_list)(uint8_t*, int) = nullptr;
  int (*emv_set_candidate_list_result)(int) = nullptr;
  int (*emv_set_online_pin_entered)(int) = nullptr;
  int (*emv_set_pin_bypass_confirmed)(int) = nullptr;
  int (*emv_set_id_check_result)(int) = nullptr;
  int (*emv_set_online_result)(int, const uint8_t*, const uint8_t*, int) = nullptr;
  int (*emv_get_tag_data)(int, uint8_t*, int) = nullptr;
  int (*emv_set_tag_data)(int, const uint8_t*, int) = nullptr;
  int (*emv_set_offline_pin_keys)(const uint8_t*, int) = nullptr;
  // Names that dlsym did not find, in bind order. main stops with status 1 when this list is not
  // empty, so the calls after that point have their pointers set.
  std::vector<std::string> missing;

  // Fn is deduced from the field, so the cast follows the field's declared signature. Nothing
  // checks that signature against the library: a parameter changed on one side still binds and
  // then fails at the call. Missing names are collected instead of stopping at the first, so that
  // one message can list them all.
  template <typename Fn>
  void bind(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (fn == nullptr) missing.push_back(name);
  }
};

// Callbacks arrive on kernel threads; the main thread takes them from here.
struct Inbox {
  // Guards both queues. They also share one condition variable, so a wake-up may concern the other
  // queue and a waiter has to test its own.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<int> cardEvents;
  std::deque<std::vector<uint8_t>> records;
} g_inbox;

void onCardEvent(int event) {
  std::lock_guard<std::mutex> lock(g_inbox.mutex);
  g_inbox.cardEvents.push_back(event);
  g_inbox.changed.notify_all();
}

// Copies 32 bytes before returning, so the main thread does not depend on how long the kernel
// keeps its buffer. The pointer must therefore have 32 readable bytes behind it, although main
// looks at the first two only.
void onProcessRecord(const uint8_t* record) {
  std::lock_guard<std::mutex> lock(g_inbox.mutex);
  g_inbox.records.emplace_back(record, record + 32);
  g_inbox.changed.notify_all();
}

// The kernel receives the address of this object as a void pointer, so the order and types of the
// two members are a binary contract that the compiler cannot check. It is a global so that it
// outlives the initialise call while kernel threads may still use it.
struct KernelCallbacks {
  void (*cardEvent)(int);
  void (*process)(const uint8_t*);
} g_callbacks{onCardEvent, onProcessRecord};

template <typename T>
bool waitFor(std::deque<T>& queue, T& out, int seconds) {
  std::unique_lock<std::mutex> lock(g_inbox.mutex);
  // The predicate is tested before sleeping and after each wake-up, so an entry queued before the
  // call is taken at once, and a spurious wake-up or one for the other queue just goes on waiting.
  // On a time-out the result is false and out is untouched.
  if (!g_inbox.changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return !queue.empty(); })) {
    return false;
  }
  // Takes the oldest entry and leaves the rest for later calls. The lock is still held here, so a
  // callback cannot change the queue between the copy and the pop.
  out = queue.front();
  queue.pop_front();
  return true;
}

// Read by the log callback, so main sets it before it installs that callback. It silences the
// kernel's trace only; the demo's own step and outcome lines still appear.
bool g_quiet = false;

// The kernel's own log lines (APDUs, steps, data objects) are the trace.
void printKernelLog(const struct __android_logger_data* data, const char* message) {
  if (g_quiet || data == nullptr || message == nullptr) return;
  std::printf("  | %s\n", message);
}

// The table index is the info byte of a status 1 record, the same number that answerPause switches
// on: 8 gives EMV_PROCESS_ONLINE. Keep the order of the names, and widen the range test together
// with the table.
const char* stepName(int info) {
  static const char* const names[] = {"EMV_START",          "EMV_CANDIDATE_LIST", "EMV_APP_SELECTED",
                                      "EMV_READ_APP_DATA",  "EMV_DATA_AUTH",      "EMV_OFFLINE_PIN",
                                      "EMV_ONLINE_ENC_PIN", "EMV_PIN_BYPASS_CONFIRM",
                                      "EMV_PROCESS_ONLINE", "EMV_ID_CHECK"};
  return info >= 0 && info <= 9 ? names[info] : "internal step";
}

// Names the info byte of a status 2 record. The same byte means a pause under status 1 and an
// error otherwise, so 1 is a candidate list there or ERR_NO_APPLICATION, and the three name
// functions are not interchangeable.
const char* completionName(int info) {
  switch (info) {
    case 1: return "COMPLETE_APPROVE_OFFLINE";
    case 2: return "COMPLETE_APPROVE_ONLINE";
    case 3: return "COMPLETE_DECLINE_OFFLINE";
    case 4: return "COMPLETE_DECLINE_ONLINE";
    default: return "complete";
  }
}

std::string hex(const uint8_t* bytes, int n) {
  std::string s;
  // Two hex digits and the terminating null that snprintf writes.
  char b[3];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    s += b;
  }
  return s;
}

bool parseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option. When
    // the option is the last argument it returns false, the remaining tests fail too, and control
    // reaches the usage text.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--kernel" && value(o.kernelPath)) continue;
    if (a == "--config" && value(o.configPath)) continue;
    if (a == "--card" && value(o.cardPath)) continue;
    if (a == "--amount" && value(o.amount)) continue;
    if (a == "--online" && value(o.online)) continue;
    if (a == "--pin" && value(o.pin)) continue;
    // A word other than these two falls through to the usage text as well, so main can rely on
    // reader being empty, "contact" or "contactless".
    if (a == "--reader" && value(o.reader) && (o.reader == "contact" || o.reader == "contactless")) continue;
    if (a == "--list" && value(o.listFolder)) continue;
    if (a == "--choose" && value(v)) {
      // atoi gives 0 for text that is not a number, which chooses candidate 0. The range is not
      // tested here; the kernel accepts or refuses the index when answerPause passes it on.
      o.candidate = std::atoi(v.c_str());
      continue;
    }
    if (a == "--quiet") {
      o.quiet = true;
      continue;
    }
    std::fprintf(stderr,
                 "usage: emv-demo --kernel libChipKernel.so --config terminal.json --card profile.json\n"
                 "                [--amount DIGITS] [--choose N] [--online approve|decline|unable]\n"
                 "                [--pin DIGITS|none|cancel|timeout] [--reader contact|contactless] [--quiet]\n"
                 "       emv-demo --list PROFILE_FOLDER\n");
    return false;
  }
  // A listing needs neither a kernel nor a card, so the required paths are tested only when no
  // folder was given.
  if (!o.listFolder.empty()) return true;
  return !o.kernelPath.empty() && !o.configPath.empty() && !o.cardPath.empty();
}

// Answers the pause the record reports; false when the demo cannot go on.
bool answerPause(Kernel& k, const Options& o, int info) {
  // The cases are the steps at which the kernel waits for the application. main starts the next
  // pass only after this returns true, so a refused answer ends the loop instead of running on
  // without one.
  switch (info) {
    case 1: {
      uint8_t list[1024];
      int n = k.emv_get_candidate_list ? k.emv_get_candidate_list(list, sizeof list) : -1;
      std::printf("  candidate list: %d candidate(s)%s\n", n, n > 0 ? "" : " (none readable)");
      // Shows the start of the list, counting 40 bytes a candidate and stopping at 256: 3
      // candidates print 120 bytes, while 7 would be 280 and are cut to 256. The cap also stays
      // well inside the 1024-byte buffer.
      if (n > 0) std::printf("  candidates (raw): %s\n", hex(list, std::min(n * 40, 256)).c_str());
      // This setter reports success with 1, while the other setters in this switch report it with
      // 0. Copying the test from one case to another would turn acceptance into refusal.
      int r = k.emv_set_candidate_list_result ? k.emv_set_candidate_list_result(o.candidate) : 0;
      std::printf("  chose candidate %d: %s\n", o.candidate, r == 1 ? "accepted" : "refused");
      return r == 1;
    }
    case 6:
      std::printf("  online PIN entered (the demo answers yes)\n");
      return k.emv_set_online_pin_entered && k.emv_set_online_pin_entered(1) == 0;
    case 7:
      std::printf("  PIN bypass confirmed\n");
      return k.emv_set_pin_bypass_confirmed && k.emv_set_pin_bypass_confirmed(1) == 0;
    case 8: {
      // Approve gives 1 with code "00", decline gives 0 with "05", and any other word counts as an
      // unreachable host: -1 with two spaces. The code stays two characters long in all three
      // cases, and no issuer data goes with it.
      int result = o.online == "approve" ? 1 : (o.online == "decline" ? 0 : -1);
      const char* code = result == 1 ? "00" : (result == 0 ? "05" : "  ");
      std::printf("  online: the host %s (response code \"%s\")\n",
                  result == 1 ? "approves" : (result == 0 ? "declines" : "cannot be reached"), code);
      return k.emv_set_online_result &&
             k.emv_set_online_result(result, reinterpret_cast<const uint8_t*>(code), nullptr, 0) == 0;
    }
    case 9:
      std::printf("  cardholder identity checked: yes\n");
      return k.emv_set_id_check_result && k.emv_set_id_check_result(1) == 0;
    default:
      return true;  // nothing to answer: the next pass goes on
  }
}

// Asks for each tag in turn and prints those that come back with a positive length. It therefore
// also serves a transaction that stopped early, or one on the other interface, where part of the
// list has no value.
void printResultTags(Kernel& k) {
  if (k.emv_get_tag_data == nullptr) return;
  struct Tag {
    int tag;
    const char* name;
  };
  const Tag tags[] = {{0x9F27, "Cryptogram Information Data"},
                      {0x9F26, "Application Cryptogram"},
                      {0x95, "Terminal Verification Results"},
                      {0x9B, "Transaction Status Information"},
                      {0x9F34, "CVM Results"},
                      {0x8A, "Authorisation Response Code"},
                      {0x9F36, "Application Transaction Counter"},
                      {0x84, "Dedicated File Name"},
                      {0x9F37, "Unpredictable Number"},
                      {0xDF8129, "Outcome Parameter Set"},
                      {0xDF8116, "User Interface Request Data"},
                      {0xDF8115, "Error Indication"}};
  std::printf("result tags:\n");
  for (const Tag& t : tags) {
    // Room for one value; its size goes with the call as the limit. A tag added to the table with
    // a longer value needs a larger buffer.
    uint8_t value[64];
    int n = k.emv_get_tag_data(t.tag, value, sizeof value);
    if (n > 0) std::printf("  %-6X %-34s %s\n", t.tag, t.name, hex(value, n).c_str());
  }
}

// The bundled profiles and what each shows.
int listProfiles(const std::string& folder) {
  std::vector<std::string> errors;
  const std::vector<CardProfileSummary> profiles = listCardProfiles(folder, errors);
  for (const CardProfileSummary& p : profiles) {
    // For a path without a slash, find_last_of gives npos, and adding 1 wraps to 0, so the whole
    // name is kept.
    const std::string name = p.file.substr(p.file.find_last_of('/') + 1);
    const char* where = p.contact && p.contactless ? "contact and contactless"
                        : p.contactless             ? "contactless (tapped)"
                                                    : "contact (inserted)";
    std::printf("%s\n    %s%s\n    %s\n", name.c_str(), where, p.offlinePin ? ", offline PIN" : "",
                p.description.empty() ? "(no description)" : p.description.c_str());
  }
  for (const std::string& e : errors) std::fprintf(stderr, "emv-demo: %s\n", e.c_str());
  // Profiles that could be read are printed even when others failed, but one failure, or a folder
  // without profiles, makes the status 1, so a script can notice a broken profile.
  return profiles.empty() || !errors.empty() ? 1 : 0;
}

// The PIN the cardholder types when the card asks for one: from --pin, else typed on this terminal
// (not echoed), else a bypass, said so, when stdin is not a terminal.
std::string settlePin(const Options& o, const CardProfileSummary& card) {
  // A given PIN is passed on even when the profile has no offline PIN. Without either the result
  // is empty, which main takes to mean that the PIN pad gets no prepared answer.
  if (!o.pin.empty() || !card.offlinePin) return o.pin;
  if (isatty(STDIN_FILENO) == 0) {
    std::printf("The card verifies an offline PIN and stdin is not a terminal: the PIN pad is answered with a\n"
                "PIN bypass. Give --pin DIGITS (or --pin none|cancel|timeout) to answer the PIN entry.\n");
    return "none";
  }
  std::printf("The card verifies an offline PIN. Type the PIN for the PIN pad (4 to 12 digits; empty for a\n"
              "bypass, or 'cancel'), then Enter: ");
  // The prompt does not end in a newline, so a buffered stdout could hold it back while the
  // program already waits for input.
  std::fflush(stdout);
  termios saved{};
  // Echo is changed only if the current settings could be read, because those same settings are
  // needed to put the terminal back. If this fails, the PIN is still read, but visibly.
  const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (quiet) {
    termios silent = saved;
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &silent);
  }
  std::string line;
  std::getline(std::cin, line);
  // Restores the echo right after the read, before either return; otherwise the user's shell would
  // be left without echo. The newline printed next stands in for the Enter key, which was not
  // echoed.
  if (quiet) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::printf("\n");
  // End of input also leaves the line empty and so becomes a bypass. Other text goes back as
  // typed, so "cancel" and "timeout" work here just as they do after --pin.
  if (line.empty()) return "none";
  return line;
}

// Names the info byte of a record whose status is neither 1 nor 2. Codes without a case share one
// placeholder, and main prints the number beside it, so nothing is lost.
const char* errorName(int info) {
  switch (info) {
    case 1: return "ERR_NO_APPLICATION";
    case 4: return "ERR_GPO_FAILED";
    case 6: return "ERR_READ_APP_DATA";
    case 7: return "ERR_DATA_INVALID";
    case 8: return "ERR_DATA_AUTH";
    case 9: return "ERR_GEN_AC_RESPONSE";
    case 10: return "ERR_CARD_COMMAND";
    case 12: return "ERR_PIN_TIMEOUT";
    case 15: return "ERR_PIN_CANCELLED";
    case 18: return "ERR_TRY_OTHER_INTERFACE";
    case 21: return "ERR_TRY_AGAIN";
    case 32: return "ERR_MAGSTRIPE_FAILED";
    case 36: return "ERR_SEE_PHONE";
    case 38: return "ERR_CONTACTLESS_TERMINATED";
    default: return "ERR_*";
  }
}

const char* cardEventName(int event) {
  switch (event) {
    case 0: return "CARD_INSERTED";
    case 1: return "CONTACT_CARD_REMOVED";
    case 9: return "CONTACT_CARD_POWERON_ERROR";
    case 11: return "CONTACTLESS_CARD_ANTI_SHAKE_WAIT";
    case 12: return "CONTACTLESS_CARD_ATTACH_ERROR";
    default: return "an unknown card event";
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseArgs(argc, argv, o)) return 2;
  g_quiet = o.quiet;
  if (!o.listFolder.empty()) return listProfiles(o.listFolder);

  TerminalConfig config;
  std::string error;
  if (!loadTerminalConfig(o.configPath, config, error)) {
    std::fprintf(stderr, "emv-demo: %s\n", error.c_str());
    return 2;
  }
  // The command line wins over the configuration file; this has to follow the load, which fills
  // the same field.
  if (!o.amount.empty()) config.amount = o.amount;
  CardProfileSummary card;
  if (!readCardProfileSummary(o.cardPath, card, error)) {
    std::fprintf(stderr, "emv-demo: %s\n", error.c_str());
    return 2;
  }
  // The reader the card is presented to: the one its profile answers on (contact when it has both).
  const bool tapped = o.reader.empty() ? card.contactless && !card.contact : o.reader == "contactless";
  // Catches a --reader choice that the profile does not support, and a profile with neither
  // interface, before the kernel is loaded. With both interfaces and no --reader, tapped is false
  // and the card is inserted.
  if (tapped ? !card.contactless : !card.contact) {
    std::fprintf(stderr, "emv-demo: %s has no %s interface\n", o.cardPath.c_str(), tapped ? "contactless" : "contact");
    return 2;
  }
  // Settled before the trace and the transaction start, so the prompt is not mixed with kernel
  // output and no pass waits for typing.
  std::string pin = settlePin(o, card);

  __android_log_set_minimum_priority(ANDROID_LOG_DEBUG);
  // Installed before the kernel is loaded, so that its start-up lines are part of the trace.
  __android_log_set_logger(printKernelLog);

  // The simulator is reset before the PIN answer and the card are given to it, so the run does not
  // begin with settings left from before.
  tvx_sim_reset();
  if (!pin.empty()) {
    // The three words select a key or a time-out; other text is handed over as digits. It is not
    // checked here: the simulator judges it, and its refusal ends the run with status 2.
    int kind = pin == "none" ? TVX_SIM_PIN_NONE
               : pin == "cancel" ? TVX_SIM_PIN_CANCEL
               : pin == "timeout" ? TVX_SIM_PIN_TIMEOUT : TVX_SIM_PIN_DIGITS;
    if (tvx_sim_pinpad_answer(kind, pin.c_str()) != 0) {
      std::fprintf(stderr, "emv-demo: the PIN pad refuses that answer: %s\n", tvx_sim_last_error());
      return 2;
    }
    // Overwrites the characters once the PIN pad has its answer, in the local string and in the
    // option it may have been copied from. Nothing after this point may read the PIN; the lengths
    // stay the same, so empty() still tells whether one was given.
    std::fill(pin.begin(), pin.end(), '\0');
    std::fill(o.pin.begin(), o.pin.end(), '\0');
  }

  Kernel k;
  // RTLD_NOW resolves the library's undefined functions at load time, so a missing dependency is
  // reported here through dlerror and not in the middle of a transaction.
  k.handle = dlopen(o.kernelPath.c_str(), RTLD_NOW);
  if (k.handle == nullptr) {
    std::fprintf(stderr, "emv-demo: cannot load the kernel: %s\n", dlerror());
    return 1;
  }
  k.bind(k.emv_kernel_initialize, "emv_kernel_initialize");
  k.bind(k.emv_terminal_param_set_tlv, "emv_terminal_param_set_tlv");
  k.bind(k.emv_aidparam_clear, "emv_aidparam_clear");
  k.bind(k.emv_aidparam_add, "emv_aidparam_add");
  k.bind(k.emv_contactless_aidparam_clear, "emv_contactless_aidparam_clear");
  k.bind(k.emv_contactless_aidparam_add, "emv_contactless_aidparam_add");
  k.bind(k.emv_capkparam_clear, "emv_capkparam_clear");
  k.bind(k.emv_capkparam_add, "emv_capkparam_add");
  k.bind(k.open_reader, "open_reader");
  k.bind(k.close_reader, "close_reader");
  k.bind(k.emv_trans_initialize, "emv_trans_initialize");
  k.bind(k.emv_set_kernel_type, "emv_set_kernel_type");
  k.bind(k.emv_set_trans_type, "emv_set_trans_type");
  k.bind(k.emv_set_trans_amount, "emv_set_trans_amount");
  k.bind(k.emv_process_next, "emv_process_next");
  k.bind(k.emv_get_candidate_list, "emv_get_candidate_list");
  k.bind(k.emv_set_candidate_list_result, "emv_set_candidate_list_result");
  k.bind(k.emv_set_online_pin_entered, "emv_set_online_pin_entered");
  k.bind(k.emv_set_pin_bypass_confirmed, "emv_set_pin_bypass_confirmed");
  k.bind(k.emv_set_id_check_result, "emv_set_id_check_result");
  k.bind(k.emv_set_online_result, "emv_set_online_result");
  k.bind(k.emv_get_tag_data, "emv_get_tag_data");
  k.bind(k.emv_set_offline_pin_keys, "emv_set_offline_pin_keys");
  k.bind(k.emv_set_tag_data, "emv_set_tag_data");
  if (!k.missing.empty()) {
    std::string names;
    for (const auto& name : k.missing) names += " " + name;
    std::fprintf(stderr, "emv-demo: %s lacks exports the demo needs:%s\n", o.kernelPath.c_str(), names.c_str());
    return 1;
  }

  std::printf("== start-up\n");
  // Hands over the callbacks first: card events and status records reach the inbox only through
  // them, and the waits below would otherwise time out.
  k.emv_kernel_initialize(&g_callbacks);

  std::printf("== parameters from %s\n", o.configPath.c_str());
  if (k.emv_terminal_param_set_tlv) {
    int r = k.emv_terminal_param_set_tlv(config.terminalTlv.data(), static_cast<int>(config.terminalTlv.size()));
    // Zero or more is success for this call, while the add calls below succeed only with 0. A
    // refusal is printed and the run goes on, so the trace shows how the transaction behaves
    // without that parameter.
    std::printf("terminal parameters: %s (%d)\n", r >= 0 ? "loaded" : "refused", r);
  }
  if (k.emv_aidparam_clear && k.emv_aidparam_add) {
    // Clearing first means that the list holds the configuration's entries and no others. The
    // contactless entries and the authority keys follow the same pattern, each with its own clear
    // call.
    k.emv_aidparam_clear();
    for (auto& tlv : config.applicationTlvs) {
      int r = k.emv_aidparam_add(tlv.data(), static_cast<int>(tlv.size()));
      std::printf("application entry: %s (%d)\n", r == 0 ? "added" : "refused", r);
    }
  }
  k.emv_contactless_aidparam_clear();
  for (auto& tlv : config.contactlessApplicationTlvs) {
    int r = k.emv_contactless_aidparam_add(tlv.data(), static_cast<int>(tlv.size()));
    std::printf("contactless application entry: %s (%d)\n", r == 0 ? "added" : "refused", r);
  }
  if (k.emv_capkparam_clear && k.emv_capkparam_add) {
    k.emv_capkparam_clear();
    for (auto& tlv : config.authorityKeyTlvs) {
      int r = k.emv_capkparam_add(tlv.data(), static_cast<int>(tlv.size()));
      std::printf("authority key: %s (%d)\n", r == 0 ? "added" : "refused", r);
    }
  }

  if (k.emv_set_offline_pin_keys && !config.offlinePinKeys.empty()) {
    int r = k.emv_set_offline_pin_keys(config.offlinePinKeys.data(), static_cast<int>(config.offlinePinKeys.size()));
    std::printf("PIN-pad key set for offline PIN: %s\n", r == 0 ? "loaded" : "refused");
  }

  // One number serves to open and close the reader, 1 for contact and 2 for contactless. The
  // kernel type set later uses the same pair of values, chosen from the same flag.
  const int reader = tapped ? 2 : 1;
  std::printf("== card %s, %s\n", o.cardPath.c_str(), tapped ? "tapped on the contactless reader" : "inserted");
  // The reader is opened before the card is presented, so that the kernel can notice the card
  // arriving and send the event awaited below.
  if (k.open_reader(reader) < 0) {
    std::fprintf(stderr, "emv-demo: the %s reader does not open\n", tapped ? "contactless" : "contact");
    return 1;
  }
  if ((tapped ? tvx_sim_contactless_tap(o.cardPath.c_str()) : tvx_sim_contact_insert(0, o.cardPath.c_str())) != 0) {
    std::fprintf(stderr, "emv-demo: %s\n", tvx_sim_last_error());
    return 1;
  }
  int event = -1;
  if (!waitFor(g_inbox.cardEvents, event, 5)) {
    std::fprintf(stderr, "emv-demo: the transaction cannot start: no card event within 5 s\n");
    return 1;
  }
  // Only the first event is judged, and only 0 lets the transaction start. A card that does not
  // power up arrives as 9, for example, and gets the extra explanation.
  if (event != 0) {
    std::fprintf(stderr, "emv-demo: the transaction cannot start: card event %d (%s)%s\n", event, cardEventName(event),
                 event == 9 ? ": the card does not answer in the contact reader" : "");
    return 1;
  }
  std::printf("card event: CARD_INSERTED\n");

  std::printf("== transaction: amount %s, type %02X\n", config.amount.c_str(), config.transactionType);
  // Initialising comes before the type, amount, date and time, so that the values given for this
  // transaction are set on a fresh one.
  k.emv_trans_initialize();
  k.emv_set_kernel_type(tapped ? 2 : 1);
  if (k.emv_set_trans_type) k.emv_set_trans_type(config.transactionType);
  if (k.emv_set_trans_amount) k.emv_set_trans_amount(reinterpret_cast<const uint8_t*>(config.amount.c_str()));
  if (k.emv_set_tag_data) {
    // The terminal's date and time, as an application gives them (9A YYMMDD, 9F21 HHMMSS, BCD).
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // Packs two decimal digits into one byte: 37 becomes 3 << 4 | 7, which is 0x37. It holds for 0
    // to 99, hence the year modulo 100: for 2031 tm_year is 131, which gives 31 and then 0x31.
    // tm_mon counts from 0, so January needs the added 1.
    auto bcd = [](int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); };
    const uint8_t date[3] = {bcd(local.tm_year % 100), bcd(local.tm_mon + 1), bcd(local.tm_mday)};
    const uint8_t clock[3] = {bcd(local.tm_hour), bcd(local.tm_min), bcd(local.tm_sec)};
    k.emv_set_tag_data(0x9A, date, 3);
    k.emv_set_tag_data(0x9F21, clock, 3);
  }

  // Stays 1 unless a final record arrives, so a refused pass, a missing record, an unanswered
  // pause or 32 passes without an end all give status 1.
  int exitCode = 1;
  // The bound ends a run in which the kernel keeps asking to continue. Each turn starts one pass
  // and takes one record, which keeps passes and records in step.
  for (int pass = 1; pass <= 32; ++pass) {
    if (k.emv_process_next() < 0) {
      std::printf("emv_process_next refused the pass\n");
      break;
    }
    std::vector<uint8_t> record;
    if (!waitFor(g_inbox.records, record, 20)) {
      std::printf("no status record within 20 s\n");
      break;
    }
    // The first byte tells the kind of record and the second its detail: 1 with 8 is a pause for
    // the online result, 2 with 1 an offline approval. A status other than 1 or 2 is reported as
    // an error.
    int status = record[0], info = record[1];
    if (status == 1) {
      std::printf("== pass %d: continue at %s (%d)\n", pass, stepName(info), info);
      if (!answerPause(k, o, info)) {
        std::printf("the demo could not answer this pause\n");
        break;
      }
      continue;
    }
    if (status == 2) {
      std::printf("== outcome: %s (%d)\n", completionName(info), info);
      exitCode = 0;
    } else {
      std::printf("== outcome: the transaction ended with error %d (%s)\n", info, errorName(info));
      exitCode = 0;  // the demo ran; the card or the kernel ended it
    }
    break;
  }
  // Reached from every way out of the loop, and called while the reader is still open, so an
  // aborted transaction also shows the data it had gathered.
  printResultTags(k);
  k.close_reader(reader);
  if (tapped) {
    tvx_sim_contactless_remove();
  } else {
    tvx_sim_contact_remove(0);
  }
  // Gives logging back to the platform's stderr logger, so lines logged after this no longer go to
  // printKernelLog.
  __android_log_set_logger(__android_log_stderr_logger);
  return exitCode;
}
