#include "store/DolData.h"

#include <cstring>

#include "common/KernelLog.h"
#include "sha1.h"
#include "store/BerTlv.h"
#include "store/ByteCompare.h"
#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"

namespace {

constexpr int kTcHashTag = 0x98;
constexpr int kUnpredictableNumberTag = 0x9F37;
// Values are read through a buffer of this size; a longer value counts as absent.
constexpr int kValueBufferSize = 300;

// One DOL entry: a tag and ONE length byte (a DOL has no long length form).
struct DolEntry {
  int tag;
  uint8_t length;
  bool last;  // its length byte is the DOL's last byte
};

// Reads the entry at *pos inside the DOL; false at the end or when the entry is cut short.
bool nextDolEntry(const uint8_t* dol, unsigned dolLength, unsigned* pos, DolEntry* entry) {
  if (*pos >= dolLength) return false;
  uint8_t tagBytes[3];
  uint8_t tagCount = 0;
  if (readTlvTag(dol + *pos, dolLength - *pos, tagBytes, &tagCount) != TlvFieldStatus::Ok) {
    return false;
  }
  if (dolLength - *pos <= tagCount) return false;  // no length byte
  entry->tag = tagBytesToInt(tagBytes, tagCount);
  entry->length = dol[*pos + tagCount];
  *pos += tagCount + 1u;
  entry->last = *pos == dolLength;
  return true;
}

int formatOf(uint32_t index) {
  return TLVFORMAT::getTlvformatList()[index - 1].attr() &
         (TLV_FORMAT_N | TLV_FORMAT_B | TLV_FORMAT_CN | TLV_FORMAT_AN | TLV_FORMAT_ANS);
}

// The value of a known tag, or 0 bytes when it is unknown, absent or too long to read.
int readValue(EMVDataControl* data, int tag, uint8_t* value, uint32_t* indexOut) {
  uint32_t index = 0;
  if (getTagID(tag, &index) == 0) return -1;
  *indexOut = index;
  return data->getTagData(static_cast<int>(index), value, kValueBufferSize);
}

// Writes the value of one normal entry into out[0 .. L).
void fitValue(EMVDataControl* data, int tag, uint8_t length, uint8_t* out) {
  std::memset(out, 0, length);
  uint8_t value[kValueBufferSize];
  uint32_t index = 0;
  const int v = readValue(data, tag, value, &index);
  if (v < 0) return;  // unknown to the dictionary under the kernel in force: zeros
  const int format = formatOf(index);
  if (v == 0) return;  // absent or empty: zeros, also for cn
  if (format == TLV_FORMAT_CN) std::memset(out, 0xFF, length);
  if (v < length) {
    if (format == TLV_FORMAT_N) {
      std::memcpy(out + (length - v), value, static_cast<size_t>(v));
    } else {
      std::memcpy(out, value, static_cast<size_t>(v));
    }
  } else if (format == TLV_FORMAT_N) {
    std::memcpy(out, value + (v - length), length);  // the least significant digits
  } else {
    std::memcpy(out, value, length);
  }
}

int buildDolData(EMVDataControl* data, const uint8_t* dol, unsigned dolLength, uint8_t* out,
                 uint16_t* outLength, int lastEntryUnpadded, unsigned capacity, bool insideTdol);

// The TC hash value (EMV 4.3 Book 3, 9.2.2): SHA-1 of the TDOL related data.
void tcHashValue(EMVDataControl* data, int lastEntryUnpadded, uint8_t digest[SHA1_DIGEST_SIZE]) {
  uint8_t tdol[256];
  int tdolLength = data->getTagData(TAG_97, tdol, sizeof(tdol));
  if (tdolLength <= 0) {
    const TerminalParams& params = data->termParams;
    tdolLength = params.defaultTdolLength <= sizeof(params.defaultTdol) ? params.defaultTdolLength : 0;
    if (tdolLength > 0) std::memcpy(tdol, params.defaultTdol, static_cast<size_t>(tdolLength));
  }
  uint8_t tdolData[kValueBufferSize];
  std::memset(tdolData, 0, sizeof(tdolData));
  uint16_t tdolDataLength = 0;
  if (tdolLength > 0) {
    buildDolData(data, tdol, static_cast<unsigned>(tdolLength), tdolData, &tdolDataLength,
                 lastEntryUnpadded, DOL_DATA_MAX, true);
  }
  sha1Digest(tdolData, tdolDataLength, digest);
}

int buildDolData(EMVDataControl* data, const uint8_t* dol, unsigned dolLength, uint8_t* out,
                 uint16_t* outLength, int lastEntryUnpadded, unsigned capacity, bool insideTdol) {
  if (capacity > DOL_DATA_MAX) capacity = DOL_DATA_MAX;
  const uint8_t hashTag = kTcHashTag;
  if (dol != nullptr && find_bytes(dol, 0, static_cast<int>(dolLength), &hashTag, 1) == 1 &&
      data->isTagPresent(TAG_97) == 0 && data->termParams.defaultTdolLength != 0) {
    data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_DEFAULT_TDOL_USED);
  }

  unsigned total = 0;
  unsigned pos = 0;
  DolEntry entry;
  while (dol != nullptr && nextDolEntry(dol, dolLength, &pos, &entry)) {
    if (entry.tag == kUnpredictableNumberTag) {
      emv_log("In DOL 9F37 length is %d", entry.length);
      data->unpredictableNumberLength = entry.length;
    }
    if (entry.tag == kTcHashTag) {
      if (total + SHA1_DIGEST_SIZE > capacity) {
        *outLength = 0;
        return 0;
      }
      if (insideTdol) {
        // A TDOL naming the hash itself: its place stays zero rather than depending on itself.
        std::memset(out + total, 0, SHA1_DIGEST_SIZE);
      } else {
        tcHashValue(data, lastEntryUnpadded, out + total);
      }
      total += SHA1_DIGEST_SIZE;
      continue;
    }
    if (total + entry.length > capacity) {
      *outLength = 0;
      return 0;
    }
    if (lastEntryUnpadded != 0 && entry.last) {
      uint8_t value[kValueBufferSize];
      uint32_t index = 0;
      const int v = readValue(data, entry.tag, value, &index);
      if (v > 0) {
        const unsigned n = static_cast<unsigned>(v) < entry.length ? static_cast<unsigned>(v) : entry.length;
        std::memcpy(out + total, value, n);
        total += n;
      }
      continue;
    }
    fitValue(data, entry.tag, entry.length, out + total);
    total += entry.length;
    emv_log("in getDOLData, i = %d, Tag:%04x", total, entry.tag);
  }
  *outLength = static_cast<uint16_t>(total);
  return 1;
}

}  // namespace

int getDOLData(EMVDataControl* data, const uint8_t* dol, unsigned dolLength, uint8_t* out,
               uint16_t* outLength, int lastEntryUnpadded, unsigned capacity) {
  return buildDolData(data, dol, dolLength, out, outLength, lastEntryUnpadded, capacity, false);
}

int sumDolLengths(EMVDataControl* /*data*/, const uint8_t* dol, unsigned dolLength) {
  int sum = 0;
  unsigned pos = 0;
  while (dol != nullptr && pos < dolLength) {
    uint8_t tagBytes[3];
    uint8_t tagCount = 0;
    if (readTlvTag(dol + pos, dolLength - pos, tagBytes, &tagCount) != TlvFieldStatus::Ok) break;
    pos += tagCount;
    uint8_t lengthCount = 0;
    uint16_t length = 0;
    if (readTlvLength(dol + pos, dolLength - pos, &lengthCount, &length) != TlvFieldStatus::Ok) break;
    pos += lengthCount;
    sum += length;
  }
  return sum;
}

void sha1Digest(const uint8_t* data, int length, uint8_t digest[SHA1_DIGEST_SIZE]) {
  static const uint8_t kEmpty[1] = {0};
  const size_t n = length > 0 && data != nullptr ? static_cast<size_t>(length) : 0;
  const uint8_t* bytes = n > 0 ? data : kEmpty;
  const size_t whole = n - n % 64;
  sha1_context context;
  sha1_init(&context);
  sha1_update_blocks(&context, bytes, whole);
  sha1_finish_tail(&context, bytes + whole, n - whole, digest);
}

void makeUnpredictableNumberNumeric(EMVDataControl* data) {
  uint8_t un[4] = {0, 0, 0, 0};
  const uint16_t length = data->getTagLength(TAG_9F37);
  if (length >= 1 && length <= 4) data->getTagData(TAG_9F37, un, length);
  for (uint8_t& b : un) {
    uint8_t high = static_cast<uint8_t>(b >> 4);
    uint8_t low = static_cast<uint8_t>(b & 0x0F);
    if (high > 9) high = static_cast<uint8_t>(18 - high);
    if (low > 9) low = static_cast<uint8_t>(18 - low);
    b = static_cast<uint8_t>((high << 4) | low);
  }
  data->putTagData(TAG_9F37, un, 4);
}
