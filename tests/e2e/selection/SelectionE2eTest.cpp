// Application selection end to end: libChipKernel.so loaded as a bridge loads it, a virtual card in
// the stand-in reader, and the application's side of the candidate-list pause through the exports.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "e2e/support/KernelExports.h"
#include "e2e/support/KernelRecorder.h"
#include "e2e/support/KernelSoTest.h"
#include "e2e/support/SimExchanges.h"
#include "store/EmvConstants.h"
#include "support/HexText.h"
#include "tolvexan_sim.h"

namespace {

using e2e::KernelRecorder;
using testsupport::fromHex;

constexpr std::chrono::seconds kWait(5);

e2e::KernelExports& kernel() { return e2e::loadedKernel(e2e::Signals::Off); }

std::string profile(const char* name) { return std::string(SELECTION_PROFILES) + "/" + name; }

class SelectionE2e : public e2e::KernelSoTest {
 protected:
  SelectionE2e() : e2e::KernelSoTest(e2e::Signals::Off) {}

  static bool waitForCardEvent(int event) { return KernelRecorder::instance().waitForCardEvent(event, kWait); }

  // One emv_process_next and the status record it brings.
  static e2e::Status pass() { return KernelRecorder::instance().pass(kernel().processNext, kWait); }

  void startTransaction(uint8_t kernelType) {
    kernel().transInitialize();
    ASSERT_EQ(kernel().setKernelType(kernelType), 0);
    kernel().setTransType(0x00);
    kernel().setTransAmount(reinterpret_cast<const uint8_t*>("1000"));
    tvx_sim_record_clear();
  }

  static std::vector<std::string> commands() { return e2e::recordedCommands(e2e::Transmit::Any); }

  static std::string tag(int tagNumber) { return kernel().tagHex(tagNumber, 64); }

  static std::string candidateList() {
    uint8_t list[256];
    const int count = kernel().getCandidateList(list, sizeof list);
    std::string text = std::to_string(count) + ":";
    int pos = 0;
    for (int i = 0; i < count && pos < static_cast<int>(sizeof list); ++i) {
      const int n = list[pos++];
      text += "[" + std::string(reinterpret_cast<const char*>(list + pos), static_cast<size_t>(n)) + "]";
      pos += n;
    }
    return text;
  }

  static void addAid(bool contactless, const std::string& aid) {
    const std::vector<uint8_t> tlv = fromHex(testsupport::tlvHex("9F06", aid));
    const int result = contactless ? kernel().contactlessAidAdd(tlv.data(), static_cast<int>(tlv.size()))
                                   : kernel().aidAdd(tlv.data(), static_cast<int>(tlv.size()));
    ASSERT_EQ(result, 0);
  }
};

// Two candidates from the PSE of a T=0 card: the pause, the list as the application shows it, the
// application's choice of the second, and its final selection.
TEST_F(SelectionE2e, ContactPseChoiceByTheApplication) {
  kernel().aidClear();
  kernel().contactlessAidClear();
  addAid(false, "A0000000031010");
  addAid(false, "A0000000041010");
  ASSERT_EQ(tvx_sim_contact_insert(0, profile("two-apps-pse-t0.json").c_str()), 0) << tvx_sim_last_error();
  ASSERT_EQ(kernel().openReader(1), 0);
  ASSERT_TRUE(waitForCardEvent(CARD_INSERTED));
  startTransaction(KERNEL_TYPE_CONTACT);

  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST}));
  EXPECT_EQ(commands(), (std::vector<std::string>{"00A404000E315041592E5359532E4444463031", "00C0000017",
                                                  "00B2010C00", "00B2010C36", "00B2020C00"}));
  // By priority: MC (01) then the application with the preferred name (02).
  EXPECT_EQ(candidateList(), "2:[MC][VISA CREDIT]");

  tvx_sim_record_clear();
  ASSERT_EQ(kernel().setCandidateListResult(1), 1);
  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_CONTINUE, EMV_APP_SELECTED}));
  EXPECT_EQ(commands(), (std::vector<std::string>{"00A4040007A0000000031010", "00C0000028"}));
  EXPECT_EQ(tag(0x84), "A0000000031010");
  EXPECT_EQ(tag(0x4F), "A0000000031010");
  EXPECT_EQ(tag(0x9F12), "5649534120435245444954");
  EXPECT_EQ(tag(0x9F39), "05");
}

// One candidate that asks for the cardholder's confirmation pauses even alone (T=1, list of AIDs).
TEST_F(SelectionE2e, ContactSingleCandidateWithConfirmation) {
  kernel().aidClear();
  kernel().contactlessAidClear();
  addAid(false, "A0000000031010");
  ASSERT_EQ(tvx_sim_contact_insert(0, profile("one-app-confirm-t1.json").c_str()), 0) << tvx_sim_last_error();
  ASSERT_EQ(kernel().openReader(1), 0);
  ASSERT_TRUE(waitForCardEvent(CARD_INSERTED));
  startTransaction(KERNEL_TYPE_CONTACT);

  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST}));
  EXPECT_EQ(commands(), (std::vector<std::string>{"00A404000E315041592E5359532E444446303100",
                                                  "00A4040007A000000003101000"}));
  EXPECT_EQ(candidateList(), "1:[VISA]");
  tvx_sim_record_clear();
  ASSERT_EQ(kernel().setCandidateListResult(0), 1);
  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_CONTINUE, EMV_APP_SELECTED}));
  EXPECT_EQ(commands(), (std::vector<std::string>{"00A4040007A000000003101000"}));
}

// A contactless card: the PPSE gives two candidates and the first by priority is selected at once;
// on the contactless road initiation follows in the same pass, so selection's part is the commands
// up to GET PROCESSING OPTIONS and the data objects of the selected application.
TEST_F(SelectionE2e, ContactlessPpseSelectsTheFirstByPriority) {
  kernel().aidClear();
  kernel().contactlessAidClear();
  addAid(true, "A0000009991010");
  addAid(true, "A0000009992020");
  ASSERT_EQ(kernel().openReader(2), 0);
  ASSERT_EQ(tvx_sim_contactless_tap(profile("ppse-two-apps.json").c_str()), 0) << tvx_sim_last_error();
  ASSERT_TRUE(waitForCardEvent(CARD_INSERTED));
  startTransaction(KERNEL_TYPE_CONTACTLESS);

  pass();
  const std::vector<std::string> sent = commands();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 2),
            (std::vector<std::string>{"00A404000E325041592E5359532E444446303100", "00A4040007A000000999202000"}));
  EXPECT_EQ(sent[2].substr(0, 4), "80A8");  // initiation took over the selected application
  EXPECT_EQ(tag(0x84), "A0000009992020");
  EXPECT_EQ(tag(0x9F4D), "0B0A");
  EXPECT_EQ(tag(0x9F39), "07");
}

}  // namespace
