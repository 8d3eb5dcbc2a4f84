// Final selection (EMV 4.3 Book 1, 12.4): the SELECT of the chosen candidate, its FCI checks, the
// storing of its data objects, the configuration of the application, and the next candidate when
// one fails.

#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "steps/selection/AppConfig.h"
#include "steps/selection/ApplicationSelect.h"
#include "steps/preprocessing/ContactlessPreprocess.h"
#include "store/ByteCompare.h"
#include "store/CandidateList.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

namespace {

constexpr uint8_t kTransCardRecord = 0x0A;
constexpr uint8_t kTransLoadRecord = 0x0C;

bool pdolHas(const FciField<255>& pdol, const uint8_t* pattern, int patternLength) {
  return find_bytes(pdol.value, 0, pdol.length, pattern, patternLength) == 1;
}

// qPBOC detail code F0 nn for the status word of the last final SELECT; 0 leaves it unchanged.
uint8_t qpbocDetail(uint16_t sw) {
  switch (sw) {
    case 0x6283: return 0x13;
    case 0x63C1: return 0x07;
    case 0x6300: return 0x06;
    case 0x6400: return 0x14;
    case 0x6500: return 0x15;
    case 0x6983: return 0x08;
    case 0x6984: return 0x09;
    case 0x6985: return 0x10;
    case 0x6A82: return 0x17;
    case 0x6A83: return 0x11;
    case 0x6A88: return 0x12;
    case 0x9001: return 0x16;
    default: return 0;
  }
}

}  // namespace

void ApplicationSelect::storeFciObjects() {
  std::memset(fciTagIdx, 0, sizeof fciTagIdx);
  int used = 0;
  auto store = [&](int index, const auto& field, const char* label, bool withBytes) {
    if (field.present != 1 || used >= FCI_TAG_IDX_SIZE) return false;
    if (label != nullptr) {
      if (withBytes) {
        log_hex(label, field.value, field.length);
      } else {
        emv_log("%s", label);
      }
    }
    const int stored = m_EmvData->putTagData(index, field.value, field.length);
    fciTagIdx[used++] = static_cast<uint16_t>(index);
    return stored == 1;
  };
  store(TAG_84, fciData.DFName, nullptr, false);
  store(TAG_50, fciData.AppLabel, nullptr, false);
  store(TAG_87, fciData.priority, "Priority(87) Exist", false);
  store(TAG_PDOL, fciData.PDOL, "PDOL(9F38) Exist", false);
  store(TAG_5F2D, fciData.languagePreference, "Language Preference(5F2D) Exist: ", true);
  store(TAG_9F11, fciData.issuerCodeTableIndex, "ICTI(9F11) Exist", false);
  store(TAG_9F12, fciData.PreferName, "PreferName(9F12) Exist", false);
  store(TAG_9F4D, fciData.logEntry, "LogEntry(9F4D) Exist", false);
  store(TAG_DF4D, fciData.loadLogEntry, "LoadLogEntry(DF4D) Exist", false);
  store(TAG_9F5A, fciData.appProgramId, "tag9F5A Exist", false);
  const bool capabilitiesStored = store(TAG_9F5D, fciData.appCapabilities, "tag9F5D Exist", false);
  store(TAG_9F5E, fciData.tag9F5E, "tag9F5E Exist", false);
  store(TAG_9F6E, fciData.tag9F6E, "tag9F6E Exist", false);
  store(TAG_5F53, fciData.tag5F53, "tag5F53 Exist", false);
  store(TAG_9F05, fciData.tag9F05, "tag9F05 Exist", false);
  static const char* const kCLabels[6] = {"tagC1 Exist", "tagC2 Exist", "tagC3 Exist",
                                          "tagC4 Exist", "tagC5 Exist", "tagC6 Exist"};
  for (int k = 0; k < 6; ++k) store(TAG_C1 + k, fciData.tagC[k], kCLabels[k], false);
  store(TAG_9F7D, fciData.c6AppVersion, "c6AppVersion Exist", false);

  // Application Capabilities Information byte 2 bit 0x04: the card supports field off detection.
  if (capabilitiesStored && fciData.appCapabilities.length >= 2 && (fciData.appCapabilities.value[1] & 0x04) != 0) {
    m_EmvData->setTagByte(TAG_DF8129, 0x0D, 6);
  }
}

int ApplicationSelect::checkDiscoverFci() {
  static const uint8_t k9F37[2] = {0x9F, 0x37};
  const FciData& f = fciData;
  if (m_EmvData->dpasMode == 1) {
    if (f.DFName.present == 0 || f.FCIPropExist == 0 || f.AppLabel.present == 0 || f.PDOL.present == 0) {
      emv_log("D-PAS selectRet Missing Data");
      return ERR_CONTACTLESS_TERMINATED;
    }
    static const uint8_t kNeeded[][3] = {{0x9F, 0x66, 0x04}, {0x9F, 0x02, 0x06}, {0x9F, 0x03, 0x06},
                                         {0x9F, 0x1A, 0x02}, {0x5F, 0x2A, 0x02}};
    static const uint8_t k9A03[2] = {0x9A, 0x03};
    static const uint8_t k9C01[2] = {0x9C, 0x01};
    bool complete = pdolHas(f.PDOL, k9A03, 2) && pdolHas(f.PDOL, k9C01, 2) && pdolHas(f.PDOL, k9F37, 2);
    for (const auto& needed : kNeeded) complete = complete && pdolHas(f.PDOL, needed, 3);
    if (!complete) {
      emv_log("D-PAS PDOL Missing data");
      return -1;
    }
    if ((m_EmvData->ttq[0] & bitCodeMask(TTQ_MSD_SUPPORTED)) != 0 && f.c6AppVersion.present == 1) {
      emv_log("m_EmvData->pbocProcessPath = MSD_PATH");
      m_EmvData->pbocProcessPath = MSD_PATH;
      static const uint8_t k9F3701[3] = {0x9F, 0x37, 0x01};
      if (!pdolHas(f.PDOL, k9F3701, 3)) {
        emv_log("D-PAS MSD, Missing 9F3701");
        return -1;
      }
    } else {
      static const uint8_t k9F3704[3] = {0x9F, 0x37, 0x04};
      if (!pdolHas(f.PDOL, k9F3704, 3)) {
        emv_log("D-PAS EMV, Missing 9F3704");
        return -1;
      }
    }
    return 0;
  }
  // ZIP
  if (f.DFName.present == 0 || f.FCIPropExist == 0 || f.PDOL.present == 0 || !pdolHas(f.PDOL, k9F37, 2)) {
    return ERR_CONTACTLESS_TERMINATED;
  }
  for (uint8_t n = 1; n <= 4; ++n) {
    const uint8_t unpredictable[3] = {0x9F, 0x37, n};
    if (pdolHas(f.PDOL, unpredictable, 3)) return 0;
  }
  return ERR_SELECT_FAILED;
}

void ApplicationSelect::selectOneApp() {
  emv_log("ApplicationSelect::selectOneApp");
  const uint8_t transType = transactionType();
  for (uint16_t index : fciTagIdx) {
    if (index == 0) break;
    m_EmvData->removeTag(index);
  }
  if (m_EmvData->selectedCandidate >= m_EmvData->candidateCount ||
      m_EmvData->selectedCandidate >= CANDIDATE_LIST_SIZE) {
    m_EmvData->setProcessError(ERR_SELECT_FAILED);
    return;
  }
  const CandidateApp candidate = m_EmvData->candidateList[m_EmvData->selectedCandidate];
  const CandidateRecord& record = candidate.record;
  const int aidLength = record.aidLength <= sizeof record.aid ? record.aidLength : static_cast<int>(sizeof record.aid);
  determineKernelId(m_EmvData, record);
  m_EmvData->putTagData(TAG_4F, record.aid, aidLength);
  const bool ctls = contactless();

  if (m_SmartCard->selectApplication(record.aid, 0, aidLength, 1) == 0) {
    emv_log("select One App cmd error, clear hold time in UserInterfaceRequestData");
    if (ctls) sendExchangeFailureOutcome("selectOneApp, Send out: TRY AGAIN");
    m_EmvData->setProcessError(ERR_CARD_COMMAND);
    return;
  }
  const uint8_t sw1 = m_SmartCard->m_Sw1;
  const uint8_t sw2 = m_SmartCard->m_Sw2;
  const uint16_t sw = static_cast<uint16_t>((sw1 << 8) | sw2);
  bool blocked = false;
  bool parse = sw == 0x9000;
  if (sw == 0x6283) {
    emv_log("haveAppBlocked");
    blocked = true;
    // The card logs of a blocked application can still be read.
    parse = transType == kTransCardRecord || transType == kTransLoadRecord;
  }

  int fciResult = 0;
  bool failed = !parse;
  if (parse) {
    fciData.clear();
    finalSelect = 1;
    const int r = checkDfRetData(&fciData, m_SmartCard->m_Resp, m_SmartCard->m_RespLen, record.aid, aidLength);
    const int kernelId = m_EmvData->kernelID;
    fciResult = r;
    if (r != 0) {
      if (kernelId == K6_DPAS) {
        if (m_EmvData->dpasMode != 1) {
          m_EmvData->setProcessError(r == 3 ? ERR_SELECT_FAILED : ERR_CONTACTLESS_TERMINATED);
          return;
        }
      } else if (kernelId == K2_MC) {
        setErrorIndicationL2(r == 5 ? kL2CardDataMissing : kL2ParsingError);
        static const uint8_t kSelectNext[2] = {kOutcomeSelectNext, 0x20};
        m_EmvData->writeTagDataAt(TAG_DF8129, kSelectNext, 2, 0);
        m_EmvData->modifyTagBits(TAG_DF8129, TAG_BITS_SET, 0x0480);
        m_SmartCard->sendOutcomeSignal();
        m_EmvData->initOutcomeDefaults();
      } else if (r == 5) {
        m_EmvData->setProcessError(ERR_MISSING_DATA);
        return;
      }
      failed = true;
    } else {
      emv_log("checkDfRetData OK");
      if (kernelId == K6_DPAS) {
        const int d = checkDiscoverFci();
        if (d > 0) {
          m_EmvData->setProcessError(d);
          return;
        }
        if (d < 0) {
          removeSelectedCandidate(m_EmvData);
          if (m_EmvData->candidateCount > 0) {
            candidateListApp();
          } else {
            m_EmvData->setProcessError(ERR_CONTACTLESS_TERMINATED);
          }
          return;
        }
      }
      storeFciObjects();
      emv_log("refreshAppConfig");
      if (refreshAppConfig(m_EmvData, candidate) == 0) {
        emv_log("refreshAppConfig error");
        m_EmvData->setProcessError(ctls ? ERR_TRY_OTHER_INTERFACE : ERR_CARD_COMMAND);
        return;
      }
      SmartCard::cardTapped = 0;
      const uint8_t posEntryMode = ctls ? 0x07 : 0x05;
      m_EmvData->putTagData(TAG_9F39, &posEntryMode, 1);
      bool pass = true;
      if (m_EmvData->kernelID == K3_VISA) {
        // The DRL decision and the TTQ it made belong to this candidate: one refused before it
        // (or an earlier try of it) must not make it skip its own limit checks.
        m_EmvData->drlMatched = 0;
        std::memset(m_EmvData->ttq + 1, 0, sizeof m_EmvData->ttq - 1);
        const int d = DRLProcess(m_EmvData);
        pass = m_EmvData->drlMatched == 0 ? (d != 0 && preprocessQPBOC(m_EmvData) >= 0) : d != 0;
      }
      if (pass) {
        emv_log("selectOneApp success");
        m_EmvData->setProcessContinue(EMV_APP_SELECTED);
        return;
      }
      fciResult = 0;
      failed = true;
    }
  }

  if (failed) {
    removeSelectedCandidate(m_EmvData);
    if (m_EmvData->candidateCount > 0) {
      candidateListApp();
      emv_log("ApplicationSelect::selectOneApp End");
      return;
    }
    endWithoutCandidate(blocked, fciResult, sw1, sw2);
  }
}

void ApplicationSelect::endWithoutCandidate(bool blocked, int lastFciResult, uint8_t sw1, uint8_t sw2) {
  emv_log("candidateAIDNumber = 0");
  const int kernelId = m_EmvData->kernelID;
  if (kernelId == K7_CUP) {
    const uint8_t detail = qpbocDetail(static_cast<uint16_t>((sw1 << 8) | sw2));
    if (detail != 0) {
      m_EmvData->qpbocErrorCode[0] = 0xF0;
      m_EmvData->qpbocErrorCode[1] = detail;
    }
  }
  if (contactless()) {
    setErrorIndicationL2(kL2EmptyCandidateList);
    sendEndOutcome();
  }
  if (blocked) {
    m_EmvData->setProcessError(ERR_APP_BLOCKED);
  } else if (lastFciResult == 5) {
    m_EmvData->setProcessError(ERR_MISSING_DATA);
  } else if (kernelId <= 0) {
    m_EmvData->setProcessError(ERR_NO_APPLICATION);
  } else {
    m_EmvData->setProcessError(ERR_CONTACTLESS_TERMINATED);
  }
}
