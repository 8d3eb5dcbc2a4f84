// PayPass torn transactions: the torn record kept from the store and put back, its Torn Record
// FF8101, the record stored when GENERATE AC gets no answer, the recovery with RECOVER AC on the
// next tap, and the answer to RECOVER AC.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "TransactionProcessPayPassTest.h"
#include "common/KernelEnvironment.h"
#include "steps/paypass/PayPassTornClear.h"
#include "steps/paypass/PayPassTornRecord.h"

namespace txntest {
namespace {

// Objects for the card's answers, kept as hex so that the cases can join them. They take 4, 5, 11
// and 10 bytes; 40 in 9F27 says that the card made a TC.
const std::string kCidTc = toHex(tlv("9F27", {0x40}));
const std::string kAtc = toHex(tlv("9F36", {0x00, 0x05}));
const std::string kAc = toHex(tlv("9F26", fromHex("0102030405060708")));
const std::string kIad = toHex(tlv("9F10", fromHex("06010A03A00000")));

// tlv works out the template length: the four objects above make 30 bytes, so that answer starts
// with 77 1E. The status word 9000 follows the template and is not counted in it.
std::string answer77(const std::string& objectsHex) { return toHex(tlv("77", fromHex(objectsHex))) + "9000"; }

// --- the record ---------------------------------------------------------------------------

TEST(PayPassTornRecord, KeepsTheTransactionAndPutsItBack) {
  // The test fills the store by hand, makes the record, spoils the store and restores it. No
  // command is under test, so the responder answers a bare 9000.
  PayPassRig rig;
  rig.startPayPass([](const std::string&) { return std::string("9000"); });
  EMVDataControl& d = rig.data();
  rig.setTag(TAG_9F03, "000000000200");
  rig.setTag(TAG_5F34, "01");
  rig.setTag(TAG_9F34, "1F0302");
  rig.setTag(TAG_9F1E, "3132333435363738");
  rig.setTag(TAG_9F33, "E06808");
  rig.setTag(TAG_9F1A, "0826");
  rig.setTag(TAG_95, "0000008001");
  rig.setTag(TAG_9F53, "52");
  rig.setTag(TAG_5F2A, "0978");
  rig.setTag(TAG_9F7D, "0102030405060708");
  // An amount at offset 0, five zero bytes and 11223344 at offset 11: the same amount and
  // unpredictable number that the record is checked for below.
  const Bytes cdol = fromHex("000000001000" "0000000000" "11223344");
  d.cdol1Data.assign(cdol.data(), cdol.size());
  const Bytes drdol = fromHex("55667788");
  d.drdolData.assign(drdol.data(), drdol.size());
  const Bytes pdol = fromHex("3600000000000100");
  d.pPDOLData.assign(pdol.data(), pdol.size());
  d.c2IdsStatus = 0x80;
  d.RefControlParameter = 0x90;
  const uint8_t entropy[4] = {0xA1, 0xA2, 0xA3, 0xA4};
  std::memcpy(d.deviceRREntropy, entropy, 4);
  // A number in the store but four bytes in the record, high byte first: 0x01020304 becomes 01 02
  // 03 04 and has to come back as the same number. Four different bytes make a swapped order show.
  d.measuredRRPTime = 0x01020304;
  d.c2RrRetryCount = 2;

  c2CreateTornTransaction(&d);
  const TornTransaction_Stru& e = d.tornEntry;
  EXPECT_EQ(e.exitFalg, 1);
  EXPECT_EQ(toHex(e.amountAuthorised, 6), "000000001000");
  EXPECT_EQ(e.amountOtherPresent, 1);
  EXPECT_EQ(toHex(e.pan, e.panLength), "5413330089000039");
  EXPECT_EQ(e.panSequenceNumberPresent, 1);
  // This test sets no balance. Length 0 is how the record says that such an item is missing, while
  // 9F03 and 5F34 have a flag of their own.
  EXPECT_EQ(e.balanceBeforeGacLength, 0);
  EXPECT_EQ(toHex(e.cdol1Data, e.cdol1DataLength), toHex(cdol));
  EXPECT_EQ(toHex(e.drdolData, e.drdolDataLength), "55667788");
  EXPECT_EQ(toHex(e.dsSummary1, e.dsSummary1Length), "0102030405060708");
  // The PDOL data are held inside template 83: 83 08, then the 8 bytes. The restore has to strip
  // those two bytes again, which the comparison with pdol further down checks.
  EXPECT_EQ(toHex(e.pDOLRelatedData, e.pDOLRelatedDataLength), "8308" "3600000000000100");
  EXPECT_EQ(e.RefControlParameter, 0x90);
  EXPECT_EQ(toHex(e.transDate, 3), "261227");
  EXPECT_EQ(toHex(e.transTime, 3), "100000");
  EXPECT_EQ(toHex(e.unpredictableNumber, 4), "11223344");
  EXPECT_EQ(toHex(e.measuredRRPTime, 4), "01020304");
  EXPECT_EQ(e.c2RrRetryCount, 2);

  // Another transaction overwrites the store; the entry brings the torn one back.
  rig.setTag(TAG_9F02, "000000009999");
  // The values written from here on must differ from the saved ones, or the checks after the
  // restore would pass without it. The plain fields are zeroed for the same reason.
  rig.setTag(TAG_9F37, "DEADBEEF");
  rig.setTag(TAG_95, "0000000000");
  d.pPDOLData.clear();
  d.cdol1Data.clear();
  d.RefControlParameter = 0;
  d.c2IdsStatus = 0;
  d.measuredRRPTime = 0;
  d.c2RrRetryCount = 0;
  std::memset(d.deviceRREntropy, 0, 4);
  restoreFromTornEntry(&d);
  EXPECT_EQ(rig.tag(TAG_9F02), "000000001000");
  EXPECT_EQ(rig.tag(TAG_9F37), "11223344");
  EXPECT_EQ(rig.tag(TAG_95), "0000008001");
  EXPECT_EQ(rig.tag(TAG_9F7D), "0102030405060708");
  EXPECT_EQ(toHex(d.pPDOLData.data, d.pPDOLData.size()), toHex(pdol));
  EXPECT_EQ(toHex(d.cdol1Data.data, d.cdol1Data.size()), toHex(cdol));
  EXPECT_EQ(d.RefControlParameter, 0x90);
  EXPECT_EQ(d.c2IdsStatus, 0x80);
  EXPECT_EQ(d.measuredRRPTime, 0x01020304);
  EXPECT_EQ(d.c2RrRetryCount, 2);
  EXPECT_EQ(toHex(d.deviceRREntropy, 4), "A1A2A3A4");
}

TEST(PayPassTornRecord, PdolDataAreWrappedInTemplate83) {
  struct Case {
    size_t length;
    std::string head;
    int wrapped;
  };
  // Up to 127 bytes the length takes one byte, so the wrapper adds 2: 127 gives 129. From 128 on
  // it takes 81 and one more byte, so it adds 3: 252 gives 255. At 253 the total would be 256; the
  // item is then left out with length 0 instead of being cut short.
  const Case cases[] = {{0, "8300", 2}, {127, "837F", 129}, {128, "838180", 131}, {252, "8381FC", 255}, {253, "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    PayPassRig rig;
    rig.startPayPass([](const std::string&) { return std::string("9000"); });
    EMVDataControl& d = rig.data();
    const Bytes pdol(c.length, 0x5A);
    d.pPDOLData.assign(pdol.data(), pdol.size());
    c2CreateTornTransaction(&d);
    EXPECT_EQ(d.tornEntry.pDOLRelatedDataLength, c.wrapped);
    EXPECT_EQ(toHex(d.tornEntry.pDOLRelatedData, c.head.size() / 2), c.head);
    d.pPDOLData.clear();
    restoreFromTornEntry(&d);
    // The restore drops the wrapper, so the size is that of the bare data. A wrapper around
    // nothing (83 00) and no wrapper at all both end as an empty PDOL.
    EXPECT_EQ(d.pPDOLData.size(), c.wrapped == 0 ? 0 : c.length);
  }
}

TEST(PayPassTornRecord, TornRecordListsWhatTheRecordHolds) {
  PayPassRig rig;
  rig.startPayPass([](const std::string&) { return std::string("9000"); });
  TornTransaction_Stru r;
  // Zeroing comes first because flags and lengths of 0 mark the optional items as missing. It also
  // sets the padding between fields, which the memcmp below compares too.
  std::memset(&r, 0, sizeof r);
  r.exitFalg = 1;
  std::memcpy(r.amountAuthorised, fromHex("000000001000").data(), 6);
  r.RefControlParameter = 0x40;
  r.terminalType = 0x22;
  r.transType = 0x00;
  std::memcpy(r.unpredictableNumber, fromHex("11223344").data(), 4);
  c2SaveTornEntry(&rig.data(), &r);
  // Twelve items are listed even when their value is zero, such as 9F34 and 95. The eleven
  // optional ones, such as 5A and 9F03, are left out altogether, not sent with length 0. The order
  // of the items is part of the check.
  EXPECT_EQ(rig.tag(TAG_FF8101),
            "9F0206000000001000" "9F3403000000" "DF812801" "00" "DF811401" "40" "9F3303000000" "9F1A020000"
            "9F350122" "95050000000000" "9A03000000" "9F2103000000" "9C0100" "9F370411223344");
  TornTransaction_Stru zero;
  std::memset(&zero, 0, sizeof zero);
  // Handing the record over empties the caller's copy. The second half therefore starts from zero:
  // exitFalg has to be set again, and the amount is listed as 00 00 00 00 00 00.
  EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);

  // Every optional item, and a PDOL wrapper long enough for the two-byte length form.
  r.exitFalg = 1;
  // Items for which zero is a real value need a flag to be listed. Those of variable length count
  // as present once their length is not 0, so the balance, with just its length set, comes out as
  // six zero bytes.
  r.amountOtherPresent = 1;
  r.panLength = 8;
  std::memcpy(r.pan, fromHex("5413330089000039").data(), 8);
  r.panSequenceNumberPresent = 1;
  r.panSequenceNumber = 1;
  r.balanceBeforeGacLength = 6;
  r.cdol1DataLength = 1;
  r.cdol1Data[0] = 0xC1;
  r.drdolDataLength = 1;
  r.drdolData[0] = 0xD1;
  r.dsSummary1Length = 2;
  r.ifdSerialNumberLength = 1;
  r.ifdSerialNumber[0] = 0x31;
  // 131 is 83 81 80 plus 128 data bytes left at zero. Being over 127, it needs the long length
  // form in the Torn Record as well: DF8118 81 83, followed by 83 81 80.
  r.pDOLRelatedDataLength = 131;
  r.pDOLRelatedData[0] = 0x83;
  r.pDOLRelatedData[1] = 0x81;
  r.pDOLRelatedData[2] = 0x80;
  r.idsStatus = 0x80;
  r.transCategoryCodePresent = 1;
  r.transCurrencyCodePresent = 1;
  c2SaveTornEntry(&rig.data(), &r);
  const std::string full = rig.tag(TAG_FF8101);
  const std::string pdolTlv = "DF81118183" "838180" + std::string(2 * 128, '0');
  EXPECT_EQ(full, "9F0206000000000000" "9F0306000000000000" "5A085413330089000039" "5F340101"
                  "DF810406000000000000" "DF810701C1" "9F3403000000" "DF811301D1" "9F7D020000" "DF812801" "80"
                  "9F1E0131" + pdolTlv + "DF811401" "00" "9F3303000000" "9F1A020000" "9F350100"
                  "95050000000000" "9F530100" "5F2A020000" "9A03000000" "9F2103000000" "9C0100" "9F370400000000");
}

// --- GENERATE AC without an answer -----------------------------------------------------------

// A PayPass transaction ready for the cryptogram: DRDOL 9F37 04, five torn records allowed, a
// clean TVR on an attended online terminal (a TC is asked for).
void readyForCryptogram(PayPassRig& rig) {
  rig.setTag(TAG_9F51, "9F3704");
  rig.data().termParams.maxNumberTornRecords = 5;
  // The number of records is given twice, to the terminal parameters and to the log, so a test
  // that changes one has to change the other. The log also gets the maximum life of a record, 300
  // s.
  rig.tornLog().setTornRecordAttr(5, 300);
  // An empty log puts the next record in slot 0 and lets getRecordTotal count from 0; the tests
  // below take both for granted.
  rig.tornLog().clearTornTransactionFile();
}

TEST(PayPassTorn, UnansweredCryptogramKeepsATornRecordAndAsksForTheCardAgain) {
  PayPassRig rig;
  rig.startPayPass([](const std::string&) { return std::string("9000"); });
  readyForCryptogram(rig);
  // A single transmit is set to fail. With no torn record for this card, GENERATE AC is the first
  // command that execute sends, so the failure lands on it; a command sent earlier would take the
  // failure instead.
  tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_TIMEOUT);
  rig.step().execute();
  EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig.info(), ERR_TRY_AGAIN);
  ASSERT_EQ(rig.commandsWithIns(0xAE).size(), 0u);  // the failed exchange never reached the card
  EXPECT_EQ(rig.tornLog().getRecordTotal(), 1);
  TornTransaction_Stru kept;
  // Returns 1 for a slot in use and copies its record out. Tests that just need to know whether
  // the slot is used pass a null pointer.
  ASSERT_EQ(rig.tornLog().isTornTransaction(0, &kept), 1);
  EXPECT_EQ(toHex(kept.pan, kept.panLength), "5413330089000039");
  // The DRDOL asks for 9F37 in 4 bytes, so its data are the unpredictable number of this tap.
  // RECOVER AC sends them on the next tap, when 9F37 has changed, so the record has to hold them.
  EXPECT_EQ(toHex(kept.drdolData, kept.drdolDataLength), "11223344");
  EXPECT_EQ(kept.RefControlParameter, 0x40);
  EXPECT_EQ(rig.outcomes(), 1);
  EXPECT_EQ(rig.outcomeByte(1), 0x40);
  EXPECT_EQ(rig.outcomeByte(2), 0x10);
  EXPECT_NE(rig.outcomeByte(5) & 0x40, 0);
  // Message 21, status 02 and a hold time of zero, not the 00 00 13 set by the rig. Error byte 6
  // repeats the message; byte 1 gives the kind of failure, 01 for this time-out and 02 for the I/O
  // error in the next test.
  EXPECT_EQ(rig.tag(TAG_DF8116).substr(0, 10), "2102000000");
  EXPECT_EQ(rig.errorByte(1), 0x01);
  EXPECT_EQ(rig.errorByte(6), 0x21);
}

TEST(PayPassTorn, WithoutATornRecordTheTransactionEnds) {
  struct Case {
    const char* name;
    // Bit 0x40 stands for a write to the data storage. Without it the same card is asked for again
    // (message 21); with it the transaction ends with message 1C and ERR_CARD_COMMAND.
    uint8_t idsStatus;
    int info;
    int outcome;
    int message;
  };
  const Case cases[] = {
      {"NoIdsWriteRestarts", 0x00, ERR_TRY_AGAIN, 0x40, 0x21},
      {"IdsWriteEndsWithTryAnotherCard", 0x40, ERR_CARD_COMMAND, 0x40, 0x1C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    rig.startPayPass([](const std::string&) { return std::string("9000"); });
    readyForCryptogram(rig);
    rig.data().removeTag(TAG_9F51);  // no DRDOL: no torn record possible
    // c2PrepareGenerateAC keeps the write bit only with an IDS read; set it after the preparation.
    tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_IO_ERROR);
    rig.data().c2IdsStatus = c.idsStatus;
    // generateAC is called directly, without the preparation, so the CDA choice is fixed by hand
    // too. 0x40 asks for a TC.
    rig.step().bCdaRequested = 0;
    rig.step().generateAC(0x40, 1);
    EXPECT_EQ(rig.info(), c.info);
    EXPECT_EQ(rig.tornLog().getRecordTotal(), 0);
    EXPECT_EQ(rig.outcomeByte(1), c.outcome);
    EXPECT_EQ(rig.uiByte(1), c.message);
    EXPECT_EQ(rig.errorByte(1), 0x02);  // transmission error
  }
}

TEST(PayPassTorn, FullLogGivesUpItsOldestRecordFirst) {
  // The terminal may ask for more records than the log's five slots: full is full at five.
  const int maxima[] = {5, 9, 255};
  for (int maximum : maxima) {
    SCOPED_TRACE(maximum);
    PayPassRig rig;
    rig.startPayPass([](const std::string&) { return std::string("9000"); });
    readyForCryptogram(rig);
    rig.data().termParams.maxNumberTornRecords = static_cast<uint8_t>(maximum);
    rig.tornLog().setTornRecordAttr(static_cast<unsigned char>(maximum), 300);
    // The times are out of slot order on purpose. Slot 0 was filled first but tore at 10:05; the
    // oldest is slot 1 at 09:30, so a log that gave up its first slot would fail here.
    const char* times[] = {"100500", "093000", "101000", "095000", "100000"};
    for (int i = 0; i < 5; ++i) {
      TornTransaction_Stru r;
      std::memset(&r, 0, sizeof r);
      r.exitFalg = 1;
      // The two-byte PAN 11 0i tells the slots apart: 5A 02 11 01 in FF8101 can come from slot 1
      // alone. It also differs from the rig's PAN, so no record matches the card and GENERATE AC
      // is sent straight away.
      r.panLength = 2;
      r.pan[0] = 0x11;
      r.pan[1] = static_cast<uint8_t>(i);
      std::memcpy(r.transDate, fromHex("261227").data(), 3);
      std::memcpy(r.transTime, fromHex(times[i]).data(), 3);
      ASSERT_EQ(rig.tornLog().saveTornTransaction(&r), 1);
    }
    tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_TIMEOUT);
    rig.step().execute();
    EXPECT_EQ(rig.info(), ERR_TRY_AGAIN);
    // The record torn at 09:30:00 (slot 1) went out in FF8101; this card's record took its slot.
    EXPECT_NE(rig.tag(TAG_FF8101).find("5A021101"), std::string::npos);
    TornTransaction_Stru slot1;
    ASSERT_EQ(rig.tornLog().isTornTransaction(1, &slot1), 1);
    EXPECT_EQ(toHex(slot1.pan, slot1.panLength), "5413330089000039");
    EXPECT_EQ(rig.tornLog().getRecordTotal(), 5);
    // The other four are kept.
    for (int i : {0, 2, 3, 4}) {
      TornTransaction_Stru kept;
      ASSERT_EQ(rig.tornLog().isTornTransaction(static_cast<unsigned char>(i), &kept), 1);
      EXPECT_EQ(kept.pan[1], i);
    }
  }
}

// --- recovery on the next tap ---------------------------------------------------------------

struct RecoveryCase {
  const char* name;
  std::string recoverAnswer;  // "" for an exchange failure
  std::string gacAnswer;      // "" when GENERATE AC must not be sent
  int status;
  int info;
  // 0 as soon as the card has answered RECOVER AC, even with bad data or 6985. The record stays
  // when the exchange itself fails, so that a later tap can try again.
  int recordsAfter;
  // Byte 2 of DF8115. In the cases below 01 is missing data, 04 a parsing error and 06 a card data
  // error; 00 means that none was found.
  int l2Error;
};

// GoogleTest picks this up by its name and argument types. Without it a failing case would be
// printed as raw bytes.
void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class RecoveryTable : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(RecoveryTable, FinishesTheTornTransaction) {
  const RecoveryCase& c = GetParam();
  PayPassRig rig;
  // The responder holds this flag by reference, so setting it later changes the answers without
  // another start. Commands are told apart by class and instruction: 80D0 is RECOVER AC, 80AE
  // GENERATE AC, and others get 6D00.
  bool tapTwo = false;
  rig.startPayPass([&](const std::string& command) {
    if (!tapTwo) return std::string("9000");
    if (command.compare(0, 4, "80D0") == 0) return c.recoverAnswer;
    if (command.compare(0, 4, "80AE") == 0) return c.gacAnswer;
    return std::string("6D00");
  });
  readyForCryptogram(rig);
  // First tap: the card is pulled away during GENERATE AC.
  tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_TIMEOUT);
  rig.step().execute();
  ASSERT_EQ(rig.info(), ERR_TRY_AGAIN);
  ASSERT_EQ(rig.tornLog().getRecordTotal(), 1);

  // Second tap, same card: a new unpredictable number, the outcome defaults again.
  tapTwo = true;
  // Clearing the signals makes the last check count the outcomes of the second tap alone.
  rig.signals.clear();
  rig.data().initOutcomeDefaults();
  // The first tap left PROCESS_STATUS_ERROR and ERR_TRY_AGAIN. The unanswered case expects that
  // same pair, so without this reset it could pass on stale values.
  rig.data().setProcessContinue(EMV_TRANS_PROCESS);
  rig.setTag(TAG_9F37, "99999999");
  // An empty answer stands for a card that stays silent. The failed transmit does not reach the
  // responder, which is why no D0 command is counted for that case.
  if (c.recoverAnswer.empty()) tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_TIMEOUT);
  rig.step().execute();
  EXPECT_EQ(rig.commandsWithIns(0xD0).size(), c.recoverAnswer.empty() ? 0u : 1u);
  if (!c.recoverAnswer.empty()) {
    // P1 and P2 are 00, 04 is the data length, the last 00 is Le. The data are the 11223344 kept
    // from the first tap, not the new 99999999: the card is asked about the old transaction.
    EXPECT_EQ(rig.commandsWithIns(0xD0)[0], "80D000000411223344" "00");
  }
  EXPECT_EQ(rig.status(), c.status);
  EXPECT_EQ(rig.info(), c.info);
  EXPECT_EQ(rig.tornLog().getRecordTotal(), c.recordsAfter);
  EXPECT_EQ(rig.errorByte(2), c.l2Error);
  EXPECT_GE(rig.outcomes(), 1);
}

// The record says that a TC was asked for. The card may give that (40) or less: 80 goes online and
// 00 declines, while C0 is refused. After 6985 the card has no cryptogram to give back, so
// GENERATE AC follows with a new one; the other cases end on the answer to RECOVER AC.
const RecoveryCase kRecoveryCases[] = {
    {"RecoveredTcApproves", answer77(kCidTc + kAtc + kAc + kIad), "", PROCESS_STATUS_COMPLETE,
     COMPLETE_APPROVE_OFFLINE, 0, 0},
    {"RecoveredAacDeclines", answer77("9F270100" + kAtc + kAc + kIad), "", PROCESS_STATUS_COMPLETE,
     COMPLETE_DECLINE_OFFLINE, 0, 0},
    {"RecoveredArqcForTcGoesOnline", answer77("9F270180" + kAtc + kAc + kIad), "", PROCESS_STATUS_CONTINUE,
     EMV_PROCESS_ONLINE, 0, 0},
    {"RecoveredWithoutAtcIsMissingData", answer77(kCidTc + kAc), "", PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE, 0,
     0x01},
    {"RecoveredAarIsACardDataError", answer77("9F2701C0" + kAtc + kAc), "", PROCESS_STATUS_ERROR,
     ERR_GEN_AC_RESPONSE, 0, 0x06},
    {"RecoveredNotATemplateIsAParsingError", "8003AABBCC9000", "", PROCESS_STATUS_ERROR, ERR_GEN_AC_RESPONSE, 0,
     0x04},
    {"CardLostTheCryptogramNewOneAsked", "6985", answer77(kCidTc + kAtc + kAc + kIad), PROCESS_STATUS_COMPLETE,
     COMPLETE_APPROVE_OFFLINE, 0, 0},
    {"RecoverAcUnansweredKeepsTheRecord", "", "", PROCESS_STATUS_ERROR, ERR_TRY_AGAIN, 1, 0},
};

// The lambda gives each case its name in the test list. GoogleTest wants these names unique and
// made of letters, digits or underscores, so a new case name can have no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(PayPass, RecoveryTable, ::testing::ValuesIn(kRecoveryCases),
                         [](const ::testing::TestParamInfo<RecoveryCase>& info) { return info.param.name; });

TEST(PayPassTorn, RecoveryPutsTheTornTransactionBack) {
  PayPassRig rig;
  bool tapTwo = false;
  rig.startPayPass([&](const std::string& command) {
    if (tapTwo && command.compare(0, 4, "80D0") == 0) return answer77(kCidTc + kAtc + kAc + kIad);
    return std::string("9000");
  });
  readyForCryptogram(rig);
  tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_TIMEOUT);
  rig.step().execute();
  tapTwo = true;
  rig.data().initOutcomeDefaults();
  rig.setTag(TAG_9F37, "99999999");
  // The second tap comes with another amount and unpredictable number. Both must give way to the
  // torn ones, since the recovered cryptogram belongs to the first transaction and would not fit
  // the new values.
  rig.setTag(TAG_9F02, "000000000500");
  rig.step().execute();
  EXPECT_EQ(rig.info(), COMPLETE_APPROVE_OFFLINE);
  EXPECT_EQ(rig.tag(TAG_9F37), "11223344");
  EXPECT_EQ(rig.tag(TAG_9F02), "000000001000");
  EXPECT_EQ(rig.step().bTornRecovery, 1);
  // No GENERATE AC reached the card in either tap: the first one failed in transmission, and the
  // recovered TC made a second one needless.
  EXPECT_EQ(rig.commandsWithIns(0xAE).size(), 0u);
}

TEST(PayPassTorn, TornAgainReplacesTheRecordWithThisTransaction) {
  struct Case {
    const char* name;
    uint8_t idsStatus;  // of the record found for the card
    int recordsAfter;
  };
  // The record found for the card goes unless it was writing the data storage; this transaction's
  // record is stored in any case.
  const Case cases[] = {{"NoIdsWrite", 0x00, 1}, {"IdsWriteKeepsTheOldRecord", 0x40, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    rig.startPayPass([](const std::string&) { return std::string("9000"); });
    readyForCryptogram(rig);
    tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_TIMEOUT);
    rig.step().execute();
    ASSERT_EQ(rig.tornLog().getRecordTotal(), 1);

    // Next tap: the record was found and RECOVER AC answered without the cryptogram; the GENERATE
    // AC that follows is torn again.
    rig.data().initOutcomeDefaults();
    rig.setTag(TAG_9F37, "99999999");
    // These lines do by hand what the search in the log would do: the record is copied to
    // tornEntry and tornIndex points to its slot. generateAC then works as after a RECOVER AC that
    // gave no cryptogram.
    ASSERT_EQ(rig.tornLog().isTornTransaction(0, &rig.data().tornEntry), 1);
    // The status is changed in the copy and not in the log, so the choice between dropping and
    // keeping the old record is made from tornEntry.
    rig.data().tornEntry.idsStatus = c.idsStatus;
    rig.step().tornIndex = 0;
    tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_TIMEOUT);
    rig.step().generateAC(0x40, 1);
    EXPECT_EQ(rig.info(), ERR_TRY_AGAIN);
    EXPECT_EQ(rig.tornLog().getRecordTotal(), c.recordsAfter);
    TornTransaction_Stru newest;
    // When the old record goes, the new one is in slot 0 (total 1); when it stays, the new one
    // takes slot 1 (total 2). The newest slot is therefore the total less one, and 99999999 proves
    // that it is this tap's record.
    ASSERT_EQ(rig.tornLog().isTornTransaction(static_cast<unsigned char>(c.recordsAfter - 1), &newest), 1);
    EXPECT_EQ(toHex(newest.drdolData, newest.drdolDataLength), "99999999");
    EXPECT_EQ(toHex(newest.unpredictableNumber, 4), "99999999");
  }
}

// --- the answer to RECOVER AC ----------------------------------------------------------------

struct RecoverParseCase {
  const char* name;
  std::string answer;
  // Return value of parseRecoverAC: 0 for an accepted answer, 1 for a refused one, 5 when the
  // answer is well formed but 9F27 or 9F36 is missing.
  int expected;
};

void PrintTo(const RecoverParseCase& c, std::ostream* os) { *os << c.name; }

class RecoverParseTable : public ::testing::TestWithParam<RecoverParseCase> {};

TEST_P(RecoverParseTable, ParsesOrRefuses) {
  const RecoverParseCase& c = GetParam();
  PayPassRig rig;
  rig.startPayPass([](const std::string&) { return std::string("9000"); });
  const Bytes bytes = fromHex(c.answer);
  // The answer is put straight into the reader's buffer. Zeroing it first keeps bytes of an
  // earlier exchange from standing behind a short answer, where a length error could read them as
  // data.
  std::memset(rig.reader().m_Resp, 0, sizeof rig.reader().m_Resp);
  // An empty vector may return a null pointer from data(), and memcpy must not be given one even
  // for zero bytes. EmptyRefused depends on this test.
  if (!bytes.empty()) std::memcpy(rig.reader().m_Resp, bytes.data(), bytes.size());
  rig.reader().m_RespLen = static_cast<int>(bytes.size());
  EXPECT_EQ(rig.step().parseRecoverAC(), c.expected);
  if (c.expected == 0) {
    EXPECT_EQ(rig.tag(TAG_9F36), "0005");
  }
}

// Like answer77 but without the status word, since the parser is called here on the response data
// alone.
std::string t77(const std::string& objects) { return toHex(tlv("77", fromHex(objects))); }

// 00 and FF between objects are padding, and an unknown tag is skipped, but a known tag that does
// not belong in this answer is refused. 7720 announces 32 bytes where 9 follow. The 80 template is
// well formed (1 + 2 + 8 = 11 bytes) and still refused: the answer must be a 77. UnknownTagSkipped
// has no 9F26 and passes, so the parser leaves a missing cryptogram to others.
const RecoverParseCase kRecoverParseCases[] = {
    {"Complete", t77(kCidTc + kAtc + kAc + kIad), 0},
    {"PaddingSkipped", t77("00" + kCidTc + "FF" + kAtc + kAc), 0},
    {"UnknownTagSkipped", t77(kCidTc + kAtc + "DF7F020102"), 0},
    {"PosCardholderInteractionStored", t77(kCidTc + kAtc + "DF4B03000100"), 0},
    {"TerminalTagRefused", t77(kCidTc + kAtc + "9F0206000000001000"), 1},
    {"CardTagOfAnotherTemplateRefused", t77(kCidTc + kAtc + "8407A0000000041010"), 1},
    {"RepeatedAtcRefused", t77(kCidTc + kAtc + kAtc), 1},
    {"TwoByteCidRefused", t77("9F27024000" + kAtc), 1},
    {"MissingCidIsMissingData", t77(kAtc + kAc), 5},
    {"MissingAtcIsMissingData", t77(kCidTc + kAc), 5},
    {"ObjectPastTheTemplateRefused", "770A" + kCidTc + "9F3604AABB", 1},
    {"TemplateLongerThanTheAnswerRefused", "7720" + kCidTc + kAtc, 1},
    {"Format1Refused", "800B4000050102030405060708", 1},
    {"EmptyRefused", "", 1},
};

INSTANTIATE_TEST_SUITE_P(PayPass, RecoverParseTable, ::testing::ValuesIn(kRecoverParseCases),
                         [](const ::testing::TestParamInfo<RecoverParseCase>& info) { return info.param.name; });

TEST(PayPassRecoverParse, AnAtcOrSignatureAlreadyInTheStoreRefusesTheAnswer) {
  for (int index : {TAG_9F36, TAG_9F4B}) {
    SCOPED_TRACE(index);
    PayPassRig rig;
    rig.startPayPass([](const std::string&) { return std::string("9000"); });
    // A value already in the store counts like a repeated object, so it is not overwritten: ATC
    // 0004 stands and the answer with 0005 is refused. The answer has no 9F4B, so in the second
    // round its mere presence in the store is enough.
    rig.setTag(index, index == TAG_9F36 ? "0004" : "00");
    const Bytes bytes = fromHex(t77(kCidTc + kAtc + kAc));
    std::memcpy(rig.reader().m_Resp, bytes.data(), bytes.size());
    rig.reader().m_RespLen = static_cast<int>(bytes.size());
    EXPECT_EQ(rig.step().parseRecoverAC(), 1);
  }
}

// --- the application's clearing of the torn log --------------------------------------------------

time_t fixedNoon(time_t* out) {
  // Has the signature of time(), null argument included, so it can take its place as the clock.
  // mktime reads the fields as local time, with months from 0 (11 is December); tm_isdst -1 lets
  // the library decide on daylight saving.
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = 126;  // 2026
  t.tm_mon = 11;
  t.tm_mday = 27;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  const time_t when = mktime(&t);
  if (out != nullptr) *out = when;
  return when;
}

TEST(PayPassTornClear, OldRecordsGoToTheApplicationOneOutcomeEach) {
  PayPassRig rig;
  rig.startPayPass([](const std::string&) { return std::string("9000"); });
  // The age of a record is measured against this clock, so a fixed one keeps the result the same
  // whenever the test runs.
  kernelEnvironment().wallClock = fixedNoon;
  EMVDataControl& d = rig.data();
  d.termParams.maxNumberTornRecords = 5;
  rig.tornLog().setTornRecordAttr(5, 300);
  rig.tornLog().clearTornTransactionFile();
  struct Stored {
    const char* date;
    const char* time;
    uint8_t marker;  // in the amount, to tell the Torn Records apart
  };
  // At noon with a maximum life of 300 s: yesterday's record and the one of 11:50 are old.
  const Stored stored[] = {{"261226", "115900", 0x01}, {"261227", "115000", 0x02}, {"261227", "115800", 0x03}};
  // The ages are 86460 s, 600 s and 120 s. By time of day alone the first record would be 60 s old
  // and stay, so the case also proves that the date counts.
  for (const Stored& s : stored) {
    TornTransaction_Stru r;
    std::memset(&r, 0, sizeof r);
    r.exitFalg = 1;
    r.amountAuthorised[5] = s.marker;
    std::memcpy(r.transDate, fromHex(s.date).data(), 3);
    std::memcpy(r.transTime, fromHex(s.time).data(), 3);
    ASSERT_EQ(rig.tornLog().saveTornTransaction(&r), 1);
  }
  rig.signals.clear();
  EXPECT_EQ(tornLogClear(&d, &rig.tornLog(), &rig.reader(), 0), 0);
  // One outcome for each of the two old records, then a closing one without FF8101.
  ASSERT_EQ(rig.outcomes(), 3);
  // Eighteen digits are 9F02, its length and the six amount bytes, so the comparison ends on the
  // marker. The records leave in slot order.
  EXPECT_EQ(rig.signals[0].tornRecord.substr(0, 18), "9F0206000000000001");
  EXPECT_EQ(rig.signals[1].tornRecord.substr(0, 18), "9F0206000000000002");
  EXPECT_EQ(rig.signals[0].outcome.substr(0, 4), "4010");
  // Digits 10 and 11 are byte 6 of DF8129; the check before it covers bytes 1 and 2.
  EXPECT_EQ(rig.signals[0].outcome.substr(10, 2), "10");
  EXPECT_EQ(rig.signals[2].tornRecord, "absent");
  EXPECT_EQ(rig.tornLog().getRecordTotal(), 1);
  // The kept record is still in slot 2. Clearing leaves gaps and moves nothing, so a slot number
  // stays good afterwards.
  EXPECT_EQ(rig.tornLog().isTornTransaction(2, nullptr), 1);
  EXPECT_EQ(rig.tag(TAG_FF8101), "absent");
}

time_t fixedTenPastMidnight(time_t* out) {
  // Ten seconds into a new day, so that a record of a few seconds ago already bears yesterday's
  // date. An age taken from the time of day alone would come out negative here.
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = 126;  // 2026-12-28 00:00:10
  t.tm_mon = 11;
  t.tm_mday = 28;
  t.tm_sec = 10;
  t.tm_isdst = -1;
  const time_t when = mktime(&t);
  if (out != nullptr) *out = when;
  return when;
}

TEST(PayPassTornClear, AgeRunsOnAcrossMidnight) {
  PayPassRig rig;
  rig.startPayPass([](const std::string&) { return std::string("9000"); });
  kernelEnvironment().wallClock = fixedTenPastMidnight;
  EMVDataControl& d = rig.data();
  d.termParams.maxNumberTornRecords = 5;
  rig.tornLog().setTornRecordAttr(5, 300);
  rig.tornLog().clearTornTransactionFile();
  struct Stored {
    const char* date;
    const char* time;
    bool old;
  };
  // At 00:00:10 with a maximum life of 300 s.
  const Stored stored[] = {
      {"261227", "235950", false},  // 20 s before, yesterday
      {"261227", "235510", false},  // exactly 300 s
      {"261227", "235509", true},   // 301 s
      {"261228", "000020", true},   // 10 s in the future: the clock was set back
  };
  for (size_t i = 0; i < sizeof stored / sizeof stored[0]; ++i) {
    TornTransaction_Stru r;
    std::memset(&r, 0, sizeof r);
    r.exitFalg = 1;
    // The marker is the position plus one: amounts ending in 03 and 04 are the third and fourth
    // records.
    r.amountAuthorised[5] = static_cast<uint8_t>(i + 1);
    std::memcpy(r.transDate, fromHex(stored[i].date).data(), 3);
    std::memcpy(r.transTime, fromHex(stored[i].time).data(), 3);
    ASSERT_EQ(rig.tornLog().saveTornTransaction(&r), 1);
  }
  rig.signals.clear();
  EXPECT_EQ(tornLogClear(&d, &rig.tornLog(), &rig.reader(), 0), 0);
  // Two old records and the closing outcome. The limit is inclusive: 300 s is not over 300 and
  // stays, 301 s goes. A record from the future goes as well, since it would otherwise outlive its
  // time by as much as the clock was set back.
  ASSERT_EQ(rig.outcomes(), 3);
  EXPECT_EQ(rig.signals[0].tornRecord.substr(0, 18), "9F0206000000000003");
  EXPECT_EQ(rig.signals[1].tornRecord.substr(0, 18), "9F0206000000000004");
  for (size_t i = 0; i < sizeof stored / sizeof stored[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rig.tornLog().isTornTransaction(static_cast<unsigned char>(i), nullptr), stored[i].old ? 0 : 1);
  }
  // A second call finds nothing more to hand over.
  rig.signals.clear();
  // With nothing to hand over there is no closing outcome either, so a caller cannot wait for one.
  EXPECT_EQ(tornLogClear(&d, &rig.tornLog(), &rig.reader(), 0), 0);
  EXPECT_EQ(rig.outcomes(), 0);
}

TEST(PayPassTornClear, ModeOneWipesTheLog) {
  PayPassRig rig;
  rig.startPayPass([](const std::string&) { return std::string("9000"); });
  rig.tornLog().setTornRecordAttr(5, 300);
  TornTransaction_Stru r;
  std::memset(&r, 0, sizeof r);
  r.exitFalg = 1;
  ASSERT_EQ(rig.tornLog().saveTornTransaction(&r), 1);
  // Mode 1 empties the log without handing the records over: the record is gone, yet no outcome
  // was sent. Mode 0 would have sent one with FF8101 for an old record.
  EXPECT_EQ(tornLogClear(&rig.data(), &rig.tornLog(), &rig.reader(), 1), 0);
  EXPECT_EQ(rig.tornLog().getRecordTotal(), 0);
  EXPECT_EQ(rig.tornLog().isTornTransaction(0, nullptr), 0);
  EXPECT_EQ(rig.outcomes(), 0);
}

}  // namespace
}  // namespace txntest
