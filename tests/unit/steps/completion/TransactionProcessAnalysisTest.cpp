// Terminal action analysis and the first GENERATE AC: which cryptogram is asked for, with which
// P1 and 8A, and how the command itself is built and refused.

#include <gtest/gtest.h>

#include "TransactionProcessRig.h"
#include "tolvexan_sim.h"

namespace txntest {
namespace {

// A card that gives exactly the cryptogram asked for, in format 1.
std::string answerAsAsked(const std::string& command) {
  // Commands are matched as uppercase hex text, CLA and INS first. Anything but GENERATE AC gets
  // 6D00, so a stray command shows up as a refusal.
  if (command.compare(0, 4, "80AE") != 0) return "6D00";
  const uint8_t p1 = static_cast<uint8_t>(std::stoul(command.substr(4, 2), nullptr, 16));
  // Masking with C0 keeps the cryptogram type and drops the CDA request bit: P1 50 is answered as
  // 40 (TC), and P1 90 would be answered as 80 (ARQC).
  return format1Answer(static_cast<uint8_t>(p1 & 0xC0));
}

// One row of the decision table. The null pointers matter: a code missing from the card and a code
// of five zero bytes are different inputs with different results, so neither may replace the
// other.
struct AnalysisCase {
  const char* name;
  const char* tvr;  // nullptr: TVR absent
  const char* tacDenial;
  const char* tacOnline;
  const char* tacDefault;
  const char* iacDenial;  // nullptr: not on the card
  const char* iacOnline;
  const char* iacDefault;
  const char* terminalType;
  bool forceAac;
  bool cda;
  // Two hex digits of P1: 00 asks for an AAC, 40 for a TC and 80 for an ARQC. A CDA request adds
  // 10, so a TC with CDA reads 50.
  const char* expectedP1;
  const char* expectedArc;  // 8A after the analysis ("absent" when none was put)
  int expectedStatus;
  int expectedInfo;
  bool odaNotPerformed;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AnalysisCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const AnalysisCase& c, std::ostream* os) { *os << c.name; }

class AnalysisTable : public ::testing::TestWithParam<AnalysisCase> {};

// Sets up the store from one row, runs the step once and checks the P1 that was sent, the 8A left
// behind, the final status and the TVR bit for offline data authentication not performed.
TEST_P(AnalysisTable, RequestsTheCryptogramTheCodesCallFor) {
  const AnalysisCase& c = GetParam();
  Rig rig;
  rig.start(answerAsAsked);
  // No TVR is not the same as a clean TVR. Five zero bytes lead to a TC (P1 40), while a removed
  // tag 95 is expected to lead to a decline (P1 00).
  if (c.tvr == nullptr) {
    rig.data().removeTag(TAG_95);
  } else {
    rig.setTag(TAG_95, c.tvr);
  }
  rig.setTerminalActionCodes(c.tacDenial, c.tacOnline, c.tacDefault);
  // The issuer codes are written only when the row has them, which keeps "absent" testable. With
  // TVR 0000008000, an absent IAC Online gives P1 80, but one of zeros gives P1 40.
  if (c.iacDenial != nullptr) rig.setTag(TAG_9F0E, c.iacDenial);
  if (c.iacOnline != nullptr) rig.setTag(TAG_9F0F, c.iacOnline);
  if (c.iacDefault != nullptr) rig.setTag(TAG_9F0D, c.iacDefault);
  rig.setTag(TAG_9F35, c.terminalType);
  rig.data().bForceAAC = c.forceAac ? 1 : 0;
  if (c.cda) rig.data().authMethod = AUTH_CDA;

  rig.step().execute();

  const std::vector<std::string> gac = rig.commandsWithIns(0xAE);
  // This has to be an ASSERT, because the next line indexes the first element. The row checks the
  // first GENERATE AC and leaves room for later ones.
  ASSERT_GE(gac.size(), 1u);
  // Two hex digits make a byte, so characters 0 to 3 are CLA and INS and characters 4 and 5 are
  // P1.
  EXPECT_EQ(gac[0].substr(4, 2), c.expectedP1);
  // The rig reports a missing tag as the text "absent". Rows that go online expect that, since the
  // response code then has to come from the issuer.
  EXPECT_EQ(rig.tag(TAG_8A), c.expectedArc);
  EXPECT_EQ(rig.status(), c.expectedStatus);
  EXPECT_EQ(rig.info(), c.expectedInfo);
  EXPECT_EQ(rig.tvrBit(TVR_ODA_NOT_PERFORMED), c.odaNotPerformed);
}

// Response codes are ASCII inside tag 8A: 59 31 is "Y1", approved offline, and 5A 31 is "Z1",
// declined offline.
constexpr const char* kY1 = "5931";
constexpr const char* kZ1 = "5A31";

// A code matches when it shares a set bit with the TVR. In TacOnlineMatch both hold 80 in byte 4,
// so the terminal asks for an ARQC (80). In IacDenialMatchDeclines both hold 10 in byte 2, so it
// asks for an AAC (00). In DefaultCodesTakeNoPartOnline only the default codes share the bit, and
// the request stays a TC (40). Terminal types 21 and 34 are online only and ask for an ARQC even
// with a clean TVR, unlike type 22.
const AnalysisCase kAnalysisCases[] = {
    {"CleanTvrOfflineTerminalGivesTc", "0000000000", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "22",
     false, false, "40", kY1, PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE, false},
    {"AbsentIacOnlineAsksOnlineForAnyBit", "0000008000", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "22",
     false, false, "80", "absent", PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE, false},
    {"TacOnlineMatch", "0000008000", nullptr, "0000008000", nullptr, nullptr, "0000000000", nullptr, "22", false,
     false, "80", "absent", PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE, false},
    {"NoOnlineMatchOfflineTerminalGivesTc", "0000008000", nullptr, nullptr, nullptr, nullptr, "0000000000", nullptr,
     "22", false, false, "40", kY1, PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE, false},
    {"IacDenialMatchDeclines", "0010000000", nullptr, nullptr, nullptr, "0010000000", nullptr, nullptr, "22", false,
     false, "00", kZ1, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, false},
    {"TacDenialMatchDeclines", "2000000000", "2000000000", nullptr, nullptr, nullptr, nullptr, nullptr, "22", false,
     false, "00", kZ1, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, false},
    {"AbsentIacDenialNeverDeclines", "2000000000", nullptr, nullptr, nullptr, nullptr, "0000000000", nullptr, "22",
     false, false, "40", kY1, PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE, false},
    {"ForcedAacWithCleanTvr", "0000000000", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "22", true, false,
     "00", kZ1, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, false},
    {"AbsentTvrMatchesEveryCode", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "22", false, false,
     "00", kZ1, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, false},
    {"OnlineOnlyTerminalAsksOnline", "0000000000", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "21", false,
     false, "80", "absent", PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE, false},
    {"UnattendedOnlineOnlyTerminalAsksOnline", "0000000000", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     "34", false, false, "80", "absent", PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE, false},
    {"DefaultCodesTakeNoPartOnline", "0000008000", nullptr, nullptr, "0000008000", nullptr, "0000000000",
     "0000008000", "22", false, false, "40", kY1, PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE, false},
    // A CDA decline drops the signature request and says the data were not authenticated.
    {"CdaAacDropsTheRequest", "0010000000", nullptr, nullptr, nullptr, "0010000000", nullptr, nullptr, "22", false,
     true, "00", kZ1, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, true},
    // The TC is asked with the CDA bit; a format 1 answer carries no signature: CDA fails, declined.
    {"CdaTcCarriesTheRequestBit", "0000000000", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "22", false,
     true, "50", kZ1, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, false},
    {"CdaAlreadyFailedIsNotRequested", "0400000000", nullptr, nullptr, nullptr, nullptr, "0000000000", nullptr, "22",
     false, true, "40", kY1, PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE, false},
};

// The row name becomes part of the test name, so it has to be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(TransactionProcess, AnalysisTable, ::testing::ValuesIn(kAnalysisCases),
                         [](const ::testing::TestParamInfo<AnalysisCase>& info) { return info.param.name; });

TEST(TransactionProcessAnalysis, CommandCarriesTheCdol1Data) {
  Rig rig;
  rig.start(answerAsAsked);
  // An IAC Online of zeros keeps TVR bits from forcing an online request, because an absent one
  // would match any bit. The P1 of 40 expected below depends on it.
  rig.setTag(TAG_9F0F, "0000000000");
  rig.step().execute();
  // 80 AE 40 00, Lc 0F, 9F02 | 95 | 9F37, Le 00 (T=1).
  EXPECT_EQ(rig.commandsWithIns(0xAE), std::vector<std::string>{"80AE40000F000000001000000000000011223344" "00"});
  // The store keeps the bare CDOL1 values, without header or Le: 6 bytes of amount, 5 of TVR and 4
  // of unpredictable number, 15 in all, which is the Lc of 0F.
  EXPECT_EQ(toHex(rig.data().cdol1Data.data, rig.data().cdol1Data.size()), "000000001000000000000011223344");
  EXPECT_TRUE(rig.tsiBit(TSI_CARD_RISK_MANAGEMENT_PERFORMED));
  EXPECT_EQ(rig.loggedTransactions(), 1);
}

// Covers both sides of the limit: 255 data bytes still go out, while 256 must end the step before
// anything reaches the card, since that length cut to one byte would read 00.
TEST(TransactionProcessAnalysis, CdolDataLongerThanLcCanSayIsRefusedUnsent) {
  struct Case {
    const char* cdol;
    bool sent;
  };
  // Two tags the dictionary does not know: 255 + 1 zero bytes do not fit a one-byte Lc.
  const Case cases[] = {{"DF7FFF" "DF7E01", false}, {"DF7FFF", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cdol);
    Rig rig;
    rig.start(answerAsAsked);
    rig.setTag(TAG_9F0F, "0000000000");
    rig.setTag(TAG_8C, c.cdol);
    rig.step().execute();
    const std::vector<std::string> gac = rig.commandsWithIns(0xAE);
    if (c.sent) {
      ASSERT_EQ(gac.size(), 1u);
      // Characters 8 and 9 are Lc, here at its largest value of 255.
      EXPECT_EQ(gac[0].substr(8, 2), "FF");
      // Five header bytes and one Le make 6, plus 255 data bytes gives 261 bytes, or 522 hex
      // digits.
      EXPECT_EQ(gac[0].size(), (6u + 255u) * 2u);
    } else {
      EXPECT_TRUE(gac.empty());
      // A refused command list is an error of the data, not a decline: the status is ERROR and no
      // cryptogram was asked for.
      EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
      EXPECT_EQ(rig.info(), ERR_DATA_INVALID);
    }
  }
}

TEST(TransactionProcessAnalysis, MissingCdol1EndsBeforeAnyCommand) {
  Rig rig;
  rig.start(answerAsAsked);
  rig.data().removeTag(TAG_8C);
  rig.step().execute();
  // Looks at the whole command log rather than just GENERATE AC, so no other command may slip out
  // before the missing list is noticed.
  EXPECT_TRUE(rig.commands().empty());
  EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig.info(), ERR_DATA_INVALID);
}

// Separates a failed exchange from a bad answer: the first ends with ERR_CARD_COMMAND, the other
// two with ERR_GEN_AC_RESPONSE. The malformed answer has status 9000 but uses template 70, which
// is neither of the GENERATE AC formats 80 and 77.
TEST(TransactionProcessAnalysis, CardFailuresEndTheTransaction) {
  struct Case {
    const char* name;
    std::string answer;
    bool exchangeFails;
    int info;
  };
  const Case cases[] = {
      {"NoAnswer", "", true, ERR_CARD_COMMAND},
      {"RefusedCommand", "6985", false, ERR_GEN_AC_RESPONSE},
      {"MalformedAnswer", "7003010203" "9000", false, ERR_GEN_AC_RESPONSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.start([&](const std::string&) { return c.answer; });
    rig.setTag(TAG_9F0F, "0000000000");
    // The failure is armed for one transmit and has to be set before execute, so that it hits the
    // GENERATE AC, the first exchange of the step.
    if (c.exchangeFails) tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_IO_ERROR);
    rig.step().execute();
    EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
    EXPECT_EQ(rig.info(), c.info);
    // A transaction that ends in an error must leave no log entry, in contrast to the completed
    // one above, which leaves one.
    EXPECT_EQ(rig.loggedTransactions(), 0);
  }
}

TEST(TransactionProcessAnalysis, FirstCommandDropsAStaleAtc) {
  // An ATC read by GET DATA during risk management must not make the answer look repeated.
  Rig rig;
  rig.start(answerAsAsked);
  rig.setTag(TAG_9F0F, "0000000000");
  rig.setTag(TAG_9F36, "0004");
  rig.step().execute();
  // The stored 0004 has to give way to the 0005 of the answer. If the old counter were still
  // compared, the transaction could not end approved as the next check expects.
  EXPECT_EQ(rig.tag(TAG_9F36), "0005");
  EXPECT_EQ(rig.info(), COMPLETE_APPROVE_OFFLINE);
}

TEST(TransactionProcessAnalysis, ElectronicCashBelowThresholdAsksForOnlinePin) {
  struct Case {
    const char* balance;
    bool pinAsked;
  };
  // Balance 20.00 - amount 10.00 = 10.00 below a threshold of 15.00; a balance of 5.00 is below the
  // amount itself. A balance of 42,949,692.96 is far above the threshold in all its 12 digits (its
  // lowest 32 bits alone would be 20.00).
  const Case cases[] = {{"000000002000", true},
                        {"000000050000", false},
                        {"000000000500", false},
                        {"004294969296", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.balance);
    Rig rig;
    rig.start(answerAsAsked);
    rig.data().pbocProcessPath = UPCASH_PATH;
    // With IAC Online at zeros the TVR gives no reason to go online, so a P1 of 80 below can be
    // put down to the PIN request.
    rig.setTag(TAG_9F0F, "0000000000");
    rig.setTag(TAG_9F79, c.balance);
    rig.setTag(TAG_9F6D, "000000001500");
    rig.step().execute();
    // Both flags and the P1 move together: when the PIN is asked for, the request becomes an ARQC
    // (80), otherwise it stays a TC (40). A balance of 500.00 leaves 490.00, well above the
    // threshold, so nothing is asked.
    EXPECT_EQ(rig.data().bNeedOnlinePIN != 0, c.pinAsked);
    EXPECT_EQ(rig.data().bEcOnlinePinRequested != 0, c.pinAsked);
    EXPECT_EQ(rig.commandsWithIns(0xAE)[0].substr(4, 2), c.pinAsked ? "80" : "40");
  }
}

TEST(TransactionProcessAnalysis, ExpressPayMagStripeUnpredictableNumberIsAMonth) {
  struct Case {
    const char* un;
    const char* expected;
  };
  // 5F25 15 06 01: 15 * 12 + 6 - 7 = 179 months, 14 years 11 months; one less: 180 = 14 / 12.
  const Case cases[] = {{"00000007", "00001411"}, {"00000006", "00001412"}, {"0000003D", "00001506"}};
  // The month runs from 1 to 12, so 180 months is written as year 14 month 12 and not year 15
  // month 0. In the last row 3D is 61, yet the result is the month of 5F25 itself: 61 counts as
  // zero months, as a remainder by 61 gives.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.un);
    Rig rig;
    // The card refuses whatever it is sent. The test reads only tag 9F37, which must have been
    // rewritten in the store regardless of the answer.
    rig.start([](const std::string&) { return std::string("6985"); });
    rig.useKernel(K4_AE);
    rig.data().pbocProcessPath = MSD_PATH;
    rig.setTag(TAG_9F37, c.un);
    rig.setTag(TAG_5F25, "150601");
    rig.step().execute();
    EXPECT_EQ(rig.tag(TAG_9F37), c.expected);
  }
}

TEST(TransactionProcessAnalysis, ExpressPayOfflineOnlyReaderTurnsOnlineIntoTcOrAac) {
  struct Case {
    const char* iacDefault;
    const char* p1;
  };
  // The TVR bit set below would normally ask for an ARQC. Here IAC Default decides instead: zeros
  // share no bit with the TVR and give a TC (40), while 0000008000 matches and gives an AAC (00).
  const Case cases[] = {{"0000000000", "40"}, {"0000008000", "00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iacDefault);
    Rig rig;
    rig.start(answerAsAsked);
    rig.useKernel(K4_AE);
    rig.setTag(TAG_95, "0000008000");
    rig.setTag(TAG_9F0D, c.iacDefault);
    rig.setTag(TAG_9F6E, "D8E08000");
    rig.step().execute();
    ASSERT_FALSE(rig.commandsWithIns(0xAE).empty());
    EXPECT_EQ(rig.commandsWithIns(0xAE)[0].substr(4, 2), c.p1);
  }
}

// On this path the decision is already in CardDecision when the step starts. The step turns it
// into status, info and 8A without sending a command, and leaves 8A absent when it goes online.
TEST(TransactionProcessAnalysis, QuickPathsActOnTheCardDecision) {
  struct Case {
    int decision;
    int status;
    int info;
    const char* arc;
  };
  const Case cases[] = {
      {DECISION_AAC, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, "5A31"},
      {DECISION_ARQC, PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE, "absent"},
      {DECISION_TC, PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE, "5931"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decision);
    Rig rig;
    rig.start(answerAsAsked);
    rig.useKernel(K3_VISA);
    rig.data().pbocProcessPath = QPBOC_PATH;
    rig.data().CardDecision = static_cast<uint8_t>(c.decision);
    // The store is put at the transaction stage by hand, since the earlier stages are not run
    // here.
    rig.data().setProcessContinue(EMV_TRANS_PROCESS);
    rig.step().execute();
    EXPECT_TRUE(rig.commands().empty());
    EXPECT_EQ(rig.status(), c.status);
    EXPECT_EQ(rig.info(), c.info);
    EXPECT_EQ(rig.tag(TAG_8A), c.arc);
  }
}

TEST(TransactionProcessAnalysis, DpasDecidesFromTheGpoCryptogram) {
  struct Case {
    const char* cid;
    const char* cpr;
    const char* tvr;
    const char* ttq;
    int status;
    int info;
  };
  // Read the rows in pairs. CID 00 declines with CPR 0000 but is approved with CPR 2000. CID 40 is
  // approved with TTQ 36000000 but declined once byte 2 gains 80. TVR 0040000000 goes online with
  // CPR 0008 and TTQ 36000000, but is terminated with CPR 0088 and TTQ 3E000000.
  const Case cases[] = {
      {"00", "2000", "0000000000", "36000000", PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE},
      {"00", "0000", "0000000000", "36000000", PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE},
      {"40", "0000", "0000000000", "36000000", PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE},
      {"80", "0000", "0000000000", "36000000", PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE},
      {"40", "0020", "0400000000", "36000000", PROCESS_STATUS_ERROR, ERR_CONTACTLESS_TERMINATED},
      {"40", "0000", "0010000000", "36000000", PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE},
      {"40", "0008", "0040000000", "36000000", PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE},
      {"40", "0088", "0040000000", "3E000000", PROCESS_STATUS_ERROR, ERR_CONTACTLESS_TERMINATED},
      {"40", "0000", "0000000000", "36800000", PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cid) + " " + c.cpr + " " + c.tvr + " " + c.ttq);
    Rig rig;
    rig.start(answerAsAsked);
    rig.useKernel(K6_DPAS);
    rig.setTag(TAG_9F27, c.cid);
    rig.setTag(TAG_9F71, c.cpr);
    rig.setTag(TAG_95, c.tvr);
    rig.setTag(TAG_9F66, c.ttq);
    rig.data().setProcessContinue(EMV_TRANS_PROCESS);
    rig.step().execute();
    // The cryptogram came with the GPO answer, so a GENERATE AC or any other command here would be
    // wrong in every row.
    EXPECT_TRUE(rig.commands().empty());
    EXPECT_EQ(rig.status(), c.status);
    EXPECT_EQ(rig.info(), c.info);
  }
}

}  // namespace
}  // namespace txntest
