// Contactless payWave transactions end to end: libChipKernel.so loaded as a bridge loads it, the
// virtual fDDA card tapped on the stand-in contactless reader, and the reader limits of the
// contactless AID entry or of the dynamic reader limits deciding the TTQ that the card receives in
// GET PROCESSING OPTIONS. The TTQ values are derived by hand: byte 1 20 (qVSDC), byte 2 0x80 online
// cryptogram required, 0x40 CVM required, 0x20 as payWave sends it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/support/KernelExports.h"
#include "e2e/support/KernelRecorder.h"
#include "e2e/support/KernelSoTest.h"
#include "e2e/support/SimExchanges.h"
#include "store/EmvConstants.h"
#include "support/HexText.h"
#include "support/ParamName.h"
#include "tolvexan_sim.h"
#include "vcard/Card.h"

namespace {

using Bytes = std::vector<uint8_t>;
using e2e::KernelRecorder;
using testsupport::caseName;
using testsupport::fromHex;
using testsupport::toHex;

constexpr std::chrono::seconds kWait(5);

e2e::KernelExports& kernel() { return e2e::loadedKernel(e2e::Signals::Off); }

constexpr char kProgramId[] = "0102030405";

constexpr char kFirstAid[] = "A0000000031010";
constexpr char kSecondAid[] = "A0000000032010";

// The bundled fDDA card, with an Application Program ID (9F5A) in its FCI when asked, written to a
// file of this test's own. With a second application: a copy of the first under kSecondAid, of
// lower priority and without a program id (same records and keys, so the same signatures).
std::string cardProfile(bool withProgramId, bool secondApplication = false) {
  std::ifstream in(std::string(VCARD_PROFILE_DIR) + "/contactless-ppse-fdda.json");
  // Kept in file order: the card writes its data objects in the order given, and its certificates
  // sign them so.
  nlohmann::ordered_json profile = nlohmann::ordered_json::parse(in);
  if (secondApplication) {
    nlohmann::ordered_json second = profile["applications"][0];
    second["aid"] = kSecondAid;
    second["fci"]["87"] = "02";
    second["directoryEntry"]["87"] = "02";
    profile["applications"].push_back(second);
  }
  if (withProgramId) profile["applications"][0]["fci"]["BF0C"] = {{"9F5A", kProgramId}};
  char pattern[] = "/tmp/ctls-e2e-XXXXXX";
  const int fd = mkstemp(pattern);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  std::ofstream(pattern) << profile.dump(2);
  return pattern;
}

Bytes tlv(const std::string& tag, const std::string& valueHex) { return fromHex(testsupport::tlvHex(tag, valueHex)); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One DRL entry of the interface record: present, program id (16), its length, status check, zero
// check, then the three limits each behind its enable byte.
std::string drlEntry(const char* programId, const char* limit, const char* floor, const char* cvm) {
  std::string id = programId;
  const uint8_t idLength = static_cast<uint8_t>(id.size() / 2);
  id.append(32 - id.size(), '0');
  return std::string("01") + id + toHex(&idLength, 1) + "0000" + "01" + limit + "01" + floor + "01" + cvm;
}

class ContactlessE2e : public e2e::KernelSoTest {
 protected:
  ContactlessE2e() : e2e::KernelSoTest(e2e::Signals::Off) {}
  void TearDown() override {
    e2e::KernelSoTest::TearDown();
    if (!profile_.empty()) std::remove(profile_.c_str());
  }

  // The terminal: qVSDC reader (TTQ byte 1 20) without consumer device CVM, the payWave AID with contactless limit 100.00,
  // floor limit 50.00 and CVM required limit 30.00, the card's authority key.
  void configure(bool withProgramId, const std::string& drl, bool secondApplication = false) {
    const Bytes terminal = concat({tlv("9F66", "20"), tlv("9F33", "E0F8C8"), tlv("9F35", "22"), tlv("9F1A", "0840"),
                                   tlv("5F2A", "0840"), tlv("5F36", "02"), tlv("9F40", "6000F0A001"), tlv("EF04", "00")});
    ASSERT_EQ(kernel().terminalParamSetTlv(terminal.data(), static_cast<int>(terminal.size())), 0);
    const Bytes drlRecord = fromHex(drl.empty() ? "00" : "01" + drl);
    ASSERT_EQ(kernel().setDrl(drlRecord.data(), static_cast<unsigned>(drlRecord.size())), 0);
    kernel().contactlessAidClear();
    for (const char* aidName : {kFirstAid, kSecondAid}) {
      if (aidName == kSecondAid && !secondApplication) break;
      const Bytes aid = concat({tlv("9F06", aidName), tlv("DF01", "00"), tlv("9F09", "0096"),
                                tlv("DF20", "000000010000"), tlv("DF19", "000000005000"), tlv("DF21", "000000003000"),
                                tlv("DF11", "DC4000A800"), tlv("DF12", "DC4004F800"), tlv("DF13", "0010000000")});
      ASSERT_EQ(kernel().contactlessAidAdd(aid.data(), static_cast<int>(aid.size())), 0);
    }

    profile_ = cardProfile(withProgramId, secondApplication);
    kernel().capkClear();
    std::vector<Bytes> keys;
    std::string error;
    ASSERT_TRUE(vcard::loadProfileCaKeys(profile_, keys, error)) << error;
    for (const Bytes& key : keys) ASSERT_EQ(kernel().capkAdd(key.data(), static_cast<int>(key.size())), 0);
  }

  void tap(const char* amount) {
    ASSERT_EQ(kernel().openReader(2), 0);
    ASSERT_EQ(tvx_sim_contactless_tap(profile_.c_str()), 0) << tvx_sim_last_error();
    ASSERT_TRUE(KernelRecorder::instance().waitForCardEvent(CARD_INSERTED, kWait));
    kernel().transInitialize();
    ASSERT_EQ(kernel().setKernelType(KERNEL_TYPE_CONTACTLESS), 0);
    kernel().setTransType(0x00);
    kernel().setTransAmount(reinterpret_cast<const uint8_t*>(amount));
    const Bytes date = fromHex("260615");
    ASSERT_EQ(kernel().setTagData(0x9A, date.data(), static_cast<int>(date.size())), 3);
    const Bytes time = fromHex("120000");
    ASSERT_EQ(kernel().setTagData(0x9F21, time.data(), static_cast<int>(time.size())), 3);
    tvx_sim_record_clear();
  }

  // emv_process_next until the transaction ends or pauses for the application; the last record.
  std::array<uint8_t, 2> run() {
    std::array<uint8_t, 2> last{0xFF, 0xFF};
    for (int pass = 0; pass < 20; ++pass) {
      const size_t before = KernelRecorder::instance().recordCount();
      EXPECT_EQ(kernel().processNext(), 0);
      if (!KernelRecorder::instance().waitForRecordAfter(before, kWait, &last)) {
        ADD_FAILURE() << "no status record";
        return last;
      }
      const bool paused = last[1] == EMV_ONLINE_ENC_PIN || last[1] == EMV_PROCESS_ONLINE ||
                          last[1] == EMV_CANDIDATE_LIST || last[1] == EMV_PIN_BYPASS_CONFIRM ||
                          last[1] == EMV_ID_CHECK;
      if (last[0] != PROCESS_STATUS_CONTINUE || paused) return last;
    }
    ADD_FAILURE() << "the transaction did not end";
    return last;
  }

  static std::vector<std::string> commands() { return e2e::recordedCommands(e2e::Transmit::Contactless); }

  // The TTQ of the GET PROCESSING OPTIONS command (first in the card's PDOL), "" without a GPO.
  static std::string ttqSentToCard() {
    for (const std::string& c : commands()) {
      if (c.rfind("80A8", 0) == 0 && c.size() >= 22) return c.substr(14, 8);
    }
    return "";
  }

  static std::string tag(int tagNumber) { return kernel().tagHex(tagNumber, 64); }

  std::string profile_;
};

struct Case {
  const char* name;
  bool programId;    // the card gives 9F5A
  std::string drl;   // DRL entries, "" none
  const char* amount;
  std::string ttq;   // sent in GPO; "" when the card is refused before GPO
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ContactlessLimits : public ContactlessE2e, public ::testing::WithParamInterface<Case> {};

std::vector<Case> limitCases() {
  const std::string matching = drlEntry(kProgramId, "000000020000", "000000002000", "000000015000");
  const std::string other = drlEntry("0A0B0C", "000000000100", "000000000100", "000000000100");
  return {
      {"below every limit", false, "", "1000", "20200000"},
      {"at the CVM required limit", false, "", "3000", "20600000"},
      {"over the floor limit", false, "", "5001", "20E00000"},
      {"at the contactless limit", false, "", "10000", ""},
      {"DRL entry of the card's program id", true, matching, "10000", "20800000"},
      {"DRL at its own CVM limit", true, matching, "15000", "20C00000"},
      {"DRL at its own contactless limit", true, matching, "20000", ""},
      {"DRL entry of another program id", true, other, "1000", "20200000"},
      // The DRL limits compare the whole amount: neither 2^32 + 1.00 (1.00 when taken modulo 2^32)
      // nor 30,000,000.00 (negative in 32 signed bits) passes for an amount under 200.00.
      {"DRL amount above four bytes", true, matching, "4294967396", ""},
      {"DRL amount above 31 bits", true, matching, "3000000000", ""},
  };
}

TEST_P(ContactlessLimits, TtqSentToTheCard) {
  const Case& c = GetParam();
  configure(c.programId, c.drl);
  tap(c.amount);
  const std::array<uint8_t, 2> end = run();
  EXPECT_EQ(ttqSentToCard(), c.ttq);
  if (c.ttq.empty()) {
    EXPECT_EQ(end[0], PROCESS_STATUS_ERROR);
    EXPECT_EQ(end[1], ERR_CONTACTLESS_TERMINATED);
  } else {
    EXPECT_EQ(tag(0x9F66), c.ttq);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactlessLimits, ::testing::ValuesIn(limitCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return caseName(info.param.name); });

// A purchase under every limit runs to the card's offline approval; the transaction was not in
// mag-stripe mode, so no pseudo track is built for it.
TEST_F(ContactlessE2e, PurchaseBelowTheLimitsIsApprovedOffline) {
  configure(false, "");
  tap("1000");
  const std::array<uint8_t, 2> end = run();
  EXPECT_EQ(end[0], PROCESS_STATUS_COMPLETE);
  EXPECT_EQ(end[1], COMPLETE_APPROVE_OFFLINE);
  uint8_t track[64];
  EXPECT_EQ(kernel().pseudoTrack2(track, sizeof track), -1);
}

// With the kernel attribute that turns every PPSE failure into a fall-back to the list of AIDs
// (second byte 0x80), a PPSE SELECT that times out ends the directory method: the list of AIDs
// selects the application and the purchase is approved offline.
TEST_F(ContactlessE2e, PpseSelectTimeOutFallsBackToTheListOfAids) {
  const uint8_t fallBack[2] = {0x60, 0x80};
  ASSERT_EQ(kernel().setKernelAttr(fallBack, 2), 0);
  configure(false, "");
  tap("1000");
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACTLESS_TRANSMIT, 1, TVX_SIM_RESULT_TIMEOUT), 0);
  const std::array<uint8_t, 2> end = run();
  const uint8_t usual[2] = {0x60, 0x00};
  kernel().setKernelAttr(usual, 2);
  EXPECT_EQ(end[0], PROCESS_STATUS_COMPLETE);
  EXPECT_EQ(end[1], COMPLETE_APPROVE_OFFLINE);
  const std::vector<std::string> sent = commands();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].substr(0, 10), "00A404000E");  // the PPSE, timed out
  EXPECT_EQ(sent[1].substr(0, 24), std::string("00A4040007") + kFirstAid);
  EXPECT_EQ(ttqSentToCard(), "20200000");
}

// Two payWave applications; a DRL entry matches the first one's program id, whose DRL contactless
// limit refuses the amount. The second has no program id: its own reader limits (those of its AID
// entry: contactless 100.00, floor 50.00, CVM 30.00) decide, and its GPO carries the TTQ of its own
// pre-processing, not that of the first candidate's DRL.
struct SecondCandidateCase {
  const char* name;
  const char* drlLimit;  // the DRL entry's contactless limit
  const char* amount;
  std::string ttq;       // in the second application's GPO; "" when it is refused too
  int status;
  int info;
};

void PrintTo(const SecondCandidateCase& c, std::ostream* os) { *os << c.name; }

class SecondCandidateLimits : public ContactlessE2e, public ::testing::WithParamInterface<SecondCandidateCase> {};

TEST_P(SecondCandidateLimits, AreItsOwn) {
  const SecondCandidateCase& c = GetParam();
  configure(true, drlEntry(kProgramId, c.drlLimit, "000000002000", "000000015000"), true);
  tap(c.amount);
  const std::array<uint8_t, 2> end = run();
  EXPECT_EQ(end[0], c.status);
  EXPECT_EQ(end[1], c.info);
  EXPECT_EQ(ttqSentToCard(), c.ttq);
  // The first application was selected and refused before any GPO; the second was selected next.
  std::vector<std::string> selects;
  for (const std::string& command : commands()) {
    if (command.rfind("00A40400", 0) == 0) selects.push_back(command.substr(10, 14));
  }
  ASSERT_GE(selects.size(), 3u);
  EXPECT_EQ(selects[1], kFirstAid);
  EXPECT_EQ(selects[2], kSecondAid);
}

const SecondCandidateCase kSecondCandidateCases[] = {
    {"over the second's contactless limit", "000000012000", "15000", "", PROCESS_STATUS_ERROR,
     ERR_CONTACTLESS_TERMINATED},
    {"under every limit of the second", "000000001000", "2000", "20200000", PROCESS_STATUS_COMPLETE,
     COMPLETE_APPROVE_OFFLINE},
    {"over the second's CVM limit", "000000001000", "4000", "20600000", PROCESS_STATUS_COMPLETE,
     COMPLETE_APPROVE_OFFLINE},
};

INSTANTIATE_TEST_SUITE_P(Cases, SecondCandidateLimits, ::testing::ValuesIn(kSecondCandidateCases),
                         [](const ::testing::TestParamInfo<SecondCandidateCase>& info) {
                           return caseName(info.param.name);
                         });

}  // namespace
