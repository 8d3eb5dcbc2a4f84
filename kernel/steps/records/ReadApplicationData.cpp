/*
 * Reads the records listed in the card's AFL and then checks that the data the kernel and path
 * need have arrived. execute() hands K2_MC to its own routine; the other kernels go through
 * readAflRecords() and then finishReading(), which ends in checkEMVPath() or, for K4_AE, in a
 * continue state. Results travel through the process state on the store: a step that returns false
 * has already set it, so its caller just returns. The response fields of the card object are
 * overwritten by the next command and must be used before it.
 */
#include "steps/records/ReadApplicationData.h"

#include <cstring>

#include "card/Buzzer.h"
#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "store/Conversions.h"
#include "store/DolData.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

namespace {

// An AFL entry is four bytes; the AFL has at most 256 of them read (EMV 4.3 Book 3, 10.2).
constexpr int kAflEntrySize = 4;
constexpr int kMaxAflBytes = 256;
constexpr int kJcbDolDataCapacity = 250;

// The default DOL of the JCB mag-stripe command when the card gives none in 9F5C.
constexpr uint8_t kJcbDefaultDol[19] = {0x9F, 0x02, 0x06, 0x9F, 0x1A, 0x02, 0x5F, 0x2A, 0x02, 0x9A,
                                        0x03, 0x9C, 0x01, 0x9F, 0x53, 0x03, 0x9F, 0x4E, 0x14};

struct AflEntry {
  int sfi;
  int first;
  int last;
  int odaCount;
  uint8_t lowBits;  // the three low bits of byte 1, zero in a valid entry
};

// For example, 08 01 03 01 gives SFI 1, records 1 to 3, and the first of them for offline data
// authentication.
AflEntry aflEntry(const uint8_t* afl, int entry) {
  const uint8_t* e = afl + entry * kAflEntrySize;
  return AflEntry{e[0] >> 3, e[1], e[2], e[3], static_cast<uint8_t>(e[0] & 0x07)};
}

// Accepts SFI 1 to 30, and no more authentication records than the entry has: 08 01 03 04 fails,
// as 4 exceeds 3. The low bits are not judged here; the K4_AE pre-check in execute() tests them.
bool validEntry(const AflEntry& e) {
  return e.sfi != 0 && e.sfi != 31 && e.first >= 1 && e.last >= e.first && e.odaCount <= e.last - e.first + 1;
}

// Has no kernel test, so callers must make sure they are on the qPBOC kernel.
void setQpbocError(EMVDataControl* data, uint8_t detail) {
  data->qpbocErrorCode[0] = 0xF0;
  data->qpbocErrorCode[1] = detail;
}

// qPBOC detail codes of a READ RECORD refused by the card.
void recordQpbocReadStatus(EMVDataControl* data, uint8_t sw1, uint8_t sw2) {
  static const struct {
    uint16_t sw;
    uint8_t detail;
  } kDetails[] = {{0x6283, 0x44}, {0x6300, 0x45}, {0x63C1, 0x46}, {0x6983, 0x47}, {0x6984, 0x48},
                  {0x6985, 0x49}, {0x6A81, 0x50}, {0x6A82, 0x51}, {0x6A83, 0x52}, {0x6A88, 0x53},
                  {0x6400, 0x54}, {0x6500, 0x55}, {0x9001, 0x56}};
  // Both status bytes are joined for the lookup: 6A and 83 give 0x6A83, detail 0x52. A status not
  // in the table leaves the error code as it was.
  const uint16_t sw = static_cast<uint16_t>(sw1 << 8 | sw2);
  for (const auto& d : kDetails) {
    if (d.sw == sw) setQpbocError(data, d.detail);
  }
}

// True when the card's PAN (and PSN when it has one) is on the exception file.
bool onExceptionFile(const EMVDataControl* data) {
  uint8_t pan[10];
  // FF is the padding of a PAN, so one of eight bytes is compared as its 16 digits followed by
  // four F digits.
  std::memset(pan, 0xFF, sizeof pan);
  if (data->getTagData(TAG_PAN, pan, sizeof pan) == 0) return false;
  char text[20];
  if (bin_to_hexstr(pan, sizeof pan, text, sizeof text) != static_cast<int>(sizeof text)) return false;
  uint8_t psn = 0;
  const bool havePsn = data->getTagData(TAG_5F34, &psn, 1) == 1;
  const ExceptionFileList& list = data->exceptionFileList;
  // Keeps the loop inside the array, whatever count the list carries.
  const int count = list.count <= EXCEPTION_FILE_LIST_SIZE ? list.count : EXCEPTION_FILE_LIST_SIZE;
  for (int i = 0; i < count; ++i) {
    const ExceptionFileEntry& entry = list.entries[i];
    if (std::memcmp(text, entry.pan, sizeof entry.pan) != 0) continue;
    // A card without a PSN matches on the PAN alone. Otherwise the search goes on, since a later
    // entry may hold the same PAN with the right PSN.
    if (!havePsn || entry.psn == psn) return true;
  }
  return false;
}

}  // namespace

// Leaves both pointers null, so execute() must not be called on an object built this way until
// they are set.
ReadApplicationData::ReadApplicationData() : m_PayPassFlags{}, m_EmvData(nullptr), m_SmartCard(nullptr) {}

ReadApplicationData::ReadApplicationData(SmartCard* card, EMVDataControl* data)
    : m_PayPassFlags{}, m_EmvData(data), m_SmartCard(card) {}

ReadApplicationData::~ReadApplicationData() = default;

// Records the error but does not stop anything: each caller has to return after it.
void ReadApplicationData::endReadError() { m_EmvData->setProcessError(ERR_READ_APP_DATA); }

void ReadApplicationData::execute() {
  EMVDataControl* data = m_EmvData;
  if (data->kernelID == K2_MC) {
    c2ReadApplicationData();
    return;
  }
  // Emptied before the first record is read, so the authentication data of an earlier run cannot
  // mix with this one.
  data->staticAuthData.clear();
  data->bAuthDataErrFlag = 0;

  // Without an AFL there is nothing to read, and the mandatory-data checks of finishReading() are
  // skipped as well.
  if (!data->isTagSet(TAG_94)) {
    beepRemoveCard();
    checkEMVPath();
    return;
  }
  uint8_t afl[kMaxAflBytes];
  const int aflLength = data->getTagData(TAG_94, afl, sizeof afl);
  // The division drops an incomplete last entry, so 10 bytes count as two entries. The buffer size
  // bounds the result at 64.
  const int entries = aflLength / kAflEntrySize;

  // K4_AE rejects a bad AFL before any READ RECORD is sent. For the other kernels a bad third
  // entry shows up after the records of the first two have been read.
  if (data->kernelID == K4_AE) {
    for (int i = 0; i < entries; ++i) {
      const AflEntry e = aflEntry(afl, i);
      if (e.lowBits != 0 || !validEntry(e)) {
        emv_log("Pre-check AFL error");
        endReadError();
        return;
      }
    }
  }
  if (!readAflRecords(afl, entries)) return;
  finishReading();
}

bool ReadApplicationData::readAflRecords(const uint8_t* afl, int entries) {
  EMVDataControl* data = m_EmvData;
  SmartCard* card = m_SmartCard;
  const bool qpboc = data->kernelID == K7_CUP;
  for (int i = 0; i < entries; ++i) {
    const AflEntry e = aflEntry(afl, i);
    if (!validEntry(e)) {
      if (qpboc) setQpbocError(data, 0x40);
      emv_log("readApplicationError 1");
      endReadError();
      return false;
    }
    // Record numbers are at most 255 and counted in an int, so every entry ends.
    for (int record = e.first; record <= e.last; ++record) {
      const int sent = card->readRecord(static_cast<uint8_t>(e.sfi), static_cast<uint8_t>(record));
      // Tested before the send result, so an inserted contact card is reported as such even when
      // the command failed too. The last record of an entry is exempt.
      if (record != e.last && SmartCard::contactInsertDuringContactless &&
          data->kernalType == KERNEL_TYPE_CONTACTLESS) {
        emv_log("read application, contact insert during contactless");
        data->setProcessError(ERR_CONTACT_INSERTED);
        return false;
      }
      // A failed exchange gets a different error from a card that answers with a refusing status,
      // which is handled next.
      if (sent == 0) {
        data->setProcessError(ERR_CARD_COMMAND);
        return false;
      }
      if (card->m_Sw1 != 0x90 || card->m_Sw2 != 0x00) {
        emv_log("readApplicationError 2");
        if (qpboc) recordQpbocReadStatus(data, card->m_Sw1, card->m_Sw2);
        endReadError();
        return false;
      }
      const int length = card->m_RespLen > 0 ? card->m_RespLen : 0;
      // With first 2 and odaCount 2, records 2 and 3 are in the range and record 4 is not.
      const bool inOdaRange = record < e.first + e.odaCount;
      int readType = NON_SDA_FILE;
      // SFI 1 to 10 are parsed either way, and the type tells whether the record counts for
      // authentication. Above 10, records in the range get a type of their own, and the rest go to
      // storeRecord9F24() and skip the checks below.
      if (e.sfi <= 10) {
        readType = inOdaRange ? SDA_FILE : NON_SDA_FILE;
      } else if (inOdaRange) {
        readType = ALL_SDA_FILE;
      } else {
        storeRecord9F24(card->m_Resp, length);
        continue;
      }
      if (checkAflRecordInfo(readType, 1, card->m_Resp, length) != 0) {
        emv_log("readApplicationError 3");
        endReadError();
        return false;
      }
      // Runs after each parsed record, so an expired or listed card stops the reading at once.
      // False need not mean an error here: the state may also be online or declined.
      if (qpboc && !qpbocRecordChecks()) return false;
    }
  }
  return true;
}

bool ReadApplicationData::qpbocRecordChecks() {
  EMVDataControl* data = m_EmvData;
  uint8_t expiry[3];
  // Until a record has delivered a three-byte expiry date this test is passed over. A result of 0
  // from the comparison is taken as expired.
  if (data->getTagData(TAG_ApplicationExpirationDate, expiry, sizeof expiry) == 3 &&
      compareTransactionDate(expiry) == 0) {
    data->bExpired = 1;
    // Both the kernel attribute and the card's own qualifier must allow it before an expired card
    // goes online; otherwise the transaction ends with an error.
    if (data->testKernelAttr(0x0040) &&
        data->testTagBits(TAG_CardTransactionQualifiers, CTQ_EXPIRED_TO_ONLINE) == TAG_BITS_ALL_SET) {
      data->setProcessContinue(EMV_PROCESS_ONLINE);
    } else {
      setQpbocError(data, 0x42);
      data->setProcessError(ERR_APP_EXPIRED);
    }
    return false;
  }
  if (data->isTagPresent(TAG_PAN) && onExceptionFile(data)) {
    emv_log("PAN in exception file list");
    beepRemoveCard();
    data->bBlackCard = 1;
    data->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
    setQpbocError(data, 0x43);
    return false;  // the transaction is complete: no further record is read
  }
  return true;
}

bool ReadApplicationData::jcbMagstripeCommand() {
  EMVDataControl* data = m_EmvData;
  uint8_t dol[252];
  int dolLength = data->getTagData(TAG_9F5C, dol, sizeof dol);
  // The default list is 19 bytes and asks for 9F02, 9F1A, 5F2A, 9A, 9C, 9F53 and 9F4E.
  if (dolLength == 0) {
    std::memcpy(dol, kJcbDefaultDol, sizeof kJcbDefaultDol);
    dolLength = sizeof kJcbDefaultDol;
  }
  uint8_t dolData[kJcbDolDataCapacity] = {};
  uint16_t dolDataLength = 0;
  if (getDOLData(data, dol, static_cast<unsigned>(dolLength), dolData, &dolDataLength, 0, kJcbDolDataCapacity) == 0) {
    emv_log("mag-stripe DOL data longer than %d bytes", kJcbDolDataCapacity);
    endReadError();
    return false;
  }
  if (m_SmartCard->sendD0Command(0x80, dolData, dolDataLength) == 0) {
    data->setProcessError(ERR_CARD_COMMAND);
    return false;
  }
  const int length = m_SmartCard->m_RespLen > 0 ? m_SmartCard->m_RespLen : 0;
  // The order matters: the response is parsed only once the status is known to be 90 00.
  if (m_SmartCard->m_Sw1 != 0x90 || m_SmartCard->m_Sw2 != 0x00 ||
      checkMagstripeData(m_SmartCard->m_Resp, length) != 0) {
    endReadError();
    return false;
  }
  return true;
}

void ReadApplicationData::finishReading() {
  EMVDataControl* data = m_EmvData;
  const int kernelId = data->kernelID;
  const int path = data->pbocProcessPath;

  if (kernelId == K4_AE) {
    // These three are required on every K4_AE path, before the mag-stripe path sends another
    // command to the card.
    if (!data->isTagPresent(TAG_PAN) || !data->isTagPresent(TAG_ApplicationExpirationDate) ||
        !data->isTagPresent(TAG_8C)) {
      emv_log("readApplicationError C4-1");
      endReadError();
      return;
    }
    if (path == MSD_PATH) {
      // The mag-stripe path fetches the transaction counter 9F36 with GET DATA and puts the
      // response on the store.
      if (m_SmartCard->getData(0x9F, 0x36) == 0) {
        data->setProcessError(ERR_CARD_COMMAND);
        return;
      }
      if (m_SmartCard->m_Sw1 != 0x90 || m_SmartCard->m_Sw2 != 0x00) {
        emv_log("readApplicationError C4-2");
        endReadError();
        return;
      }
      data->storeIccTlv(m_SmartCard->m_Resp, m_SmartCard->m_RespLen > 0 ? m_SmartCard->m_RespLen : 0);
    }
    // 9F5B is kept only together with 9F5A.
    if (!data->isTagSet(TAG_9F5A) && data->isTagSet(TAG_9F5B)) data->removeTag(TAG_9F5B);
    data->setProcessContinue(EMV_READ_APP_DATA);
    return;
  }

  if (kernelId == K5_JCB && path == MSD_PATH) {
    // The signal to remove the card comes after this command, because the card must still be in
    // the field to answer it.
    if (!jcbMagstripeCommand()) return;
    beepRemoveCard();
    checkEMVPath();
    return;
  }

  emv_log("Read Card Record End");
  const int type = data->kernalType;
  if (type == KERNEL_TYPE_CONTACTLESS) beepRemoveCard();
  // An absent or malformed 9C counts as type 00, which keeps the mandatory check below switched on
  // for contactless.
  uint8_t transactionType = 0;
  if (data->getTagLength(TAG_9C) == 1) data->getTagData(TAG_9C, &transactionType, 1);
  emv_log("kernalType[%d]transType[%d]pbocProcessPath[%d]", type, transactionType, path);

  // A contactless transaction with 9C 20 skips the check, while a contact one with the same type
  // does not. D-PAS has its own test further down.
  const bool checkMandatory = kernelId != K6_DPAS && !(type == KERNEL_TYPE_CONTACTLESS && transactionType != 0x00);
  if (checkMandatory && (path == PBOC_PATH || path == UPCASH_PATH)) {
    bool complete = data->isTagPresent(TAG_PAN) && data->isTagPresent(TAG_ApplicationExpirationDate);
    // PBOC_PATH also needs both card risk management lists, 8C and 8D; UPCASH_PATH is complete
    // with the PAN and expiry date.
    if (path == PBOC_PATH) complete = complete && data->isTagPresent(TAG_8C) && data->isTagPresent(TAG_8D);
    if (!complete) {
      emv_log("readApplicationError 4");
      endReadError();
      return;
    }
  }
  if (kernelId == K6_DPAS && data->dpasMode == 0 &&
      (!data->isTagPresent(TAG_56) || !data->isTagPresent(TAG_Track2EquivalentData))) {
    emv_log("For ZIP, Track1 & Track2 is mandatory");
    endReadError();
    return;
  }
  checkEMVPath();
}
