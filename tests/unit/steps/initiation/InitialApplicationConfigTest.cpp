// The kernel choice by the AID's RID and the application configuration from the terminal's AID
// entry and defaults.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "InitialApplicationTestRig.h"
#include "steps/selection/AppConfig.h"
#include "store/TLVFORMAT.h"

namespace {

using inittest::fromHex;
using inittest::StepRig;
using inittest::toHex;

// The default index of -1 leaves refreshAppConfig to search the list by AID; zero or more names an
// entry directly. The record starts zeroed, so only the AID and its present flag are set.
CandidateApp candidate(const std::string& aid, int aidListIndex = -1) {
  CandidateApp c{};
  c.aidListIndex = aidListIndex;
  const inittest::Bytes bytes = fromHex(aid);
  c.record.aidPresent = 1;
  c.record.aidLength = static_cast<uint8_t>(bytes.size());
  std::memcpy(c.record.aid, bytes.data(), bytes.size());
  return c;
}

// Appends a zeroed entry, so its present flags are off until the test sets them, and returns a
// reference into the list itself. Fields set through it afterwards are what refreshAppConfig
// reads.
AidParamEntry& addEntry(AidParamList& list, const std::string& aid) {
  AidParamEntry& entry = list.entries[list.count++];
  entry = AidParamEntry{};
  const inittest::Bytes bytes = fromHex(aid);
  entry.aidLength = static_cast<uint8_t>(bytes.size());
  std::memcpy(entry.aid, bytes.data(), bytes.size());
  return entry;
}

std::string hex(const uint8_t* bytes, size_t n) { return toHex(bytes, n); }

// ---- kernel choice ---------------------------------------------------------------------------

TEST(KernelChoice, ContactlessRidsPickTheirKernel) {
  struct Case {
    const char* aid;
    int kernelId;
    int dpasMode;  // -1 not set by the RID
    int path;
  };
  // A0000001524010 and A0000003241010 both lead to K6_DPAS but differ in mode and path, so the RID
  // decides more than the kernel number.
  const Case cases[] = {
      {"A0000000041010", K2_MC, -1, PBOC_PATH},   {"B0123456781010", K2_MC, -1, PBOC_PATH},
      {"A0000000031010", K3_VISA, -1, PBOC_PATH}, {"A0000099991010", K3_VISA, -1, PBOC_PATH},
      {"A0000000991010", K3_VISA, -1, PBOC_PATH}, {"A00000002501", K4_AE, -1, PBOC_PATH},
      {"A0000000651010", K5_JCB, -1, PBOC_PATH},  {"A0000001524010", K6_DPAS, 1, PBOC_PATH},
      {"A0000003241010", K6_DPAS, 0, MSD_PATH},   {"B0000003241010", K6_DPAS, 0, MSD_PATH},
      {"A000000333010102", K7_CUP, -1, PBOC_PATH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aid);
    StepRig rig;
    rig.data().kernalType = KERNEL_TYPE_CONTACTLESS;
    // No row expects mode 7 as a result of the RID, so finding 7 afterwards proves that the mode
    // was left alone. Rows with -1 rely on this.
    rig.data().dpasMode = 7;
    rig.data().dpasSelected = 0;
    EXPECT_EQ(determineKernelId(&rig.data(), candidate(c.aid).record), c.kernelId);
    EXPECT_EQ(rig.data().kernelID, c.kernelId);
    EXPECT_EQ(TLVFORMAT::KernelId, c.kernelId);
    EXPECT_EQ(rig.data().dpasMode, c.dpasMode < 0 ? 7 : c.dpasMode);
    EXPECT_EQ(rig.data().dpasSelected, c.dpasMode == 1 ? 1 : 0);
    EXPECT_EQ(rig.data().pbocProcessPath, c.path);
  }
}

// In the contact half the AID is one that picks K2_MC in the contactless table, so keeping K4_AE
// shows that the interface, not an unknown RID, stops the choice.
TEST(KernelChoice, UnknownRidKeepsTheKernelAndContactNeverChangesIt) {
  StepRig rig;
  rig.data().kernalType = KERNEL_TYPE_CONTACTLESS;
  rig.data().kernelID = K3_VISA;
  EXPECT_EQ(determineKernelId(&rig.data(), candidate("A0000009991010").record), K3_VISA);

  rig.data().kernalType = KERNEL_TYPE_CONTACT;
  rig.data().kernelID = K4_AE;
  // The dictionary's kernel id is shared by the whole process, not held in the rig. Zeroing it
  // first makes sure the K4_AE read back below was written by this call.
  setTlvKernelId(0);
  EXPECT_EQ(determineKernelId(&rig.data(), candidate("A0000000041010").record), K4_AE);
  EXPECT_EQ(TLVFORMAT::KernelId, K4_AE);  // the dictionary follows the kernel in force
}

// No amount is set, so the call itself has to supply zeros: six bytes for the numeric amounts and
// four for the binary 81. The qualifiers go from ttq into 9F66, where the fourth byte comes out as
// 80.
TEST(KernelChoice, QpbocSetsTheQualifiersAndZeroAmounts) {
  StepRig rig;
  rig.data().kernalType = KERNEL_TYPE_CONTACTLESS;
  rig.data().ttq[0] = 0x26;
  rig.data().ttq[1] = 0x00;
  EXPECT_EQ(determineKernelId(&rig.data(), candidate("A000000333010102").record), K7_CUP);
  EXPECT_EQ(rig.tag(TAG_9F66), "26000080");
  EXPECT_EQ(rig.tag(TAG_9F02), "000000000000");
  EXPECT_EQ(rig.tag(TAG_81), "00000000");
  EXPECT_EQ(rig.tag(TAG_9F03), "000000000000");
}

TEST(KernelChoice, ContactKeepsAnAmountAlreadySet) {
  StepRig rig;
  rig.data().kernalType = KERNEL_TYPE_CONTACT;
  rig.data().setAmountAuthorised(2500);
  EXPECT_EQ(determineKernelId(&rig.data(), candidate("A0000000031010").record), K0_CONTACT);
  EXPECT_EQ(rig.tag(TAG_9F02), "000000002500");
  EXPECT_EQ(rig.tag(TAG_9F03), "000000000000");
}

// ---- configuration ---------------------------------------------------------------------------

class Configuration : public ::testing::Test {
 protected:
  // Tests start on contact with an empty list. Setting selected to -1 lets them tell that no entry
  // was chosen from a choice of entry 0.
  void SetUp() override {
    rig_.data().kernalType = KERNEL_TYPE_CONTACT;
    std::memset(&rig_.data().aidList, 0, sizeof rig_.data().aidList);
    rig_.data().aidList.selected = -1;
  }
  EMVDataControl& data() { return rig_.data(); }
  StepRig rig_;
};

// An entry matches when the card's AID begins with the entry's. A0000000031010 fails entry 0 and
// begins with A000000003, so entry 1 is selected.
TEST_F(Configuration, EntryFoundByIndexOrByPrefix) {
  addEntry(data().aidList, "A0000000041010");
  AidParamEntry& visa = addEntry(data().aidList, "A000000003");
  visa.merchantCategoryCode[0] = 0x53;
  visa.merchantCategoryCode[1] = 0x11;

  EXPECT_EQ(refreshAppConfig(&data(), candidate("A0000000031010")), 1);
  EXPECT_EQ(data().aidList.selected, 1);
  EXPECT_EQ(rig_.tag(TAG_9F06), "A0000000031010");  // the card's AID, not the entry's
  EXPECT_EQ(rig_.tag(TAG_9F15), "5311");

  // An index is taken at its word: entry 0 is selected although its AID A0000000041010 does not
  // match the candidate.
  EXPECT_EQ(refreshAppConfig(&data(), candidate("A0000000031010", 0)), 1);
  EXPECT_EQ(data().aidList.selected, 0);
}

// The list has one entry, so index 1 is the first beyond it. After four failed calls selected
// still holds the -1 of SetUp, which shows that a failure leaves no choice behind.
TEST_F(Configuration, NoEntryForTheCandidate) {
  addEntry(data().aidList, "A0000000031010");
  EXPECT_EQ(refreshAppConfig(&data(), candidate("A00000000310")), 0);  // shorter than the entry
  EXPECT_EQ(refreshAppConfig(&data(), candidate("A0000000041010")), 0);
  // An index that names no entry of the list finds nothing (and reads nothing beyond the list).
  EXPECT_EQ(refreshAppConfig(&data(), candidate("A0000000031010", 1)), 0);
  EXPECT_EQ(refreshAppConfig(&data(), candidate("A0000000031010", 5000)), 0);
  EXPECT_EQ(data().aidList.selected, -1);
}

TEST_F(Configuration, ContactlessCandidatesUseTheContactlessList) {
  data().kernalType = KERNEL_TYPE_CONTACTLESS;
  data().bAppSelectedFromContactlessAidList = 1;
  std::memset(&data().contactlessAidList, 0, sizeof data().contactlessAidList);
  addEntry(data().aidList, "A0000000031010");
  // The matching entry stands in the contact list only, which must not be consulted while the
  // contactless flag is set.
  EXPECT_EQ(refreshAppConfig(&data(), candidate("A0000000031010")), 0);
  AidParamEntry& entry = addEntry(data().contactlessAidList, "A0000000031010");
  entry.kernelId = K3_VISA;
  EXPECT_EQ(refreshAppConfig(&data(), candidate("A0000000031010")), 1);
  EXPECT_EQ(data().contactlessAidList.selected, 0);
  EXPECT_EQ(data().kernelID, K3_VISA);  // from the entry while no RID decided one
}

// The terminal parameters begin with an online code the entry lacks. Its flag must be cleared, or
// the code of an earlier configuration would stay in force for this application.
TEST_F(Configuration, TerminalActionCodesComeFromTheEntryAlone) {
  TerminalParams& tp = data().termParams;
  tp.tacOnlinePresent = 1;
  std::memset(tp.tacOnline, 0xAA, 5);
  tp.tacDefaultPresent = 0;
  AidParamEntry& entry = addEntry(data().aidList, "A0000000031010");
  entry.tacDefaultPresent = 1;
  std::memcpy(entry.tacDefault, fromHex("DC4000A800").data(), 5);

  EXPECT_EQ(refreshAppConfig(&data(), candidate("A0000000031010")), 1);
  EXPECT_EQ(tp.tacOnlinePresent, 0);
  EXPECT_EQ(tp.tacDefaultPresent, 1);
  EXPECT_EQ(hex(tp.tacDefault, 5), "DC4000A800");
}

TEST_F(Configuration, ReaderLimitsFromEntryDefaultsOrFloorLimit) {
  struct Case {
    const char* name;
    int kernelId;
    bool entryFloor;
    bool terminalFloor;
    const char* floorLimit;
    int floorEnable;
  };
  // The contactless floor limit comes from the entry, else from the terminal default, else from
  // the entry's general floor limit. That one is binary, 0x2710 or 10000, and is rewritten as the
  // digits 000000010000. K4_AE does not take this last step and leaves the limit off.
  const Case cases[] = {
      {"from the floor limit", K3_VISA, false, false, "000000010000", 1},
      {"not for ExpressPay", K4_AE, false, false, "000000000000", 0},
      {"terminal default", K3_VISA, false, true, "000000005000", 1},
      {"entry", K3_VISA, true, true, "000000003000", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepRig rig;
    EMVDataControl& d = rig.data();
    d.kernalType = KERNEL_TYPE_CONTACTLESS;
    d.kernelID = c.kernelId;
    setTlvKernelId(c.kernelId);
    std::memset(&d.aidList, 0, sizeof d.aidList);
    AidParamEntry& entry = addEntry(d.aidList, "A0000000031010");
    entry.floorLimitPresent = 1;
    std::memcpy(entry.floorLimit, fromHex("00002710").data(), 4);
    if (c.entryFloor) {
      entry.contactlessFloorLimitPresent = 1;
      std::memcpy(entry.contactlessFloorLimit, fromHex("000000003000").data(), 6);
    }
    if (c.terminalFloor) {
      d.termParams.defaultContactlessFloorLimitEnable = 1;
      std::memcpy(d.termParams.defaultContactlessFloorLimit, fromHex("000000005000").data(), 6);
    }
    d.setTransactionType(0x20);  // no pre-processing
    EXPECT_EQ(refreshAppConfig(&d, candidate("A0000000031010")), 1);
    EXPECT_EQ(hex(d.contactlessFloorLimit, 6), c.floorLimit);
    EXPECT_EQ(d.contactlessFloorLimitEnable, c.floorEnable);
    EXPECT_EQ(rig.tag(TAG_9F1B), "00002710");
    EXPECT_EQ(hex(d.cvmLimit, 6), "999999999999");  // no CVM limit anywhere
    EXPECT_EQ(d.contactLessLimitEnable, 0);
  }
}

// The entry comes first and the terminal parameters second: type 14 wins over 22, while merchant
// and currency come from the terminal. 9F1C and 9F1D hold old values beforehand and must be
// removed when no source supplies one, so that nothing of a previous application is kept.
TEST_F(Configuration, TerminalDataFallBackToTheTerminalParameters) {
  TerminalParams& tp = data().termParams;
  tp.merchantIdPresent = 1;
  tp.merchantIdLength = 15;
  std::memcpy(tp.merchantId, "MERCHANT0000042", 15);
  tp.transCurrencyCodePresent = 1;
  tp.transCurrencyCode[0] = 0x09;
  tp.transCurrencyCode[1] = 0x78;
  tp.terminalType = 0x22;
  rig_.setTag(TAG_9F1C, "3132333435363738");
  AidParamEntry& entry = addEntry(data().aidList, "A0000000031010");
  entry.terminalIdPresent = 0;
  entry.terminalTypePresent = 1;
  entry.terminalType = 0x14;
  entry.ifdSerialNumberLength = 0;
  rig_.setTag(TAG_9F1D, "0102");

  EXPECT_EQ(refreshAppConfig(&data(), candidate("A0000000031010")), 1);
  EXPECT_EQ(rig_.tag(TAG_9F16), "4D45524348414E5430303030303432");
  EXPECT_EQ(rig_.tag(TAG_9F1C), "absent");  // neither entry nor terminal has one
  EXPECT_EQ(rig_.tag(TAG_5F2A), "0978");
  EXPECT_EQ(rig_.tag(TAG_9F35), "14");
  EXPECT_EQ(rig_.tag(TAG_9F1D), "absent");
}

// The lengths 200 and 40 must stop the copy altogether, not shorten it: the DDOL keeps the
// terminal's 9F3704, and the merchant identifier, with no terminal value to fall back on, is
// absent.
TEST_F(Configuration, OverlongFieldsOfAnEntryAreNotCopied) {
  TerminalParams& tp = data().termParams;
  tp.defaultDdolLength = 3;
  std::memcpy(tp.defaultDdol, fromHex("9F3704").data(), 3);
  AidParamEntry& entry = addEntry(data().aidList, "A0000000031010");
  entry.defaultDdolLength = 200;  // more than the field holds
  entry.merchantIdPresent = 1;
  entry.merchantIdLength = 40;
  tp.merchantIdPresent = 0;

  EXPECT_EQ(refreshAppConfig(&data(), candidate("A0000000031010")), 1);
  EXPECT_EQ(tp.defaultDdolLength, 3);
  EXPECT_EQ(hex(tp.defaultDdol, 3), "9F3704");
  EXPECT_EQ(rig_.tag(TAG_9F16), "absent");
}

// Type 20 is a refund. Bit 80 of the second qualifier byte asks for an online cryptogram, and 9F66
// has to be written after it is set: 2600 becomes 2680.
TEST_F(Configuration, QpbocRefundSkipsThePreProcessing) {
  data().kernalType = KERNEL_TYPE_CONTACTLESS;
  data().kernelID = K7_CUP;
  setTlvKernelId(K7_CUP);
  data().ttq[0] = 0x26;
  data().ttq[1] = 0x00;
  addEntry(data().aidList, "A000000333010102");
  data().setTransactionType(0x20);

  EXPECT_EQ(refreshAppConfig(&data(), candidate("A000000333010102")), 1);
  EXPECT_EQ(data().ttq[1] & 0x80, 0x80);
  EXPECT_EQ(rig_.tag(TAG_9F66).substr(0, 4), "2680");
}

TEST_F(Configuration, PayPassAsksTheApplicationForEmptyLists) {
  data().kernalType = KERNEL_TYPE_CONTACTLESS;
  data().kernelID = K2_MC;
  setTlvKernelId(K2_MC);
  AidParamEntry& entry = addEntry(data().aidList, "A0000000041010");
  entry.c2KernelConfiguration = 0x20;
  entry.c2MagstripeAppVersion[0] = 0x00;
  entry.c2MagstripeAppVersion[1] = 0x01;
  // Present with length zero is the sign that the application must supply the list; an absent tag
  // is not asked for. The request holds the bare tags one after another, without lengths.
  rig_.setTag(TAG_DF8112, "");
  rig_.setTag(TAG_FF8102, "");
  rig_.setTag(TAG_FF8103, "");
  data().dataNeeded.clear();

  EXPECT_EQ(refreshAppConfig(&data(), candidate("A0000000041010")), 1);
  EXPECT_EQ(hex(data().dataNeeded.data, data().dataNeeded.size()), "DF8112FF8102FF8103");
  EXPECT_EQ(rig_.tag(TAG_FF8102), "absent");
  EXPECT_EQ(rig_.tag(TAG_FF8103), "absent");
  EXPECT_EQ(rig_.tag(TAG_9F34), "000000");
  EXPECT_EQ(rig_.tag(TAG_9F66), "absent");
  // For this kernel 9F6D carries the mag-stripe version; for K4_AE the same tag carries the reader
  // capabilities, so the kernel id decides what is written.
  EXPECT_EQ(rig_.tag(TAG_9F6D), "0001");
  EXPECT_EQ(data().c2KernelConfiguration, 0x20);
}

TEST_F(Configuration, PayPassTagsToReadBecomeTheList) {
  data().kernalType = KERNEL_TYPE_CONTACTLESS;
  data().kernelID = K2_MC;
  setTlvKernelId(K2_MC);
  addEntry(data().aidList, "A0000000041010");
  rig_.setTag(TAG_DF8112, "9F5D9F70");
  data().dataNeeded.clear();

  EXPECT_EQ(refreshAppConfig(&data(), candidate("A0000000041010")), 1);
  EXPECT_EQ(data().dataNeeded.size(), 0u);
  EXPECT_EQ(data().tagsToReadYet.length, 4);
  EXPECT_EQ(hex(data().tagsToReadYet.data, 4), "9F5D9F70");
}

TEST_F(Configuration, ExpressPayAsksForCvmAtTheLimit) {
  struct Case {
    uint32_t amount;
    const char* readerCapabilities;
    const char* enhanced;
  };
  // Entry: 9F6D C8, 9F6E D8 F0 FF 00; CVM limit 100.00.
  const Case cases[] = {{9999, "C0", "D8F08000"}, {10000, "C8", "D8F0C000"}};
  // The limit itself counts as reached: 9999 is below 10000 and clears bit 08 of C8, giving C0,
  // while 10000 keeps C8. In the third byte of 9F6E the entry's FF is replaced by 80 below the
  // limit and by C0 from it on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    StepRig rig;
    EMVDataControl& d = rig.data();
    d.kernalType = KERNEL_TYPE_CONTACTLESS;
    d.kernelID = K4_AE;
    setTlvKernelId(K4_AE);
    std::memset(&d.aidList, 0, sizeof d.aidList);
    AidParamEntry& entry = addEntry(d.aidList, "A00000002501");
    entry.c4ReaderCapabilities = 0xC8;
    std::memcpy(entry.c4EnhancedReaderCapabilities, fromHex("D8F0FF00").data(), 4);
    entry.cvmLimitPresent = 1;
    std::memcpy(entry.cvmLimit, fromHex("000000010000").data(), 6);
    d.setAmountAuthorised(c.amount);

    EXPECT_EQ(refreshAppConfig(&d, candidate("A00000002501")), 1);
    EXPECT_EQ(rig.tag(TAG_9F6D), c.readerCapabilities);
    EXPECT_EQ(rig.tag(TAG_9F6E), c.enhanced);
  }
}

// The flag stands for a comparison made before this step, which carries it over into the TVR. D1
// is filled first so that its removal can be seen.
TEST_F(Configuration, DpasOverTheFloorLimitMarksTheTvr) {
  data().kernalType = KERNEL_TYPE_CONTACTLESS;
  data().kernelID = K6_DPAS;
  setTlvKernelId(K6_DPAS);
  addEntry(data().aidList, "A0000001524010");
  data().floorLimitExceeded = 1;
  rig_.setTag(TAG_D1, "010203040506");

  EXPECT_EQ(refreshAppConfig(&data(), candidate("A0000001524010")), 1);
  EXPECT_EQ(data().testTagBits(TAG_95, TVR_FLOOR_LIMIT_EXCEEDED), TAG_BITS_ALL_SET);
  EXPECT_EQ(rig_.tag(TAG_D1), "absent");
}

}  // namespace
