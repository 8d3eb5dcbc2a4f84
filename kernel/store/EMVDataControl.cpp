#include "store/EMVDataControl.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "card/TerminalDriver.h"
#include "common/KernelEnvironment.h"
#include "common/KernelLog.h"
#include "store/Conversions.h"
#include "store/RandomNumbers.h"
#include "store/TLVFORMAT.h"
#include "store/TlvCursor.h"

namespace {

// Tag indexes start at 1, so index 1 lives in tagTable[0] and 0 is refused like any other unknown
// index.
bool validIndex(int index) { return index >= 1 && index <= TAG_INDEX_COUNT; }

// True when the dictionary entry names the card or the issuer as its source in any of its used slots,
// that is under at least one kernel id.
bool cardOrIssuerSourcedUnderAnyKernel(const TLVFORMAT& entry) {
  for (const TlvAttrSlot& s : entry.slots) {
    // A free slot holds no attributes for any kernel, so its source must not count.
    if (s.kernelID == TLV_SLOT_FREE) continue;
    if (s.source == TLV_SOURCE_ICC || s.source == TLV_SOURCE_ISSUER) return true;
  }
  return false;
}

}  // namespace

EMVDataControl::EMVDataControl() {
  // Everything else starts zeroed by its member initialiser; the members below have other start values.
  kernelAttr[0] = 0x60;
  // A selected value of -1 means no entry matched; 0 would name the first entry of the table.
  aidList.count = 0;
  aidList.selected = -1;
  contactlessAidList.count = 0;
  contactlessAidList.selected = -1;
  capk_num = 0;

  // Lay the value buffers out in index order, each as large as the largest length any kernel allows.
  // This is the dictionary's first use, which builds it.
  const TLVFORMAT* dictionary = TLVFORMAT::getTlvformatList();
  valueAreaSize = 0;
  for (int index = 1; index <= TAG_INDEX_COUNT; ++index) {
    TagSlot& s = tagTable[index - 1];
    // Slots start present and empty, not absent. The reset at the end of the constructor then
    // marks absent the card and issuer tags and the values it lists; other tags stay empty until
    // they are stored.
    s.length = 0;
    s.value = tagValueArea + valueAreaSize;
    const int size = dictionary[index - 1].maxDataBuffSize();
    // Comparing with the room left keeps the running offset inside the area. With 14300 bytes
    // used, 200 remain, so a 300-byte buffer is refused, the offset stays at 14300 and a later,
    // smaller buffer can still be placed.
    if (size > TAG_VALUE_AREA_CAPACITY - valueAreaSize) {
      // Cannot happen with the kernel's dictionary; a slot without room refuses every non-empty value.
      emv_log("tag value area full at index %d", index);
      tagBufferSize_[index - 1] = 0;
      continue;
    }
    tagBufferSize_[index - 1] = static_cast<uint16_t>(size);
    valueAreaSize += size;
  }

  bSeePhoneEnd = 0;
  bBypassPinAllowed = 1;
  // Must come last: the reset stores defaults through putTagData, which needs the value pointers
  // and buffer sizes set above.
  initTransactionData();
}

EMVDataControl::~EMVDataControl() = default;

// Gives null for an index outside 1 to TAG_INDEX_COUNT; the callers test for that before they
// touch the length or the value.
TagSlot* EMVDataControl::slot(int index) { return validIndex(index) ? &tagTable[index - 1] : nullptr; }

const TagSlot* EMVDataControl::slot(int index) const {
  return validIndex(index) ? &tagTable[index - 1] : nullptr;
}

int EMVDataControl::tagCapacity(int index) const { return validIndex(index) ? tagBufferSize_[index - 1] : 0; }

// ---------------------------------------------------------------------------------------------------
// Tag slots

int EMVDataControl::putTagData(int index, const uint8_t* bytes, int length) {
  // The tests below run in a fixed order: the null test guards the lookup in tagBufferSize_, and
  // the negative test comes before the casts to unsigned. A refused call leaves the earlier value
  // in place, so a caller that ignores the result goes on with the old one.
  TagSlot* s = slot(index);
  // The dictionary decides the length under the kernel in force; the buffer's own size is checked as
  // well, so no value can ever be written past its slot.
  if (s == nullptr || length < 0 || (length > 0 && bytes == nullptr) ||
      !checkTLVLength(static_cast<uint32_t>(index), static_cast<uint32_t>(length)) ||
      length > tagBufferSize_[index - 1]) {
    emv_log("putTagData failed, tag:%x, len:%d", index, length);
    return 0;
  }
  // The source may lie inside the slot's own buffer, which memmove allows. Bytes behind the new
  // length keep their old contents.
  if (length > 0) std::memmove(s->value, bytes, static_cast<size_t>(length));
  s->length = static_cast<int16_t>(length);
  return 1;
}

int EMVDataControl::getTagData(int index, uint8_t* dest, int capacity) const {
  const TagSlot* s = slot(index);
  // Absent, empty and too long for dest all give 0, and nothing is copied in part. Use isTagEmpty
  // or isTagSet where the difference matters.
  if (s == nullptr || dest == nullptr || s->length < 1 || s->length > capacity) return 0;
  std::memcpy(dest, s->value, static_cast<size_t>(s->length));
  return s->length;
}

int EMVDataControl::appendTagData(int index, const uint8_t* bytes, int length) {
  TagSlot* s = slot(index);
  if (s == nullptr || length < 0 || (length > 0 && bytes == nullptr)) return 0;
  const int current = s->length > 0 ? s->length : 0;
  // Summed in 64 bits so that a huge length cannot wrap round and pass the checks. The dictionary
  // judges the total, not the piece: 3 bytes behind a 4-byte value are checked as 7.
  const int64_t total = static_cast<int64_t>(current) + length;
  if (total > tagBufferSize_[index - 1] ||
      !checkTLVLength(static_cast<uint32_t>(index), static_cast<uint32_t>(total))) {
    return 0;
  }
  // Appending nothing to an absent tag leaves it absent, whereas putTagData with length 0 makes it
  // present and empty.
  if (length == 0) return 1;
  std::memmove(s->value + current, bytes, static_cast<size_t>(length));
  s->length = static_cast<int16_t>(total);
  return 1;
}

void EMVDataControl::removeTag(int index) {
  // Only the length changes and the bytes stay in the buffer, so code that reads value directly
  // must look at the length first.
  if (TagSlot* s = slot(index)) s->length = -1;
}

int EMVDataControl::isTagPresent(int index) const {
  const TagSlot* s = slot(index);
  return s != nullptr && s->length > 0 ? 1 : 0;
}

int EMVDataControl::isTagEmpty(int index) const {
  const TagSlot* s = slot(index);
  return s != nullptr && s->length == 0 ? 1 : 0;
}

int EMVDataControl::isTagSet(int index) const {
  const TagSlot* s = slot(index);
  return s != nullptr && s->length >= 0 ? 1 : 0;
}

uint16_t EMVDataControl::getTagLength(int index) const {
  const TagSlot* s = slot(index);
  // The -1 of an absent tag becomes 65535, so a plain "greater than 0" test would take an absent
  // tag for a very long one.
  return s == nullptr ? 0xFFFF : static_cast<uint16_t>(s->length);
}

int EMVDataControl::setTagByte(int index, uint8_t byte, int position) {
  TagSlot* s = slot(index);
  // This one comparison also refuses absent and empty values, since position 0 is already not
  // below a length of -1 or 0.
  if (s == nullptr || position < 0 || position >= s->length) return 0;
  s->value[position] = byte;
  return 1;
}

int EMVDataControl::writeTagDataAt(int index, const uint8_t* bytes, int length, int offset) {
  TagSlot* s = slot(index);
  if (s == nullptr || s->length < 1 || length < 0 || offset < 0 || (length > 0 && bytes == nullptr)) return 0;
  // The value is never extended: in a 5-byte value, 2 bytes at offset 3 fit exactly, while at
  // offset 4 they would end at 6 and are refused whole.
  if (static_cast<int64_t>(offset) + length > s->length) return 0;
  if (length > 0) std::memmove(s->value + offset, bytes, static_cast<size_t>(length));
  return 1;
}

int EMVDataControl::modifyTagBits(int index, int operation, int code) {
  // On the payWave and qPBOC quick paths TVR and TSI keep their values.
  const int kernel = kernelID.load();
  // Reports success although nothing is changed, so callers need no special case for these paths.
  // Other tags are still modified here.
  if (pbocProcessPath.load() == QPBOC_PATH && (kernel == K3_VISA || kernel == K7_CUP) &&
      (index == TAG_95 || index == TAG_9B)) {
    return 1;
  }
  TagSlot* s = slot(index);
  if (s == nullptr || code < 0) return 0;
  const int b = bitCodeByte(code);
  // The byte number counts from 0, so a 5-byte value has bytes 0 to 4 and a code that names byte 5
  // is refused.
  if (s->length < 1 || s->length <= b) return 0;
  const uint8_t mask = static_cast<uint8_t>(bitCodeMask(code));
  if (operation == TAG_BITS_CLEAR) {
    s->value[b] = static_cast<uint8_t>(s->value[b] & ~mask);
  } else if (operation == TAG_BITS_SET) {
    s->value[b] = static_cast<uint8_t>(s->value[b] | mask);
  }
  return 1;
}

int EMVDataControl::testTagBits(int index, int code) const {
  const TagSlot* s = slot(index);
  if (s == nullptr || code < 0) return TAG_BITS_ABSENT;
  const int b = bitCodeByte(code);
  if (s->length < 1 || s->length <= b) return TAG_BITS_ABSENT;
  const uint8_t mask = static_cast<uint8_t>(bitCodeMask(code));
  // A mask of several bits needs all of them: with mask C0, a byte of 80 gives
  // TAG_BITS_NOT_ALL_SET.
  return (s->value[b] & mask) == mask ? TAG_BITS_ALL_SET : TAG_BITS_NOT_ALL_SET;
}

int EMVDataControl::testKernelAttr(int code) const {
  // The bound keeps the byte number at 0 or 1, the two bytes kernelAttr has.
  if (code < 0 || code > 0x1FF) return 0;
  const uint8_t mask = static_cast<uint8_t>(bitCodeMask(code));
  return (kernelAttr[bitCodeByte(code)] & mask) == mask ? 1 : 0;
}

int EMVDataControl::storeIccTlv(const uint8_t* tlv, int available) {
  if (tlv == nullptr || available <= 0) return 0;
  // Only the first TLV is taken, however many bytes are available; a caller with a list has to
  // step through it itself.
  TlvCursor cursor(tlv, static_cast<size_t>(available));
  TlvItem item;
  if (cursor.next(&item) != TlvStatus::Ok) return 0;
  uint32_t index = 0;
  if (getTagID(item.tag, &index) != 1) return 0;
  if (checkTLVLength(index, item.length) != 1) return 0;
  // Keeps card data from overwriting values that come from elsewhere, such as the terminal's own.
  // Tags whose source is the issuer are refused here too, although the reset functions clear both
  // kinds.
  if (TLVFORMAT::getTlvformatList()[index - 1].source() != TLV_SOURCE_ICC) return 0;
  return putTagData(static_cast<int>(index), item.value, item.length);
}

void EMVDataControl::resetCardSourcedTags() {
  for (int index = 1; index <= TAG_INDEX_COUNT; ++index) {
    // 9F05 is passed over in both sweeps; initTransactionData removes it by name.
    if (index == TAG_9F05) continue;
    if (isCardOrIssuerSourced(static_cast<uint32_t>(index))) tagTable[index - 1].length = -1;
  }
}

// Between transactions no card data may survive, whichever kernel the last card ran under: a tag is
// cleared when any kernel takes it from the card or the issuer.
void EMVDataControl::clearCardSourcedTagsOfEveryKernel() {
  // Works on the entries' own slots, not on the kernel in force, so the result is the same
  // whichever kernel id is set when it runs.
  const TLVFORMAT* dictionary = TLVFORMAT::getTlvformatList();
  for (int index = 1; index <= TAG_INDEX_COUNT; ++index) {
    if (index == TAG_9F05) continue;
    if (cardOrIssuerSourcedUnderAnyKernel(dictionary[index - 1])) tagTable[index - 1].length = -1;
  }
}

// ---------------------------------------------------------------------------------------------------
// Process status. ProcessInfo is written before ProcessStatus, so a reader that loads the status first
// never pairs a new status with an old code.

void EMVDataControl::setProcessContinue(int step) {
  // Leaves bSeePhoneEnd as it was, unlike the error and complete setters.
  ProcessInfo = static_cast<uint8_t>(step);
  ProcessStatus = PROCESS_STATUS_CONTINUE;
}

void EMVDataControl::setProcessError(int code) {
  ProcessInfo = static_cast<uint8_t>(code);
  ProcessStatus = PROCESS_STATUS_ERROR;
  bSeePhoneEnd = code == ERR_SEE_PHONE ? 1 : 0;
}

void EMVDataControl::setProcessComplete(int result) {
  ProcessInfo = static_cast<uint8_t>(result);
  ProcessStatus = PROCESS_STATUS_COMPLETE;
  bSeePhoneEnd = 0;
}

// ---------------------------------------------------------------------------------------------------
// Transaction values

void EMVDataControl::putAmount(int bcdIndex, int binaryIndex, uint64_t amount) {
  uint8_t bcd[6];
  u64_to_bcd(bcd, sizeof bcd, amount);
  putTagData(bcdIndex, bcd, sizeof bcd);
  if (amount > UINT32_MAX) {
    removeTag(binaryIndex);
    return;
  }
  const uint32_t value = static_cast<uint32_t>(amount);
  uint8_t binary[4];
  uint_to_be_bytes(binary, sizeof binary, &value);
  putTagData(binaryIndex, binary, sizeof binary);
}

void EMVDataControl::setAmountAuthorised(uint64_t amount) { putAmount(TAG_9F02, TAG_81, amount); }

void EMVDataControl::setAmountOther(uint64_t amount) { putAmount(TAG_9F03, TAG_9F04, amount); }

void EMVDataControl::setTransactionType(uint8_t type) { putTagData(TAG_9C, &type, 1); }

// ---------------------------------------------------------------------------------------------------
// Life cycle

void EMVDataControl::initTransactionData() {
  selectedCapk = CapkEntry{};

  TLVFORMAT::KernelId = 0;
  kernelID = 0;
  clearCardSourcedTagsOfEveryKernel();

  staticAuthData.clear();
  issuerPK.clear();
  iccPK.clear();
  iccPKCertLength = 0;
  ddolData.clear();
  gpoAnswer.clear();
  dsdolData.clear();
  issuerRespData.clear();
  // The previous card's PIN key, card log records and relay-resistance answers are its data too.
  iccPinPK.clear();
  cardRecords = CardRecordList{};
  std::memset(deviceRREntropy, 0, sizeof deviceRREntropy);
  std::memset(deviceTransmissionTimeRRRAPDU, 0, sizeof deviceTransmissionTimeRRRAPDU);
  std::memset(minTimeRRA, 0, sizeof minTimeRRA);
  std::memset(maxTimeRRA, 0, sizeof maxTimeRRA);
  bAuthDataErrFlag = 0;
  // The previous card's method must not decide which failure bit this card's refusal sets.
  authMethod = 0;
  ttq[1] = ttq[2] = ttq[3] = 0;
  drlMatched = 0;
  bPinBypassed = 0;
  offlinePinVerified = 0;
  offlinePinTryCounter = 0;
  CardDecision = 0;
  bNeedAdvice = 0;
  bNeedSignature = 0;
  bNeedOnlinePIN = 0;
  bForceOnline = 0;
  bOnlinePinEntered = 0;
  bPinBypassConfirmed = 0;
  bIdCheckResult = 0;
  bTermOnline = 0;
  bOnlineResult = 0;
  bOnlinePinAnswered = 0;
  bEcOnlinePinRequested = 0;
  bAppSelectedFromContactlessAidList = 0;
  bBlackCard = 0;
  bForceAAC = 0;
  bExpired = 0;
  pbocProcessPath = PBOC_PATH;

  static const uint8_t zeros[5] = {};
  putTagData(TAG_9C, zeros, 1);
  putTagData(TAG_95, zeros, 5);
  putTagData(TAG_9B, zeros, 2);
  putTagData(TAG_9F34, zeros, 3);
  putTagData(TAG_DF69, zeros, 1);
  putTagData(TAG_9F7A, zeros, 1);
  putTagData(TAG_9F22, zeros, 1);

  static const int kAbsentTransactionValues[] = {TAG_81,   TAG_9F02, TAG_9F03, TAG_9F04, TAG_9F05,
                                                 TAG_9F5C, TAG_9F6E, TAG_5F2A, TAG_5F36, TAG_9F53,
                                                 TAG_DF31, TAG_9F66, TAG_9F41};
  for (int index : kAbsentTransactionValues) removeTag(index);

  {
    std::lock_guard<std::mutex> lock(dataExchangeLock);
    tagsToReadYet.start = 0;
    tagsToReadYet.length = 0;
    dataNeeded.clear();
    dataToSend.clear();
    tagsToWriteBefGacYetCount = 0;
    tagsToWriteAftGacYet.count = 0;
  }
  c2IdsStatus = 0;
  c2OdaStatus = 0;
  missingPdolData = 0;
  bDataNeededSent = 0;
  bDataToSendSent = 0;
  bWaitingPTFWF = 0;
  dpasSelected = 0;
  floorLimitExceeded = 0;
  unpredictableNumberLength = 1;

  initOutcomeDefaults();

  static const uint8_t one = 0x01;
  putTagData(TAG_9F7E, &one, 1);

  static const int kAbsentPayPassValues[] = {TAG_DF60,   TAG_DF61,   TAG_DF62,   TAG_DF63,   TAG_DF8101,
                                             TAG_DF8102, TAG_DF8104, TAG_DF8105, TAG_DF8108, TAG_DF8109,
                                             TAG_DF810D, TAG_DF8110, TAG_DF8112, TAG_DF812A, TAG_DF812B,
                                             TAG_FF8101, TAG_FF8102, TAG_FF8103};
  for (int index : kAbsentPayPassValues) removeTag(index);
  for (const auto& [index, configured] : {std::make_pair(TAG_DF8104, &balanceReadBeforeConfig),
                                          std::make_pair(TAG_DF8105, &balanceReadAfterConfig)}) {
    if (configured->length >= 0) putTagData(index, configured->value, configured->length);
  }
  putTagData(TAG_DF810B, zeros, 1);
  putTagData(TAG_DF810E, zeros, 1);
  putTagData(TAG_DF810F, zeros, 1);
  static const uint8_t messageHoldTime[3] = {0x00, 0x00, 0x13};
  putTagData(TAG_DF812D, messageHoldTime, 3);

  tornEntry = TornTransaction_Stru{};

  ProcessInfo = EMV_START;
  ProcessStatus = PROCESS_STATUS_CONTINUE;

  termParams = termParamsConfig;
  std::memset(qpbocErrorCode, 0, sizeof qpbocErrorCode);

  // Unpredictable number: the secure module, else the operating system's generator, and as the last
  // resort the seeded generator: weaker, but never the constant an absent 9F37 would put in a DOL.
  uint8_t un[4] = {};
  const int ret = hsmGetRandom(un, sizeof un);
  emv_log("hsm_get_random_number, ret=%d", ret);
  if (ret < 0 && !kernelEnvironment().osRandom(un, sizeof un)) {
    emv_log("unpredictable number from the seeded generator");
    random_fill4(un, 0);
  }
  putTagData(TAG_9F37, un, sizeof un);
}

void EMVDataControl::initOutcomeDefaults() {
  // Outcome END APPLICATION, no error, message 1C with the working message hold time.
  static const uint8_t outcome[8] = {0x40, 0xF0, 0xF0, 0xF0, 0x10, 0xF0, 0xFF, 0x00};
  static const uint8_t errorIndication[6] = {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
  uint8_t uiRequest[22] = {};
  // Byte 0 is the message, byte 1 the status and bytes 2 to 4 the hold time; the other 17 bytes
  // stay zero.
  uiRequest[0] = 0x1C;
  uiRequest[1] = 0x00;
  std::memcpy(uiRequest + 2, termParams.messageHoldTime, sizeof termParams.messageHoldTime);
  putTagData(TAG_DF8129, outcome, sizeof outcome);
  putTagData(TAG_DF8115, errorIndication, sizeof errorIndication);
  putTagData(TAG_DF8116, uiRequest, sizeof uiRequest);
}

int EMVDataControl::hsmGetRandom(uint8_t* buffer, int length) {
  if (buffer == nullptr || length < 0) return -1;
  const int handle = hsm_open();
  if (handle < 0) return -1;
  // The result is kept until the module is closed, so the handle is released after a failed read
  // as well.
  const int ret = hsm_get_random_number(buffer, length);
  hsm_close(handle);
  return ret;
}
