// Tag access: one data object or a list of them, read or written by tag number.
#include "api/KernelApi.h"
#include "api/KernelStartup.h"
#include "api/OfflinePinKeySetting.h"
#include "api/TagListCodec.h"
#include "control/EMVProcessControl.h"

namespace {

// Tags have up to three bytes (DF8129, FF8101); lengths and capacities are 16-bit.
int tagNumber(int tag) { return tag & 0xFFFFFF; }
int low16(int value) { return value & 0xFFFF; }

}  // namespace

int emv_is_tag_present(int tag) { return kernelProcessControl().isTagPresentById(tagNumber(tag)); }

int emv_get_tag_data(int tag, uint8_t* destination, int capacity) {
  if (destination == nullptr) return -1;
  return kernelProcessControl().getTagDataById(tagNumber(tag), destination, low16(capacity));
}

int emv_get_tag_list_data(const int* tags, int count, uint8_t* destination, int capacity) {
  return encodeTagList(emvData, tags, count, destination, capacity);
}

int emv_set_tag_data(int tag, const uint8_t* data, int length) {
  // The PIN pad's key set is a setting, not a data object: it never reaches the store. Its length
  // is taken as given, not cut to 16 bits.
  if (tagNumber(tag) == kTagOfflinePinKeySet) {
    if (data == nullptr && length > 0) return -1;
    return setOfflinePinKeySetting(data, length) == 0 ? length : -1;
  }
  length = low16(length);
  if (data == nullptr && length > 0) return -1;
  return kernelProcessControl().setTagDataById(tagNumber(tag), data, length);
}

int emv_set_tag_data_kid(int tag, const uint8_t* data, int length, int kernelId) {
  length = low16(length);
  if (data == nullptr && length > 0) return -1;
  return kernelProcessControl().setTagDataKidById(tagNumber(tag), data, length, kernelId & 0xFF);
}

int emv_set_tag_list_data(const uint8_t* tlv, int length) { return storeTagList(emvData, tlv, length); }
