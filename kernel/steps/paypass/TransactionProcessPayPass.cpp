/*
 * Decides which cryptogram to request from a PayPass card and carries the request through,
 * including the case where the card leaves the field. c2Execute settles the cryptogram type,
 * writes the data due beforehand, and then either recovers a matching torn transaction or prepares
 * and sends GENERATE AC. The steps share state through the data store: acTypeDecision becomes
 * RefControlParameter, and c2IdsStatus tells whether a storage write is under way. tornIndex links
 * a recovery to its log record. When GENERATE AC gets no answer, the transaction goes into the
 * torn log if the terminal and the card support it.
 */
#include <cstring>
#include <mutex>

#include "card/Buzzer.h"
#include "card/SmartCard.h"
#include "card/TerminalDriver.h"
#include "common/KernelLog.h"
#include "logs/TornTransaction.h"
#include "steps/shared/CardReadSignal.h"
#include "steps/completion/CryptogramAnswer.h"
#include "steps/shared/GpoOutcomeCodes.h"
#include "steps/paypass/PayPassTornRecord.h"
#include "steps/completion/TransactionProcess.h"
#include "steps/completion/TransactionProcessInternal.h"
#include "steps/paypass/TransactionProcessPayPassInternal.h"
#include "steps/shared/TryAnotherCardOutcome.h"
#include "store/BerTlv.h"
#include "store/DolData.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TLVFORMAT.h"
#include "store/TimingProbes.h"

using namespace txnprocess;

// PayPass (kernel id 2, EMV Contactless Book C-2): terminal action analysis, the PUT DATA commands
// before GENERATE AC, the recovery of a torn transaction with RECOVER AC, the reference control
// parameter with the Integrated Data Storage write, and the torn record when GENERATE AC gets no
// answer. The log texts carry the C-2 requirement numbers.

namespace {

constexpr int kActionCodeLength = 5;
// A terminal action code the terminal was not given (C-2, TAC default values).
const uint8_t kDefaultTac[kActionCodeLength] = {0x84, 0x00, 0x00, 0x00, 0x0C};

// Error Indication byte 2 (L2) values of these steps.
constexpr uint8_t L2_CARD_DATA_ERROR = 0x06;
constexpr uint8_t L2_IDS_DATA_ERROR = 0x0D;
constexpr uint8_t L2_IDS_NO_MATCHING_AC = 0x0E;

// Bits of c2IdsStatus. The read bit comes from the record reading; the write bit is set by
// c2PrepareGenerateAC and copied into a torn record, where it decides how that record is treated
// later.
constexpr uint8_t kIdsRead = 0x80;
constexpr uint8_t kIdsWrite = 0x40;

// Values of the terminal type 9F35. A type in neither this list nor the next, such as 22, is
// handled as offline with online capability.
bool onlineOnlyTerminal(uint8_t type) {
  return type == 0x11 || type == 0x14 || type == 0x21 || type == 0x24 || type == 0x34;
}
bool offlineOnlyTerminal(uint8_t type) {
  return type == 0x13 || type == 0x16 || type == 0x23 || type == 0x26 || type == 0x36;
}

// True if a condition set in the TVR is also selected by the action code: 04 against 84 shares bit
// 04, while 08 against 84 shares nothing.
bool shareBits(const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < kActionCodeLength; ++i) {
    if ((a[i] & b[i]) != 0) return true;
  }
  return false;
}

bool allZero(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The working copy of a terminal action code.
void workingTac(uint8_t present, const uint8_t* code, uint8_t out[kActionCodeLength]) {
  std::memcpy(out, present == 1 ? code : kDefaultTac, kActionCodeLength);
}

// An issuer action code of the card: true and its bytes when present with 5 bytes.
bool issuerCode(const EMVDataControl* d, int index, uint8_t out[kActionCodeLength]) {
  // Zeroing first means that an absent code selects no condition, and that the member arrays hold
  // nothing from an earlier transaction.
  std::memset(out, 0, kActionCodeLength);
  return d->getTagData(index, out, kActionCodeLength) == kActionCodeLength;
}

// Compares neighbouring bytes at each offset without decoding the DOL; fewer than two bytes give
// false.
bool containsPair(const uint8_t* bytes, int length, uint8_t first, uint8_t second) {
  for (int i = 0; i + 1 < length; ++i) {
    if (bytes[i] == first && bytes[i + 1] == second) return true;
  }
  return false;
}

}  // namespace

// The order matters: the floor limit bit has to be in the TVR before the analysis reads it, and
// the PUT DATA commands come before either cryptogram command. When c2PutDataBeforeGenAC returns 0
// the outcome has already been sent, so just the process error is added.
void TransactionProcess::c2Execute() {
  EMVDataControl* d = m_EmvData;
  uint8_t amount[6] = {0, 0, 0, 0, 0, 0};
  d->getTagData(TAG_9F02, amount, sizeof amount);
  // Both are n 12: as BCD bytes of equal length they compare like the numbers.
  if (d->contactlessFloorLimitEnable == 1 && std::memcmp(amount, d->contactlessFloorLimit, sizeof amount) > 0) {
    setTvr(d, TVR_FLOOR_LIMIT_EXCEEDED);
  }
  if (d->bForceAAC) {
    // 00 is the AAC type: the transaction is to be declined, so the action codes are not
    // consulted.
    d->acTypeDecision = 0x00;
  } else {
    c2TerminalActionAnalysis();
  }
  if (c2PutDataBeforeGenAC() == 0) {
    d->setProcessError(ERR_TRY_AGAIN);
    return;
  }

  uint8_t date[3] = {0, 0, 0};
  uint8_t time[3] = {0, 0, 0};
  d->getTagData(TAG_9A, date, sizeof date);
  d->getTagData(TAG_9F21, time, sizeof time);
  const int drdolLength = d->isTagPresent(TAG_9F51) ? d->getTagLength(TAG_9F51) : 0;
  emv_log("DRDOL_Length[%d], maxNumberTornRecords[%d]", drdolLength, d->termParams.maxNumberTornRecords);
  // Recovery is tried only if the card supplies a DRDOL, the terminal allows torn records and the
  // log holds a valid record for this date and time.
  if (drdolLength > 0 && d->termParams.maxNumberTornRecords != 0 && m_TornTransaction != nullptr &&
      m_TornTransaction->calcValidTornTransactionNumbers(date, time) != 0) {
    uint8_t pan[10];
    const int panLength = d->getTagData(TAG_PAN, pan, sizeof pan);
    uint8_t psn = 0;
    // Whether the card has a sequence number is passed separately, because 00 is a valid number
    // and must not match a card that has none.
    const bool psnPresent = d->getTagData(TAG_5F34, &psn, 1) == 1;
    const int found = m_TornTransaction->findTornTransaction(pan, static_cast<unsigned short>(panLength), psn,
                                                             psnPresent ? 1 : 0, &d->tornEntry);
    if (found >= 0) {
      // Remembered until the card answers: a failure in between has to know which log record
      // belongs to this transaction.
      tornIndex = found;
      emv_log("find torn Record[%d]", found);
      log_hex("torn Record DRDOLData: ", d->tornEntry.drdolData, d->tornEntry.drdolDataLength);
      c2RecoverTornTransaction();
      return;
    }
  }
  if (c2PrepareGenerateAC() == 0) {
    d->setProcessError(ERR_DATA_INVALID);
    return;
  }
  emv_log("After c2PrepareGenerateAC, RefControlParameter = %x", d->RefControlParameter);
  bCdaRequested = (d->RefControlParameter & GAC_CDA_REQUEST) != 0 ? 1 : 0;
  generateAC(d->RefControlParameter, 1);
}

// Tests the denial codes first, then the terminal type, then the online codes, and returns at the
// first match with acTypeDecision set. Terminal and issuer codes are joined by OR, so a bit
// selected by either one counts.
void TransactionProcess::c2TerminalActionAnalysis() {
  EMVDataControl* d = m_EmvData;
  uint8_t tvr[kActionCodeLength] = {0, 0, 0, 0, 0};
  d->getTagData(TAG_95, tvr, sizeof tvr);
  uint8_t terminalType = 0;
  d->getTagData(TAG_9F35, &terminalType, 1);
  uint8_t tacDenial[kActionCodeLength], tacOnline[kActionCodeLength], tacDefault[kActionCodeLength];
  workingTac(d->termParams.tacDenialPresent, d->termParams.tacDenial, tacDenial);
  workingTac(d->termParams.tacOnlinePresent, d->termParams.tacOnline, tacOnline);
  workingTac(d->termParams.tacDefaultPresent, d->termParams.tacDefault, tacDefault);
  const bool denialPresent = issuerCode(d, TAG_9F0E, iacDenial);
  const bool onlinePresent = issuerCode(d, TAG_9F0F, iacOnline);
  const bool defaultPresent = issuerCode(d, TAG_9F0D, iacDefault);
  emv_log("TAA.1, terminalType = %x", terminalType);
  log_hex("TVR", tvr, kActionCodeLength);
  log_hex("TACDenial", tacDenial, kActionCodeLength);
  log_hex("TACOnline", tacOnline, kActionCodeLength);
  log_hex("TACDefault", tacDefault, kActionCodeLength);
  log_hex("iACDenial", iacDenial, kActionCodeLength);
  log_hex("iACOnline", iacOnline, kActionCodeLength);
  log_hex("iACDefault", iacDefault, kActionCodeLength);

  auto decide = [d](const char* text, uint8_t type) {
    emv_log("%s", text);
    d->acTypeDecision = type;
  };
  // Example: a TVR of 04 00 00 00 00 against the default denial code 84 00 00 00 0C shares bit 04,
  // so an AAC is requested whatever the terminal type. Without an issuer denial code the
  // terminal's code decides alone.
  if (denialPresent) {
    if (shareBits(tvr, tacDenial) || shareBits(tvr, iacDenial)) return decide("TAA.5, AAC", CID_AAC);
  } else {
    emv_log("TAA.2");
    if (shareBits(tvr, tacDenial)) return decide("TAA.3, AAC", CID_AAC);
  }
  // An online-only terminal goes online for whatever was not denied, without a look at the online
  // and default codes.
  if (onlineOnlyTerminal(terminalType)) return decide("TAA.4.2, ARQC", CID_ARQC);
  if (offlineOnlyTerminal(terminalType)) {
    emv_log("TAA.13");
    // An offline-only terminal uses the default codes in place of the online ones. If the card has
    // no issuer default code, a single TVR bit is enough for an AAC.
    if (defaultPresent) {
      if (shareBits(tvr, tacDefault) || shareBits(tvr, iacDefault)) return decide("TAA.17, AAC", CID_AAC);
      return decide("TAA.18, TC", CID_TC);
    }
    if (allZero(tvr, kActionCodeLength)) return decide("TAA.15, TC", CID_TC);
    return decide("TAA.17, AAC", CID_AAC);
  }
  emv_log("TAA.7");
  // Example: a TVR of 00 00 00 80 00 gives an ARQC if either online code has that bit and a TC if
  // neither has. Without an issuer online code, any TVR bit leads online.
  if (onlinePresent) {
    if (!shareBits(tvr, tacOnline) && !shareBits(tvr, iacOnline)) return decide("TAA.12, TC", CID_TC);
    return decide("TAA.11, ARQC", CID_ARQC);
  }
  if (allZero(tvr, kActionCodeLength)) return decide("TAA.9, TC", CID_TC);
  decide("TAA.11, ARQC", CID_ARQC);
}

int TransactionProcess::c2PutDataBeforeGenAC() {
  EMVDataControl* d = m_EmvData;
  TagsToWriteSlots list;
  int count = 0;
  {
    // The list is copied under the lock and written from the copy, so the lock is not held while
    // the card is working.
    std::lock_guard<std::mutex> lock(d->dataExchangeLock);
    list = d->tagsToWriteBefGacYet;
    count = d->tagsToWriteBefGacYetCount;
  }
  emv_log("c2PutDataBeforeGenAC, tagsToWriteBefGacYetCount = %d", count);
  return c2PutDataList(list, count, true);
}

// The result is ignored on purpose: the cryptogram has been given by now, and in this mode
// c2PutDataList returns 1 even when a write fails.
void TransactionProcess::c2PutDataAfterGenAC() {
  EMVDataControl* d = m_EmvData;
  TagsToWriteSlots list;
  int count = 0;
  {
    std::lock_guard<std::mutex> lock(d->dataExchangeLock);
    list = d->tagsToWriteAftGacYet;
    count = d->tagsToWriteAftGacYet.count;
  }
  emv_log("c2PutDataAfterGenAC, tagsToWriteAftGacYetCount = %d", count);
  c2PutDataList(list, count, false);
}

// Writes the stored TLVs with PUT DATA, in order. Before GENERATE AC an exchange failure ends the
// transaction (0); otherwise a failure or a refusal only stops the writing.
int TransactionProcess::c2PutDataList(const TagsToWriteSlots& list, int count, bool beforeGac) {
  EMVDataControl* d = m_EmvData;
  const int slots = static_cast<int>(sizeof list.lengths);
  if (count > slots) count = slots;
  int written = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* tlv = list.data[i];
    // The stored length is cut to the slot size, so the checks below work with bytes that exist.
    const int total = list.lengths[i] > sizeof list.data[i] ? static_cast<int>(sizeof list.data[i]) : list.lengths[i];
    // Tag of one or two bytes, length of one byte or 81 and one byte.
    int pos = 0;
    // PUT DATA carries the tag in P1 and P2. 9F 75 goes out as P1 9F and P2 75, while a one-byte
    // tag goes into P2 with P1 left at 0.
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    if (total < 2) break;
    if ((tlv[0] & 0x1F) == 0x1F) {
      p1 = tlv[0];
      p2 = tlv[1];
      pos = 2;
    } else {
      p2 = tlv[0];
      pos = 1;
    }
    if (pos >= total) break;
    // For 9F 75 03 AA BB CC the total is 6; after tag and length pos is 3 and length is 3, which
    // fits the remaining bytes exactly.
    int length = tlv[pos++];
    if (length == 0x81) {
      if (pos >= total) break;
      length = tlv[pos++];
    } else if (length > 0x81) {
      break;
    }
    // A stored TLV whose value runs past what was stored is not sent.
    if (length > total - pos) {
      emv_log("tag to write %d is cut short", i);
      break;
    }
    // The offset makes the command carry the value alone, without tag and length.
    if (m_SmartCard->putData(p1, p2, tlv, pos, length) == 0) {
      if (beforeGac) {
        c2CommunicationErrorOutcome();
        return 0;
      }
      return 1;
    }
    // A refusal by the card does not end the transaction, but the remaining TLVs are not sent and
    // the completion flag stays unset.
    if (!answered9000(m_SmartCard->m_Sw1, m_SmartCard->m_Sw2)) return 1;
    ++written;
  }
  // The flag for the terminal means that the entire list was written: with three entries and a
  // stop after the second, 2 differs from 3 and nothing is stored. An empty list does not set it
  // either.
  if (written > 0 && written == count) {
    const uint8_t completed = 0x80;
    d->putTagData(beforeGac ? TAG_DF810F : TAG_DF810E, &completed, 1);
  }
  return 1;
}

// A stop request ends the application without a message; another failure asks for the card again
// and restarts. It sends the outcome but leaves the process error to the caller.
void TransactionProcess::c2CommunicationErrorOutcome() {
  EMVDataControl* d = m_EmvData;
  const int lastError = m_SmartCard->getLastError();
  if (lastError != 0) d->modifyTagBits(TAG_DF8115, TAG_BITS_SET, lastError);
  if (lastError == L3_STOP) {
    d->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
  } else {
    static const uint8_t kPresentCardAgain[5] = {0x21, 0x02, 0x00, 0x00, 0x00};
    d->writeTagDataAt(TAG_DF8116, kPresentCardAgain, sizeof kPresentCardAgain, 0);
    d->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
    d->setTagByte(TAG_DF8129, OUTCOME_START_B, 1);
    d->modifyTagBits(TAG_DF8129, TAG_BITS_SET, 0x0440);  // UI request on restart
    // Offset 5 is the message to show on an error; it carries the same identifier 21 as the user
    // interface request.
    d->setTagByte(TAG_DF8115, 0x21, 5);
    SmartCard::detachAllowed = 0;
  }
  m_SmartCard->sendOutcomeSignal();
}

// Puts the given L2 value into the Error Indication before the outcome is sent, as the outcome
// carries that data.
void TransactionProcess::c2IdsErrorOutcome(uint8_t l2Error) {
  EMVDataControl* d = m_EmvData;
  d->setTagByte(TAG_DF8115, l2Error, 1);
  outcomes::sendTryAnotherCard(d, m_SmartCard);
}

// Asks for the same card again and restarts at B. A lastError of 0 leaves the error bits already
// in DF8115 as they are, for callers that have set them before.
void TransactionProcess::c2RestartOutcome(int lastError) {
  EMVDataControl* d = m_EmvData;
  static const uint8_t kPresentCardAgain[5] = {0x21, 0x02, 0x00, 0x00, 0x00};
  d->writeTagDataAt(TAG_DF8116, kPresentCardAgain, sizeof kPresentCardAgain, 0);
  SmartCard::detachAllowed = 0;
  d->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
  d->setTagByte(TAG_DF8129, OUTCOME_START_B, 1);
  d->modifyTagBits(TAG_DF8129, TAG_BITS_SET, 0x0440);  // UI request on restart
  if (lastError != 0) d->modifyTagBits(TAG_DF8115, TAG_BITS_SET, lastError);
  d->setTagByte(TAG_DF8115, 0x21, 5);
  m_SmartCard->sendOutcomeSignal();
}

// Has three ways on. No answer leaves the torn record in the log for another attempt, a refusal
// leads to a new GENERATE AC, and 9000 completes the torn transaction with the restored data.
void TransactionProcess::c2RecoverTornTransaction() {
  EMVDataControl* d = m_EmvData;
  bTornRecovery = 1;
  TornTransaction_Stru& entry = d->tornEntry;
  if (m_SmartCard->recoverAC(entry.drdolData, entry.drdolDataLength) == 0) {
    c2CommunicationErrorOutcome();
    d->setProcessError(ERR_TRY_AGAIN);
    return;
  }
  if (!answered9000(m_SmartCard->m_Sw1, m_SmartCard->m_Sw2)) {
    // The card does not hold the torn cryptogram: ask for a new one; generateAC removes the torn
    // record once the card answers.
    if (c2PrepareGenerateAC() == 0) {
      d->setProcessError(ERR_DATA_INVALID);
      return;
    }
    emv_log("After c2PrepareGenerateAC, RefControlParameter = %x", d->RefControlParameter);
    bCdaRequested = (d->RefControlParameter & GAC_CDA_REQUEST) != 0 ? 1 : 0;
    generateAC(d->RefControlParameter, 1);
    return;
  }

  // The log record is used up once the card has delivered the cryptogram. The restoring works from
  // the copy in the store, so it does not need the log record any more.
  if (m_TornTransaction != nullptr) m_TornTransaction->removeTornTransaction(static_cast<unsigned char>(tornIndex));
  // Has to come before the parsing and the checks below: the cryptogram belongs to the torn
  // transaction and is compared with the reference control parameter of that time, not with one
  // from this tap.
  restoreFromTornEntry(d);
  tornIndex = -1;
  const int parsed = parseRecoverAC();
  if (parsed != 0) {
    // Code 5 from the parser means that a mandatory object is missing; any other nonzero code is
    // reported as a format error.
    d->setTagByte(TAG_DF8115, parsed == 5 ? L2_CARD_DATA_MISSING : L2_PARSING_ERROR, 1);
    c2InvalidResponse1();
    return;
  }
  if (!d->isTagPresent(TAG_9F36) || !d->isTagPresent(TAG_9F27)) {
    emv_log("S10.16");
    d->setTagByte(TAG_DF8115, L2_CARD_DATA_MISSING, 1);
    c2InvalidResponse1();
    return;
  }
  // The card may not return another type of cryptogram than the restored request permits.
  if (!cryptogramFitsRequest(cid, d->RefControlParameter)) {
    emv_log("S10.18");
    d->setTagByte(TAG_DF8115, L2_CARD_DATA_ERROR, 1);
    c2InvalidResponse1();
    return;
  }
  // Kept because c2CDAProcess needs the answer as received, while the steps in between may use the
  // card's buffer again.
  uint8_t response[sizeof m_SmartCard->m_Resp];
  const int length = boundedAnswerLength(m_SmartCard);
  std::memcpy(response, m_SmartCard->m_Resp, static_cast<size_t>(length));
  c2ReadBalanceAfterGenAC();
  signalCardRead();
  // With nothing left to write, the customer can be told that the card has been read. Otherwise
  // the message is held back, since the card is still needed for PUT DATA.
  if (tagsToWriteAfterGacCount(d) == 0) {
    emv_log("S10.21");
    static const uint8_t kCardRead[2] = {0x1E, 0x04};
    d->writeTagDataAt(TAG_DF8116, kCardRead, sizeof kCardRead, 0);
    static const uint8_t kNoHold[3] = {0, 0, 0};
    d->writeTagDataAt(TAG_DF8116, kNoHold, sizeof kNoHold, 2);
    c2SendUiRequest();
  } else {
    bPutDataAfterGac = 1;
  }
  // A signature in the answer decides whether the CDA check runs.
  if (d->isTagPresent(TAG_9F4B)) {
    c2CDAProcess(response, length);
  } else {
    c2NoCDAProcess();
  }
}

void TransactionProcess::c2SendUiRequest() {
  uint8_t uird[22] = {};
  m_EmvData->getTagData(TAG_DF8116, uird, sizeof uird);
  m_SmartCard->sendUserInterfaceRequest(uird);
}

// Turns acTypeDecision into RefControlParameter, adding the CDA request where it applies, and
// prepares the storage write if one is due. Returns 0 only after an IDS error outcome has been
// sent; otherwise RefControlParameter is set. It may lower acTypeDecision on the way.
int TransactionProcess::c2PrepareGenerateAC() {
  EMVDataControl* d = m_EmvData;
  emv_log("c2PrepareGenerateAC");
  uint8_t aci[3] = {0, 0, 0};
  d->getTagData(TAG_9F5D, aci, sizeof aci);
  log_hex("ACI: ", aci, sizeof aci);
  buildCdolData(1);
  emv_log("GAC.1");
  const bool onDeviceCvm = d->testTagBits(TAG_82, AIP_ON_DEVICE_CVM) == TAG_BITS_ALL_SET &&
                           (d->c2KernelConfiguration & 0x20) != 0;
  const bool cdaFailed = tvrSet(d, TVR_CDA_FAIL);

  if ((d->c2IdsStatus & kIdsRead) == 0) {
    emv_log("GAC.20, NO IDS");
    if ((d->c2OdaStatus & 0x80) != 0) emv_log("GAC.21, CDA");
    if ((d->c2OdaStatus & 0x80) != 0 && !cdaFailed) {
      const uint8_t type = d->acTypeDecision & CID_TYPE_MASK;
      // TC and ARQC get a signature as a matter of course. An AAC gets one only if bit 01 of the
      // second byte of 9F5D says that the card can sign it.
      if (type == CID_TC || type == CID_ARQC || (aci[1] & 0x01) != 0) {
        emv_log("GAC.27, CDA signature requested");
        d->RefControlParameter = static_cast<uint8_t>(d->acTypeDecision | GAC_CDA_REQUEST);
      } else {
        emv_log("GAC.26");
        d->RefControlParameter = d->acTypeDecision;
      }
      return 1;
    }
    emv_log("GAC.22");
    // Without a usable CDA, a card with on-device cardholder verification is declined, provided
    // the kernel is configured for it.
    if (onDeviceCvm) {
      emv_log("GAC.23");
      d->acTypeDecision = CID_AAC;
    }
    emv_log("GAC.26");
    d->RefControlParameter = d->acTypeDecision;
    return 1;
  }

  emv_log("GAC.2");
  // With failed authentication the storage write is given up as well: the method returns before
  // the write bit is set.
  if (cdaFailed) {
    emv_log("GAC.22, CDA FAILED");
    if (onDeviceCvm) d->acTypeDecision = CID_AAC;
    d->RefControlParameter = d->acTypeDecision;
    return 1;
  }
  emv_log("GAC.3");
  // Without DF62 or a DSDOL there is nothing to write. The signature is still requested, as the
  // data read from storage has to be covered.
  if (!d->isTagPresent(TAG_DF62) || !d->isTagPresent(TAG_9F5B)) {
    emv_log("GAC.27, CDA signature requested");
    d->RefControlParameter = static_cast<uint8_t>(d->acTypeDecision | GAC_CDA_REQUEST);
    return 1;
  }
  uint8_t dsAcType = 0;
  uint8_t odsInfo = 0;
  if (d->getTagData(TAG_DF8108, &dsAcType, 1) != 1 || d->getTagData(TAG_DF810A, &odsInfo, 1) != 1) {
    c2IdsErrorOutcome(L2_IDS_DATA_ERROR);
    return 0;
  }
  const uint8_t wanted = dsAcType & CID_TYPE_MASK;
  const uint8_t decided = d->acTypeDecision & CID_TYPE_MASK;
  // The terminal's storage request names the cryptogram it wants. It can be met if it is no more
  // favourable than the decision: wanted ARQC with decided TC becomes ARQC, but wanted TC with
  // decided ARQC does not fit.
  if (wanted == CID_AAC || wanted == decided || (wanted == CID_ARQC && decided == CID_TC)) {
    d->acTypeDecision = wanted;
  } else {
    emv_log("GAC.9");
    // On a mismatch, bit 20 allows the write with an AAC and bit 40 with an ARQC, each with the
    // decided type unchanged. Otherwise bit 04 ends the transaction, and if that is clear too, the
    // cryptogram is requested without a write.
    const bool keep = (decided == CID_AAC && (odsInfo & 0x20) != 0) || (decided == CID_ARQC && (odsInfo & 0x40) != 0);
    if (!keep) {
      if ((odsInfo & 0x04) != 0) {
        c2IdsErrorOutcome(L2_IDS_NO_MATCHING_AC);
        return 0;
      }
      emv_log("GAC.27, CDA signature requested");
      d->RefControlParameter = static_cast<uint8_t>(d->acTypeDecision | GAC_CDA_REQUEST);
      return 1;
    }
  }

  emv_log("GAC.40");
  uint8_t dsdol[256];
  const int dsdolLength = d->getTagData(TAG_9F5B, dsdol, sizeof dsdol);
  // The digest DF61 is calculated only if the DSDOL mentions it and there is input. It has to be
  // stored before the DSDOL data is built below, which picks it up from the store.
  if (dsdolLength > 0 && containsPair(dsdol, dsdolLength, 0xDF, 0x61) && d->isTagSet(TAG_DF8109)) {
    uint8_t input[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const int inputLength = d->getTagData(TAG_DF8109, input, sizeof input);
    uint8_t digest[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // The low half of the first byte of 9F5D selects the hash: 1 takes OWHF2, any other value the
    // AES variant.
    const int made = (aci[0] & 0x0F) == 1 ? OWHF2(input, inputLength, digest) : OWHF2AES(input, inputLength, digest);
    if (made == 8) d->putTagData(TAG_DF61, digest, sizeof digest);
  }
  emv_log("GAC.45, CDA signature requested");
  d->RefControlParameter = static_cast<uint8_t>((d->acTypeDecision & CID_TYPE_MASK) | GAC_CDA_REQUEST);
  if (dsdolLength > 0) {
    // Cleared first so that nothing of an earlier build remains; if the build fails, the length is
    // 0.
    std::memset(d->dsdolData.data, 0, sizeof d->dsdolData.data);
    uint16_t built = 0;
    d->dsdolData.length = getDOLData(d, dsdol, static_cast<unsigned>(dsdolLength), d->dsdolData.data, &built, 1)
                              ? built
                              : 0;
  }
  // From here on a lost answer is treated differently: c2GenerateAcExchangeFailed tests this bit
  // before it offers a plain restart.
  d->c2IdsStatus = static_cast<uint8_t>(d->c2IdsStatus | kIdsWrite);
  return 1;
}

// Stores the objects of a RECOVER AC answer. Returns 0 if it is complete, 5 if the cryptogram
// information or the counter is missing, and 1 for any other defect. Objects stored before a
// defect is found stay in the store.
int TransactionProcess::parseRecoverAC() {
  EMVDataControl* d = m_EmvData;
  emv_log("parse Generate AC");
  // Neither the counter nor the signature may be there before the answer is parsed. Otherwise a
  // value from another source could pass for part of this answer.
  if (d->isTagSet(TAG_9F36) || d->isTagSet(TAG_9F4B)) {
    emv_log("ATC is already exist, return Recover AC Error");
    return 1;
  }
  const int length = boundedAnswerLength(m_SmartCard);
  const uint8_t* response = m_SmartCard->m_Resp;
  // Only the template 77 with tagged objects is accepted.
  if (length < 1 || response[0] != 0x77) return 1;
  const uint8_t* value = nullptr;
  size_t end = 0;
  if (!openAnswerTemplate(response, length, &value, &end)) {
    emv_log("Line368, return Recover AC Error");
    return 1;
  }
  static const AnswerWalkTexts kTexts = {"Line378, return Recover AC Error", "Line396, return Recover AC Error",
                                         "Line476, return Recover AC Error"};
  static const AnswerObjectTexts kObjectTexts = {
      "Line449, return Recover AC Error", "Line435, return Recover AC Error",
      "tag DF48 Length Error, return Recover AC Error", "Line460, return Recover AC Error",
      "Line408, return Recover AC Error"};
  AnswerTemplateWalk walk(value, end, kTexts);
  AnswerItem item;
  AnswerStep step;
  while ((step = walk.next(&item)) == AnswerStep::Item) {
    // The shared handler goes first; the counter 9F36 and the general checks below see just what
    // it neither stored nor refused.
    const AnswerObject common = storeCommonAnswerObject(d, item, kObjectTexts, &cid);
    if (common == AnswerObject::Refused) return 1;
    if (common == AnswerObject::Stored) continue;
    if (item.tag == 0x9F36) {
      if (d->isTagSet(TAG_9F36)) {
        emv_log("ATC is already exist, return Recover AC Error");
        return 1;
      }
      if (!item.lengthOk) {
        emv_log("Line423, return Recover AC Error");
        return 1;
      }
      if (item.length == 2) d->putTagData(item.index, item.value, item.length);
      continue;
    }
    // Tag indices count from 1, the format list from 0. An object that gets this far is checked
    // but not stored: it must not be set already, must come from the card, and must belong in
    // template 77 if it has a parent at all.
    const TLVFORMAT& format = TLVFORMAT::getTlvformatList()[item.index - 1];
    const int parent = format.parent();
    if (d->isTagSet(item.index) || (parent != 0 && (parent & TLV_PARENT_77) == 0) ||
        (format.source() & TLV_SOURCE_ICC) == 0) {
      return 1;
    }
  }
  if (step == AnswerStep::Refused) return 1;
  if (!d->isTagSet(TAG_9F27) || !d->isTagSet(TAG_9F36)) {
    emv_log("Line487, return Recover AC Error");
    return 5;
  }
  if (!d->isTagPresent(TAG_9F27) || !d->isTagPresent(TAG_9F36)) {
    emv_log("Line487, return Recover AC Error");
    return 1;
  }
  emv_log("parse Recover AC - OK");
  return 0;
}

// GENERATE AC got no answer (C-2, S9.5 to S9.11 and S11.11): keep the transaction as a torn
// record for a RECOVER AC on the next tap and ask for the card again, or end.
void TransactionProcess::c2GenerateAcExchangeFailed() {
  EMVDataControl* d = m_EmvData;
  const int lastError = m_SmartCard->getLastError();
  // This was the new GENERATE AC after a refused RECOVER AC, so an older record of the same card
  // may still be in the log.
  if (tornIndex >= 0 && m_TornTransaction != nullptr) {
    emv_log("S11.11");
    // The old record is dropped unless it involved a storage write. One with a write stays in the
    // log, so its data can still reach the application when it is moved out as the oldest.
    if ((d->tornEntry.idsStatus & kIdsWrite) == 0) {
      m_TornTransaction->removeTornTransaction(static_cast<unsigned char>(tornIndex));
    }
    tornIndex = -1;
    c2StoreTornRecord(true);
    c2RestartOutcome(lastError);
    d->setProcessError(ERR_TRY_AGAIN);
    return;
  }
  emv_log("S9.5");
  // A stop request creates no torn record, as nobody is going to present the card again.
  if (lastError != L3_STOP && d->termParams.maxNumberTornRecords != 0 && d->isTagPresent(TAG_9F51) &&
      m_TornTransaction != nullptr) {
    emv_log("S9.11");
    c2StoreTornRecord(false);
    c2RestartOutcome(lastError);
    d->setProcessError(ERR_TRY_AGAIN);
    return;
  }
  if (lastError != 0) d->modifyTagBits(TAG_DF8115, TAG_BITS_SET, lastError);
  // Without a storage write the card can simply be presented again. The error bits were set above,
  // so 0 is passed here.
  if ((d->c2IdsStatus & kIdsWrite) == 0) {
    c2RestartOutcome(0);
    d->setProcessError(ERR_TRY_AGAIN);
    return;
  }
  // With a storage write the card may already have changed its data before the answer was lost.
  // The transaction therefore ends with a data record instead of a restart.
  d->setTagByte(TAG_DF8116, UI_MESSAGE_TRY_ANOTHER_CARD, 0);
  d->setTagByte(TAG_DF8116, UI_STATUS_NOT_READY, 1);
  d->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
  d->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_UI_REQUEST_ON_OUTCOME);
  d->setTagByte(TAG_DF8115, UI_MESSAGE_TRY_ANOTHER_CARD, 5);
  d->modifyTagBits(TAG_DF8129, TAG_BITS_SET, 0x0420);  // data record present
  m_SmartCard->sendOutcomeSignal();
  d->setProcessError(ERR_CARD_COMMAND);
}

// Builds the torn record of this transaction and saves it; a full log first gives up its oldest
// record to the Torn Record FF8101 (before or after the new record is built).
void TransactionProcess::c2StoreTornRecord(bool moveOldestFirst) {
  EMVDataControl* d = m_EmvData;
  // Makes room in the log. With a maximum of 2, the move takes place when two records are stored;
  // with fewer, nothing happens.
  auto moveOldestWhenFull = [&]() {
    emv_log("TornTransactionNumbers[%d], maxNumberTornRecords[%d]", m_TornTransaction->getRecordTotal(),
            d->termParams.maxNumberTornRecords);
    // The log has five slots whatever the terminal asks for: full is full at five.
    const int slots = d->termParams.maxNumberTornRecords < TornTransaction::kMaxRecords
                          ? d->termParams.maxNumberTornRecords
                          : TornTransaction::kMaxRecords;
    if (m_TornTransaction->getRecordTotal() < slots) return;
    TornTransaction_Stru oldest;
    const int index = m_TornTransaction->findOldestTornTransaction(&oldest);
    if (index < 0) return;
    emv_log("Save Oldest torn log To Torn Record");
    // The record is worked on as a local copy, so it can leave the log first; c2SaveTornEntry then
    // zeroes that copy.
    m_TornTransaction->removeTornTransaction(static_cast<unsigned char>(index));
    c2SaveTornEntry(d, &oldest);
  };
  if (moveOldestFirst) moveOldestWhenFull();
  uint8_t drdol[256];
  const int drdolLength = d->getTagData(TAG_9F51, drdol, sizeof drdol);
  // The DRDOL data is built now, from the values of the failed transaction, because RECOVER AC has
  // to present exactly these on the next tap. If the build fails, the length is 0.
  std::memset(d->drdolData.data, 0, sizeof d->drdolData.data);
  uint16_t built = 0;
  d->drdolData.length = getDOLData(d, drdol, static_cast<unsigned>(drdolLength), d->drdolData.data, &built, 0)
                            ? built
                            : 0;
  log_hex("DRDOL: ", drdol, drdolLength);
  log_hex("DRDOLData: ", d->drdolData.data, static_cast<int>(d->drdolData.size()));
  c2CreateTornTransaction(d);
  // Has to follow c2CreateTornTransaction, which zeroes the entry before filling it.
  d->tornEntry.idsStatus = d->c2IdsStatus;
  if (!moveOldestFirst) moveOldestWhenFull();
  // Comes last, when a full log has given up its oldest record and the entry is complete.
  m_TornTransaction->saveTornTransaction(&d->tornEntry);
}
