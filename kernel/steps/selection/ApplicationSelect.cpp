// Application selection (EMV 4.3 Book 1, 12): the step itself, the list-of-AIDs method, the match
// against the terminal's AID list, the choice among the candidates and the contactless outcomes.

#include "steps/selection/ApplicationSelect.h"

#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "store/CandidateList.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

namespace {

constexpr uint8_t kRidCup[5] = {0xA0, 0x00, 0x00, 0x03, 0x33};
constexpr uint8_t kTransCardRecord = 0x0A;  // 9C: card transaction log query
constexpr uint8_t kTransLoadRecord = 0x0C;  // 9C: card load log query
constexpr uint8_t kHighestKeptCodeTable = 0x16;

// Matching, the list-of-AIDs loop and the index saved with a candidate must all refer to one list.
// The flag that picks it is set at the start of execute.
const AidParamList& terminalAidList(const EMVDataControl& data) {
  return data.bAppSelectedFromContactlessAidList ? data.contactlessAidList : data.aidList;
}

int aidListCount(const AidParamList& list) {
  return list.count < AID_TABLE_SIZE ? list.count : AID_TABLE_SIZE;
}

// Caps the configured length at the array size, so comparisons and SELECT commands stay within
// entry.aid.
int entryAidLength(const AidParamEntry& entry) {
  return entry.aidLength <= sizeof(entry.aid) ? entry.aidLength : static_cast<int>(sizeof(entry.aid));
}

// An entry with a non-zero application selection indicator needs the card's AID exactly.
bool needsCompleteMatching(const AidParamEntry& entry) { return entry.appSelectionIndicator != 0; }

// An empty prefix fits any value, and memcmp is not called for it.
bool isPrefix(const uint8_t* prefix, int prefixLength, const uint8_t* value, int valueLength) {
  return prefixLength <= valueLength && (prefixLength == 0 || std::memcmp(prefix, value, prefixLength) == 0);
}

bool cardLogQuery(uint8_t transType) {
  return transType == kTransCardRecord || transType == kTransLoadRecord;
}

}  // namespace

ApplicationSelect::ApplicationSelect(SmartCard* card, EMVDataControl* data)
    : m_EmvData(data), m_SmartCard(card) {}

ApplicationSelect::~ApplicationSelect() = default;

bool ApplicationSelect::contactless() const { return m_SmartCard->getCardType() == CARD_CONTACTLESS; }

uint8_t ApplicationSelect::transactionType() const {
  uint8_t type = 0;
  m_EmvData->getTagData(TAG_9C, &type, 1);
  return type;
}

void ApplicationSelect::execute() {
  emv_log("ApplicationSelect::execute");
  const bool ctls = contactless();
  // The contactless list is used only when it has an entry; otherwise a contactless card is
  // matched against the contact list.
  if (ctls && m_EmvData->contactlessAidList.count >= 1) {
    m_EmvData->bAppSelectedFromContactlessAidList = 1;
    emv_log("bAppSelectedFromContactlessAidList = true");
  } else {
    m_EmvData->bAppSelectedFromContactlessAidList = 0;
    emv_log("bAppSelectedFromContactlessAidList = false");
  }
  // Clears what an earlier run left behind before any command is sent.
  std::memset(fciTagIdx, 0, sizeof fciTagIdx);
  finalSelect = 0;
  SmartCard::cccPending = 0;

  int r = appSelectPSE();
  emv_log("appSelectPSE:%d", r);
  if (r != 0) {
    // Contactless: only a missing PPSE falls back to the list of AIDs, unless the terminal asks for
    // the fall-back after every PPSE failure.
    if (ctls && m_EmvData->testKernelAttr(0x0180) == 0 && r != ERR_PPSE_NOT_FOUND) {
      m_EmvData->setProcessError(r);
      return;
    }
    // A contactless card gets here too when the fall-back is enabled for every PPSE failure. A
    // blocked card ends selection on either interface.
    if (r == ERR_CARD_BLOCKED) {
      m_EmvData->setProcessError(ERR_CARD_BLOCKED);
      return;
    }
    r = appSelectAID();
    if (r != 0) {
      m_EmvData->setProcessError(r);
      return;
    }
  }

  const int count = m_EmvData->candidateCount;
  // Checked after both methods, because appSelectAID also returns 0 when no entry led to a
  // candidate.
  if (count == 0) {
    m_EmvData->setProcessError(ERR_NO_APPLICATION);
    return;
  }
  if (count == 1) {
    const CandidateRecord& only = m_EmvData->candidateList[0].record;
    // The top bit of the application priority means that the cardholder must confirm. A single
    // candidate with priority 0x01, or with none, is selected at once; with 0x81 it goes through
    // candidateListApp.
    if (only.priorityPresent != 1 || (only.priority & 0x80) == 0) {
      m_EmvData->selectedCandidate = 0;
      selectOneApp();
      return;
    }
  }
  candidateListApp();
}

int ApplicationSelect::matchTerminalAid(const uint8_t* aid, int aidLength, int kernelIdPresent, uint8_t kernelId) {
  log_hex("aid: ", aid, aidLength);
  if (aid == nullptr || aidLength < 0) return -1;
  const AidParamList& list = terminalAidList(*m_EmvData);
  const int count = aidListCount(list);
  for (int x = 0; x < count; ++x) {
    const AidParamEntry& entry = list.entries[x];
    const int length = entryAidLength(entry);
    log_hex("aid_list->pAidContainer[x].aid: ", entry.aid, length);
    if (!isPrefix(entry.aid, length, aid, aidLength)) continue;
    emv_log("find aid support");
    if (needsCompleteMatching(entry)) {
      emv_log("check needCompleteMatching");
      // A length mismatch only rules out this entry, so a later one can still match. A kernel
      // identifier that does not fit, by contrast, ends the search with -1.
      if (length != aidLength) continue;
    }
    emv_log("AID is Matching");
    if (kernelIdPresent != 1) return x;
    // Kernel identifier of a PPSE entry (EMV contactless Book B, 3.3.2.5): the bits 0x38 name no
    // kernel this terminal runs; the top two bits must fit the entry's kernel type.
    if ((kernelId & 0x38) != 0) return -1;
    // Example: identifier 0x83 has none of the bits 0x38 and gives 2 after the shift, so the entry
    // must have kernel type 2, or 0xFF, which accepts all.
    if (entry.kernelType != 0xFF && entry.kernelType != (kernelId >> 6)) return -1;
    return x;
  }
  return -1;
}

int ApplicationSelect::appSelectAID() {
  // Drops candidates the directory method may have added before it failed; otherwise they would
  // mix with those found here.
  std::memset(m_EmvData->candidateList, 0, sizeof m_EmvData->candidateList);
  m_EmvData->candidateCount = 0;
  firstAidSelect = 1;
  const uint8_t transType = transactionType();
  const AidParamList& list = terminalAidList(*m_EmvData);
  const int count = aidListCount(list);
  int i = 0;
  int next = 0;
  int nextSent = 0;  // SELECT next occurrence commands sent for entry i

  // One pass sends one SELECT. The index moves on only when no further occurrence is wanted, so a
  // terminal AID can yield several candidates.
  while (i < count) {
    emv_log("ApplicationSelect::appSelectAID %d", i);
    const AidParamEntry& entry = list.entries[i];
    const int aidLength = entryAidLength(entry);
    const bool complete = needsCompleteMatching(entry);
    // The last argument is 1 for the first occurrence and 0 for the next one. A result of 0 is a
    // failed exchange, which ends selection; refusals by the card are judged by the status bytes
    // below.
    if (m_SmartCard->selectApplication(entry.aid, 0, aidLength, next == 0 ? 1 : 0) == 0) {
      return ERR_CARD_COMMAND;
    }
    const uint8_t sw1 = m_SmartCard->m_Sw1;
    const uint8_t sw2 = m_SmartCard->m_Sw2;
    const uint16_t sw = static_cast<uint16_t>((sw1 << 8) | sw2);
    bool store = false;
    bool selectNext = false;

    // 6A81 on the very first SELECT means a blocked card and ends in ERR_CARD_BLOCKED. Once
    // firstAidSelect is 0, the same status is handled as an answer with an FCI.
    if (sw == 0x9000 || sw == 0x6283 || (sw == 0x6A81 && firstAidSelect == 0)) {
      fciData.clear();
      const int r = checkDfRetData(&fciData, m_SmartCard->m_Resp, m_SmartCard->m_RespLen, entry.aid, aidLength);
      // An FCI that fails the check is not fatal: both flags stay false and the loop goes on with
      // the next terminal AID. A well-formed one without DF name or A5 ends selection.
      if (r == 0) {
        if (fciData.DFName.present == 0 || fciData.FCIPropExist == 0) {
          emv_log(sw == 0x6A81 ? "appSelectAID error 2" : "appSelectAID error 1");
          return ERR_MISSING_DATA;
        }
        const int dfLength = fciData.DFName.length;
        if (sw == 0x6A81) emv_log("compare aid");
        // The DF name must begin with the AID that was sent. If it does not, the answer is neither
        // stored nor followed by a request for the next occurrence.
        if (isPrefix(entry.aid, aidLength, fciData.DFName.value, dfLength)) {
          const bool longer = dfLength > aidLength;
          if (sw == 0x9000) {
            if (!longer) {
              emv_log("storeFlag = true");
              store = true;
            } else if (complete) {
              // The longer name is refused because this entry needs an exact match, yet the next
              // occurrence is still requested, as it may fit.
              emv_log("DF len is longer than term AID len");
            } else {
              emv_log("storeFlag = true");
              store = true;
            }
          } else if (sw == 0x6A81) {
            emv_log("compare aid ok");
            if (!longer) {
              emv_log("compare aid length");
            } else {
              emv_log("compare aid length not ok");
              emv_log(complete ? "compare aid length needCompleteMatching"
                               : "compare aid length not needCompleteMatching");
            }
            // A blocked card still answers the card log queries.
            if ((!longer || !complete) && cardLogQuery(transType)) {
              emv_log("store app for TRANS_CARD_RECORD");
              store = true;
            }
          }
          // 6283: a blocked application is never a candidate.
          selectNext = longer;
        }
      }
    } else if (sw == 0x6A81) {
      emv_log("appSelectAID error 1");
      return ERR_CARD_BLOCKED;
    }
    firstAidSelect = 0;

    if (store) {
      // The preferred name depends on the character table named by the issuer code table index.
      // Without an index, or with one above the limit, the name is passed as not present.
      const bool keepPreferName = fciData.issuerCodeTableIndex.present == 1 &&
                                  fciData.issuerCodeTableIndex.value[0] <= kHighestKeptCodeTable;
      emv_log("saveToCandidateAID");
      // The DF name from the card is stored, not the shorter terminal AID, together with i so that
      // the entry can be found again. A candidate that cannot be stored is logged and the loop
      // continues.
      if (saveToCandidateAID(m_EmvData, i, fciData.DFName.value, fciData.DFName.length, fciData.priority.present,
                             fciData.priority.value[0], fciData.AppLabel.present, fciData.AppLabel.value,
                             fciData.AppLabel.length, keepPreferName ? fciData.PreferName.present : 0,
                             fciData.PreferName.value, fciData.PreferName.length,
                             fciData.issuerCodeTableIndex.present, fciData.issuerCodeTableIndex.value[0]) == 0) {
        emv_log("appSelectAID, application not stored");
      }
    }

    if (selectNext) {
      // With a limit of 16, the first SELECT and 16 next occurrences are sent; if the 17th answer
      // is still longer, selection ends. Without this bound the card could keep the loop running
      // forever.
      if (nextSent >= MAX_NEXT_OCCURRENCES) {
        emv_log("appSelectAID, more than %d next occurrences of one AID", MAX_NEXT_OCCURRENCES);
        return ERR_SELECT_FAILED;
      }
      next = 1;
      ++nextSent;
    } else {
      next = 0;
      nextSent = 0;
      ++i;
    }
  }
  return 0;
}

// A contact card on the contact kernel pauses for a choice unless the electronic-cash rule settles
// it. In the other cases the first candidate is taken, so the order in which the list was built
// decides.
void ApplicationSelect::candidateListApp() {
  emv_log("ApplicationSelect::candidateListApp");
  if (!contactless() && m_EmvData->kernalType == KERNEL_TYPE_CONTACT) {
    if (m_EmvData->testKernelAttr(0x0040) == 1) {
      // The electronic-cash contact path takes its one application by itself.
      int found = -1;
      int matches = 0;
      for (int k = 0; k < m_EmvData->candidateCount && k < CANDIDATE_LIST_SIZE; ++k) {
        const CandidateRecord& record = m_EmvData->candidateList[k].record;
        if (record.aidLength >= sizeof kRidCup && std::memcmp(record.aid, kRidCup, sizeof kRidCup) == 0) {
          found = k;
          ++matches;
        }
      }
      // Exactly one application with this RID is needed. With none or several the choice is left
      // to the pause below.
      if (matches == 1) {
        m_EmvData->selectedCandidate = static_cast<uint16_t>(found);
        selectOneApp();
        return;
      }
    }
    // The step resumes in selectOneApp, which reads selectedCandidate; that index must be set
    // before.
    m_EmvData->setProcessContinue(EMV_CANDIDATE_LIST);
    return;
  }
  m_EmvData->selectedCandidate = 0;
  selectOneApp();
}

// ---- contactless outcome data -----------------------------------------------------------------------

void ApplicationSelect::setErrorIndicationL2(uint8_t l2) { m_EmvData->setTagByte(TAG_DF8115, l2, 1); }

// Positions count from 0: 1 is the L2 byte of DF8115, 3 and 4 hold the status bytes and 5 the
// message on error.
void ApplicationSelect::setErrorIndicationStatus(uint8_t sw1, uint8_t sw2) {
  setErrorIndicationL2(kL2StatusBytes);
  m_EmvData->setTagByte(TAG_DF8115, sw1, 3);
  m_EmvData->setTagByte(TAG_DF8115, sw2, 4);
}

// The message goes into DF8116, followed by the hold time from position 2, and also into the error
// indication. The signal has to be last, when the outcome data is complete.
void ApplicationSelect::sendEndOutcome() {
  static const uint8_t kMessage[2] = {0x1C, 0x00};
  m_EmvData->writeTagDataAt(TAG_DF8116, kMessage, 2, 0);
  m_EmvData->writeTagDataAt(TAG_DF8116, m_EmvData->termParams.messageHoldTime,
                            sizeof m_EmvData->termParams.messageHoldTime, 2);
  m_EmvData->setTagByte(TAG_DF8129, kOutcomeEndApplication, 0);
  m_EmvData->setTagByte(TAG_DF8115, 0x1C, 5);
  m_EmvData->modifyTagBits(TAG_DF8129, TAG_BITS_SET, 0x0480);  // UI request on outcome present
  m_SmartCard->sendOutcomeSignal();
}

void ApplicationSelect::sendExchangeFailureOutcome(const char* tryAgainLog) {
  const int error = m_SmartCard->getLastError();
  // The reader's error code serves directly as the bit mask for DF8115, so 0 must be left out.
  if (error != 0) m_EmvData->modifyTagBits(TAG_DF8115, TAG_BITS_SET, error);
  // A stop ends the application; another error, or none, asks for a new try. Both paths end in the
  // same signal.
  if (error == L3_STOP) {
    m_EmvData->setTagByte(TAG_DF8129, kOutcomeEndApplication, 0);
  } else {
    emv_log("%s", tryAgainLog);
    static const uint8_t kTryAgain[2] = {kOutcomeTryAgain, 0x10};  // start B
    m_EmvData->writeTagDataAt(TAG_DF8129, kTryAgain, 2, 0);
    SmartCard::detachAllowed = 0;
  }
  m_SmartCard->sendOutcomeSignal();
}
