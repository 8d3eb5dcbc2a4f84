/*
 * Moves an interrupted transaction between the data store and a fixed-size record.
 * c2CreateTornTransaction fills d->tornEntry from the store, restoreFromTornEntry writes the same
 * fields back, and c2SaveTornEntry turns a record into the TLV bytes of FF8101 and wipes it.
 * Optional fields carry a presence flag or a length that tells the readers whether the value was
 * there. A field added to the first function has to be added to the second to survive the round
 * trip.
 */
#include "steps/paypass/PayPassTornRecord.h"

#include <cstring>

#include "common/KernelLog.h"
#include "store/EMVDataControl.h"

namespace {

// The largest FF8101 this record can give is 922 bytes; the tag holds 1,024.
constexpr int kTornRecordTlvMax = 1024;
constexpr uint8_t kPdolDataTag = 0x83;

// Copies a tag's value into a field of capacity bytes when its length is within [minimum, capacity];
// its length, else 0 (the field untouched).
int copyTag(const EMVDataControl* data, int index, uint8_t* field, int minimum, int capacity) {
  if (!data->isTagPresent(index)) return 0;
  const int length = data->getTagLength(index);
  // A length outside the range counts as absent, so a value is never cut to fit. A shorter one
  // fills the front of the field, and the rest keeps the zeros c2CreateTornTransaction put there.
  if (length < minimum || length > capacity) return 0;
  return data->getTagData(index, field, capacity);
}

// Takes the capacity from the array itself, so it cannot drift from the field's declaration.
// Single-byte fields are not arrays and go through the overload above with 1, 1.
template <size_t N>
int copyTag(const EMVDataControl* data, int index, uint8_t (&field)[N], int minimum = 1) {
  return copyTag(data, index, field, minimum, static_cast<int>(N));
}

// A byte buffer of the store copied into a record field of 255 bytes with its length byte; a
// buffer that does not fit leaves the field empty.
template <size_t N>
uint8_t copyBuffer(const ByteBuffer<256>& buffer, uint8_t (&field)[N]) {
  const size_t n = buffer.size();
  if (n > N) return 0;
  if (n > 0) std::memcpy(field, buffer.data, n);
  return static_cast<uint8_t>(n);
}

// Big-endian, as restoreFromTornEntry reads it back: 300 in 4 bytes is 00 00 01 2C.
void putBytes(uint8_t* out, int value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

// Appends tag, length (81 and one byte from 128 on) and value when they fit.
class TlvWriter {
 public:
  TlvWriter(uint8_t* out, int capacity) : out_(out), capacity_(capacity) {}
  void add(uint32_t tag, const uint8_t* value, int length) {
    uint8_t head[6];
    int n = 0;
    if (tag > 0xFFFF) head[n++] = static_cast<uint8_t>(tag >> 16);
    if (tag > 0xFF) head[n++] = static_cast<uint8_t>(tag >> 8);
    head[n++] = static_cast<uint8_t>(tag);
    if (length >= 0x80) head[n++] = 0x81;
    head[n++] = static_cast<uint8_t>(length);
    // An object that does not fit, or is longer than 255 bytes, is left out whole and used_ stays,
    // so the buffer holds complete objects. DF8107 with 200 bytes takes DF 81 07 81 C8 and the
    // value, 205 bytes.
    if (length < 0 || length > 0xFF || n + length > capacity_ - used_) return;
    std::memcpy(out_ + used_, head, static_cast<size_t>(n));
    if (length > 0) std::memcpy(out_ + used_ + n, value, static_cast<size_t>(length));
    used_ += n + length;
  }
  int used() const { return used_; }

 private:
  uint8_t* out_;
  int capacity_;
  int used_ = 0;
};

}  // namespace

void c2CreateTornTransaction(EMVDataControl* d) {
  TornTransaction_Stru& e = d->tornEntry;
  // Starting from zeros means an object the store does not have leaves its flag or length at 0,
  // and nothing of an earlier entry remains.
  std::memset(&e, 0, sizeof e);
  e.exitFalg = 1;
  copyTag(d, TAG_9F02, e.amountAuthorised);
  e.amountOtherPresent = copyTag(d, TAG_9F03, e.amountOther) > 0 ? 1 : 0;
  e.panLength = static_cast<uint8_t>(copyTag(d, TAG_PAN, e.pan));
  e.panSequenceNumberPresent = copyTag(d, TAG_5F34, &e.panSequenceNumber, 1, 1) == 1 ? 1 : 0;
  // Stored as 6 and not as the copied length, because c2SaveTornEntry writes DF8104 when it finds
  // exactly 6.
  e.balanceBeforeGacLength = copyTag(d, TAG_DF8104, e.balanceBeforeGac) > 0 ? 6 : 0;
  e.cdol1DataLength = copyBuffer(d->cdol1Data, e.cdol1Data);
  copyTag(d, TAG_9F34, e.cvmResults);
  e.drdolDataLength = copyBuffer(d->drdolData, e.drdolData);
  log_hex("DRDOLData: ", e.drdolData, e.drdolDataLength);
  // 9F7D is kept when status bit 0x80 is set; otherwise its length stays 0 and both readers pass
  // over it.
  if ((d->c2IdsStatus & 0x80) != 0) e.dsSummary1Length = static_cast<uint8_t>(copyTag(d, TAG_9F7D, e.dsSummary1));
  e.idsStatus = d->c2IdsStatus;
  e.ifdSerialNumberLength = static_cast<uint8_t>(copyTag(d, TAG_9F1E, e.ifdSerialNumber));

  // The PDOL related data are kept as the 83 template GET PROCESSING OPTIONS carried.
  const size_t pdol = d->pPDOLData.size();
  // A length from 128 on needs the extra 81 byte: 200 bytes become 83 81 C8 and the data, 203 in
  // all. If the template is larger than the field, its length stays 0 and nothing is kept.
  const size_t head = pdol >= 0x80 ? 3 : 2;
  if (head + pdol <= sizeof e.pDOLRelatedData) {
    uint8_t* w = e.pDOLRelatedData;
    *w++ = kPdolDataTag;
    if (pdol >= 0x80) *w++ = 0x81;
    *w++ = static_cast<uint8_t>(pdol);
    if (pdol > 0) std::memcpy(w, d->pPDOLData.data, pdol);
    e.pDOLRelatedDataLength = static_cast<uint8_t>(head + pdol);
  }
  log_hex("c2CreateTornTransaction, pDOLRelatedData: ", e.pDOLRelatedData, e.pDOLRelatedDataLength);

  e.RefControlParameter = d->RefControlParameter;
  copyTag(d, TAG_9F33, e.terminalCapabilities);
  copyTag(d, TAG_9F1A, e.terminalCountryCode);
  copyTag(d, TAG_9F35, &e.terminalType, 1, 1);
  copyTag(d, TAG_95, e.tvr);
  e.transCategoryCodePresent = copyTag(d, TAG_9F53, &e.transCategoryCode, 1, 1) == 1 ? 1 : 0;
  e.transCurrencyCodePresent = copyTag(d, TAG_5F2A, e.transCurrencyCode) > 0 ? 1 : 0;
  copyTag(d, TAG_9A, e.transDate);
  copyTag(d, TAG_9F21, e.transTime);
  copyTag(d, TAG_9C, &e.transType, 1, 1);
  copyTag(d, TAG_9F37, e.unpredictableNumber);
  std::memcpy(e.terminalRREntropy, d->terminalRREntropy, sizeof e.terminalRREntropy);
  std::memcpy(e.deviceRREntropy, d->deviceRREntropy, sizeof e.deviceRREntropy);
  std::memcpy(e.minTimeRRA, d->minTimeRRA, sizeof e.minTimeRRA);
  std::memcpy(e.maxTimeRRA, d->maxTimeRRA, sizeof e.maxTimeRRA);
  std::memcpy(e.deviceTransmissionTimeRRRAPDU, d->deviceTransmissionTimeRRRAPDU,
              sizeof e.deviceTransmissionTimeRRRAPDU);
  putBytes(e.measuredRRPTime, d->measuredRRPTime, 4);
  e.c2RrRetryCount = d->c2RrRetryCount;
}

// Expects d->tornEntry to be filled. Flagged fields that are absent leave the store's current
// value alone, while fields without a flag, such as 9F02 or 95, are written even when they are all
// zero.
void restoreFromTornEntry(EMVDataControl* d) {
  const TornTransaction_Stru& e = d->tornEntry;
  d->putTagData(TAG_9F02, e.amountAuthorised, sizeof e.amountAuthorised);
  if (e.amountOtherPresent == 1) d->putTagData(TAG_9F03, e.amountOther, sizeof e.amountOther);
  // The length byte is checked against the field before it is used as a copy length.
  if (e.panLength != 0 && e.panLength <= sizeof e.pan) d->putTagData(TAG_PAN, e.pan, e.panLength);
  if (e.panSequenceNumberPresent == 1) d->putTagData(TAG_5F34, &e.panSequenceNumber, 1);
  if (e.balanceBeforeGacLength != 0) d->putTagData(TAG_DF8104, e.balanceBeforeGac, sizeof e.balanceBeforeGac);
  d->cdol1Data.assign(e.cdol1Data, e.cdol1DataLength);
  d->putTagData(TAG_9F34, e.cvmResults, sizeof e.cvmResults);
  d->drdolData.assign(e.drdolData, e.drdolDataLength);
  log_hex("DRDOLData: ", d->drdolData.data, static_cast<int>(d->drdolData.size()));
  if (e.dsSummary1Length != 0 && e.dsSummary1Length <= sizeof e.dsSummary1) {
    d->putTagData(TAG_9F7D, e.dsSummary1, e.dsSummary1Length);
  }
  d->c2IdsStatus = e.idsStatus;
  if (e.ifdSerialNumberLength != 0 && e.ifdSerialNumberLength <= sizeof e.ifdSerialNumber) {
    d->putTagData(TAG_9F1E, e.ifdSerialNumber, e.ifdSerialNumberLength);
  }

  // Unwrap the 83 template; a wrapper that does not read whole leaves no PDOL data.
  d->pPDOLData.clear();
  const uint8_t* w = e.pDOLRelatedData;
  const int total = e.pDOLRelatedDataLength;
  if (total >= 2 && w[0] == kPdolDataTag) {
    int head = 2;
    int length = w[1];
    // 83 81 C8 gives head 3 and length 200, while 83 20 gives head 2 and length 32. -1 marks a
    // missing length byte or a form above 81, which c2CreateTornTransaction does not write, and
    // fails the test below.
    if (w[1] == 0x81) {
      head = 3;
      length = total >= 3 ? w[2] : -1;
    } else if (w[1] > 0x81) {
      length = -1;
    }
    if (length >= 0 && head + length <= total) d->pPDOLData.assign(w + head, static_cast<size_t>(length));
  }

  d->RefControlParameter = e.RefControlParameter;
  d->putTagData(TAG_9F33, e.terminalCapabilities, sizeof e.terminalCapabilities);
  d->putTagData(TAG_9F1A, e.terminalCountryCode, sizeof e.terminalCountryCode);
  d->putTagData(TAG_9F35, &e.terminalType, 1);
  d->putTagData(TAG_95, e.tvr, sizeof e.tvr);
  if (e.transCategoryCodePresent == 1) d->putTagData(TAG_9F53, &e.transCategoryCode, 1);
  if (e.transCurrencyCodePresent == 1) d->putTagData(TAG_5F2A, e.transCurrencyCode, sizeof e.transCurrencyCode);
  d->putTagData(TAG_9A, e.transDate, sizeof e.transDate);
  d->putTagData(TAG_9F21, e.transTime, sizeof e.transTime);
  d->putTagData(TAG_9C, &e.transType, 1);
  d->putTagData(TAG_9F37, e.unpredictableNumber, sizeof e.unpredictableNumber);
  std::memcpy(d->terminalRREntropy, e.terminalRREntropy, sizeof e.terminalRREntropy);
  std::memcpy(d->deviceRREntropy, e.deviceRREntropy, sizeof e.deviceRREntropy);
  std::memcpy(d->minTimeRRA, e.minTimeRRA, sizeof e.minTimeRRA);
  std::memcpy(d->maxTimeRRA, e.maxTimeRRA, sizeof e.maxTimeRRA);
  std::memcpy(d->deviceTransmissionTimeRRRAPDU, e.deviceTransmissionTimeRRRAPDU,
              sizeof e.deviceTransmissionTimeRRRAPDU);
  uint32_t measured = 0;
  // Collected unsigned, so the shifts are well defined, and turned back into a signed value at the
  // end: 00 00 01 2C gives 300.
  for (uint8_t b : e.measuredRRPTime) measured = (measured << 8) | b;
  d->measuredRRPTime = static_cast<int32_t>(measured);
  d->c2RrRetryCount = e.c2RrRetryCount;
}

// Stores the value of FF8101 without its own tag and length, then zeroes the caller's record. A
// caller that still needs the record has to pass a copy. Null does nothing.
void c2SaveTornEntry(EMVDataControl* d, TornTransaction_Stru* record) {
  if (record == nullptr) return;
  const TornTransaction_Stru& r = *record;
  uint8_t out[kTornRecordTlvMax];
  TlvWriter w(out, sizeof out);
  // Objects without a flag are written even as zeros; the others depend on their flag or length.
  w.add(0x9F02, r.amountAuthorised, 6);
  if (r.amountOtherPresent == 1) w.add(0x9F03, r.amountOther, 6);
  if (r.panLength != 0 && r.panLength <= sizeof r.pan) w.add(0x5A, r.pan, r.panLength);
  if (r.panSequenceNumberPresent == 1) w.add(0x5F34, &r.panSequenceNumber, 1);
  if (r.balanceBeforeGacLength == 6) w.add(0xDF8104, r.balanceBeforeGac, 6);
  if (r.cdol1DataLength != 0) w.add(0xDF8107, r.cdol1Data, r.cdol1DataLength);
  w.add(0x9F34, r.cvmResults, 3);
  if (r.drdolDataLength != 0) w.add(0xDF8113, r.drdolData, r.drdolDataLength);
  if (r.dsSummary1Length != 0 && r.dsSummary1Length <= sizeof r.dsSummary1) {
    w.add(0x9F7D, r.dsSummary1, r.dsSummary1Length);
  }
  w.add(0xDF8128, &r.idsStatus, 1);
  if (r.ifdSerialNumberLength != 0 && r.ifdSerialNumberLength <= sizeof r.ifdSerialNumber) {
    w.add(0x9F1E, r.ifdSerialNumber, r.ifdSerialNumberLength);
  }
  if (r.pDOLRelatedDataLength != 0) {
    log_hex("c2SaveTornEntry, pDOLRelatedData: ", r.pDOLRelatedData, r.pDOLRelatedDataLength);
    w.add(0xDF8111, r.pDOLRelatedData, r.pDOLRelatedDataLength);
  }
  w.add(0xDF8114, &r.RefControlParameter, 1);
  w.add(0x9F33, r.terminalCapabilities, 3);
  w.add(0x9F1A, r.terminalCountryCode, 2);
  w.add(0x9F35, &r.terminalType, 1);
  w.add(0x95, r.tvr, 5);
  if (r.transCategoryCodePresent == 1) w.add(0x9F53, &r.transCategoryCode, 1);
  if (r.transCurrencyCodePresent == 1) w.add(0x5F2A, r.transCurrencyCode, 2);
  w.add(0x9A, r.transDate, 3);
  w.add(0x9F21, r.transTime, 3);
  w.add(0x9C, &r.transType, 1);
  w.add(0x9F37, r.unpredictableNumber, 4);
  d->putTagData(TAG_FF8101, out, w.used());
  emv_log("Torn Record Length is: %d", w.used());
  // Has to follow the last read of r, which is a reference to this same memory.
  std::memset(record, 0, sizeof *record);
}
