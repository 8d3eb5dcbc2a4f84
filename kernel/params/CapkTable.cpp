/*
 * Fills the authority key table in EMVDataControl, one key per call. addCapk builds the key in a
 * local CapkEntry: nextParamItem cuts the string into elements, storeItem puts each value into its
 * field, and checkSumInput lays out the bytes for the SHA-1 comparison. The table is written only
 * once all of this has succeeded, so a refused key leaves both the records and capk_num as they
 * were. addCapk only appends and does not look for a record with the same RID and index.
 */
#include "params/CapkTable.h"

#include <cstring>

#include "common/KernelLog.h"
#include "params/ParamTlv.h"
#include "store/Conversions.h"
#include "store/DolData.h"
#include "store/EMVDataControl.h"

namespace {

constexpr int kModulusTag = 0xDF02;

enum class ItemResult { Done, TooLong };

ItemResult storeItem(CapkEntry& key, const ParamItem& item, bool* checkSumSupplied) {
  switch (item.tag) {
    case 0x9F06:
      if (static_cast<size_t>(item.length) > sizeof(key.rid)) return ItemResult::TooLong;
      if (item.length > 0) std::memcpy(key.rid, item.value, static_cast<size_t>(item.length));
      return ItemResult::Done;
    case 0x9F22:
      // An empty value leaves the field as it was, and bytes after the first are ignored.
      if (item.length >= 1) key.capki = item.value[0];
      return ItemResult::Done;
    case 0xDF06:
      if (item.length >= 1) key.hashInd = item.value[0];
      return ItemResult::Done;
    case 0xDF07:
      if (item.length >= 1) key.pkAlgInd = item.value[0];
      return ItemResult::Done;
    case kModulusTag:
      if (static_cast<size_t>(item.length) > sizeof(key.modulus)) return ItemResult::TooLong;
      // The length is kept because a modulus may be shorter than its field; checkSumInput hashes
      // just these bytes, not the zeros behind them.
      key.modullength = static_cast<uint32_t>(item.length);
      if (item.length > 0) std::memcpy(key.modulus, item.value, static_cast<size_t>(item.length));
      return ItemResult::Done;
    case 0xDF04:
      if (static_cast<size_t>(item.length) > sizeof(key.exponent)) return ItemResult::TooLong;
      key.exponentLength = static_cast<uint8_t>(item.length);
      if (item.length > 0) std::memcpy(key.exponent, item.value, static_cast<size_t>(item.length));
      return ItemResult::Done;
    case 0xDF03:
      // A shorter value is kept zero-padded and then fails the check.
      if (static_cast<size_t>(item.length) > sizeof(key.checkSum)) return ItemResult::TooLong;
      // Clearing first keeps the tail of an earlier, longer DF03 in the same string from surviving
      // behind a shorter one.
      std::memset(key.checkSum, 0, sizeof(key.checkSum));
      if (item.length > 0) std::memcpy(key.checkSum, item.value, static_cast<size_t>(item.length));
      *checkSumSupplied = true;
      return ItemResult::Done;
    case 0xDF05:
      std::memset(key.expiryDate, 0, sizeof(key.expiryDate));
      // Eight bytes are stored as they come, four bytes go through nibbles_to_hex to fill the
      // eight characters, and any other length leaves the date zeroed.
      if (item.length == 8) {
        std::memcpy(key.expiryDate, item.value, 8);
      } else if (item.length == 4) {
        nibbles_to_hex(reinterpret_cast<char*>(key.expiryDate), item.value, 8);
      }
      return ItemResult::Done;
    default:
      emv_log("invalid tag: %x,%x", item.tagBytes[0], item.secondByte);
      return ItemResult::Done;
  }
}

// RID || key index || modulus || exponent, the input of the key's check value.
int checkSumInput(const CapkEntry& key, uint8_t* out) {
  // A 128-byte modulus and a 1-byte exponent give 5 + 1 + 128 + 1 = 135 bytes. No limit is checked
  // here, so the caller's buffer must have room for the full-size fields.
  int n = 0;
  std::memcpy(out + n, key.rid, sizeof(key.rid));
  n += static_cast<int>(sizeof(key.rid));
  out[n++] = key.capki;
  std::memcpy(out + n, key.modulus, key.modullength);
  n += static_cast<int>(key.modullength);
  std::memcpy(out + n, key.exponent, key.exponentLength);
  n += key.exponentLength;
  return n;
}

}  // namespace

void clearCapkTable(EMVDataControl* data) {
  data->capk_num = 0;
  std::memset(data->pCAPKContainer, 0, sizeof(data->pCAPKContainer));
}

int addCapk(EMVDataControl* data, const uint8_t* tlv, int length) {
  emv_log("CAPKPARAM_Add ver2,dataLength = %d", length);
  if (data->capk_num >= CAPK_TABLE_SIZE) return -1;

  CapkEntry key;
  // Fields that the string omits stay zero, and a zero length makes checkSumInput add nothing for
  // them.
  std::memset(&key, 0, sizeof(key));
  bool checkSumSupplied = false;
  int pos = 0;
  ParamItem item;
  for (;;) {
    const ParamItemStatus status = nextParamItem(tlv, length, &pos, &item, kModulusTag);
    if (status == ParamItemStatus::End) break;
    if (status == ParamItemStatus::Truncated) {
      emv_log("capk element at %d runs past the end (%d bytes)", pos, length);
      return -1;
    }
    if (storeItem(key, item, &checkSumSupplied) == ItemResult::TooLong) {
      emv_log("capk tag %x: %d bytes do not fit", item.tag, item.length);
      return -1;
    }
  }

  if (checkSumSupplied) {
    // Room for the longest input: 5 + 1 + 248 + 3 = 257 bytes.
    uint8_t input[sizeof(key.rid) + 1 + sizeof(key.modulus) + sizeof(key.exponent)];
    const int inputLength = checkSumInput(key, input);
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1Digest(input, inputLength, digest);
    if (std::memcmp(digest, key.checkSum, sizeof(digest)) != 0) {
      emv_log("checkSum is not OK");
      log_hex("capk data", input, inputLength);
      log_hex("correct hash", digest, sizeof(digest));
      log_hex("Your hash", key.checkSum, sizeof(key.checkSum));
      return -2;
    }
  }
  // capk_num is the index of the first free record; the check at the top keeps it inside the
  // table.
  data->pCAPKContainer[data->capk_num] = key;
  data->capk_num = static_cast<uint8_t>(data->capk_num + 1);
  emv_log("finish emv_capkparam_add");
  return 0;
}
