/*
 * Judges the card's answer to GENERATE AC or RECOVER AC and turns it into the outcome, the user
 * message and the approval state. Control enters at c2GenerateAcAccepted, which branches on the
 * presence of 9F4B to the signed path or the unsigned one. Both end in c2ValidResponse or one of
 * the two invalid-response methods, which send the outcome, so a caller must return straight after
 * them. The steps share state through the tag store, where DF8115 holds the error, DF8116 the user
 * message and DF8129 the outcome. An error code has to be in DF8115 before an invalid-response
 * method runs.
 */
#include <cstdio>
#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "common/LogMasking.h"
#include "steps/authentication/CdaChecks.h"
#include "steps/completion/CryptogramAnswer.h"
#include "steps/shared/GpoOutcomeCodes.h"
#include "steps/authentication/KeyRecovery.h"
#include "steps/authentication/KeyRecoveryInternal.h"
#include "steps/paypass/PayPassTornRecord.h"
#include "steps/completion/TransactionProcess.h"
#include "steps/completion/TransactionProcessInternal.h"
#include "steps/paypass/TransactionProcessPayPassInternal.h"
#include "steps/shared/TryAnotherCardOutcome.h"
#include "store/Conversions.h"
#include "store/DolData.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TrackFields.h"

using namespace txnprocess;

// PayPass (EMV Contactless Book C-2): the answer to GENERATE AC or RECOVER AC judged against the
// reference control parameter, the balance read after the cryptogram, CDA with the relay
// resistance values and the data storage summaries, and the outcome.

namespace {

constexpr uint8_t L2_CAM_FAILED = 0x02;
constexpr uint8_t L2_CARD_DATA_ERROR = 0x06;
constexpr uint8_t L2_IDS_READ_ERROR = 0x0B;
constexpr uint8_t L2_IDS_WRITE_ERROR = 0x0C;

constexpr uint8_t OUTCOME_APPROVED = 0x10;
constexpr uint8_t OUTCOME_DECLINED = 0x20;
constexpr uint8_t OUTCOME_ONLINE_REQUEST = 0x30;
constexpr uint8_t OUTCOME_TRY_ANOTHER_INTERFACE = 0x60;
// DF8129 byte 5 bits as bit codes.
constexpr int OUTCOME_UI_REQUEST_ON_RESTART = 0x0440;
// The high byte of a bit code is the zero-based byte index and the low byte the mask: 0x0420 is
// bit 0x20 of the fifth byte.
constexpr int OUTCOME_DATA_RECORD_PRESENT = 0x0420;

constexpr uint8_t UI_APPROVED = 0x03;
constexpr uint8_t UI_NOT_AUTHORISED = 0x07;
constexpr uint8_t UI_APPROVED_SIGN = 0x1A;
constexpr uint8_t UI_AUTHORISING = 0x1B;
constexpr uint8_t UI_INSERT_CARD = 0x1D;
constexpr uint8_t UI_CLEAR_DISPLAY = 0x1E;
constexpr uint8_t UI_SEE_PHONE = 0x20;
constexpr uint8_t UI_CARD_READ_OK = 0x04;

// Bits of c2IdsStatus for the running transaction, and of tornEntry.idsStatus for the interrupted
// one.
constexpr uint8_t kIdsRead = 0x80;
constexpr uint8_t kIdsWrite = 0x40;
// Terminal entropy 4, device entropy 4, then three times of 2 bytes each: 4 + 4 + 2 + 2 + 2 = 14.
constexpr int kRelayValuesLength = 14;
constexpr int kHashInputMax = 2 * 256 + 512;

// Two stored values are equal in length and bytes (absent counts as length 0).
bool sameTag(const EMVDataControl* d, int a, int b) {
  uint8_t x[32];
  uint8_t y[32];
  // An unset tag gets -1, so two unset tags compare equal, while an unset tag differs from a
  // stored one of length 0. The bytes are compared only when both lengths are equal and positive.
  const int lx = d->isTagSet(a) ? d->getTagData(a, x, sizeof x) : -1;
  const int ly = d->isTagSet(b) ? d->getTagData(b, y, sizeof y) : -1;
  return lx == ly && (lx <= 0 || std::memcmp(x, y, static_cast<size_t>(lx)) == 0);
}

// Expects all 14 relay bytes in signed order; the sizes place the five fields at offsets 0, 4, 8,
// 10 and 12.
void logRelayValues(const char* suffix, const uint8_t* values) {
  char label[64];
  static const char* const kNames[] = {"terminalRREntropy", "deviceRREntropy", "minTimeRRA", "maxTimeRRA",
                                       "deviceTransmissionTimeRRRAPDU"};
  static const int kSizes[] = {4, 4, 2, 2, 2};
  int offset = 0;
  for (int i = 0; i < 5; ++i) {
    std::snprintf(label, sizeof label, "%-30s%s", kNames[i], suffix);
    log_hex(label, values + offset, kSizes[i]);
    offset += kSizes[i];
  }
}

}  // namespace

// Needs cid and RefControlParameter to be set already. The checks run from cheap to costly:
// mandatory tags, then cryptogram type against the request, then the signature.
void TransactionProcess::c2GenerateAcAccepted() {
  EMVDataControl* d = m_EmvData;
  if (!d->isTagPresent(TAG_9F36) || !d->isTagPresent(TAG_9F27)) {
    d->setTagByte(TAG_DF8115, L2_CARD_DATA_MISSING, 1);
    c2InvalidResponse1();
    return;
  }
  if (!cryptogramFitsRequest(cid, d->RefControlParameter)) {
    d->setTagByte(TAG_DF8115, L2_CARD_DATA_ERROR, 1);
    c2InvalidResponse1();
    return;
  }
  // The balance read below sends another command, whose answer replaces m_Resp. The CDA hash
  // covers the GENERATE AC answer, so it is copied first.
  uint8_t response[sizeof m_SmartCard->m_Resp];
  const int length = boundedAnswerLength(m_SmartCard);
  std::memcpy(response, m_SmartCard->m_Resp, static_cast<size_t>(length));
  c2ReadBalanceAfterGenAC();
  emv_log("S9.26");
  // While tags are still to be written the card must stay in the field, so the card-read message
  // is held back and c2ValidResponse sends it after the writes. With nothing to write it goes out
  // now.
  if (tagsToWriteAfterGacCount(d) != 0) {
    bPutDataAfterGac = 1;
  } else {
    emv_log("S9.27");
    const uint8_t cardRead[2] = {UI_CLEAR_DISPLAY, UI_CARD_READ_OK};
    // In DF8116 byte 0 is the message, byte 1 the status and bytes 2 to 4 the hold time, which is
    // why the zeros go to offset 2.
    d->writeTagDataAt(TAG_DF8116, cardRead, sizeof cardRead, 0);
    static const uint8_t kNoHold[3] = {0, 0, 0};
    d->writeTagDataAt(TAG_DF8116, kNoHold, sizeof kNoHold, 2);
    c2SendUiRequest();
  }
  if (d->isTagPresent(TAG_9F4B)) {
    c2CDAProcess(response, length);
  } else {
    c2NoCDAProcess();
  }
}

void TransactionProcess::c2ReadBalanceAfterGenAC() {
  EMVDataControl* d = m_EmvData;
  uint8_t aci[3] = {0, 0, 0};
  // The read needs both the card's capability bit and an existing DF8105 entry, which acts as the
  // request for the balance.
  if (d->getTagData(TAG_9F5D, aci, sizeof aci) == 0 || (aci[1] & 0x02) == 0 || !d->isTagSet(TAG_DF8105)) return;
  if (m_SmartCard->getData(0x9F, 0x50) == 0) return;
  const uint8_t* r = m_SmartCard->m_Resp;
  // A usable answer is exactly 9 bytes: two of tag, one of length (6) and six of value. Anything
  // else leaves DF8105 as it was and does not fail the transaction.
  if (answered9000(m_SmartCard->m_Sw1, m_SmartCard->m_Sw2) && m_SmartCard->m_RespLen == 9 && r[0] == 0x9F &&
      r[1] == 0x50 && r[2] == 0x06) {
    d->putTagData(TAG_DF8105, r + 3, 6);
  }
}

// Common exit for failures in c2CDAProcess. It records the error and the TVR bit before
// c2InvalidResponse1 sends the outcome, so both are in place by then.
void TransactionProcess::c2CamFailed() {
  m_EmvData->setTagByte(TAG_DF8115, L2_CAM_FAILED, 1);
  setTvr(m_EmvData, TVR_CDA_FAIL);
  c2InvalidResponse1();
}

// Recovers the signed block, checks its two hashes, stores what it carries, then judges the data
// storage summaries. The response argument must be the GENERATE AC answer itself, not what the
// card interface holds after later commands.
void TransactionProcess::c2CDAProcess(const uint8_t* response, int length) {
  EMVDataControl* d = m_EmvData;
  emv_log("c2CDAProcess");
  uint8_t aci[3] = {0, 0, 0};
  d->getTagData(TAG_9F5D, aci, sizeof aci);
  // The keys form a chain: the authority key opens the issuer certificate and the issuer key opens
  // the card certificate. Each step is skipped when its key is already held, and the order cannot
  // change.
  if (d->selectedCapk.modullength == 0 && getCAPK(d) == 0) {
    emv_log("get CAPK error");
    return c2CamFailed();
  }
  if (d->issuerPK.size() == 0 && getIssuerPK(d) == 0) {
    emv_log("get issuerPK error");
    return c2CamFailed();
  }
  if (d->iccPK.size() == 0 && getIccPK(d) == 0) {
    emv_log("get ICCPK error");
    return c2CamFailed();
  }
  if (!d->isTagPresent(TAG_9F4B)) {
    emv_log("SignDynAppData is empty");
    return c2CamFailed();
  }
  keyrecovery::TagValue<KEY_MODULUS_MAX> signedData(d, TAG_9F4B);
  const int n = static_cast<int>(d->iccPK.size());
  // An RSA signature is as long as its modulus, so any other length cannot be recovered with this
  // card key.
  if (signedData.length != n) {
    emv_log("SignDynAppDataLen[%d] is not same as IccPKModulLength[%d]", signedData.length, n);
    return c2CamFailed();
  }
  uint8_t recovered[KEY_MODULUS_MAX];
  RecoveredDynamicData block;
  if (!recoverCdaBlock(d, signedData.bytes, n, "CDAData: ", recovered, &block)) return c2CamFailed();
  if (block.header != 0x6A || block.dataFormat != 0x05 || block.hashInd != 0x01 || block.trailer != 0xBC) {
    emv_log("recovCDA format error");
    return c2CamFailed();
  }

  const bool idsRead = (d->c2IdsStatus & kIdsRead) != 0;
  const bool rrp = tvrSet(d, TVR_RRP_PERFORMED);
  // The first byte of the dynamic data is the length ln of the dynamic number. The fixed part is
  // that length byte, the CID, the 8-byte cryptogram and the 20-byte hash, 30 in all besides the
  // number. Relay values add 14, giving 44. Two 8-byte summaries plus relay values give 60, and
  // two 16-byte ones give 76. With ln = 8, a plain block therefore needs at least 38 bytes.
  const int ld = block.dynDataLength;
  const int ln = ld > 0 ? block.dynData[0] : 0;
  bool longEnough = true;
  if (idsRead && !rrp) {
    emv_log("S910.3");
    longEnough = ld >= ln + 30;
  } else if (idsRead) {
    emv_log("S910.3.1");
    if ((aci[0] & 0x01) != 0 && ld < ln + 60) longEnough = false;
    if ((aci[0] & 0x02) != 0 && ld < ln + 76) longEnough = false;
  } else if (!rrp) {
    emv_log("S910.4");
    longEnough = ld >= ln + 30;
  } else {
    emv_log("S910.4.1");
    longEnough = ld >= ln + 44;
  }
  ICCDynData dyn;
  if (!longEnough || fillICCDynData(d, block.dynData, ld, &dyn) == 0) {
    emv_log("recovCDA format error");
    return c2CamFailed();
  }
  if (!cdaCidAgrees(d, dyn, cid, &bCidMismatch)) return c2CamFailed();
  uint8_t digest[SHA1_DIGEST_SIZE];
  // This hash covers the recovered block itself; the one computed further down covers the
  // transaction data. Both have to match.
  if (!cdaRecoveredHashMatches(d, recovered, n, block, digest)) return c2CamFailed();

  // The hash runs over the PDOL values, the CDOL1 values and the block built from the answer,
  // concatenated in this order. Changing the order or any byte breaks the match with the card's
  // own hash.
  uint8_t input[kHashInputMax];
  int inputLength = 0;
  std::memcpy(input, d->pPDOLData.data, d->pPDOLData.size());
  inputLength += static_cast<int>(d->pPDOLData.size());
  std::memcpy(input + inputLength, d->cdol1Data.data, d->cdol1Data.size());
  inputLength += static_cast<int>(d->cdol1Data.size());
  const int filled = fillGenAcRespBlock(response, length, input, inputLength, sizeof input);
  if (filled == 0) {
    emv_log("Check ICCDynData Dynamic Signature");
    return c2CamFailed();
  }
  inputLength += filled;
  log_hex("CDAToSign:", input, inputLength);
  sha1Digest(input, inputLength, digest);
  if (std::memcmp(digest, dyn.HashResult, SHA1_DIGEST_SIZE) != 0) {
    emv_log("Check ICCDynData Dynamic Signature");
    return c2CamFailed();
  }
  // Written only once both hash comparisons have passed, so the dynamic number and cryptogram
  // stored here come from the verified block.
  d->putTagData(TAG_9F4C, dyn.number, dyn.numberLength);
  d->putTagData(TAG_9F26, dyn.cryptogram, sizeof dyn.cryptogram);

  const uint8_t* extra = dyn.additionalData;
  const int extraLength = dyn.additionalDataLength;
  const int summary1Length = d->isTagPresent(TAG_9F7D) ? d->getTagLength(TAG_9F7D) : 0;
  if (idsRead && rrp) {
    emv_log("S910.3.1");
    int summaryLength = 0;
    // Two summaries come ahead of the 14 relay bytes: 30 = 2 * 8 + 14 and 46 = 2 * 16 + 14. For 46
    // bytes or more, an 8-byte 9F7D still selects the 8-byte split.
    if (extraLength == 30) {
      summaryLength = 8;
    } else if (extraLength >= 46) {
      summaryLength = summary1Length == 8 ? 8 : 16;
    }
    if (summaryLength > 0) {
      d->putTagData(TAG_DF8101, extra, summaryLength);
      d->putTagData(TAG_DF8102, extra + summaryLength, summaryLength);
    }
    const uint8_t* relay = extra + 2 * summaryLength;
    if (2 * summaryLength + kRelayValuesLength <= extraLength) {
      std::memcpy(d->terminalRREntropy, relay, 4);
      std::memcpy(d->deviceRREntropy, relay + 4, 4);
      std::memcpy(d->minTimeRRA, relay + 8, 2);
      std::memcpy(d->maxTimeRRA, relay + 10, 2);
      std::memcpy(d->deviceTransmissionTimeRRRAPDU, relay + 12, 2);
    }
  } else if (rrp) {
    emv_log("S910.4.1");
    // Rebuilds the values kept from the relay resistance exchange in signed order, so that one
    // comparison covers all five fields.
    uint8_t stored[kRelayValuesLength];
    std::memcpy(stored, d->terminalRREntropy, 4);
    std::memcpy(stored + 4, d->deviceRREntropy, 4);
    std::memcpy(stored + 8, d->minTimeRRA, 2);
    std::memcpy(stored + 10, d->maxTimeRRA, 2);
    std::memcpy(stored + 12, d->deviceTransmissionTimeRRRAPDU, 2);
    if (extraLength < kRelayValuesLength || std::memcmp(extra, stored, kRelayValuesLength) != 0) {
      // Only for the log: when the card signed fewer than 14 bytes, the missing ones show as
      // zeros.
      uint8_t signedValues[kRelayValuesLength] = {};
      std::memcpy(signedValues, extra, static_cast<size_t>(extraLength < kRelayValuesLength ? extraLength
                                                                                           : kRelayValuesLength));
      // The literal is split because a hex escape takes in every hex digit that follows, and C, D
      // and A are hex digits.
      logRelayValues("\xE2\x80\x94" "CDA:", signedValues);
      logRelayValues(":", stored);
      return c2CamFailed();
    }
  } else if (!idsRead) {
    emv_log("S910.4");
  } else {
    emv_log("S910.3, ICCDynData.c2AdditionalInfoLength = %d", extraLength);
    // Without relay values the length decides how many summaries there are. 8 to 15 bytes give one
    // of 8. From 16 bytes the size of 9F7D matters: with an 8-byte 9F7D, 16 bytes give two
    // summaries of 8; otherwise 16 to 31 bytes give a single one of 16 and 32 or more give two.
    // With a single summary DF8102 is not written here, which matters for the write check below.
    if (extraLength >= 8 && extraLength <= 15) {
      d->putTagData(TAG_DF8101, extra, 8);
    } else if (extraLength >= 16) {
      const bool eightByteSummaries = summary1Length == 8;
      if (eightByteSummaries) {
        d->putTagData(TAG_DF8101, extra, 8);
        d->putTagData(TAG_DF8102, extra + 8, 8);
      } else if (extraLength <= 31) {
        d->putTagData(TAG_DF8101, extra, 16);
      } else {
        d->putTagData(TAG_DF8101, extra, 16);
        d->putTagData(TAG_DF8102, extra + 16, 16);
      }
    }
  }

  if (!idsRead) {
    c2ValidResponse();
    return;
  }
  // A recovered transaction that had a write under way must come from the same card data: the
  // summary saved in the torn entry has to equal the current 9F7D.
  if (bTornRecovery && (d->tornEntry.idsStatus & kIdsWrite) != 0) {
    emv_log("S11.47, tornEntry.idsStatus = %x", d->tornEntry.idsStatus);
    const TornTransaction_Stru& e = d->tornEntry;
    uint8_t summary1[16];
    const int now = d->getTagData(TAG_9F7D, summary1, sizeof summary1);
    // The length tests come before memcmp, so the comparison stays within both buffers.
    if (now != e.dsSummary1Length || e.dsSummary1Length > sizeof e.dsSummary1 ||
        std::memcmp(summary1, e.dsSummary1, static_cast<size_t>(now)) != 0) {
      d->setTagByte(TAG_DF8115, L2_IDS_READ_ERROR, 1);
      c2InvalidResponse1();
      return;
    }
  }
  emv_log("CDAProcess, S910.8");
  if (!d->isTagPresent(TAG_DF8101)) {
    emv_log("S910.9");
    d->setTagByte(TAG_DF8115, L2_CARD_DATA_MISSING, 1);
    c2InvalidResponse1();
    return;
  }
  // 9F7D is the summary stored before this step and DF8101 the signed one. If they differ, the
  // data read earlier is not what the card has signed, which is a read error.
  if (!sameTag(d, TAG_9F7D, TAG_DF8101)) {
    emv_log("S910.11");
    uint8_t s[16];
    log_hex("dsSummary1: ", s, d->getTagData(TAG_9F7D, s, sizeof s));
    log_hex("dsSummary2: ", s, d->getTagData(TAG_DF8101, s, sizeof s));
    d->setTagByte(TAG_DF8115, L2_IDS_READ_ERROR, 1);
    c2InvalidResponse1();
    return;
  }
  // Marks the read as successful; 0x0080 is bit 0x80 of the first byte of DF810B.
  d->modifyTagBits(TAG_DF810B, TAG_BITS_SET, 0x0080);
  if ((d->c2IdsStatus & kIdsWrite) == 0) {
    emv_log("S910.13 - No");
    c2ValidResponse();
    return;
  }
  if (!d->isTagSet(TAG_DF8102)) {
    emv_log("S910.15");
    d->setTagByte(TAG_DF8115, L2_CARD_DATA_MISSING, 1);
    c2InvalidResponse1();
    return;
  }
  // DF8101 and DF8102 are the signed summaries before and after the write. A difference shows that
  // the card's data changed, so the write is marked successful with bit 0x40.
  if (!sameTag(d, TAG_DF8102, TAG_DF8101)) {
    emv_log("S910.17");
    d->modifyTagBits(TAG_DF810B, TAG_BITS_SET, 0x0040);
    c2ValidResponse();
    return;
  }
  // Equal summaries mean that nothing was written. Bit 0x02 of DF810A decides whether that ends
  // the transaction or is accepted without the write bit.
  uint8_t odsInfo = 0;
  d->getTagData(TAG_DF810A, &odsInfo, 1);
  if ((odsInfo & 0x02) != 0) {
    emv_log("S910.19");
    d->setTagByte(TAG_DF8115, L2_IDS_WRITE_ERROR, 1);
    c2InvalidResponse2();
    return;
  }
  c2ValidResponse();
}

// Without a signature the cryptogram has to come from the answer itself, hence the check for 9F26,
// which c2CDAProcess takes from the signed block instead.
void TransactionProcess::c2NoCDAProcess() {
  EMVDataControl* d = m_EmvData;
  emv_log("c2NoCDAProcess, S910.30");
  if (!d->isTagPresent(TAG_9F26)) {
    d->setTagByte(TAG_DF8115, L2_CARD_DATA_MISSING, 1);
    c2InvalidResponse1();
    return;
  }
  // The top two bits of cid are the cryptogram type, so a value above 0x3F is anything but a
  // decline. If the terminal asked for CDA, such an answer must be signed and is refused here.
  if (cid > 0x3F) {
    if ((d->RefControlParameter & GAC_CDA_REQUEST) != 0) {
      d->setTagByte(TAG_DF8115, L2_CARD_DATA_ERROR, 1);
      c2InvalidResponse1();
      return;
    }
    emv_log("S910.38");
    if (tvrSet(d, TVR_RRP_PERFORMED) && d->isTagPresent(TAG_Track2EquivalentData)) {
      emv_log("S910.39");
      c2RebuildTrack2();
    }
    c2ValidResponse();
    return;
  }
  emv_log("S910.33");
  // The answer is a decline. Mask 0xD0 keeps the two type bits and bit 0x10 of the request, so the
  // equality holds only when a decline was requested together with CDA. An unsigned decline is
  // also refused when data storage was read.
  if ((d->c2IdsStatus & kIdsRead) != 0 || (d->RefControlParameter & 0xD0) == GAC_CDA_REQUEST) {
    d->setTagByte(TAG_DF8115, L2_CARD_DATA_ERROR, 1);
    c2InvalidResponse1();
    return;
  }
  c2ValidResponse();
}

// Track 2 of a card answering without CDA after relay resistance: the discretionary data carry the
// authority key index, the retry count, the device entropy and the measured processing time.
void TransactionProcess::c2RebuildTrack2() {
  EMVDataControl* d = m_EmvData;
  uint8_t track[19];
  // At most 19 bytes, or 38 digits, are handled; an absent or empty track is left alone.
  const int bytes = d->getTagData(TAG_Track2EquivalentData, track, sizeof track);
  if (bytes <= 0) return;
  char digits[2 * sizeof track + 1];
  for (int i = 0; i < bytes; ++i) {
    static const char kHex[] = "0123456789ABCDEF";
    digits[2 * i] = kHex[track[i] >> 4];
    digits[2 * i + 1] = kHex[track[i] & 0x0F];
  }
  int count = 2 * bytes;
  // An odd number of digits is stored with a closing F, which is not part of the track and must
  // not count towards the position of the discretionary data.
  if (digits[count - 1] == 'F') --count;
  char old[2 * sizeof track];
  uint16_t oldLength = 0;
  const int start = getTrack2DiscretionaryData(old, &oldLength, digits, count);
  if (start == 0) return;
  // Example: a 16-digit PAN puts the discretionary data at 16 + 1 + 4 + 3 = 24, so panDigits is 16
  // and 13 digits follow, 37 in all. A 19-digit PAN starts at 27 and gets 10, again 37. The
  // shorter form keeps long PANs within 38 digits.
  const int panDigits = start - 8;  // separator, YYMM and the service code follow the PAN
  const int newLength = panDigits > 16 ? 10 : 13;
  char dd[13];
  // Zeros are the default, so dd[0] stays 0 when the key index is missing or does not fit one
  // decimal digit.
  std::memset(dd, '0', sizeof dd);
  uint8_t capki = 0;
  if (d->getTagData(TAG_8F, &capki, 1) == 1 && capki < 10) dd[0] = static_cast<char>('0' + capki);
  dd[1] = static_cast<char>('0' + d->c2RrRetryCount % 10);
  char number[8];
  // Two bytes reach at most 65535, so five digits always suffice: 0x12 0x34 is 4660 and becomes
  // 04660.
  std::snprintf(number, sizeof number, "%05u", static_cast<unsigned>((d->deviceRREntropy[2] << 8) | d->deviceRREntropy[3]));
  std::memcpy(dd + 2, number, 5);
  // Only the 13-digit form has room for a third entropy byte, at positions 7 to 9; in the 10-digit
  // form the time takes those positions.
  if (newLength == 13) {
    std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(d->deviceRREntropy[1]));
    std::memcpy(dd + 7, number, 3);
  }
  // Negative times count as 0 and large ones stop at 999, so the field keeps three digits: 523
  // becomes 052.
  unsigned measured = d->measuredRRPTime < 0 ? 0u : static_cast<unsigned>(d->measuredRRPTime) / 10u;
  if (measured > 999) measured = 999;
  std::snprintf(number, sizeof number, "%03u", measured);
  std::memcpy(dd + newLength - 3, number, 3);

  char rebuilt[2 * sizeof track + 2];
  int total = start + newLength;
  if (total > static_cast<int>(2 * sizeof track)) return;  // cannot be stored in 57
  std::memcpy(rebuilt, digits, static_cast<size_t>(start));
  std::memcpy(rebuilt + start, dd, static_cast<size_t>(newLength));
  // Padding follows the limit check: 37 digits become 38 and still fit the 19 packed bytes.
  if (total % 2 != 0) rebuilt[total++] = 'F';
  uint8_t packed[sizeof track];
  for (int i = 0; i < total / 2; ++i) {
    auto nibble = [](char c) -> uint8_t {
      return static_cast<uint8_t>(c >= 'A' ? c - 'A' + 10 : c - '0');
    };
    packed[i] = static_cast<uint8_t>((nibble(rebuilt[2 * i]) << 4) | nibble(rebuilt[2 * i + 1]));
  }
  log_tag_value("Track2EquivalentData: ", 0x57, packed, total / 2);
  d->putTagData(TAG_Track2EquivalentData, packed, total / 2);
}

// Ends an accepted answer, whether approved, declined or going online. Messages are prepared in
// DF8116 and outcomes in DF8129, and the signal is sent last, once both are complete.
void TransactionProcess::c2ValidResponse() {
  EMVDataControl* d = m_EmvData;
  uint8_t cidByte = 0;
  d->getTagData(TAG_9F27, &cidByte, 1);
  uint8_t transType = 0;
  d->getTagData(TAG_9C, &transType, 1);
  emv_log("c2ValidResponse, S910.70");
  d->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_DATA_RECORD_PRESENT);
  const uint8_t* holdTime = d->termParams.messageHoldTime;
  static const uint8_t kNoHold[3] = {0, 0, 0};

  uint8_t pcii[3] = {0, 0, 0};
  if (d->getTagData(TAG_DF4B, pcii, sizeof pcii) > 0) {
    log_hex("PCII: ", pcii, sizeof pcii);
    // Either test asks for another tap. Within it the second byte alone chooses the message: 00 01
    // 00 gives the see-phone message, 00 00 01 the not-authorised one.
    if ((pcii[1] & 0x03) != 0 || (pcii[2] & 0x0F) != 0) {
      emv_log("needAnotherTap");
      emv_log("S910.72");
      d->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
      d->setTagByte(TAG_DF8129, OUTCOME_START_B, 1);
      uint8_t message = UI_NOT_AUTHORISED;
      uint8_t status = UI_STATUS_NOT_READY;
      if ((pcii[1] & 0x0F) != 0) {
        message = UI_SEE_PHONE;
        // When writes were pending, the card-read status was not sent earlier, so this message
        // carries it.
        status = bPutDataAfterGac ? UI_CARD_READ_OK : UI_STATUS_NOT_READY;
      }
      d->setTagByte(TAG_DF8116, message, 0);
      d->setTagByte(TAG_DF8116, status, 1);
      d->writeTagDataAt(TAG_DF8116, holdTime, 3, 2);
      c2PutDataAfterGenAC();
      emv_log("S910.78.1");
      emv_log("S910.79");
      SmartCard::detachAllowed = 0;
      // The message goes out first with its hold time. Only then are status and hold time replaced
      // for the restart; the message byte is kept. Swapping the steps would lose the first
      // display.
      c2SendUiRequest();
      d->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_UI_REQUEST_ON_RESTART);
      static const uint8_t kReadyToRead[4] = {0x02, 0x00, 0x00, 0x00};
      d->writeTagDataAt(TAG_DF8116, kReadyToRead, sizeof kReadyToRead, 1);
      d->setProcessError(message == UI_SEE_PHONE ? ERR_SEE_PHONE : ERR_TRY_AGAIN);
      m_SmartCard->sendOutcomeSignal();
      return;
    }
  }

  emv_log("S910.75");
  d->setTagByte(TAG_DF8116, UI_STATUS_NOT_READY, 1);
  const uint8_t type = cidByte & CID_TYPE_MASK;
  if (type == CID_ARQC) {
    d->setTagByte(TAG_DF8129, OUTCOME_ONLINE_REQUEST, 0);
    d->writeTagDataAt(TAG_DF8116, kNoHold, 3, 2);
    d->setTagByte(TAG_DF8116, UI_AUTHORISING, 0);
    d->setProcessContinue(EMV_PROCESS_ONLINE);
  } else if (type == CID_AAC || type == CID_AAR) {
    if (transType == 0x00 || transType == 0x01 || transType == 0x09 || transType == 0x17) {
      uint8_t device[32];
      // The third byte is tested for any non-empty 9F6E, so the buffer must be zero beyond a short
      // value.
      std::memset(device, 0, sizeof device);
      const int deviceLength = d->getTagData(TAG_9F6E, device, sizeof device);
      const bool noDeviceType = deviceLength == 0 || (device[2] & 0x80) != 0 ||
                                (deviceLength >= 6 && device[4] == '0' && device[5] == '0');
      uint8_t capabilities[3] = {0, 0, 0};
      // A terminal without 9F33 counts as having a contact reader. The insert-card outcome needs
      // both this and noDeviceType; otherwise the transaction is declined.
      const bool contactChip = !d->isTagPresent(TAG_9F33) ||
                               (d->getTagData(TAG_9F33, capabilities, sizeof capabilities) > 0 &&
                                (capabilities[0] & 0x20) != 0);
      if (noDeviceType && contactChip) {
        d->setTagByte(TAG_DF8129, OUTCOME_TRY_ANOTHER_INTERFACE, 0);
        d->setTagByte(TAG_DF8116, UI_INSERT_CARD, 0);
      } else {
        d->setTagByte(TAG_DF8129, OUTCOME_DECLINED, 0);
        d->setTagByte(TAG_DF8116, UI_NOT_AUTHORISED, 0);
      }
      d->writeTagDataAt(TAG_DF8116, holdTime, 3, 2);
    } else {
      d->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
      d->writeTagDataAt(TAG_DF8116, kNoHold, 3, 2);
      d->setTagByte(TAG_DF8116, UI_CLEAR_DISPLAY, 0);
    }
    bApproved = 0;
    dealTransResult();
  } else {
    d->setTagByte(TAG_DF8129, OUTCOME_APPROVED, 0);
    d->writeTagDataAt(TAG_DF8116, holdTime, 3, 2);
    uint8_t balance[6];
    // The balance is shown only with its full six bytes, at 14 to 19, followed by the currency at
    // 20 and 21, the end of the 22-byte message.
    if (d->getTagData(TAG_DF8105, balance, sizeof balance) == 6) {
      d->setTagByte(TAG_DF8116, 0x20, 13);
      d->writeTagDataAt(TAG_DF8116, balance, sizeof balance, 14);
      uint8_t currency[2];
      if (d->getTagData(TAG_9F42, currency, sizeof currency) == 2) {
        d->writeTagDataAt(TAG_DF8116, currency, sizeof currency, 20);
      }
    }
    // DF8129 is read back because the high half of its fourth byte holds the cardholder
    // verification; 1 selects the approval message that asks for a signature.
    uint8_t outcome[8] = {};
    d->getTagData(TAG_DF8129, outcome, sizeof outcome);
    d->setTagByte(TAG_DF8116, (outcome[3] >> 4) == 1 ? UI_APPROVED_SIGN : UI_APPROVED, 0);
    bApproved = 1;
    dealTransResult();
  }

  c2PutDataAfterGenAC();
  emv_log("S910.78.1");
  // Sends the card-read message held back by c2GenerateAcAccepted. It is built in a copy, so
  // DF8116 keeps the final message for the outcome signal.
  if (bPutDataAfterGac) {
    uint8_t uird[22] = {};
    d->getTagData(TAG_DF8116, uird, sizeof uird);
    static const uint8_t kCleared[5] = {UI_CLEAR_DISPLAY, UI_CARD_READ_OK, 0x00, 0x00, 0x00};
    std::memcpy(uird, kCleared, sizeof kCleared);
    m_SmartCard->sendUserInterfaceRequest(uird);
  }
  emv_log("S910.81");
  d->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_UI_REQUEST_ON_OUTCOME);
  m_SmartCard->sendOutcomeSignal();
}

void TransactionProcess::c2InvalidResponse1() {
  EMVDataControl* d = m_EmvData;
  emv_log("c2InvalidResponse1, S910.50");
  d->setTagByte(TAG_DF8116, UI_MESSAGE_TRY_ANOTHER_CARD, 0);
  d->setTagByte(TAG_DF8116, UI_STATUS_NOT_READY, 1);
  TornTransaction_Stru& e = d->tornEntry;
  // An unexpired torn entry with a write under way is saved again, so this failure does not lose
  // the record needed for a later recovery.
  if (e.exitFalg != 0 && e.expired == 0 && (e.idsStatus & kIdsWrite) != 0) c2SaveTornEntry(d, &e);
  d->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
  d->setTagByte(TAG_DF8115, UI_MESSAGE_TRY_ANOTHER_CARD, 5);
  if ((d->c2IdsStatus & kIdsWrite) != 0) d->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_DATA_RECORD_PRESENT);
  d->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_UI_REQUEST_ON_OUTCOME);
  m_SmartCard->sendOutcomeSignal();
  d->setProcessError(ERR_GEN_AC_RESPONSE);
}

// Used when the summaries show that the requested write did not happen; unlike c2InvalidResponse1
// it makes no call to save the torn entry again.
void TransactionProcess::c2InvalidResponse2() {
  EMVDataControl* d = m_EmvData;
  emv_log("c2InvalidResponse2, S910.61");
  outcomes::sendTryAnotherCard(d, m_SmartCard);
  d->setProcessError(ERR_GEN_AC_RESPONSE);
}
