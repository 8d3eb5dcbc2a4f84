// PayPass torn transactions end to end: libChipKernel.so loaded as a bridge loads it, the terminal
// configured once through the fixed record and once through the TLV list, the PayPass virtual card
// on the stand-in contactless reader dropping its GENERATE AC answers. A torn transaction is
// recovered with RECOVER AC on the card's next tap, a record past its life reaches the application
// in FF8101 exactly once (midnight included), a full log hands over its oldest record and loses
// none, and the log is left alone while a transaction runs. The library's torn log and clock are
// steered through its environment (temporary folder, a fixed time of day).

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "JsonFields.h"
#include "card/CardEvents.h"
#include "PayPassAidEntry.h"
#include "e2e/support/KernelExports.h"
#include "e2e/support/KernelRecorder.h"
#include "e2e/support/KernelSoTest.h"
#include "e2e/support/LibraryEnvironment.h"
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
constexpr size_t kTornFileSize = 4404;
constexpr size_t kTornRecordSize = 880;
constexpr size_t kTornPanOffset = 16;  // PAN length at 15, PAN at 16 in a record

const Status kTornStatus{PROCESS_STATUS_ERROR, ERR_TRY_AGAIN};
const Status kApprovedOffline{PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE};

e2e::KernelExports& kernel() { return e2e::loadedKernel(e2e::Signals::On); }

// A moment of the application's clock: date YYMMDD and time HHMMSS, as 9A and 9F21 hold them.
struct Moment {
  const char* date;
  const char* time;
};

int bcdPair(const std::string& digits, size_t at) { return std::stoi(digits.substr(at, 2)); }

// The same moment as the kernel's wall clock gives it, in local time.
time_t localInstant(const Moment& m) {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = 100 + bcdPair(m.date, 0);
  t.tm_mon = bcdPair(m.date, 2) - 1;
  t.tm_mday = bcdPair(m.date, 4);
  t.tm_hour = bcdPair(m.time, 0);
  t.tm_min = bcdPair(m.time, 2);
  t.tm_sec = bcdPair(m.time, 4);
  t.tm_isdst = -1;
  return mktime(&t);
}

// The library's wall clock while these suites run: a moment the test sets.
time_t g_now = 0;
time_t fixedClock(time_t* out) {
  if (out != nullptr) *out = g_now;
  return g_now;
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bundled EMV-mode PayPass card with the PAN given and a DRDOL asking for the unpredictable
// number and the amount (the card checks them in RECOVER AC); its first tearCount GENERATE ACs go
// unanswered. Approves offline up to 25.00.
std::shared_ptr<vcard::Card> payPassCard(const std::string& path, const std::string& pan, int tearCount) {
  vcard::Json profile = vcard::Json::parse(readText(std::string(VCARD_PROFILES) + "/paypass-emv.json"));
  vcard::Json& app = profile["applications"][0];
  app["records"][1]["data"]["5A"] = pan;
  app["records"][2]["data"]["9F51"] = "9F37049F0206";
  app["generateAc"]["rules"] = vcard::Json::array(
      {{{"amountAbove", 5000}, {"answer", "ARQC"}}, {{"amountAbove", 2500}, {"answer", "AAC"}}});
  if (tearCount > 0) app["paypass"]["tearGenerateAc"] = tearCount;
  std::ofstream(path) << profile.dump(2);
  std::string error;
  std::unique_ptr<vcard::Card> card = vcard::loadCardProfile(path, error);
  EXPECT_NE(card, nullptr) << error;
  return std::shared_ptr<vcard::Card>(std::move(card));
}

// A card that holds its GENERATE AC until the test lets it go, to catch the kernel in the middle
// of a pass.
class HeldCard : public vcard::Card {
 public:
  explicit HeldCard(std::shared_ptr<vcard::Card> card) : card_(std::move(card)) {}
  std::vector<uint8_t> powerOn(vcard::Interface where) override { return card_->powerOn(where); }
  std::vector<uint8_t> transmit(const uint8_t* command, size_t length) override {
    if (length > 1 && command[1] == 0xAE) {
      std::unique_lock<std::mutex> lock(mutex_);
      held_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
    }
    return card_->transmit(command, length);
  }
  bool waitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::shared_ptr<vcard::Card> card_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

enum class ConfiguredBy { FixedRecord, TlvList };

std::string PrintToString(ConfiguredBy by) { return by == ConfiguredBy::FixedRecord ? "FixedRecord" : "TlvList"; }

// The torn log as the file holds it.
struct TornFile {
  Bytes bytes;
  bool whole() const { return bytes.size() == kTornFileSize; }
  int recordTotal() const { return whole() ? bytes[0] : -1; }
  // The PANs (hex) of the records in use, slot by slot ("" for a free slot).
  std::vector<std::string> pansInUse() const {
    std::vector<std::string> pans;
    for (size_t slot = 0; whole() && slot < 5; ++slot) {
      const uint8_t* r = &bytes[4 + slot * kTornRecordSize];
      const size_t length = r[15] <= 10 ? r[15] : 10;
      pans.push_back(r[0] != 0 ? toHex(r + kTornPanOffset, length) : "");
    }
    return pans;
  }
  int inUse() const {
    int n = 0;
    for (const std::string& pan : pansInUse()) n += pan.empty() ? 0 : 1;
    return n;
  }
};

class PayPassTornE2e : public e2e::KernelSoTest, public ::testing::WithParamInterface<ConfiguredBy> {
 protected:
  PayPassTornE2e() : e2e::KernelSoTest(e2e::Signals::On) {}

  void SetUp() override {
    e2e::KernelSoTest::SetUp();
    ASSERT_FALSE(dir_.path().empty());
    environment_.emplace(kernel().handle);
    ASSERT_TRUE(*environment_);
    (*environment_)->tornLogPath = dir_.file("torn.log");
    (*environment_)->transactionLogPath = dir_.file("emv.log");
    (*environment_)->wallClock = fixedClock;
    g_now = localInstant({"261227", "120000"});
    kernel().closeReader(0);
    configure(5);
    ASSERT_EQ(kernel().tornTransFileClear(1), 0);
    KernelRecorder::instance().setSignalAnswer([this](int type, const uint8_t*, int) {
      if (type != SIGNAL_OUTCOME) return;
      const std::string record = tag(0xFF8101);
      std::lock_guard<std::mutex> lock(mutex_);
      tornRecordsAtOutcomes_.push_back(record);
    });
  }
  void TearDown() override {
    KernelRecorder::instance().setSignalAnswer(nullptr);
    e2e::KernelSoTest::TearDown();
    environment_.reset();
  }

  // One PayPass AID entry (EMV mode, zero terminal action codes) and the terminal, through the
  // form under test: relay resistance at its usual values, torn records of at most 300 seconds,
  // at most maxRecords of them.
  void configure(uint8_t maxRecords) {
    kernel().contactlessAidClear();
    const std::string entry = paypasse2e::aidEntryHex() + paypasse2e::actionCodesHex();
    const Bytes aid = fromHex(entry);
    ASSERT_EQ(kernel().contactlessAidAdd(aid.data(), static_cast<int>(aid.size())), 0);
    if (GetParam() == ConfiguredBy::TlvList) {
      const std::string params = tlvHex("9F1A", "0056") + tlvHex("5F2A", "0978") + tlvHex("5F36", "02") +
                                 tlvHex("9F33", "E068C8") + tlvHex("9F35", "22") + tlvHex("9F40", "6000F0A001") +
                                 tlvHex("DF8132", "0014") + tlvHex("DF8133", "0032") + tlvHex("DF8134", "0012") +
                                 tlvHex("DF8135", "0018") + tlvHex("DF8136", "012C") + tlvHex("DF8137", "32") +
                                 tlvHex("DF811C", "012C") + tlvHex("DF811D", toHex(&maxRecords, 1));
      const Bytes p = fromHex(params);
      ASSERT_EQ(kernel().terminalParamSetTlv(p.data(), static_cast<int>(p.size())), 0);
      return;
    }
    Bytes record(127, 0x00);
    auto put = [&record](size_t at, const std::string& hex) {
      const Bytes b = fromHex(hex);
      std::copy(b.begin(), b.end(), record.begin() + static_cast<long>(at));
    };
    put(0, "0056");                                // 9F1A
    put(2, toHex(reinterpret_cast<const uint8_t*>("T1"), 2));  // 9F1C
    put(10, toHex(reinterpret_cast<const uint8_t*>("IFD00001"), 8));  // 9F1E
    put(18, "0978");                               // 5F2A
    put(20, "E068C8");                             // 9F33
    put(23, "22");                                 // 9F35
    put(24, "02");                                 // 5F36
    put(25, "6000F0A001");                         // 9F40
    put(86, "000000100000");                       // DF8125
    put(92, "000000100000");                       // DF8124
    put(113, "0014" "0032" "0012" "0018" "012C" "32");  // DF8132 to DF8137
    put(124, "012C");                              // DF811C
    record[126] = maxRecords;                      // DF811D
    ASSERT_EQ(kernel().terminalParamSet2(record.data(), static_cast<int>(record.size())), 0);
  }

  // The card tapped and a purchase started on it at the application's moment.
  void tap(const std::shared_ptr<vcard::Card>& card, const char* amount, const Moment& at) {
    KernelRecorder::instance().clearCardEvents();
    KernelRecorder::instance().clearSignals();
    ASSERT_EQ(kernel().openReader(2), 0);
    ASSERT_EQ(tvx::sim::tapContactlessCard(card), 0) << tvx_sim_last_error();
    ASSERT_TRUE(KernelRecorder::instance().waitForCardEvent(CARD_INSERTED));
    kernel().transInitialize();
    ASSERT_EQ(kernel().setKernelType(KERNEL_TYPE_CONTACTLESS), 0);
    kernel().signalAttr(1, 1, 1, 0);
    kernel().setTransType(0x00);
    kernel().setTransAmount(reinterpret_cast<const uint8_t*>(amount));
    const Bytes date = fromHex(at.date);
    const Bytes time = fromHex(at.time);
    ASSERT_EQ(kernel().setTagData(0x9A, date.data(), 3), 3);
    ASSERT_EQ(kernel().setTagData(0x9F21, time.data(), 3), 3);
    tvx_sim_record_clear();
  }

  // The card leaves the field; the application closes the reader.
  void removeCard() {
    tvx_sim_contactless_remove();
    kernel().closeReader(0);
  }

  // A tap whose GENERATE AC answer the card drops; the unpredictable number of that transaction.
  std::string tearOn(const std::shared_ptr<vcard::Card>& card, const Moment& at) {
    tap(card, "1000", at);
    EXPECT_EQ(pass(), kTornStatus);
    EXPECT_EQ(commandsStarting("80AE").size(), 1u);
    EXPECT_EQ(tag(0xDF8129).substr(0, 4), "4010");  // end application, restart at B
    const std::string un = tag(0x9F37);
    removeCard();
    return un;
  }

  static Status pass() { return KernelRecorder::instance().pass(kernel().processNext, kPassWait); }

  static std::vector<std::string> commandsStarting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : e2e::recordedCommands(e2e::Transmit::Contactless)) {
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }

  static std::string tag(int tagNumber) { return kernel().tagHex(tagNumber, 1024); }

  TornFile tornFile() { return TornFile{readBytes(dir_.file("torn.log"))}; }

  std::vector<std::string> tornRecordsAtOutcomes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tornRecordsAtOutcomes_;
  }
  void forgetOutcomes() {
    std::lock_guard<std::mutex> lock(mutex_);
    tornRecordsAtOutcomes_.clear();
  }

  std::string cardFile(const std::string& name) { return dir_.file(name + ".json"); }

  e2e::TempDir dir_{"paypass-torn"};
  std::optional<e2e::ScopedLibraryEnvironment> environment_;
  std::mutex mutex_;
  std::vector<std::string> tornRecordsAtOutcomes_;  // FF8101 (hex, "" absent) at each outcome signal
};

const std::string kPan = "5413330089010136";

TEST_P(PayPassTornE2e, TornCryptogramIsRecoveredWithTheTornTransactionsData) {
  std::shared_ptr<vcard::Card> card = payPassCard(cardFile("card"), kPan, 1);
  ASSERT_NE(card, nullptr);
  const std::string tornUn = tearOn(card, {"261227", "120000"});
  ASSERT_EQ(tornUn.size(), 8u);
  TornFile file = tornFile();
  EXPECT_EQ(file.recordTotal(), 1);
  EXPECT_EQ(file.pansInUse(), (std::vector<std::string>{kPan, "", "", "", ""}));

  // The next tap, a new transaction of another amount: RECOVER AC with the torn transaction's
  // DRDOL data (its unpredictable number and amount) brings the kept answer; no new GENERATE AC.
  tap(card, "1200", {"261227", "120100"});
  EXPECT_EQ(pass(), kApprovedOffline);
  const std::vector<std::string> recover = commandsStarting("80D0");
  ASSERT_EQ(recover.size(), 1u);
  EXPECT_EQ(recover[0].substr(0, 30), "80D000000A" + tornUn + "000000001000");
  EXPECT_TRUE(commandsStarting("80AE").empty());
  EXPECT_EQ(tag(0x9F02), "000000001000");  // the torn transaction's data are back
  EXPECT_EQ(tag(0x9F37), tornUn);
  EXPECT_EQ(tag(0x9F27), "40");
  EXPECT_EQ(tag(0xDF8129).substr(0, 2), "10");
  file = tornFile();
  EXPECT_EQ(file.recordTotal(), 0);
  EXPECT_EQ(file.inUse(), 0);
  removeCard();

  // Nothing left to recover: a plain GENERATE AC.
  tap(card, "1000", {"261227", "120200"});
  EXPECT_EQ(pass(), kApprovedOffline);
  EXPECT_TRUE(commandsStarting("80D0").empty());
  EXPECT_EQ(commandsStarting("80AE").size(), 1u);
  removeCard();
}

TEST_P(PayPassTornE2e, RecordPastItsLifeReachesTheApplicationOnce) {
  struct Case {
    const char* name;
    Moment torn;
    Moment cleared;
    bool handedOver;
  };
  const Case cases[] = {
      {"PastItsLifeTheSameDay", {"261227", "120000"}, {"261227", "120501"}, true},
      {"WithinItsLifeTheSameDay", {"261227", "120000"}, {"261227", "120440"}, false},
      {"TwentySecondsAcrossMidnight", {"261227", "235950"}, {"261228", "000010"}, false},
      {"PastItsLifeAcrossMidnight", {"261227", "235500"}, {"261228", "000010"}, true},
      {"AcrossTheEndOfTheYear", {"261231", "235950"}, {"270101", "000010"}, false},
      // Torn later than now: the clock was set back, and the record is not trusted to be recent.
      {"FromTheFuture", {"261228", "000500"}, {"261228", "000010"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(kernel().tornTransFileClear(1), 0);
    std::shared_ptr<vcard::Card> card = payPassCard(cardFile(c.name), kPan, 1);
    ASSERT_NE(card, nullptr);
    const std::string tornUn = tearOn(card, c.torn);
    ASSERT_EQ(tornFile().inUse(), 1);

    g_now = localInstant(c.cleared);
    forgetOutcomes();
    EXPECT_EQ(kernel().tornTransFileClear(0), 0);
    if (c.handedOver) {
      // One outcome with the Torn Record, then one without.
      const std::vector<std::string> records = tornRecordsAtOutcomes();
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[0].substr(0, 18), "9F0206000000001000");
      EXPECT_NE(records[0].find("5A08" + kPan), std::string::npos);
      EXPECT_NE(records[0].find("DF81130A" + tornUn + "000000001000"), std::string::npos);
      EXPECT_EQ(records[1], "");
      EXPECT_EQ(tornFile().inUse(), 0);
      // Handed over means gone: a second call has nothing to give.
      forgetOutcomes();
      EXPECT_EQ(kernel().tornTransFileClear(0), 0);
      EXPECT_TRUE(tornRecordsAtOutcomes().empty());
      EXPECT_EQ(tag(0xFF8101), "");
    } else {
      EXPECT_TRUE(tornRecordsAtOutcomes().empty());
      EXPECT_EQ(tornFile().inUse(), 1);
      // Still recoverable: the card's next tap, twenty seconds on, ends the torn transaction.
      const time_t later = localInstant(c.cleared) + 20;
      struct tm t;
      localtime_r(&later, &t);
      auto two = [](int v) { return std::to_string(100 + v % 100).substr(1); };
      const std::string date = two(t.tm_year) + two(t.tm_mon + 1) + two(t.tm_mday);
      const std::string time = two(t.tm_hour) + two(t.tm_min) + two(t.tm_sec);
      tap(card, "1000", {date.c_str(), time.c_str()});
      EXPECT_EQ(pass(), kApprovedOffline);
      const std::vector<std::string> recover = commandsStarting("80D0");
      ASSERT_EQ(recover.size(), 1u);
      EXPECT_EQ(recover[0].substr(0, 30), "80D000000A" + tornUn + "000000001000");
      EXPECT_TRUE(commandsStarting("80AE").empty());
      EXPECT_EQ(tornFile().inUse(), 0);
      removeCard();
    }
  }
}

TEST_P(PayPassTornE2e, FullLogHandsOverItsOldestRecordAndLosesNone) {
  configure(9);  // more than the log's five slots
  ASSERT_EQ(kernel().tornTransFileClear(1), 0);
  std::vector<std::shared_ptr<vcard::Card>> cards;
  std::vector<std::string> pans;
  std::vector<std::string> uns;
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    pans.push_back("54133300890101" + std::to_string(10 + 11 * i));
    cards.push_back(payPassCard(cardFile("card" + std::to_string(i)), pans.back(), 1));
    ASSERT_NE(cards.back(), nullptr);
    const std::string second = "0" + std::to_string(i + 1);
    const std::string time = "1000" + second;
    uns.push_back(tearOn(cards.back(), {"261227", time.c_str()}));
    if (i < 5) {
      EXPECT_EQ(tag(0xFF8101), "");
    }
  }
  // The sixth torn transaction found the log full: the first card's record went to the
  // application, the other five are kept.
  const std::string handedOver = tag(0xFF8101);
  EXPECT_NE(handedOver.find("5A08" + pans[0]), std::string::npos);
  EXPECT_NE(handedOver.find("DF81130A" + uns[0] + "000000001000"), std::string::npos);
  TornFile file = tornFile();
  EXPECT_EQ(file.recordTotal(), 5);
  std::vector<std::string> kept = file.pansInUse();
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, std::vector<std::string>(pans.begin() + 1, pans.end()));

  // Each of those five is recovered on its card's next tap.
  for (int i = 1; i < 6; ++i) {
    SCOPED_TRACE(i);
    const std::string time = "1001" + std::string("0") + std::to_string(i);
    tap(cards[static_cast<size_t>(i)], "1000", {"261227", time.c_str()});
    EXPECT_EQ(pass(), kApprovedOffline);
    const std::vector<std::string> recover = commandsStarting("80D0");
    ASSERT_EQ(recover.size(), 1u);
    EXPECT_EQ(recover[0].substr(0, 30), "80D000000A" + uns[static_cast<size_t>(i)] + "000000001000");
    EXPECT_TRUE(commandsStarting("80AE").empty());
    removeCard();
  }
  EXPECT_EQ(tornFile().inUse(), 0);
  // The first card has no record left: a plain GENERATE AC.
  tap(cards[0], "1000", {"261227", "100200"});
  EXPECT_EQ(pass(), kApprovedOffline);
  EXPECT_TRUE(commandsStarting("80D0").empty());
  EXPECT_EQ(commandsStarting("80AE").size(), 1u);
  removeCard();
}

TEST_P(PayPassTornE2e, LogIsLeftAloneWhileATransactionIsInProgress) {
  std::shared_ptr<vcard::Card> torn = payPassCard(cardFile("torn"), kPan, 1);
  ASSERT_NE(torn, nullptr);
  tearOn(torn, {"261227", "120000"});
  const Bytes before = readBytes(dir_.file("torn.log"));
  ASSERT_EQ(TornFile{before}.inUse(), 1);
  g_now = localInstant({"261227", "130000"});  // the record is past its life by now

  auto held = std::make_shared<HeldCard>(payPassCard(cardFile("other"), "5413330089010144", 0));
  tap(held, "1000", {"261227", "130000"});
  // Started, before its first pass: refused, nothing changed (the amount is still there).
  forgetOutcomes();
  EXPECT_EQ(kernel().tornTransFileClear(1), -1);
  EXPECT_EQ(kernel().tornTransFileClear(0), -1);
  EXPECT_EQ(readBytes(dir_.file("torn.log")), before);
  EXPECT_EQ(tag(0x9F02), "000000001000");
  EXPECT_TRUE(tornRecordsAtOutcomes().empty());

  // In the middle of a pass, the process thread waiting for the card's cryptogram: refused.
  const size_t records = KernelRecorder::instance().recordCount();
  ASSERT_EQ(kernel().processNext(), 0);
  ASSERT_TRUE(held->waitUntilHeld());
  // (The transaction itself has marked the old record expired by now.)
  const Bytes during = readBytes(dir_.file("torn.log"));
  ASSERT_EQ(TornFile{during}.inUse(), 1);
  EXPECT_EQ(kernel().tornTransFileClear(1), -1);
  EXPECT_EQ(kernel().tornTransFileClear(0), -1);
  EXPECT_EQ(readBytes(dir_.file("torn.log")), during);
  held->release();
  Status last = e2e::kNoStatus;
  ASSERT_TRUE(KernelRecorder::instance().waitForRecordAfter(records, kPassWait, &last));
  EXPECT_EQ(last, kApprovedOffline);
  removeCard();

  // The transaction over and the card gone: the old record is handed over.
  forgetOutcomes();
  EXPECT_EQ(kernel().tornTransFileClear(0), 0);
  EXPECT_EQ(tornRecordsAtOutcomes().size(), 2u);
  EXPECT_EQ(tornFile().inUse(), 0);
}

INSTANTIATE_TEST_SUITE_P(Configured, PayPassTornE2e,
                         ::testing::Values(ConfiguredBy::FixedRecord, ConfiguredBy::TlvList),
                         [](const ::testing::TestParamInfo<ConfiguredBy>& info) { return PrintToString(info.param); });

}  // namespace
