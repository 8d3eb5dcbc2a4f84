// PayPass record reading over a scripted contactless card: which AFL entries are read in EMV and
// mag-stripe mode, GET DATA for the tags the terminal asked for and the data exchange around the
// pipelined READ RECORDs, the record classes for CDA, and the ends of reading with their outcomes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordPayPassTestRig.h"
#include "tolvexan_sim.h"

namespace {

using pptest::PayPassRig;
using pptest::readRecordCommand;
using Rule = PayPassRig::Rule;

// Records: SFI 1 record 1 the mag-stripe file; SFI 2 records 1 and 2 the EMV data; SFI 11 record 1.
const std::string kRecordMagstripe = "7008" "9F6B05541333008F";
const std::string kRecord21 = "7015" "5A085413330089010136" "5F2403301231" "5F28020840";
const std::string kRecord22 = "700B" "8C099F02069F37049F6A04";
const std::string kRecord111 = "70059F08020002";

std::vector<Rule> recordRules() {
  return {{readRecordCommand(1, 1), kRecordMagstripe + "9000", nullptr},
          {readRecordCommand(2, 1), kRecord21 + "9000", nullptr},
          {readRecordCommand(2, 2), kRecord22 + "9000", nullptr},
          {readRecordCommand(11, 1), kRecord111 + "9000", nullptr}};
}

std::vector<std::string> readRecordsSent(const PayPassRig& rig) {
  std::vector<std::string> out;
  for (const std::string& c : rig.commands()) {
    if (c.rfind("00B2", 0) == 0) out.push_back(c);
  }
  return out;
}

// EMV mode skips a first entry 08 01 01 00 while mag-stripe mode is supported; mag-stripe mode reads
// only that entry.
TEST(RecordPayPass, AflEntriesReadByMode) {
  struct Case {
    const char* name;
    int path;
    uint8_t kernelConfiguration;
    const char* afl;
    std::vector<std::string> reads;
  };
  const Case cases[] = {
      {"EMV mode, mag-stripe supported", QPBOC_PATH, 0x00, "08010100" "10010200",
       {readRecordCommand(2, 1), readRecordCommand(2, 2)}},
      {"EMV mode, mag-stripe not supported", QPBOC_PATH, 0x80, "08010100" "10010200",
       {readRecordCommand(1, 1), readRecordCommand(2, 1), readRecordCommand(2, 2)}},
      {"EMV mode, first entry not the mag-stripe one", QPBOC_PATH, 0x00, "10010100" "08010100",
       {readRecordCommand(2, 1), readRecordCommand(1, 1)}},
      {"mag-stripe mode", MSD_PATH, 0x00, "08010100" "18010100", {readRecordCommand(1, 1)}},
      {"mag-stripe mode, another first entry", MSD_PATH, 0x00, "10010100" "58010100",
       {readRecordCommand(2, 1), readRecordCommand(11, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    ASSERT_TRUE(rig.present(recordRules()));
    rig.data().pbocProcessPath = static_cast<uint8_t>(c.path);
    rig.data().c2KernelConfiguration = c.kernelConfiguration;
    rig.setTag(TAG_94, c.afl);
    rig.read().c2ReadApplicationData();
    EXPECT_EQ(readRecordsSent(rig), c.reads);
  }
}

TEST(RecordPayPass, EmvModeWithOnlyTheMagstripeEntryEndsWithCardDataError) {
  PayPassRig rig;
  ASSERT_TRUE(rig.present(recordRules()));
  rig.setTag(TAG_94, "08010100");
  rig.read().c2ReadApplicationData();
  EXPECT_TRUE(readRecordsSent(rig).empty());
  ASSERT_EQ(rig.outcomes().size(), 1u);
  EXPECT_EQ(rig.outcomes()[0].error, "0006000000" "1C");
  EXPECT_EQ(rig.outcomes()[0].outcome.substr(0, 2), "40");
  EXPECT_EQ(rig.outcomes()[0].uiRequest.substr(0, 4), "1C00");
  EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig.info(), ERR_DATA_INVALID);
}

// Tags To Read Yet 9F50, 5F28, 9F70: both GET DATA go out before the first READ RECORD; 5F28 stays
// in the list until a record gives it a value. A GET DATA the card refuses is sent as empty.
TEST(RecordPayPass, GetDataTagsAreFetchedBeforeTheRecords) {
  PayPassRig rig;
  std::vector<Rule> rules = recordRules();
  rules.push_back({"80CA9F50", "9F5006000000012345" "9000", nullptr});
  rules.push_back({"80CA9F70", "6A88", nullptr});
  ASSERT_TRUE(rig.present(rules));
  rig.setTagsToReadYet("9F50" "5F28" "9F70");
  rig.setTag(TAG_5F2D, "656E");  // from the FCI
  rig.setTag(TAG_94, "10010200");
  rig.read().c2ReadApplicationData();

  const std::vector<std::string> commands = rig.commands();
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(commands[0].substr(0, 8), "80CA9F50");
  EXPECT_EQ(commands[1].substr(0, 8), "80CA9F70");
  EXPECT_EQ(commands[2], readRecordCommand(2, 1));
  EXPECT_EQ(commands[3], readRecordCommand(2, 2));
  EXPECT_EQ(rig.tag(TAG_9F50), "000000012345");
  EXPECT_EQ(rig.tagsToReadYet(), "");
  // The common processing ran with the first GET DATA (no IDS): ODA not performed without CDA.
  EXPECT_EQ(rig.data().testTagBits(TAG_95, TVR_ODA_NOT_PERFORMED), TAG_BITS_ALL_SET);
  EXPECT_EQ(rig.data().testTagBits(TAG_95, TVR_RRP_NOT_PERFORMED), TAG_BITS_ALL_SET);
  // The data exchange after record 1 carries the answers and 5F28 from the record.
  bool sawCountry = false;
  for (const std::string& frame : rig.dataExchanges()) {
    if (frame.find("9F5006000000012345" "9F7000" "5F28020840") != std::string::npos) sawCountry = true;
  }
  EXPECT_TRUE(sawCountry);
  // The language preference goes into the UI request data from its sixth byte on.
  EXPECT_EQ(rig.tag(TAG_DF8116).substr(10, 4), "656E");
  // CDOL1 asks for 9F02, which is set, and 9F37, which is set: Data Needed stays empty.
  EXPECT_EQ(rig.dataNeeded(), "");
}

// A GET DATA answer is one data object whose length field is 1 byte below 80 or 81 and 1 byte; 80
// is no definite length: the answer is malformed, the tag goes to Data To Send empty.
TEST(RecordPayPass, GetDataLengthFieldsOfTheAnswer) {
  const std::string value128(256, 'A');
  struct Case {
    const char* name;
    std::string answer;
    const char* stored;  // 9F75 afterwards
  };
  const Case cases[] = {
      {"one length byte", "9F7502ABCD9000", "ABCD"},
      {"81 and one length byte", "9F758180" + value128 + "9000", nullptr},
      {"length byte 80", "9F7580" + value128 + "9000", "absent"},
      {"length byte 82", "9F75820080" + value128 + "9000", "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    std::vector<Rule> rules = recordRules();
    rules.push_back({"80CA9F75", c.answer, nullptr});
    ASSERT_TRUE(rig.present(rules));
    rig.setTagsToReadYet("9F75");
    rig.setTag(TAG_94, "10010200");
    rig.read().c2ReadApplicationData();
    EXPECT_EQ(rig.tag(TAG_9F75), c.stored != nullptr ? std::string(c.stored) : value128);
  }
}

TEST(RecordPayPass, EmptyCdol1TagsAreAskedFromTheApplication) {
  PayPassRig rig;
  ASSERT_TRUE(rig.present(recordRules()));
  rig.setTag(TAG_9F02, "");
  rig.setTag(TAG_9F6A, "");
  rig.setTag(TAG_DF8110, "");
  rig.setTag(TAG_94, "10010200");
  // The application supplies the amount and lets the kernel proceed.
  rig.onDataExchange = [](PayPassRig& r, const std::string&) { r.answer(0, "9F0206000000001000" "DF811001" "01"); };
  rig.read().c2ReadApplicationData();
  // 9F02 (empty) and DF8110 go to Data Needed, 9F6A never.
  ASSERT_FALSE(rig.dataExchanges().empty());
  EXPECT_NE(rig.dataExchanges().back().find("DF8106059F02DF8110"), std::string::npos);
  EXPECT_EQ(rig.tag(TAG_9F02), "000000001000");
  EXPECT_EQ(rig.dataNeeded(), "");
  EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.info(), EMV_READ_APP_DATA);
}

// The common processing after GET PROCESSING OPTIONS with IDS read: the data storage objects and
// the unpredictable number go to the application; the read bit stays only with a complete set, and
// then makes the ODA status CDA.
TEST(RecordPayPass, CommonProcessingWithIdsRead) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, const char*>> tags;
    const char* dataToSend;
    bool readKept;
  };
  const Case cases[] = {
      {"summary and ODS card", {{TAG_9F7D, "0102030405060708"}, {TAG_9F54, ""}},
       "9F7D080102030405060708" "9F5400" "9F370411223344", true},
      {"summary, slot availability and unpredictable number",
       {{TAG_9F5F, "01"}, {TAG_9F7D, "01020304"}, {TAG_9F7F, "A1A2A3A4"}, {TAG_9F6F, "00"}},
       "9F5F0101" "9F7D0401020304" "9F7F04A1A2A3A4" "9F6F0100" "9F370411223344", true},
      {"no summary", {{TAG_9F5F, "01"}, {TAG_9F7F, "A1A2A3A4"}}, "9F5F0101" "9F7F04A1A2A3A4" "9F370411223344", false},
      {"summary alone", {{TAG_9F7D, "01020304"}}, "9F7D0401020304" "9F370411223344", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    ASSERT_TRUE(rig.present({}));
    for (const auto& [index, value] : c.tags) rig.setTag(index, value);
    rig.data().c2IdsStatus = 0x80;
    rig.read().c2S3R1CommonProcessing();
    EXPECT_EQ(rig.dataToSend(), c.dataToSend);
    ASSERT_EQ(rig.dataExchanges().size(), 1u);
    EXPECT_EQ(rig.dataExchanges()[0].substr(0, 6), "FF8104");
    EXPECT_EQ((rig.data().c2IdsStatus & 0x80) != 0, c.readKept);
    // The AIP offers no CDA: the IDS read decides the ODA status.
    EXPECT_EQ((rig.data().c2OdaStatus & 0x80) != 0, c.readKept);
    EXPECT_EQ(rig.data().testTagBits(TAG_95, TVR_ODA_NOT_PERFORMED) == TAG_BITS_ALL_SET, !c.readKept);
  }
}

// DSDOL's empty tags are asked once the DSDOL is read, unless the card's ODS information says stop.
TEST(RecordPayPass, DsdolTagsAskedWithIdsRead) {
  struct Case {
    const char* name;
    const char* dsOdsInfo;  // 9F6F, nullptr absent
    const char* dataNeeded;
  };
  const Case cases[] = {{"no ODS information", nullptr, "9F02"}, {"bit 10 clear", "00", "9F02"},
                        {"bit 10 set", "10", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    ASSERT_TRUE(rig.present({}));
    rig.setTag(TAG_9F5B, "9F0206");
    rig.setTag(TAG_9F02, "");
    if (c.dsOdsInfo != nullptr) rig.setTag(TAG_9F6F, c.dsOdsInfo);
    rig.data().c2IdsStatus = 0x80;
    rig.read().bDsdolHandled = 0;
    rig.read().c2AfterRecord(0);
    EXPECT_EQ(rig.dataNeeded(), c.dataNeeded);
    EXPECT_EQ(rig.read().bDsdolHandled, 1);
  }
}

// With CDA the records in the ODA range join the static data (SFI 11 whole); without it no record
// does and SFI 11 is neither parsed nor kept.
TEST(RecordPayPass, RecordClassesFollowTheOdaStatus) {
  struct Case {
    const char* name;
    const char* aip;
    std::string staticData;
  };
  const Case cases[] = {
      {"CDA", "1980", "5A085413330089010136" "5F2403301231" "5F28020840" + kRecord111 + "1980"},
      {"no CDA", "1880", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    ASSERT_TRUE(rig.present(recordRules()));
    rig.setTag(TAG_82, c.aip);
    rig.setTag(TAG_StaticDataAuthTagList, "82");
    rig.setTag(TAG_8F, "F1");
    rig.setTag(TAG_94, "10010201" "58010101");
    rig.read().c2ReadApplicationData();
    EXPECT_EQ(inittest::toHex(rig.data().staticAuthData.data, rig.data().staticAuthData.size()), c.staticData);
    EXPECT_EQ(rig.tag(TAG_9F08), "absent");
    EXPECT_FALSE(rig.logged("5413330089010136")) << "records are logged with the PAN masked";
    EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
    EXPECT_EQ(rig.info(), EMV_READ_APP_DATA);
  }
}

TEST(RecordPayPass, RefusalsAndFailuresEndTheReading) {
  struct Case {
    const char* name;
    std::string record22;  // SFI 2 record 2's answer
    bool stopAtRecord22;
    int info;
    const char* error;  // DF8115 at the outcome, "" none
  };
  const Case cases[] = {
      {"status word", "6A83", false, ERR_READ_APP_DATA, "0003006A831C"},
      {"record 1 rejected while record 2 is read", "9000", false, ERR_READ_APP_DATA, "0004000000" "1C"},
      {"record 1 rejected and a stop with record 2", "9000", true, ERR_READ_APP_DATA, "0000020000FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    const bool rejectFirst = c.record22 == "9000";
    SmartCard* card = &rig.card();
    const bool stop = c.stopAtRecord22;
    ASSERT_TRUE(rig.present({{readRecordCommand(2, 1), rejectFirst ? "7105" "5A03123456" "9000" : kRecord21 + "9000",
                              nullptr},
                             {readRecordCommand(2, 2), rejectFirst ? kRecord22 + "9000" : c.record22,
                              [card, stop]() {
                                if (stop) card->stopFlag = 1;
                              }}}));
    rig.setTag(TAG_94, "10010200");
    rig.read().c2ReadApplicationData();
    EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
    EXPECT_EQ(rig.info(), c.info);
    ASSERT_EQ(rig.outcomes().size(), 1u);
    EXPECT_EQ(rig.outcomes()[0].error, c.error);
    EXPECT_EQ(rig.outcomes()[0].outcome.substr(0, 2), "40");
  }
}

TEST(RecordPayPass, AnInvalidAflEntryEndsWithoutOutcome) {
  PayPassRig rig;
  ASSERT_TRUE(rig.present(recordRules()));
  rig.setTag(TAG_94, "10010200" "10020100");
  rig.read().c2ReadApplicationData();
  EXPECT_TRUE(rig.outcomes().empty());
  EXPECT_EQ(rig.info(), ERR_READ_APP_DATA);
}

TEST(RecordPayPass, ExchangeFailuresEndWithTryAgainOrStop) {
  struct Case {
    const char* name;
    int driverResult;  // 0: a stop request instead
    int info;
    const char* error;
    const char* outcomeStart;
  };
  const Case cases[] = {
      {"time-out", TVX_SIM_RESULT_TIMEOUT, ERR_TRY_AGAIN, "010000000021", "4010"},
      {"transmission error", TVX_SIM_RESULT_IO_ERROR, ERR_TRY_AGAIN, "020000000021", "4010"},
      {"stop", 0, ERR_CARD_COMMAND, "0000020000FF", "40F0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    ASSERT_TRUE(rig.present(recordRules()));
    rig.setTag(TAG_94, "10010200");
    if (c.driverResult != 0) {
      ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACTLESS_TRANSMIT, 1, c.driverResult), 0);
    } else {
      rig.card().stopFlag = 1;
    }
    SmartCard::detachAllowed = 1;
    rig.read().c2ReadApplicationData();
    EXPECT_EQ(rig.info(), c.info);
    ASSERT_EQ(rig.outcomes().size(), 1u);
    EXPECT_EQ(rig.outcomes()[0].error, c.error);
    EXPECT_EQ(rig.outcomes()[0].outcome.substr(0, 4), c.outcomeStart);
    if (c.info == ERR_TRY_AGAIN) {
      EXPECT_EQ(rig.outcomes()[0].uiRequest.substr(0, 10), "2102000000");
      EXPECT_EQ(SmartCard::detachAllowed, 0);
    }
    SmartCard::detachAllowed = 1;
  }
}

// Mag-stripe mode: the UDOL's empty tags are asked once (9F6A never), records above SFI 10 are read
// but not parsed, and no static data is kept.
TEST(RecordPayPass, MagstripeModeAsksForTheUdolTags) {
  PayPassRig rig;
  ASSERT_TRUE(rig.present({{readRecordCommand(1, 1), "7011" "9F6B05541333008F" "9F6906" "9F6A04" "9F0206" "9000", nullptr},
                           {readRecordCommand(1, 2), "7005" "9F660200FE" "9000", nullptr},
                           {readRecordCommand(11, 1), "7003" "FFFFFF" "9000", nullptr}}));
  rig.data().pbocProcessPath = MSD_PATH;
  rig.setTag(TAG_9F6A, "");
  rig.setTag(TAG_9F02, "");
  rig.setTag(TAG_94, "08010200" "58010100");
  rig.read().c2ReadApplicationData();
  EXPECT_EQ(readRecordsSent(rig).size(), 3u);
  EXPECT_EQ(rig.data().staticAuthData.size(), 0u);
  EXPECT_EQ(rig.read().bUdolHandled, 1);
  EXPECT_EQ(rig.dataNeeded(), "9F02");
  EXPECT_EQ(rig.tag(TAG_9F66), "00FE");
  // 9F65 and 9F67 are missing: mag-stripe processing ends with card data missing.
  EXPECT_EQ(rig.info(), ERR_READ_APP_DATA);
  ASSERT_EQ(rig.outcomes().size(), 1u);
  EXPECT_EQ(rig.outcomes()[0].error.substr(0, 4), "0001");
}

}  // namespace
