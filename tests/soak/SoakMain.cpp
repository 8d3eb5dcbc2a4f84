// soak-run: many back-to-back contact and contactless transactions in one process through the
// kernel's exports, over a mix of cards and outcomes: approvals (online and offline), online
// declines, an issuer that cannot be reached, card errors, cards pulled out mid-transaction (or
// leaving the field mid-tap) and transmit time-outs. No run
// may crash or hang; the cards that behave must reach the outcome their scenario expects. Leaks are
// left to LeakSanitizer (asan build) or valgrind; races to the tsan build.
// Usage: soak-run [--transactions N] [--pass-timeout-ms M]

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TransactionRig.h"
#include "tolvexan_sim.h"

namespace {

// Any is for scenarios whose result may vary: every outcome passes except a hang or a card that
// was not noticed.
enum class Expect { Approve, Decline, Any };

// One kind of transaction. The name is also the key of the report, so two scenarios with the same
// name would have their counts merged.
struct Scenario {
  const char* name;
  const char* profile;  // bundled profile, or nullptr for a card that answers every command with sw
  txrig::Options options;
  Expect expect;
  // Read only when profile is null, so the scenarios with a bundled card leave it at 0.
  uint16_t sw = 0;
};

// A card that refuses every command with one status word.
class RefusingCard : public vcard::Card {
 public:
  explicit RefusingCard(uint16_t sw) : sw_(sw) {}
  // Answers power-on for the contact interface only; any other interface gets an empty answer. The
  // card has to power on normally so that the kernel goes on to send commands, which are then
  // refused.
  std::vector<uint8_t> powerOn(vcard::Interface where) override {
    if (where != vcard::Interface::Contact) return {};
    return {0x3B, 0x8A, 0x81, 0x31, 0xFE, 0x45, 0x56, 0x43, 0x41, 0x52, 0x44, 0x20, 0x45, 0x4D, 0x56, 0x31, 0x8C};
  }
  std::vector<uint8_t> transmit(const uint8_t*, size_t) override {
    // Sends the status word high byte first: 0x6A81 becomes 0x6A, 0x81. No data comes before it,
    // whatever the command was.
    return {static_cast<uint8_t>(sw_ >> 8), static_cast<uint8_t>(sw_)};
  }

 private:
  uint16_t sw_;
};

// tag and value in hex, a value shorter than 128 bytes.
void appendTlv(std::vector<uint8_t>& to, const std::string& tag, const std::string& value) {
  auto appendHex = [&to](const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
      to.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
  };
  appendHex(tag);
  to.push_back(static_cast<uint8_t>(value.size() / 2));
  appendHex(value);
}

txrig::Options online(txrig::Online how) {
  txrig::Options o;
  o.online = how;
  return o;
}

// Both fields are needed: one turns the removal on and the other picks the pass.
txrig::Options pulledAfter(int pass) {
  txrig::Options o;
  o.removeCardAfterPass = true;
  o.removeAtPass = pass;
  return o;
}

txrig::Options timeoutAt(int pass) {
  txrig::Options o;
  o.transmitTimeoutAtPass = pass;
  return o;
}

txrig::Options tapped(txrig::Online how = txrig::Online::Approve) {
  txrig::Options o = online(how);
  o.contactless = true;
  return o;
}

txrig::Options tappedAmount(const char* amount, txrig::Online how = txrig::Online::Approve) {
  txrig::Options o = tapped(how);
  o.amount = amount;
  return o;
}

// Tapped, and the card leaves the field after that many commands.
txrig::Options leavesFieldAfter(int commands, const char* amount = "100") {
  txrig::Options o = tappedAmount(amount);
  o.leaveFieldAfterCommands = commands;
  return o;
}

txrig::Options tappedTimeoutAt(int pass, const char* amount = "100") {
  txrig::Options o = tappedAmount(amount);
  o.transmitTimeoutAtPass = pass;
  return o;
}

std::vector<Scenario> scenarios() {
  return {
      {"CDA, issuer approves", "contact-cda", online(txrig::Online::Approve), Expect::Approve},
      {"CDA, issuer declines", "contact-cda", online(txrig::Online::Decline), Expect::Decline},
      {"CDA, issuer unreachable", "contact-cda", online(txrig::Online::Unable), Expect::Any},
      {"PSE and SDA, issuer approves", "contact-t1-pse-sda", online(txrig::Online::Approve), Expect::Approve},
      {"PSE and SDA, issuer declines", "contact-t1-pse-sda", online(txrig::Online::Decline), Expect::Decline},
      {"T=0 AID list and DDA", "contact-t0-aidlist-dda", online(txrig::Online::Approve), Expect::Approve},
      {"offline PIN", "contact-offline-pin", online(txrig::Online::Approve), Expect::Approve},
      {"SM2 CDA", "contact-sm2-cda", online(txrig::Online::Approve), Expect::Approve},
      {"minimal card", "minimal-contact", online(txrig::Online::Approve), Expect::Approve},
      {"card pulled after selection", "contact-cda", pulledAfter(1), Expect::Any},
      {"card pulled after records", "contact-t1-pse-sda", pulledAfter(2), Expect::Any},
      {"card pulled before GENERATE AC", "contact-t0-aidlist-dda", pulledAfter(4), Expect::Any},
      {"transmit time-out at selection", "contact-cda", timeoutAt(1), Expect::Any},
      {"transmit time-out at records", "contact-t1-pse-sda", timeoutAt(2), Expect::Any},
      {"transmit time-out later", "contact-t0-aidlist-dda", timeoutAt(4), Expect::Any},
      {"card refuses everything (6A81)", nullptr, txrig::Options{}, Expect::Any, 0x6A81},
      {"card answers 6F00", nullptr, txrig::Options{}, Expect::Any, 0x6F00},
      {"payWave qVSDC tap", "contactless-ppse-fdda", tapped(), Expect::Approve},
      {"PayPass EMV mode tap", "paypass-emv", tapped(), Expect::Approve},
      {"PayPass EMV mode, card asks online", "paypass-emv", tappedAmount("6000"), Expect::Any},
      {"PayPass mag-stripe tap", "paypass-magstripe", tapped(), Expect::Any},
      {"PayPass data storage (DES) tap", "paypass-ids", tapped(), Expect::Approve},
      {"PayPass data storage (AES) tap", "paypass-ids-aes", tapped(), Expect::Approve},
      {"PayPass data storage, card declines", "paypass-ids", tappedAmount("3000"), Expect::Decline},
      {"qVSDC card leaves after selection", "contactless-ppse-fdda", leavesFieldAfter(2), Expect::Any},
      {"PayPass card leaves after GPO", "paypass-emv", leavesFieldAfter(3), Expect::Any},
      {"PayPass card leaves during records", "paypass-ids", leavesFieldAfter(6), Expect::Any},
      {"PayPass card leaves at GENERATE AC", "paypass-ids-aes", leavesFieldAfter(7), Expect::Any},
      {"contactless time-out at selection", "paypass-emv", tappedTimeoutAt(1), Expect::Any},
      {"contactless time-out, qVSDC", "contactless-ppse-fdda", tappedTimeoutAt(1), Expect::Any},
      {"qPBOC fDDA tapped", "qpboc-fdda-rsa", tapped(txrig::Online::Approve), Expect::Approve},
      // Outside China the reader does not ask for SM (DF69 00), so the SM-only card fails fDDA.
      {"qPBOC SM card, no SM asked", "qpboc-fdda-sm", tapped(txrig::Online::Approve), Expect::Decline},
      {"D-PAS CDA tapped", "dpas-emv-cda", tapped(txrig::Online::Approve), Expect::Approve},
      {"ZIP tapped, issuer approves", "zip-magstripe", tapped(txrig::Online::Approve), Expect::Approve},
      {"ZIP tapped, issuer declines", "zip-magstripe", tapped(txrig::Online::Decline), Expect::Decline},
      {"payWave MSD tapped", "paywave-msd", tapped(txrig::Online::Approve), Expect::Approve},
      {"qPBOC card leaves the field at GPO", "qpboc-fdda-rsa", leavesFieldAfter(2), Expect::Any},
      {"D-PAS card leaves mid-records", "dpas-emv-cda", leavesFieldAfter(4), Expect::Any},
      {"contactless time-out at selection, ZIP", "zip-magstripe", tappedTimeoutAt(1), Expect::Any},
      {"ExpressPay CDA, offline", "expresspay-emv-cda", tappedAmount("1000"), Expect::Approve},
      {"ExpressPay CDA, issuer approves", "expresspay-emv-cda", tappedAmount("3000"), Expect::Approve},
      {"ExpressPay CDA, issuer declines", "expresspay-emv-cda", tappedAmount("3000", txrig::Online::Decline), Expect::Decline},
      {"ExpressPay phone under the CVM limit", "expresspay-mobile", tappedAmount("1000"), Expect::Approve},
      {"ExpressPay phone: see phone", "expresspay-mobile", tappedAmount("6000"), Expect::Any},
      {"ExpressPay mag-stripe, issuer approves", "expresspay-magstripe", tappedAmount("1000"), Expect::Approve},
      {"ExpressPay card leaves before GENERATE AC", "expresspay-emv-cda", leavesFieldAfter(8, "1000"), Expect::Any},
      {"ExpressPay card leaves at the GPO", "expresspay-mobile", leavesFieldAfter(2, "1000"), Expect::Any},
      {"ExpressPay transmit time-out", "expresspay-emv-cda", tappedTimeoutAt(1, "1000"), Expect::Any},
      {"JCB CDA, offline", "jcb-emv-cda", tappedAmount("1000"), Expect::Approve},
      {"JCB CDA, issuer approves", "jcb-emv-cda", tappedAmount("3000"), Expect::Approve},
      {"JCB mag-stripe, issuer declines", "jcb-magstripe", tappedAmount("1000", txrig::Online::Decline), Expect::Decline},
      {"JCB card leaves during the records", "jcb-emv-cda", leavesFieldAfter(5, "1000"), Expect::Any},
      {"JCB card leaves at the mag-stripe command", "jcb-magstripe", leavesFieldAfter(6, "1000"), Expect::Any},
      {"JCB transmit time-out at the records", "jcb-emv-cda", tappedTimeoutAt(2, "1000"), Expect::Any},
  };
}

// Approve and Decline accept the online and the offline form alike, so a scenario does not fix
// where the decision was made.
bool matches(Expect expect, txrig::Outcome outcome) {
  switch (expect) {
    case Expect::Approve: return outcome == txrig::Outcome::ApproveOnline || outcome == txrig::Outcome::ApproveOffline;
    case Expect::Decline: return outcome == txrig::Outcome::DeclineOnline || outcome == txrig::Outcome::DeclineOffline;
    case Expect::Any: return outcome != txrig::Outcome::Hang && outcome != txrig::Outcome::NoCardEvent;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int transactions = 200;
  int passTimeoutMs = 5000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--transactions") == 0) transactions = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--pass-timeout-ms") == 0) passTimeoutMs = std::atoi(argv[i + 1]);
  }
  const std::string dir = txrig::profileDir();
  std::vector<Scenario> all = scenarios();
  std::vector<std::string> keyProfiles;
  for (const auto& s : all) {
    if (s.profile != nullptr) keyProfiles.push_back(dir + "/" + s.profile + ".json");
  }
  txrig::Terminal terminal = txrig::defaultTerminal(keyProfiles);
  // The ExpressPay and JCB entries, with the ExpressPay reader capabilities (9F6D, 9F6E): floor
  // 20.00, CVM 50.00, contactless 100.00.
  for (const char* aid : {"A00000002501", "A0000000651010"}) {
    std::vector<uint8_t> entry;
    for (const auto& [tag, value] : std::vector<std::pair<std::string, std::string>>{
             {"9F06", aid}, {"DF01", "00"}, {"9F09", "0001"}, {"DF20", "000000010000"}, {"DF19", "000000002000"},
             {"DF21", "000000005000"}, {"9F1B", "000007D0"}, {"DF11", "DC4000A800"}, {"DF12", "DC4004F800"},
             {"DF13", "0010000000"}, {"DF18", "01"}, {"9F6D", "C0"}, {"9F6E", "40600000"}}) {
      appendTlv(entry, tag, value);
    }
    terminal.contactlessApplications.push_back(entry);
  }
  txrig::setUp(terminal);
  tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "1234");

  std::map<std::string, int> byOutcome;
  std::map<std::string, std::map<std::string, int>> byScenario;
  std::map<std::string, int> unexpected;
  size_t heapAfterWarmUp = 0;
  int failures = 0;
  for (int i = 0; i < transactions; ++i) {
    const Scenario& s = all[static_cast<size_t>(i) % all.size()];
    std::shared_ptr<vcard::Card> card;
    if (s.profile != nullptr) {
      std::string error;
      card = vcard::loadCardProfile(dir + "/" + s.profile + ".json", error);
      if (!card) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
    } else {
      card = std::make_shared<RefusingCard>(s.sw);
    }
    txrig::Options options = s.options;
    options.passTimeoutMs = passTimeoutMs;
    txrig::Result r = txrig::run(card, options);
    ++byOutcome[txrig::outcomeName(r.outcome)];
    ++byScenario[s.name][txrig::outcomeName(r.outcome)];
    if (!matches(s.expect, r.outcome)) {
      ++unexpected[std::string(s.name) + ": " + txrig::outcomeName(r.outcome) + " (" + std::to_string(r.info) + ")"];
      ++failures;
    }
    if (r.outcome == txrig::Outcome::Hang || r.outcome == txrig::Outcome::NoCardEvent) {
      std::fprintf(stderr, "transaction %d (%s) hung after %d passes\n", i, s.name, r.passes);
      break;  // the kernel is stuck; the rest would only repeat it
    }
    if (i + 1 == static_cast<int>(all.size())) heapAfterWarmUp = mallinfo2().uordblks;
  }

  std::printf("soak: %d transactions over %zu scenarios\n", transactions, all.size());
  for (const auto& o : byOutcome) std::printf("  %-22s %d\n", o.first.c_str(), o.second);
  std::printf("by scenario:\n");
  for (const auto& s : byScenario) {
    std::printf("  %-34s", s.first.c_str());
    for (const auto& o : s.second) std::printf(" %s %d;", o.first.c_str(), o.second);
    std::printf("\n");
  }
  if (heapAfterWarmUp != 0) {
    const long growth = static_cast<long>(mallinfo2().uordblks) - static_cast<long>(heapAfterWarmUp);
    std::printf("  heap growth after the first round of scenarios: %+ld bytes\n", growth);
  }
  for (const auto& u : unexpected) std::printf("  UNEXPECTED %s: %d\n", u.first.c_str(), u.second);
  return failures == 0 ? 0 : 1;
}
