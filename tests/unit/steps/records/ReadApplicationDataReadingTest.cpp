// Record reading over a card: the READ RECORD commands the AFL asks for, the static data for
// authentication as assembled over several files, the AFL checks, the card's refusals and the
// per-kernel ends of reading.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "InitialApplicationTestRig.h"
#include "store/TLVFORMAT.h"
#include "support/LogCapture.h"
#include "tolvexan_sim.h"

namespace {

using inittest::fromHex;
using inittest::Reader;
using inittest::ScriptCard;
using inittest::StepRig;
using inittest::toHex;

// READ RECORD record of SFI: 00 B2 record (SFI << 3 | 4) 00.
std::string readRecord(int sfi, int record) {
  const uint8_t command[5] = {0x00, 0xB2, static_cast<uint8_t>(record), static_cast<uint8_t>(sfi << 3 | 4), 0x00};
  return toHex(command, 5);
}

// A card that answers READ RECORD from a table of records (hex templates, keyed by SFI and record
// number), 6A83 for a record it does not have, and `other` for any other command.
std::shared_ptr<ScriptCard> recordCard(Reader reader, std::map<std::pair<int, int>, std::string> records,
                                       std::string other = "6D00") {
  return std::make_shared<ScriptCard>(reader, [records, other](const std::string& command) {
    const inittest::Bytes c = fromHex(command);
    if (c.size() >= 4 && c[0] == 0x00 && c[1] == 0xB2 && (c[3] & 0x07) == 0x04) {
      auto it = records.find({c[3] >> 3, c[2]});
      return it == records.end() ? std::string("6A83") : it->second + "9000";
    }
    return other;
  });
}

const char kPan[] = "4761739001010010";
// SFI 1 record 1: PAN and expiry date; record 2: CDOL1 and CDOL2.
const char kRecord11[] = "7010" "5A084761739001010010" "5F2403301231";
const char kRecord12[] = "700F" "8C069F02069F3704" "8D058A029F3704";
// SFI 2 record 1: issuer country code.
const char kRecord21[] = "70055F28020840";
// SFI 11 record 1: application version; record 2: the payment account reference.
const char kRecord111[] = "70059F08020002";
const std::string kPar = "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D";
const std::string kRecord112 = "7020" "9F241D" + kPar;

// The READ RECORD commands among those sent (a T=0 card adds GET RESPONSE).
std::vector<std::string> readRecordsSent(const StepRig& rig) {
  std::vector<std::string> out;
  for (const std::string& command : rig.commands()) {
    if (command.rfind("00B2", 0) == 0) out.push_back(command);
  }
  return out;
}

void useKernel(StepRig& rig, int kernelId) {
  rig.data().kernelID = kernelId;
  setTlvKernelId(kernelId);
}

class ReadingOnEachReader : public ::testing::TestWithParam<Reader> {};

INSTANTIATE_TEST_SUITE_P(Readers, ReadingOnEachReader,
                         ::testing::Values(Reader::ContactT0, Reader::ContactT1, Reader::Contactless),
                         [](const auto& info) { return std::string(inittest::readerName(info.param)); });

// Files 1, 2 and 11: records 1 and 2 of SFI 1 with one for authentication, record 1 of SFI 2
// without, records 1 and 2 of SFI 11 with one.
TEST_P(ReadingOnEachReader, RecordsOverSeveralFilesAndTheirStaticData) {
  const Reader reader = GetParam();
  StepRig rig;
  ASSERT_TRUE(rig.present(reader, recordCard(reader, {{{1, 1}, kRecord11},
                                                      {{1, 2}, kRecord12},
                                                      {{2, 1}, kRecord21},
                                                      {{11, 1}, kRecord111},
                                                      {{11, 2}, kRecord112}})));
  const bool contactless = reader == Reader::Contactless;
  useKernel(rig, contactless ? K3_VISA : K0_CONTACT);
  rig.setTag(TAG_94, "08010201" "10010100" "58010201");
  rig.read().execute();

  EXPECT_EQ(readRecordsSent(rig), (std::vector<std::string>{readRecord(1, 1), readRecord(1, 2), readRecord(2, 1),
                                                            readRecord(11, 1), readRecord(11, 2)}));
  // The value of SFI 1 record 1, then SFI 11 record 1 whole with its tag and length.
  EXPECT_EQ(toHex(rig.data().staticAuthData.data, rig.data().staticAuthData.size()),
            std::string("5A084761739001010010" "5F2403301231") + "70059F08020002");
  EXPECT_EQ(rig.data().bAuthDataErrFlag, 0);
  EXPECT_EQ(rig.tag(TAG_PAN), kPan);
  EXPECT_EQ(rig.tag(TAG_ApplicationExpirationDate), "301231");
  EXPECT_EQ(rig.tag(TAG_8C), "9F02069F3704");
  EXPECT_EQ(rig.tag(TAG_8D), "8A029F3704");
  EXPECT_EQ(rig.tag(TAG_IssuerCountryCode), "0840");
  EXPECT_EQ(rig.tag(TAG_9F08), "absent");  // in the static data only
  EXPECT_EQ(rig.tag(TAG_9F24), contactless ? "absent" : kPar);
  EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.info(), EMV_READ_APP_DATA);
  EXPECT_EQ(rig.removeCardBeeps(), contactless ? 1 : 0);
}

TEST(Reading, StaticDataRestartsWithEachTransaction) {
  StepRig rig;
  ASSERT_TRUE(rig.present(Reader::ContactT1, recordCard(Reader::ContactT1, {{{1, 1}, kRecord11}, {{1, 2}, kRecord12}})));
  const inittest::Bytes stale(100, 0xEE);
  rig.data().staticAuthData.assign(stale.data(), stale.size());
  rig.data().bAuthDataErrFlag = 1;
  rig.setTag(TAG_94, "08010201");
  rig.read().execute();
  EXPECT_EQ(toHex(rig.data().staticAuthData.data, rig.data().staticAuthData.size()),
            "5A084761739001010010" "5F2403301231");
  EXPECT_EQ(rig.data().bAuthDataErrFlag, 0);
}

// An entry's ODA count decides which records join the static data.
TEST(Reading, OdaCountPerEntry) {
  struct Case {
    const char* afl;
    std::string staticData;
  };
  const std::string r11 = "5A084761739001010010" "5F2403301231";
  const std::string r12 = "8C069F02069F3704" "8D058A029F3704";
  const Case cases[] = {
      {"08010200", ""},
      {"08010201", r11},
      {"08010202", r11 + r12},
      {"0801010108020201", r11 + r12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.afl);
    StepRig rig;
    ASSERT_TRUE(
        rig.present(Reader::ContactT1, recordCard(Reader::ContactT1, {{{1, 1}, kRecord11}, {{1, 2}, kRecord12}})));
    rig.setTag(TAG_94, c.afl);
    rig.read().execute();
    EXPECT_EQ(toHex(rig.data().staticAuthData.data, rig.data().staticAuthData.size()), c.staticData);
    EXPECT_EQ(rig.info(), EMV_READ_APP_DATA);
  }
}

TEST(Reading, InvalidAflEntriesAreRefused) {
  struct Case {
    const char* name;
    int kernelId;
    const char* afl;
    std::vector<std::string> commands;  // READ RECORDs sent before the refusal
    const char* log;
  };
  const Case cases[] = {
      {"SFI 0", K0_CONTACT, "00010100", {}, "readApplicationError 1"},
      {"SFI 31", K0_CONTACT, "F8010100", {}, "readApplicationError 1"},
      {"first record 0", K0_CONTACT, "08000100", {}, "readApplicationError 1"},
      {"last before first", K0_CONTACT, "08020100", {}, "readApplicationError 1"},
      {"more records for authentication than read", K0_CONTACT, "08010203", {}, "readApplicationError 1"},
      {"second entry invalid", K0_CONTACT, "08010100" "10000000", {readRecord(1, 1)}, "readApplicationError 1"},
      {"ExpressPay checks every entry first", K4_AE, "08010100" "10000000", {}, "Pre-check AFL error"},
      {"ExpressPay low bits of the SFI byte", K4_AE, "09010100", {}, "Pre-check AFL error"},
      {"qPBOC", K7_CUP, "08010203", {}, "readApplicationError 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reader reader = c.kernelId == K0_CONTACT ? Reader::ContactT1 : Reader::Contactless;
    StepRig rig;
    ASSERT_TRUE(rig.present(reader, recordCard(reader, {{{1, 1}, kRecord11}, {{1, 2}, kRecord12}})));
    useKernel(rig, c.kernelId);
    rig.setTag(TAG_94, c.afl);
    LogCapture log;
    rig.read().execute();

    EXPECT_EQ(rig.commands(), c.commands);
    EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
    EXPECT_EQ(rig.info(), ERR_READ_APP_DATA);
    EXPECT_TRUE(log.contains(c.log));
    if (c.kernelId == K7_CUP) {
      EXPECT_EQ(toHex(rig.data().qpbocErrorCode, 2), "F040");
    }
  }
}

// The low three bits of the SFI byte are only checked by ExpressPay; other kernels read the file.
TEST(Reading, LowBitsOfTheSfiByteAreIgnoredElsewhere) {
  StepRig rig;
  ASSERT_TRUE(rig.present(Reader::ContactT1, recordCard(Reader::ContactT1, {{{1, 1}, kRecord11}, {{1, 2}, kRecord12}})));
  rig.setTag(TAG_94, "0F010200");
  rig.read().execute();
  EXPECT_EQ(rig.commands(), (std::vector<std::string>{readRecord(1, 1), readRecord(1, 2)}));
  EXPECT_EQ(rig.info(), EMV_READ_APP_DATA);
}

// An AFL entry may name records 1 to 255; reading ends after the last of them.
TEST(Reading, AnEntryOfAllRecordsEnds) {
  StepRig rig;
  ASSERT_TRUE(rig.present(Reader::ContactT1,
                          std::make_shared<ScriptCard>(Reader::ContactT1, [](const std::string&) { return "70009000"; })));
  rig.setTag(TAG_94, "0801FF00");
  LogCapture log;
  rig.read().execute();

  const std::vector<std::string> commands = rig.commands();
  ASSERT_EQ(commands.size(), 255u);
  EXPECT_EQ(commands.front(), readRecord(1, 1));
  EXPECT_EQ(commands.back(), readRecord(1, 255));
  // The empty records leave the PAN missing.
  EXPECT_EQ(rig.info(), ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("readApplicationError 4"));
}

TEST(Reading, AflLengthsThatAreNotWholeEntries) {
  struct Case {
    const char* afl;
    size_t commands;
    int info;
  };
  const Case cases[] = {
      {"0801020000", 2, EMV_READ_APP_DATA},  // the trailing byte is ignored
      {"080102", 0, ERR_READ_APP_DATA},      // no entry: the end checks miss the PAN
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.afl);
    StepRig rig;
    ASSERT_TRUE(
        rig.present(Reader::ContactT1, recordCard(Reader::ContactT1, {{{1, 1}, kRecord11}, {{1, 2}, kRecord12}})));
    rig.setTag(TAG_94, c.afl);
    rig.read().execute();
    EXPECT_EQ(rig.commands().size(), c.commands);
    EXPECT_EQ(rig.info(), c.info);
  }
}

TEST(Reading, CardRefusalsEndTheReading) {
  struct Case {
    const char* name;
    int kernelId;
    std::map<std::pair<int, int>, std::string> records;
    size_t commands;
    int info;
    const char* log;
    const char* detail;  // qPBOC
  };
  const Case cases[] = {
      {"record missing", K0_CONTACT, {{{1, 1}, kRecord11}}, 2, ERR_READ_APP_DATA, "readApplicationError 2", ""},
      {"qPBOC record missing", K7_CUP, {{{1, 1}, kRecord11}}, 2, ERR_READ_APP_DATA, "readApplicationError 2",
       "F052"},
      {"tag repeated in a later record", K0_CONTACT,
       {{{1, 1}, kRecord11}, {{1, 2}, "700A5A084761739001010010"}, {{2, 1}, kRecord21}}, 2, ERR_READ_APP_DATA,
       "checkAflRecordInfoError, TAG[5a] is not Empty", ""},
      {"qPBOC PAN repeated", K7_CUP, {{{1, 1}, kRecord11}, {{1, 2}, "700A5A084761739001010010"}, {{2, 1}, kRecord21}},
       2, ERR_READ_APP_DATA, "readApplicationError 3", "F057"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reader reader = c.kernelId == K0_CONTACT ? Reader::ContactT1 : Reader::Contactless;
    StepRig rig;
    ASSERT_TRUE(rig.present(reader, recordCard(reader, c.records)));
    useKernel(rig, c.kernelId);
    rig.setTag(TAG_94, "08010200" "10010100");
    LogCapture log;
    rig.read().execute();
    EXPECT_EQ(rig.commands().size(), c.commands);
    EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
    EXPECT_EQ(rig.info(), c.info);
    EXPECT_TRUE(log.contains(c.log));
    if (*c.detail != '\0') {
      EXPECT_EQ(toHex(rig.data().qpbocErrorCode, 2), c.detail);
    }
  }
}

TEST(Reading, FailedExchangeAndContactCardDuringContactless) {
  {
    StepRig rig;
    ASSERT_TRUE(rig.present(Reader::ContactT1, recordCard(Reader::ContactT1, {{{1, 1}, kRecord11}})));
    rig.setTag(TAG_94, "08010100");
    ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_IO_ERROR), 0);
    rig.read().execute();
    EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
    EXPECT_EQ(rig.info(), ERR_CARD_COMMAND);
  }
  {
    StepRig rig;
    ASSERT_TRUE(rig.present(Reader::Contactless,
                            recordCard(Reader::Contactless, {{{1, 1}, kRecord11}, {{1, 2}, kRecord12}})));
    useKernel(rig, K3_VISA);
    rig.setTag(TAG_94, "08010200");
    SmartCard::contactInsertDuringContactless = 1;
    LogCapture log;
    rig.read().execute();
    EXPECT_EQ(rig.commands().size(), 1u);
    EXPECT_EQ(rig.info(), ERR_CONTACT_INSERTED);
    EXPECT_TRUE(log.contains("read application, contact insert during contactless"));
    SmartCard::contactInsertDuringContactless = 0;
  }
}

// ---- qPBOC while reading ---------------------------------------------------------------------

class QpbocReading : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.present(Reader::Contactless,
                             recordCard(Reader::Contactless, {{{1, 1}, "700E" "5A084761739001010010" "5F340101"},
                                                              {{1, 2}, "70065F2403301231"},
                                                              {{1, 3}, kRecord12}})));
    useKernel(rig_, K7_CUP);
    rig_.data().pbocProcessPath = QPBOC_PATH;
    rig_.setTag(TAG_94, "08010300");
    rig_.setTag(TAG_9A, "250301");
  }

  void addException(const char* pan, uint8_t psn) {
    ExceptionFileList& list = rig_.data().exceptionFileList;
    ExceptionFileEntry& entry = list.entries[list.count++];
    std::memset(entry.pan, 'F', sizeof entry.pan);
    std::memcpy(entry.pan, pan, std::strlen(pan));
    entry.psn = psn;
  }

  StepRig rig_;
};

TEST_F(QpbocReading, PanOnTheExceptionFileCompletesAtOnce) {
  addException("4761739001010011", 0x01);
  addException(kPan, 0x01);
  LogCapture log;
  rig_.read().execute();

  EXPECT_EQ(rig_.commands(), std::vector<std::string>{readRecord(1, 1)});  // nothing read after the hit
  EXPECT_EQ(rig_.status(), PROCESS_STATUS_COMPLETE);
  EXPECT_EQ(rig_.info(), COMPLETE_DECLINE_OFFLINE);
  EXPECT_EQ(rig_.data().bBlackCard, 1);
  EXPECT_EQ(toHex(rig_.data().qpbocErrorCode, 2), "F043");
  EXPECT_EQ(rig_.removeCardBeeps(), 1);
  EXPECT_TRUE(log.contains("PAN in exception file list"));
}

TEST_F(QpbocReading, ExceptionFileEntryOfAnotherPsnIsNoHit) {
  addException(kPan, 0x02);
  rig_.read().execute();
  EXPECT_EQ(rig_.commands().size(), 3u);
  EXPECT_EQ(rig_.data().bBlackCard, 0);
  EXPECT_NE(rig_.status(), PROCESS_STATUS_COMPLETE);
}

TEST(QpbocReadingWithoutPsn, ExceptionFileHitWhateverThePsn) {
  StepRig rig;
  ASSERT_TRUE(rig.present(Reader::Contactless, recordCard(Reader::Contactless, {{{1, 1}, "700A5A084761739001010010"},
                                                                               {{1, 2}, kRecord12}})));
  useKernel(rig, K7_CUP);
  rig.setTag(TAG_94, "08010200");
  ExceptionFileEntry& entry = rig.data().exceptionFileList.entries[rig.data().exceptionFileList.count++];
  std::memset(entry.pan, 'F', sizeof entry.pan);
  std::memcpy(entry.pan, kPan, 16);
  entry.psn = 0x07;
  rig.read().execute();
  EXPECT_EQ(rig.commands().size(), 1u);
  EXPECT_EQ(rig.info(), COMPLETE_DECLINE_OFFLINE);
}

TEST(QpbocExpiry, ExpiredApplication) {
  struct Case {
    uint8_t kernelAttr;
    const char* ctq;
    int status;
    int info;
    const char* detail;
  };
  const Case cases[] = {
      {0x40, "0800", PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE, "0000"},
      {0x40, "0000", PROCESS_STATUS_ERROR, ERR_APP_EXPIRED, "F042"},
      {0x00, "0800", PROCESS_STATUS_ERROR, ERR_APP_EXPIRED, "F042"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.kernelAttr) << " " << c.ctq);
    StepRig rig;
    ASSERT_TRUE(rig.present(Reader::Contactless,
                            recordCard(Reader::Contactless, {{{1, 1}, "700A5A084761739001010010"},
                                                             {{1, 2}, "70065F2403240131"},
                                                             {{1, 3}, kRecord12}})));
    useKernel(rig, K7_CUP);
    rig.data().kernelAttr[0] = c.kernelAttr;
    rig.setTag(TAG_CardTransactionQualifiers, c.ctq);
    rig.setTag(TAG_94, "08010300");
    rig.setTag(TAG_9A, "250301");
    rig.read().execute();

    EXPECT_EQ(rig.commands().size(), 2u);  // no record after the expiry date
    EXPECT_EQ(rig.data().bExpired, 1);
    EXPECT_EQ(rig.status(), c.status);
    EXPECT_EQ(rig.info(), c.info);
    EXPECT_EQ(toHex(rig.data().qpbocErrorCode, 2), c.detail);
  }
}

// ---- the end of reading per kernel -----------------------------------------------------------

TEST(ReadingEnd, MandatoryDataPerPath) {
  struct Case {
    const char* name;
    int kernelId;
    int path;
    uint8_t transactionType;
    std::map<std::pair<int, int>, std::string> records;
    int info;
  };
  const Case cases[] = {
      {"contact without CDOL2", K0_CONTACT, PBOC_PATH, 0x00,
       {{{1, 1}, kRecord11}, {{1, 2}, "70088C069F02069F3704"}}, ERR_READ_APP_DATA},
      {"contactless refund without CDOL2", K3_VISA, PBOC_PATH, 0x20,
       {{{1, 1}, kRecord11}, {{1, 2}, "70088C069F02069F3704"}}, EMV_READ_APP_DATA},
      {"contactless purchase without CDOL2", K3_VISA, PBOC_PATH, 0x00,
       {{{1, 1}, kRecord11}, {{1, 2}, "70088C069F02069F3704"}}, ERR_READ_APP_DATA},
      {"electronic cash needs no CDOL", K0_CONTACT, UPCASH_PATH, 0x00, {{{1, 1}, kRecord11}, {{1, 2}, kRecord21}},
       EMV_READ_APP_DATA},
      {"D-PAS is not checked here", K6_DPAS, PBOC_PATH, 0x00, {{{1, 1}, kRecord21}, {{1, 2}, "70045F340101"}},
       EMV_READ_APP_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reader reader = c.kernelId == K0_CONTACT ? Reader::ContactT1 : Reader::Contactless;
    StepRig rig;
    ASSERT_TRUE(rig.present(reader, recordCard(reader, c.records)));
    useKernel(rig, c.kernelId);
    rig.data().dpasMode = 1;
    rig.data().pbocProcessPath = c.path;
    rig.data().setTransactionType(c.transactionType);
    rig.setTag(TAG_94, "08010200");
    rig.read().execute();
    EXPECT_EQ(rig.info(), c.info);
  }
}

TEST(ReadingEnd, ZipNeedsBothTracks) {
  StepRig rig;
  ASSERT_TRUE(rig.present(Reader::Contactless, recordCard(Reader::Contactless,
                                                          {{{1, 1}, "70155713" "4761739001010010D30122010000000000000F"}})));
  useKernel(rig, K6_DPAS);
  rig.data().dpasMode = 0;
  rig.data().pbocProcessPath = MSD_PATH;
  rig.setTag(TAG_94, "08010100");
  LogCapture log;
  rig.read().execute();
  EXPECT_EQ(rig.info(), ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("For ZIP, Track1 & Track2 is mandatory"));
}

TEST(ReadingEnd, ExpressPayReadsTheCounterOnTheMagstripePath) {
  StepRig rig;
  ASSERT_TRUE(rig.present(Reader::Contactless,
                          recordCard(Reader::Contactless, {{{1, 1}, kRecord11}, {{1, 2}, kRecord12}}, "9F360200219000")));
  useKernel(rig, K4_AE);
  rig.data().pbocProcessPath = MSD_PATH;
  rig.setTag(TAG_94, "08010200");
  rig.read().execute();
  EXPECT_EQ(rig.commands(), (std::vector<std::string>{readRecord(1, 1), readRecord(1, 2), "80CA9F3600"}));
  EXPECT_EQ(rig.tag(TAG_9F36), "0021");
  EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.info(), EMV_READ_APP_DATA);
}

TEST(ReadingEnd, ExpressPayWithoutCdolOne) {
  StepRig rig;
  ASSERT_TRUE(rig.present(Reader::Contactless, recordCard(Reader::Contactless, {{{1, 1}, kRecord11}})));
  useKernel(rig, K4_AE);
  rig.setTag(TAG_94, "08010100");
  LogCapture log;
  rig.read().execute();
  EXPECT_EQ(rig.info(), ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("readApplicationError C4-1"));
}

TEST(ReadingEnd, JcbMagstripeCommandWithTheDefaultDol) {
  StepRig rig;
  const std::string answer = "7715" "57134761739001010010D30122010000000000000F" "9000";
  ASSERT_TRUE(rig.present(Reader::Contactless, recordCard(Reader::Contactless, {{{1, 1}, kRecord21}}, answer)));
  useKernel(rig, K5_JCB);
  rig.data().pbocProcessPath = MSD_PATH;
  rig.data().setAmountAuthorised(100);
  rig.setTag(TAG_9F1A, "0392");
  rig.setTag(TAG_5F2A, "0392");
  rig.setTag(TAG_9A, "250301");
  rig.setTag(TAG_94, "08010100");
  rig.read().execute();

  // 9F02 06, 9F1A 02, 5F2A 02, 9A 03, 9C 01, 9F53 03 and 9F4E 14 (absent: zeros): 37 bytes.
  const std::string dolData = "000000000100" "0392" "0392" "250301" "00" "000000" + std::string(40, '0');
  const std::vector<std::string> commands = rig.commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1], "80D0800025" + dolData + "00");
  EXPECT_EQ(rig.tag(TAG_Track2EquivalentData), "4761739001010010D30122010000000000000F");
  EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.info(), EMV_PROCESS_ONLINE);
}

TEST(ReadingEnd, WithoutAflTheCardDecisionFollowsAtOnce) {
  StepRig rig;
  ASSERT_TRUE(rig.present(Reader::ContactT1, recordCard(Reader::ContactT1, {})));
  rig.read().execute();
  EXPECT_TRUE(rig.commands().empty());
  EXPECT_EQ(rig.removeCardBeeps(), 1);
  EXPECT_EQ(rig.info(), EMV_READ_APP_DATA);
}

}  // namespace
