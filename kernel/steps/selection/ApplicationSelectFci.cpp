// The FCI of a SELECT answer (EMV 4.3 Book 1, 11.3.4 and 12.2.4; Book 3, Annex B) and its Issuer
// Discretionary Data BF0C: PPSE directory entries (EMV contactless Book B, 3.3.1) and the data
// objects later steps need.

#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "steps/selection/AppConfig.h"
#include "steps/selection/ApplicationSelect.h"
#include "steps/preprocessing/ContactlessPreprocess.h"
#include "steps/selection/FciTlv.h"
#include "store/CandidateList.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TLVFORMAT.h"

namespace {

constexpr uint8_t kRidMastercard[5] = {0xA0, 0x00, 0x00, 0x00, 0x04};
constexpr uint8_t kRidPayPassTest[5] = {0xB0, 0x12, 0x34, 0x56, 0x78};
constexpr int kDfNameCompared = 7;

bool hasRid(const uint8_t* aid, int aidLength, const uint8_t rid[5]) {
  return aidLength >= 5 && std::memcmp(aid, rid, 5) == 0;
}

const TLVFORMAT& dictionaryEntry(uint32_t index) { return TLVFORMAT::getTlvformatList()[index - 1]; }

// Stores a value once; a second occurrence or a value that does not fit is a format error.
template <size_t N>
bool storeOnce(FciField<N>& field, const uint8_t* value, int length) {
  return field.present == 0 && field.assign(value, static_cast<size_t>(length));
}

}  // namespace

int ApplicationSelect::checkDfRetData(FciData* fci, const uint8_t* data, int length, const uint8_t* name,
                                      int nameLength) {
  emv_log("ApplicationSelect::checkDfRetData");
  if (data == nullptr || length <= 0) return 1;
  if (data[0] != 0x6F) {
    emv_log("data[%d][%02x]!=0x6F", 0, data[0]);
    return 1;
  }
  FciTlv fciTemplate;
  const FciTlvStatus templateStatus = readFciTlv(data, length, 0, &fciTemplate);
  if (templateStatus == FciTlvStatus::Truncated || templateStatus == FciTlvStatus::BadLength) {
    emv_log("[%d][%02x] getL False", 1, length > 1 ? data[1] : 0);
    return 1;
  }
  // The kernel in force may change while a PPSE answer is parsed (each entry's RID), so it is read
  // where it is needed.
  auto kernel = [this] { return m_EmvData->kernelID.load(); };
  const int indexFCI = fciTemplate.valuePos;
  const int lenFCI = fciTemplate.valueLength;
  const int end = indexFCI + lenFCI;
  int index = indexFCI;

  while (index < end) {
    if (index >= length) {
      emv_log("index[%d]>=dataLength[%d]", index, length);
      return 1;
    }
    if (isTlvPadding(data[index])) {
      ++index;
      continue;
    }
    FciTlv item;
    const FciTlvStatus status = readFciTlv(data, length, index, &item);
    if (status == FciTlvStatus::BadLength) {
      emv_log("getL False [%d][%d]", index, length);
      return 1;
    }
    if (status != FciTlvStatus::Ok) {
      emv_log("index[%d]>=dataLength[%d]", index, length);
      return 1;
    }
    const uint8_t* value = data + item.valuePos;
    const int valueLength = item.valueLength;
    const uint32_t len = static_cast<uint32_t>(valueLength);
    index = item.next;
    if (item.tag >= 0xC1 && item.tag <= 0xC7) continue;
    emv_log("ready check tag, selectPSE is %d", selectPSE);

    if (item.tag == 0x84) {
      emv_log("checking 0x84");
      if (selectPSE == 1) {
        if (valueLength != 14) {
          emv_log("checking DF Name length error");
          return 1;
        }
        emv_log("checking DF Name Value");
        static const uint8_t kZeros[14] = {};
        if (std::memcmp(value, kZeros, sizeof kZeros) == 0) {
          emv_log("checking DF Name invalid 1");
          return 1;
        }
      } else {
        const int compared = nameLength < kDfNameCompared ? nameLength : kDfNameCompared;
        if (compared < 0 || valueLength < compared || name == nullptr ||
            (compared > 0 && std::memcmp(value, name, static_cast<size_t>(compared)) != 0)) {
          emv_log("checking DF Name invalid 2");
          return 1;
        }
      }
      if (checkTLVLength(TAG_84, len) == 0) {
        emv_log("TAG_84 Length[%d] error", valueLength);
        return 1;
      }
      if (fci->DFName.present == 1) {
        emv_log("TAG_84 Duplicate");
        return 1;
      }
      if (!fci->DFName.assign(value, len)) return 1;
      continue;
    }

    if (item.tag == 0xA5) {
      emv_log("checking 0xA5");
      if (checkTLVLength(TAG_A5, len) == 0) {
        emv_log("TAG_A5 Length[%d] error", valueLength);
        return 1;
      }
      fci->FCIPropExist = 1;
      const int indexFCIProp = item.valuePos;
      const int propEnd = indexFCIProp + valueLength;
      int p = indexFCIProp;
      while (p < propEnd) {
        if (isTlvPadding(data[p])) {
          ++p;
          continue;
        }
        FciTlv t;
        const FciTlvStatus s = readFciTlv(data, length, p, &t);
        if (s == FciTlvStatus::BadLength) {
          emv_log("[%d][%d] getL False", p, length);
          return 1;
        }
        if (s != FciTlvStatus::Ok) {
          emv_log("index[%d]>=dataLength[%d]", p, length);
          return 1;
        }
        emv_log("tagBytes[%d] in 0xA5", t.tag);
        const uint8_t* v = data + t.valuePos;
        const int n = t.valueLength;
        const uint32_t un = static_cast<uint32_t>(n);
        p = t.next;
        switch (t.tag) {
          case 0x50:
            if (checkTLVLength(TAG_50, un) == 0) break;
            if (fci->AppLabel.present == 1) {
              emv_log("TAG_50 Duplicate");
              return 1;
            }
            if (!fci->AppLabel.assign(v, un)) return 1;
            break;
          case 0x87:
            if (checkTLVLength(TAG_87, un) == 0 || n < 1) {
              emv_log("TAG_87 Length[%d] error", n);
              return 1;
            }
            if (fci->priority.present == 1) {
              emv_log("TAG_87 Duplicate");
              return 1;
            }
            fci->priority.assign(v, 1);
            break;
          case 0x88:
            if (checkTLVLength(TAG_88, un) == 0 || n < 1) {
              emv_log("TAG_88 Length[%d] error", n);
              return 1;
            }
            if (fci->SFI.present == 1) {
              emv_log("TAG_88 Duplicate");
              return 1;
            }
            fci->SFI.assign(v, 1);
            break;
          case 0x5F2D:
            if (checkTLVLength(TAG_5F2D, un) == 0) {
              emv_log("TAG_5F2D Length[%d] error", n);
              if (kernel() == K6_DPAS) break;
              return 1;
            }
            if (!fci->languagePreference.assign(v, un)) return 1;
            break;
          case 0x9F11:
            if (checkTLVLength(TAG_9F11, un) == 0 || n < 1) {
              if (kernel() == K6_DPAS) break;
              emv_log("TAG_9F11 Length[%d] error", n);
              return 1;
            }
            if (fci->issuerCodeTableIndex.present == 1) {
              emv_log("TAG_9F11 Duplicate");
              return 1;
            }
            fci->issuerCodeTableIndex.assign(v, 1);
            break;
          case 0x9F12:
            if (checkTLVLength(TAG_9F12, un) == 0) break;
            if (fci->PreferName.present == 1) {
              emv_log("TAG_9F12 Duplicate");
              return 1;
            }
            if (!fci->PreferName.assign(v, un)) return 1;
            break;
          case 0x9F38:
            if (checkTLVLength(TAG_PDOL, un) == 0) {
              emv_log("TAG_9F38 Length[%d] error", n);
              return 1;
            }
            if (fci->PDOL.present == 1) {
              emv_log("TAG_9F38 Duplicate");
              return 1;
            }
            if (!fci->PDOL.assign(v, un)) return 1;
            break;
          case 0xBF0C: {
            emv_log("checking 0xBF0C");
            if (checkTLVLength(TAG_BF0C, un) == 0 || n > 0xFF) {
              emv_log("TAG_BF0C Length[%d] error", n);
              return 1;
            }
            if (fci->issuerDiscretExist == 1) {
              emv_log("TAG_BF0C Duplicate");
              return 1;
            }
            const int r = checkIssuerDiscret(fci, v, n);
            if (r != 0) {
              emv_log("checkIssuerDiscret error");
              return r;
            }
            fci->issuerDiscretExist = 1;
            fci->issuerDiscretLength = static_cast<uint8_t>(n);
            break;
          }
          case 0x84:
            emv_log("invalid Tag 84");
            return 1;
          default:
            break;
        }
      }
      if (p != propEnd) {
        emv_log("index[%d] != indexFCIProp+lenFCIProp[%d]", p, propEnd);
        return 1;
      }
      continue;
    }

    if (kernel() == K2_MC) {
      uint32_t tagIndex = 0;
      if (getTagID(item.tag, &tagIndex) == 1) {
        const TLVFORMAT& format = dictionaryEntry(tagIndex);
        if (format.source() == TLV_SOURCE_ICC) {
          if (checkTLVLength(tagIndex, len) == 0) {
            emv_log("Tag %d checkTLVLength = false", item.tag);
            return 1;
          }
          if ((format.parent() & TLV_PARENT_6F) == 0) {
            emv_log("Tag %d parent is not ok", item.tag);
            return 1;
          }
        } else if (item.tagBytes[0] < 0xC0) {
          emv_log("Tag %d is not icc data", item.tag);
          return 1;
        }
      }
      continue;
    }
    if (item.tag == 0x87 || item.tag == 0x88 || item.tag == 0x9F11 || item.tag == 0xBF0C || item.tag == 0x9F38) {
      emv_log("have invalid tag");
      return (item.tag == 0x87 && kernel() == K6_DPAS) ? 3 : 1;
    }
  }

  if (fci->DFName.present == 0 || fci->FCIPropExist == 0) {
    emv_log("CheckDfRetData, kernelID = %d", kernel());
    if (selectPSE == 1) {
      if (!(kernel() == K6_DPAS && fci->FCIPropExist == 1 && m_EmvData->dpasSelected == 1)) {
        emv_log("DFName or FCIProp is not exist");
        return 1;
      }
    } else if (kernel() == K6_DPAS) {
      if (fci->FCIPropExist == 0) {
        emv_log("Discover SelectApp，TAG_A5 not exist");
        return 1;
      }
      if (m_EmvData->dpasMode == 0) {
        emv_log("Discover ZIP select App, TAG_84 not Exist, SelectPSE = %d", selectPSE);
        return 1;
      }
    } else if (kernel() == K2_MC) {
      if (!(finalSelect == 1 && fci->DFName.present == 1)) {
        emv_log("Paypass SelectOneApp，TAG_A5 not exist");
        return 5;
      }
    } else {
      return 1;
    }
  }
  if (index != end) {
    emv_log("index[%d]!=indexFCI+lenFCI[%d]", index, end);
    return 1;
  }
  emv_log("checkDfRetCode OK");
  return 0;
}

int ApplicationSelect::checkIssuerDiscret(FciData* fci, const uint8_t* data, int length) {
  emv_log("ApplicationSelect::checkIssuerDiscret");
  if (data == nullptr || length < 0) return 1;
  int index = 0;
  while (index < length) {
    if (isTlvPadding(data[index])) {
      ++index;
      continue;
    }
    FciTlv item;
    if (readFciTlv(data, length, index, &item) != FciTlvStatus::Ok) {
      emv_log("checkIssuerDiscret Error 2");
      return 1;
    }
    const uint8_t* value = data + item.valuePos;
    const int n = item.valueLength;
    const uint32_t un = static_cast<uint32_t>(n);
    index = item.next;
    const int kernelId = m_EmvData->kernelID;

    if (item.tag == 0x61 && contactless()) {
      // Only the PPSE answer lists applications; an entry in an application's own FCI is skipped, so
      // a selected card cannot change the candidate list or the kernel in force.
      if (selectPSE != 1) {
        emv_log("checkIssuerDiscret, directory entry outside the PPSE skipped");
        continue;
      }
      emv_log("check for contactless card");
      CandidateRecord record;
      std::memset(&record, 0, sizeof record);
      int kernelIdLength = -1;  // 9F2A not seen
      FciField<16> extended{};
      const int entryEnd = item.next;
      int p = item.valuePos;
      while (p < entryEnd) {
        if (isTlvPadding(data[p])) {
          ++p;
          continue;
        }
        FciTlv t;
        const FciTlvStatus s = readFciTlv(data, length, p, &t);
        if (s == FciTlvStatus::BadLength) {
          emv_log("checkIssuerDiscret Error 4");
          return 1;
        }
        if (s != FciTlvStatus::Ok) {
          emv_log("checkIssuerDiscret Error 3, index[%d], dataLength[%d]", p, length);
          return 1;
        }
        const uint8_t* v = data + t.valuePos;
        const int vn = t.valueLength;
        const uint32_t uvn = static_cast<uint32_t>(vn);
        p = t.next;
        switch (t.tag) {
          case 0x9F2A:
            kernelIdLength = vn;
            if (vn != 0) record.kernelIdentifier = v[0];
            break;
          case 0x50:
            if (checkTLVLength(TAG_50, uvn) == 1 && uvn <= sizeof record.label) {
              record.labelPresent = 1;
              record.labelLength = static_cast<uint8_t>(vn);
              std::memcpy(record.label, v, uvn);
            }
            break;
          case 0x87:
            if (checkTLVLength(TAG_87, uvn) == 0 || vn < 1) {
              emv_log("checkIssuerDiscret Error 7");
              return 1;
            }
            record.priorityPresent = 1;
            record.priority = v[0];
            break;
          case 0x9F29:
            if (m_EmvData->termParams.extendedSelection != 1) break;
            if (checkTLVLength(TAG_9F29, uvn) == 0 || !extended.assign(v, uvn)) {
              emv_log("Extended Selection Error");
              return 1;
            }
            std::memcpy(record.extendedSelection, v, uvn);
            record.extendedSelectionLength = static_cast<uint8_t>(vn);
            break;
          case 0x4F:
            emv_log("checking 0x4F");
            if (checkTLVLength(TAG_4F, uvn) == 0 || uvn > sizeof record.aid) {
              emv_log("checkIssuerDiscret Error 5");
              return 1;
            }
            record.aidPresent = 1;
            record.aidLength = static_cast<uint8_t>(vn);
            std::memcpy(record.aid, v, uvn);
            determineKernelId(m_EmvData, record);
            break;
          default:
            break;
        }
      }
      if (p != entryEnd) {
        emv_log("checkIssuerDiscret Error 8");
        return 1;
      }
      if ((hasRid(record.aid, record.aidLength, kRidMastercard) ||
           hasRid(record.aid, record.aidLength, kRidPayPassTest)) &&
          kernelIdLength >= 0) {
        if (checkTLVLength(TAG_9F2A, static_cast<uint32_t>(kernelIdLength)) == 0) {
          emv_log("TAG 9F2A Length Error, checkIssuerDiscret Error");
          return 1;
        }
        if (kernelIdLength > 0) record.kernelIdentifierPresent = 1;
      }
      emv_log("ready to saveToCandidateAID");
      const int aidIndex =
          matchTerminalAid(record.aid, record.aidLength, record.kernelIdentifierPresent, record.kernelIdentifier);
      if (aidIndex >= 0) {
        emv_log("saveToCandidateAID");
        if (record.extendedSelectionLength > 0 &&
            record.aidLength + record.extendedSelectionLength <= static_cast<int>(sizeof record.aid)) {
          emv_log("save Extended Selection To Candidate AID");
          std::memcpy(record.aid + record.aidLength, record.extendedSelection, record.extendedSelectionLength);
          record.aidLength = static_cast<uint8_t>(record.aidLength + record.extendedSelectionLength);
        }
        if (saveAppInfoToCandidateAID(m_EmvData, aidIndex, record) == 0) {
          emv_log("checkIssuerDiscret, candidate list full");
          return 1;
        }
      }
      continue;
    }

    switch (item.tag) {
      case 0x9F7D:
        if (kernelId == K6_DPAS) {
          if (n == 2) fci->c6AppVersion.assign(value, 2);
          continue;
        }
        break;  // handled with the other tags below
      case 0x9F05:
        if (kernelId != K2_MC) continue;
        emv_log("check TAG_9F05");
        if (checkTLVLength(TAG_9F05, un) == 0) {
          emv_log("check TAG_9F05 Length Error");
          return 1;
        }
        if (!storeOnce(fci->tag9F05, value, n)) return 1;
        continue;
      case 0x9F4D:
      case 0xDF4D: {
        if (n != 2) continue;
        FciField<2>& field = item.tag == 0x9F4D ? fci->logEntry : fci->loadLogEntry;
        if (!storeOnce(field, value, n)) return 1;
        continue;
      }
      case 0x9F5A:
        if (n > 16) continue;
        emv_log("Get 9F5A in BF0C");
        if (!storeOnce(fci->appProgramId, value, n)) return 1;
        continue;
      case 0x9F5E:
        if (n > 11) continue;
        emv_log("Get 9F5E in BF0C");
        if (!storeOnce(fci->tag9F5E, value, n)) return 1;
        continue;
      case 0x9F5D: {
        const bool keep = kernelId == K2_MC ? (n == 3 || n == 6) : checkTLVLength(TAG_9F5D, un) == 1;
        if (!keep) continue;
        emv_log("Get 9F5D in BF0C");
        if (!storeOnce(fci->appCapabilities, value, n)) return 1;
        continue;
      }
      case 0x9F6E: {
        if (kernelId == K2_MC && n != 0 && (n < 5 || n > 32)) return 1;
        if (checkTLVLength(TAG_9F6E, un) == 0) continue;
        emv_log("Get 9F6E in BF0C");
        if (!storeOnce(fci->tag9F6E, value, n)) return 1;
        continue;
      }
      default:
        break;
    }

    // Any other tag: only PayPass takes card data objects from BF0C.
    uint32_t tagIndex = 0;
    if (kernelId != K2_MC || getTagID(item.tag, &tagIndex) == 0) continue;
    const TLVFORMAT& format = dictionaryEntry(tagIndex);
    if (format.source() != TLV_SOURCE_ICC) {
      emv_log("In BF0C, TAG[%02x] not ICC_DATA", item.tag);
      continue;
    }
    if (checkTLVLength(tagIndex, un) == 0) {
      emv_log("In BF0C, TAG[%02x] checkTLVLength = false", item.tag);
      return 1;
    }
    if ((format.parent() & TLV_PARENT_BF0C) == 0) {
      emv_log("parent not OK");
      return 1;
    }
    if (item.tag >= 0xC1 && item.tag <= 0xC6) {
      if (!storeOnce(fci->tagC[item.tag - 0xC1], value, n)) return 1;
    } else if (item.tag == 0x5F53) {
      emv_log("Get 5F53 in BF0C");
      if (!storeOnce(fci->tag5F53, value, n)) return 1;
    }
  }

  const int kernelId = m_EmvData->kernelID;
  if (kernelId == K6_DPAS && m_EmvData->dpasMode == 0 && fci->c6AppVersion.present == 0 && selectPSE == 0) {
    emv_log("c6AppVersion is not present");
    return 1;
  }
  if (kernelId == K6_DPAS && selectPSE == 1 && preprocessQPBOC(m_EmvData) < 0) return 1;
  return index == length ? 0 : 1;
}
