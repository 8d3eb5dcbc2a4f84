// GET PROCESSING OPTIONS: the command data built from the PDOL, both response formats, the checks
// of a response and the reactions to each status word, per interface and contactless kernel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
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

// The Le byte the reader appends to GET PROCESSING OPTIONS: none on T=0.
std::string le(Reader reader) { return reader == Reader::ContactT0 ? "" : "00"; }

// A card that answers GET PROCESSING OPTIONS with `gpo` and any other command with 6D00.
std::shared_ptr<ScriptCard> gpoCard(Reader reader, const std::string& gpo) {
  // The handler copies gpo, since the card calls it after this function has returned. The prefix
  // 80A80000 is the class, instruction and parameters, so the answer does not depend on the PDOL
  // data sent.
  return std::make_shared<ScriptCard>(reader, [gpo](const std::string& command) {
    return command.rfind("80A80000", 0) == 0 ? gpo : std::string("6D00");
  });
}

// The rig's kernel id and the dictionary's own one must name the same kernel, so both are set
// before the outcome defaults are written. Tests that present a card call this after present().
void useKernel(StepRig& rig, int kernelId) {
  rig.data().kernelID = kernelId;
  setTlvKernelId(kernelId);
  rig.data().initOutcomeDefaults();
}

class GpoOnEachReader : public ::testing::TestWithParam<Reader> {};

// Each TEST_P of the suite runs once per reader; the last argument turns the reader into the end
// of the test's name, so a failure shows the interface it came from.
INSTANTIATE_TEST_SUITE_P(Readers, GpoOnEachReader,
                         ::testing::Values(Reader::ContactT0, Reader::ContactT1, Reader::Contactless),
                         [](const auto& info) { return std::string(inittest::readerName(info.param)); });

// With no PDOL the command data are an empty template, 83 00, and Lc is 02. The answer 80 06 is
// format 1: the first two bytes of its value are the AIP, 1800, and the rest is the AFL, 08010100.
TEST_P(GpoOnEachReader, WithoutPdolSendsAnEmptyTemplateAndTakesAFormatOneAnswer) {
  StepRig rig;
  ASSERT_TRUE(rig.present(GetParam(), gpoCard(GetParam(), "80061800080101009000")));
  rig.init().execute();

  const std::vector<std::string> commands = rig.commands();
  // commands[0] is read next, so an empty record has to end the test here.
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0], "80A8000002" "8300" + le(GetParam()));
  EXPECT_EQ(rig.tag(TAG_82), "1800");
  EXPECT_EQ(rig.tag(TAG_94), "08010100");
  EXPECT_EQ(rig.data().pPDOLData.size(), 0u);
  EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.info(), EMV_READ_RECORD);
}

TEST_P(GpoOnEachReader, PdolDataAreSentByteForByte) {
  StepRig rig;
  ASSERT_TRUE(rig.present(GetParam(), gpoCard(GetParam(), "770E82023800940808010100100102019000")));
  rig.setTag(TAG_PDOL, "9F02069F1A0295055F2A029A039C019F3704");
  rig.data().setAmountAuthorised(12345);
  rig.setTag(TAG_9F1A, "0156");
  rig.setTag(TAG_5F2A, "0978");
  rig.setTag(TAG_9A, "250131");
  rig.setTag(TAG_9F37, "A1B2C3D4");
  rig.init().execute();

  // 9F02 n12, 9F1A, TVR (zeros at the start), 5F2A, 9A, 9C (00), 9F37: 23 bytes.
  const std::string pdolData = "000000012345" "0156" "0000000000" "0978" "250131" "00" "A1B2C3D4";
  const std::vector<std::string> commands = rig.commands();
  ASSERT_FALSE(commands.empty());
  // The 23 bytes are 0x17 in the template, and its tag and length add two, so Lc is 0x19. Each
  // value must have exactly the length the PDOL asks for, or the card would read the following
  // ones at the wrong place.
  EXPECT_EQ(commands[0], "80A8000019" "8317" + pdolData + le(GetParam()));
  EXPECT_EQ(inittest::toHex(rig.data().pPDOLData.data, rig.data().pPDOLData.size()), pdolData);
  EXPECT_EQ(rig.tag(TAG_82), "3800");
  EXPECT_EQ(rig.tag(TAG_94), "0801010010010201");
  EXPECT_EQ(rig.info(), EMV_READ_RECORD);
  // The accepted answer stays for a signature that covers it (D-PAS CDA).
  EXPECT_EQ(inittest::toHex(rig.data().gpoAnswer.data, rig.data().gpoAnswer.size()), "770E8202380094080801010010010201");
}

// 256 bytes of response data (the most a short Le allows) reach the checks with their real length.
TEST_P(GpoOnEachReader, AResponseOf256BytesIsTakenWhole) {
  // 77 81 FD: AIP, AFL and a 243-byte proprietary object (DF7A, long length form 81 EF).
  const std::string filler(239 * 2, 'A');
  const std::string response = "7781FD" "82021800" "940408010100" "DF7A81EF" + filler;
  // The template holds 4 bytes of AIP, 6 of AFL and 243 of filler, 253 or FD in all; with its
  // three header bytes that is 256, or 512 hex digits. The check guards this arithmetic before the
  // card uses the string.
  ASSERT_EQ(response.size(), 512u);
  StepRig rig;
  ASSERT_TRUE(rig.present(GetParam(), gpoCard(GetParam(), response + "9000")));
  rig.init().execute();

  EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.info(), EMV_READ_RECORD);
  // 256 does not fit one byte: a length kept in eight bits would read as zero here.
  EXPECT_EQ(rig.card().m_RespLen, 256);
  EXPECT_EQ(rig.tag(TAG_82), "1800");
  EXPECT_EQ(rig.tag(TAG_94), "08010100");
}

TEST(GpoPdol, DataOfTwoHundredBytesUseTheTwoByteLengthForm) {
  StepRig rig;
  ASSERT_TRUE(rig.present(Reader::ContactT0, gpoCard(Reader::ContactT0, "80061800080101009000")));
  rig.setTag(TAG_PDOL, "DF7AC8");  // a tag the terminal does not know: 200 zero bytes
  rig.init().execute();

  const std::vector<std::string> commands = rig.commands();
  ASSERT_FALSE(commands.empty());
  // 200 is above 127, so its length needs the form 81 C8. Lc counts the three template bytes too:
  // 203, or CB.
  EXPECT_EQ(commands[0], "80A80000CB" "8381C8" + std::string(400, '0'));
  EXPECT_EQ(rig.data().pPDOLData.size(), 200u);
  EXPECT_EQ(rig.info(), EMV_READ_RECORD);
}

// One command carries at most 255 bytes: 83 81 L and 252 bytes of PDOL data. More is refused
// before anything is sent, as a response of the wrong format would be.
TEST(GpoPdol, DataBeyondOneCommandAreRefusedUnsent) {
  struct Case {
    const char* name;
    Reader reader;
    int kernelId;
    int requested;
    bool sent;
    int error;  // when not sent
  };
  // The first two rows stand on either side of the limit: 252 data bytes and three of template
  // fill Lc to FF, while 253 would need 256.
  const Case cases[] = {
      {"contact, 252 bytes", Reader::ContactT1, K0_CONTACT, 252, true, 0},
      {"contact, 253 bytes", Reader::ContactT1, K0_CONTACT, 253, false, ERR_GPO_FAILED},
      {"contact, 255 bytes", Reader::ContactT0, K0_CONTACT, 255, false, ERR_GPO_FAILED},
      {"PayPass, 253 bytes", Reader::Contactless, K2_MC, 253, false, ERR_GPO_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepRig rig;
    ASSERT_TRUE(rig.present(c.reader, gpoCard(c.reader, "80061800080101009000")));
    useKernel(rig, c.kernelId);
    char pdol[8];
    std::snprintf(pdol, sizeof pdol, "DF7A%02X", c.requested);
    rig.setTag(TAG_PDOL, pdol);
    LogCapture log;
    rig.init().execute();

    const std::vector<std::string> commands = rig.commands();
    if (c.sent) {
      ASSERT_EQ(commands.size(), 1u);
      EXPECT_EQ(commands[0], "80A80000FF" "8381FC" + std::string(504, '0') + le(c.reader));
      EXPECT_EQ(rig.info(), EMV_READ_RECORD);
      continue;
    }
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(log.contains("PDOL data longer than 252 bytes"));
    EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
    EXPECT_EQ(rig.info(), c.error);
    // The refusal leaves no partly built PDOL data behind that a later step could take for data
    // the card has seen.
    EXPECT_EQ(rig.data().pPDOLData.size(), 0u);
    // The PayPass row also expects the refusal to be signalled once as an outcome, with the
    // message for the cardholder.
    if (c.kernelId == K2_MC) {
      ASSERT_EQ(rig.outcomes().size(), 1u);
      EXPECT_EQ(rig.outcomes()[0].error, "0004000000" "1C");          // L2 parsing error, message 1C
      EXPECT_EQ(rig.outcomes()[0].outcome.substr(0, 2), "40");        // END APPLICATION
      EXPECT_EQ(rig.outcomes()[0].uiRequest.substr(0, 4), "1C00");    // try another card
    }
  }
}

// The byte is checked in the command and in the store, because the value announced to the card
// must also be the one kept in DF69. The last 00 of the command is the Le of T=1.
TEST(GpoPdol, SmAlgorithmsAnnouncedForCountry0156) {
  struct Case {
    const char* country;
    const char* announced;
  };
  const Case cases[] = {{"0156", "01"}, {"0840", "00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.country);
    StepRig rig;
    ASSERT_TRUE(rig.present(Reader::ContactT1, gpoCard(Reader::ContactT1, "80061800080101009000")));
    rig.setTag(TAG_PDOL, "DF6901");
    rig.setTag(TAG_9F1A, c.country);
    rig.init().execute();
    const std::vector<std::string> commands = rig.commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0], std::string("80A8000003" "8301") + c.announced + "00");
    EXPECT_EQ(rig.tag(TAG_DF69), c.announced);
  }
}

TEST(GpoPdol, ElectronicCashPurchaseBelowItsLimitRunsAsElectronicCash) {
  struct Case {
    uint32_t amount;
    int kernelType;
    const char* flag;
  };
  // The amount must be below the limit of 10000 in 9F7B: 5000 switches the kernel type to
  // KERNEL_TYPE_UPCASH, and 10000, equal to the limit, stays on contact.
  const Case cases[] = {{5000, KERNEL_TYPE_UPCASH, "01"}, {10000, KERNEL_TYPE_CONTACT, "00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    StepRig rig;
    ASSERT_TRUE(rig.present(Reader::ContactT1, gpoCard(Reader::ContactT1, "80061800080101009000")));
    rig.data().kernelAttr[0] = 0xC0;
    rig.setTag(TAG_9F06, "A000000333010106");
    // 9F7A comes first in the PDOL, so the choice has to be made before the data are built. The
    // flag, six bytes of amount and two of currency make 9 bytes, and with the template header Lc
    // is 0B.
    rig.setTag(TAG_PDOL, "9F7A019F02065F2A02");
    rig.setTag(TAG_9F7B, "000000010000");
    rig.setTag(TAG_5F2A, "0156");
    rig.data().setAmountAuthorised(c.amount);
    rig.init().execute();

    EXPECT_EQ(rig.data().kernalType, c.kernelType);
    EXPECT_EQ(rig.tag(TAG_9F7A), c.flag);
    const std::vector<std::string> commands = rig.commands();
    ASSERT_FALSE(commands.empty());
    char amount[13];
    std::snprintf(amount, sizeof amount, "%012u", c.amount);
    EXPECT_EQ(commands[0], std::string("80A800000B") + "8309" + c.flag + amount + "0156" + "00");
  }
}

// Without an electronic-cash limit the floor limit 9F1B (100.00) decides; the 12 digits of the
// amount count whole (2^32 + 50.00 is not 50.00).
TEST(GpoPdol, ElectronicCashAgainstTheFloorLimitComparesTheWholeAmount) {
  struct Case {
    uint64_t amount;
    int kernelType;
  };
  const Case cases[] = {{5000, KERNEL_TYPE_UPCASH}, {4294972296ULL, KERNEL_TYPE_CONTACT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    StepRig rig;
    ASSERT_TRUE(rig.present(Reader::ContactT1, gpoCard(Reader::ContactT1, "80061800080101009000")));
    rig.data().kernelAttr[0] = 0xC0;
    rig.setTag(TAG_9F06, "A000000333010106");
    rig.setTag(TAG_PDOL, "9F7A019F02065F2A02");
    // The limit of 9F7B would take precedence, so it is taken away; 9F1B then gives the limit in
    // binary, 0x2710 or 10000.
    rig.data().removeTag(TAG_9F7B);
    rig.setTag(TAG_9F1B, "00002710");
    rig.setTag(TAG_5F2A, "0156");
    rig.data().setAmountAuthorised(c.amount);
    rig.init().execute();
    EXPECT_EQ(rig.data().kernalType, c.kernelType);
  }
}

// The terminal type and the capabilities are joined bit by bit for the command alone: 22 and C0
// give E2. If E2 were stored in 9F35, later uses of the terminal type would see a wrong value, so
// the stored 22 is checked too.
TEST(GpoPdol, ExpressPayAnnouncesReaderCapabilitiesInTheTerminalTypeOnly) {
  StepRig rig;
  ASSERT_TRUE(rig.present(Reader::Contactless, gpoCard(Reader::Contactless, "80061980080101009000")));
  useKernel(rig, K4_AE);
  rig.setTag(TAG_PDOL, "9F3501");
  rig.setTag(TAG_9F35, "22");
  rig.setTag(TAG_9F6D, "C0");
  rig.init().execute();

  const std::vector<std::string> commands = rig.commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0], "80A8000003" "8301E2" "00");
  EXPECT_EQ(rig.tag(TAG_9F35), "22");
}

TEST(GpoPdol, QuickKernelsWithoutTheTerminalQualifiersInThePdolSendNoCommand) {
  struct Case {
    const char* name;
    int kernelId;
    const char* pdol;  // "" none
    uint8_t kernelAttr;
    int status;
    int info;
    const char* detail;  // qPBOC detail code, "" none
  };
  // Both kernels need 9F66 in the PDOL. K3_VISA goes on to another candidate, while K7_CUP ends
  // with an error unless bit 40 of kernelAttr allows the retry; its detail code separates a
  // missing PDOL, F004, from one that lacks the tag, F005.
  const Case cases[] = {
      {"payWave without PDOL", K3_VISA, "", 0x00, PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST, ""},
      {"payWave PDOL without 9F66", K3_VISA, "9F0206", 0x00, PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST, ""},
      {"qPBOC without PDOL", K7_CUP, "", 0x00, PROCESS_STATUS_ERROR, ERR_MISSING_DATA, "F004"},
      {"qPBOC without PDOL, retry allowed", K7_CUP, "", 0x40, PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST, ""},
      {"qPBOC PDOL without 9F66", K7_CUP, "9F0206", 0x00, PROCESS_STATUS_ERROR, ERR_MISSING_DATA, "F005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepRig rig;
    ASSERT_TRUE(rig.present(Reader::Contactless, gpoCard(Reader::Contactless, "80061800080101009000")));
    useKernel(rig, c.kernelId);
    rig.data().kernelAttr[0] = c.kernelAttr;
    // Two candidates, so that another is left to go back to when the first is given up.
    rig.addCandidate("A0000000031010");
    rig.addCandidate("A0000000032010");
    // An empty pdol leaves the tag absent, which is not the same as storing it with no value.
    if (*c.pdol != '\0') rig.setTag(TAG_PDOL, c.pdol);
    rig.init().execute();

    EXPECT_TRUE(rig.commands().empty());
    EXPECT_EQ(rig.status(), c.status);
    EXPECT_EQ(rig.info(), c.info);
    // The braces keep the EXPECT macro, which contains an if and else of its own, clearly apart
    // from the outer if.
    if (*c.detail != '\0') { EXPECT_EQ(inittest::toHex(rig.data().qpbocErrorCode, 2), c.detail); }
  }
}

// No application answers the request here, so the step sends one data exchange, waits in vain and
// ends with a time-out outcome, without a command to the card.
TEST(GpoPayPass, PdolDataStillMissingAfterTheDataExchangeEndTheTransaction) {
  StepRig rig;
  ASSERT_TRUE(rig.present(Reader::Contactless, gpoCard(Reader::Contactless, "80061980080101009000")));
  useKernel(rig, K2_MC);
  rig.setTag(TAG_PDOL, "9F0206");
  rig.setTag(TAG_9F02, "");  // present and empty: the application must supply it
  rig.data().missingPdolData = 1;
  {
    // dataNeeded is shared with the data exchange and is changed under its lock. The inner block
    // releases the lock before execute, because a std::mutex held by this thread could not be
    // taken again by the step.
    std::lock_guard<std::mutex> lock(rig.data().dataExchangeLock);
    const inittest::Bytes needed = fromHex("9F02");
    rig.data().dataNeeded.assign(needed.data(), needed.size());
  }
  rig.init().execute();

  EXPECT_TRUE(rig.commands().empty());
  ASSERT_EQ(rig.dataExchanges().size(), 1u);
  EXPECT_EQ(rig.dataExchanges()[0], "FF810400" "DF8106029F02");  // Data To Send (empty), Data Needed
  EXPECT_EQ(rig.data().bWaitingPTFWF, 0);
  EXPECT_EQ(rig.data().bDataNeededSent, 1);
  ASSERT_EQ(rig.outcomes().size(), 1u);
  EXPECT_EQ(rig.outcomes()[0].error, "0000010000FF");  // L3 time-out
  EXPECT_EQ(rig.outcomes()[0].outcome.substr(0, 2), "40");
  EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig.info(), ERR_PDOL_DATA_MISSING);
}

TEST(GpoPayPass, AStopWhileWaitingForPdolDataEndsTheTransaction) {
  struct Case {
    int lastError;
    const char* error;  // DF8115 at the outcome
  };
  // The last error set during the wait decides the third byte of DF8115: 01 for a time-out, 02 for
  // a stop. Both rows end the application with the same info code.
  const Case cases[] = {{L1_TIME_OUT_ERROR, "0000010000FF"}, {L3_STOP, "0000020000FF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastError);
    StepRig rig;
    ASSERT_TRUE(rig.present(Reader::Contactless, gpoCard(Reader::Contactless, "80061980080101009000")));
    useKernel(rig, K2_MC);
    rig.setTag(TAG_PDOL, "9F0206");
    rig.setTag(TAG_9F02, "");  // present and empty: the application must supply it
    rig.data().missingPdolData = 1;
    // Arranged before execute, as the stop has to come while the step is waiting for the answer to
    // its exchange.
    rig.stopOnDataExchange(c.lastError);
    rig.init().execute();

    EXPECT_TRUE(rig.commands().empty());
    EXPECT_EQ(rig.dataExchanges().size(), 1u);
    ASSERT_EQ(rig.outcomes().size(), 1u);
    EXPECT_EQ(rig.outcomes()[0].error, c.error);
    EXPECT_EQ(rig.outcomes()[0].outcome.substr(0, 2), "40");
    EXPECT_EQ(rig.info(), ERR_PDOL_DATA_MISSING);
  }
}

TEST(GpoPayPass, DataStorageIdentifiersJoinDataToSend) {
  struct Case {
    const char* name;
    const char* dsId;        // 9F5E, nullptr absent
    const char* capability;  // 9F5D, nullptr absent
    const char* dataToSend;
    uint8_t idsStatus;
    // The default lets the rows that begin with an empty Data To Send leave this member out.
    const char* sentBefore = "";  // Data To Send before the step
  };
  // An absent object is sent with length zero, 9F5D00, instead of being left out. The status
  // becomes 80 only in rows where both objects are present and the capability begins with version
  // 01; version 03 gives 00. When 9F5E was sent before, its old value stays and only 9F5D is
  // added.
  const Case cases[] = {
      {"both present, version 1", "0102030405060708", "010000", "9F5E080102030405060708" "9F5D03010000", 0x80},
      {"both present, version 3", "0102030405060708", "030000", "9F5E080102030405060708" "9F5D03030000", 0x00},
      {"identifier only", "0102030405060708", nullptr, "9F5E080102030405060708" "9F5D00", 0x00},
      {"neither", nullptr, nullptr, "9F5E00" "9F5D00", 0x00},
      // Already sent means an object of the tag, not its bytes inside another object's value.
      {"the tags' bytes inside a value sent before", "0102030405060708", "010000",
       "9F02069F5E9F5D0000" "9F5E080102030405060708" "9F5D03010000", 0x80, "9F02069F5E9F5D0000"},
      {"the identifier sent before", "0102030405060708", "010000", "9F5E0101" "9F5D03010000", 0x80, "9F5E0101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepRig rig;
    ASSERT_TRUE(rig.present(Reader::Contactless, gpoCard(Reader::Contactless, "80061980080101009000")));
    useKernel(rig, K2_MC);
    rig.setTag(TAG_PDOL, "9F0206");
    rig.setTag(TAG_DF810D, "01");
    rig.setTag(TAG_9F5C, "");
    if (c.dsId != nullptr) rig.setTag(TAG_9F5E, c.dsId);
    if (c.capability != nullptr) rig.setTag(TAG_9F5D, c.capability);
    const std::vector<uint8_t> before = inittest::fromHex(c.sentBefore);
    // The exact comparison below needs a known start, so the list is set here even when it is to
    // be empty.
    rig.data().dataToSend.assign(before.data(), before.size());
    LogCapture log;
    rig.init().execute();
    // The DS ID is the PAN and its sequence number: the log shows it masked as a PAN.
    if (c.dsId != nullptr) {
      EXPECT_FALSE(log.contains(c.dsId));
    }

    EXPECT_EQ(inittest::toHex(rig.data().dataToSend.data, rig.data().dataToSend.size()), c.dataToSend);
    EXPECT_EQ(rig.data().c2IdsStatus, c.idsStatus);
    EXPECT_TRUE(rig.dataExchanges().empty());  // nothing missing: no exchange before the command
    EXPECT_EQ(rig.commands().size(), 1u);
  }
}

// ---- the response checks ------------------------------------------------------------------------

TEST(GpoResponseCheck, FormatsAndTheirErrors) {
  struct Case {
    const char* name;
    int kernelType;
    int kernelId;
    const char* response;
    int result;
    const char* log;  // "" none expected
    const char* aip;  // expected 82 after the check, nullptr not checked
  };
  // Results are 0 for accepted, 1 for a wrong format and 5 for a missing AIP or AFL. In format 1
  // the value is the AIP and whole entries of four bytes: length 6 fits, 5 is too short and 7
  // leaves an odd byte. In the padding row, 00 ends the AFL and FF is padding, as is the 00 before
  // tag 82. A repeated AIP is taken from its last place on contact, 1900, but refused by K3_VISA;
  // an empty AFL is refused on contact and accepted by K3_VISA.
  const Case cases[] = {
      {"format 1", KERNEL_TYPE_CONTACT, K0_CONTACT, "8006180008010100", 0, "", "1800"},
      {"format 1 shorter than AIP and one entry", KERNEL_TYPE_CONTACT, K0_CONTACT, "80051800080101", 1,
       "checkGetProcessingOptData Error 2", nullptr},
      {"format 1 length beyond the data", KERNEL_TYPE_CONTACT, K0_CONTACT, "8007180008010100", 1,
       "checkGetProcessingOptData Error 1", nullptr},
      {"format 1 AFL not whole entries", KERNEL_TYPE_CONTACT, K0_CONTACT, "800718000801010000", 1,
       "checkGetProcessingOptData Error 3", nullptr},
      {"format 1 ZIP with an AIP", KERNEL_TYPE_CONTACTLESS, K6_DPAS, "8006180008010100", 1,
       "ZIP, invalid AIP value", nullptr},
      {"format 2", KERNEL_TYPE_CONTACT, K0_CONTACT, "770A82021800940408010100", 0, "", "1800"},
      {"format 2 length short of the data", KERNEL_TYPE_CONTACT, K0_CONTACT, "770A820218009404080101009000", 1,
       "checkGetProcessingOptData Error 4", nullptr},
      {"format 2 with padding", KERNEL_TYPE_CONTACT, K0_CONTACT, "770C00820218009404080101" "00FF", 0, "", "1800"},
      {"format 2 object past the template", KERNEL_TYPE_CONTACT, K0_CONTACT, "770C820218009407080101000000", 1,
       "checkGetProcessingOptData Error 12", nullptr},
      {"format 2 tag cut off", KERNEL_TYPE_CONTACT, K0_CONTACT, "770B82021800940408010100" "9F", 1,
       "checkGetProcessingOptData Error 5", nullptr},
      {"format 2 length that does not parse", KERNEL_TYPE_CONTACT, K0_CONTACT,
       "770D82021800940408010100" "9F368B", 1, "checkGetProcessingOptData Error 6", nullptr},
      {"format 2 contact without AFL", KERNEL_TYPE_CONTACT, K0_CONTACT, "770482021800", 5,
       "checkGetProcessingOptData Error, AFL or AIP is not exist", nullptr},
      {"format 2 contact AFL not whole entries", KERNEL_TYPE_CONTACT, K0_CONTACT, "77088202180094020801", 1,
       "checkGetProcessingOptData Error 9", nullptr},
      {"format 2 contact empty AFL", KERNEL_TYPE_CONTACT, K0_CONTACT, "7706820218009400", 1,
       "checkGetProcessingOptData Error 9", nullptr},
      {"format 2 contact AIP twice", KERNEL_TYPE_CONTACT, K0_CONTACT, "770E82021800820219009404" "08010100", 0, "",
       "1900"},
      {"format 2 payWave AIP twice", KERNEL_TYPE_CONTACTLESS, K3_VISA, "770E82021800820219009404" "08010100", 1,
       "checkGetProcessingOptData, AIP duplicated", nullptr},
      {"format 2 payWave AFL twice", KERNEL_TYPE_CONTACTLESS, K3_VISA,
       "771082021800940408010100" "940410010100", 1, "checkGetProcessingOptData, AFL duplicated", nullptr},
      {"format 2 payWave empty AFL", KERNEL_TYPE_CONTACTLESS, K3_VISA, "7706820200809400", 0, "", "0080"},
      {"format 2 payWave card data twice", KERNEL_TYPE_CONTACTLESS, K3_VISA,
       "771482020080" "9F360200019F36020002" "94040801 0100", 1, "checkGetProcessingOptData ICC duplicated",
       nullptr},
      {"format 2 payWave unknown tag skipped", KERNEL_TYPE_CONTACTLESS, K3_VISA,
       "770E82020080940408010100" "DF7A01AA", 0, "return false", "0080"},
      {"format 2 payWave terminal tag skipped", KERNEL_TYPE_CONTACTLESS, K3_VISA,
       "771082020080940408010100" "9F0203000001", 0, "private class Tag[9f02], do not check", "0080"},
      {"format 2 ExpressPay terminal tag refused", KERNEL_TYPE_CONTACTLESS, K4_AE,
       "771082020080940408010100" "9F0203000001", 1, "", nullptr},
      {"other template", KERNEL_TYPE_CONTACT, K0_CONTACT, "6F0482021800", 1, "checkGetProcessingOptData Error 14",
       nullptr},
      {"no data", KERNEL_TYPE_CONTACT, K0_CONTACT, "", 1, "checkGetProcessingOptData Error 14", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepRig rig;
    // The check is called directly, with no card presented, so interface and kernel have to be set
    // by hand; both decide which rules apply.
    rig.data().kernalType = c.kernelType;
    useKernel(rig, c.kernelId);
    std::string hex = c.response;
    // A row may contain a space for reading, which must go before fromHex turns pairs of digits
    // into bytes.
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    const inittest::Bytes response = fromHex(hex);
    LogCapture log;
    EXPECT_EQ(rig.init().checkGetProcessingOptData(response.data(), static_cast<int>(response.size())), c.result);
    // An empty log text means that nothing is checked, not that the log must be empty.
    if (*c.log != '\0') { EXPECT_TRUE(log.contains(c.log)); }
    if (c.aip != nullptr) { EXPECT_EQ(rig.tag(TAG_82), c.aip); }
  }
}

// ---- status words ------------------------------------------------------------------------------

TEST(GpoStatusWords, EachKernelReactsAsItsSchemeRequires) {
  struct Case {
    const char* name;
    int kernelId;
    const char* sw;
    int candidates;
    int status;
    int info;
    const char* detail;  // qPBOC detail code, "" not checked
  };
  // The number of candidates matters for 6985 on contact and 6A82 under K6_DPAS: with another
  // candidate left, the step returns to the list, and with the last one it ends with an error.
  const Case cases[] = {
      {"contact 6985, another candidate", K0_CONTACT, "6985", 2, PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST, ""},
      {"contact 6985, last candidate", K0_CONTACT, "6985", 1, PROCESS_STATUS_ERROR, ERR_GPO_FAILED, ""},
      {"contact 6A81", K0_CONTACT, "6A81", 2, PROCESS_STATUS_ERROR, ERR_GPO_FAILED, ""},
      {"contact 9001", K0_CONTACT, "9001", 2, PROCESS_STATUS_ERROR, ERR_GPO_FAILED, ""},
      {"payWave 6986", K3_VISA, "6986", 2, PROCESS_STATUS_ERROR, ERR_SEE_PHONE, ""},
      {"payWave 6984", K3_VISA, "6984", 2, PROCESS_STATUS_ERROR, ERR_CONTACTLESS_TERMINATED, ""},
      {"payWave 6985", K3_VISA, "6985", 2, PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST, ""},
      {"payWave 6A82", K3_VISA, "6A82", 2, PROCESS_STATUS_ERROR, ERR_GPO_FAILED, ""},
      {"qPBOC 6986", K7_CUP, "6986", 2, PROCESS_STATUS_ERROR, ERR_TRY_AGAIN, "F023"},
      {"qPBOC 6A82", K7_CUP, "6A82", 2, PROCESS_STATUS_ERROR, ERR_GPO_FAILED, "F026"},
      {"qPBOC 9084", K7_CUP, "9084", 2, PROCESS_STATUS_ERROR, ERR_GPO_FAILED, "F041"},
      {"D-PAS 6986", K6_DPAS, "6986", 2, PROCESS_STATUS_ERROR, ERR_SEE_PHONE, ""},
      {"D-PAS 6984", K6_DPAS, "6984", 2, PROCESS_STATUS_ERROR, ERR_CONTACTLESS_TERMINATED, ""},
      {"D-PAS 6A82, another candidate", K6_DPAS, "6A82", 2, PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST, ""},
      {"D-PAS 6A82, last candidate", K6_DPAS, "6A82", 1, PROCESS_STATUS_ERROR, ERR_CONTACTLESS_TERMINATED, ""},
      {"ExpressPay 6985", K4_AE, "6985", 2, PROCESS_STATUS_ERROR, ERR_GPO_FAILED, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reader reader = c.kernelId == K0_CONTACT ? Reader::ContactT1 : Reader::Contactless;
    StepRig rig;
    ASSERT_TRUE(rig.present(reader, gpoCard(reader, c.sw)));
    useKernel(rig, c.kernelId);
    // Leaves bit 40 off, which in the PDOL test allows K7_CUP to go back to the list instead of
    // ending.
    rig.data().kernelAttr[0] = 0x00;
    rig.data().dpasMode = 1;
    for (int i = 0; i < c.candidates; ++i) rig.addCandidate(i == 0 ? "A0000000031010" : "A0000000032010");
    // Without 9F66 in the PDOL, K3_VISA and K7_CUP send no command, and the status word under test
    // would not be reached.
    rig.setTag(TAG_PDOL, "9F6604");
    rig.init().execute();

    EXPECT_EQ(rig.commands().size(), 1u);
    EXPECT_EQ(rig.status(), c.status);
    EXPECT_EQ(rig.info(), c.info);
    // The refused application is taken off the list, or it would be selected again.
    if (c.info == EMV_CANDIDATE_LIST) { EXPECT_EQ(rig.data().candidateCount, c.candidates - 1); }
    if (*c.detail != '\0') { EXPECT_EQ(inittest::toHex(rig.data().qpbocErrorCode, 2), c.detail); }
    // The rows for K3_VISA and K7_CUP with 6986 also expect the reader to be closed; the K6_DPAS
    // row is left out of that check.
    if (std::string(c.sw) == "6986" && c.kernelId != K6_DPAS) {
      EXPECT_EQ(SmartCard::detachAllowed, 0);
      EXPECT_EQ(SmartCard::m_ContactlessSlotState, 0);  // the reader was closed
    }
  }
}

TEST(GpoStatusWords, PayPassRefusalSelectsTheNextCandidateWithItsOutcome) {
  StepRig rig;
  ASSERT_TRUE(rig.present(Reader::Contactless, gpoCard(Reader::Contactless, "6A82")));
  useKernel(rig, K2_MC);
  rig.addCandidate("A0000000041010");
  rig.addCandidate("A0000000043060");
  rig.init().execute();

  // The outcome is recorded when it is signalled, and the tags are reset afterwards. The refusal
  // is therefore read from outcomes(), while DF8115 and DF8129 in the store already show the
  // defaults below.
  ASSERT_EQ(rig.outcomes().size(), 1u);
  EXPECT_EQ(rig.outcomes()[0].error, "0003006A82FF");         // L2 status bytes, SW1 SW2
  EXPECT_EQ(rig.outcomes()[0].outcome, "5020F0F010F0FF00");   // SELECT NEXT, start C
  EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.info(), EMV_CANDIDATE_LIST);
  EXPECT_EQ(rig.data().candidateCount, 1);
  // Reset to the defaults for the next try.
  EXPECT_EQ(rig.tag(TAG_DF8115), "0000000000FF");
  EXPECT_EQ(rig.tag(TAG_DF8129), "40F0F0F010F0FF00");
}

TEST(GpoStatusWords, AFailedExchangeEndsWithTryAgain) {
  struct Case {
    int kernelId;
    int result;          // driver result injected
    const char* error;   // DF8115 at the outcome
    const char* detail;  // qPBOC detail code
  };
  // The first byte of DF8115 tells the kind of exchange failure: 01 for a time-out and 02 for a
  // transmission error. Only the K7_CUP row has a detail code.
  const Case cases[] = {
      {K3_VISA, TVX_SIM_RESULT_TIMEOUT, "0100000000FF", ""},
      {K7_CUP, TVX_SIM_RESULT_IO_ERROR, "0200000000FF", "F018"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernelId);
    StepRig rig;
    ASSERT_TRUE(rig.present(Reader::Contactless, gpoCard(Reader::Contactless, "80061800080101009000")));
    useKernel(rig, c.kernelId);
    rig.setTag(TAG_PDOL, "9F6604");
    // One failure, set after the card is in place, so that it strikes GET PROCESSING OPTIONS and
    // not an earlier exchange. The card's correct answer is then of no use to the step.
    ASSERT_EQ(tvx_sim_fail_next(TVX_SIM_OP_CONTACTLESS_TRANSMIT, 1, c.result), 0);
    rig.init().execute();

    EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
    EXPECT_EQ(rig.info(), ERR_CARD_COMMAND);
    ASSERT_EQ(rig.outcomes().size(), 1u);
    EXPECT_EQ(rig.outcomes()[0].error, c.error);
    EXPECT_EQ(rig.outcomes()[0].outcome.substr(0, 4), "7010");  // TRY AGAIN, start B
    EXPECT_EQ(SmartCard::detachAllowed, 0);
    if (*c.detail != '\0') { EXPECT_EQ(inittest::toHex(rig.data().qpbocErrorCode, 2), c.detail); }
  }
}

}  // namespace
