/*
 * Drives whole transactions through the kernel's exported functions, with a virtual card behind
 * the reader simulator. setUp starts the kernel once per process and loads the terminal's
 * parameters, application lists and authority keys; it has to come before run. run presents a
 * card, sets the transaction's data and then calls emv_process_next again and again, each time
 * waiting for one status record and answering the pauses that need an answer. Kernel callbacks put
 * card events and records into one shared inbox, from which the calling thread takes them with a
 * timeout. Since inbox and kernel are shared by the process, transactions must run one after
 * another.
 */
#include "TransactionRig.h"

#include <android/log.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "api/KernelApi.h"
#include "api/KernelStartup.h"
#include "tolvexan_sim.h"
#include "tolvexan_sim.hpp"

#ifndef TXRIG_PROFILE_DIR
#error "TXRIG_PROFILE_DIR must name the bundled card profiles"
#endif

namespace txrig {
namespace {

// Status records and card events arrive on kernel threads; the caller's thread takes them here.
struct Inbox {
  // Guards both queues. They also share one condition variable, so a waiter can be woken by an
  // entry in the other queue and has to test its own.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<int> cardEvents;
  std::deque<std::vector<uint8_t>> records;
};

Inbox& inbox() {
  static Inbox* box = new Inbox;  // kernel threads outlive static destruction
  return *box;
}

void onCardEvent(int event) {
  Inbox& box = inbox();
  std::lock_guard<std::mutex> lock(box.mutex);
  // Only queues the event and returns, so the kernel's thread is not held up by whatever the
  // caller is doing.
  box.cardEvents.push_back(event);
  box.changed.notify_all();
}

void onProcessRecord(const uint8_t* record) {
  Inbox& box = inbox();
  std::lock_guard<std::mutex> lock(box.mutex);
  // Copies the 32 bytes at once, so nothing here relies on the kernel's buffer after the callback
  // returns.
  box.records.emplace_back(record, record + 32);
  box.changed.notify_all();
}

// Takes the oldest entry, or returns false after the timeout and leaves out as it was. The queue
// must be one of the inbox's two, because the lock taken is the inbox's. The predicate covers an
// entry that arrived before the wait, as well as wake-ups meant for the other queue.
template <typename T>
bool waitFor(std::deque<T>& queue, T& out, int milliseconds) {
  Inbox& box = inbox();
  std::unique_lock<std::mutex> lock(box.mutex);
  if (!box.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return !queue.empty(); })) {
    return false;
  }
  out = queue.front();
  queue.pop_front();
  return true;
}

void clearInbox() {
  Inbox& box = inbox();
  std::lock_guard<std::mutex> lock(box.mutex);
  box.cardEvents.clear();
  box.records.clear();
}

void quietLogger(const struct __android_logger_data*, const char*) {}

std::vector<uint8_t> hexBytes(const char* hex) {
  std::vector<uint8_t> out;
  // Reads two digits at a time, so "0840" gives 08 40. A single digit left at the end is dropped
  // without an error.
  for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
    char pair[3] = {hex[i], hex[i + 1], '\0'};
    out.push_back(static_cast<uint8_t>(std::strtoul(pair, nullptr, 16)));
  }
  return out;
}

// TLV of (tag hex, value hex) pairs; values below 128 bytes.
std::vector<uint8_t> tlv(std::initializer_list<std::pair<const char*, const char*>> items) {
  std::vector<uint8_t> out;
  for (const auto& item : items) {
    std::vector<uint8_t> tag = hexBytes(item.first);
    std::vector<uint8_t> value = hexBytes(item.second);
    out.insert(out.end(), tag.begin(), tag.end());
    // One length byte is enough below 128; from there on BER needs a longer form. {"9F1A", "0840"}
    // becomes 9F 1A 02 08 40.
    out.push_back(static_cast<uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

// Gives the kernel what it waits for at a pause and tells whether it took the answer. The success
// values differ: the candidate list call returns 1, the others return 0.
bool answerPause(int info, const Options& options) {
  switch (info) {
    case 1: return emv_set_candidate_list_result(options.candidate) == 1;
    case 6: return emv_set_online_pin_entered(1) == 0;
    case 7: return emv_set_pin_bypass_confirmed(1) == 0;
    case 8: {
      // Two ASCII characters, so "00" travels as the bytes 30 30. "05" is passed both for a
      // decline and for no answer; the result value below tells those two apart.
      const char* code = options.online == Online::Approve ? "00" : "05";
      // emv_set_online_result: 1 approved, 0 declined, -1 no answer from the issuer.
      const int result = options.online == Online::Approve ? 1 : options.online == Online::Decline ? 0 : -1;
      return emv_set_online_result(result, reinterpret_cast<const uint8_t*>(code),
                                   options.issuerData.empty() ? nullptr : options.issuerData.data(),
                                   static_cast<int>(options.issuerData.size())) == 0;
    }
    case 9: return emv_set_id_check_result(1) == 0;
    default: return true;  // the other steps need no answer
  }
}

// Maps the second byte of a final record to an outcome; an unknown value counts as an error and
// not as a decline.
Outcome completion(int info) {
  switch (info) {
    case 1: return Outcome::ApproveOffline;
    case 2: return Outcome::ApproveOnline;
    case 3: return Outcome::DeclineOffline;
    case 4: return Outcome::DeclineOnline;
    default: return Outcome::Error;
  }
}

// Packs the last two decimal digits into one byte: 47 becomes 4 << 4 | 7, which is 0x47.
uint8_t bcd(int value) { return static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10)); }

// The application gives the transaction date 9A and time 9F21, as a terminal's clock reads them.
void setDateAndTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0: year 125 gives 25 and so 0x25, and month 0 gives
  // 0x01.
  const uint8_t date[3] = {bcd(local.tm_year % 100), bcd(local.tm_mon + 1), bcd(local.tm_mday)};
  const uint8_t time[3] = {bcd(local.tm_hour), bcd(local.tm_min), bcd(local.tm_sec)};
  emv_set_tag_data(0x9A, date, 3);
  emv_set_tag_data(0x9F21, time, 3);
}

// The kernel gets the address of this struct, so it has static storage and does not vanish when
// setUp returns.
KernelCallback_Stru g_callbacks{onCardEvent, onProcessRecord};

}  // namespace

const char* outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::ApproveOffline: return "approved offline";
    case Outcome::ApproveOnline: return "approved online";
    case Outcome::DeclineOffline: return "declined offline";
    case Outcome::DeclineOnline: return "declined online";
    case Outcome::Error: return "ended with an error";
    case Outcome::NoCardEvent: return "no card event";
    case Outcome::Hang: return "hang";
  }
  // Reached only by a value outside the enumeration. With no default label above, a compiler can
  // warn when a new outcome has no name.
  return "?";
}

std::string profileDir() { return TXRIG_PROFILE_DIR; }

// Builds a terminal that accepts the applications listed here and holds the authority keys of the
// named card profiles. With an empty list it has no keys at all.
Terminal defaultTerminal(const std::vector<std::string>& profilesForKeys) {
  Terminal t;
  t.parameters = tlv({{"9F1A", "0840"},
                      {"5F2A", "0840"},
                      {"5F36", "02"},
                      {"9F33", "E0F8C8"},
                      {"9F35", "22"},
                      {"9F40", "6000F0A001"},
                      {"9F1C", "3132333435363738"},
                      {"9F1E", "3030303030303031"},
                      {"9F16", "303132333435363738393031323334"},
                      {"9F4E", "484F5354205445524D494E414C"},
                      // Contactless: a reader offering MSD and the quick paths (TTQ byte 1).
                      {"9F66", "A6"},
                      {"DF8132", "0014"},
                      {"DF8133", "0032"},
                      {"DF8134", "0012"},
                      {"DF8135", "0018"},
                      {"DF8136", "012C"},
                      {"DF8137", "32"}});
  // One TLV string per application, starting with its identifier in 9F06; setUp hands each string
  // to the kernel as a separate entry.
  t.applications.push_back(tlv({{"9F06", "A0000000031010"}, {"DF01", "00"}, {"9F09", "008C"},
                                {"DF11", "DC4000A800"}, {"DF12", "DC4004F800"}, {"DF13", "0010000000"},
                                {"9F1B", "00001388"}, {"DF15", "00000000"}, {"DF16", "63"}, {"DF17", "00"},
                                {"DF14", "9F3704"}, {"DF18", "01"}}));
  t.applications.push_back(tlv({{"9F06", "A0000000041010"}, {"DF01", "00"}, {"9F09", "0002"},
                                {"DF11", "FC50BCA000"}, {"DF12", "FC50BCF800"}, {"DF13", "0000000000"},
                                {"9F1B", "00001388"}, {"DF14", "9F3704"}, {"DF18", "01"}}));
  t.applications.push_back(tlv({{"9F06", "A000000333010101"}, {"DF01", "00"}, {"9F09", "0030"},
                                {"DF11", "FC50BCA000"}, {"DF12", "FC50BCF800"}, {"DF13", "0000000000"},
                                {"9F1B", "00001388"}, {"DF14", "9F3704"}, {"DF18", "01"}}));
  t.contactlessApplications.push_back(tlv({{"9F06", "A0000000031010"}, {"DF01", "00"}, {"9F09", "0096"},
                                           {"DF20", "000000100000"}, {"DF19", "000000050000"},
                                           {"DF21", "000000030000"}, {"DF11", "DC4000A800"}, {"DF12", "DC4004F800"},
                                           {"DF13", "0010000000"}}));
  t.contactlessApplications.push_back(tlv({{"9F06", "A0000000041010"}, {"DF811B", "10"}, {"DF8124", "000000100000"},
                                           {"DF8125", "000000100000"}, {"DF8126", "000000010000"},
                                           {"DF8118", "60"}, {"DF8119", "08"}, {"DF811E", "20"},
                                           {"DF812C", "00"}, {"9F09", "0002"}, {"9F6D", "0001"},
                                           {"DF11", "0000000000"}, {"DF12", "0000000000"},
                                           {"DF13", "0000000000"}}));
  // The contactless entries of the other quick roads: qPBOC (RSA and SM), D-PAS and ZIP.
  for (const char* aid : {"A000000333010102", "A000000333010101", "A0000001523010", "A0000003241010"}) {
    t.contactlessApplications.push_back(tlv({{"9F06", aid}, {"DF01", "00"}, {"9F09", "0001"},
                                             {"DF20", "000000050000"}, {"DF19", "000000010000"},
                                             {"DF21", "000000030000"}, {"DF11", "DC4000A800"},
                                             {"DF12", "DC4004F800"}, {"DF13", "0010000000"}}));
  }
  for (const std::string& profile : profilesForKeys) {
    std::vector<std::vector<uint8_t>> keys;
    std::string error;
    // Throws at once, since a terminal without the key would only show up later as a failed
    // authentication.
    if (!vcard::loadProfileCaKeys(profile, keys, error)) throw std::runtime_error(error);
    for (auto& key : keys) t.authorityKeys.push_back(std::move(key));
  }
  return t;
}

void setUp(const Terminal& terminal) {
  // Set only after every start-up step has succeeded, so a call that threw is followed by a full
  // new attempt. Later calls skip the block and only load the parameters.
  static bool started = false;
  if (!started) {
    // TXRIG_LOG=1 shows the kernel's log (APDUs, steps) on stderr.
    const char* log = std::getenv("TXRIG_LOG");
    // Read only during start-up: changing TXRIG_LOG afterwards has no effect in the same process.
    if (log != nullptr && log[0] == '1') {
      __android_log_set_minimum_priority(ANDROID_LOG_DEBUG);
      __android_log_set_logger(__android_log_stderr_logger);
    } else {
      __android_log_set_logger(quietLogger);
    }
    tvx_sim_reset();
    tvx_sim_record_enable(0);  // the call record would grow with every transaction
    if (emv_kernel_initialize(&g_callbacks) != 1) throw std::runtime_error("the kernel did not start");
    if (open_reader(1) < 0) throw std::runtime_error("the contact reader did not open");
    started = true;
  }
  emv_terminal_param_set_tlv(terminal.parameters.data(), static_cast<int>(terminal.parameters.size()));
  // The lists are cleared before they are filled, so a call with another Terminal replaces the
  // entries of the one before instead of adding to them.
  emv_aidparam_clear();
  for (const auto& entry : terminal.applications) emv_aidparam_add(entry.data(), static_cast<int>(entry.size()));
  emv_contactless_aidparam_clear();
  for (const auto& entry : terminal.contactlessApplications) {
    emv_contactless_aidparam_add(entry.data(), static_cast<int>(entry.size()));
  }
  emv_capkparam_clear();
  for (const auto& key : terminal.authorityKeys) emv_capkparam_add(key.data(), static_cast<int>(key.size()));
  emv_contactless_aidparam_clear();
  for (const auto& entry : terminal.contactlessApplications) {
    emv_contactless_aidparam_add(entry.data(), static_cast<int>(entry.size()));
  }
}

// Runs one transaction from presenting the card to taking it away. Failures to open a reader or
// present the card throw; what happens after that is reported in the result.
Result run(std::shared_ptr<vcard::Card> card, const Options& options) {
  Result result;
  // Drops events and records left by the previous transaction; a late record would otherwise be
  // taken for the answer to this one's first pass.
  clearInbox();
  const bool contactless = options.contactless;
  if (options.leaveFieldAfterCommands > 0) card = vcard::leavingFieldAfter(card, options.leaveFieldAfterCommands);
  auto removeCard = [contactless] {
    if (contactless) {
      tvx_sim_contactless_remove();
    } else {
      tvx_sim_contact_remove(0);
    }
  };
  if (contactless) {
    // The reader searches from its opening; each tap gets a reader of its own.
    if (open_reader(2) < 0) throw std::runtime_error("the contactless reader did not open");
    // The card is moved out here and must not be used afterwards; removeCard works on the reader
    // and does not need it.
    if (tvx::sim::tapContactlessCard(std::move(card)) != 0) throw std::runtime_error(tvx_sim_last_error());
  } else if (tvx::sim::insertContactCard(0, std::move(card)) != 0) {
    throw std::runtime_error(tvx_sim_last_error());
  }
  // A removal event of the card before may still be on its way: wait for the insertion itself.
  int event = -1;
  // Event 0 is the insertion; others are discarded. The timeout applies to each wait, not to the
  // loop as a whole.
  while (waitFor(inbox().cardEvents, event, options.passTimeoutMs) && event != 0) {
  }
  // On a timeout, event still holds -1 or the last event that was discarded, so both cases end
  // here.
  if (event != 0) {
    removeCard();
    if (contactless) close_reader(2);
    result.outcome = Outcome::NoCardEvent;
    return result;
  }

  emv_trans_initialize();
  emv_set_kernel_type(contactless ? 2 : 1);
  emv_set_trans_type(0x00);
  emv_set_trans_amount(reinterpret_cast<const uint8_t*>(options.amount));
  setDateAndTime();
  // These come after the fixed settings and the clock, so a caller's own 9A or 9F21 is the last
  // one given. An empty value goes in as a null pointer with length 0.
  for (const auto& [tag, value] : options.tags) {
    emv_set_tag_data(tag, value.empty() ? nullptr : value.data(), static_cast<int>(value.size()));
  }
  const int transmitOp = contactless ? TVX_SIM_OP_CONTACTLESS_TRANSMIT : TVX_SIM_OP_CONTACT_TRANSMIT;

  // The result stays Hang unless the loop sets another: it covers a record that does not arrive in
  // time and a transaction still pausing after passLimit passes.
  result.outcome = Outcome::Hang;
  for (int pass = 1; pass <= options.passLimit; ++pass) {
    // Armed just before the chosen pass, for a single transmission. Passes count from 1, so a
    // setting of 0 matches none.
    if (options.transmitTimeoutAtPass == pass) {
      tvx_sim_fail_next(transmitOp, 1, TVX_SIM_RESULT_TIMEOUT);
    }
    if (emv_process_next() < 0) {
      result.outcome = Outcome::Error;
      break;
    }
    std::vector<uint8_t> record;
    if (!waitFor(inbox().records, record, options.passTimeoutMs)) break;  // a hang
    // Stored on every pass, so after a hang the result still names the last step that was reached.
    result.passes = pass;
    result.info = record[1];
    // Happens after the record has arrived but before it is answered, so the kernel meets the
    // missing card in its next step.
    if (options.removeCardAfterPass && pass == options.removeAtPass) removeCard();
    // The first byte tells the kind of record: 1 is a pause, with the step in the second byte; 2
    // is the end, with the outcome there. Other values count as an error.
    if (record[0] == 1) {
      if (!answerPause(record[1], options)) {
        result.outcome = Outcome::Error;
        break;
      }
      continue;
    }
    result.outcome = record[0] == 2 ? completion(record[1]) : Outcome::Error;
    uint8_t tvr[8] = {};
    // The TVR is taken over only when exactly 5 bytes come back; otherwise result.tvr keeps its
    // initial content.
    if (emv_get_tag_data(0x95, tvr, sizeof tvr) == 5) std::memcpy(result.tvr, tvr, 5);
    break;
  }
  // Every way out of the loop passes here. After a removal in mid-transaction this is a second
  // call for the same slot.
  removeCard();
  // Clears a failure that was armed but not used up, for instance when the pass sent nothing to
  // the card; it would otherwise hit the next transaction.
  tvx_sim_fail_next(transmitOp, 0, 0);
  // Only the contactless reader is closed, as run opened it. The contact reader was opened by
  // setUp and stays open for the next call.
  if (contactless) close_reader(2);
  tvx_sim_wait_idle(1000);
  return result;
}

}  // namespace txrig
