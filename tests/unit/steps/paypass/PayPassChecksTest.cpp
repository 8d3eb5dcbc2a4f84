// PayPass checks after reading: the wait for the Proceed To First Write flag through the data
// exchange, the contactless limit, the data storage identifier, the CDA data, the CVM limit and the
// balance read before GENERATE AC.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RecordPayPassTestRig.h"
#include "tolvexan_sim.h"

namespace {

using pptest::PayPassRig;
using Rule = PayPassRig::Rule;

// The limit is inclusive: 10000 against 10000 passes and 10001 does not. A limit of zero is a real
// limit and not "no limit", so even an amount of 1 is refused.
TEST(PayPassChecks, AmountAgainstTheContactlessLimit) {
  struct Case {
    const char* amount;
    const char* limit;
    int result;
  };
  const Case cases[] = {{"000000010000", "000000010000", 1}, {"000000010001", "000000010000", 0},
                        {"000000000001", "000000000000", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    PayPassRig rig;
    ASSERT_TRUE(rig.present({}));
    rig.setTag(TAG_9F02, c.amount);
    // The limit is stored like the value of 9F02, as 6 bytes holding 12 decimal digits, so the
    // copy takes exactly 6.
    std::memcpy(rig.data().contactlessLimit, inittest::fromHex(c.limit).data(), 6);
    // Starts at 0 so that the check below proves both sides: a passing amount sets it to 1, a
    // refused one leaves it alone.
    rig.card().stopDisabled = 0;
    EXPECT_EQ(rig.read().c2CheckAmountLimits(), c.result);
    EXPECT_EQ(rig.data().bWaitingPTFWF, 0);
    EXPECT_EQ(rig.card().stopDisabled, c.result);
    if (c.result == 0) {
      ASSERT_EQ(rig.outcomes().size(), 1u);
      // The snapshots are hex text, two characters to a byte: position 0 with length 4 is bytes 1
      // and 2, position 12 with length 2 is byte 7.
      EXPECT_EQ(rig.outcomes()[0].outcome.substr(0, 4), "5020");
      EXPECT_EQ(rig.outcomes()[0].outcome.substr(12, 2), "FF");
      EXPECT_EQ(rig.outcomes()[0].error.substr(0, 4), "0005");
      EXPECT_EQ(rig.info(), ERR_CONTACTLESS_TERMINATED);  // no candidate left
    } else {
      EXPECT_TRUE(rig.outcomes().empty());
    }
  }
}

// DF8110 empty asks the application; its answer decides. Absent: the amount check runs at once.
TEST(PayPassChecks, ProceedToFirstWriteFlag) {
  struct Case {
    const char* name;
    bool flagEmpty;
    int detResult;          // the application's answer result
    const char* detTlv;     // what it supplies
    int result;
    int info;               // when result is 0
    const char* error;      // DF8115 at the outcome, "" none
  };
  const Case cases[] = {
      {"flag absent", false, 0, "", 1, 0, ""},
      {"flag 01 answered", true, 0, "DF81100101", 1, 0, ""},
      {"flag 00 answered, nothing else to send", true, 0, "DF81100100", 0, ERR_READ_APP_DATA, "0000010000FF"},
      {"stop answered", true, -1, "", 0, ERR_READ_APP_DATA, "0000020000FF"},
      {"other negative answer", true, -2, "", 0, ERR_READ_APP_DATA, "0000010000FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    ASSERT_TRUE(rig.present({}));
    // Present but empty is what triggers the question. In the first case the tag stays absent, so
    // no exchange takes place.
    if (c.flagEmpty) rig.setTag(TAG_DF8110, "");
    const int detResult = c.detResult;
    const std::string detTlv = c.detTlv;
    // Plays the application. It must be installed before the call, because the question and the
    // answer both happen inside c2CheckAmountLimits.
    rig.onDataExchange = [detResult, detTlv](PayPassRig& r, const std::string&) { r.answer(detResult, detTlv); };
    EXPECT_EQ(rig.read().c2CheckAmountLimits(), c.result);
    EXPECT_EQ(rig.data().bWaitingPTFWF, 0);
    EXPECT_EQ(rig.dataExchanges().size(), c.flagEmpty ? 1u : 0u);
    if (c.flagEmpty) {
      // Nothing to send and one tag needed: FF8104 has length 00, then DF8106 has length 03 and
      // holds the tag DF8110.
      EXPECT_EQ(rig.dataExchanges()[0], "FF810400" "DF810603DF8110");
    }
    if (c.result == 0) {
      EXPECT_EQ(rig.info(), c.info);
      ASSERT_EQ(rig.outcomes().size(), 1u);
      // The info code is the same in the three failing cases, so the third error byte tells them
      // apart: 02 for the answer -1, 01 for the answer -2 and for a flag of 00.
      EXPECT_EQ(rig.outcomes()[0].error, c.error);
      EXPECT_EQ(rig.outcomes()[0].outcome.substr(0, 2), "40");
    }
  }
}

// While waiting in EMV mode, tags the application asks to read are fetched with GET DATA and sent.
TEST(PayPassChecks, TagsAskedWhileWaitingAreFetched) {
  PayPassRig rig;
  // The scripted card answers GET DATA for 9F70 with the object 9F70 01 01, followed by the status
  // word 9000.
  ASSERT_TRUE(rig.present({{"80CA9F70", "9F700101" "9000", nullptr}}));
  rig.setTag(TAG_DF8110, "");
  int answers = 0;
  // The counter is captured by reference so that it survives between calls. The first answer
  // supplies DF8112 with the one tag 9F70; each later one supplies the flag 01, which ends the
  // wait.
  rig.onDataExchange = [&answers](PayPassRig& r, const std::string&) {
    // First the tags to read; once their values came, the flag.
    r.answer(0, answers++ == 0 ? "DF8112029F70" : "DF81100101");
  };
  EXPECT_EQ(rig.read().c2CheckAmountLimits(), 1);
  ASSERT_EQ(rig.commands().size(), 1u);
  EXPECT_EQ(rig.commands()[0], "80CA9F7000");
  EXPECT_EQ(rig.tag(TAG_9F70), "01");
  ASSERT_GE(rig.dataExchanges().size(), 2u);
  // FF8104 has length 04: two tag bytes, one length byte and one value byte. The test searches
  // inside the second frame, so other objects may stand beside it.
  EXPECT_NE(rig.dataExchanges()[1].find("FF8104049F700101"), std::string::npos);
  EXPECT_EQ(rig.tagsToReadYet(), "");
}

TEST(PayPassChecks, AbsentAmountEndsTheTransaction) {
  PayPassRig rig;
  ASSERT_TRUE(rig.present({}));
  // The tag is removed, not emptied. The third error byte is then 03, which separates this end
  // from those of the unanswered or refused flag.
  rig.data().removeTag(TAG_9F02);
  EXPECT_EQ(rig.read().c2CheckAmountLimits(), 0);
  EXPECT_EQ(rig.info(), ERR_AMOUNT_MISSING);
  ASSERT_EQ(rig.outcomes().size(), 1u);
  EXPECT_EQ(rig.outcomes()[0].error, "0000030000FF");
}

// Gives a rig the card data that EMV mode insists on, so that a test fails only for what it
// changes afterwards. The two CVM capabilities differ (0x60 and 0x08), which lets the CVM limit
// test see which of them was taken.
class EmvModeChecks : public ::testing::Test {
 protected:
  void prepare(PayPassRig& rig) {
    rig.setTag(TAG_PAN, "5413330089010136");
    rig.setTag(TAG_ApplicationExpirationDate, "301231");
    rig.setTag(TAG_8C, "9F0206");
    rig.data().c2CvmCapabilityCvmRequired = 0x60;
    rig.data().c2CvmCapabilityNoCvmRequired = 0x08;
  }
};

// The data storage identifier must be the PAN (F padding moved to the front) and the PSN, padded to
// at least 8 bytes.
TEST_F(EmvModeChecks, DataStorageIdentifier) {
  struct Case {
    const char* name;
    const char* pan;
    const char* psn;  // nullptr absent
    const char* dsId;
    bool accepted;
  };
  // Worked values: an 8-byte PAN and PSN 01 make 9 bytes and need no padding. A 5-byte PAN and PSN
  // 02 make 6, so two 00 bytes go in front. 541333008909017F becomes 0541333008909017 before the
  // PSN 03 is added.
  const Case cases[] = {
      {"8-byte PAN with PSN 01", "5413330089010136", "01", "541333008901013601", true},
      {"5-byte PAN", "5413330089", "02", "000054133300" "8902", true},
      {"PAN padded with F", "541333008909017F", "03", "054133300890901703", true},
      {"no PSN counts as 00", "5413330089010136", nullptr, "541333008901013600", true},
      {"mismatch", "5413330089010136", "01", "541333008901013602", false},
      {"wrong length", "5413330089010136", "01", "00541333008901013601", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    ASSERT_TRUE(rig.present({}));
    prepare(rig);
    rig.setTag(TAG_PAN, c.pan);
    if (c.psn != nullptr) rig.setTag(TAG_5F34, c.psn);
    rig.setTag(TAG_9F5E, c.dsId);
    rig.data().c2IdsStatus = 0x80;
    rig.read().c2EMVModeProcessing();
    // The middle digits of a PAN longer than ten digits never reach the log.
    if (std::strlen(c.pan) > 10) {
      // For 5413330089010136 this looks for 008901, the part between the first six and the last
      // four digits. A PAN of ten digits has no such part, hence the length condition.
      EXPECT_FALSE(rig.logged(std::string(c.pan).substr(6, 6))) << "the PAN is logged masked";
    }
    if (c.accepted) {
      EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
      EXPECT_EQ(rig.info(), EMV_READ_APP_DATA);
    } else {
      EXPECT_EQ(rig.info(), ERR_READ_APP_DATA);
      ASSERT_EQ(rig.outcomes().size(), 1u);
      // The second error byte is 06 here and 01 when mandatory data are absent, although both end
      // with the same info code.
      EXPECT_EQ(rig.outcomes()[0].error, "00060000001C");
    }
  }
}

TEST_F(EmvModeChecks, MandatoryDataAndTheCdaData) {
  struct Case {
    const char* name;
    bool cda;
    bool certificates;  // 8F, 90, 9F32, 9F46, 9F47 present
    bool keyKnown;      // the authority key of 8F is loaded
    const char* sdaTagList;  // nullptr absent
    size_t staticDataBefore;
    bool accepted;
    bool cdaFail, iccDataMissing;
    size_t staticDataAfter;
  };
  // CDA problems alone do not end the transaction: an unknown key, a full buffer or missing
  // certificates set TVR bits and reading goes on. A tag list that is absent or names anything but
  // 82 does end it. The AIP adds 2 bytes, so 10 become 12, while 2047 leave no room and stay 2047.
  const Case cases[] = {
      {"no CDA", false, false, false, nullptr, 0, true, false, false, 0},
      {"CDA, the AIP appended", true, true, true, "82", 10, true, false, false, 12},
      {"CDA, authority key unknown", true, true, false, "82", 10, true, true, false, 12},
      {"CDA, no room for the AIP", true, true, true, "82", 2047, true, true, false, 2047},
      {"CDA, certificates missing", true, false, true, "82", 0, true, true, true, 2},
      {"CDA, tag list other than 82", true, true, true, "8C", 0, false, false, false, 0},
      {"CDA, no tag list", true, true, true, nullptr, 0, false, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    ASSERT_TRUE(rig.present({}));
    prepare(rig);
    if (c.cda) rig.data().c2OdaStatus = 0x80;
    rig.setTag(TAG_4F, "A0000000041010");
    rig.setTag(TAG_8F, "F1");
    if (c.certificates) {
      rig.setTag(TAG_90, "0102");
      rig.setTag(TAG_9F32, "03");
      rig.setTag(TAG_9F46, "0304");
      rig.setTag(TAG_9F47, "03");
    }
    if (c.keyKnown) {
      CapkEntry& key = rig.data().pCAPKContainer[0];
      // A key is found by the first five bytes of the AID in 4F together with the index in 8F,
      // here A000000004 and F1. No modulus bytes are filled in; the entry and its length are
      // enough for this check.
      std::memcpy(key.rid, inittest::fromHex("A000000004").data(), 5);
      key.capki = 0xF1;
      key.modullength = 128;
      rig.data().capk_num = 1;
    }
    if (c.sdaTagList != nullptr) rig.setTag(TAG_StaticDataAuthTagList, c.sdaTagList);
    const inittest::Bytes filler(c.staticDataBefore, 0x11);
    rig.data().staticAuthData.assign(filler.data(), filler.size());
    rig.read().c2EMVModeProcessing();
    EXPECT_EQ(rig.info(), c.accepted ? EMV_READ_APP_DATA : ERR_READ_APP_DATA);
    EXPECT_EQ(rig.data().testTagBits(TAG_95, TVR_CDA_FAIL) == TAG_BITS_ALL_SET, c.cdaFail);
    EXPECT_EQ(rig.data().testTagBits(TAG_95, TVR_ICC_DATA_MISSING) == TAG_BITS_ALL_SET, c.iccDataMissing);
    EXPECT_EQ(rig.data().staticAuthData.size(), c.staticDataAfter);
    if (c.staticDataAfter == 12) {
      // The first 10 bytes are filler, so the appended AIP starts at offset 10.
      EXPECT_EQ(inittest::toHex(rig.data().staticAuthData.data + 10, 2), rig.tag(TAG_82));
    }
  }

  // Each mandatory object is left out in turn, on a fresh rig, so that only one is missing at a
  // time.
  for (int missing : {TAG_PAN, TAG_ApplicationExpirationDate, TAG_8C}) {
    SCOPED_TRACE(missing);
    PayPassRig rig;
    ASSERT_TRUE(rig.present({}));
    prepare(rig);
    rig.data().removeTag(missing);
    rig.read().c2EMVModeProcessing();
    EXPECT_EQ(rig.info(), ERR_READ_APP_DATA);
    ASSERT_EQ(rig.outcomes().size(), 1u);
    EXPECT_EQ(rig.outcomes()[0].error, "00010000001C");
  }
}

TEST_F(EmvModeChecks, CvmLimitSetsTheTerminalCapabilities) {
  struct Case {
    const char* amount;
    uint8_t capability;
    bool receipt;
  };
  // An amount of 3000 still counts as within the CVM limit and takes the no-CVM capability; 3001
  // is the first above it and takes the other one, with a receipt.
  const Case cases[] = {{"000000003000", 0x08, false}, {"000000003001", 0x60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    PayPassRig rig;
    ASSERT_TRUE(rig.present({}));
    prepare(rig);
    rig.setTag(TAG_9F02, c.amount);
    rig.read().c2EMVModeProcessing();
    EXPECT_EQ(rig.tag(TAG_9F33).substr(2, 2), inittest::toHex(&c.capability, 1));
    EXPECT_EQ(rig.data().testTagBits(TAG_DF8129, 0x0408) == TAG_BITS_ALL_SET, c.receipt);
  }
}

// Every requested tag is answered after reading, absent ones as empty, without Data Needed.
TEST_F(EmvModeChecks, RemainingRequestedTagsAreSentAtTheEnd) {
  PayPassRig rig;
  ASSERT_TRUE(rig.present({}));
  prepare(rig);
  // Both tags are without a value, so each is answered with its two tag bytes and a zero length: 3
  // + 3 bytes give the 06 in the frame.
  rig.setTagsToReadYet("9F50" "5F28");
  rig.read().c2EMVModeProcessing();
  ASSERT_EQ(rig.dataExchanges().size(), 1u);
  EXPECT_EQ(rig.dataExchanges()[0], "FF810406" "9F5000" "5F2800");
  EXPECT_EQ(rig.data().bDataNeededSent, 0);
}

TEST_F(EmvModeChecks, BalanceReadBeforeGenerateAc) {
  struct Case {
    const char* name;
    const char* capabilities;  // 9F5D
    bool balanceRequested;     // DF8104 present and empty
    std::string answer;
    bool sent;
    const char* balance;
  };
  // The command goes out only if the card's 9F5D announces the balance and DF8104 is present and
  // empty. A refusal or a 5-byte balance instead of 6 leaves DF8104 empty and processing
  // continues.
  const Case cases[] = {
      {"read", "000200", true, "9F5006000000012345" "9000", true, "000000012345"},
      {"not supported by the card", "000000", true, "9F5006000000012345" "9000", false, ""},
      {"not requested", "000200", false, "9F5006000000012345" "9000", false, "absent"},
      {"refused", "000200", true, "6A88", true, ""},
      {"wrong length", "000200", true, "9F500500000123459000", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    ASSERT_TRUE(rig.present({{"80CA9F50", c.answer, nullptr}}));
    prepare(rig);
    rig.setTag(TAG_9F5D, c.capabilities);
    if (c.balanceRequested) rig.setTag(TAG_DF8104, "");
    rig.read().c2EMVModeProcessing();
    EXPECT_EQ(rig.commands().size(), c.sent ? 1u : 0u);
    EXPECT_EQ(rig.tag(TAG_DF8104), c.balance);
    EXPECT_EQ(rig.info(), EMV_READ_APP_DATA);
  }

  PayPassRig rig;
  ASSERT_TRUE(rig.present({{"80CA9F50", "9F5006000000012345" "9000", nullptr}}));
  prepare(rig);
  rig.setTag(TAG_9F5D, "000200");
  rig.setTag(TAG_DF8104, "");
  // Armed just before the step, so the one failure hits its first transmission, the GET DATA.
  // Unlike a refusal by status word, a missing answer ends the transaction with a request to try
  // again.
  ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACTLESS_TRANSMIT, 1, TVX_SIM_RESULT_TIMEOUT), 0);
  rig.read().c2EMVModeProcessing();
  EXPECT_EQ(rig.info(), ERR_TRY_AGAIN);
  ASSERT_EQ(rig.outcomes().size(), 1u);
  EXPECT_EQ(rig.outcomes()[0].outcome.substr(0, 4), "4010");
  EXPECT_EQ(rig.outcomes()[0].error, "010000000021");
  // This is a static member that outlives the rig, so it is put back by hand for the tests that
  // follow.
  SmartCard::detachAllowed = 1;
}

}  // namespace
