#include "ContactHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "CardCrypto.h"
#include "ProfileIssuer.h"
#include "Tlv.h"
#include "api/KernelApi.h"
#include "api/KernelStartup.h"
#include "card/CardEvents.h"
#include "card/SmartCard.h"
#include "common/KernelEnvironment.h"
#include "e2e/support/KernelRecorder.h"
#include "e2e/support/TempDir.h"
#include "store/EmvConstants.h"
#include "support/LogCapture.h"
#include "support/ScopedKernelEnvironment.h"
#include "tolvexan_sim.h"
#include "tolvexan_sim.hpp"

namespace contacttest {

namespace {

constexpr auto kWait = std::chrono::seconds(10);
// Bounds the processing loop: a kernel that keeps reporting continue is given up after 40 passes.
constexpr int kMaxPasses = 40;

// The kernel's exports are called directly: this harness is linked from the kernel's libraries.
void initializeKernelOnce() {
  // The static makes the kernel start once per process, while the result is checked again for each
  // row that calls this.
  static const int initialized = emv_kernel_initialize(e2e::KernelRecorder::callbacks());
  EXPECT_EQ(initialized, 1);
}

// --- the card and its recorder ------------------------------------------------------------------

std::string describe(const Bytes& c) {
  if (c.size() < 4) return "short " + toHex(c);
  const uint8_t cla = c[0], ins = c[1], p1 = c[2], p2 = c[3];
  // A five-byte command has Le in its last byte and so no data. For longer ones Lc is capped at
  // the bytes really there, so a cut-off command is not read past its end.
  const Bytes data = c.size() > 5 ? Bytes(c.begin() + 5, c.begin() + 5 + std::min<size_t>(c[4], c.size() - 5)) : Bytes();
  char buffer[64];
  switch (ins) {
    case 0xA4: {
      const std::string name(data.begin(), data.end());
      return name == "1PAY.SYS.DDF01" ? "SELECT PSE" : "SELECT " + toHex(data);
    }
    case 0xB2:
      std::snprintf(buffer, sizeof buffer, "READ RECORD %d/%d", p2 >> 3, p1);
      return buffer;
    case 0xA8:
      return "GPO";
    case 0xCA:
      std::snprintf(buffer, sizeof buffer, "GET DATA %02X%02X", p1, p2);
      return buffer;
    case 0x88:
      return "INTERNAL AUTHENTICATE";
    case 0xAE:
      std::snprintf(buffer, sizeof buffer, "GENERATE AC %02X", p1);
      return buffer;
    case 0x82:
      return "EXTERNAL AUTHENTICATE";
    case 0x84:
      return "GET CHALLENGE";
    case 0x20:
      return "VERIFY";
    default:
      break;
  }
  // Reached for an INS not listed above, so the class matters only then: 84 24 00 00 becomes
  // "SCRIPT 84240000", while 00 24 00 00 stays "00240000" in plain hex.
  if (cla == 0x84 || cla == 0x04) {
    std::snprintf(buffer, sizeof buffer, "SCRIPT %02X%02X%02X%02X", cla, ins, p1, p2);
    return buffer;
  }
  return toHex(Bytes(c.begin(), c.begin() + 4));
}

std::string cryptogramType(const Bytes& answer) {
  uint8_t cid = 0xFF;
  // Format 1 is tag 80, a length byte, then the cryptogram information data at index 2; any other
  // answer is searched for 9F27.
  if (answer.size() >= 3 && answer[0] == 0x80) {
    cid = answer[2];
  } else {
    vcard::TlvItem item;
    if (vcard::findTlv(answer.data(), answer.size(), 0x9F27, item) && item.length == 1) cid = item.value[0];
  }
  // The top two bits give the type, so 0x80 is an ARQC. The starting value 0xFF masks to 0xC0, the
  // same as an AAR, which is why the last branch tells the two apart.
  switch (cid & 0xC0) {
    case 0x00: return cid == 0xFF ? "unreadable" : "AAC";
    case 0x40: return "TC";
    case 0x80: return "ARQC";
    default: return cid == 0xFF ? "unreadable" : "AAR";
  }
}

// Passes every command to the card and notes what the terminal asked and the cryptograms given,
// leaving out the transport's own commands (GET RESPONSE, repeats after 6Cxx).
class RecordingCard : public vcard::Card {
 public:
  explicit RecordingCard(std::unique_ptr<vcard::Card> card) : card_(std::move(card)) {}

  std::vector<uint8_t> powerOn(vcard::Interface where) override { return card_->powerOn(where); }
  int contactProtocol() const override { return card_->contactProtocol(); }

  std::vector<uint8_t> transmit(const uint8_t* command, size_t length) override {
    const Bytes c(command, command + length);
    std::vector<uint8_t> answer = card_->transmit(command, length);
    std::lock_guard<std::mutex> lock(mutex_);
    const uint8_t sw1 = answer.size() >= 2 ? answer[answer.size() - 2] : 0;
    const Bytes data(answer.begin(), answer.end() - (answer.size() >= 2 ? 2 : 0));
    const bool getResponse = length >= 2 && c[1] == 0xC0 && c[0] == 0x00;
    if (getResponse) {
      if (gacPending_ && sw1 == 0x90) {
        cryptograms_.push_back(cryptogramType(data));
        gacPending_ = false;
      }
      return answer;
    }
    if (sw1 == 0x6C) return answer;  // sent again with the right length
    apdus_.push_back(describe(c));
    commandBytes_.push_back(toHex(c));
    if (length >= 2 && c[1] == 0xAE) {
      if (sw1 == 0x61) {
        gacPending_ = true;
      } else if (sw1 == 0x90) {
        cryptograms_.push_back(cryptogramType(data));
      }
    }
    return answer;
  }

  std::vector<std::string> apdus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return apdus_;
  }
  std::vector<std::string> cryptograms() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cryptograms_;
  }
  std::vector<std::string> commandBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commandBytes_;
  }

 private:
  std::unique_ptr<vcard::Card> card_;
  mutable std::mutex mutex_;
  std::vector<std::string> apdus_;
  std::vector<std::string> cryptograms_;
  std::vector<std::string> commandBytes_;
  bool gacPending_ = false;
};

// --- profiles -----------------------------------------------------------------------------------

std::string profileDir() { return VCARD_PROFILES; }

std::string readFile(const std::string& path) {
  // A file that cannot be opened gives an empty string, which Json::parse then refuses by
  // throwing.
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// The authority of an application's RID, and the issuer key the bundled profiles share.
void issuingKeys(const std::string& aid, std::string* caPath, std::string* issuerKeyPath, int* issuerBits) {
  const std::string keys = profileDir() + "/keys/";
  // The RID is the first five bytes, ten hex digits: A0000000031010 gives A000000003. The match is
  // on text, so lower-case hex falls through to the SM2 authority. The outputs not set by a branch
  // stay empty or zero.
  const std::string rid = aid.substr(0, 10);
  *issuerKeyPath = "";
  *issuerBits = 0;
  if (rid == "A000000003") {
    *caPath = keys + "ca-rsa-A000000003-92.json";
    *issuerKeyPath = keys + "issuer-rsa-A000000003.json";
  } else if (rid == "A000000004") {
    *caPath = keys + "ca-rsa-A000000004-F1.json";
    *issuerBits = 1152;
  } else {
    *caPath = keys + "ca-sm2-A000000333-01.json";
  }
}

// Issues the row's card into path; "" on success, else why not.
std::string issueCard(const CardSpec& spec, const std::string& path) {
  try {
    Json profile = Json::parse(readFile(profileDir() + "/templates/" + spec.templateName));
    // Changes made here are in the file before issuing, so the card is issued with them;
    // afterIssue edits the finished profile, and nothing is issued again after it.
    if (spec.beforeIssue) spec.beforeIssue(profile);
    writeFile(path, profile.dump(2));
    // Gives each application its own serial: 000002 for the first, 000003 for the second.
    int serial = 2;
    for (const Json& application : profile["applications"]) {
      cardissuer::IssueOptions options;
      options.profilePath = path;
      options.aid = application["aid"].get<std::string>();
      issuingKeys(options.aid, &options.caPath, &options.issuerKeyPath, &options.issuerBits);
      char iccSerial[16];
      std::snprintf(iccSerial, sizeof iccSerial, "%06d", serial++);
      options.iccSerial = iccSerial;
      cardissuer::issueIntoProfile(options);
    }
    if (spec.afterIssue) {
      Json issued = Json::parse(readFile(path));
      spec.afterIssue(issued);
      writeFile(path, issued.dump(2));
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// --- the terminal -------------------------------------------------------------------------------

Bytes aidEntry(const std::string& aid, const TerminalSpec& t) {
  Bytes out;
  auto add = [&](const std::string& tag, const Bytes& value) {
    const Bytes item = tlv(tag, value);
    out.insert(out.end(), item.begin(), item.end());
  };
  add("9F06", fromHex(aid));
  add("DF01", {0x00});
  add("9F09", fromHex(t.appVersion));
  add("DF11", fromHex(t.tacDefault));
  add("DF12", fromHex(t.tacOnline));
  add("DF13", fromHex(t.tacDenial));
  add("9F1B", fromHex(t.floorLimit));
  add("DF15", fromHex(t.threshold));
  add("DF16", {static_cast<uint8_t>(t.maxTargetPercent)});
  add("DF17", {static_cast<uint8_t>(t.targetPercent)});
  add("DF14", fromHex("9F3704"));
  add("DF18", {0x01});
  return out;
}

Bytes terminalParams(const TerminalSpec& t) {
  Bytes out;
  auto add = [&](const std::string& tag, const Bytes& value) {
    const Bytes item = tlv(tag, value);
    out.insert(out.end(), item.begin(), item.end());
  };
  add("9F1A", fromHex(t.country));
  // The row's country number also serves as the transaction currency code, so changing the country
  // changes both.
  add("5F2A", fromHex(t.country));
  add("5F36", {0x02});
  add("9F33", fromHex(t.capabilities));
  add("9F35", fromHex(t.terminalType));
  add("9F40", fromHex("6000F0A001"));
  add("9F1C", fromHex("3132333435363738"));
  add("9F1B", fromHex(t.floorLimit));
  return out;
}

bool loadParameters(const TerminalSpec& t, const Json& profile, const std::string& profilePath, std::string* error) {
  // The kernel keeps these lists between rows, so each is cleared before it is filled. The first
  // refusal ends the loading with the reason in error, and the row must not run on what was loaded
  // so far.
  emv_aidparam_clear();
  for (const Json& application : profile["applications"]) {
    const Bytes entry = aidEntry(application["aid"].get<std::string>(), t);
    if (emv_aidparam_add(entry.data(), static_cast<int>(entry.size())) != 0) {
      *error = "AID entry refused";
      return false;
    }
  }
  emv_capkparam_clear();
  std::vector<std::vector<uint8_t>> keys;
  // The authority keys come from the issued file on disk, not from the JSON passed in, so both
  // must describe the same card.
  if (!vcard::loadProfileCaKeys(profilePath, keys, *error)) return false;
  for (const auto& key : keys) {
    if (emv_capkparam_add(key.data(), static_cast<int>(key.size())) != 0) {
      *error = "authority key refused";
      return false;
    }
  }
  const Bytes params = terminalParams(t);
  if (emv_terminal_param_set_tlv(params.data(), static_cast<int>(params.size())) != 0) {
    *error = "terminal parameters refused";
    return false;
  }
  emv_exception_file_clear();
  for (const std::string& pan : t.exceptionFile) {
    uint8_t entry[20];
    // An entry is 19 characters and a closing 01. The PAN goes in as text padded with the letter
    // F: 16 digits leave three F, and digits past the 19th are dropped.
    std::memset(entry, 'F', 19);
    std::memcpy(entry, pan.data(), std::min<size_t>(pan.size(), 19));
    entry[19] = 0x01;
    emv_exception_file_add(entry);
  }
  emv_revoked_cert_clear();
  return true;
}

// The byte fixedRandom() repeats. That function has no parameter for it, so runTransaction() sets
// it before installing the function.
uint8_t g_randomByte = 0;
bool fixedRandom(uint8_t* out, size_t n) {
  std::memset(out, g_randomByte, n);
  return true;
}

std::string tagHex(int tag) {
  uint8_t value[512];
  const int n = emv_get_tag_data(tag, value, sizeof value);
  // An empty value and a failed lookup both read as "absent".
  if (n <= 0) return "absent";
  return toHex(Bytes(value, value + n));
}

Bytes onlineIssuerData(const OnlineAnswer& online, const Json& profile) {
  Bytes data;
  if (online.issuerAuthentication) {
    uint8_t arqc[8] = {};
    emv_get_tag_data(0x9F26, arqc, sizeof arqc);
    const Bytes arc = fromHex(online.arc);
    // The response cryptogram is the ARQC with the two ARC bytes XORed into its start, encrypted
    // under the card's key. With ARC 3030 an ARQC beginning 12 34 becomes 22 04, the other six
    // bytes unchanged. The ARC must therefore be two bytes long, and the ARQC must already have
    // been produced.
    Bytes x(arqc, arqc + 8);
    x[0] ^= arc[0];
    x[1] ^= arc[1];
    const Bytes key = fromHex(profile["applications"][0]["cryptogramKey"].get<std::string>());
    Bytes authData = vcard::tdesEncrypt(key, x);
    authData.insert(authData.end(), arc.begin(), arc.end());
    data = tlv("91", authData);
  }
  // Scripts are appended as they are, already encoded as issuerScript() returns them, and go out
  // even without issuer authentication.
  for (const Bytes& script : online.scripts) data.insert(data.end(), script.begin(), script.end());
  return data;
}

}  // namespace

Bytes tlv(const std::string& tagHex, const Bytes& value) { return fromHex(testsupport::tlvHex(tagHex, toHex(value))); }

Bytes issuerScript(uint8_t templateTag, const std::string& scriptId, const std::vector<std::string>& commands) {
  // The identifier comes first, then one 86 object per command in the order given, all inside the
  // template.
  Bytes body = tlv("9F18", fromHex(scriptId));
  for (const std::string& command : commands) {
    const Bytes item = tlv("86", fromHex(command));
    body.insert(body.end(), item.begin(), item.end());
  }
  return tlv(toHex(Bytes{templateTag}), body);
}

void setRecordTag(Json& profile, const std::string& tag, const std::string& value, int sfi, int record) {
  Json& records = profile["applications"][0]["records"];
  for (Json& r : records) {
    // A tag that is already there is changed where it stands, whatever sfi and record say; those
    // two only choose the place for a new one. If no such record exists the profile stays as it
    // was, without an error.
    if (r["data"].contains(tag)) {
      if (value.empty()) {
        r["data"].erase(tag);
      } else {
        r["data"][tag] = value;
      }
      return;
    }
  }
  if (value.empty()) return;
  for (Json& r : records) {
    if (r["sfi"] == sfi && r["record"] == record) {
      r["data"][tag] = value;
      return;
    }
  }
}

// Replaces the whole rule list of the first application; rules already in the template are not
// merged.
void setRiskRules(Json& profile, const Json& rules) { profile["applications"][0]["generateAc"]["rules"] = rules; }

Outcome runTransaction(const CardSpec& cardSpec, const TerminalSpec& terminal, const OnlineAnswer& online) {
  Outcome outcome;
  LogCapture capture;
  initializeKernelOnce();
  e2e::TempDir dir("e2e-contact");
  ScopedKernelEnvironment environment;
  environment->transactionLogPath = dir.file("emv.log");
  environment->tornLogPath = dir.file("torn.log");
  if (terminal.randomByte >= 0) {
    g_randomByte = static_cast<uint8_t>(terminal.randomByte);
    environment->osRandom = fixedRandom;
  }

  const std::string profilePath = dir.file("card.json");
  outcome.setupError = issueCard(cardSpec, profilePath);
  if (!outcome.setupError.empty()) return outcome;
  const Json profile = Json::parse(readFile(profilePath));
  std::string error;
  std::unique_ptr<vcard::Card> loaded = vcard::loadCardProfile(profilePath, error);
  if (loaded == nullptr) {
    outcome.setupError = error;
    return outcome;
  }
  auto card = std::make_shared<RecordingCard>(std::move(loaded));

  close_reader(READER_BOTH);
  tvx_sim_reset();
  e2e::KernelRecorder& recorder = e2e::KernelRecorder::instance();
  recorder.clear();
  // The transaction log is the kernel's lasting record of approvals; each row starts with none, so
  // no split-sale amount of an earlier row counts against the floor limit.
  emv_log_file_clear();
  if (!loadParameters(terminal, profile, profilePath, &error)) {
    outcome.setupError = error;
    return outcome;
  }
  if (open_reader(READER_CONTACT) != 0 || tvx::sim::insertContactCard(0, card) != 0 || !recorder.waitForCardEvent(CARD_INSERTED, kWait)) {
    outcome.setupError = "card not inserted";
    close_reader(READER_BOTH);
    tvx_sim_reset();
    return outcome;
  }

  emv_trans_initialize();
  emv_set_kernel_type(KERNEL_TYPE_CONTACT);
  emv_set_trans_type(0x00);
  emv_set_trans_amount(reinterpret_cast<const uint8_t*>(terminal.amount.c_str()));
  const Bytes date = fromHex(terminal.date);
  emv_set_tag_data(0x9A, date.data(), static_cast<int>(date.size()));
  const Bytes time = fromHex("120000");
  emv_set_tag_data(0x9F21, time.data(), static_cast<int>(time.size()));
  for (const auto& [tag, hex] : terminal.tags) {
    const Bytes value = fromHex(hex);
    if (emv_set_tag_data(tag, value.data(), static_cast<int>(value.size())) < 0) outcome.setupError = "tag refused";
  }

  if (terminal.timedOutExchanges > 0 &&
      tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, terminal.timedOutExchanges, TVX_SIM_RESULT_TIMEOUT) != 0) {
    outcome.setupError = "failure not injected";
  }

  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (emv_process_next() != 0) {
      outcome.setupError = "emv_process_next refused";
      break;
    }
    // Each record once, in the order they came.
    e2e::Status status;
    if (!recorder.waitForRecordAt(outcome.records.size(), kWait, &status)) {
      outcome.setupError = "no status record";
      break;
    }
    const std::pair<int, int> record(status[0], status[1]);
    outcome.records.push_back(record);
    outcome.status = record.first;
    outcome.info = record.second;
    if (record.first != 1) break;
    switch (record.second) {
      case 1: {
        uint8_t list[512];
        emv_get_candidate_list(list, sizeof list);
        emv_set_candidate_list_result(terminal.candidate);
        outcome.pauses.push_back(1);
        break;
      }
      case 6:
        emv_set_online_pin_entered(1);
        outcome.pauses.push_back(6);
        break;
      case 7:
        emv_set_pin_bypass_confirmed(1);
        outcome.pauses.push_back(7);
        break;
      case 8: {
        const Bytes data = onlineIssuerData(online, profile);
        const Bytes arc = fromHex(online.arc);
        emv_set_online_result(online.result, arc.data(), data.empty() ? nullptr : data.data(),
                              static_cast<int>(data.size()));
        outcome.pauses.push_back(8);
        break;
      }
      case 9:
        emv_set_id_check_result(1);
        outcome.pauses.push_back(9);
        break;
      default:
        break;
    }
  }

  outcome.tvr = tagHex(0x95);
  outcome.tsi = tagHex(0x9B);
  outcome.cvmResults = tagHex(0x9F34);
  outcome.arc = tagHex(0x8A);
  outcome.scriptResults = tagHex(0xDF31);
  outcome.needSignature = emv_is_need_signature() != 0;
  outcome.apdus = card->apdus();
  outcome.cryptograms = card->cryptograms();
  outcome.commandBytes = card->commandBytes();
  for (const LogCapture::Record& record : capture.records()) outcome.log.push_back(record.message);

  close_reader(READER_BOTH);
  tvx_sim_reset();
  return outcome;
}

}  // namespace contacttest
