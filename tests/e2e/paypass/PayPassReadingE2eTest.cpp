// PayPass reading end to end: libChipKernel.so loaded as a bridge loads it, the bundled PayPass
// virtual cards tapped on the stand-in contactless reader, and the application's side through the
// exports. Mag-stripe mode runs to the online request with the rebuilt track 2; EMV mode shows the
// relay resistance exchange and the records read before the cryptogram is asked for.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "card/CardEvents.h"
#include "PayPassAidEntry.h"
#include "e2e/support/KernelExports.h"
#include "e2e/support/KernelRecorder.h"
#include "e2e/support/KernelSoTest.h"
#include "e2e/support/SimExchanges.h"
#include "store/EmvConstants.h"
#include "support/HexText.h"
#include "tolvexan_sim.h"

namespace {

using e2e::Exchange;
using e2e::KernelRecorder;
using testsupport::fromHex;
using testsupport::tlvHex;
using testsupport::toHex;

constexpr std::chrono::seconds kPassWait(10);

e2e::KernelExports& kernel() { return e2e::loadedKernel(e2e::Signals::On); }

// The application answers each data exchange signal with these TLVs (hex), from inside the signal,
// as it may.
void answerDataExchanges(const std::string& answer) {
  int (*setDetData)(int, const uint8_t*, int) = kernel().setDetData;
  KernelRecorder::instance().setSignalAnswer([answer, setDetData](int type, const uint8_t*, int) {
    if (type != SIGNAL_DATA_EXCHANGE) return;
    const std::vector<uint8_t> tlvs = fromHex(answer);
    setDetData(0, tlvs.data(), static_cast<int>(tlvs.size()));
  });
}

std::string profile(const char* name) { return std::string(VCARD_PROFILES) + "/" + name; }

class PayPassReadingE2e : public e2e::KernelSoTest {
 protected:
  PayPassReadingE2e() : e2e::KernelSoTest(e2e::Signals::On) {}

  // The terminal: one PayPass AID entry with the kernel configuration given, the relay resistance
  // parameters at their usual values.
  void configure(const std::string& kernelConfiguration) {
    kernel().contactlessAidClear();
    const std::string entry = paypasse2e::aidEntryHex(kernelConfiguration);
    const std::vector<uint8_t> aid = fromHex(entry);
    ASSERT_EQ(kernel().contactlessAidAdd(aid.data(), static_cast<int>(aid.size())), 0);
    const std::string params = tlvHex("9F1A", "0056") + tlvHex("5F2A", "0978") + tlvHex("5F36", "02") +
                               tlvHex("9F33", "E068C8") + tlvHex("9F35", "22") + tlvHex("9F40", "6000F0A001") +
                               tlvHex("DF8132", "0014") + tlvHex("DF8133", "0032") + tlvHex("DF8134", "0012") +
                               tlvHex("DF8135", "0018") + tlvHex("DF8136", "012C") + tlvHex("DF8137", "32");
    const std::vector<uint8_t> p = fromHex(params);
    ASSERT_EQ(kernel().terminalParamSetTlv(p.data(), static_cast<int>(p.size())), 0);
  }

  // The card of the profile file tapped, and a purchase of 10.00 started on it.
  void tap(const std::string& profilePath) {
    ASSERT_EQ(kernel().openReader(2), 0);
    ASSERT_EQ(tvx_sim_contactless_tap(profilePath.c_str()), 0) << tvx_sim_last_error();
    ASSERT_TRUE(waitForCardEvent(CARD_INSERTED));
    kernel().transInitialize();
    ASSERT_EQ(kernel().setKernelType(KERNEL_TYPE_CONTACTLESS), 0);
    kernel().signalAttr(1, 1, 1, 0);
    kernel().setTransType(0x00);
    kernel().setTransAmount(reinterpret_cast<const uint8_t*>("1000"));
    tvx_sim_record_clear();
  }

  static bool waitForCardEvent(int event) { return KernelRecorder::instance().waitForCardEvent(event); }

  // emv_process_next and the last status record of the pass (PayPass runs on by itself).
  static e2e::Status pass() { return KernelRecorder::instance().pass(kernel().processNext, kPassWait); }

  static std::vector<Exchange> exchanges() { return e2e::recordedExchanges(e2e::Transmit::Contactless); }

  static std::string tag(int tagNumber) { return kernel().tagHex(tagNumber, 256); }
};

// The value of a tag inside a 77 template answer (hex, status word excluded); "" when absent.
std::string templateValue(const std::string& answer, const std::string& tagHex) {
  const std::vector<uint8_t> b = fromHex(answer.substr(0, answer.size() - 4));
  const std::vector<uint8_t> t = fromHex(tagHex);
  size_t pos = 2;
  while (pos + t.size() < b.size()) {
    const bool match = std::equal(t.begin(), t.end(), b.begin() + static_cast<long>(pos));
    const size_t tagLength = (b[pos] & 0x1F) == 0x1F ? 2 : 1;
    const size_t length = b[pos + tagLength];
    if (match) return toHex(b.data() + pos + tagLength + 1, length);
    pos += tagLength + 1 + length;
  }
  return "";
}

TEST_F(PayPassReadingE2e, MagstripeModeGoesOnlineWithTheRebuiltTrack) {
  configure("00");
  tap(profile("paypass-magstripe.json"));
  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE}));

  const std::vector<Exchange> sent = exchanges();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].command, "00A404000E325041592E5359532E444446303100");
  EXPECT_EQ(sent[1].command, "00A4040007A000000004101000");
  EXPECT_EQ(sent[2].command.substr(0, 4), "80A8");
  EXPECT_EQ(sent[3].command, "00B2010C00");
  // The default UDOL: the 4-digit numeric unpredictable number, 9F6A.
  ASSERT_EQ(sent[4].command.size(), 20u);
  EXPECT_EQ(sent[4].command.substr(0, 10), "802A8E8004");
  const std::string un = sent[4].command.substr(10, 8);
  EXPECT_EQ(un.substr(0, 4), "0000");
  EXPECT_EQ(tag(0x9F6A), un);

  // Track 2 discretionary data: the UN digits at 2-5, the CVC3's last three digits at 7-9, nUN 4 last.
  const std::string answer = sent[4].response;
  ASSERT_EQ(answer.substr(answer.size() - 4), "9000");
  const uint32_t cvc3 = static_cast<uint32_t>(std::stoul(templateValue(answer, "9F61"), nullptr, 16));
  const std::string cvc3Digits = std::to_string(1000 + cvc3 % 1000).substr(1);
  EXPECT_EQ(tag(0x9F6B), "5413330089010136D2512101" "0" + un.substr(4) + "0" + cvc3Digits + "000" "4" "F");
  EXPECT_EQ(tag(0x9F36), templateValue(answer, "9F36"));
  // Online request, CVM from DF812C (00), data record present.
  const std::string outcome = tag(0xDF8129);
  ASSERT_EQ(outcome.size(), 16u);
  EXPECT_EQ(outcome.substr(0, 2), "30");
  EXPECT_EQ(outcome.substr(6, 2), "00");
  EXPECT_EQ(kernel().isCccError(), 0);
}

// The terminal asks to be let proceed (DF8110 empty): the kernel asks the application through the
// data exchange signal and goes on with its answer, given from inside the signal.
TEST_F(PayPassReadingE2e, MagstripeModeWaitsForTheApplicationsFirstWriteFlag) {
  configure("00");
  tap(profile("paypass-magstripe.json"));
  ASSERT_EQ(kernel().setTagData(0xDF8110, nullptr, 0), 0);
  answerDataExchanges("DF81100101");
  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE}));
  const std::vector<std::string> dataExchanges = KernelRecorder::instance().dataExchanges();
  ASSERT_FALSE(dataExchanges.empty());
  EXPECT_EQ(dataExchanges[0], "FF810400" "DF810603DF8110");
  EXPECT_EQ(tag(0xDF8110), "01");
}

// A checksum the card refuses ends mag-stripe mode; the checksum's back-off stays armed.
TEST_F(PayPassReadingE2e, MagstripeModeChecksumRefused) {
  std::ifstream in(profile("paypass-magstripe.json"));
  std::stringstream text;
  text << in.rdbuf();
  std::string json = text.str();
  const size_t at = json.find("\"paypass\"");
  ASSERT_NE(at, std::string::npos);
  json.insert(at, "\"forcedStatus\": {\"802A\": \"6985\"}, ");
  char path[] = "/tmp/paypass-refused-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, json.data(), json.size()), static_cast<ssize_t>(json.size()));
  close(fd);

  configure("00");
  tap(path);
  unlink(path);

  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_ERROR, ERR_MAGSTRIPE_FAILED}));
  const std::vector<Exchange> sent = exchanges();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[4].response, "6985");
  // L2 status bytes with the card's status word, message 1C; END APPLICATION.
  EXPECT_EQ(tag(0xDF8115), "00030069851C");
  EXPECT_EQ(tag(0xDF8129).substr(0, 2), "40");
  EXPECT_EQ(kernel().isCccError(), 1);
  {
    const std::vector<int> signals = KernelRecorder::instance().signals();
    EXPECT_NE(std::find(signals.begin(), signals.end(), SIGNAL_OUTCOME), signals.end());
  }
  // The application closes the reader and opens it again for the next tap: the reader was kept
  // for the checksum retry, so the open waits the first back-off and polls again.
  kernel().closeReader(0);
  EXPECT_EQ(kernel().openReader(2), 0);
  EXPECT_EQ(kernel().isCccError(), 0);
}

TEST_F(PayPassReadingE2e, EmvModeRunsRelayResistanceBeforeTheRecords) {
  configure("10");  // relay resistance supported, both modes allowed
  tap(profile("paypass-emv.json"));
  pass();

  const std::vector<Exchange> sent = exchanges();
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(sent[0].command, "00A404000E325041592E5359532E444446303100");
  EXPECT_EQ(sent[1].command, "00A4040007A000000004101000");
  EXPECT_EQ(sent[2].command.substr(0, 4), "80A8");
  // EXCHANGE RELAY RESISTANCE DATA with the terminal entropy, which is also the unpredictable number.
  ASSERT_EQ(sent[3].command.size(), 20u);
  EXPECT_EQ(sent[3].command.substr(0, 10), "80EA000004");
  EXPECT_EQ(sent[3].response, "800A0A0B0C0D00100FFF00129000");
  EXPECT_EQ(tag(0x9F37), sent[3].command.substr(10, 8));
  // The mag-stripe file 08 01 01 00 is skipped; SFI 2 records 1 and 2 are read.
  EXPECT_EQ(sent[4].command, "00B2011400");
  EXPECT_EQ(sent[5].command, "00B2021400");
  if (sent.size() > 6) {
    EXPECT_EQ(sent[6].command.substr(0, 4), "80AE") << "the cryptogram comes next";
  }
  // TVR: relay resistance performed (byte 5 bit 0x02), not the "not performed" bit.
  const std::string tvr = tag(0x95);
  ASSERT_EQ(tvr.size(), 10u);
  const int byte5 = std::stoi(tvr.substr(8, 2), nullptr, 16);
  EXPECT_EQ(byte5 & 0x02, 0x02);
  EXPECT_EQ(byte5 & 0x01, 0x00);
  EXPECT_EQ(tag(0x5A), "5413330089010136");
}

// Relay resistance timed on the terminal's own wall clock: the card really sleeps before it answers
// EXCHANGE RELAY RESISTANCE DATA (answerDelayMs of its profile), and nothing fakes the kernel's clock.
// The limits leave a wide margin on the side a loaded machine can push a measurement to: a busy
// machine only makes an exchange slower, so the accepted card gets a maximum of 6.5 s, and only the
// slow card's sleep of 150 ms is anywhere near the 6.6 ms it is allowed.
class PayPassRelayTimingE2e : public PayPassReadingE2e {
 protected:
  // The reading suite's terminal, relay resistance on, with action codes that decline on nothing but
  // exceeded relay resistance time limits (TAC denial: TVR byte 5 bit 04).
  void configure() {
    PayPassReadingE2e::configure("10");
    kernel().contactlessAidClear();
    const std::string entry = paypasse2e::aidEntryHex() + paypasse2e::actionCodesHex("0000000004");
    const std::vector<uint8_t> aid = fromHex(entry);
    ASSERT_EQ(kernel().contactlessAidAdd(aid.data(), static_cast<int>(aid.size())), 0);
  }

  // paypass-emv.json with the relay resistance values given (2-byte hex, units of 100 us).
  static std::string cardWithTiming(const char* minTime, const char* maxTime, int answerDelayMs) {
    std::ifstream in(profile("paypass-emv.json"));
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(in);
    nlohmann::ordered_json& rr = json["applications"][0]["paypass"]["relayResistance"];
    rr["minTime"] = minTime;
    rr["maxTime"] = maxTime;
    rr["answerDelayMs"] = answerDelayMs;
    char path[] = "/tmp/paypass-rr-timing-XXXXXX";
    const int fd = mkstemp(path);
    const std::string text = json.dump();
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "";
    close(fd);
    return path;
  }

  // TVR byte 5 of the first GENERATE AC's CDOL1 data (9F02 9F03 9F1A 95 ...), -1 without one.
  static int tvrByte5SentWithTheCryptogram(const std::vector<Exchange>& sent) {
    for (const Exchange& e : sent) {
      if (e.command.rfind("80AE", 0) != 0) continue;
      const size_t tvrAt = 10 + 2 * (6 + 6 + 2);
      return std::stoi(e.command.substr(tvrAt + 8, 2), nullptr, 16);
    }
    return -1;
  }

  // P1 of the first GENERATE AC (hex), "" without one.
  static std::string firstGenerateAcP1(const std::vector<Exchange>& sent) {
    for (const Exchange& e : sent) {
      if (e.command.rfind("80AE", 0) == 0) return e.command.substr(4, 2);
    }
    return "";
  }

  static int relayExchanges(const std::vector<Exchange>& sent) {
    return static_cast<int>(std::count_if(sent.begin(), sent.end(),
                                          [](const Exchange& e) { return e.command.rfind("80EA", 0) == 0; }));
  }
};

TEST_F(PayPassRelayTimingE2e, SlowCardIsRetriedThenMarkedOverTheTimeLimits) {
  // 150 ms against a maximum of 1.6 ms plus the grace period of 5 ms.
  const std::string card = cardWithTiming("0000", "0010", 150);
  ASSERT_FALSE(card.empty());
  configure();
  tap(card);
  unlink(card.c_str());
  const e2e::Status status = pass();

  const std::vector<Exchange> sent = exchanges();
  EXPECT_EQ(relayExchanges(sent), 3) << "the first exchange and two retries";
  const std::string tvr = tag(0x95);
  ASSERT_EQ(tvr.size(), 10u);
  const int byte5 = std::stoi(tvr.substr(8, 2), nullptr, 16);
  EXPECT_EQ(byte5 & 0x04, 0x04) << "relay resistance time limits exceeded";
  EXPECT_EQ(byte5 & 0x02, 0x02) << "relay resistance performed";
  // Reading goes on: the records, then the cryptogram asked with the bit in the TVR it carries.
  EXPECT_EQ(tag(0x5A), "5413330089010136");
  const int sentByte5 = tvrByte5SentWithTheCryptogram(sent);
  ASSERT_NE(sentByte5, -1) << "no GENERATE AC";
  EXPECT_EQ(sentByte5 & 0x04, 0x04);
  // The terminal's denial code names the bit: the cryptogram asked is an AAC, the outcome declined.
  EXPECT_EQ(firstGenerateAcP1(sent), "00");
  EXPECT_EQ(status, (std::array<uint8_t, 2>{PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE}));
  EXPECT_EQ(tag(0xDF8129).substr(0, 2), "60");
}

TEST_F(PayPassRelayTimingE2e, CardWhoseMinimumIsAboveTheGracePeriodIsAccepted) {
  // Minimum 10 ms (above the 2 ms grace period), maximum 6.5 s; the card takes 30 ms, so the
  // measured time (at least 30 ms less the expected transmission times of 3.6 ms) is above
  // 10 ms - 2 ms however fast the machine is.
  const std::string card = cardWithTiming("0064", "FFFF", 30);
  ASSERT_FALSE(card.empty());
  configure();
  const std::vector<uint8_t> accuracy = fromHex(tlvHex("DF8136", "FFFF"));
  ASSERT_EQ(kernel().terminalParamSetTlv(accuracy.data(), static_cast<int>(accuracy.size())), 0);
  tap(card);
  unlink(card.c_str());
  const e2e::Status status = pass();

  const std::vector<Exchange> sent = exchanges();
  EXPECT_EQ(relayExchanges(sent), 1);
  EXPECT_NE(status, (std::array<uint8_t, 2>{PROCESS_STATUS_ERROR, ERR_GPO_FAILED}));
  const std::string tvr = tag(0x95);
  ASSERT_EQ(tvr.size(), 10u);
  const int byte5 = std::stoi(tvr.substr(8, 2), nullptr, 16);
  EXPECT_EQ(byte5 & 0x0E, 0x02) << "performed, within the time limits and the thresholds";
  EXPECT_EQ(tag(0x5A), "5413330089010136");
  EXPECT_NE(tvrByte5SentWithTheCryptogram(sent), -1) << "no GENERATE AC";
  // Nothing declines it: a TC asked and given, approved offline.
  EXPECT_EQ(firstGenerateAcP1(sent), "40");
  EXPECT_EQ(status, (std::array<uint8_t, 2>{PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE}));
  EXPECT_EQ(tag(0xDF8129).substr(0, 2), "10");
}

}  // namespace
