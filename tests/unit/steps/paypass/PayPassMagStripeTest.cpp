// PayPass mag-stripe mode: the digits written into the discretionary data, the COMPUTE
// CRYPTOGRAPHIC CHECKSUM answer check, and the whole step over a scripted card with a pinned random
// source: the unpredictable number, the rebuilt track 2, the outcome and the ends.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RecordPayPassTestRig.h"
#include "support/ScopedKernelEnvironment.h"
#include "tolvexan_sim.h"

namespace {

using pptest::PayPassRig;

TEST(PayPassMagStripe, BuildTrackData) {
  struct Case {
    const char* name;
    std::string dd;
    const char* un;
    int nUN, nUN2;
    const char* cvc3;
    int natc;
    const char* punatc;
    const char* pcvc3;
    std::string expected;
  };
  const Case cases[] = {
      // CVC3 123 at positions 7-9, UN digits 4 3 2 1 at 12, 11, 10, 6, ATC 29 at 4 and 5 (the walk
      // from the left starts at bitmap bit 3 because 16 - 13 = 3), nUN2 at 13 (counted from 1).
      {"worked example", "0000000000000", "00001234", 4, 4, "007B", 2, "038E", "0070", "0002911232344"},
      {"an F at the end is not counted", "0000000000000F", "00001234", 4, 4, "007B", 2, "038E", "0070",
       "0002911232344F"},
      {"no ATC digits", "0000000000000", "00001234", 4, 9, "007B", 0, "038E", "0070", "0000011232349"},
      {"bitmaps longer than the data write inside it only", "000", "00001234", 4, 4, "FFFF", 0, "FFFF", "FFFF",
       "234"},
      // Track 1 of 50 characters under 48-bit bitmaps: every walk aligns the bitmap's last bit with the
      // last character. PUNATC bits for 44..47: UN 4 3 at 47, 46, ATC 29 at 44, 45; CVC3 3 2 at 49, 48;
      // nUN2 5 at 49.
      {"data longer than the bitmaps", std::string(50, '0'), "00001234", 2, 5, "007B", 2, "00000000003C",
       "000000000003", std::string(44, '0') + "293425"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    rig.setTag(TAG_9F36, "001D");
    std::string buffer = "<<" + c.dd + ">>";
    const inittest::Bytes un = inittest::fromHex(c.un), cvc3 = inittest::fromHex(c.cvc3),
                          punatc = inittest::fromHex(c.punatc), pcvc3 = inittest::fromHex(c.pcvc3);
    rig.read().c2BuildTrackData(&buffer[2], static_cast<int>(c.dd.size()), un.data(), c.nUN, c.nUN2, cvc3.data(),
                                c.natc, punatc.data(), static_cast<int>(punatc.size()), pcvc3.data(),
                                static_cast<int>(pcvc3.size()));
    EXPECT_EQ(buffer, "<<" + c.expected + ">>");
  }
}

TEST(PayPassMagStripe, CheckCccAnswer) {
  struct Case {
    const char* name;
    const char* answer;
    int result;
    const char* cvc3;  // 9F61 after the check
  };
  const Case cases[] = {
      {"accepted", "770D" "9F6102007B" "9F3602001D" "C10101", 0, "007B"},
      {"padding and unknown tags skipped", "7710" "00" "9F6102007B" "FF" "DF0B0101" "9F3602001D", 0, "007B"},
      {"9F61 twice", "770A" "9F6102007B" "9F61020001", 1, nullptr},
      {"not template 77", "700A" "9F6102007B" "9F3602001D", 1, "absent"},
      {"template length short of the answer", "7709" "9F6102007B" "9F3602001D", 1, "absent"},
      {"object past the end", "7707" "9F6102007B" "9F36", 1, nullptr},
      {"a tag of the FCI in the answer", "770A" "9F6102007B" "5F2D02656E", 1, nullptr},
      {"wrong length of a known tag", "7704" "9F360100", 1, "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    const inittest::Bytes answer = inittest::fromHex(c.answer);
    EXPECT_EQ(rig.read().c2CheckCCC(answer.data(), static_cast<int>(answer.size())), c.result);
    if (c.cvc3 != nullptr) {
      EXPECT_EQ(rig.tag(TAG_9F61), c.cvc3);
    }
  }
}

// Draws of the operating system's source: every byte D2, so each 16-bit draw is 0xD2D2 = 53970.
bool pinnedRandom(uint8_t* out, size_t n) {
  std::memset(out, 0xD2, n);
  return true;
}

class MagStripeMode : public ::testing::Test {
 protected:
  void SetUp() override { env_->osRandom = pinnedRandom; }

  // Track 2 5413330089010136 D 2512 101 and 13 discretionary digits, padded with F.
  void prepare(PayPassRig& rig) {
    rig.data().pbocProcessPath = MSD_PATH;
    rig.setTag(TAG_9F6B, "5413330089010136D25121010000000000000F");
    rig.setTag(TAG_9F66, "038E");
    rig.setTag(TAG_9F65, "0070");
    rig.setTag(TAG_9F67, "02");
    rig.data().mscvmcCvmRequired = 0x20;
    rig.data().mscvmcNoCvmRequired = 0x10;
    std::memcpy(rig.data().termParams.messageHoldTime, inittest::fromHex("000013").data(), 3);
  }
  std::string cccCommand(const PayPassRig& rig) const {
    for (const std::string& c : rig.commands()) {
      if (c.rfind("802A8E80", 0) == 0) return c;
    }
    return "";
  }

  ScopedKernelEnvironment env_;
};

TEST_F(MagStripeMode, OnlineWithTheRebuiltTrack) {
  struct Case {
    const char* name;
    const char* amount;
    const char* pos;  // DF4B in the answer
    const char* track2;
    const char* cvm;  // outcome byte 4
    bool receipt;
  };
  const Case cases[] = {
      {"below the CVM limit", "000000001000", "000000", "5413330089010136D2512101" "0002931239704F", "10", true},
      // DF4B byte 2 bit 0x10: nUN2 = (4 + 5) mod 10 = 9.
      {"above the CVM limit, on-device CVM done", "000000005000", "001000",
       "5413330089010136D2512101" "0002931239709F", "20", true},
  };
  // CVC3 123 at positions 7-9, the UN digits 0 7 9 3 (from the right) at 12, 11, 10 and 6, the
  // ATC 29 at 4 and 5, nUN2 at 13.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    ASSERT_TRUE(rig.present({{"802A8E80", std::string("7710" "9F6102007B" "9F3602001D" "DF4B03") + c.pos + "9000",
                              nullptr}}));
    prepare(rig);
    rig.setTag(TAG_9F02, c.amount);
    rig.read().c2MagstripeModeProcessing();
    // nUN = 6 - 2 = 4 random digits: the last four of 53970. The default UDOL asks for 9F6A only.
    EXPECT_EQ(rig.tag(TAG_9F6A), "00003970");
    EXPECT_EQ(cccCommand(rig), "802A8E8004" "00003970" "00");
    EXPECT_EQ(rig.tag(TAG_DF812B), inittest::toHex(reinterpret_cast<const uint8_t*>("0000000000000F"), 14));
    EXPECT_EQ(rig.tag(TAG_9F6B), c.track2);
    EXPECT_FALSE(rig.logged("5413330089010136")) << "the PAN is logged masked";
    EXPECT_FALSE(rig.logged(std::string(c.track2).substr(24, 13))) << "the discretionary data are not logged";
    EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
    EXPECT_EQ(rig.info(), EMV_PROCESS_ONLINE);
    ASSERT_EQ(rig.outcomes().size(), 1u);
    EXPECT_EQ(rig.outcomes()[0].outcome.substr(0, 2), "30");
    EXPECT_EQ(rig.outcomes()[0].outcome.substr(6, 2), c.cvm);
    EXPECT_EQ(rig.data().testTagBits(TAG_DF8129, 0x0408) == TAG_BITS_ALL_SET, c.receipt);
    EXPECT_EQ(rig.data().testTagBits(TAG_DF8129, 0x0420), TAG_BITS_ALL_SET);
    // The UI request after the answer: message 1E, status 04, no hold time.
    ASSERT_FALSE(rig.uiRequests().empty());
    EXPECT_EQ(rig.uiRequests()[0].substr(8, 10), "1E04000000");
    EXPECT_EQ(SmartCard::detachAllowed, 1);
    EXPECT_EQ(cccError.load(), 0);
  }
}

TEST_F(MagStripeMode, MissingOrInconsistentData) {
  struct Case {
    const char* name;
    const char* punatc;
    const char* natc;
    int info;
    const char* error;
  };
  const Case cases[] = {
      {"PUNATC 00FE with NATC 3 gives nUN 4", "00FE", "03", EMV_PROCESS_ONLINE, nullptr},
      {"PUNATC 000F with NATC 5: nUN below 0", "000F", "05", ERR_MAGSTRIPE_FAILED, "00060000001C"},
      {"PUNATC FFFF with NATC 0: nUN 16", "FFFF", "00", ERR_MAGSTRIPE_FAILED, "00060000001C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    ASSERT_TRUE(rig.present({{"802A8E80", "7710" "9F6102007B" "9F3602001D" "DF4B03000000" "9000", nullptr}}));
    prepare(rig);
    rig.setTag(TAG_9F66, c.punatc);
    rig.setTag(TAG_9F67, c.natc);
    rig.read().c2MagstripeModeProcessing();
    EXPECT_EQ(rig.info(), c.info);
    if (c.error != nullptr) {
      ASSERT_EQ(rig.outcomes().size(), 1u);
      EXPECT_EQ(rig.outcomes()[0].error, c.error);
      EXPECT_TRUE(cccCommand(rig).empty());
    } else {
      EXPECT_EQ(rig.tag(TAG_9F6A), "00003970");
    }
  }

  PayPassRig rig;
  ASSERT_TRUE(rig.present({}));
  prepare(rig);
  rig.data().removeTag(TAG_9F65);
  rig.read().c2MagstripeModeProcessing();
  EXPECT_EQ(rig.info(), ERR_READ_APP_DATA);
  ASSERT_EQ(rig.outcomes().size(), 1u);
  EXPECT_EQ(rig.outcomes()[0].error, "00010000001C");
}

// Track 1 is rebuilt too when the card has one: its own CVC3 (9F60) and bitmaps.
TEST_F(MagStripeMode, TrackOneIsRebuiltBesideTrackTwo) {
  const std::string head = "B5413330089010136^CARDHOLDER/TEST^2512101";
  const std::string track1 = head + "0000000000000";
  PayPassRig rig;
  ASSERT_TRUE(rig.present({{"802A8E80", "7715" "9F6102007B" "9F600201C8" "9F3602001D" "DF4B03000000" "9000", nullptr}}));
  prepare(rig);
  rig.setTag(TAG_56, inittest::toHex(reinterpret_cast<const uint8_t*>(track1.data()), track1.size()));
  rig.setTag(TAG_9F62, "000000000070");
  rig.setTag(TAG_9F63, "000000000F00");
  rig.setTag(TAG_9F64, "00");
  rig.read().c2MagstripeModeProcessing();
  ASSERT_EQ(rig.info(), EMV_PROCESS_ONLINE);
  // UN 3970 at positions 2-5, the last three digits of 456 at 7-9, nUN2 4 last.
  const std::string rebuilt = head + "0" "3970" "0" "456" "000" "4";
  EXPECT_EQ(rig.tag(TAG_56), inittest::toHex(reinterpret_cast<const uint8_t*>(rebuilt.data()), rebuilt.size()));
  EXPECT_EQ(rig.tag(TAG_DF812A), inittest::toHex(reinterpret_cast<const uint8_t*>("0000000000000"), 13));
  EXPECT_EQ(rig.tag(TAG_9F6B), "5413330089010136D2512101" "0002931239704F");

  // Without 9F60 in the answer the track cannot be rebuilt.
  PayPassRig missing;
  ASSERT_TRUE(missing.present({{"802A8E80", "7710" "9F6102007B" "9F3602001D" "DF4B03000000" "9000", nullptr}}));
  prepare(missing);
  missing.setTag(TAG_56, inittest::toHex(reinterpret_cast<const uint8_t*>(track1.data()), track1.size()));
  missing.setTag(TAG_9F62, "000000000070");
  missing.setTag(TAG_9F63, "000000000F00");
  missing.setTag(TAG_9F64, "00");
  missing.read().c2MagstripeModeProcessing();
  EXPECT_EQ(missing.info(), ERR_MAGSTRIPE_FAILED);
  ASSERT_EQ(missing.outcomes().size(), 1u);
  EXPECT_EQ(missing.outcomes()[0].error, "00010000001C");
}

// With on-device cardholder verification the POS information says whether the phone verified.
TEST_F(MagStripeMode, OnDeviceCardholderVerification) {
  struct Case {
    const char* name;
    const char* amount;
    const char* pos;  // DF4B, nullptr absent
    int info;
    const char* cvm;  // outcome byte 4
    bool receipt;
    const char* last;  // the last digit of the rebuilt track 2
  };
  const Case cases[] = {
      {"verified, above the CVM limit", "000000005000", "001000", EMV_PROCESS_ONLINE, "30", true, "9"},
      {"verified, below", "000000001000", "001000", EMV_PROCESS_ONLINE, "30", false, "9"},
      {"not verified, below", "000000001000", "000000", EMV_PROCESS_ONLINE, "00", false, "4"},
      {"not verified, above", "000000005000", "000000", ERR_MAGSTRIPE_FAILED, nullptr, false, nullptr},
      {"no POS information", "000000001000", nullptr, ERR_MAGSTRIPE_FAILED, nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    std::string answer = "9F6102007B" "9F3602001D";
    if (c.pos != nullptr) answer += std::string("DF4B03") + c.pos;
    const uint8_t length = static_cast<uint8_t>(answer.size() / 2);
    ASSERT_TRUE(rig.present({{"802A8E80", "77" + inittest::toHex(&length, 1) + answer + "9000", nullptr}}));
    prepare(rig);
    rig.setTag(TAG_82, "1A80");
    rig.setTag(TAG_9F7E, "01");
    rig.data().c2KernelConfiguration = 0x20;
    rig.setTag(TAG_9F02, c.amount);
    rig.read().c2MagstripeModeProcessing();
    EXPECT_EQ(rig.info(), c.info);
    // Above the CVM limit the kernel tells the card that on-device CVM is required.
    EXPECT_EQ(rig.tag(TAG_9F7E), std::string(c.amount) == "000000005000" ? "03" : "01");
    ASSERT_EQ(rig.outcomes().size(), 1u);
    if (c.cvm == nullptr) {
      EXPECT_EQ(rig.outcomes()[0].error.substr(2, 2), c.pos == nullptr ? "01" : "06");
      continue;
    }
    EXPECT_EQ(rig.outcomes()[0].outcome.substr(6, 2), c.cvm);
    EXPECT_EQ(rig.data().testTagBits(TAG_DF8129, 0x0408) == TAG_BITS_ALL_SET, c.receipt);
    EXPECT_EQ(rig.tag(TAG_9F6B).substr(36, 2), std::string(c.last) + "F");
  }
}

// Without a CVC3 the POS cardholder interaction information decides.
TEST_F(MagStripeMode, NoCvc3DecidedByThePosInformation) {
  struct Case {
    const char* pos;
    int status;
    int info;
    const char* message;  // DF8116 byte 1 of the last outcome
  };
  const Case cases[] = {
      {"000000", PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, "07"},
      {"000100", PROCESS_STATUS_ERROR, ERR_SEE_PHONE, "20"},
      {"000001", PROCESS_STATUS_ERROR, ERR_MAGSTRIPE_FAILED, "07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    PayPassRig rig;
    ASSERT_TRUE(rig.present({{"802A8E80", std::string("770B" "9F3602001D" "DF4B03") + c.pos + "9000", nullptr}}));
    prepare(rig);
    rig.read().c2MagstripeModeProcessing();
    EXPECT_EQ(rig.status(), c.status);
    EXPECT_EQ(rig.info(), c.info);
    ASSERT_EQ(rig.outcomes().size(), 1u);
    if (c.status == PROCESS_STATUS_COMPLETE) {
      EXPECT_EQ(rig.outcomes()[0].outcome.substr(0, 2), "20");
      EXPECT_EQ(rig.outcomes()[0].uiRequest.substr(0, 10), "0700000013");  // the message hold time
    } else {
      // The message went out as a UI request; the outcome asks for a restart at B.
      ASSERT_GE(rig.uiRequests().size(), 2u);
      EXPECT_EQ(rig.uiRequests().back().substr(8, 2), c.message);
      EXPECT_EQ(rig.outcomes()[0].outcome.substr(0, 4), "4010");
      EXPECT_EQ(rig.outcomes()[0].uiRequest.substr(2, 8), "02000000");
    }
  }
}

TEST_F(MagStripeMode, ChecksumRefusedOrNotAnswered) {
  struct Case {
    const char* name;
    std::string answer;
    int failure;  // driver result armed for the command, 0 none
    int info;
    const char* error;
  };
  const Case cases[] = {
      {"status word", "6985", 0, ERR_MAGSTRIPE_FAILED, "00030069851C"},
      {"answer rejected", "7005" "9F6102007B" "9000", 0, ERR_MAGSTRIPE_FAILED, "00040000001C"},
      {"ATC missing", "7705" "9F6102007B" "9000", 0, ERR_MAGSTRIPE_FAILED, "00010000001C"},
      {"no answer", "", TVX_SIM_RESULT_TIMEOUT, ERR_TRY_AGAIN, "010000000021"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    ASSERT_TRUE(rig.present({{"802A8E80", c.answer, nullptr}}));
    prepare(rig);
    if (c.failure != 0) {
      ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACTLESS_TRANSMIT, 1, c.failure), 0);
    }
    rig.read().c2MagstripeModeProcessing();
    EXPECT_EQ(rig.info(), c.info);
    ASSERT_EQ(rig.outcomes().size(), 1u);
    EXPECT_EQ(rig.outcomes()[0].error, c.error);
    // The checksum's back-off stays armed after a failure.
    EXPECT_EQ(SmartCard::cccPending.load(), 1);
    EXPECT_EQ(SmartCard::detachAllowed.load(), 0);
    SmartCard::cccPending = 0;
    cccError = 0;
    SmartCard::detachAllowed = 1;
  }
}

}  // namespace
