// After the online step: the issuer's answer, EXTERNAL AUTHENTICATE, the issuer scripts before
// and after the second GENERATE AC with their results in DF31, and the second cryptogram when the
// terminal could not go online.

#include <gtest/gtest.h>

#include <map>

#include "TransactionProcessRig.h"
#include "tolvexan_sim.h"

namespace txntest {
namespace {

// A card that goes online at the first GENERATE AC, gives the second cryptogram asked for, and
// answers script commands and EXTERNAL AUTHENTICATE from a table of command prefixes (9000 when
// none matches).
struct OnlineCard {
  // The map is walked in sorted order and the first matching prefix wins, so a short prefix such
  // as 84 hides a longer one such as 84DA. The table is also read before the GENERATE AC branch,
  // so a prefix of 80AE would override the cryptograms.
  std::map<std::string, std::string> statusByPrefix;
  int gacCalls = 0;

  std::string answer(const std::string& command) {
    for (const auto& [prefix, sw] : statusByPrefix) {
      if (command.compare(0, prefix.size(), prefix) == 0) return sw;
    }
    if (command.compare(0, 4, "80AE") == 0) {
      ++gacCalls;
      // The first answer is an ARQC whatever P1 asked for, so the transaction goes online even
      // when the terminal requested a TC.
      if (gacCalls == 1) return format1Answer(0x80);
      const uint8_t p1 = static_cast<uint8_t>(std::stoul(command.substr(4, 2), nullptr, 16));
      // The second answer follows P1 and carries a cryptogram of its own, with the same
      // transaction counter 0005 as one transaction should have.
      return format1Answer(static_cast<uint8_t>(p1 & 0xC0), "0005", "2222222222222222");
    }
    return "9000";
  }
};

// Runs the first GENERATE AC to the online step, then hands over the online answer.
void goOnline(Rig& rig, OnlineCard& card, int result, const std::string& arc, const Bytes& issuerData) {
  // Keeps a reference to the caller's card, which therefore has to outlive later calls on the rig.
  rig.start([&](const std::string& command) { return card.answer(command); });
  rig.setTag(TAG_82, "5C00");     // issuer authentication supported (byte 1 bit 04)
  rig.setTag(TAG_9F0D, "0000000000");  // IAC Default: only the terminal's code decides offline
  rig.step().execute();
  // ASSERT_EQ leaves by a plain return, so this helper has to stay a void function.
  ASSERT_EQ(rig.info(), EMV_PROCESS_ONLINE);
  // The result has three values: -1 clears both flags (no answer), 0 sets bTermOnline alone
  // (declined), and 1 sets both (approved).
  rig.data().bTermOnline = result >= 0 ? 1 : 0;
  rig.data().bOnlineResult = result == 1 ? 1 : 0;
  // Without an answer the 8A of the first analysis stays in the store. That is why a later case
  // still finds 5931 there.
  if (result >= 0) rig.setTag(TAG_8A, arc);
  rig.data().issuerRespData.assign(issuerData.data(), issuerData.size());
}

// 86 with a script command: CLA INS P1 P2 Lc data.
Bytes command(const std::string& apduHex) { return tlv("86", fromHex(apduHex)); }
// Script identifiers are 4 bytes here and come back in DF31 right behind the result byte.
Bytes scriptId(const std::string& idHex) { return tlv("9F18", fromHex(idHex)); }

// Lc is 06: two data bytes, AA and BB, and the four MAC bytes. The commands are kept without Le,
// which the expected values add as a final 00.
const std::string kPutData1 = "84DA9F5306" "AA" "BB" "11223344";  // PUT DATA 9F53 with a 4-byte MAC
const std::string kPutData2 = "84DA9F5406" "CC" "DD" "11223344";
// Has no data apart from the MAC, so Lc is 04 and the whole command is 9 bytes long. Several
// length sums below count on that.
const std::string kBlock = "841E000004" "11223344";

// Pins the complete order: first GENERATE AC, EXTERNAL AUTHENTICATE, script 71, second GENERATE
// AC, script 72. Moving a script to the other side of the cryptogram would break the positions
// checked here.
TEST(TransactionProcessOnline, ApprovedWithIssuerAuthenticationAndScriptsBothSides) {
  OnlineCard card;
  Rig rig;
  // Tag 91 holds 8 bytes of cryptogram and the 2-byte response code, 10 bytes in all, which gives
  // the Lc of 0A in the EXTERNAL AUTHENTICATE.
  const Bytes issuerData = concat({tlv("91", fromHex("0102030405060708" "3030")),
                                   tlv("71", concat({scriptId("00000071"), command(kPutData1)})),
                                   tlv("72", concat({scriptId("00000072"), command(kPutData2)}))});
  goOnline(rig, card, 1, "3030", issuerData);
  rig.step().processAfterGoOnline();

  const std::vector<std::string> sent = rig.commands();
  ASSERT_EQ(sent.size(), 5u);
  // Index 0 is the GENERATE AC sent by goOnline, so the commands after the online step start at 1.
  EXPECT_EQ(sent[1], "008200000A01020304050607083030" "00");
  EXPECT_EQ(sent[2], kPutData1 + "00");
  EXPECT_EQ(sent[3].substr(0, 8), "80AE4000");
  EXPECT_EQ(sent[4], kPutData2 + "00");
  EXPECT_EQ(rig.status(), PROCESS_STATUS_COMPLETE);
  EXPECT_EQ(rig.info(), COMPLETE_APPROVE_ONLINE);
  // Each script adds five bytes: a result byte and its identifier. A result of 20 means that all
  // its commands went through, and the 71 script is listed before the 72 one.
  EXPECT_EQ(rig.tag(TAG_DF31), "2000000071" "2000000072");
  EXPECT_TRUE(rig.tsiBit(TSI_ISSUER_AUTH_PERFORMED));
  EXPECT_TRUE(rig.tsiBit(TSI_SCRIPT_PERFORMED));
  EXPECT_FALSE(rig.tvrBit(TVR_ISSUER_AUTH_FAIL));
  // An approved transaction carries no advice; it is logged for split sales.
  EXPECT_EQ(rig.data().bNeedAdvice, 0);
  EXPECT_EQ(rig.loggedTransactions(), 1);
}

TEST(TransactionProcessOnline, IssuerAuthenticationFailureOnlyMarksTheTvr) {
  OnlineCard card;
  // Status 6300 says that the card rejected the issuer's cryptogram. The terminal records it and
  // still asks for the second cryptogram, leaving the outcome to the issuer's approval and the
  // card.
  card.statusByPrefix["0082"] = "6300";
  Rig rig;
  goOnline(rig, card, 1, "3030", tlv("91", fromHex("0102030405060708" "3030")));
  rig.step().processAfterGoOnline();
  EXPECT_TRUE(rig.tvrBit(TVR_ISSUER_AUTH_FAIL));
  EXPECT_TRUE(rig.tsiBit(TSI_ISSUER_AUTH_PERFORMED));
  EXPECT_EQ(rig.commandsWithIns(0xAE).size(), 2u);
  EXPECT_EQ(rig.info(), COMPLETE_APPROVE_ONLINE);
}

TEST(TransactionProcessOnline, IssuerAuthenticationNeedsTheAipBitAndEndsOnAFailedExchange) {
  {
    OnlineCard card;
    Rig rig;
    goOnline(rig, card, 1, "3030", tlv("91", fromHex("0102030405060708" "3030")));
    // Overrides the 5C00 set by goOnline. 5C has bit 04 and 58 does not, so the same tag 91 must
    // now go unused and neither TSI nor card sees an authentication.
    rig.setTag(TAG_82, "5800");
    rig.step().processAfterGoOnline();
    EXPECT_TRUE(rig.commandsWithIns(0x82).empty());
    EXPECT_FALSE(rig.tsiBit(TSI_ISSUER_AUTH_PERFORMED));
  }
  {
    OnlineCard card;
    Rig rig;
    goOnline(rig, card, 1, "3030", tlv("91", fromHex("0102030405060708" "3030")));
    // Armed after goOnline, so the one failing transmit is the EXTERNAL AUTHENTICATE. Unlike a bad
    // status word, a lost exchange ends the transaction, and the count stays at the first GENERATE
    // AC.
    tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_TIMEOUT);
    rig.step().processAfterGoOnline();
    EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
    EXPECT_EQ(rig.info(), ERR_CARD_COMMAND);
    EXPECT_EQ(rig.commandsWithIns(0xAE).size(), 1u);
  }
}

// Gives the issuer data and card statuses of a script run, then the commands expected on the wire
// in order, the DF31 value, and which of the two TVR failure bits (before or after the second
// GENERATE AC) has to be set.
struct ScriptCase {
  const char* name;
  Bytes issuerData;
  std::map<std::string, std::string> statusByPrefix;
  std::vector<std::string> scriptCommandsSent;
  const char* df31;
  bool failBefore;
  bool failAfter;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptTable : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptTable, RecordsEachScriptResult) {
  const ScriptCase& c = GetParam();
  OnlineCard card;
  card.statusByPrefix = c.statusByPrefix;
  Rig rig;
  goOnline(rig, card, 1, "3030", c.issuerData);
  rig.step().processAfterGoOnline();

  std::vector<std::string> scriptCommands;
  for (const std::string& sent : rig.commands()) {
    // Class byte 84 singles out the scripts: GENERATE AC starts with 80 and EXTERNAL AUTHENTICATE
    // with 00.
    if (sent.compare(0, 2, "84") == 0) scriptCommands.push_back(sent);
  }
  EXPECT_EQ(scriptCommands, c.scriptCommandsSent);
  EXPECT_EQ(rig.tag(TAG_DF31), c.df31);
  EXPECT_EQ(rig.tvrBit(TVR_SCRIPT_FAIL_BEFORE_GAC), c.failBefore);
  EXPECT_EQ(rig.tvrBit(TVR_SCRIPT_FAIL_AFTER_GAC), c.failAfter);
  // Set even in the rows where no script command reached the card, since the scripts were still
  // processed and gave a result.
  EXPECT_TRUE(rig.tsiBit(TSI_SCRIPT_PERFORMED));
  // Script failures never stop the transaction.
  EXPECT_EQ(rig.commandsWithIns(0xAE).size(), 2u);
  EXPECT_EQ(rig.info(), COMPLETE_APPROVE_ONLINE);
}

// A script of n bytes in all: an id and PUT DATA commands padded with data to the length.
Bytes scriptOfLength(size_t total, const std::string& id) {
  Bytes body = scriptId(id);
  // For a total of 60 the identifier object takes 7, the 86 header 2 and the command header 5,
  // which leaves 46 data bytes. The subtraction is unsigned, so the total must not go below 14.
  const size_t dataLength = total - body.size() - 2 - 5;  // 86 L, then the 5 header bytes
  Bytes apdu = fromHex("84DA9F53");
  apdu.push_back(static_cast<uint8_t>(dataLength));
  apdu.resize(apdu.size() + dataLength, 0x5A);
  return concat({body, tlv("86", apdu)});
}

std::string repeatHex(const std::string& byteHex, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += byteHex;
  return out;
}
// The PUT DATA of scriptOfLength(60, ...): 46 data bytes.
const std::string kPadded46 = "84DA9F532E" + repeatHex("5A", 46);

// The first digit of a DF31 result is 2 for success, 1 for a failed command and 0 for not
// performed. The second digit is the number of the failing command, so 12 means that the second
// command failed. Scripts without an identifier get four zero bytes. The table uses the strings
// defined above it, which must stay ahead of it because globals in one source file are set up in
// order of definition.
const ScriptCase kScriptCases[] = {
    {"ThreeCommandsSucceed",
     tlv("71", concat({scriptId("11111111"), command(kPutData1), command(kPutData2), command(kPutData1)})),
     {},
     {kPutData1 + "00", kPutData2 + "00", kPutData1 + "00"},
     "2011111111",
     false,
     false},
    {"FailingCommandStopsItsScript",
     tlv("72", concat({scriptId("22222222"), command(kPutData1), command(kPutData2)})),
     {{"84DA9F53", "6A82"}},
     {kPutData1 + "00"},
     "1122222222",
     false,
     true},
    {"FailingSecondCommandCarriesItsNumber",
     tlv("71", concat({command(kPutData1), command(kPutData2), command(kPutData1)})),
     {{"84DA9F54", "6985"}},
     {kPutData1 + "00", kPutData2 + "00"},
     "1200000000",
     true,
     false},
    {"WarningsCountAsSuccess",
     tlv("71", concat({command(kPutData1), command(kPutData2)})),
     {{"84DA9F53", "6283"}, {"84DA9F54", "63C2"}},
     {kPutData1 + "00", kPutData2 + "00"},
     "2000000000",
     false,
     false},
    {"ObjectOtherThanACommandIsNotPerformed",
     tlv("71", concat({scriptId("33333333"), tlv("87", fromHex("01")), command(kPutData1)})),
     {},
     {},
     "0033333333",
     true,
     false},
    {"CommandShorterThanItsHeaderIsNeverSent",
     tlv("71", concat({command("84DA9F"), command(kPutData2)})),
     {},
     {},
     "0000000000",
     true,
     false},
    {"CommandWhoseLcOverrunsItIsNeverSent",
     tlv("71", concat({command("84DA9F5320AABB"), command(kPutData2)})),
     {},
     {},
     "0000000000",
     true,
     false},
    {"CommandRunningPastTheScriptIsNeverSent",
     tlv("71", fromHex("8610" "84DA9F5306AABB")),
     {},
     {},
     "0000000000",
     true,
     false},
    {"ScriptRunningPastTheIssuerDataIsALengthError",
     concat({tlv("72", command(kPutData2)), fromHex("7140" "8606")}),
     {},
     {kPutData2 + "00"},
     "0000000000" "2000000000",
     true,
     false},
    {"CommandWithTrailingLeIsSentWithItsData",
     tlv("71", command(kBlock + "00")),
     {},
     {kBlock + "00"},
     "2000000000",
     false,
     false},
    // 62 + 62 bytes counted pass; the third script takes the total above 128 before it is sent.
    {"TotalAboveTheLimitStopsBeforeTheNextCommand",
     concat({tlv("71", scriptOfLength(60, "00000001")), tlv("71", scriptOfLength(60, "00000002")),
             tlv("71", concat({scriptId("00000003"), command(kBlock)}))}),
     {},
     {kPadded46 + "00", kPadded46 + "00"},
     "2000000001" "2000000002" "0000000003",
     true,
     false},
};

INSTANTIATE_TEST_SUITE_P(TransactionProcess, ScriptTable, ::testing::ValuesIn(kScriptCases),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

// Issuer data of the full 257 bytes: a script that starts behind byte 244 and ends at byte 257 is
// found, and the walk ends there (positions never wrap).
TEST(TransactionProcessOnline, IssuerDataOfTheFullLengthIsWalkedToItsEnd) {
  OnlineCard card;
  Rig rig;
  // The filler takes 2 tag bytes, 2 length bytes and 240 of value, 244 in all. The script adds 2 +
  // 2 + 9 = 13 and ends at 257. A one-byte position would wrap at 256, inside the script.
  const Bytes issuerData = concat({tlv("DF7F", Bytes(240, 0x11)), tlv("72", command(kBlock))});
  ASSERT_EQ(issuerData.size(), 257u);
  goOnline(rig, card, 1, "3030", issuerData);
  // The walk is called directly, without processAfterGoOnline, so the collected scripts can be
  // inspected before anything is sent. It returns 0 when it reaches the end of the data.
  EXPECT_EQ(rig.step().readIssuerRespData(), 0);
  EXPECT_EQ(rig.step().script71.count, 0);
  ASSERT_EQ(rig.step().script72.count, 1);
  // The stored form drops the tag 72 but keeps the length: one byte 0B and the 11 bytes of the 86
  // object, 12 in all.
  EXPECT_EQ(rig.step().script72.used, 12);
  EXPECT_EQ(toHex(rig.step().script72.data, 12), "0B" "8609" + kBlock);
}

TEST(TransactionProcessOnline, IssuerDataWalkStopsAtWhatItCannotRead) {
  struct Case {
    const char* name;
    Bytes data;
    int result;
    const char* arc;
    const char* issuerAuth;
  };
  // Only the first row is well formed. Tag 91 may hold up to 16 bytes, so 17 are refused, and 8A
  // needs exactly two. The length byte 85 announces five more length bytes where one is left, and
  // DF7F claims 5 bytes of value with one there. Each of these returns 1.
  const Case cases[] = {
      {"ResponseCodeReplaced", concat({tlv("8A", fromHex("3035")), tlv("91", fromHex("01020304050607083035"))}), 0,
       "3035", "01020304050607083035"},
      {"AuthenticationDataTooLong", tlv("91", Bytes(17, 0x01)), 1, "3030", "absent"},
      {"ResponseCodeOfOneByte", tlv("8A", fromHex("30")), 1, "3030", "absent"},
      {"UnreadableLength", fromHex("8A8501"), 1, "3030", "absent"},
      {"ValueRunningPastTheEnd", fromHex("DF7F0501"), 1, "3030", "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnlineCard card;
    Rig rig;
    goOnline(rig, card, 1, "3030", c.data);
    EXPECT_EQ(rig.step().readIssuerRespData(), c.result);
    // After a stopped walk the 8A set by goOnline must still be there: a bad object may not
    // overwrite or clear it.
    EXPECT_EQ(rig.tag(TAG_8A), c.arc);
    EXPECT_EQ(rig.tag(TAG_91), c.issuerAuth);
  }
}

TEST(TransactionProcessOnline, SecondCryptogramFollowsTheOnlineOutcome) {
  struct Case {
    const char* name;
    int result;          // -1 no answer, 0 declined, 1 approved
    const char* tvr;     // TVR at the second cryptogram
    const char* tacDefault;
    bool withCdol2;
    bool advice;
    const char* p1;      // "" when no second command is sent
    const char* arc;
    int status;
    int info;
  };
  // Without an answer the default codes decide. TVR 0000008000 against the same TAC Default
  // matches, giving an AAC and 8A "Z3" (5A33), while zeros do not match and give a TC and "Y3"
  // (5933). With an answer the issuer decides and 8A keeps its code. A pending advice or a missing
  // CDOL2 stops the step before the second command.
  const Case cases[] = {
      {"UnableOnlineDefaultMatchDeclinesZ3", -1, "0000008000", "0000008000", true, false, "00", "5A33",
       PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE},
      {"UnableOnlineNoDefaultMatchApprovesY3", -1, "0000008000", "0000000000", true, false, "40", "5933",
       PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE},
      {"UnableOnlineAbsentTacDefaultIsZeros", -1, "0000008000", nullptr, true, false, "40", "5933",
       PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE},
      {"UnableOnlineWithAdvicePending", -1, "0000008000", nullptr, true, true, "", "5931", PROCESS_STATUS_ERROR,
       ERR_ADVICE_REQUIRED},
      {"DeclinedOnline", 0, "0000008000", nullptr, true, false, "00", "3035", PROCESS_STATUS_COMPLETE,
       COMPLETE_DECLINE_ONLINE},
      {"ApprovedOnline", 1, "0000008000", nullptr, true, false, "40", "3030", PROCESS_STATUS_COMPLETE,
       COMPLETE_APPROVE_ONLINE},
      {"ApprovedOnlineWithoutCdol2", 1, "0000008000", nullptr, false, false, "", "3030", PROCESS_STATUS_ERROR,
       ERR_DATA_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnlineCard card;
    Rig rig;
    goOnline(rig, card, c.result, c.result == 0 ? "3035" : "3030", {});
    // Codes and TVR are set after goOnline, so they affect the second decision and not the first
    // request.
    rig.setTerminalActionCodes(nullptr, nullptr, c.tacDefault);
    rig.setTag(TAG_95, c.tvr);
    if (!c.withCdol2) rig.data().removeTag(TAG_8D);
    // Raised by hand after the online step. Together with no answer it ends in
    // ERR_ADVICE_REQUIRED, and 8A still shows the 5931 of the first analysis.
    if (c.advice) rig.data().bNeedAdvice = 1;
    rig.step().processAfterGoOnline();
    const std::vector<std::string> gac = rig.commandsWithIns(0xAE);
    // An empty P1 in the row means that just the first GENERATE AC was sent. Otherwise the size is
    // asserted before the second one is indexed.
    if (std::string(c.p1).empty()) {
      EXPECT_EQ(gac.size(), 1u);
    } else {
      ASSERT_EQ(gac.size(), 2u);
      EXPECT_EQ(gac[1].substr(4, 2), c.p1);
    }
    EXPECT_EQ(rig.tag(TAG_8A), c.arc);
    EXPECT_EQ(rig.status(), c.status);
    EXPECT_EQ(rig.info(), c.info);
  }
}

// Contactless kernels complete from the application's answer without a second cryptogram; D-PAS
// sends an issuer update script only when exactly one came.
TEST(TransactionProcessOnline, ContactlessKernelsCompleteFromTheOnlineAnswer) {
  struct Case {
    const char* name;
    int kernelId;
    int result;  // -1 no answer, 0 declined, 1 approved
    const char* cpr;
    Bytes issuerData;
    size_t scriptCommands;
    int status;
    int info;
  };
  const Bytes one71 = tlv("71", command(kPutData1));
  const Bytes one72 = tlv("72", command(kPutData2));
  // With no answer, D-PAS looks at the CPR: 0000 declines offline, while 0080 ends with an error
  // that terminates the contactless transaction. One script of either template counts as the
  // single one allowed. A 71 and a 72 together make two, so neither is sent, and the approval
  // stands.
  const Case cases[] = {
      {"PayWaveApproved", K3_VISA, 1, nullptr, {}, 0, PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE},
      {"PayWaveDeclined", K3_VISA, 0, nullptr, {}, 0, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_ONLINE},
      {"PayWaveNoAnswer", K3_VISA, -1, nullptr, {}, 0, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE},
      {"DpasNoAnswerDeclines", K6_DPAS, -1, "0000", {}, 0, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE},
      {"DpasNoAnswerTerminatesByCpr", K6_DPAS, -1, "0080", {}, 0, PROCESS_STATUS_ERROR, ERR_CONTACTLESS_TERMINATED},
      {"DpasOneIssuerUpdateScriptIsSent", K6_DPAS, 1, "0000", one71, 1, PROCESS_STATUS_COMPLETE,
       COMPLETE_APPROVE_ONLINE},
      {"DpasTwoIssuerUpdateScriptsAreNotSent", K6_DPAS, 1, "0000", concat({one71, one72}), 0,
       PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_ONLINE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnlineCard card;
    Rig rig;
    // goOnline is not used, because it would run a GENERATE AC. The store is instead placed at the
    // online stage by setProcessContinue below.
    rig.start([&](const std::string& command) { return card.answer(command); });
    rig.useKernel(c.kernelId);
    rig.data().dpasMode = 1;
    if (c.cpr != nullptr) rig.setTag(TAG_9F71, c.cpr);
    rig.data().setProcessContinue(EMV_PROCESS_ONLINE);
    rig.data().bTermOnline = c.result >= 0 ? 1 : 0;
    rig.data().bOnlineResult = c.result == 1 ? 1 : 0;
    rig.data().issuerRespData.assign(c.issuerData.data(), c.issuerData.size());
    rig.step().processAfterGoOnline();
    size_t scripts = 0;
    // Counts commands of class 84 across the whole log, so an unwanted script command would show
    // up wherever it was sent.
    for (const std::string& sent : rig.commands()) scripts += sent.compare(0, 2, "84") == 0 ? 1 : 0;
    EXPECT_EQ(scripts, c.scriptCommands);
    EXPECT_TRUE(rig.commandsWithIns(0xAE).empty());
    EXPECT_EQ(rig.status(), c.status);
    EXPECT_EQ(rig.info(), c.info);
    // D-PAS records no script results.
    EXPECT_EQ(rig.tag(TAG_DF31), "absent");
  }
}

}  // namespace
}  // namespace txntest
