// PayPass integrated data storage, balance reading and PUT DATA end to end: libChipKernel.so loaded
// as a bridge loads it, the bundled data-storage cards tapped on the stand-in contactless reader,
// the application's side through the exports (tags set before the first pass, the data exchange
// answered, a stop asked from the application's thread). The digest the card receives is checked
// here with OpenSSL's DES and AES, and the summaries it signs with OpenSSL's SHA-1.

#include <android/log.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JsonFields.h"
#include "ProfileIssuer.h"
#include "card/CardEvents.h"
#include "PayPassAidEntry.h"
#include "e2e/support/KernelExports.h"
#include "e2e/support/KernelRecorder.h"
#include "e2e/support/KernelSoTest.h"
#include "e2e/support/SimExchanges.h"
#include "e2e/support/TempDir.h"
#include "store/EmvConstants.h"
#include "support/HexText.h"
#include "tolvexan_sim.h"
#include "tolvexan_sim.hpp"
#include "vcard/Card.h"

namespace {

using Bytes = std::vector<uint8_t>;
using e2e::KernelRecorder;
using e2e::Status;
using testsupport::fromHex;
using testsupport::tlvHex;
using testsupport::toHex;

constexpr std::chrono::seconds kPassWait(10);

// E2E_LOG=1 shows the kernel's log while the suite runs.
const bool kLogShown = [] {
  const char* log = std::getenv("E2E_LOG");
  if (log == nullptr || log[0] != '1') return false;
  __android_log_set_minimum_priority(ANDROID_LOG_DEBUG);
  __android_log_set_logger(__android_log_stderr_logger);
  return true;
}();

e2e::KernelExports& kernel() { return e2e::loadedKernel(e2e::Signals::On); }

std::string profilePath(const std::string& name) { return std::string(VCARD_PROFILES) + "/" + name; }

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- the oracle: the data-storage digests and the card's summaries, with OpenSSL -------------------

Bytes xorBytes(const Bytes& a, const Bytes& b) {
  Bytes out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = static_cast<uint8_t>(a[i] ^ b[i]);
  return out;
}

// One block of an ECB cipher; single DES as two-key triple DES with both halves equal.
Bytes ecb(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& block, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(block.size() + 32);
  int n = 0;
  int tail = 0;
  const bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                  EVP_CipherUpdate(ctx, out.data(), &n, block.data(), static_cast<int>(block.size())) == 1 &&
                  EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

Bytes singleDes(const Bytes& key8, const Bytes& block, bool encrypt) {
  Bytes key = key8;
  key.insert(key.end(), key8.begin(), key8.end());
  return ecb(EVP_des_ede_ecb(), key, block, encrypt);
}

int bcdByte(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// The DES one-way function over the DS Input (Term) pd, with the DS ID and the operator ID.
Bytes owhf2(const Bytes& dsId, const Bytes& operatorId, const Bytes& pd) {
  const size_t l = dsId.size();
  Bytes kl(8), kr(8);
  for (size_t i = 0; i < 6; ++i) {
    kl[i] = static_cast<uint8_t>(2 * bcdByte(dsId[i]));
    kr[i] = static_cast<uint8_t>(2 * bcdByte(dsId[l - 6 + i]));
  }
  kl[6] = operatorId[4];
  kl[7] = operatorId[5];
  kr[6] = operatorId[6];
  kr[7] = operatorId[7];
  Bytes t = xorBytes(pd, operatorId);
  t = singleDes(kl, t, true);
  t = singleDes(kr, t, false);
  t = singleDes(kl, t, true);
  return xorBytes(t, pd);
}

// The AES one-way function over pd.
Bytes owhf2Aes(const Bytes& dsId, const Bytes& operatorId, const Bytes& pd) {
  Bytes m = pd;
  m.insert(m.end(), operatorId.begin(), operatorId.end());
  Bytes k(11 - dsId.size(), 0x00);
  k.insert(k.end(), dsId.begin(), dsId.end());
  k.insert(k.end(), operatorId.begin() + 4, operatorId.end());
  k.push_back(0x3F);
  Bytes t = xorBytes(ecb(EVP_aes_128_ecb(), k, m, true), m);
  t.resize(8);
  return t;
}

// The summary the card writes for DSDOL data: SHA-1 over the old summary and the data, cut to size.
Bytes writtenSummary(const Bytes& summary, const Bytes& dsdolData) {
  Bytes input = summary;
  input.insert(input.end(), dsdolData.begin(), dsdolData.end());
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(input.data(), input.size(), digest);
  return Bytes(digest, digest + summary.size());
}

// ---- a card that holds one command until the application's thread lets it go --------------------

class GatedCard : public vcard::Card {
 public:
  GatedCard(std::shared_ptr<vcard::Card> inner, std::string prefix) : inner_(std::move(inner)), prefix_(std::move(prefix)) {}
  std::vector<uint8_t> powerOn(vcard::Interface where) override { return inner_->powerOn(where); }
  std::vector<uint8_t> transmit(const uint8_t* command, size_t length) override {
    if (toHex(command, length).rfind(prefix_, 0) == 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      reached_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, kPassWait, [this] { return open_; });
    }
    return inner_->transmit(command, length);
  }
  std::vector<std::string> notes() const override { return inner_->notes(); }

  bool waitReached() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPassWait, [this] { return reached_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::shared_ptr<vcard::Card> inner_;
  std::string prefix_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

// ---- the terminal and the application -------------------------------------------------------------

const char* const kOperatorId = "0102030405060708";
const char* const kDsInput = "1122334455667788";
const char* const kWriteBefore = "9F7104B1B2B3B4";
const char* const kWriteAfter = "9F7004A1A2A3A4";

// What the application sets for one transaction besides the amount.
struct Application {
  const char* dsAcType = "40";     // DF8108
  const char* odsInfoReader = "00";  // DF810A
  bool balances = true;            // DF8104 and DF8105 asked for (present, empty)
  bool writes = true;              // FF8102 and FF8103 given
  bool waitForFirstWrite = false;  // DF8110 present and empty
  const char* odsInfo = "00";      // DF62
};

class PayPassStorageE2e : public e2e::KernelSoTest {
 protected:
  PayPassStorageE2e() : e2e::KernelSoTest(e2e::Signals::On) {}

  // One PayPass AID entry (EMV mode, relay resistance supported) with zero action codes; the
  // terminal type given (22 attended online and offline; 21 online only).
  void configure(const char* terminalType = "22") {
    kernel().contactlessAidClear();
    const std::string entry = paypasse2e::aidEntryHex() + paypasse2e::actionCodesHex() + tlvHex("9F35", terminalType);
    const Bytes aid = fromHex(entry);
    ASSERT_EQ(kernel().contactlessAidAdd(aid.data(), static_cast<int>(aid.size())), 0);
    const std::string params = tlvHex("9F1A", "0056") + tlvHex("5F2A", "0978") + tlvHex("5F36", "02") +
                               tlvHex("9F33", "E068C8") + tlvHex("9F35", "22") + tlvHex("9F40", "6000F0A001") +
                               tlvHex("DF8132", "0014") + tlvHex("DF8133", "0032") + tlvHex("DF8134", "0012") +
                               tlvHex("DF8135", "0018") + tlvHex("DF8136", "012C") + tlvHex("DF8137", "32") +
                               tlvHex("DF811C", "012C") + tlvHex("DF811D", "00") + tlvHex("DF812D", "000013");
    const Bytes p = fromHex(params);
    ASSERT_EQ(kernel().terminalParamSetTlv(p.data(), static_cast<int>(p.size())), 0);
  }

  // The card of a bundled profile, with changes to its first application's JSON.
  // A change to the signed records (the PAN) has the card issued again under the bundled authority.
  std::shared_ptr<vcard::Card> card(const std::string& profile,
                                    const std::function<void(vcard::Json&)>& change = nullptr) {
    vcard::Json json = vcard::Json::parse(readFile(profilePath(profile)));
    const vcard::Json before = json;
    if (change) change(json["applications"][0]);
    const std::string path = dir_.file("card.json");
    std::ofstream(path) << json.dump(2);
    if (json["applications"][0]["records"] != before["applications"][0]["records"]) {
      cardissuer::IssueOptions options;
      options.profilePath = path;
      options.caPath = std::string(VCARD_PROFILES) + "/keys/ca-rsa-A000000004-F1.json";
      options.issuerBits = 1152;
      try {
        cardissuer::issueIntoProfile(options);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return nullptr;
      }
    }
    std::vector<std::vector<uint8_t>> keys;
    std::string error;
    EXPECT_TRUE(vcard::loadProfileCaKeys(path, keys, error)) << error;
    kernel().capkClear();
    for (const auto& key : keys) EXPECT_EQ(kernel().capkAdd(key.data(), static_cast<int>(key.size())), 0);
    std::unique_ptr<vcard::Card> loaded = vcard::loadCardProfile(path, error);
    EXPECT_NE(loaded, nullptr) << error;
    return std::shared_ptr<vcard::Card>(std::move(loaded));
  }

  void tap(const std::shared_ptr<vcard::Card>& c, const char* amount, const Application& app) {
    ASSERT_NE(c, nullptr);
    KernelRecorder::instance().clearCardEvents();
    KernelRecorder::instance().clearSignals();
    ASSERT_EQ(kernel().openReader(2), 0);
    ASSERT_EQ(tvx::sim::tapContactlessCard(c), 0) << tvx_sim_last_error();
    ASSERT_TRUE(KernelRecorder::instance().waitForCardEvent(CARD_INSERTED));
    kernel().transInitialize();
    ASSERT_EQ(kernel().setKernelType(KERNEL_TYPE_CONTACTLESS), 0);
    kernel().signalAttr(1, 1, 1, 0);
    kernel().setTransType(0x00);
    kernel().setTransAmount(reinterpret_cast<const uint8_t*>(amount));
    // The terminal's date and time, as an application gives them for every transaction.
    const time_t now = ::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    auto bcd = [](int v) { return static_cast<uint8_t>(((v / 10 % 10) << 4) | (v % 10)); };
    const uint8_t date[3] = {bcd(local.tm_year % 100), bcd(local.tm_mon + 1), bcd(local.tm_mday)};
    const uint8_t time[3] = {bcd(local.tm_hour), bcd(local.tm_min), bcd(local.tm_sec)};
    ASSERT_EQ(kernel().setTagData(0x9A, date, 3), 3);
    ASSERT_EQ(kernel().setTagData(0x9F21, time, 3), 3);
    set(0x9F5C, kOperatorId);
    set(0xDF810D, "02");
    set(0xDF62, app.odsInfo);
    set(0xDF8108, app.dsAcType);
    set(0xDF810A, app.odsInfoReader);
    set(0xDF8109, kDsInput);
    if (app.balances) {
      set(0xDF8104, "");
      set(0xDF8105, "");
    }
    if (app.writes) {
      set(0xFF8102, kWriteBefore);
      set(0xFF8103, kWriteAfter);
    }
    if (app.waitForFirstWrite) set(0xDF8110, "");
    tvx_sim_record_clear();
  }

  static void set(int tagNumber, const std::string& hex) {
    const Bytes v = fromHex(hex);
    ASSERT_EQ(kernel().setTagData(tagNumber, v.empty() ? nullptr : v.data(), static_cast<int>(v.size())),
              static_cast<int>(v.size()))
        << std::hex << tagNumber;
  }

  static Status pass() { return KernelRecorder::instance().pass(kernel().processNext, kPassWait); }
  static std::vector<std::string> commands() { return e2e::recordedCommands(e2e::Transmit::Contactless); }
  static std::string tag(int tagNumber) { return kernel().tagHex(tagNumber, 256); }

  // The card's notes that begin with prefix, the prefix cut off.
  static std::vector<std::string> notes(const vcard::Card& c, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& n : c.notes()) {
      if (n.rfind(prefix, 0) == 0) out.push_back(n.substr(prefix.size()));
    }
    return out;
  }

  e2e::TempDir dir_{"paypass-storage"};
};

// The READ RECORD commands of the bundled data-storage cards: SFI 2 records 1 and 2, then the
// certificates cardissuer wrote into SFI 1.
const std::vector<std::string> kReadRecords = {"00B2011400", "00B2021400", "00B2010C00", "00B2020C00"};

// TVR byte 1 (ODA not performed 80, ICC data missing 20, CDA failed 04) and byte 5 (relay
// resistance performed 02, not performed 01): what this road decides.
std::string tvrUnderMask(const std::string& tvr) {
  if (tvr.size() != 10) return "no TVR: " + tvr;
  const int b1 = std::stoi(tvr.substr(0, 2), nullptr, 16) & 0xA4;
  const int b5 = std::stoi(tvr.substr(8, 2), nullptr, 16) & 0x03;
  char out[16];
  std::snprintf(out, sizeof out, "%02X......%02X", b1, b5);
  return out;
}

struct Row {
  const char* name;
  const char* profile;
  const char* amount;
  Application app;
  std::function<void(vcard::Json&)> change;  // the card of the row, from the profile
  Status status;
  const char* df8129;  // bytes 1-2 and 5 as "hhhh..hh" (byte 5 bit 10 is the default)
  const char* df8116;  // bytes 1-2
  const char* df8115;  // all six bytes
  const char* cid;     // 9F27 ("" when none)
  const char* tvr;     // tvrUnderMask
  bool writtenAfter;   // PUT DATA after GENERATE AC went out
  const char* summaryStatus;  // DF810B
};

std::string outcomeBytes(const std::string& df8129) {
  if (df8129.size() != 16) return "no outcome: " + df8129;
  return df8129.substr(0, 4) + ".." + df8129.substr(8, 2);
}

TEST_F(PayPassStorageE2e, DataStorageBalanceAndWritesThroughTheWholeTransaction) {
  const Row rows[] = {
      {"ApprovedOfflineDesDigest", "paypass-ids.json", "1000", {}, nullptr,
       {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}, "10F0..B0", "0300", "0000000000FF", "40", "00......02",
       true, "C0"},
      {"ApprovedOfflineAesDigest", "paypass-ids-aes.json", "1000", {}, nullptr,
       {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}, "10F0..B0", "0300", "0000000000FF", "40", "00......01",
       true, "C0"},
      {"OnlineRequest", "paypass-ids.json", "6000", {"80", "00"}, nullptr,
       {PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE}, "30F0..B0", "1B00", "0000000000FF", "80", "00......02", true,
       "C0"},
      {"DeclinedWithSignedAac", "paypass-ids.json", "3000", {}, nullptr,
       {PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE}, "60F0..B0", "1D00", "0000000000FF", "00", "00......02",
       true, "C0"},
      // The card takes the DSDOL data but writes nothing; the reader asked to be told.
      {"WriteNotDoneIsAnError", "paypass-ids.json", "1000", {"40", "02"},
       [](vcard::Json& a) { a["paypass"]["dataStorage"]["writes"] = false; },
       {PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE}, "40F0..90", "1C00", "000C0000001C", "40", "00......02", false,
       "80"},
      // The same card when the reader does not insist: read succeeded, no write.
      {"WriteNotDoneAccepted", "paypass-ids.json", "1000", {},
       [](vcard::Json& a) { a["paypass"]["dataStorage"]["writes"] = false; },
       {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}, "10F0..B0", "0300", "0000000000FF", "40", "00......02",
       true, "80"},
      // Online-only terminal (ARQC) and a data-storage AC type TC that the reader may not fall back from.
      {"NoMatchingAcType", "paypass-ids.json", "1000", {"40", "04"}, nullptr,
       {PROCESS_STATUS_ERROR, ERR_DATA_INVALID}, "40F0..90", "1C00", "000E0000001C", "", "00......02", false, "00"},
      // The DS ID is not the PAN and sequence number of the card.
      {"DsIdNotThePan", "paypass-ids.json", "1000", {},
       [](vcard::Json& a) { a["fci"]["BF0C"]["9F5E"] = "541333008901013602"; },
       {PROCESS_STATUS_ERROR, ERR_READ_APP_DATA}, "40F0..90", "1C00", "00060000001C", "", "00......02", false, "00"},
      // The slot management control and the ODS info zero the operator ID in the digest.
      {"OperatorIdZeroed", "paypass-ids.json", "1000", {"40", "00", true, true, false, "40"},
       [](vcard::Json& a) { a["gpo"]["extra"] = {{"9F6F", "80"}}; },
       {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}, "10F0..B0", "0300", "0000000000FF", "40", "00......02",
       true, "C0"},
      // A PAN of 19 digits: the DS ID carries it with the padding moved to the front.
      {"OddLengthPan", "paypass-ids.json", "1000", {},
       [](vcard::Json& a) {
         a["records"][0]["data"]["5A"] = "5413330089010136123F";
         a["fci"]["BF0C"]["9F5E"] = "0541333008901013612301";
       },
       {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}, "10F0..B0", "0300", "0000000000FF", "40", "00......02",
       true, "C0"},
      // A hostile card signs another DS Summary 2 than the summary it gave.
      {"SignedSummaryNotTheOneRead", "paypass-ids.json", "1000", {},
       [](vcard::Json& a) { a["paypass"]["dataStorage"]["signedSummary"] = "0102030405060709"; },
       {PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE}, "40F0..B0", "1C00", "000B0000001C", "40", "00......02", false,
       "00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The card of the row before leaves the field; the application closes the reader.
    tvx_sim_contactless_remove();
    kernel().closeReader(0);
    configure(std::string(row.name) == "NoMatchingAcType" ? "21" : "22");
    std::shared_ptr<vcard::Card> c = card(row.profile, row.change);
    tap(c, row.amount, row.app);
    EXPECT_EQ(pass(), row.status);

    EXPECT_EQ(outcomeBytes(tag(0xDF8129)), row.df8129);
    EXPECT_EQ(tag(0xDF8116).substr(0, 4), row.df8116);
    EXPECT_EQ(tag(0xDF8115), row.df8115);
    EXPECT_EQ(tag(0x9F27), row.cid);
    EXPECT_EQ(tvrUnderMask(tag(0x95)), row.tvr);
    EXPECT_EQ(tag(0xDF810B), row.summaryStatus);
    EXPECT_GE(KernelRecorder::instance().signalCount(SIGNAL_OUTCOME), 1);

    // The command sequence: selection, GPO, relay resistance when the card offers it, the records
    // (up to a refusal after reading), the balance before, PUT DATA before, GENERATE AC with CDA,
    // the balance after, PUT DATA after.
    const bool relayResistance = std::string(row.profile) == "paypass-ids.json";
    std::vector<std::string> expected = {"00A404000E325041592E5359532E444446303100", "00A4040007A000000004101000"};
    const std::vector<std::string> sent = commands();
    // GET PROCESSING OPTIONS with the PDOL data: the unpredictable number and the operator ID.
    ASSERT_GT(sent.size(), 2u);
    EXPECT_EQ(sent[2].substr(0, 14), "80A800000E830C");
    EXPECT_EQ(sent[2].substr(22, 16), kOperatorId);
    EXPECT_EQ(sent[2].size(), 40u);
    expected.push_back(sent[2]);
    if (relayResistance) {
      ASSERT_GT(sent.size(), 3u);
      EXPECT_EQ(sent[3].substr(0, 10), "80EA000004");
      expected.push_back(sent[3]);
    }
    expected.insert(expected.end(), kReadRecords.begin(), kReadRecords.end());
    const bool readingEnds = std::string(row.name) == "DsIdNotThePan";
    const bool generateAc = !readingEnds && std::string(row.name) != "NoMatchingAcType";
    if (!readingEnds) {
      expected.push_back("80CA9F5000");
      expected.push_back("80DA9F7104B1B2B3B4");
    }
    std::string gac;
    if (generateAc) {
      ASSERT_GT(sent.size(), expected.size());
      gac = sent[expected.size()];
      expected.push_back(gac);
      expected.push_back("80CA9F5000");
      if (row.writtenAfter) expected.push_back("80DA9F7004A1A2A3A4");
    }
    EXPECT_EQ(sent, expected);
    // TSI: card risk management performed once GENERATE AC went out; nothing else on this road.
    EXPECT_EQ(tag(0x9B), generateAc ? "2000" : "0000");
    const bool aes = std::string(row.profile) == "paypass-ids-aes.json";
    const std::string name = row.name;
    const std::string dsIdHex = name == "OddLengthPan" ? "0541333008901013612301" : "541333008901013601";
    const std::string summary1Hex = aes ? "00112233445566778899AABBCCDDEEFF" : "0102030405060708";
    if (!readingEnds) {
      // The last data exchange after reading: what the card gave for data storage, the
      // unpredictable number, and nothing asked for.
      const std::string send = tlvHex("9F5E", dsIdHex) + tlvHex("9F5D", aes ? "020300" : "010300") +
                               tlvHex("9F5F", "01") + tlvHex("9F7D", summary1Hex) + tlvHex("9F7F", "A1B2C3D4") +
                               (name == "OperatorIdZeroed" ? tlvHex("9F6F", "80") : "") + tlvHex("9F37", tag(0x9F37));
      const std::vector<std::string> exchanges = KernelRecorder::instance().dataExchanges();
      ASSERT_FALSE(exchanges.empty());
      EXPECT_EQ(exchanges.back(), tlvHex("FF8104", send));
    }
    if (!generateAc) continue;

    // GENERATE AC: the type asked for with CDA, the CDOL1 data and the DSDOL data (the digest).
    const std::string type = std::string(row.name) == "OnlineRequest" ? "90" : "50";
    EXPECT_EQ(gac.substr(0, 10), "80AE" + type + "0025");
    const Bytes dsId = fromHex(dsIdHex);
    const Bytes oid = name == "OperatorIdZeroed" ? Bytes(8, 0) : fromHex(kOperatorId);
    const Bytes digest = aes ? owhf2Aes(dsId, oid, fromHex(kDsInput)) : owhf2(dsId, oid, fromHex(kDsInput));
    const std::vector<std::string> dsdol = notes(*c, "GENERATE AC DSDOL data: ");
    ASSERT_EQ(dsdol.size(), 1u);
    EXPECT_EQ(dsdol[0], toHex(digest.data(), digest.size()));
    EXPECT_EQ(gac.substr(10 + 2 * 29, 16), dsdol[0]);
    EXPECT_EQ(tag(0xDF61), dsdol[0]);
    // The summaries: 2 the one read, 3 the one written (or the same when nothing was written).
    const Bytes summary1 = fromHex(summary1Hex);
    const bool written = std::string(row.name).rfind("WriteNotDone", 0) != 0;
    if (std::string(row.name) != "SignedSummaryNotTheOneRead") {
      EXPECT_EQ(tag(0x9F7D), toHex(summary1.data(), summary1.size()));
      EXPECT_EQ(tag(0xDF8101), toHex(summary1.data(), summary1.size()));
      const Bytes summary3 = written ? writtenSummary(summary1, digest) : summary1;
      EXPECT_EQ(tag(0xDF8102), toHex(summary3.data(), summary3.size()));
    }
    // Balance before and after: 500.00, less the amount of a TC.
    EXPECT_EQ(tag(0xDF8104), "000000050000");
    if (row.cid == std::string("40")) {
      EXPECT_EQ(tag(0xDF8105), "000000049000");
    } else {
      EXPECT_EQ(tag(0xDF8105), "000000050000");
    }
    const std::vector<std::string> balanceReads = notes(*c, "GET DATA 9F50 ");
    EXPECT_EQ(balanceReads, (std::vector<std::string>{"before GENERATE AC", "after GENERATE AC"}));
    const std::vector<std::string> writes = notes(*c, "PUT DATA ");
    std::vector<std::string> expectedWrites = {"9F71 before GENERATE AC: B1B2B3B4"};
    if (row.writtenAfter) expectedWrites.push_back("9F70 after GENERATE AC: A1A2A3A4");
    EXPECT_EQ(writes, expectedWrites);
    EXPECT_EQ(tag(0xDF810F), "80");
    EXPECT_EQ(tag(0xDF810E), row.writtenAfter ? "80" : "00");
    // An approval shows the balance after on the display (qualifier 20, value, currency).
    if (row.status == Status{PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}) {
      EXPECT_EQ(tag(0xDF8116).substr(26), "20" "000000049000" "0978");
      const std::vector<std::string> ui = KernelRecorder::instance().uiRequests();
      ASSERT_FALSE(ui.empty());
      // The last request: clear display, card read successfully, after the writes.
      EXPECT_EQ(ui.back().substr(0, 18), "DF8116161E04000000");
    }
  }
}

// Balance answers that do not give a balance leave the balances as the application set them (asked
// for, empty), and the display shows none; the transaction goes on.
TEST_F(PayPassStorageE2e, BalanceAnswersThatGiveNoBalance) {
  struct Case {
    const char* name;
    const char* getDataAnswer;  // the card's answer to GET DATA 9F50, forced
  };
  const Case cases[] = {
      {"Refused", "6A88"},
      {"WarningStatus", "6283"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tvx_sim_contactless_remove();
    kernel().closeReader(0);
    configure();
    std::shared_ptr<vcard::Card> refusing =
        card("paypass-ids.json", [&c](vcard::Json& a) { a["forcedStatus"] = {{"80CA9F50", c.getDataAnswer}}; });
    tap(refusing, "1000", Application{});
    EXPECT_EQ(pass(), (Status{PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}));
    EXPECT_EQ(kernel().tagHex(0xDF8104, 16), "");
    EXPECT_EQ(kernel().tagHex(0xDF8105, 16), "");
    const std::string uird = tag(0xDF8116);
    ASSERT_EQ(uird.size(), 44u);
    EXPECT_EQ(uird.substr(0, 4), "0300");
    EXPECT_EQ(uird.substr(26), std::string(18, '0')) << "no balance on the display";
    // Both balance reads went out and the cryptogram came between them.
    const std::vector<std::string> sent = commands();
    std::vector<std::string> order;
    for (const std::string& cmd : sent) {
      if (cmd == "80CA9F5000" || cmd.rfind("80AE", 0) == 0) order.push_back(cmd.substr(0, 4));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"80CA", "80AE", "80CA"}));
  }
}

// The online request of a data-storage card and the issuer's answer: the transaction ends with it.
TEST_F(PayPassStorageE2e, OnlineRequestEndsWithTheIssuersAnswer) {
  struct Case {
    const char* name;
    int result;
    const char* responseCode;
    Status status;
  };
  const Case cases[] = {
      {"Approved", 1, "00", {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE}},
      {"Declined", 0, "05", {PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_ONLINE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tvx_sim_contactless_remove();
    kernel().closeReader(0);
    configure();
    std::shared_ptr<vcard::Card> card1 = card("paypass-ids.json");
    tap(card1, "6000", Application{"80", "00"});
    ASSERT_EQ(pass(), (Status{PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE}));
    const size_t commandsBefore = commands().size();
    ASSERT_EQ(kernel().setOnlineResult(c.result, reinterpret_cast<const uint8_t*>(c.responseCode), nullptr, 0), 0);
    EXPECT_EQ(pass(), c.status);
    EXPECT_EQ(tag(0x8A), c.result == 1 ? "3030" : "3035");
    EXPECT_EQ(tag(0x9F27), "80");
    // No second cryptogram: the card is done with the tap.
    EXPECT_EQ(commands().size(), commandsBefore);
  }
}

// The application's thread ends a transaction while it runs: a stop asked with emv_stop_process,
// or a negative answer to the data exchange while the kernel waits for the Proceed To First Write
// flag. After the amount check the kernel no longer takes a stop.
enum class Interrupt { StopWhileWaiting, DetStop, DetOtherNegative, StopDuringReading, StopDuringGenerateAc };

struct StopRow {
  const char* name;
  Interrupt interrupt;
  Status status;
  const char* df8115;
  const char* df8129;         // bytes 1-2 and 5
  const char* lastCommand;    // the last command the card got
};

// A latch the application's thread waits on; set from inside the kernel's signal.
struct Latch {
  std::mutex mutex;
  std::condition_variable changed;
  bool set = false;
  void raise() {
    std::lock_guard<std::mutex> lock(mutex);
    set = true;
    changed.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kPassWait, [this] { return set; });
  }
};

TEST_F(PayPassStorageE2e, TheApplicationEndsTheTransactionFromItsOwnThread) {
  const StopRow rows[] = {
      {"StopWhileWaitingForFirstWrite", Interrupt::StopWhileWaiting, {PROCESS_STATUS_ERROR, ERR_READ_APP_DATA},
       "0000020000FF", "40F0..10", "00B2020C00"},
      {"DataExchangeAnsweredMinusOne", Interrupt::DetStop, {PROCESS_STATUS_ERROR, ERR_READ_APP_DATA}, "0000020000FF",
       "40F0..10", "00B2020C00"},
      {"DataExchangeAnsweredMinusTwo", Interrupt::DetOtherNegative, {PROCESS_STATUS_ERROR, ERR_READ_APP_DATA},
       "0000010000FF", "40F0..10", "00B2020C00"},
      // The next exchange after the stop is not made; the reading ends with the stop.
      {"StopDuringReading", Interrupt::StopDuringReading, {PROCESS_STATUS_ERROR, ERR_CARD_COMMAND}, "0000020000FF",
       "40F0..10", "00B2021400"},
      {"StopAfterTheAmountCheckIsNotTaken", Interrupt::StopDuringGenerateAc,
       {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}, "0000000000FF", "10F0..B0", "80DA9F7004A1A2A3A4"},
  };
  for (const StopRow& row : rows) {
    SCOPED_TRACE(row.name);
    tvx_sim_contactless_remove();
    kernel().closeReader(0);
    configure();
    std::shared_ptr<vcard::Card> inner = card("paypass-ids.json");
    std::shared_ptr<GatedCard> gated;
    std::shared_ptr<vcard::Card> tapped = inner;
    if (row.interrupt == Interrupt::StopDuringReading) gated = std::make_shared<GatedCard>(inner, "00B2021400");
    if (row.interrupt == Interrupt::StopDuringGenerateAc) gated = std::make_shared<GatedCard>(inner, "80AE");
    if (gated) tapped = gated;
    Application app;
    app.waitForFirstWrite = !gated;
    tap(tapped, "1000", app);

    // The kernel asks for the flag through the data exchange: the application's thread is told.
    auto latch = std::make_shared<Latch>();
    KernelRecorder::instance().setSignalAnswer([latch](int type, const uint8_t* data, int length) {
      if (type != SIGNAL_DATA_EXCHANGE || data == nullptr || length <= 0) return;
      if (toHex(data, static_cast<size_t>(length)).find("DF8106") != std::string::npos &&
          toHex(data, static_cast<size_t>(length)).find("DF8110") != std::string::npos) {
        latch->raise();
      }
    });
    int stopResult = 99;
    std::thread application([&] {
      if (gated) {
        if (!gated->waitReached()) return;
        stopResult = kernel().stopProcess();
        gated->open();
        return;
      }
      if (!latch->wait()) return;
      switch (row.interrupt) {
        case Interrupt::StopWhileWaiting: stopResult = kernel().stopProcess(); break;
        case Interrupt::DetStop: kernel().setDetData(-1, nullptr, 0); break;
        case Interrupt::DetOtherNegative: kernel().setDetData(-2, nullptr, 0); break;
        default: break;
      }
    });
    const Status status = pass();
    if (gated) gated->open();
    application.join();
    KernelRecorder::instance().setSignalAnswer(nullptr);

    EXPECT_EQ(status, row.status);
    if (row.interrupt == Interrupt::StopWhileWaiting || gated) {
      EXPECT_EQ(stopResult, 0);
    }
    EXPECT_EQ(tag(0xDF8115), row.df8115);
    EXPECT_EQ(outcomeBytes(tag(0xDF8129)), row.df8129);
    EXPECT_GE(KernelRecorder::instance().signalCount(SIGNAL_OUTCOME), 1);
    const std::vector<std::string> sent = commands();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), row.lastCommand);
    if (row.status[0] == PROCESS_STATUS_ERROR) {
      EXPECT_TRUE(notes(*inner, "GENERATE AC").empty()) << "no cryptogram after a stop";
    }
  }
}

}  // namespace
