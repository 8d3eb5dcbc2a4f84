/*
 * Decides whether a transaction is declined, approved offline or sent online, and asks the card
 * for the matching cryptogram. Each run starts by clearing the results of the last one, then
 * branches by kernel and processing path; the quick paths only act on a decision the card has
 * already given. The generic path weighs the TVR against the action codes, sets the response code
 * the request may carry and issues GENERATE AC. The answer's status is checked before its data are
 * parsed, and the outcome goes back through the shared data store as an error, a completion or a
 * next step.
 */
#include "steps/completion/TransactionProcess.h"

#include <cinttypes>
#include <cstring>

#include "card/Buzzer.h"
#include "card/SmartCard.h"
#include "card/TerminalDriver.h"
#include "common/KernelLog.h"
#include "logs/TornTransaction.h"
#include "steps/shared/CardReadSignal.h"
#include "steps/completion/TransactionProcessInternal.h"
#include "store/Conversions.h"
#include "store/DolData.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TimingProbes.h"

using namespace txnprocess;

namespace {

constexpr int kActionCodeLength = 5;
// GENERATE AC carries its data behind a one-byte Lc.
constexpr size_t kMaxCommandData = 255;
// Largest DOL the card may give in 8C / 8D (the dictionary's limit is lower).
constexpr int kMaxCdolLength = 256;

bool onlineOnlyTerminal(uint8_t type) {
  return type == 0x11 || type == 0x14 || type == 0x21 || type == 0x24 || type == 0x34;
}

// A terminal action code of the parameters: its 5 bytes, or zeros when it was not set.
void terminalActionCode(uint8_t present, const uint8_t* code, uint8_t out[kActionCodeLength]) {
  if (present == 1) {
    std::memcpy(out, code, kActionCodeLength);
  } else {
    std::memset(out, 0, kActionCodeLength);
  }
}

// An issuer action code of the card, or the value EMV gives an absent one.
void issuerActionCode(const EMVDataControl* d, int index, uint8_t absentValue, uint8_t out[kActionCodeLength]) {
  uint8_t value[kActionCodeLength];
  if (d->getTagData(index, value, sizeof value) == kActionCodeLength) {
    std::memcpy(out, value, kActionCodeLength);
  } else {
    std::memset(out, absentValue, kActionCodeLength);
  }
}

// Keeps the last two decimal digits, so 125 becomes 0x25.
uint8_t toBcdByte(unsigned value) {
  value %= 100;
  return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

}  // namespace

// Appends one record, a length byte followed by the value, so a 3-byte script takes 4 bytes. The
// test of used against the capacity comes before the subtraction, which could otherwise wrap
// around. A record that does not fit is refused and leaves the store as it was.
bool IssuerScriptStore::add(const uint8_t* value, int length) {
  if (length < 0 || length > 0xFF || used > kCapacity || static_cast<size_t>(length) + 1 > size_t{kCapacity} - used) {
    return false;
  }
  data[used] = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(data + used + 1, value, static_cast<size_t>(length));
  used = static_cast<uint16_t>(used + 1 + length);
  ++count;
  return true;
}

TransactionProcess::TransactionProcess(SmartCard* card, EMVDataControl* data, LogData* log,
                                       TornTransaction* torn)
    : m_EmvData(data), m_SmartCard(card), m_LogData(log), m_TornTransaction(torn) {}

TransactionProcess::~TransactionProcess() = default;

void TransactionProcess::resetForExecute() {
  // A signature left from an earlier run must not pass for one from the coming answer.
  m_EmvData->removeTag(TAG_9F4B);
  m_EmvData->bNeedAdvice = 0;
  bTornRecovery = 0;
  bApproved = 0;
  bFinalOnline = 0;
  bCidMismatch = 0;
  bPutDataAfterGac = 0;
  script71.clear();
  script72.clear();
  scriptLengthTotal = 0;
  // -1 means that no torn record is tied to this run; generateAC removes a record only for an
  // index of 0 or more.
  tornIndex = -1;
}

void TransactionProcess::execute() {
  EMVDataControl* d = m_EmvData;
  resetForExecute();
  const int kernelId = d->kernelID;
  const uint8_t path = d->pbocProcessPath;
  // Kernels 2 and 6 are sorted out before the path tests because they have their own routing for
  // every path. Kernel 4 reaches the generic analysis on every path, mag-stripe included.
  if (kernelId == K2_MC) {
    c2Execute();
    return;
  }
  if (kernelId == K6_DPAS) {
    if (path == PBOC_PATH) {
      c6MakeProcessChoice();
    } else {
      d->setProcessContinue(EMV_PROCESS_ONLINE);
    }
    return;
  }
  if (path != PBOC_PATH && path != UPCASH_PATH && kernelId != K4_AE) {
    qpbocDecision();
    return;
  }
  genericActionAnalysis();
}

// The quick contactless paths decided the cryptogram with GET PROCESSING OPTIONS already.
void TransactionProcess::qpbocDecision() {
  EMVDataControl* d = m_EmvData;
  switch (d->CardDecision.load()) {
    case DECISION_AAC:
      putArc(d, arcZ1());
      d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
      break;
    case DECISION_ARQC:
      d->setProcessContinue(EMV_PROCESS_ONLINE);
      break;
    case DECISION_TC:
      putArc(d, arcY1());
      bApproved = 1;
      dealTransResult();
      break;
    default:
      break;
  }
}

// Electronic cash: whether the balance after this amount falls below the reset threshold.
void TransactionProcess::prepareUpcash(bool* balanceLow) {
  EMVDataControl* d = m_EmvData;
  // The field is cleared before each read, so an absent value counts as 0 and not as the previous
  // amount. An absent threshold therefore never makes the balance low. Example: balance 10000,
  // amount 3000 and threshold 8000 leave 7000, which is low.
  uint8_t field[6];
  std::memset(field, 0, sizeof field);
  d->getTagData(TAG_9F79, field, sizeof field);
  const uint64_t balance = bcd_to_u64(field, 12);
  std::memset(field, 0, sizeof field);
  d->getTagData(TAG_9F02, field, sizeof field);
  const uint64_t amount = bcd_to_u64(field, 12);
  std::memset(field, 0, sizeof field);
  d->getTagData(TAG_9F6D, field, sizeof field);
  const uint64_t threshold = bcd_to_u64(field, 12);
  emv_log("ecBalance = %" PRIu64, balance);
  emv_log("transAmount = %" PRIu64, amount);
  emv_log("resetThreshold = %" PRIu64, threshold);
  // A balance already below the amount is not "low": no PIN is asked for then (the card refuses
  // the amount itself).
  *balanceLow = balance >= amount && balance - amount < threshold;
}

// ExpressPay mag-stripe: the unpredictable number becomes a month derived from the card's
// effective date and the terminal's random number.
void TransactionProcess::replaceMsdUnpredictableNumber() {
  EMVDataControl* d = m_EmvData;
  uint8_t un[4] = {0, 0, 0, 0};
  d->getTagData(TAG_9F37, un, sizeof un);
  uint8_t effective[3] = {0, 0, 0};
  d->getTagData(TAG_5F25, effective, sizeof effective);
  const uint32_t u = be_bytes_to_uint(un, 4);
  const unsigned yy = bcd_to_int(effective, 2);
  const unsigned mm = bcd_to_int(effective + 1, 2);
  // Goes back 0 to 60 months from the effective date. For 25 07 and a remainder of 10, 307 - 10 =
  // 297 months give year 24, month 9, stored as 00 00 24 09.
  const unsigned months = yy * 12 + mm - (u % 61);
  unsigned month = months % 12;
  unsigned year = months / 12;
  // A multiple of 12 stands for December of the year before: 300 months give 25 and 0, which
  // becomes 24 and 12.
  if (month == 0) {
    month = 12;
    year -= 1;
  }
  const uint8_t replaced[4] = {0x00, 0x00, toBcdByte(year), toBcdByte(month)};
  d->putTagData(TAG_9F37, replaced, sizeof replaced);
}

void TransactionProcess::genericActionAnalysis() {
  EMVDataControl* d = m_EmvData;
  const int kernelId = d->kernelID;
  const uint8_t path = d->pbocProcessPath;

  bool balanceLow = false;
  if (path == UPCASH_PATH) prepareUpcash(&balanceLow);
  // Must come before the CDOL data are built, so that a card asking for 9F37 receives the replaced
  // number.
  if (kernelId == K4_AE && path == MSD_PATH) replaceMsdUnpredictableNumber();

  uint8_t tacDenial[kActionCodeLength], tacOnline[kActionCodeLength], tacDefault[kActionCodeLength];
  terminalActionCode(d->termParams.tacDenialPresent, d->termParams.tacDenial, tacDenial);
  terminalActionCode(d->termParams.tacOnlinePresent, d->termParams.tacOnline, tacOnline);
  terminalActionCode(d->termParams.tacDefaultPresent, d->termParams.tacDefault, tacDefault);
  // With FF, an absent default or online code matches as soon as one TVR bit is set; with 00, an
  // absent denial code matches no bit. Terminal codes that were not set are zeros and match no bit
  // either.
  issuerActionCode(d, TAG_9F0D, 0xFF, iacDefault);
  issuerActionCode(d, TAG_9F0F, 0xFF, iacOnline);
  issuerActionCode(d, TAG_9F0E, 0x00, iacDenial);

  bCdaRequested = (d->authMethod == AUTH_CDA && !tvrSet(d, TVR_CDA_FAIL)) ? 1 : 0;
  emv_log(bCdaRequested ? "need CDA" : "Do not need CDA");
  // Built here for the log and the checks below; the request builds it again with its final 8A.
  buildCdolData(1);

  uint8_t tvr[16];
  const int tvrLength = d->getTagData(TAG_95, tvr, sizeof tvr);
  log_hex("TVR", tvr, tvrLength);
  log_hex("TACDenial", tacDenial, kActionCodeLength);
  log_hex("iACDenial", iacDenial, kActionCodeLength);
  log_hex("TACOnline", tacOnline, kActionCodeLength);
  log_hex("iACOnline", iacOnline, kActionCodeLength);
  log_hex("TACDefault", tacDefault, kActionCodeLength);
  log_hex("iACDefault", iacDefault, kActionCodeLength);

  // Denial is tested first and so wins over an online match on the same TVR. A forced AAC takes
  // this branch whatever the TVR says.
  if (actionCodeMatches(tvr, tvrLength, tacDenial) || actionCodeMatches(tvr, tvrLength, iacDenial) ||
      d->bForceAAC) {
    emv_log("Check TACDenial is true, DECISION_AAC");
    decisionAAC();
    return;
  }
  const bool upcashPinWanted = path == UPCASH_PATH && balanceLow;
  if (actionCodeMatches(tvr, tvrLength, tacOnline) || actionCodeMatches(tvr, tvrLength, iacOnline)) {
    emv_log("Check TACOnline is true");
    // Once the PIN has been answered it is not requested again, but the transaction still goes
    // online.
    if (upcashPinWanted && !d->bOnlinePinAnswered) {
      d->bNeedOnlinePIN = 1;
      d->bEcOnlinePinRequested = 1;
    }
    uint8_t readerCapabilities[32];
    std::memset(readerCapabilities, 0, sizeof readerCapabilities);
    d->getTagData(TAG_9F6E, readerCapabilities, sizeof readerCapabilities);
    // This reader setting rules out going online, so the default action codes settle the matter
    // here: a match declines, no match approves offline.
    if (kernelId == K4_AE && (readerCapabilities[2] & 0x80) != 0) {
      if (actionCodeMatches(tvr, tvrLength, tacDefault) || actionCodeMatches(tvr, tvrLength, iacDefault)) {
        emv_log("K4_OfflineOnly, DECISION_AAC");
        decisionAAC();
      } else {
        emv_log("K4_OfflineOnly, DECISION_TC\xEF\xBC\x8C Set ARC = Y1");
        decisionTC();
      }
      return;
    }
    decisionARQC();
    return;
  }
  // No online code matched, yet a low balance still takes the transaction online.
  if (upcashPinWanted) {
    if (!d->bOnlinePinAnswered) {
      d->bNeedOnlinePIN = 1;
      d->bEcOnlinePinRequested = 1;
    }
    decisionARQC();
    return;
  }
  // Stays 0 when 9F35 is absent, which is not an online-only type, so the transaction is then
  // approved offline.
  uint8_t terminalType = 0;
  d->getTagData(TAG_9F35, &terminalType, 1);
  if (onlineOnlyTerminal(terminalType)) {
    decisionARQC();
    return;
  }
  decisionTC();
}

int TransactionProcess::actionCodeMatches(const uint8_t* tvr, int tvrLength, const uint8_t* code) {
  // A TVR that is missing or not 5 bytes long counts as a match. As denial is tested first, such a
  // transaction is declined.
  if (tvrLength != kActionCodeLength) return 1;
  for (int i = 0; i < kActionCodeLength; ++i) {
    if ((tvr[i] & code[i]) != 0) return 1;
  }
  return 0;
}

void TransactionProcess::decisionAAC() {
  EMVDataControl* d = m_EmvData;
  decision = DECISION_AAC;
  // A declined transaction carries no CDA signature, so its data were not authenticated offline.
  if (bCdaRequested) setTvr(d, TVR_ODA_NOT_PERFORMED);
  bCdaRequested = 0;
  putArc(d, arcZ1());
  generateAC(CID_AAC, 1);
}

void TransactionProcess::decisionTC() {
  EMVDataControl* d = m_EmvData;
  decision = DECISION_TC;
  // Stored before generateAC so that CDOL data naming 8A carry the offline approval code.
  putArc(d, arcY1());
  if (!d->isTagPresent(TAG_8C)) {
    d->setProcessError(ERR_DATA_INVALID);
    return;
  }
  generateAC(CID_TC, 1);
}

void TransactionProcess::decisionARQC() {
  EMVDataControl* d = m_EmvData;
  emv_log("TransactionProcess::decisionARQC");
  if (!d->isTagPresent(TAG_8C)) {
    d->setProcessError(ERR_DATA_INVALID);
    return;
  }
  // Unlike the other two decisions, this one stores no response code before the request.
  generateAC(CID_ARQC, 1);
}

int TransactionProcess::buildCdolData(int first) {
  EMVDataControl* d = m_EmvData;
  uint8_t dol[kMaxCdolLength];
  const int dolLength = d->getTagData(first ? TAG_8C : TAG_8D, dol, sizeof dol);
  ByteBuffer<256>& out = first ? d->cdol1Data : d->cdol2Data;
  std::memset(out.data, 0, sizeof out.data);
  uint16_t outLength = 0;
  const int built = getDOLData(d, dol, static_cast<unsigned>(dolLength), out.data, &outLength, 0);
  // A failed build leaves length 0, so a partly filled buffer is not taken for valid data.
  out.length = built ? outLength : 0;
  emv_log(first ? "CDOL1DataLength = %d" : "CDOL2DataLength = %d", static_cast<int>(out.length));
  return built ? 1 : 0;
}

void TransactionProcess::generateAC(uint8_t p1, int first) {
  EMVDataControl* d = m_EmvData;
  const int kernelId = d->kernelID;
  const bool c4Msd = kernelId == K4_AE && d->pbocProcessPath == MSD_PATH;

  uint8_t combined[sizeof d->cdol1Data.data + sizeof d->dsdolData.data];
  const uint8_t* commandData = nullptr;
  size_t commandLength = 0;
  // Kernel 2 data are not built here: both parts must already be in the store and are joined in
  // this order, CDOL1 first. For the other kernels, first chooses between 8C and 8D.
  if (kernelId == K2_MC) {
    const size_t cdol = d->cdol1Data.size();
    const size_t dsdol = d->dsdolData.size();
    std::memcpy(combined, d->cdol1Data.data, cdol);
    std::memcpy(combined + cdol, d->dsdolData.data, dsdol);
    commandData = combined;
    commandLength = cdol + dsdol;
  } else if (first) {
    if (buildCdolData(1) == 0) {
      d->setProcessError(ERR_DATA_INVALID);
      return;
    }
    commandData = d->cdol1Data.data;
    commandLength = d->cdol1Data.size();
    // Removed only after the CDOL data are built, since they may include the counter; the answer
    // then has to bring its own.
    if (!c4Msd) d->removeTag(TAG_9F36);
  } else {
    if (buildCdolData(0) == 0) {
      d->setProcessError(ERR_DATA_INVALID);
      return;
    }
    commandData = d->cdol2Data.data;
    commandLength = d->cdol2Data.size();
  }
  // Lc is one byte: data it cannot announce are refused, never sent with a cut length.
  if (commandLength > kMaxCommandData) {
    emv_log("GENERATE AC data of %d bytes do not fit Lc", static_cast<int>(commandLength));
    d->setProcessError(ERR_DATA_INVALID);
    return;
  }

  // A return of 0 means the exchange itself failed, so there is no status word to judge.
  if (m_SmartCard->generateAC(p1, bCdaRequested, commandData, 0, static_cast<int>(commandLength)) == 0) {
    if (kernelId == K2_MC) {
      c2GenerateAcExchangeFailed();
    } else {
      d->setProcessError(ERR_CARD_COMMAND);
    }
    return;
  }
  // Any completed exchange ends the tie to the torn record, even one whose status is refused
  // below. Resetting the index keeps a second GENERATE AC from removing a record again.
  if (tornIndex >= 0) {
    m_TornTransaction->removeTornTransaction(static_cast<unsigned char>(tornIndex));
    tornIndex = -1;
  }

  const uint8_t sw1 = m_SmartCard->m_Sw1;
  const uint8_t sw2 = m_SmartCard->m_Sw2;
  if (!answered9000(sw1, sw2)) {
    emv_log("Line314, return generate AC Error");
    if (kernelId == K4_AE && sw1 == 0x69 && sw2 == 0x84) {
      // The first 6984 sends the cardholder to the phone; once that stage is marked as over, the
      // same status is an ordinary GENERATE AC error.
      d->setProcessError(d->bSeePhoneEnd ? ERR_GEN_AC_RESPONSE : ERR_SEE_PHONE);
    } else if (kernelId == K2_MC) {
      d->setTagByte(TAG_DF8115, 0x03, 1);  // L2 status bytes
      d->setTagByte(TAG_DF8115, sw1, 3);
      d->setTagByte(TAG_DF8115, sw2, 4);
      c2InvalidResponse1();
    } else {
      d->setProcessError(ERR_GEN_AC_RESPONSE);
    }
    return;
  }

  if (kernelId == K2_MC || kernelId == K4_AE) {
    // The card has answered: the cardholder may take it away.
    signalCardRead();
  }
  // Done only after a 9000 status and before parsing, so a refused command keeps the first
  // answer's data and an object missing from the second answer is not covered by an old value.
  if (!first) {
    // The second answer brings its own ATC, cryptogram, issuer data, CID and signature.
    d->removeTag(TAG_9F36);
    d->removeTag(TAG_9F26);
    d->removeTag(TAG_9F10);
    d->removeTag(TAG_9F27);
    d->removeTag(TAG_9F4B);
  }
  setTsi(d, TSI_CARD_RISK_MANAGEMENT_PERFORMED);

  const int parsed = parseGenerateAC();
  // 0 means the answer was accepted; any other value is a refusal, and for kernel 2 it also
  // selects the reported error byte.
  if (parsed == 0) {
    if (kernelId == K2_MC) {
      c2GenerateAcAccepted();
    } else {
      makeProcessChoice(p1, first);
    }
    return;
  }
  if (kernelId == K2_MC) {
    d->setTagByte(TAG_DF8115, parsed == 5 ? 0x01 : 0x04, 1);  // card data missing / parsing error
    c2InvalidResponse1();
    return;
  }
  if (kernelId == K4_AE && !c4Msd) {
    uint8_t readerCapabilities[32];
    std::memset(readerCapabilities, 0, sizeof readerCapabilities);
    d->getTagData(TAG_9F6E, readerCapabilities, sizeof readerCapabilities);
    uint8_t mobileCvm[4] = {0, 0, 0, 0};
    const bool mobileAbsent = !d->isTagPresent(TAG_9F70);
    d->getTagData(TAG_9F70, mobileCvm, sizeof mobileCvm);
    // An absent 9F70 counts the same as one with the tested bit set. In both cases the contactless
    // transaction is ended with its own error instead of the general one below.
    if ((readerCapabilities[0] & 0x80) != 0 && (mobileAbsent || (mobileCvm[0] & 0x20) != 0)) {
      d->setProcessError(ERR_CONTACTLESS_TERMINATED);
      return;
    }
  }
  d->setProcessError(ERR_GEN_AC_RESPONSE);
}
