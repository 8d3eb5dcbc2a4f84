// PayPass record reading with its data exchange (EMV contactless kernel C-2): EMV mode reads the
// records pipelined (the next READ RECORD goes out before the previous record is parsed), with GET
// DATA for the tags the terminal asked for in between; mag-stripe mode reads them one by one.

#include <cstring>
#include <mutex>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "common/LogMasking.h"
#include "steps/shared/GpoOutcomeCodes.h"
#include "steps/shared/PayPassDataExchange.h"
#include "steps/shared/PayPassReadInternal.h"
#include "steps/records/ReadApplicationData.h"
#include "store/BerTlv.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TLVFORMAT.h"

using namespace paypassread;

namespace {

constexpr int kAflEntrySize = 4;
constexpr int kMaxAflBytes = 256;
// GET DATA tags beyond 16 in one pass are left in the list with the other tags, so a later call of
// c2GetTagsToReadYet can still pick them up.
constexpr int kMaxGetDataTags = 16;
constexpr int kUdolCapacity = 250;
// Decodes to SFI 1 (08 >> 3), records 1 to 1, none of them signed. When the AFL starts with this
// entry, EMV mode can skip it and mag-stripe mode reads nothing else.
constexpr uint8_t kMagstripeOnlyEntry[4] = {0x08, 0x01, 0x01, 0x00};
constexpr int kTerminalCapabilitiesCda = 0x0208;  // 9F33 byte 3 bit 0x08
constexpr int kDsOdsInfoForReaderStop = 0x0010;   // 9F6F bit 0x10

// One four-byte AFL entry, decoded: the file, its first and last record, and how many records from
// the first one on take part in offline data authentication.
struct AflEntry {
  int sfi;
  int first;
  int last;
  int odaCount;
};

// The SFI sits in the upper five bits of the first byte: 10 01 03 01 gives SFI 2, records 1 to 3,
// with record 1 alone signed. The caller keeps the entry number below the AFL length divided by 4,
// since nothing is checked here.
AflEntry aflEntry(const uint8_t* afl, int entry) {
  const uint8_t* e = afl + entry * kAflEntrySize;
  return AflEntry{e[0] >> 3, e[1], e[2], e[3]};
}

// Refuses SFI 0 and 31, a first record 0, a range that runs backwards, and more signed records
// than the range holds. With 10 01 03 04 the count 4 exceeds 3 - 1 + 1 = 3, so the entry is
// refused before a command is sent for it.
bool validEntry(const AflEntry& e) {
  return e.sfi != 0 && e.sfi != 31 && e.first != 0 && e.last >= e.first && e.odaCount <= e.last - e.first + 1;
}

// Accepts 9F50 and 9F70 to 9F79, the tags that c2GetTagsToReadYet fetches with GET DATA. A
// requested tag outside this set stays in the list and has to turn up in a record.
bool isGetDataTag(const uint8_t* tag, uint8_t tagLength) {
  if (tagLength != 2 || tag[0] != 0x9F) return false;
  return tag[1] == 0x50 || (tag[1] >= 0x70 && tag[1] <= 0x79);
}

// A READ RECORD answer kept until it is parsed in the next pass.
struct KeptRecord {
  AflEntry entry;
  int record;
  int sent;  // the exchange routine's result
  int lastError;
  uint8_t sw1, sw2;
  // Number of valid bytes in data: 0 after a failed exchange, and never more than the 512 bytes
  // the buffer holds.
  int length;
  uint8_t data[512];
};

// Copies the answer out of the card object, because the next GET DATA or READ RECORD overwrites
// the response and status words there while this record still waits to be parsed.
void keep(KeptRecord* kept, const SmartCard* card, const AflEntry& entry, int record, int sent, int lastError) {
  kept->entry = entry;
  kept->record = record;
  kept->sent = sent;
  kept->lastError = lastError;
  kept->sw1 = card->m_Sw1;
  kept->sw2 = card->m_Sw2;
  // After a failed exchange the response buffer may still describe an earlier command, so its
  // length is not looked at.
  const int length = sent != 0 && card->m_RespLen > 0 ? card->m_RespLen : 0;
  kept->length = length <= static_cast<int>(sizeof kept->data) ? length : static_cast<int>(sizeof kept->data);
  if (kept->length > 0) std::memcpy(kept->data, card->m_Resp, static_cast<size_t>(kept->length));
}

// The record's class for offline data authentication: SDA_FILE / NON_SDA_FILE parsed, ALL_SDA_FILE
// not parsed, -1 skipped. Static data is collected only when CDA applies.
int recordClass(const KeptRecord& r, bool cda) {
  // The signed records are the first odaCount of the range: with first 2 and odaCount 2, records 2
  // and 3 are in range and record 4 is not.
  const bool inRange = r.record >= r.entry.first && r.record < r.entry.first + r.entry.odaCount;
  // Files 1 to 10 are parsed in either case. Files above 10 matter just for their signed bytes, so
  // without CDA, or outside the signed range, they are skipped.
  if (r.entry.sfi <= 10) return cda && inRange ? SDA_FILE : NON_SDA_FILE;
  return cda && inRange ? ALL_SDA_FILE : -1;
}

// Takes the on-device CVM limit when both the card (AIP in tag 82) and the kernel configuration
// (bit 0x20) support it; if either does not, the limit without on-device CVM applies. It has to
// run before c2CheckAmountLimits at the end of the reading.
void chooseContactlessLimit(EMVDataControl* data) {
  const bool onDevice = data->testTagBits(TAG_82, AIP_ON_DEVICE_CVM) == TAG_BITS_ALL_SET &&
                        (data->c2KernelConfiguration & 0x20) != 0;
  std::memcpy(data->contactlessLimit, onDevice ? data->termParams.ctlOnDeivceCVM : data->termParams.ctlNoOnDeivceCVM,
              sizeof data->contactlessLimit);
}

}  // namespace

// Chooses between the EMV and the mag-stripe reading from pbocProcessPath, then hands over to the
// matching processing step. The helpers called here report a failure themselves before they return
// 0 or false, so this method just returns and must not send a second outcome.
void ReadApplicationData::c2ReadApplicationData() {
  EMVDataControl* data = m_EmvData;
  // The three handled flags make sure that each DOL is searched for missing data once per reading.
  // bGetRecordFirst stays 1 until the first READ RECORD or GET DATA has been sent, which is the
  // moment for c2S3R1CommonProcessing.
  bUdolHandled = 0;
  bCdol1Handled = 0;
  bDsdolHandled = 0;
  bGetRecordFirst = 1;
  data->staticAuthData.clear();
  data->bAuthDataErrFlag = 0;

  uint8_t afl[kMaxAflBytes];
  const int aflLength = data->getTagData(TAG_94, afl, sizeof afl);
  // The division drops an incomplete entry at the end: 10 bytes give 2 entries.
  int entries = aflLength / kAflEntrySize;
  // The length test comes first because afl is not initialised, and a shorter AFL would compare
  // bytes that were never written.
  const bool firstMagstripeOnly = aflLength > 3 && std::memcmp(afl, kMagstripeOnlyEntry, kAflEntrySize) == 0;
  const bool magstripeMode = data->pbocProcessPath == MSD_PATH;

  if (!magstripeMode) {
    emv_log("S3.30");
    int firstEntry = 0;
    // With configuration bit 0x80 clear the leading mag-stripe entry is passed over in EMV mode;
    // with it set, that record is read like the others.
    if (firstMagstripeOnly && (data->c2KernelConfiguration & 0x80) == 0) {
      emv_log("S3.32");
      firstEntry = 1;
    }
    emv_log("S3.33");
    chooseContactlessLimit(data);
    // The relay check needs support from both card and kernel. It comes before the first record is
    // read, and if it does not run the TVR records that it was not performed.
    if (data->testTagBits(TAG_82, AIP_RRP) == TAG_BITS_ALL_SET && (data->c2KernelConfiguration & 0x10) != 0) {
      if (c2RelayResistance() == 0) return;
    } else {
      data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_RRP_NOT_PERFORMED);
    }
    // From here on, each way out of the EMV branch has to set this back to 0. The helpers do so on
    // their failure paths, and the common end below does it after a complete reading.
    m_SmartCard->setBlockCmd(1);
    if (c2GetTagsToReadYet() == 0) return;
    // If no GET DATA went out and no AFL entry is left, there is nothing to ask the card for. An
    // AFL of just 08 01 01 00 with bit 0x80 clear ends here, as firstEntry and entries are both 1.
    // When a GET DATA was sent, the reading continues and the record loop simply finds no entry.
    if (bGetRecordFirst && firstEntry >= entries) {
      m_SmartCard->setBlockCmd(0);
      c2TryAnotherCard(L2_CARD_DATA_ERROR, false);
      data->setProcessError(ERR_DATA_INVALID);
      return;
    }
    if (!c2ReadEmvModeRecords(afl, firstEntry, entries)) return;
  } else {
    // Limits the reading to the first entry, whatever other entries the AFL lists.
    if (firstMagstripeOnly) entries = 1;
    emv_log("S3.73");
    chooseContactlessLimit(data);
    c2MoveKnownDataFromReadYetToDataSend(data, 0);
    emv_log("S3.77");
    if (dataExchangeDue(data)) {
      emv_log("S3.78, Send DEK");
      c2SendDek(true);
    }
    if (!c2ReadMagstripeModeRecords(afl, entries)) return;
  }

  m_SmartCard->setBlockCmd(0);
  emv_log("Read Card Record End");
  uint8_t transactionType = 0;
  if (data->getTagLength(TAG_9C) == 1) data->getTagData(TAG_9C, &transactionType, 1);
  emv_log("kernalType[%d]transType[%d]pbocProcessPath[%d]", static_cast<int>(data->kernalType.load()),
          transactionType, static_cast<int>(data->pbocProcessPath.load()));
  uint8_t language[8];
  const int languageLength = data->getTagData(TAG_5F2D, language, sizeof language);
  // Offset 5 follows the message identifier, the status and the three-byte hold time, so the
  // card's language preference joins the user interface request without disturbing them.
  if (languageLength > 0) data->writeTagDataAt(TAG_DF8116, language, languageLength, 5);

  if (!magstripeMode) {
    if (c2CheckAmountLimits() == 1) c2EMVModeProcessing();
  } else {
    c2MagstripeModeProcessing();
  }
}

// Parses each answer directly from the card's buffer before the next command goes out, so no
// record has to be kept as in EMV mode. False means that the failure has already been reported.
bool ReadApplicationData::c2ReadMagstripeModeRecords(const uint8_t* afl, int entries) {
  SmartCard* card = m_SmartCard;
  for (int i = 0; i < entries; ++i) {
    const AflEntry e = aflEntry(afl, i);
    if (!validEntry(e)) {
      emv_log("readApplicationError 1");
      card->setBlockCmd(0);
      endReadError();
      return false;
    }
    for (int record = e.first; record <= e.last; ++record) {
      if (card->readRecord(static_cast<uint8_t>(e.sfi), static_cast<uint8_t>(record)) == 0) {
        c2ExchangeFailedEnd();
        return false;
      }
      if (card->m_Sw1 != 0x90 || card->m_Sw2 != 0x00) {
        emv_log("readApplicationError 2");
        c2TryAnotherCard(L2_STATUS_BYTES, true);
        endReadError();
        return false;
      }
      // Records of files 11 and above still have to answer 9000, but their content is not parsed.
      if (e.sfi >= 11) continue;
      const int length = card->m_RespLen > 0 ? card->m_RespLen : 0;
      if (checkAflRecordInfo(NON_SDA_FILE, 1, card->m_Resp, length) != 0) {
        emv_log("readApplicationError 3");
        c2TryAnotherCard(L2_PARSING_ERROR, false);
        endReadError();
        return false;
      }
      // Called after each parsed record, so the data the UDOL lacks is requested as soon as the
      // UDOL turns up.
      c2FindUdol();
    }
  }
  return true;
}

// Runs one command ahead of the parser. For records A, B and C: A is read and kept, B is read and
// then A parsed, C is read and then B parsed, and C is parsed after the loop. Status words are
// checked as soon as a record arrives, its content one pass later. A false return means that the
// failure has been reported and the block setting is back at 0.
bool ReadApplicationData::c2ReadEmvModeRecords(const uint8_t* afl, int firstEntry, int entries) {
  EMVDataControl* data = m_EmvData;
  SmartCard* card = m_SmartCard;
  KeptRecord kept{};
  bool haveKept = false;
  // Stays true until one READ RECORD has gone out. It selects the second branch below when a GET
  // DATA was the first command and there is no earlier record to parse.
  bool readRecordFirst = true;

  // Checks a record as its class says; 0 accepted (a skipped record too), 1 rejected.
  auto parse = [this, data](const KeptRecord& r, bool last) {
    // The class is worked out at parsing time, not at reading time, because c2S3R1CommonProcessing
    // sets the CDA bit 0x80 only after the first command has been sent.
    const int readType = recordClass(r, (data->c2OdaStatus & 0x80) != 0);
    if (last) {
      emv_log("sfi[%d], b[%d], ReadType[%d]", r.entry.sfi, r.record, readType);
    } else {
      emv_log("curSfi[%d], curB[%d], ReadType[%d]", r.entry.sfi, r.record, readType);
    }
    log_tlv("Parsing data: ", r.data, r.length);
    if (readType < 0) return 0;
    return checkAflRecordInfo(readType, readType == ALL_SDA_FILE ? 0 : 1, r.data, r.length);
  };
  auto statusWordEnd = [this, card](const KeptRecord& r) {
    emv_log("readApplicationError 2");
    // Puts this record's own status words back, so that whoever reads them from the card object
    // while the outcome is prepared sees the refused answer.
    card->m_Sw1 = r.sw1;
    card->m_Sw2 = r.sw2;
    card->setBlockCmd(0);
    c2TryAnotherCard(L2_STATUS_BYTES, true);
    endReadError();
  };
  auto parsingEnd = [this, card]() {
    card->setBlockCmd(0);
    c2TryAnotherCard(L2_PARSING_ERROR, false);
    endReadError();
  };

  for (int i = firstEntry; i < entries; ++i) {
    const AflEntry e = aflEntry(afl, i);
    if (!validEntry(e)) {
      emv_log("readApplicationError 1");
      card->setBlockCmd(0);
      endReadError();
      return false;
    }
    for (int record = e.first; record <= e.last; ++record) {
      const uint8_t sfi = static_cast<uint8_t>(e.sfi);
      const uint8_t number = static_cast<uint8_t>(record);
      // The READ RECORD is the first command here. The common processing runs after it even if the
      // exchange failed, and the failure is acted on afterwards with the saved error code, which
      // that processing may have changed in the card object.
      if (!haveKept && bGetRecordFirst) {
        emv_log("getRecordFirst, readRecord, sfi[%d], b[%d]", e.sfi, record);
        const int sent = card->readRecord(sfi, number);
        keep(&kept, card, e, record, sent, card->getLastError());
        bGetRecordFirst = 0;
        readRecordFirst = false;
        c2S3R1CommonProcessing();
        emv_log("-----S4 Start---");
        if (sent == 0) {
          card->setLastError(kept.lastError);
          card->setBlockCmd(0);
          c2ExchangeFailedEnd();
          return false;
        }
      } else if (readRecordFirst) {
        // A GET DATA went first, so c2GetTagsToReadYet has already done the common processing;
        // what remains is to pass on the data it fetched.
        emv_log("bReadRecordFirst, readRecord, sfi[%d], b[%d]", e.sfi, record);
        const int sent = card->readRecord(sfi, number);
        keep(&kept, card, e, record, sent, card->getLastError());
        readRecordFirst = false;
        c2MoveKnownDataFromReadYetToDataSend(data, 0);
        if (dataToSendDue(data)) {
          emv_log("S456.4, getDataProcessed, Send DEK");
          c2SendDek(true);
        }
        emv_log("-----S4 Start---");
        if (sent == 0) {
          card->setBlockCmd(0);
          c2ExchangeFailedEnd();
          return false;
        }
      } else {
        // Outstanding GET DATA commands go out before the next READ RECORD. They overwrite the
        // card's response buffer, which the kept copy of the previous record survives.
        if (c2GetTagsToReadYet() == 0) return false;
        emv_log("S4.21, readRecord, sfi[%d], b[%d]", e.sfi, record);
        const int sent = card->readRecord(sfi, number);
        // Taken at once, because the data exchange and the parsing below run before this error is
        // acted on.
        const int lastError = card->getLastError();
        KeptRecord next{};
        keep(&next, card, e, record, sent, lastError);
        if (bGetDataSent) {
          c2MoveKnownDataFromReadYetToDataSend(data, 0);
          if (dataToSendDue(data)) {
            emv_log("S456.4, getDataProcessed, Send DEK");
            c2SendDek(true);
          }
        }
        const int rejected = parse(kept, false);
        kept = next;
        emv_log("bReadRet = %d, cardErrorCode = %d", sent, lastError);
        // A rejected earlier record outweighs the result of the newer command, so the parsing
        // error is reported even if that exchange failed as well. The exception is a stop request
        // that made the exchange fail: it ends the application without a parsing error.
        if (rejected != 0) {
          emv_log("readApplicationError 3");
          emv_log("Have next command, bReadRet = %d, cardErrorCode = %d", sent, lastError);
          if (lastError == L3_STOP && sent == 0) {
            card->setBlockCmd(0);
            data->modifyTagBits(TAG_DF8115, TAG_BITS_SET, L3_STOP_CODE);
            data->setTagByte(TAG_DF8129, OUTCOME_END_APPLICATION, 0);
            card->sendOutcomeSignal();
            endReadError();
          } else {
            parsingEnd();
          }
          return false;
        }
        // Evaluates the accepted record before a failure of the newer exchange is handled, so a
        // CDOL1 or DSDOL found in it is taken into account in either case.
        c2AfterRecord(1);
        emv_log("-----S4 Start---");
        if (sent == 0) {
          card->setLastError(lastError);
          card->setBlockCmd(0);
          c2ExchangeFailedEnd();
          return false;
        }
      }
      haveKept = true;
      // Tests the record that has just arrived; its predecessor has been parsed by now. An answer
      // such as 6A 83 ends the reading before its content is looked at.
      if (kept.sw1 != 0x90 || kept.sw2 != 0x00) {
        statusWordEnd(kept);
        return false;
      }
    }
  }

  // The last record has no successor whose command would trigger its parsing. Nothing is kept when
  // the loop had no entry, which is possible if all the data came by GET DATA.
  if (haveKept) {
    card->setBlockCmd(0);
    if (parse(kept, true) != 0) {
      emv_log("readApplicationError 3");
      parsingEnd();
      return false;
    }
    // Passing 0 evaluates the DOLs and the authentication error flag but sends no data to the
    // terminal from here.
    c2AfterRecord(0);
  }
  return true;
}

// Sorts the terminal's list of tags to read, sends GET DATA for those the card can answer that
// way, and queues each result for the terminal. Returns 1 to continue, also when the list is
// empty, and 0 once an exchange failure has been reported.
int ReadApplicationData::c2GetTagsToReadYet() {
  EMVDataControl* data = m_EmvData;
  SmartCard* card = m_SmartCard;
  bGetDataSent = 0;
  uint8_t getDataTags[kMaxGetDataTags][2];
  int getDataCount = 0;
  {
    // The lock covers the list handling alone and is released before the card exchanges, so a slow
    // card does not hold up whoever else uses the list.
    std::lock_guard<std::mutex> lock(data->dataExchangeLock);
    TagsToReadYetList& list = data->tagsToReadYet;
    size_t start = list.start;
    size_t length = list.length;
    // Start and length are cut to the array before use, so the walk cannot leave it even if the
    // stored values do not fit together.
    if (start > sizeof list.data) start = sizeof list.data;
    if (length > sizeof list.data - start) length = sizeof list.data - start;
    if (length == 0) return 1;
    log_hex("c2GetTagsToReadYet, tagsToReadYet: ", list.data + start, static_cast<int>(length));
    uint8_t others[sizeof list.data];
    size_t othersLength = 0;
    size_t pos = 0;
    while (pos < length) {
      const uint8_t* p = list.data + start + pos;
      uint8_t tag[3];
      uint8_t tagLength = 0;
      if (readTlvTag(p, length - pos, tag, &tagLength) != TlvFieldStatus::Ok) {
        // Bytes that do not decode as a tag are carried over unchanged with everything behind
        // them, since the next tag boundary is unknown.
        std::memcpy(others + othersLength, p, length - pos);
        othersLength += length - pos;
        break;
      }
      pos += tagLength;
      if (isGetDataTag(tag, tagLength) && getDataCount < kMaxGetDataTags) {
        std::memcpy(getDataTags[getDataCount++], tag, 2);
      } else {
        std::memcpy(others + othersLength, tag, tagLength);
        othersLength += tagLength;
      }
    }
    size_t written = 0;
    // The GET DATA tags move to the front so that they can be taken off one by one as they are
    // sent. A list of 5A, 9F50, 57, 9F79 becomes 9F50, 9F79, 5A, 57.
    for (int i = 0; i < getDataCount; ++i, written += 2) std::memcpy(list.data + written, getDataTags[i], 2);
    std::memcpy(list.data + written, others, othersLength);
    list.start = 0;
    list.length = static_cast<uint16_t>(written + othersLength);
  }
  if (getDataCount > 0) bGetDataSent = 1;

  for (int i = 0; i < getDataCount; ++i) {
    const uint8_t* tag = getDataTags[i];
    const int sent = card->getData(tag[0], tag[1]);
    const int lastError = card->getLastError();
    {
      std::lock_guard<std::mutex> lock(data->dataExchangeLock);
      TagsToReadYetList& list = data->tagsToReadYet;
      // Takes the two-byte tag off the front whether or not the exchange worked, so it is not
      // requested again.
      list.start = static_cast<uint8_t>(list.start + 2);
      list.length = static_cast<uint16_t>(list.length >= 2 ? list.length - 2 : 0);
    }
    // If this GET DATA is the first command, the common processing is due now. Clearing the flag
    // first keeps the record loop from running it a second time.
    if (bGetRecordFirst) {
      bGetRecordFirst = 0;
      c2S3R1CommonProcessing();
    }
    if (sent == 0) {
      card->setLastError(lastError);
      card->setBlockCmd(0);
      c2ExchangeFailedEnd();
      return 0;
    }
    const int length = card->m_RespLen > 0 ? card->m_RespLen : 0;
    const uint8_t* r = card->m_Resp;
    uint32_t index = 0;
    bool stored = false;
    // The value is stored only if the card answered 9000, echoed the requested tag, the tag is
    // known and it has no value yet. An answer therefore cannot replace data that is already in
    // the store.
    if (card->m_Sw1 == 0x90 && card->m_Sw2 == 0x00 && length >= 3 && r[0] == tag[0] && r[1] == tag[1] &&
        getTagID(tagBytesToInt(tag, 2), &index) == 1 && !data->isTagPresent(static_cast<int>(index))) {
      int header = 3;
      int valueLength = r[2];
      if (r[2] == 0x81) {
        header = 4;
        valueLength = length >= 4 ? r[3] : -1;
      } else if (r[2] >= 0x80) {
        valueLength = -1;  // 80 is no definite length; longer forms do not fit a GET DATA answer
      }
      // The TLV has to fill the answer exactly. 9F 79 06 and six bytes make 3 + 6 = 9 bytes and
      // pass; with a length byte 81 the header is 4, and 128 value bytes need an answer of 132.
      if (valueLength >= 0 && header + valueLength == length &&
          data->putTagData(static_cast<int>(index), r + header, valueLength) == 1) {
        stored = appendDataToSend(data, r, static_cast<size_t>(length));
        emv_log("ApduResp.LengthOut = %d, dataToSendLength = %d", length, static_cast<int>(dataToSendLength(data)));
      }
    }
    // The terminal still gets a reply for a tag without a usable answer: the tag with length 0,
    // such as 9F 50 00.
    if (!stored) {
      emv_log("S5.24");
      const uint8_t empty[3] = {tag[0], tag[1], 0x00};
      appendDataToSend(data, empty, sizeof empty);
    }
  }
  return 1;
}

// Runs once per EMV mode reading, right after the first command and before a record is parsed. It
// settles whether Integrated Data Storage stays active and whether CDA applies, which recordClass
// and c2PrepareGenerateAC rely on later.
void ReadApplicationData::c2S3R1CommonProcessing() {
  EMVDataControl* data = m_EmvData;
  emv_log("c2S3R1CommonProcessing, IDS Status[%x]", data->c2IdsStatus);
  if ((data->c2IdsStatus & 0x80) != 0) {
    emv_log("S3R1.11");
    static const struct {
      int index;
      uint8_t tag[2];
    } kIdsTags[] = {{TAG_9F5F, {0x9F, 0x5F}}, {TAG_9F7D, {0x9F, 0x7D}}, {TAG_9F7F, {0x9F, 0x7F}}, {TAG_9F6F, {0x9F, 0x6F}}};
    for (const auto& t : kIdsTags) {
      uint8_t value[255];
      const int length = data->getTagData(t.index, value, sizeof value);
      // Up to 7F the length takes a single byte, which is what the buffer below is sized for;
      // empty values are left out.
      if (length <= 0 || length > 0x7F) continue;
      uint8_t tlv[2 + 1 + 0x7F];
      const size_t size = buildTlv(t.tag, 2, value, static_cast<size_t>(length), tlv, sizeof tlv);
      appendDataToSend(data, tlv, size);
    }
    if (data->isTagSet(TAG_9F54)) {
      emv_log("In c2S3R1CommonProcessing, TAG_9F54 is exist");
      uint8_t value[255];
      const int length = data->getTagData(TAG_9F54, value, sizeof value);
      static const uint8_t kTag[2] = {0x9F, 0x54};
      // This value may need the two-byte length form 81 xx, hence two length bytes in the size.
      // Unlike the tags above, a set 9F54 is sent even when its value is empty.
      uint8_t tlv[2 + 2 + sizeof value];
      const size_t size = buildTlv(kTag, 2, value, static_cast<size_t>(length), tlv, sizeof tlv);
      appendDataToSend(data, tlv, size);
    } else {
      emv_log("In c2S3R1CommonProcessing, TAG_9F54 is not exist");
    }
    uint8_t un[3 + 4] = {0x9F, 0x37, 0x04, 0, 0, 0, 0};
    data->getTagData(TAG_9F37, un + 3, 4);
    appendDataToSend(data, un, sizeof un);
    const bool has9F54 = data->isTagSet(TAG_9F54) != 0;
    // Storage reading goes on only with 9F7D and, besides that, either 9F54 or both 9F5F and 9F7F.
    // Otherwise the bit is cleared, which has to happen before the CDA decision below tests it.
    const bool keepRead = data->isTagPresent(TAG_9F7D) &&
                          (has9F54 || (data->isTagPresent(TAG_9F5F) && data->isTagPresent(TAG_9F7F)));
    if (!keepRead) data->c2IdsStatus = static_cast<uint8_t>(data->c2IdsStatus & ~0x80);
  }
  c2MoveKnownDataFromReadYetToDataSend(data, 0);
  if (dataExchangeDue(data)) {
    emv_log("S3R1.16, Send DEK");
    c2SendDek(true);
  }
  // CDA is used when card and terminal both support it, or when data storage is active. If neither
  // holds, the TVR records that offline data authentication was not performed.
  if (data->testTagBits(TAG_82, AIP_CDA) == TAG_BITS_ALL_SET &&
      data->testTagBits(TAG_9F33, kTerminalCapabilitiesCda) == TAG_BITS_ALL_SET) {
    data->c2OdaStatus |= 0x80;
  } else if ((data->c2IdsStatus & 0x80) != 0) {
    data->c2OdaStatus |= 0x80;
  } else {
    data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_ODA_NOT_PERFORMED);
  }
}

// Evaluates what the record just parsed has added to the store. The handled flags keep a DOL from
// being searched again after each further record; withDek 1 also lets pending data go to the
// terminal.
void ReadApplicationData::c2AfterRecord(int withDek) {
  EMVDataControl* data = m_EmvData;
  if (!bCdol1Handled && data->isTagPresent(TAG_8C)) {
    bCdol1Handled = 1;
    uint8_t cdol[256];
    const int length = data->getTagData(TAG_8C, cdol, sizeof cdol);
    c2CopyEmptyTagToDataNeeded(data, cdol, length);
  }
  if (!bDsdolHandled && data->isTagPresent(TAG_9F5B)) {
    // Set before the conditions are tested, so the decision is made once, even if it is that the
    // DSDOL is not needed.
    bDsdolHandled = 1;
    if ((data->c2IdsStatus & 0x80) != 0 &&
        data->testTagBits(TAG_9F6F, kDsOdsInfoForReaderStop) != TAG_BITS_ALL_SET) {
      uint8_t dsdol[256];
      const int length = data->getTagData(TAG_9F5B, dsdol, sizeof dsdol);
      c2CopyEmptyTagToDataNeeded(data, dsdol, length);
    }
  }
  if (data->bAuthDataErrFlag) {
    emv_log("S4.34, set TVR_CDA_FAIL");
    // This bit later makes c2PrepareGenerateAC ask for a cryptogram without a CDA signature.
    data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_CDA_FAIL);
  }
  if (withDek == 1) {
    c2MoveKnownDataFromReadYetToDataSend(data, 0);
    if (dataToSendDue(data)) {
      emv_log("S456.4, Send DEK");
      c2SendDek(true);
    }
  }
}

// Does nothing until a record has delivered the UDOL, then requests the data it lacks a single
// time.
void ReadApplicationData::c2FindUdol() {
  EMVDataControl* data = m_EmvData;
  if (bUdolHandled || !data->isTagPresent(TAG_CardAuthenticationRelatedData)) return;
  bUdolHandled = 1;
  emv_log("S7.15, find UDOL");
  uint8_t udol[kUdolCapacity];
  const int length = data->getTagData(TAG_CardAuthenticationRelatedData, udol, sizeof udol);
  c2CopyEmptyTagToDataNeeded(data, udol, length);
}
