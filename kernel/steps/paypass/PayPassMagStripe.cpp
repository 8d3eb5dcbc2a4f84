// PayPass mag-stripe mode after the records (EMV contactless kernel C-2, S7, S78, S13 and S14): the
// mag-stripe data objects, the numeric unpredictable number, COMPUTE CRYPTOGRAPHIC CHECKSUM and the
// tracks rebuilt with the card's CVC3, ATC and the unpredictable number.

#include <cstring>

#include "card/Buzzer.h"
#include "card/SmartCard.h"
#include "card/TerminalDriver.h"
#include "common/KernelLog.h"
#include "common/LogMasking.h"
#include "steps/shared/CardReadSignal.h"
#include "steps/shared/GpoOutcomeCodes.h"
#include "steps/shared/PayPassDataExchange.h"
#include "steps/shared/PayPassReadInternal.h"
#include "steps/records/ReadApplicationData.h"
#include "store/BerTlv.h"
#include "store/Conversions.h"
#include "store/DolData.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/RandomNumbers.h"
#include "store/TLVFORMAT.h"
#include "store/TimingProbes.h"
#include "store/TrackFields.h"

using namespace paypassread;

namespace {

constexpr int kUdolCapacity = 250;
// A DOL of one entry, tag 9F6A with length 4, which asks for nothing but the unpredictable number.
// It is used when the data store holds no UDOL.
constexpr uint8_t kDefaultUdol[3] = {0x9F, 0x6A, 0x04};
// In this code and the next, the high byte is the zero-based byte index and the low byte the mask,
// so 0x0110 means index 1, mask 0x10.
constexpr int kMobileSupportOnDeviceCvmRequired = 0x0002;  // 9F7E byte 1 bit 0x02
constexpr int kPosOnDeviceCvmVerified = 0x0110;             // DF4B byte 2 bit 0x10
constexpr int kTrack2Bytes = 19;
constexpr int kTrack1Bytes = 76;
constexpr int kMaxDigits = 8;

int popcount(const uint8_t* bytes, int count) {
  int bits = 0;
  for (int i = 0; i < count; ++i) {
    for (uint8_t b = bytes[i]; b != 0; b = static_cast<uint8_t>(b & (b - 1))) ++bits;
  }
  return bits;
}

uint8_t byteOf(const EMVDataControl* data, int index) {
  uint8_t value = 0;
  data->getTagData(index, &value, 1);
  return value;
}

// value as 8 decimal digits with leading zeros.
void decimalDigits(uint32_t value, char out[kMaxDigits]) {
  for (int i = kMaxDigits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Track 2 Data as hex text (the F of an odd length included); its character count.
int track2Text(const EMVDataControl* data, char text[2 * kTrack2Bytes], uint8_t* bytes, int* byteCount) {
  *byteCount = data->getTagData(TAG_9F6B, bytes, kTrack2Bytes);
  // With no track 2 bytes the text buffer stays unset, so callers must stop on the 0.
  if (*byteCount <= 0) return 0;
  return bin_to_hexstr(bytes, *byteCount, text, 2 * kTrack2Bytes);
}

}  // namespace

// Overwrites digits of dd in place, in a fixed order: the CVC3 where pcvc3 has set bits, the
// unpredictable number and then the ATC where punatc has them, and last the final position. A
// later step wins where positions overlap. The ATC is read from the data store, and a null bitmap
// skips its steps.
void ReadApplicationData::c2BuildTrackData(char* dd, int ddLength, const uint8_t un[4], int nUN, int nUN2,
                                           const uint8_t cvc3[2], int natc, const uint8_t* punatc, int punatcLength,
                                           const uint8_t* pcvc3, int pcvc3Length) {
  if (dd == nullptr || ddLength <= 0) return;
  // An odd-length track 2 ends in a padding F. It is left out of the count so that the last bitmap
  // bit falls on the last real digit, and it stays in dd untouched.
  const int length = dd[ddLength - 1] == 'F' ? ddLength - 1 : ddLength;
  if (length <= 0) return;
  const int last = length - 1;

  char cvc3Digits[kMaxDigits];
  // The two bytes are one big-endian number written in decimal: 1A 2B is 6699 and gives 00006699.
  decimalDigits(static_cast<uint32_t>(cvc3[0]) << 8 | cvc3[1], cvc3Digits);
  char unDigits[kMaxDigits];
  nibbles_to_hex(unDigits, un, kMaxDigits);

  // Walks a bitmap from its last bit (the last position) to the left; at each set bit the next of
  // count digits, taken from the right of digits, replaces the character there.
  auto fromRight = [dd, last](const uint8_t* bitmap, int bitmapLength, const char* digits, int count) {
    int position = last;
    int used = 0;
    for (int byte = bitmapLength - 1; byte >= 0 && used < count; --byte) {
      for (int bit = 0; bit < 8 && used < count; ++bit, --position) {
        // With 13 characters and bitmap 00 0E, bits 1 to 3 map to positions 11, 10 and 9. The
        // digits 00006699 put 9, 9 and 6 there, so the data read 699 from position 9.
        if ((bitmap[byte] >> bit & 1) == 0) continue;
        const char digit = digits[kMaxDigits - 1 - used++];
        // A set bit left of the first character uses up its digit but writes nothing, so a bitmap
        // longer than the data cannot write before the buffer.
        if (position >= 0) dd[position] = digit;
      }
    }
  };
  if (pcvc3 != nullptr) fromRight(pcvc3, pcvc3Length, cvc3Digits, kMaxDigits);
  // punatc serves two values: its rightmost nUN set bits take the unpredictable number and its
  // leftmost natc set bits the ATC. With 03 E0, 13 characters, natc 2 and nUN 3, the number fills
  // positions 5 to 7 and the ATC positions 3 and 4.
  if (punatc != nullptr) fromRight(punatc, punatcLength, unDigits, nUN < kMaxDigits ? nUN : kMaxDigits);

  if (natc > 0 && punatc != nullptr) {
    const int count = natc < kMaxDigits ? natc : kMaxDigits;
    uint8_t atc[2] = {};
    m_EmvData->getTagData(TAG_9F36, atc, sizeof atc);
    char atcDigits[kMaxDigits];
    decimalDigits(static_cast<uint32_t>(atc[0]) << 8 | atc[1], atcDigits);
    // Points at the leftmost of the count lowest digits, because this walk goes left to right: ATC
    // 00 41 is 65, so with natc 3 it writes 0, 6, 5.
    const char* next = atcDigits + kMaxDigits - count;
    // The bitmap's last bit stands for the last position, as in the walks from the right: a bitmap
    // longer than the data starts before the first position, a shorter one after it.
    const int bits = punatcLength * 8;
    const int offset = length - bits;
    int used = 0;
    for (int bit = 0; bit < bits && used < count; ++bit) {
      const int position = bit + offset;
      if (position < 0) continue;
      if ((punatc[bit / 8] >> (7 - bit % 8) & 1) == 0) continue;
      dd[position] = next[used];
      ++used;
    }
  }
  // Written last because it must replace whatever a bitmap put in the final position. The double
  // modulo keeps the digit within 0 to 9 for a negative nUN2 as well: -1 gives 9.
  dd[last] = static_cast<char>('0' + (nUN2 % 10 + 10) % 10);
}

// Checks the 77 template and stores its card-sourced objects as it meets them; 0 means accepted, 1
// refused. A refusal part way leaves the objects stored before it in the data store, so the caller
// has to treat the whole answer as failed.
int ReadApplicationData::c2CheckCCC(const uint8_t* response, int length) {
  EMVDataControl* data = m_EmvData;
  if (response == nullptr || length <= 0 || response[0] != 0x77) {
    emv_log("First Byte is bot 0x77");
    return 1;
  }
  const size_t total = static_cast<size_t>(length);
  uint8_t lengthSize = 0;
  uint16_t bodyLength = 0;
  // Tag, length field and body must add up to the received length exactly: 77 0F with 15 bytes of
  // body needs length 17.
  if (readTlvLength(response + 1, total - 1, &lengthSize, &bodyLength) != TlvFieldStatus::Ok ||
      1 + static_cast<size_t>(lengthSize) + bodyLength != total) {
    emv_log("c2CheckCCC Error 1");
    return 1;
  }
  size_t pos = 1 + lengthSize;
  while (pos < total) {
    if (response[pos] == 0x00 || response[pos] == 0xFF) {
      ++pos;
      continue;
    }
    uint8_t tag[3];
    uint8_t tagSize = 0;
    if (readTlvTag(response + pos, total - pos, tag, &tagSize) != TlvFieldStatus::Ok || pos + tagSize >= total) {
      emv_log("checkCCC Error 2");
      return 1;
    }
    uint16_t valueLength = 0;
    if (readTlvLength(response + pos + tagSize, total - pos - tagSize, &lengthSize, &valueLength) !=
        TlvFieldStatus::Ok) {
      emv_log("c2CheckCCC Error 3");
      return 1;
    }
    const size_t valueStart = pos + tagSize + lengthSize;
    if (valueLength > total - valueStart) {
      emv_log("checkCCC Error 7");
      return 1;
    }
    const int tagValue = tagBytesToInt(tag, tagSize);
    // pos moves on before the checks below, so each continue goes to the next object and cannot
    // loop on the same one.
    pos = valueStart + valueLength;
    uint32_t index = 0;
    // Unknown tags and C1 to C7 are skipped, not refused. index counts from 1, hence the index - 1
    // in the format list.
    if ((tagValue >= 0xC1 && tagValue <= 0xC7) || getTagID(tagValue, &index) != 1) continue;
    if (checkTLVLength(index, valueLength) == 0) {
      emv_log("tag [%x] Length[%d] Error", tagValue, valueLength);
      return 1;
    }
    const TLVFORMAT& format = TLVFORMAT::getTlvformatList()[index - 1];
    if ((format.parent() & TLV_PARENT_77) == 0) {
      emv_log("c2CheckCCC Error, parent not OK");
      return 1;
    }
    if ((format.source() & TLV_SOURCE_ICC) == 0) continue;
    // The card may not replace a value that is already there, whether it came from the records or
    // from earlier in this same answer.
    if (data->isTagPresent(static_cast<int>(index))) {
      emv_log("Tag [%x] is not empty", tagValue);
      return 1;
    }
    data->putTagData(static_cast<int>(index), response + valueStart, valueLength);
  }
  if (pos != total) {
    emv_log("checkCCC Error 7");
    return 1;
  }
  return 0;
}

// Puts the digits of the card's answer into both tracks in the data store. The callers have made
// sure that 9F61 is there, and 9F60 too when track 1 is. un must be the number that went to the
// card, since the CVC3 was computed over it.
void ReadApplicationData::c2RebuildTracks(const uint8_t un[4], int nUN, int nUN2) {
  EMVDataControl* data = m_EmvData;
  char text[2 * kTrack2Bytes];
  uint8_t bytes[kTrack2Bytes];
  int byteCount = 0;
  const int textLength = track2Text(data, text, bytes, &byteCount);
  char dd[2 * kTrack2Bytes];
  uint16_t ddLength = 0;
  const int start = textLength > 0 ? getTrack2DiscretionaryData(dd, &ddLength, text, textLength) : 0;
  // start is the offset of the discretionary data in text. If they were not found or would run
  // past the text, track 2 stays as it was and track 1 is still tried.
  if (start > 0 && start + ddLength <= textLength) {
    uint8_t cvc3[2] = {}, punatc[2] = {}, pcvc3[2] = {};
    data->getTagData(TAG_9F61, cvc3, sizeof cvc3);
    data->getTagData(TAG_9F66, punatc, sizeof punatc);
    data->getTagData(TAG_9F65, pcvc3, sizeof pcvc3);
    c2BuildTrackData(dd, ddLength, un, nUN, nUN2, cvc3, byteOf(data, TAG_9F67), punatc, sizeof punatc, pcvc3,
                     sizeof pcvc3);
    std::memcpy(text + start, dd, ddLength);
    // The length does not change, since characters were replaced one for one, so the text packs
    // back into byteCount bytes with any padding F kept.
    hexstr_to_bin(text, textLength, bytes, byteCount, 0);
    data->putTagData(TAG_9F6B, bytes, byteCount);
    log_tag_value("Track2Data: ", 0x9F6B, bytes, byteCount);
  }

  // Track 1 is already one character per byte, so it needs no hex conversion. Its bitmaps are 6
  // bytes, covering 48 positions against 16 for track 2.
  if (!data->isTagPresent(TAG_56)) return;
  char track1[kTrack1Bytes];
  const int track1Length = data->getTagData(TAG_56, reinterpret_cast<uint8_t*>(track1), sizeof track1);
  char dd1[kTrack1Bytes];
  uint16_t dd1Length = 0;
  const int start1 = track1Length > 0 ? track1_get_discretionary_data(dd1, &dd1Length, track1, track1Length) : 0;
  if (start1 <= 0 || start1 + dd1Length > track1Length) return;
  uint8_t cvc3[2] = {}, punatc[6] = {}, pcvc3[6] = {};
  data->getTagData(TAG_9F60, cvc3, sizeof cvc3);
  data->getTagData(TAG_9F63, punatc, sizeof punatc);
  data->getTagData(TAG_9F62, pcvc3, sizeof pcvc3);
  c2BuildTrackData(dd1, dd1Length, un, nUN, nUN2, cvc3, byteOf(data, TAG_9F64), punatc, sizeof punatc, pcvc3,
                   sizeof pcvc3);
  std::memcpy(track1 + start1, dd1, dd1Length);
  data->putTagData(TAG_56, reinterpret_cast<const uint8_t*>(track1), track1Length);
}

// Signals the outcome, so the outcome byte, CVM and receipt bit in DF8129 have to be written
// before the call. It also undoes state set ahead of the checksum command: cccError goes back to 0
// and detachAllowed to 1.
void ReadApplicationData::c2MagstripeSuccessEnd() {
  EMVDataControl* data = m_EmvData;
  data->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_DATA_RECORD_PRESENT);
  m_SmartCard->sendOutcomeSignal();
  signalCardRead();
  SmartCard::cccRetryCount = 0;
  cccError = 0;
  SmartCard::detachAllowed = 1;
  data->setProcessContinue(EMV_PROCESS_ONLINE);
}

// Reached when the answer has no track 2 CVC3 but DF4B is present. DF4B alone then chooses between
// an offline decline and a restart with a message to the cardholder.
void ReadApplicationData::c2MagstripePosDecision() {
  EMVDataControl* data = m_EmvData;
  SmartCard* card = m_SmartCard;
  uint8_t pos[3] = {};
  data->getTagData(TAG_DF4B, pos, sizeof pos);
  // 00 00 00 declines. 00 01 00 restarts with the see-phone message, and 00 00 01 restarts with
  // the declined message.
  if ((pos[1] & 0x03) == 0 && (pos[2] & 0x0F) == 0) {
    const uint8_t declined[2] = {UI_MESSAGE_DECLINED, UI_STATUS_NOT_READY};
    data->writeTagDataAt(TAG_DF8116, declined, 2, 0);
    data->writeTagDataAt(TAG_DF8116, data->termParams.messageHoldTime, 3, 2);
    data->setTagByte(TAG_DF8129, OUTCOME_DECLINED, 0);
    data->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_DATA_RECORD_PRESENT);
    data->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_UI_REQUEST_ON_OUTCOME);
    card->sendOutcomeSignal();
    beepRemoveCard();
    data->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
    return;
  }
  const bool seePhone = (pos[1] & 0x0F) != 0;
  const uint8_t message[2] = {seePhone ? UI_MESSAGE_SEE_PHONE : UI_MESSAGE_DECLINED, UI_STATUS_NOT_READY};
  data->writeTagDataAt(TAG_DF8116, message, 2, 0);
  uint8_t uird[UIRD_LENGTH] = {};
  data->getTagData(TAG_DF8116, uird, sizeof uird);
  card->sendUserInterfaceRequest(uird);
  const uint8_t restart[4] = {UI_STATUS_READY_TO_READ, 0, 0, 0};
  // The message request must go out before this write. It starts at offset 1, so the message
  // identifier stays while the status becomes ready to read and the three hold time bytes go to 0
  // for the restart.
  data->writeTagDataAt(TAG_DF8116, restart, sizeof restart, 1);
  data->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_UI_REQUEST_ON_RESTART);
  data->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
  data->setTagByte(TAG_DF8129, OUTCOME_START_B, 1);
  data->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_DATA_RECORD_PRESENT);
  card->sendOutcomeSignal();
  data->setProcessError(seePhone ? ERR_SEE_PHONE : ERR_MAGSTRIPE_FAILED);
}

// Runs in three phases: check the card's mag-stripe objects and derive nUN, collect the UDOL data
// and send the command, then judge the answer in one of two branches. A failed check ends the
// method at once, and the tracks are rewritten after the last check that can refuse.
void ReadApplicationData::c2MagstripeModeProcessing() {
  EMVDataControl* data = m_EmvData;
  SmartCard* card = m_SmartCard;
  uint8_t amount[6] = {};
  data->getTagData(TAG_9F02, amount, sizeof amount);
  emv_log("S7.20");
  if (!data->isTagPresent(TAG_9F6B) || !data->isTagPresent(TAG_9F66) || !data->isTagPresent(TAG_9F65) ||
      !data->isTagPresent(TAG_9F67)) {
    emv_log("S7.21");
    c2TryAnotherCard(L2_CARD_DATA_MISSING, false);
    endReadError();
    return;
  }

  emv_log("S7.22");
  uint8_t punatc2[2] = {};
  data->getTagData(TAG_9F66, punatc2, sizeof punatc2);
  const int qTrack2 = popcount(punatc2, sizeof punatc2);
  // The set bits of 9F66 are shared by ATC and unpredictable number digits: 03 E0 has 5 bits, and
  // a 9F67 of 2 leaves nUN 3. More than 8 digits would not fit the 4-byte number, and a negative
  // count means the two objects contradict each other.
  const int nUN = qTrack2 - byteOf(data, TAG_9F67);
  if (nUN < 0 || nUN > 8) {
    emv_log("S7.24");
    log_hex("9F66 : ", punatc2, sizeof punatc2);
    uint8_t natc = byteOf(data, TAG_9F67);
    log_hex("9F67 : ", &natc, 1);
    emv_log("qTrack2 = %d, nUN = %d", qTrack2, nUN);
    c2TryAnotherCard(L2_CARD_DATA_ERROR, false);
    data->setProcessError(ERR_MAGSTRIPE_FAILED);
    return;
  }

  const bool track1 = data->isTagPresent(TAG_56) != 0;
  if (track1) {
    uint8_t punatc1[6] = {};
    data->getTagData(TAG_9F63, punatc1, sizeof punatc1);
    const uint8_t natc1 = byteOf(data, TAG_9F64);
    const int bitsPunatc = popcount(punatc1, sizeof punatc1);
    log_hex("9F63 : ", punatc1, sizeof punatc1);
    log_hex("9F64 : ", &natc1, 1);
    emv_log("bitsPunatc = %d, nUN = %d", bitsPunatc, nUN);
    // One unpredictable number serves both tracks, so track 1 must leave room for exactly as many
    // digits as track 2. With nUN 3 and a 9F64 of 2, 9F63 needs 5 set bits.
    if (!data->isTagPresent(TAG_9F64) || !data->isTagPresent(TAG_9F62) || !data->isTagPresent(TAG_9F63) ||
        nUN != bitsPunatc - natc1) {
      c2TryAnotherCard(L2_CARD_DATA_ERROR, false);
      endReadError();
      return;
    }
  }

  emv_log("S7.23");
  char text[2 * kTrack2Bytes];
  uint8_t bytes[kTrack2Bytes];
  int byteCount = 0;
  const int textLength = track2Text(data, text, bytes, &byteCount);
  char dd[2 * kTrack2Bytes];
  uint16_t ddLength = 0;
  bool extracted = textLength > 0 && getTrack2DiscretionaryData(dd, &ddLength, text, textLength) > 0;
  if (extracted) data->putTagData(TAG_DF812B, reinterpret_cast<const uint8_t*>(dd), ddLength);
  if (extracted && track1) {
    emv_log("TAG 56 exist");
    char track1Text[kTrack1Bytes];
    const int track1Length = data->getTagData(TAG_56, reinterpret_cast<uint8_t*>(track1Text), sizeof track1Text);
    char dd1[kTrack1Bytes];
    uint16_t dd1Length = 0;
    extracted = track1Length > 0 && track1_get_discretionary_data(dd1, &dd1Length, track1Text, track1Length) > 0;
    if (extracted) data->putTagData(TAG_DF812A, reinterpret_cast<const uint8_t*>(dd1), dd1Length);
  }
  if (!extracted) {
    c2TryAnotherCard(L2_CARD_DATA_ERROR, false);
    endReadError();
    return;
  }

  if (c2CheckAmountLimits() == 0) return;

  emv_log("S78.12");
  c2MoveKnownDataFromReadYetToDataSend(data, 1);
  if (dataToSendLength(data) > 0) {
    emv_log("S78.14, Send DEK");
    c2SendDek(false);
  }

  uint8_t un[4] = {};
  // With nUN 0 the number stays 00 00 00 00. It has to be in 9F6A before getDOLData runs, and un
  // is kept for the track rebuild, so both use the same digits.
  if (nUN >= 1) random_un_digits(un, nUN);
  emv_log("nUN = %d", nUN);
  log_hex("random ", un, sizeof un);
  data->putTagData(TAG_9F6A, un, sizeof un);

  uint8_t udol[kUdolCapacity];
  int udolLength = data->getTagData(TAG_CardAuthenticationRelatedData, udol, sizeof udol);
  if (udolLength <= 0) {
    std::memcpy(udol, kDefaultUdol, sizeof kDefaultUdol);
    udolLength = sizeof kDefaultUdol;
  }
  emv_log("S78.16");

  const bool onDeviceCvm = data->testTagBits(TAG_82, AIP_ON_DEVICE_CVM) == TAG_BITS_ALL_SET &&
                           (data->c2KernelConfiguration & 0x20) != 0;
  const bool aboveCvmLimit = amountAbove(amount, data->cvmLimit);
  if (onDeviceCvm) {
    emv_log("S78.19");
    if (aboveCvmLimit) {
      emv_log("S78.20");
      // Set before the UDOL data are collected, so a UDOL that asks for 9F7E carries the request
      // to the card.
      data->modifyTagBits(TAG_9F7E, TAG_BITS_SET, kMobileSupportOnDeviceCvmRequired);
      data->setTagByte(TAG_DF8129, OUTCOME_CVM_CONFIRMATION_CODE, 3);
    }
  }

  uint8_t udolData[DOL_DATA_MAX] = {};
  uint16_t udolDataLength = 0;
  if (getDOLData(data, udol, static_cast<unsigned>(udolLength), udolData, &udolDataLength, 0, DOL_DATA_MAX) == 0) {
    emv_log("UDOL data longer than %d bytes", static_cast<int>(DOL_DATA_MAX));
    c2TryAnotherCard(L2_CARD_DATA_ERROR, false);
    data->setProcessError(ERR_MAGSTRIPE_FAILED);
    return;
  }

  if (detachMust == 1) detachMust = 2;
  // Marks the command as outstanding before it is sent. The failure returns below do not reset
  // cccError or detachAllowed; c2MagstripeSuccessEnd does.
  SmartCard::cccPending = 1;
  cccError = 1;
  SmartCard::detachAllowed = 0;
  // 0 is a failed exchange, not a refusal by the card: it asks for the card again through a
  // restart, while a status other than 90 00 ends with try another card.
  if (card->computeCryptographicChecksum(udolData, udolDataLength) == 0) {
    emv_log("S13.4, clear hold time in UserInterfaceRequestData");
    static const uint8_t kTryAgain[5] = {UI_MESSAGE_TRY_AGAIN, UI_STATUS_READY_TO_READ, 0, 0, 0};
    data->writeTagDataAt(TAG_DF8116, kTryAgain, sizeof kTryAgain, 0);
    data->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
    data->setTagByte(TAG_DF8129, OUTCOME_START_B, 1);
    data->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_UI_REQUEST_ON_RESTART);
    data->setTagByte(TAG_DF8115, static_cast<uint8_t>(card->getLastError() & 0xFF), 0);
    data->setTagByte(TAG_DF8115, UI_MESSAGE_TRY_AGAIN, 5);
    card->sendOutcomeSignal();
    data->setProcessError(ERR_TRY_AGAIN);
    return;
  }
  if (card->m_Sw1 != 0x90 || card->m_Sw2 != 0x00) {
    c2TryAnotherCard(L2_STATUS_BYTES, true);
    data->setProcessError(ERR_MAGSTRIPE_FAILED);
    return;
  }
  emv_log("c2CheckCCC");
  if (c2CheckCCC(card->m_Resp, card->m_RespLen) != 0) {
    emv_log("S13.13");
    c2TryAnotherCard(L2_PARSING_ERROR, false);
    data->setProcessError(ERR_MAGSTRIPE_FAILED);
    return;
  }

  emv_log("S13.12.1");
  const uint8_t cardReadOk[2] = {UI_MESSAGE_CLEAR_DISPLAY, UI_STATUS_CARD_READ_OK};
  data->writeTagDataAt(TAG_DF8116, cardReadOk, 2, 0);
  uint8_t uird[UIRD_LENGTH] = {};
  data->getTagData(TAG_DF8116, uird, sizeof uird);
  // The hold time is cleared in the copy that is sent; DF8116 in the store keeps its own.
  uird[2] = uird[3] = uird[4] = 0;
  card->sendUserInterfaceRequest(uird);

  // Missing data of the answer: L2 CARD DATA MISSING and the try-another-card end.
  auto missing = [this, data]() {
    c2TryAnotherCard(L2_CARD_DATA_MISSING, false);
    data->setProcessError(ERR_MAGSTRIPE_FAILED);
  };
  const bool havePos = data->isTagPresent(TAG_DF4B) != 0;
  const bool posVerified = havePos && data->testTagBits(TAG_DF4B, kPosOnDeviceCvmVerified) == TAG_BITS_ALL_SET;
  int nUN2 = nUN;

  if (!onDeviceCvm) {
    emv_log("S13 – Waiting for CCC Response – 1");
    if (!data->isTagPresent(TAG_9F36)) return missing();
    if (!data->isTagPresent(TAG_9F61)) {
      emv_log("S13.14.3");
      if (!havePos) return missing();
      return c2MagstripePosDecision();
    }
    uint8_t cvc3[2] = {};
    data->getTagData(TAG_9F61, cvc3, sizeof cvc3);
    log_tag_value("cvc3 : ", 0x9F61, cvc3, sizeof cvc3);
    emv_log("S13.14.5");
    // Adding 5 marks the last track digit when DF4B reports on-device verification: nUN 3 becomes
    // 8 and 7 becomes 2.
    if (posVerified) nUN2 = (nUN + 5) % 10;
    emv_log("nUN2 = %d", nUN2);
    if (track1 && !data->isTagPresent(TAG_9F60)) {
      emv_log("S13.16");
      return missing();
    }
    c2RebuildTracks(un, nUN, nUN2);
    emv_log("S13.24");
    data->setTagByte(TAG_DF8129, OUTCOME_ONLINE_REQUEST, 0);
    if (aboveCvmLimit) {
      emv_log("S13.26, mscvmcCvmRequired: %x", data->mscvmcCvmRequired);
      data->setTagByte(TAG_DF8129, data->mscvmcCvmRequired, 3);
      data->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_RECEIPT);
    } else {
      emv_log("S13.25, mscvmcNoCvmRequired: %x", data->mscvmcNoCvmRequired);
      data->setTagByte(TAG_DF8129, data->mscvmcNoCvmRequired, 3);
      // The high nibble of the configured CVM byte decides on the receipt: 0x10 sets it, 0x00 and
      // 0x20 do not.
      if ((data->mscvmcNoCvmRequired >> 4) == 1) data->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_RECEIPT);
    }
    c2MagstripeSuccessEnd();
    return;
  }

  emv_log("S14 – Waiting for CCC Response – 2");
  // DF4B is required here even when the CVC3 came, because posVerified decides the rest of this
  // branch.
  if (!data->isTagPresent(TAG_9F36) || !havePos) {
    emv_log("S14.17");
    return missing();
  }
  emv_log("S14.15");
  if (!data->isTagPresent(TAG_9F61)) {
    emv_log("S14.19.1");
    return c2MagstripePosDecision();
  }
  emv_log("S14.16");
  if (track1 && !data->isTagPresent(TAG_9F60)) {
    emv_log("S14.17");
    return missing();
  }
  if (posVerified) {
    emv_log("S14.24");
    nUN2 = (nUN + 5) % 10;
  } else {
    emv_log("S14.21");
    // An amount above the CVM limit needs the verification on the device; without it the
    // transaction is refused although a CVC3 was returned. Otherwise it goes on with no CVM.
    if (aboveCvmLimit) {
      c2TryAnotherCard(L2_CARD_DATA_ERROR, false);
      data->setProcessError(ERR_MAGSTRIPE_FAILED);
      return;
    }
  }
  c2RebuildTracks(un, nUN, nUN2);
  data->setTagByte(TAG_DF8129, OUTCOME_ONLINE_REQUEST, 0);
  if (posVerified) {
    data->setTagByte(TAG_DF8129, OUTCOME_CVM_CONFIRMATION_CODE, 3);
    if (aboveCvmLimit) {
      emv_log("S14.34, Set Receipt");
      data->modifyTagBits(TAG_DF8129, TAG_BITS_SET, OUTCOME_RECEIPT);
    }
  } else {
    emv_log("S14.33, set CVM - 0x00");
    data->setTagByte(TAG_DF8129, OUTCOME_CVM_NO_CVM, 3);
  }
  c2MagstripeSuccessEnd();
}
