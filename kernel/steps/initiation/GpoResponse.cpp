// The checks of a GET PROCESSING OPTIONS response (EMV 4.3 Book 3, 6.5.8.4 and 10.1).

#include <cstring>

#include "common/KernelLog.h"
#include "steps/initiation/InitialApplication.h"
#include "steps/shared/RecordTlvWalk.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TLVFORMAT.h"

namespace {

constexpr uint8_t kZipAfl[4] = {0x08, 0x01, 0x01, 0x00};
constexpr int kTag9F79 = 0x9F79;
constexpr int kTag9F7E = 0x9F7E;

// The length of a tag's value, -1 when absent.
int valueLength(const EMVDataControl* data, int index) {
  return data->isTagSet(index) ? static_cast<int>(data->getTagLength(index)) : -1;
}

bool hasValue(const EMVDataControl* data, int index, const uint8_t* expected, int length) {
  uint8_t value[16];
  return data->getTagData(index, value, sizeof value) == length && std::memcmp(value, expected, length) == 0;
}

int checkFormat1(EMVDataControl* data, const uint8_t* response, int length) {
  uint8_t count = 0;
  uint16_t valueLength = 0;
  if (readTlvLength(response + 1, static_cast<size_t>(length - 1), &count, &valueLength) != TlvFieldStatus::Ok ||
      1 + count + valueLength != length) {
    emv_log("checkGetProcessingOptData Error 1");
    return 1;
  }
  if (valueLength < 6) {
    emv_log("checkGetProcessingOptData Error 2");
    return 1;
  }
  const uint8_t* value = response + 1 + count;
  const int kernelId = data->kernelID;
  if (kernelId == K6_DPAS && (value[0] != 0 || value[1] != 0)) {
    emv_log("ZIP, invalid AIP value");
    return 1;
  }
  data->putTagData(TAG_82, value, 2);
  const int aflLength = valueLength - 2;
  if (aflLength % 4 != 0) {
    emv_log("checkGetProcessingOptData Error 3");
    return 1;
  }
  if (kernelId == K6_DPAS && std::memcmp(value + 2, kZipAfl, sizeof kZipAfl) != 0) {
    emv_log("ZIP, invalid AFL value");
    return 1;
  }
  data->putTagData(TAG_94, value + 2, aflLength);
  return 0;
}

// One further data object of a format-2 response on a contactless kernel: -1 go on, else the result.
int checkOtherObject(EMVDataControl* data, const TlvItem& item) {
  const int kernelId = data->kernelID;
  uint32_t index = 0;
  if (getTagID(item.tag, &index) == 0) {
    emv_log("checkGetProcessingOptData, getTagID[%x] return false", item.tag);
    return -1;
  }
  const TLVFORMAT& entry = TLVFORMAT::getTlvformatList()[index - 1];
  if (entry.source() != TLV_SOURCE_ICC) {
    if ((kernelId == K2_MC && item.tagBytes[0] >= 0xC0) || kernelId == K3_VISA || kernelId == K7_CUP) {
      emv_log("private class Tag[%x], do not check", item.tag);
      return -1;
    }
    return 1;
  }
  if (!checkTLVLength(index, item.length)) {
    if (kernelId == K6_DPAS) {
      data->putTagData(static_cast<int>(index), nullptr, 0);
      return -1;
    }
    if ((item.tag == kTag9F79 && kernelId != K0_CONTACT && kernelId != K2_MC) ||
        (item.tag == kTag9F7E && kernelId == K3_VISA)) {
      return -1;
    }
    emv_log("checkGetProcessingOptData Error 11");
    return 1;
  }
  const int parent = entry.parent();
  if ((parent & TLV_PARENT_77) != 0 || (parent == 0 && kernelId != K2_MC)) {
    if (data->isTagPresent(static_cast<int>(index))) {
      emv_log("checkGetProcessingOptData ICC duplicated");
      return 1;
    }
    data->putTagData(static_cast<int>(index), item.value, item.length);
    return -1;
  }
  emv_log("checkGetProcessingOptData, parent not OK");
  return kernelId == K6_DPAS ? -1 : 1;
}

// The rules that follow the walk of a format-2 response.
int checkFormat2Content(EMVDataControl* data) {
  const int kernelId = data->kernelID;
  const int type = data->kernalType;
  if (type == KERNEL_TYPE_CONTACT || type == KERNEL_TYPE_UPCASH) {
    if (!data->isTagSet(TAG_94) || !data->isTagSet(TAG_82)) {
      emv_log("checkGetProcessingOptData Error, AFL or AIP is not exist");
      return 5;
    }
    if (data->isTagEmpty(TAG_94) || data->isTagEmpty(TAG_82)) {
      emv_log("checkGetProcessingOptData Error, AFL or AIP is not empty");
      return 1;
    }
  }
  if (kernelId != K6_DPAS) return 0;

  if (data->pbocProcessPath == PBOC_PATH) {
    if (valueLength(data, TAG_82) != 2 || valueLength(data, TAG_9F36) != 2 || valueLength(data, TAG_9F27) != 1 ||
        !data->isTagSet(TAG_9F10) || valueLength(data, TAG_9F71) != 2) {
      emv_log("checkGetProcessingOptData K6-DPAS Error");
      return 1;
    }
    return 0;
  }
  const int aflLength = valueLength(data, TAG_94);
  if (aflLength == 4 || (data->dpasMode == 1 && aflLength > 0)) {
    if (valueLength(data, TAG_82) != 2) {
      emv_log("checkGetProcessingOptData Error, K6_MSD: TAG_82 length Error");
      return 1;
    }
    static const uint8_t kZipAip[2] = {0x00, 0x00};
    if (data->dpasMode == 0 && (!hasValue(data, TAG_82, kZipAip, 2) || !hasValue(data, TAG_94, kZipAfl, 4))) {
      emv_log("checkGetProcessingOptData Error, ZIP: AFL or AIP value Error");
      return 1;
    }
    return 0;
  }
  emv_log("checkGetProcessingOptData Error, K6_MSD: TAG_94 length Error");
  return 3;
}

int checkFormat2(EMVDataControl* data, const uint8_t* response, int length) {
  uint8_t count = 0;
  uint16_t templateLength = 0;
  if (readTlvLength(response + 1, static_cast<size_t>(length - 1), &count, &templateLength) != TlvFieldStatus::Ok ||
      1 + count + templateLength != length) {
    emv_log("checkGetProcessingOptData Error 4");
    return 1;
  }
  const int kernelId = data->kernelID;
  const bool contactless = data->kernalType == KERNEL_TYPE_CONTACTLESS;
  bool aipSeen = false;
  bool aflSeen = false;

  PaddedTlvWalk walk(response + 1 + count, templateLength);
  TlvItem item;
  for (;;) {
    const PaddedTlvResult step = walk.next(&item);
    if (step == PaddedTlvResult::End) break;
    if (step == PaddedTlvResult::PastEnd) {
      emv_log("checkGetProcessingOptData Error 5");
      return 1;
    }
    if (step == PaddedTlvResult::BadLength) {
      emv_log("checkGetProcessingOptData Error 6");
      return 1;
    }
    if (step == PaddedTlvResult::Overrun) {
      emv_log("checkGetProcessingOptData Error 12");
      return 1;
    }

    if (item.tag == 0x9F24) {
      if (!checkTLVLength(TAG_9F24, item.length)) {
        if (kernelId == K0_CONTACT) continue;
        emv_log("checkGetProcessingOptData, TAG_9F24 Length Error");
        return 1;
      }
      data->putTagData(TAG_9F24, item.value, item.length);
    } else if (item.tag == 0x94) {
      if (!checkTLVLength(TAG_94, item.length)) {
        emv_log("checkGetProcessingOptData Error 8");
        if (kernelId != K6_DPAS) return 1;
        data->putTagData(TAG_94, nullptr, 0);
        aflSeen = true;
        continue;
      }
      int aflLength = item.length;
      if (aflLength == 0 || aflLength % 4 != 0) {
        if (kernelId == K6_DPAS) {
          aflLength = 0;
        } else if (!(kernelId == K3_VISA && contactless && aflLength == 0)) {
          emv_log("checkGetProcessingOptData Error 9");
          return 1;
        }
      }
      if (contactless && kernelId == K3_VISA && aflSeen) {
        emv_log("checkGetProcessingOptData, AFL duplicated");
        return 1;
      }
      aflSeen = true;
      data->putTagData(TAG_94, item.value, aflLength);
    } else if (item.tag == 0x82) {
      if (!checkTLVLength(TAG_82, item.length)) {
        emv_log("checkGetProcessingOptData Error 7");
        return 1;
      }
      if (contactless && kernelId == K3_VISA && aipSeen) {
        emv_log("checkGetProcessingOptData, AIP duplicated");
        return 1;
      }
      aipSeen = true;
      data->putTagData(TAG_82, item.value, item.length);
    } else if (contactless) {
      const int r = checkOtherObject(data, item);
      if (r >= 0) return r;
    }
  }
  return checkFormat2Content(data);
}

}  // namespace

int InitialApplication::checkGetProcessingOptData(const uint8_t* response, int length) {
  if (response == nullptr || length < 1) {
    emv_log("checkGetProcessingOptData Error 14");
    return 1;
  }
  if (response[0] == 0x80) return checkFormat1(m_EmvData, response, length);
  if (response[0] == 0x77) return checkFormat2(m_EmvData, response, length);
  emv_log("checkGetProcessingOptData Error 14");
  return 1;
}
