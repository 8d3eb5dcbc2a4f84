// PayPass transactions to their end through the kernel's exported interface and its own process
// thread: the bundled PayPass EMV-mode virtual card tapped on the stand-in contactless reader, the
// terminal's action analysis, GENERATE AC and the outcome; a card pulled away during GENERATE AC
// and recovered with RECOVER AC on its next tap. The torn-transaction log lives in a temporary
// folder through the kernel environment.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "JsonFields.h"
#include "ProfileIssuer.h"
#include "api/KernelApi.h"
#include "api/KernelStartup.h"
#include "api/TornLogApi.h"
#include "card/CardEvents.h"
#include "PayPassAidEntry.h"
#include "e2e/support/KernelRecorder.h"
#include "e2e/support/SimExchanges.h"
#include "e2e/support/TempDir.h"
#include "logs/TornTransaction.h"
#include "store/EmvConstants.h"
#include "support/HexText.h"
#include "support/ScopedKernelEnvironment.h"
#include "tolvexan_sim.h"
#include "tolvexan_sim.hpp"
#include "vcard/Card.h"

namespace {

using Bytes = std::vector<uint8_t>;
using e2e::KernelRecorder;
using testsupport::fromHex;
using testsupport::tlvHex;
using testsupport::toHex;

constexpr std::chrono::seconds kPassWait(10);

// The kernel's exports are called directly: this suite is linked from the kernel's libraries.
void initializeKernelOnce() {
  static const int initialized = [] {
    const int result = emv_kernel_initialize(KernelRecorder::callbacks());
    emv_send_signal_initialize(KernelRecorder::signalCallbacks());
    return result;
  }();
  ASSERT_EQ(initialized, 1);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The bundled EMV-mode PayPass card with a DRDOL (9F37 04), declining with an AAC above 25.00 and
// asking to go online above 50.00; tearCount GENERATE ACs of the card's life go unanswered. With
// cda the card offers CDA and is issued its certificates and ICC key under the bundled authority.
std::shared_ptr<vcard::Card> payPassCard(const std::string& path, int tearCount, bool cda = false) {
  vcard::Json profile = vcard::Json::parse(readFile(std::string(VCARD_PROFILES) + "/paypass-emv.json"));
  vcard::Json& app = profile["applications"][0];
  app["records"][2]["data"]["9F51"] = "9F3704";
  app["generateAc"]["rules"] = vcard::Json::array(
      {{{"amountAbove", 5000}, {"answer", "ARQC"}}, {{"amountAbove", 2500}, {"answer", "AAC"}}});
  if (tearCount > 0) app["paypass"]["tearGenerateAc"] = tearCount;
  if (cda) {
    app["gpo"]["aip"] = "1981";
    app["records"][2]["data"]["9F4A"] = "82";
  }
  std::ofstream(path) << profile.dump(2);
  if (cda) {
    cardissuer::IssueOptions options;
    options.profilePath = path;
    options.aid = "A0000000041010";
    options.caPath = std::string(VCARD_PROFILES) + "/keys/ca-rsa-A000000004-F1.json";
    options.issuerBits = 1152;
    try {
      cardissuer::issueIntoProfile(options);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      return nullptr;
    }
    std::vector<std::vector<uint8_t>> keys;
    std::string keyError;
    EXPECT_TRUE(vcard::loadProfileCaKeys(path, keys, keyError)) << keyError;
    emv_capkparam_clear();
    for (const auto& key : keys) EXPECT_EQ(emv_capkparam_add(key.data(), static_cast<int>(key.size())), 0);
  }
  std::string error;
  std::unique_ptr<vcard::Card> card = vcard::loadCardProfile(path, error);
  EXPECT_NE(card, nullptr) << error;
  return std::shared_ptr<vcard::Card>(std::move(card));
}

class PayPassGenerateAcE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    initializeKernelOnce();
    ASSERT_FALSE(dir_.path().empty());
    environment_->tornLogPath = dir_.file("torn.log");
    environment_->transactionLogPath = dir_.file("emv.log");
    cardPath_ = dir_.file("card.json");
    close_reader(0);
    tvx_sim_reset();
    configure();
    emv_torn_trans_file_clear(1);
  }
  void TearDown() override {
    close_reader(0);
    tvx_sim_reset();
  }

  // One PayPass AID entry (EMV mode, relay resistance), zero terminal action codes with the card's
  // zero issuer action codes (a TC unless the card decides otherwise), five torn records of at
  // most 300 seconds.
  void configure() {
    emv_contactless_aidparam_clear();
    const std::string entry = paypasse2e::aidEntryHex() + paypasse2e::actionCodesHex();
    const Bytes aid = fromHex(entry);
    ASSERT_EQ(emv_contactless_aidparam_add(aid.data(), static_cast<int>(aid.size())), 0);
    const std::string params = tlvHex("9F1A", "0056") + tlvHex("5F2A", "0978") + tlvHex("5F36", "02") +
                               tlvHex("9F33", "E068C8") + tlvHex("9F35", "22") + tlvHex("9F40", "6000F0A001") +
                               tlvHex("DF8132", "0014") + tlvHex("DF8133", "0032") + tlvHex("DF8134", "0012") +
                               tlvHex("DF8135", "0018") + tlvHex("DF8136", "012C") + tlvHex("DF8137", "32") +
                               tlvHex("DF811C", "012C") + tlvHex("DF811D", "05");
    const Bytes p = fromHex(params);
    ASSERT_EQ(emv_terminal_param_set_tlv(p.data(), static_cast<int>(p.size())), 0);
  }

  void tap(const std::shared_ptr<vcard::Card>& card, const char* amount) {
    KernelRecorder::instance().clearCardEvents();
    KernelRecorder::instance().clearSignals();
    ASSERT_EQ(open_reader(2), 0);
    ASSERT_EQ(tvx::sim::tapContactlessCard(card), 0) << tvx_sim_last_error();
    ASSERT_TRUE(waitForCardEvent(CARD_INSERTED));
    emv_trans_initialize();
    ASSERT_EQ(emv_set_kernel_type(KERNEL_TYPE_CONTACTLESS), 0);
    emv_set_mastercard_signal_attr(1, 1, 1, 0);
    emv_set_trans_type(0x00);
    emv_set_trans_amount(reinterpret_cast<const uint8_t*>(amount));
    // The application gives the transaction date and time, as it does for every transaction.
    const time_t now = ::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    auto bcd = [](int v) { return static_cast<uint8_t>(((v / 10 % 10) << 4) | (v % 10)); };
    const uint8_t date[3] = {bcd(local.tm_year % 100), bcd(local.tm_mon + 1), bcd(local.tm_mday)};
    const uint8_t time[3] = {bcd(local.tm_hour), bcd(local.tm_min), bcd(local.tm_sec)};
    ASSERT_EQ(emv_set_tag_data(0x9A, date, 3), 3);
    ASSERT_EQ(emv_set_tag_data(0x9F21, time, 3), 3);
    tvx_sim_record_clear();
  }

  // The card leaves the field; the application closes the reader.
  void removeCard() {
    tvx_sim_contactless_remove();
    close_reader(0);
  }

  static bool waitForCardEvent(int event) { return KernelRecorder::instance().waitForCardEvent(event); }

  // emv_process_next and the last status of the pass (PayPass runs on by itself).
  static e2e::Status pass() { return KernelRecorder::instance().pass(emv_process_next, kPassWait); }

  // The commands the card got (hex), in order.
  static std::vector<std::string> commands() { return e2e::recordedCommands(e2e::Transmit::Contactless); }
  static std::vector<std::string> commandsStarting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : commands()) {
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }

  static std::string tag(int tagNumber) {
    uint8_t value[1024];
    const int n = emv_get_tag_data(tagNumber, value, sizeof value);
    return n > 0 ? toHex(value, static_cast<size_t>(n)) : "";
  }
  static int outcomeSignals() { return KernelRecorder::instance().signalCount(SIGNAL_OUTCOME); }

  ScopedKernelEnvironment environment_;
  e2e::TempDir dir_{"paypass-genac"};
  std::string cardPath_;
};

TEST_F(PayPassGenerateAcE2e, CardDecidesTheCryptogramAndTheOutcome) {
  struct Case {
    const char* name;
    const char* amount;
    std::array<uint8_t, 2> status;
    const char* outcome;  // DF8129 byte 1
    const char* message;  // DF8116 byte 1
    const char* cid;      // 9F27
  };
  const Case cases[] = {
      {"ApprovedOffline", "1000", {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}, "10", "03", "40"},
      {"OnlineRequest", "6000", {PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE}, "30", "1B", "80"},
      // Declined by a card without a device type on a terminal that also reads chip cards.
      {"DeclinedTryContact", "3000", {PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE}, "60", "1D", "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<vcard::Card> card = payPassCard(cardPath_, 0);
    ASSERT_NE(card, nullptr);
    tap(card, c.amount);
    EXPECT_EQ(pass(), c.status);
    const std::vector<std::string> gac = commandsStarting("80AE");
    ASSERT_EQ(gac.size(), 1u);
    // The analysis asks for a TC; the card's rules decide.
    EXPECT_EQ(gac[0].substr(4, 2), "40");
    EXPECT_EQ(tag(0x9F27), c.cid);
    EXPECT_EQ(tag(0xDF8129).substr(0, 2), c.outcome);
    EXPECT_EQ(tag(0xDF8116).substr(0, 2), c.message);
    EXPECT_EQ(tag(0x9F36).size(), 4u);
    EXPECT_GE(outcomeSignals(), 1);
    removeCard();
  }
}

TEST_F(PayPassGenerateAcE2e, TornCryptogramIsRecoveredOnTheNextTap) {
  std::shared_ptr<vcard::Card> card = payPassCard(cardPath_, 1);
  ASSERT_NE(card, nullptr);

  // First tap: the card computes the cryptogram but its answer is lost.
  tap(card, "1000");
  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_ERROR, ERR_TRY_AGAIN}));
  ASSERT_EQ(commandsStarting("80AE").size(), 1u);
  EXPECT_EQ(tag(0xDF8129).substr(0, 4), "4010");  // end application, restart at B
  EXPECT_EQ(tag(0xDF8116).substr(0, 4), "2102");  // present card again
  EXPECT_EQ(tornTransaction->getRecordTotal(), 1);
  const std::string tornUn = tag(0x9F37);
  removeCard();

  // Second tap, a new transaction: RECOVER AC with the torn transaction's DRDOL data brings the
  // kept answer; no new GENERATE AC.
  tap(card, "1000");
  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}));
  const std::vector<std::string> recover = commandsStarting("80D0");
  ASSERT_EQ(recover.size(), 1u);
  EXPECT_EQ(recover[0].substr(0, 18), "80D0000004" + tornUn);
  EXPECT_TRUE(commandsStarting("80AE").empty());
  EXPECT_EQ(tag(0x9F37), tornUn);  // the torn transaction's data are back
  EXPECT_EQ(tag(0x9F27), "40");
  EXPECT_EQ(tag(0xDF8129).substr(0, 2), "10");
  EXPECT_EQ(tornTransaction->getRecordTotal(), 0);
  removeCard();

  // Third tap: nothing left to recover, a plain GENERATE AC.
  tap(card, "1000");
  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}));
  EXPECT_TRUE(commandsStarting("80D0").empty());
  EXPECT_EQ(commandsStarting("80AE").size(), 1u);
}

// CDA after relay resistance: the card signs the relay-resistance values of the exchange with the
// cryptogram, and the kernel checks them against what it measured.
TEST_F(PayPassGenerateAcE2e, CdaSignedAnswerWithRelayResistanceIsVerified) {
  std::shared_ptr<vcard::Card> card = payPassCard(cardPath_, 0, true);
  ASSERT_NE(card, nullptr);
  tap(card, "1000");
  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}));
  const std::vector<std::string> gac = commandsStarting("80AE");
  ASSERT_EQ(gac.size(), 1u);
  EXPECT_EQ(gac[0].substr(4, 2), "50");  // TC with the CDA signature requested
  EXPECT_FALSE(commandsStarting("80EA").empty());
  EXPECT_EQ(tag(0x9F4B).size(), 256u);  // signed with the card's 1024-bit key
  EXPECT_EQ(tag(0x9F26).size(), 16u);   // the cryptogram came out of the signature
  EXPECT_EQ(tag(0x9F4C).empty(), false);
  const std::string tvr = tag(0x95);
  ASSERT_EQ(tvr.size(), 10u);
  EXPECT_EQ(std::stoi(tvr.substr(0, 2), nullptr, 16) & 0x04, 0);  // CDA not failed
  EXPECT_EQ(tag(0xDF8115).substr(2, 2), "00");
}

TEST_F(PayPassGenerateAcE2e, OldTornRecordsAreHandedToTheApplication) {
  std::shared_ptr<vcard::Card> card = payPassCard(cardPath_, 1);
  ASSERT_NE(card, nullptr);
  tap(card, "1000");
  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_ERROR, ERR_TRY_AGAIN}));
  removeCard();
  ASSERT_EQ(tornTransaction->getRecordTotal(), 1);

  // Ten minutes later the record is past its 300 seconds: the application collects it.
  static time_t shifted = 0;
  shifted = ::time(nullptr) + 600;
  environment_->wallClock = [](time_t* out) {
    if (out != nullptr) *out = shifted;
    return shifted;
  };
  KernelRecorder::instance().clearSignals();
  EXPECT_EQ(emv_torn_trans_file_clear(0), 0);
  EXPECT_EQ(outcomeSignals(), 2);
  EXPECT_EQ(tornTransaction->getRecordTotal(), 0);
}

}  // namespace
