// PayPass before the cryptogram: the terminal action analysis, the PUT DATA commands, the
// reference control parameter with the data storage checks, and the data storage digests (checked
// against OpenSSL).

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

#include "CardCrypto.h"
#include "TransactionProcessPayPassTest.h"
#include "support/LogCapture.h"

namespace txntest {
namespace {

// --- terminal action analysis -----------------------------------------------------------------

struct TaaCase {
  const char* name;
  const char* terminalType;
  // Five bytes in hex, as are the action codes below. A code matches when it shares at least one
  // set bit with this value.
  const char* tvr;
  const char* tacDenial;  // nullptr: not configured
  const char* tacOnline;
  const char* tacDefault;
  const char* iacDenial;  // nullptr: absent
  const char* iacOnline;
  const char* iacDefault;
  // Coded as in the cryptogram type bits: 0x00 for AAC, 0x40 for TC, 0x80 for ARQC.
  uint8_t decision;
  const char* logLine;
};

// googletest finds this by argument-dependent lookup and prints the row's name on a failure;
// without it the struct would be dumped as raw bytes.
void PrintTo(const TaaCase& c, std::ostream* os) { *os << c.name; }

class TaaTable : public ::testing::TestWithParam<TaaCase> {};

TEST_P(TaaTable, DecidesTheCryptogramType) {
  const TaaCase& c = GetParam();
  PayPassRig rig;
  rig.startPayPass([](const std::string&) { return std::string("9000"); });
  rig.setTag(TAG_9F35, c.terminalType);
  rig.setTag(TAG_95, c.tvr);
  rig.setTerminalActionCodes(c.tacDenial, c.tacOnline, c.tacDefault);
  if (c.iacDenial != nullptr) rig.setTag(TAG_9F0E, c.iacDenial);
  if (c.iacOnline != nullptr) rig.setTag(TAG_9F0F, c.iacOnline);
  if (c.iacDefault != nullptr) rig.setTag(TAG_9F0D, c.iacDefault);
  // No row expects 0xFF, so an analysis that left the field untouched would fail the check rather
  // than pass by luck on an old value.
  rig.data().acTypeDecision = 0xFF;
  LogCapture log;
  rig.step().c2TerminalActionAnalysis();
  EXPECT_EQ(rig.data().acTypeDecision, c.decision);
  // The log line tells apart branches with the same decision: a denial match gives 0x00 as TAA.3
  // when the IAC is absent, but as TAA.5 when it is present.
  EXPECT_TRUE(log.contains(c.logLine)) << c.logLine;
}

// Used both as a TVR with no bit set and as an action code that can match nothing.
const char* kZero = "0000000000";

// An absent IAC online or default acts as if all its bits were set. With TVR 0000000001 and a zero
// TAC default, a type 26 terminal gets TC when the IAC default is zero, but a type 16 terminal
// gets AAC when it is absent. An unconfigured TAC does not count as zero either: TVR 8000000000 is
// denied without a TAC denial, and 0000000004 is declined without a TAC default.
const TaaCase kTaaCases[] = {
    {"IacDenialMatchesAac", "22", "0000000800", kZero, kZero, kZero, "0000000800", nullptr, nullptr, 0x00, "TAA.5, AAC"},
    {"TacDenialMatchesWithIacPresentAac", "22", "0400000000", "0400000000", kZero, kZero, kZero, nullptr, nullptr,
     0x00, "TAA.5, AAC"},
    {"TacDenialMatchesWithoutIacAac", "22", "0400000000", "0400000000", kZero, kZero, nullptr, nullptr, nullptr,
     0x00, "TAA.3, AAC"},
    {"UnconfiguredTacDenialIsTheDefaultCode", "22", "8000000000", nullptr, kZero, kZero, nullptr, nullptr, nullptr,
     0x00, "TAA.3, AAC"},
    {"OnlineOnlyTerminalArqc", "21", kZero, kZero, kZero, kZero, nullptr, nullptr, nullptr, 0x80, "TAA.4.2, ARQC"},
    {"OnlineOnly34Arqc", "34", kZero, kZero, kZero, kZero, nullptr, nullptr, nullptr, 0x80, "TAA.4.2, ARQC"},
    {"OfflineOnlyUnconfiguredTacDefaultMatchesAac", "23", "0000000004", kZero, kZero, nullptr, nullptr, nullptr,
     kZero, 0x00, "TAA.17, AAC"},
    {"OfflineOnlyIacDefaultNoMatchTc", "26", "0000000001", kZero, kZero, kZero, nullptr, nullptr, kZero, 0x40,
     "TAA.18, TC"},
    {"OfflineOnlyIacDefaultMatchesAac", "36", "0000000001", kZero, kZero, kZero, nullptr, nullptr, "0000000001",
     0x00, "TAA.17, AAC"},
    {"OfflineOnlyNoIacDefaultCleanTvrTc", "13", kZero, kZero, kZero, kZero, nullptr, nullptr, nullptr, 0x40,
     "TAA.15, TC"},
    {"OfflineOnlyNoIacDefaultAnyBitAac", "16", "0000000001", kZero, kZero, kZero, nullptr, nullptr, nullptr, 0x00,
     "TAA.17, AAC"},
    {"OnlineCapableIacOnlineNoMatchTc", "22", "0000000001", kZero, kZero, kZero, nullptr, kZero, nullptr, 0x40,
     "TAA.12, TC"},
    {"OnlineCapableTacOnlineMatchArqc", "22", "0000000001", kZero, "0000000001", kZero, nullptr, kZero, nullptr,
     0x80, "TAA.11, ARQC"},
    {"OnlineCapableIacOnlineMatchArqc", "25", "0000800000", kZero, kZero, kZero, nullptr, "0000800000", nullptr,
     0x80, "TAA.11, ARQC"},
    {"OnlineCapableNoIacOnlineCleanTvrTc", "22", kZero, kZero, kZero, kZero, nullptr, nullptr, nullptr, 0x40,
     "TAA.9, TC"},
    {"OnlineCapableNoIacOnlineAnyBitArqc", "22", "0000000001", kZero, kZero, kZero, nullptr, nullptr, nullptr, 0x80,
     "TAA.11, ARQC"},
};

// The row name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(PayPass, TaaTable, ::testing::ValuesIn(kTaaCases),
                         [](const ::testing::TestParamInfo<TaaCase>& info) { return info.param.name; });

// --- PUT DATA before GENERATE AC ------------------------------------------------------------------

void storeTagsToWrite(EMVDataControl& d, const std::vector<std::string>& tlvs, bool before) {
  // The two members have different types. Casting both to a reference to their common base gives
  // the conditional one type and keeps it an lvalue, so the writes below reach the control data
  // and not a temporary.
  TagsToWriteSlots& slots = before ? static_cast<TagsToWriteSlots&>(d.tagsToWriteBefGacYet)
                                   : static_cast<TagsToWriteSlots&>(d.tagsToWriteAftGacYet);
  for (size_t i = 0; i < tlvs.size(); ++i) {
    const Bytes b = fromHex(tlvs[i]);
    // A TLV must fit into one slot, and within 255 bytes, since its length is kept in a single
    // byte.
    std::memcpy(slots.data[i], b.data(), b.size());
    slots.lengths[i] = static_cast<uint8_t>(b.size());
  }
  // The number of used slots is a separate field for the list before GENERATE AC, but a member of
  // the list itself for the one after it.
  if (before) {
    d.tagsToWriteBefGacYetCount = static_cast<uint8_t>(tlvs.size());
  } else {
    d.tagsToWriteAftGacYet.count = static_cast<uint8_t>(tlvs.size());
  }
}

TEST(PayPassPutData, WritesEachTagUntilTheCardRefuses) {
  struct Case {
    const char* name;
    std::vector<std::string> tlvs;
    // An empty prefix means that the card accepts every command; the handler tests for that first,
    // because an empty string would match any command.
    std::string refusedPrefix;  // commands starting with it get 6A80
    std::vector<std::string> expectedCommands;
    std::string completed;  // DF810F afterwards
  };
  // The tag goes into P1 P2, with 00 in P1 for a one-byte tag, so C1 is sent as 80DA00C1. The TLV
  // length becomes a plain Lc: DF63 81 02 BBCC is sent as 80DADF63 02 BBCC. 9F70 05 01 announces
  // five bytes but holds one, so no command is sent. DF810F turns 80 only after the whole list is
  // written, and an empty list leaves it at 00.
  const Case cases[] = {
      {"TwoTagsWritten", {"9F7001AA", "C1020102"}, "", {"80DA9F7001AA", "80DA00C1020102"}, "80"},
      {"LongFormLength", {"DF6381" "02" "BBCC"}, "", {"80DADF6302BBCC"}, "80"},
      {"RefusalStopsWithoutStatus", {"9F7001AA", "9F7101BB", "9F7201CC"}, "80DA9F71",
       {"80DA9F7001AA", "80DA9F7101BB"}, "00"},
      {"NothingToWrite", {}, "", {}, "00"},
      {"ValueCutShortIsNotSent", {"9F700501"}, "", {}, "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    rig.startPayPass([&](const std::string& command) {
      if (!c.refusedPrefix.empty() && command.compare(0, c.refusedPrefix.size(), c.refusedPrefix) == 0) {
        return std::string("6A80");
      }
      return std::string("9000");
    });
    storeTagsToWrite(rig.data(), c.tlvs, true);
    // A refusal by the card still returns 1 and the transaction goes on; only a failed exchange,
    // tested below, returns 0.
    EXPECT_EQ(rig.step().c2PutDataBeforeGenAC(), 1);
    EXPECT_EQ(rig.commandsWithIns(0xDA), c.expectedCommands);
    EXPECT_EQ(rig.tag(TAG_DF810F), c.completed);
    EXPECT_EQ(rig.outcomes(), 0);
  }
}

TEST(PayPassPutData, ExchangeFailureBeforeTheCryptogramAsksForTheCardAgain) {
  PayPassRig rig;
  rig.startPayPass([](const std::string&) { return std::string("9000"); });
  storeTagsToWrite(rig.data(), {"9F7001AA"}, true);
  // Armed directly before the step, so that the PUT DATA is the exchange that times out.
  tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_TIMEOUT);
  EXPECT_EQ(rig.step().c2PutDataBeforeGenAC(), 0);
  EXPECT_EQ(rig.outcomes(), 1);
  EXPECT_EQ(rig.outcomeByte(1), 0x40);
  // The restart is at start B, and bit 0x40 of byte 5 asks for the message to be shown on that
  // restart.
  EXPECT_EQ(rig.outcomeByte(2), 0x10);
  EXPECT_NE(rig.outcomeByte(5) & 0x40, 0);
  EXPECT_EQ(rig.tag(TAG_DF8116).substr(0, 10), "2102000000");
  EXPECT_EQ(rig.errorByte(1), 0x01);  // time-out
  // The last error byte repeats the message identifier, the 21 that also opens DF8116.
  EXPECT_EQ(rig.errorByte(6), 0x21);
  // The flag belongs to SmartCard and not to the rig. It has to be 0 here, because the transaction
  // is to start again instead of releasing the card for good.
  EXPECT_EQ(SmartCard::detachAllowed.load(), 0);
}

TEST(PayPassPutData, AfterTheCryptogramAFailureOnlyStopsTheWriting) {
  PayPassRig rig;
  rig.startPayPass([](const std::string&) { return std::string("9000"); });
  storeTagsToWrite(rig.data(), {"9F7001AA", "9F7101BB"}, false);
  rig.step().c2PutDataAfterGenAC();
  EXPECT_EQ(rig.tag(TAG_DF810E), "80");
  EXPECT_EQ(rig.commandsWithIns(0xDA).size(), 2u);

  // A second rig keeps the outcome count and DF810E apart from those of the successful run.
  PayPassRig failing;
  failing.startPayPass([](const std::string&) { return std::string("9000"); });
  storeTagsToWrite(failing.data(), {"9F7001AA", "9F7101BB"}, false);
  // Armed only after the first rig has written its tags, or that run would use up the failure.
  tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_IO_ERROR);
  failing.step().c2PutDataAfterGenAC();
  EXPECT_EQ(failing.tag(TAG_DF810E), "00");
  // Unlike the same failure before GENERATE AC, this one sends no outcome: the missing 80 in
  // DF810E is the trace it leaves here.
  EXPECT_EQ(failing.outcomes(), 0);
}

// --- reference control parameter ------------------------------------------------------------

struct PrepareCase {
  const char* name;
  // Bit 0x80 means that data storage is in use; the step adds 0x40 when it also requests the
  // write, so 0x80 becomes 0xC0.
  uint8_t idsStatus;
  uint8_t odaStatus;
  uint8_t decision;
  std::vector<std::pair<int, std::string>> tags;
  bool cdaFailed;
  int result;
  // The cryptogram type in the two top bits plus 0x10 when a CDA signature is asked for: a signed
  // TC is 0x40 + 0x10 = 0x50. It is compared only when the step returns 1.
  uint8_t refControl;
  uint8_t decisionAfter;
  uint8_t idsStatusAfter;
  int l2Error;  // DF8115 byte 2 afterwards
};

void PrintTo(const PrepareCase& c, std::ostream* os) { *os << c.name; }

class PrepareTable : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareTable, SetsTheReferenceControlParameter) {
  const PrepareCase& c = GetParam();
  PayPassRig rig;
  rig.startPayPass([](const std::string&) { return std::string("9000"); });
  EMVDataControl& d = rig.data();
  d.c2IdsStatus = c.idsStatus;
  d.c2OdaStatus = c.odaStatus;
  d.acTypeDecision = c.decision;
  // The same for every row, so the on-device CVM rows are decided by the tag alone: without CDA,
  // 82 = 0200 turns a TC into an AAC while 0000 keeps it.
  d.c2KernelConfiguration = 0x20;
  // Bit 0x04 of TVR byte 1 is the mark of a failed CDA.
  rig.setTag(TAG_95, c.cdaFailed ? "0400000000" : "0000000000");
  for (const auto& t : c.tags) rig.setTag(t.first, t.second);
  EXPECT_EQ(rig.step().c2PrepareGenerateAC(), c.result);
  if (c.result == 1) {
    EXPECT_EQ(d.RefControlParameter, c.refControl);
  }
  EXPECT_EQ(d.acTypeDecision, c.decisionAfter);
  EXPECT_EQ(d.c2IdsStatus, c.idsStatusAfter);
  EXPECT_EQ(rig.errorByte(2), c.l2Error);
  EXPECT_EQ(rig.outcomes(), c.result == 1 ? 0 : 1);
  // The CDOL1 data are built for the request: 9F02 06 95 05 9F37 04.
  EXPECT_EQ(d.cdol1Data.size(), 15u);
}

// The complete set of tags for a data storage request. A row that has 9F5B but lacks DF8108 and
// DF810A ends with error 0x0D. The 9F5B given here names only 9F02, so no digest is called for.
std::vector<std::pair<int, std::string>> ids(const char* dsAcType, const char* odsInfo) {
  return {{TAG_DF62, "00"}, {TAG_9F5B, "9F0206"}, {TAG_DF8108, dsAcType}, {TAG_DF810A, odsInfo}};
}

// With data storage, the type in DF8108 is compared with the decision. An AAC always wins, and an
// ARQC lowers a TC: 0x40 with DF8108 = 80 gives 0x80 + 0x10 = 0x90. When DF8108 asks for a TC that
// the decision does not grant, DF810A decides: bit 0x40 keeps the write with an ARQC, 0x20 keeps
// it with an AAC, 0x04 stops with error 0x0E, and 00 signs without the write, so the status stays
// 0x80.
const PrepareCase kPrepareCases[] = {
    {"NoIdsCdaTcRequestsSignature", 0x00, 0x80, 0x40, {}, false, 1, 0x50, 0x40, 0x00, 0},
    {"NoIdsCdaArqcRequestsSignature", 0x00, 0x80, 0x80, {}, false, 1, 0x90, 0x80, 0x00, 0},
    {"NoIdsCdaAacWithoutSignature", 0x00, 0x80, 0x00, {}, false, 1, 0x00, 0x00, 0x00, 0},
    {"NoIdsCdaAacSignedWhenTheCardAsks", 0x00, 0x80, 0x00, {{TAG_9F5D, "000100"}}, false, 1, 0x10, 0x00, 0x00, 0},
    {"NoIdsCdaFailedNoSignature", 0x00, 0x80, 0x40, {}, true, 1, 0x40, 0x40, 0x00, 0},
    {"NoIdsNoCdaOnDeviceCvmDeclines", 0x00, 0x00, 0x40, {{TAG_82, "0200"}}, false, 1, 0x00, 0x00, 0x00, 0},
    {"NoIdsNoCdaTc", 0x00, 0x00, 0x40, {{TAG_82, "0000"}}, false, 1, 0x40, 0x40, 0x00, 0},
    {"IdsCdaFailedOnDeviceCvmDeclines", 0x80, 0x80, 0x80, {{TAG_82, "0200"}}, true, 1, 0x00, 0x00, 0x80, 0},
    {"IdsWithoutOdsInfoSignsOnly", 0x80, 0x80, 0x40, {{TAG_9F5B, "9F0206"}}, false, 1, 0x50, 0x40, 0x80, 0},
    {"IdsDataMissingIsAnIdsError", 0x80, 0x80, 0x40, {{TAG_DF62, "00"}, {TAG_9F5B, "9F0206"}}, false, 0, 0, 0x40,
     0x80, 0x0D},
    {"DsAcTypeArqcRaisesTc", 0x80, 0x80, 0x40, ids("80", "00"), false, 1, 0x90, 0x80, 0xC0, 0},
    {"DsAcTypeAacLowersArqc", 0x80, 0x80, 0x80, ids("00", "00"), false, 1, 0x10, 0x00, 0xC0, 0},
    {"DsAcTypeTcWithArqcKeptByOdsInfo", 0x80, 0x80, 0x80, ids("40", "40"), false, 1, 0x90, 0x80, 0xC0, 0},
    {"DsAcTypeTcWithAacKeptByOdsInfo", 0x80, 0x80, 0x00, ids("40", "20"), false, 1, 0x10, 0x00, 0xC0, 0},
    {"DsAcTypeTcWithArqcNoMatchStops", 0x80, 0x80, 0x80, ids("40", "04"), false, 0, 0, 0x80, 0x80, 0x0E},
    {"DsAcTypeTcWithArqcNoMatchSignsWithoutWrite", 0x80, 0x80, 0x80, ids("40", "00"), false, 1, 0x90, 0x80, 0x80, 0},
};

INSTANTIATE_TEST_SUITE_P(PayPass, PrepareTable, ::testing::ValuesIn(kPrepareCases),
                         [](const ::testing::TestParamInfo<PrepareCase>& info) { return info.param.name; });

TEST(PayPassPrepare, IdsErrorEndsWithTryAnotherCard) {
  PayPassRig rig;
  rig.startPayPass([](const std::string&) { return std::string("9000"); });
  rig.data().c2IdsStatus = 0x80;
  rig.data().acTypeDecision = 0x80;
  // An ARQC against a requested TC, with the stop bit 0x04 in DF810A: the combination that ends in
  // error 0x0E.
  for (const auto& t : ids("40", "04")) rig.setTag(t.first, t.second);
  ASSERT_EQ(rig.step().c2PrepareGenerateAC(), 0);
  EXPECT_EQ(rig.outcomeByte(1), 0x40);
  // Bit 0x80 ties the message to the outcome itself, in contrast to 0x40, which ties it to a
  // restart.
  EXPECT_NE(rig.outcomeByte(5) & 0x80, 0);
  EXPECT_EQ(rig.uiByte(1), 0x1C);
  EXPECT_EQ(rig.uiByte(2), 0x00);
  EXPECT_EQ(rig.errorByte(6), 0x1C);
}

TEST(PayPassPrepare, DataStorageDolDataAreBuiltWithTheLastEntryUnpadded) {
  PayPassRig rig;
  rig.startPayPass([](const std::string&) { return std::string("9000"); });
  rig.data().c2IdsStatus = 0x80;
  rig.data().acTypeDecision = 0x40;
  for (const auto& t : ids("40", "00")) rig.setTag(t.first, t.second);
  // Set after the loop, because ids() brings its own 9F5B and the later value replaces it.
  rig.setTag(TAG_9F5B, "9F3704" "9F0208");  // 9F02 asked for 8 bytes, the last entry, unpadded
  rig.setTag(TAG_9F37, "A1B2C3D4");
  ASSERT_EQ(rig.step().c2PrepareGenerateAC(), 1);
  // 4 + 6 = 10 bytes. Padding 9F02 to the requested 8 would give 12 bytes, with two more zero
  // bytes in front of the amount.
  EXPECT_EQ(toHex(rig.data().dsdolData.data, rig.data().dsdolData.size()), "A1B2C3D4" "000000001000");
}

// --- the data storage digests --------------------------------------------------------------

Bytes aesEncryptBlock(const Bytes& key, const Bytes& block) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Room for the 16-byte block and one more, since an EVP cipher may write up to a block beyond
  // its input.
  Bytes out(32);
  int n = 0;
  int m = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
  // Padding can be switched off only once the cipher is set. Left on, the final call would add a
  // whole block and the result would be 32 bytes; with it off, the input must be a multiple of 16
  // bytes.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out.data(), &n, block.data(), static_cast<int>(block.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

Bytes xorBytes(const Bytes& a, const Bytes& b) {
  // The result has the length of the first operand, so the second must be at least as long.
  Bytes out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = static_cast<uint8_t>(a[i] ^ b[i]);
  return out;
}

struct DigestCase {
  const char* name;
  const char* dsId;
  const char* slotManagement;  // 9F6F, nullptr absent
  const char* odsInfo;         // DF62, nullptr absent
  bool operatorIdZero;
  // DES keys derived by hand from the DS ID (2 x each BCD byte) for OWHF2.
  const char* dspkl;
  // Made from the last six bytes of the DS ID, as dspkl is from the first six; with eight bytes
  // the two overlap. Byte 56 is read as decimal 56, doubled to 112 and stored as 70, and 78
  // becomes 156 or 9C, so 567890123456 gives 709CB4184470.
  const char* dspkr;
};

TEST(PayPassDigest, MatchesTheOneWayFunctionsComputedWithOpenSsl) {
  const std::string oid = "1122334455667788";
  const Bytes pd = fromHex("0102030405060708");
  const DigestCase cases[] = {
      {"EightByteDsId", "1234567890123456", nullptr, nullptr, false, "1844709CB418", "709CB4184470"},
      {"ElevenByteDsId", "0011223344556677889900", nullptr, nullptr, false, "00162C42586E", "6E849AB0C600"},
      {"PermanentSlotVolatileCopyZeroOperatorId", "1234567890123456", "80", "40", true, "1844709CB418",
       "709CB4184470"},
      {"SlotBitAloneKeepsTheOperatorId", "1234567890123456", "80", "00", false, "1844709CB418", "709CB4184470"},
  };
  for (const DigestCase& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    rig.startPayPass([](const std::string&) { return std::string("9000"); });
    rig.setTag(TAG_9F5E, c.dsId);
    rig.setTag(TAG_9F5C, oid);
    if (c.slotManagement != nullptr) rig.setTag(TAG_9F6F, c.slotManagement);
    if (c.odsInfo != nullptr) rig.setTag(TAG_DF62, c.odsInfo);
    // The operator id is replaced by zeros only when both 9F6F has bit 0x80 and DF62 has bit 0x40;
    // the last row has the first without the second and keeps the id.
    const Bytes o = c.operatorIdZero ? Bytes(8, 0) : fromHex(oid);

    // OWHF2: E(KL) D(KR) E(KL) is two-key triple DES with KL, KR.
    const Bytes kl = concat({fromHex(c.dspkl), Bytes(o.begin() + 4, o.begin() + 6)});
    // Operator id bytes 5-6 complete KL and bytes 7-8 complete KR, so with this id the keys end in
    // 5566 and 7788, or in zeros when the id is zeroed.
    const Bytes kr = concat({fromHex(c.dspkr), Bytes(o.begin() + 6, o.begin() + 8)});
    const Bytes expectedDes = xorBytes(vcard::tdesEncrypt(concat({kl, kr}), xorBytes(pd, o)), pd);
    uint8_t out[8] = {};
    ASSERT_EQ(rig.step().OWHF2(pd.data(), 8, out), 8);
    EXPECT_EQ(toHex(out, 8), toHex(expectedDes));

    // OWHF2AES: K = DS ID right-aligned in 11 bytes, operator id bytes 5-8, 3F.
    const Bytes dsId = fromHex(c.dsId);
    // The length is always 11 + 4 + 1 = 16 bytes, an AES-128 key: an eight-byte DS ID gets three
    // zero bytes in front, an eleven-byte one none.
    Bytes key = concat({Bytes(11 - dsId.size(), 0), dsId, Bytes(o.begin() + 4, o.end()), Bytes{0x3F}});
    const Bytes m = concat({pd, o});
    // The block is encrypted and XORed with itself, and only the first eight of the sixteen bytes
    // are the digest.
    const Bytes t = xorBytes(aesEncryptBlock(key, m), m);
    ASSERT_EQ(rig.step().OWHF2AES(pd.data(), 8, out), 8);
    EXPECT_EQ(toHex(out, 8), toHex(Bytes(t.begin(), t.begin() + 8)));
  }
}

TEST(PayPassDigest, WithoutADsIdTheDesFunctionGivesNothing) {
  PayPassRig rig;
  rig.startPayPass([](const std::string&) { return std::string("9000"); });
  const Bytes pd = fromHex("0102030405060708");
  uint8_t out[8] = {};
  // The return value is the digest length, so 0 tells the caller that the output holds no digest.
  EXPECT_EQ(rig.step().OWHF2(pd.data(), 8, out), 0);
}

TEST(PayPassDigest, TheKeysNeverReachTheLog) {
  PayPassRig rig;
  rig.startPayPass([](const std::string&) { return std::string("9000"); });
  rig.setTag(TAG_9F5E, "1234567890123456");
  rig.setTag(TAG_9F5C, "1122334455667788");
  const Bytes pd = fromHex("0102030405060708");
  uint8_t out[8] = {};
  LogCapture log;
  rig.step().OWHF2(pd.data(), 8, out);
  rig.step().OWHF2AES(pd.data(), 8, out);
  // Shows that the functions did write to the log; without it the checks for absent keys would
  // also pass on an empty capture.
  EXPECT_TRUE(log.contains("HASH: "));
  EXPECT_FALSE(log.contains("1844709CB4185566"));        // KL
  EXPECT_FALSE(log.contains("709CB41844707788"));        // KR
  EXPECT_FALSE(log.contains("00001234567890123456556677883F"));  // K
  EXPECT_FALSE(log.contains("1844709CB418"));            // DSPKL
  // The DS ID is the PAN and its sequence number, from which the keys follow: masked as a PAN.
  EXPECT_FALSE(log.contains("1234567890123456"));
  // The first six and last four digits remain and six stars replace the middle of the sixteen; the
  // number in brackets is the length in bytes.
  EXPECT_TRUE(log.contains("DSID: [8]:123456******3456"));
}

TEST(PayPassDigest, DigestIsStoredWhenTheDataStorageDolAsksForIt) {
  struct Case {
    const char* name;
    const char* dsdol;
    bool stored;
  };
  // The search is for the byte pair DF 61 anywhere in the list, not for a parsed entry: 9FDF6108
  // is one three-byte tag, 9FDF61 with length 08, and still counts.
  const Case cases[] = {
      {"DsdolNamesDF61", "DF6108" "9F0206", true},
      {"PairInsideAnotherEncoding", "9FDF6108", true},
      {"NotAsked", "9F0206", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayPassRig rig;
    rig.startPayPass([](const std::string&) { return std::string("9000"); });
    rig.data().c2IdsStatus = 0x80;
    // A TC against DF8108 = 40 from ids(), so the write is granted and the step gets as far as the
    // digest.
    rig.data().acTypeDecision = 0x40;
    for (const auto& t : ids("40", "00")) rig.setTag(t.first, t.second);
    rig.setTag(TAG_9F5B, c.dsdol);
    rig.setTag(TAG_9F5D, "010000");  // data storage version 1: the DES function
    rig.setTag(TAG_9F5E, "1234567890123456");
    rig.setTag(TAG_9F5C, "1122334455667788");
    // DF8109 is the input of the digest, the same eight bytes as pd below.
    rig.setTag(TAG_DF8109, "0102030405060708");
    ASSERT_EQ(rig.step().c2PrepareGenerateAC(), 1);
    const Bytes pd = fromHex("0102030405060708");
    const Bytes o = fromHex("1122334455667788");
    const Bytes keys = fromHex("1844709CB4185566" "709CB41844707788");
    const Bytes expected = xorBytes(vcard::tdesEncrypt(keys, xorBytes(pd, o)), pd);
    // The rig returns the word "absent" for a tag that is not set, which differs from the empty
    // string of a tag with no value.
    EXPECT_EQ(rig.tag(TAG_DF61), c.stored ? toHex(expected) : "absent");
  }
}

}  // namespace
}  // namespace txntest
