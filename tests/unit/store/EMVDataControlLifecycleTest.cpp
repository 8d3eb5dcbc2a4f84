// The life cycle of the transaction data store: the status setters, the per-transaction reset (what it
// clears under every kernel, what it keeps, the defaults it writes) and the secure module's random
// numbers with their fallback.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Lcg48.h"
#include "support/LogCapture.h"
#include "support/ScopedKernelEnvironment.h"
#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"
#include "tolvexan_sim.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two characters per byte; a single character left at the end is dropped, so "ABC" gives
// only AB.
Bytes hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// The simulator answers with a negative value for an index behind its last record, which ends the
// loop.
std::vector<std::string> driverRecords() {
  std::vector<std::string> lines;
  char line[512];
  for (int i = 0; tvx_sim_record_line(i, line, sizeof line) >= 0; ++i) lines.emplace_back(line);
  return lines;
}

// Counts the records since the last clear. The bracket is part of the searched prefix, so a longer
// function name that merely begins with name isn't counted.
int callsTo(const std::string& name) {
  int n = 0;
  for (const std::string& line : driverRecords()) n += line.rfind(name + "(", 0) == 0 ? 1 : 0;
  return n;
}

// The simulated module hands out these bytes in place of random ones and starts over when more are
// asked for, so the results can be compared exactly.
const uint8_t kModuleRandom[4] = {0x5A, 0x17, 0xC3, 0x08};

// Each test gets a reset simulator and a new store. The fixed random bytes are set before the
// store is created, so a number drawn from then on is already known.
class StoreLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    tvx_sim_reset();
    tvx_sim_random_fixed(kModuleRandom, sizeof kModuleRandom);
    store = std::make_unique<EMVDataControl>();
  }
  void TearDown() override {
    // KernelId is static and outlives the store. Setting it here also covers a test that a failed
    // ASSERT ended before it could switch back.
    TLVFORMAT::KernelId = 0;
    tvx_sim_reset();
  }

  // Returns the bytes of a tag. Whether a tag is absent is asked separately with isTagSet.
  Bytes value(int index) const {
    Bytes out(4096);
    const int n = store->getTagData(index, out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n));
    return out;
  }

  // The store must accept the value, which for some tags depends on the KernelId in force. A
  // failed ASSERT leaves only this helper, not the test.
  void put(int index, const char* text) {
    const Bytes v = hex(text);
    ASSERT_EQ(store->putTagData(index, v.data(), static_cast<int>(v.size())), 1) << "index " << index;
  }

  std::unique_ptr<EMVDataControl> store;
};

// ---------------------------------------------------------------------------------------------------

TEST_F(StoreLifecycle, StatusSettersWriteThePairAndTheSeePhoneFlag) {
  // The enum lets one table drive all three setters. Status becomes 1 for continue, 0 for an error
  // and 2 for completion, and info takes the argument. Continue leaves the see-phone flag alone,
  // an error sets it to 1 for ERR_SEE_PHONE and clears it for ERR_GPO_FAILED, and completion
  // clears it.
  enum Setter { Continue, Error, Complete };
  struct Case {
    const char* what;
    Setter setter;
    int argument;
    uint8_t seePhoneBefore;
    uint8_t status, info, seePhoneAfter;
  };
  const Case cases[] = {
      {"continue with a step", Continue, EMV_CANDIDATE_LIST, 0, 1, 1, 0},
      {"continue keeps the see-phone flag", Continue, EMV_PROCESS_ONLINE, 1, 1, 8, 1},
      {"error", Error, ERR_GPO_FAILED, 1, 0, 4, 0},
      {"error see phone", Error, ERR_SEE_PHONE, 0, 0, 36, 1},
      {"complete", Complete, COMPLETE_DECLINE_OFFLINE, 1, 2, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All rows share one store, so the flag is set afresh for each row instead of being inherited
    // from the row before.
    store->bSeePhoneEnd = c.seePhoneBefore;
    switch (c.setter) {
      case Continue: store->setProcessContinue(c.argument); break;
      case Error: store->setProcessError(c.argument); break;
      case Complete: store->setProcessComplete(c.argument); break;
    }
    EXPECT_EQ(store->getProcessStatus(), c.status);
    EXPECT_EQ(store->getProcessInfo(), c.info);
    EXPECT_EQ(store->bSeePhoneEnd.load(), c.seePhoneAfter);
  }
}

// The flag is set by an error, survives the reset and falls only with the completion. Code that
// expects the reset to clear it would carry it into the next transaction.
TEST_F(StoreLifecycle, SeePhoneEndLastsUntilTheNextCompletion) {
  store->setProcessError(ERR_SEE_PHONE);
  store->initTransactionData();
  EXPECT_EQ(store->bSeePhoneEnd.load(), 1) << "the reset leaves it to the status setters";
  store->setProcessComplete(COMPLETE_APPROVE_OFFLINE);
  EXPECT_EQ(store->bSeePhoneEnd.load(), 0);
}

// ---------------------------------------------------------------------------------------------------

TEST_F(StoreLifecycle, ConstructionStartsATransaction) {
  // A new store shows the same status and info as one that has just been reset, so a first
  // transaction can start without a separate reset.
  EXPECT_EQ(store->getProcessStatus(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(store->getProcessInfo(), EMV_START);
  // This value and the PIN bypass flag are defaults of construction. A later reset keeps what has
  // been set in the meantime and doesn't write them again.
  EXPECT_EQ(store->kernelAttr[0], 0x60);
  EXPECT_EQ(store->bBypassPinAllowed.load(), 1);
  EXPECT_EQ(store->bSeePhoneEnd.load(), 0);
  // -1 says that nothing is selected; 0 could be taken for the index of a first entry.
  EXPECT_EQ(store->aidList.selected, -1);
  EXPECT_EQ(store->contactlessAidList.selected, -1);
  EXPECT_EQ(store->aidList.count, 0);
  EXPECT_EQ(store->capk_num, 0);
  EXPECT_EQ(Bytes(store->currencySymbol, store->currencySymbol + 5), Bytes(5, 0));
  // Terminal tags that the reset does not name stay present and empty until a parameter sets them.
  EXPECT_EQ(store->isTagEmpty(TAG_9F1A), 1);
  EXPECT_EQ(store->isTagEmpty(TAG_9F33), 1);
  // Card tags start absent.
  EXPECT_EQ(store->isTagSet(TAG_PAN), 0);
  EXPECT_EQ(store->isTagSet(TAG_9F36), 0);
}

// The two hold times differ so that the results show the order of steps inside the reset. DF8116
// is built first and takes 20 from the old working copy; only then is the working copy refreshed
// from the configuration.
TEST_F(StoreLifecycle, ResetWritesTheTransactionDefaults) {
  store->termParams.messageHoldTime[2] = 0x20;        // working copy of the last transaction
  store->termParamsConfig.messageHoldTime[2] = 0x30;  // what the application configured
  store->initTransactionData();
  struct Case {
    int index;
    const char* value;
  };
  const Case cases[] = {
      {TAG_9C, "00"},
      {TAG_95, "0000000000"},
      {TAG_9B, "0000"},
      {TAG_9F34, "000000"},
      {TAG_DF69, "00"},
      {TAG_9F7A, "00"},
      {TAG_9F22, "00"},
      {TAG_9F7E, "01"},
      {TAG_DF810B, "00"},
      {TAG_DF810E, "00"},
      {TAG_DF810F, "00"},
      {TAG_DF812D, "000013"},
      {TAG_DF8129, "40F0F0F010F0FF00"},
      {TAG_DF8115, "0000000000FF"},
      // Message 1C, status 00, then the hold time of the working copy as it stood before the refresh.
      {TAG_DF8116, "1C00000020" "0000000000000000000000000000000000"},
      {TAG_9F37, "5A17C308"},
  };
  // 9F37 is the one value in the table that comes from the module, here its four fixed bytes.
  for (const Case& c : cases) EXPECT_EQ(value(c.index), hex(c.value)) << "index " << c.index;
  // With the refresh done, the working copy holds 30, and that is the hold time the next reset
  // would put into DF8116.
  EXPECT_EQ(store->termParams.messageHoldTime[2], 0x30);
}

TEST_F(StoreLifecycle, ResetMarksTransactionValuesAbsent) {
  // Each tag gets a value first, and put() checks that it was taken. Without that, a tag that was
  // absent since construction would pass even if the reset never touched it.
  const struct {
    int index;
    const char* value;
  } values[] = {
      {TAG_81, "00000001"},     {TAG_9F02, "000000000100"}, {TAG_9F03, "000000000000"},
      {TAG_9F04, "00000000"},   {TAG_9F05, "01"},           {TAG_9F5C, "0102030405060708"},
      {TAG_5F2A, "0156"},       {TAG_5F36, "02"},           {TAG_9F53, "52"},
      {TAG_9F66, "36000080"},   {TAG_9F41, "00000001"},     {TAG_DF60, "0102030405060708"},
      {TAG_DF61, "0102030405060708"}, {TAG_DF62, "01"},     {TAG_DF63, "01"},
      {TAG_DF8101, "01"},       {TAG_DF8102, "01"},         {TAG_DF8104, "000000000100"},
      {TAG_DF8105, "000000000100"}, {TAG_DF8108, "01"},     {TAG_DF8109, "0102030405060708"},
      {TAG_DF810D, "01"},       {TAG_DF8110, "01"},         {TAG_DF8112, "9F02"},
      {TAG_DF812A, "41"},       {TAG_DF812B, "41"},         {TAG_FF8101, "01"},
      {TAG_FF8102, "01"},       {TAG_FF8103, "01"},
  };
  for (const auto& v : values) put(v.index, v.value);
  // 9F6E and DF31 exist only for some kernels.
  TLVFORMAT::KernelId = 3;
  put(TAG_9F6E, "01020304");
  TLVFORMAT::KernelId = 0;
  put(TAG_DF31, "01");
  store->initTransactionData();
  for (const auto& v : values) EXPECT_EQ(store->isTagSet(v.index), 0) << "index " << v.index;
  // 9F6E was stored while kernel 3 was in force and the reset ran under kernel 0, so clearing must
  // not be limited to what kernel 0 would store.
  EXPECT_EQ(store->isTagSet(TAG_9F6E), 0);
  EXPECT_EQ(store->isTagSet(TAG_DF31), 0);
}

// Each row stores a tag under its own kernel and resets under kernel 0. A reset that went only
// through the tags of the kernel in force would leave, for example, 9F54 of kernel 2 in place for
// the next card.
TEST_F(StoreLifecycle, ResetClearsCardDataOfEveryKernel) {
  struct Case {
    const char* what;
    int kernel;
    int index;
    const char* value;
  };
  const Case cases[] = {
      {"PAN, default slot", 0, TAG_PAN, "4761739001010010"},
      {"issuer script, issuer-sourced", 0, TAG_86, "8418000008"},
      {"application cryptogram", 0, TAG_9F26, "0102030405060708"},
      {"PayPass only", 2, TAG_9F54, "0102"},
      {"payWave and ExpressPay", 3, TAG_9F5A, "0102"},
      {"ExpressPay", 4, TAG_9F70, "0102"},
      {"JCB", 5, TAG_9F5F, "000000000100"},
      {"D-PAS only: 9F80", 6, TAG_9F80, "010203"},
      {"D-PAS only: C0", 6, TAG_C0, "0102"},
      {"D-PAS only: D1", 6, TAG_D1, "000000000100"},
      {"qPBOC", 7, TAG_9F6B, "000000000100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLVFORMAT::KernelId = static_cast<uint8_t>(c.kernel);
    // There are two kernel ids. TLVFORMAT::KernelId belongs to the tag dictionary and is shared by
    // the process, while kernelID is a member of this store.
    store->kernelID = c.kernel;
    put(c.index, c.value);
    TLVFORMAT::KernelId = 0;
    store->initTransactionData();
    EXPECT_EQ(store->isTagSet(c.index), 0);
    // Whatever the reset does with the dictionary's kernel id while it clears, 0 must be in force
    // again afterwards. The store's own id isn't set back by the test, so its 0 comes from the
    // reset.
    EXPECT_EQ(TLVFORMAT::KernelId.load(), 0);
    EXPECT_EQ(store->kernelID.load(), 0);
  }
}

// The counterpart of the clearing tests: terminal tags, kernel attributes, key and application
// counts and the switches set by the application must come through a reset unchanged.
TEST_F(StoreLifecycle, ResetKeepsTerminalConfiguration) {
  const struct {
    int index;
    const char* value;
  } terminal[] = {
      {TAG_9F1A, "0156"}, {TAG_9F1E, "3132333435363738"}, {TAG_9F33, "E0F8C8"},
      {TAG_9F40, "FF80F0A001"}, {TAG_9F35, "22"}, {TAG_9F1C, "3132333435363738"},
  };
  for (const auto& t : terminal) put(t.index, t.value);
  // 20 differs from the construction default 60, and the bypass flag below is 0 instead of its
  // default 1, so a reset that wrote the defaults again would be noticed.
  store->kernelAttr[0] = 0x20;
  store->kernelAttr[1] = 0x01;
  store->kernalType = KERNEL_TYPE_CONTACTLESS;
  store->bBypassPinAllowed = 0;
  std::memcpy(store->currencySymbol, "RMB", 3);
  // Written to the configuration and not to termParams, since the reset overwrites the working
  // copy.
  store->termParamsConfig.terminalType = 0x22;
  store->ttq[0] = 0x36;
  store->ttq[1] = store->ttq[2] = store->ttq[3] = 0xFF;
  store->capk_num = 3;
  store->aidList.count = 2;
  store->drlEnable = 1;
  store->initTransactionData();
  for (const auto& t : terminal) EXPECT_EQ(value(t.index), hex(t.value)) << "index " << t.index;
  EXPECT_EQ(store->kernelAttr[0], 0x20);
  EXPECT_EQ(store->kernelAttr[1], 0x01);
  EXPECT_EQ(store->kernalType.load(), KERNEL_TYPE_CONTACTLESS);
  EXPECT_EQ(store->bBypassPinAllowed.load(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(store->currencySymbol), 3), "RMB");
  EXPECT_EQ(store->termParams.terminalType, 0x22) << "the working copy is refreshed from the configuration";
  // Only the first byte of ttq is configuration. The other three belong to the transaction, so 36
  // FF FF FF comes back as 36 00 00 00.
  EXPECT_EQ(Bytes(store->ttq, store->ttq + 4), hex("36000000"));
  EXPECT_EQ(store->capk_num, 3);
  EXPECT_EQ(store->aidList.count, 2);
  EXPECT_EQ(store->drlEnable, 1);
}

// Every member is first given a value that differs from the one expected after the reset, then the
// reset runs once and all of them are checked. A new member that belongs to one transaction needs
// a line in both halves to be covered.
TEST_F(StoreLifecycle, ResetClearsTheTransactionsMembers) {
  store->ProcessStatus = PROCESS_STATUS_ERROR;
  store->ProcessInfo = ERR_CARD_COMMAND;
  // Pointers to the atomics let one loop set the flags and another check them, so both always work
  // on the same list.
  std::atomic<uint8_t>* flags[] = {
      &store->bNeedAdvice,       &store->bNeedSignature,      &store->bNeedOnlinePIN,
      &store->bForceOnline,      &store->bOnlinePinEntered,   &store->bPinBypassConfirmed,
      &store->bIdCheckResult,    &store->bTermOnline,         &store->bOnlineResult,
      &store->bOnlinePinAnswered, &store->bEcOnlinePinRequested, &store->bAppSelectedFromContactlessAidList,
      &store->bBlackCard,        &store->bForceAAC,           &store->bExpired,
      &store->bPinBypassed,      &store->drlMatched,          &store->bAuthDataErrFlag,
      &store->missingPdolData,   &store->bDataNeededSent,     &store->bDataToSendSent,
      &store->bWaitingPTFWF,     &store->dpasSelected,        &store->floorLimitExceeded,
  };
  for (auto* flag : flags) *flag = 1;
  // A nonzero value that is not 1, to show that the reset writes 0 and doesn't depend on what was
  // there.
  store->offlinePinVerified = -1;
  store->offlinePinTryCounter = 3;
  store->CardDecision = DECISION_ARQC;
  store->pbocProcessPath = QPBOC_PATH;
  store->kernelID = K7_CUP;
  store->qpbocErrorCode[0] = 0xF0;
  store->qpbocErrorCode[1] = 0x05;
  store->selectedCapk.modullength = 176;
  store->tornEntry.exitFalg = 1;
  // The content doesn't matter; the buffers filled from it only have to be non-empty, since their
  // size is what is checked after the reset.
  const uint8_t some[3] = {1, 2, 3};
  store->staticAuthData.assign(some, 3);
  store->issuerPK.assign(some, 3);
  store->iccPK.assign(some, 3);
  store->iccPKCertLength = 3;
  store->ddolData.assign(some, 3);
  store->dsdolData.assign(some, 3);
  store->issuerRespData.assign(some, 3);
  store->tagsToReadYet.start = 2;
  store->tagsToReadYet.length = 3;
  store->dataNeeded.assign(some, 3);
  store->dataToSend.assign(some, 3);
  store->tagsToWriteBefGacYetCount = 2;
  store->tagsToWriteAftGacYet.count = 2;
  store->c2IdsStatus = 0x80;
  store->c2OdaStatus = 0x80;
  store->unpredictableNumberLength = 4;
  // Card data beyond the tags: the PIN key, the card's log records and the relay-resistance answers.
  store->iccPinPK.assign(some, 3);
  store->cardRecords.count = 2;
  store->cardRecords.records[0][0] = 0x9A;
  store->deviceRREntropy[0] = 0x11;
  store->minTimeRRA[0] = 0x22;
  store->maxTimeRRA[0] = 0x33;
  store->deviceTransmissionTimeRRRAPDU[0] = 0x44;

  store->initTransactionData();

  for (auto* flag : flags) EXPECT_EQ(flag->load(), 0);
  EXPECT_EQ(store->getProcessStatus(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(store->getProcessInfo(), EMV_START);
  EXPECT_EQ(store->offlinePinVerified.load(), 0);
  EXPECT_EQ(store->offlinePinTryCounter.load(), 0);
  EXPECT_EQ(store->CardDecision.load(), 0);
  EXPECT_EQ(store->pbocProcessPath.load(), PBOC_PATH);
  EXPECT_EQ(store->kernelID.load(), 0);
  // The literal 30 also pins QPBOC_ERROR_CODE_SIZE, because vectors of different lengths never
  // compare equal.
  EXPECT_EQ(Bytes(store->qpbocErrorCode, store->qpbocErrorCode + QPBOC_ERROR_CODE_SIZE), Bytes(30, 0));
  EXPECT_EQ(store->selectedCapk.modullength, 0u);
  EXPECT_EQ(store->tornEntry.exitFalg, 0);
  EXPECT_EQ(store->staticAuthData.size(), 0u);
  EXPECT_EQ(store->issuerPK.size(), 0u);
  EXPECT_EQ(store->iccPK.size(), 0u);
  EXPECT_EQ(store->iccPKCertLength, 0);
  EXPECT_EQ(store->ddolData.size(), 0u);
  EXPECT_EQ(store->dsdolData.size(), 0u);
  EXPECT_EQ(store->issuerRespData.size(), 0u);
  EXPECT_EQ(store->tagsToReadYet.start, 0);
  EXPECT_EQ(store->tagsToReadYet.length, 0);
  EXPECT_EQ(store->dataNeeded.size(), 0u);
  EXPECT_EQ(store->dataToSend.size(), 0u);
  EXPECT_EQ(store->tagsToWriteBefGacYetCount, 0);
  EXPECT_EQ(store->tagsToWriteAftGacYet.count, 0);
  EXPECT_EQ(store->c2IdsStatus, 0);
  EXPECT_EQ(store->c2OdaStatus, 0);
  // Goes back to 1 and not to 0, so filling the members with zeros would not be a full reset.
  EXPECT_EQ(store->unpredictableNumberLength, 1);
  EXPECT_EQ(store->iccPinPK.size(), 0u);
  EXPECT_EQ(store->cardRecords.count, 0);
  // The record bytes must go as well as the count. Clearing only the count would leave the last
  // card's data in memory.
  EXPECT_EQ(store->cardRecords.records[0][0], 0);
  EXPECT_EQ(store->deviceRREntropy[0], 0);
  EXPECT_EQ(store->minTimeRRA[0], 0);
  EXPECT_EQ(store->maxTimeRRA[0], 0);
  EXPECT_EQ(store->deviceTransmissionTimeRRRAPDU[0], 0);
}

// ---------------------------------------------------------------------------------------------------

TEST_F(StoreLifecycle, SecureModuleRandomOpensDrawsAndCloses) {
  // Drops calls recorded since SetUp, such as those of the store's construction, so the counts
  // below cover this one request.
  tvx_sim_record_clear();
  uint8_t buffer[8] = {};
  EXPECT_GE(store->hsmGetRandom(buffer, 8), 0);
  // Eight bytes are asked for and the fixed pattern has four, so it appears twice.
  EXPECT_EQ(Bytes(buffer, buffer + 8), hex("5A17C3085A17C308"));
  EXPECT_EQ(callsTo("hsm_open"), 1);
  EXPECT_EQ(callsTo("hsm_get_random_number"), 1);
  // The module is opened and closed within the one request, so nothing stays open between two
  // draws.
  EXPECT_EQ(callsTo("hsm_close"), 1);
}

// When the open fails there is nothing to draw from and nothing to close, so -1 comes back at
// once. A close at this point would act on a module that was never opened.
TEST_F(StoreLifecycle, SecureModuleThatWontOpenIsNotAskedFurther) {
  tvx_sim_record_clear();
  tvx_sim_fail_next(TVX_SIM_OP_HSM_OPEN, 1, 0);
  uint8_t buffer[4] = {};
  EXPECT_EQ(store->hsmGetRandom(buffer, 4), -1);
  EXPECT_EQ(callsTo("hsm_get_random_number"), 0);
  EXPECT_EQ(callsTo("hsm_close"), 0);
}

TEST_F(StoreLifecycle, FailedDrawStillClosesTheModule) {
  tvx_sim_record_clear();
  tvx_sim_fail_next(TVX_SIM_OP_HSM_RANDOM, 1, 0);
  uint8_t buffer[4] = {};
  EXPECT_LT(store->hsmGetRandom(buffer, 4), 0);
  // The error is returned only after the close. Leaving early would keep the module open after
  // each failed draw.
  EXPECT_EQ(callsTo("hsm_close"), 1);
}

// Gives D0 D1 D2 D3, which differs from the module's bytes in each position, so the value of 9F37
// alone tells which source was used.
bool fixedOsRandom(uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(0xD0 + i);
  return true;
}
bool failingOsRandom(uint8_t*, size_t) { return false; }

time_t g_now = 0;
time_t fixedTime(time_t* out) {
  if (out) *out = g_now;
  return g_now;
}

// The seeded generator's four bytes for the seed addend 0 at g_now: the low 16 bits of two draws,
// each little-endian.
std::string seededFallback() {
  Lcg48 lcg(g_now & 0xFFFF);
  const long first = lcg.next();
  const long second = lcg.next();
  const uint8_t bytes[4] = {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8),
                            static_cast<uint8_t>(second), static_cast<uint8_t>(second >> 8)};
  char text[9];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

// The secure module first, then the operating system's generator, and as the last resort the
// seeded generator (logged): 9F37 is never left to a constant.
TEST_F(StoreLifecycle, UnpredictableNumberFallsBackToTheOperatingSystemThenTheSeededGenerator) {
  g_now = 0x6543A1B2;
  const std::string seeded = seededFallback();
  struct Case {
    const char* what;
    int failingOp;
    bool (*osRandom)(uint8_t*, size_t);
    std::string expected;
    const char* logLine;
  };
  const Case cases[] = {
      {"module answers", 0, fixedOsRandom, "5A17C308", "hsm_get_random_number, ret=4"},
      {"module won't open", TVX_SIM_OP_HSM_OPEN, fixedOsRandom, "D0D1D2D3", "hsm_get_random_number, ret=-1"},
      {"module fails to draw", TVX_SIM_OP_HSM_RANDOM, fixedOsRandom, "D0D1D2D3", "hsm_get_random_number, ret=-"},
      {"no random source at all", TVX_SIM_OP_HSM_OPEN, failingOsRandom, seeded,
       "unpredictable number from the seeded generator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedKernelEnvironment env;
    env->osRandom = c.osRandom;
    env->wallClock = fixedTime;
    if (c.failingOp != 0) tvx_sim_fail_next(c.failingOp, 1, 0);
    LogCapture log;
    store->initTransactionData();
    EXPECT_TRUE(log.contains(c.logLine));
    EXPECT_EQ(value(TAG_9F37), hex(c.expected));
    EXPECT_EQ(store->getProcessStatus(), PROCESS_STATUS_CONTINUE) << "the reset completes";
  }
}

}  // namespace
