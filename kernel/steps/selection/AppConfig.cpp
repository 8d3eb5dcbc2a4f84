/*
 * Turns the chosen card application into the parameters the rest of the transaction works with.
 * determineKernelId picks the contactless kernel from the RID and switches the dictionary;
 * refreshAppConfig then finds the terminal AID entry and copies its values, with terminal defaults
 * as fallback, into termParams, the reader limits and the tag store. The two share their state
 * through EMVDataControl, above all kernelID, which decides what tags are dropped, filled or
 * adjusted. Order counts: kernel and floor limit must be settled before the reader limits are
 * chosen, and the per-kernel set-up edits tags stored earlier.
 */
#include "steps/selection/AppConfig.h"

#include <cstring>

#include "common/KernelLog.h"
#include "steps/preprocessing/ContactlessPreprocess.h"
#include "steps/shared/PayPassDataExchange.h"
#include "store/Conversions.h"
#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"

namespace {

// An AID whose first five bytes equal rid gets kernelId; extra tells determineKernelId to set the
// D-PAS or ZIP working fields too. For example A0 00 00 03 33 01 01 01 gives K7_CUP.
struct RidRule {
  uint8_t rid[5];
  int kernelId;
  enum Extra { None, Dpas, Zip } extra;
};

// The first matching RID decides the contactless kernel.
const RidRule kRidRules[] = {
    {{0xA0, 0x00, 0x00, 0x00, 0x04}, K2_MC, RidRule::None},
    {{0xB0, 0x12, 0x34, 0x56, 0x78}, K2_MC, RidRule::None},
    {{0xA0, 0x00, 0x00, 0x00, 0x03}, K3_VISA, RidRule::None},
    {{0xA0, 0x00, 0x00, 0x99, 0x99}, K3_VISA, RidRule::None},
    {{0xA0, 0x00, 0x00, 0x00, 0x99}, K3_VISA, RidRule::None},
    {{0xA0, 0x00, 0x00, 0x00, 0x25}, K4_AE, RidRule::None},
    {{0xA0, 0x00, 0x00, 0x00, 0x65}, K5_JCB, RidRule::None},
    {{0xA0, 0x00, 0x00, 0x01, 0x52}, K6_DPAS, RidRule::Dpas},
    {{0xA0, 0x00, 0x00, 0x03, 0x24}, K6_DPAS, RidRule::Zip},
    {{0xB0, 0x00, 0x00, 0x03, 0x24}, K6_DPAS, RidRule::Zip},
    {{0xA0, 0x00, 0x00, 0x03, 0x33}, K7_CUP, RidRule::None},
};

// The highest amount six BCD bytes can hold, 999999999999. It is used when no CVM limit is
// configured, so cvmLimit needs no enable flag.
constexpr uint8_t kNoCvmLimit[6] = {0x99, 0x99, 0x99, 0x99, 0x99, 0x99};

// The AID entry that belongs to the candidate, or null. A list index that names no entry of the
// list counts as none.
const AidParamEntry* findAidEntry(const AidParamList& list, const CandidateApp& candidate, int* indexOut) {
  const int count = list.count <= AID_TABLE_SIZE ? list.count : AID_TABLE_SIZE;
  if (candidate.aidListIndex >= 0) {
    // A given index is final: when it is out of range, the search by AID below is not tried and
    // refreshAppConfig returns 0.
    if (candidate.aidListIndex >= count) {
      emv_log("aidListIndex %d outside the AID list (%d entries)", candidate.aidListIndex, count);
      return nullptr;
    }
    *indexOut = candidate.aidListIndex;
    return &list.entries[candidate.aidListIndex];
  }
  const int candidateLength = candidate.record.aidLength <= sizeof(candidate.record.aid)
                                  ? candidate.record.aidLength
                                  : static_cast<int>(sizeof(candidate.record.aid));
  for (int i = 0; i < count; ++i) {
    const AidParamEntry& entry = list.entries[i];
    // A longer entry cannot be a prefix. Skipping it also keeps memcmp within the candidate's
    // valid bytes.
    if (entry.aidLength > candidateLength) continue;
    // The first match wins, not the longest, so list order matters: with A000000333 listed ahead
    // of A000000333010101, a candidate A000000333010101 gets the shorter entry.
    if (std::memcmp(entry.aid, candidate.record.aid, entry.aidLength) == 0) {
      *indexOut = i;
      return &entry;
    }
  }
  return nullptr;
}

// Stores a variable-length field of a parameter record when it is marked present and its length fits
// its own array; false when it does not count as given.
bool putField(EMVDataControl* data, int index, uint8_t present, uint8_t length, const uint8_t* bytes,
              size_t fieldSize) {
  // A field that is too long counts as absent instead of being cut, so the caller moves on to its
  // fallback. A present field of length 0 is stored empty and stops the fallback.
  if (present == 0 || length > fieldSize) return false;
  data->putTagData(index, bytes, length);
  return true;
}

// The presence flag is taken over even when it is 0. The five working bytes then keep their
// earlier content, so test the flag before using them.
void copyTac(const char* name, uint8_t entryPresent, const uint8_t* entryTac, uint8_t* workingPresent,
             uint8_t* workingTac) {
  *workingPresent = entryPresent;
  if (entryPresent != 0) {
    std::memcpy(workingTac, entryTac, 5);
    log_hex(name, workingTac, 5);
  } else {
    emv_log("%s not exist", name);
  }
}

// Replaces a working DOL only by a non-empty one that fits. Otherwise length and bytes both stay
// untouched, and the DOL already in force goes on applying.
void copyDol(uint8_t entryLength, const uint8_t* entryDol, uint8_t* workingLength, uint8_t* workingDol,
             size_t capacity, const char* name) {
  if (entryLength == 0) return;
  if (entryLength > capacity) {
    emv_log("%s of the AID entry too long: %d", name, entryLength);
    return;
  }
  std::memcpy(workingDol, entryDol, entryLength);
  *workingLength = entryLength;
}

// Each limit comes from the AID entry first, then from the terminal default. Every branch writes
// the value and, where there is one, the enable flag, so nothing survives from an application
// configured earlier.
void chooseReaderLimits(EMVDataControl* data, const AidParamEntry& entry) {
  TerminalParams& tp = data->termParams;

  if (entry.contactlessLimitPresent != 0) {
    std::memcpy(data->contactlessLimit, entry.contactlessLimit, 6);
    data->contactLessLimitEnable = 1;
  } else if (tp.defaultContactlessLimitEnable != 0) {
    std::memcpy(data->contactlessLimit, tp.defaultContactlessLimit, 6);
    data->contactLessLimitEnable = 1;
  } else {
    std::memset(data->contactlessLimit, 0, 6);
    data->contactLessLimitEnable = 0;
  }

  if (entry.contactlessFloorLimitPresent != 0) {
    std::memcpy(data->contactlessFloorLimit, entry.contactlessFloorLimit, 6);
    data->contactlessFloorLimitEnable = 1;
  } else if (tp.defaultContactlessFloorLimitEnable != 0) {
    std::memcpy(data->contactlessFloorLimit, tp.defaultContactlessFloorLimit, 6);
    data->contactlessFloorLimitEnable = 1;
  } else if (tp.floorLimitPresent != 0 && data->kernelID != K4_AE) {
    // The terminal floor limit is a 4-byte binary number, the reader limit has 12 BCD digits: 00
    // 00 27 10 is 10000 and becomes 00 00 00 01 00 00.
    const uint32_t floorLimit = be_bytes_to_uint(tp.floorLimit, 4);
    int_to_bcd(data->contactlessFloorLimit, 6, &floorLimit);
    data->contactlessFloorLimitEnable = 1;
  } else {
    std::memset(data->contactlessFloorLimit, 0, 6);
    data->contactlessFloorLimitEnable = 0;
  }

  if (entry.cvmLimitPresent != 0) {
    std::memcpy(data->cvmLimit, entry.cvmLimit, 6);
  } else if (tp.defaultCvmLimitEnable != 0) {
    std::memcpy(data->cvmLimit, tp.defaultCvmLimit, 6);
  } else {
    std::memcpy(data->cvmLimit, kNoCvmLimit, 6);
  }
}

// Terminal data objects with a fallback to the terminal parameters.
void storeTerminalData(EMVDataControl* data, const AidParamEntry& entry) {
  const TerminalParams& tp = data->termParams;

  // The second putField runs only when the first stored nothing, and the tag is removed only when
  // both fail. Without the removal an earlier value would stay in the store.
  if (!putField(data, TAG_9F16, entry.merchantIdPresent, entry.merchantIdLength, entry.merchantId,
                sizeof entry.merchantId) &&
      !putField(data, TAG_9F16, tp.merchantIdPresent, tp.merchantIdLength, tp.merchantId, sizeof tp.merchantId)) {
    data->removeTag(TAG_9F16);
  }
  if (!putField(data, TAG_9F1C, entry.terminalIdPresent, entry.terminalIdLength, entry.terminalId,
                sizeof entry.terminalId) &&
      !putField(data, TAG_9F1C, tp.terminalIdPresent, tp.terminalIdLength, tp.terminalId, sizeof tp.terminalId)) {
    data->removeTag(TAG_9F1C);
  }
  if (!putField(data, TAG_9F4E, entry.merchantNameLocationPresent, entry.merchantNameLocationLength,
                entry.merchantNameLocation, sizeof entry.merchantNameLocation) &&
      !putField(data, TAG_9F4E, tp.merchantNameLocationPresent, tp.merchantNameLocationLength,
                tp.merchantNameLocation, sizeof tp.merchantNameLocation)) {
    data->removeTag(TAG_9F4E);
  }

  // Unlike the tags above, currency code and exponent are not removed when neither source has
  // them; what the store already holds stays.
  if (entry.transCurrencyCodePresent != 0) {
    data->putTagData(TAG_5F2A, entry.transCurrencyCode, 2);
  } else if (tp.transCurrencyCodePresent != 0) {
    data->putTagData(TAG_5F2A, tp.transCurrencyCode, 2);
  }
  if (entry.transCurrencyExponentPresent != 0) {
    data->putTagData(TAG_5F36, &entry.transCurrencyExponent, 1);
  } else if (tp.transCurrencyExponentPresent != 0) {
    data->putTagData(TAG_5F36, &tp.transCurrencyExponent, 1);
  }

  // The serial number has no presence flag and no terminal fallback; length 0 means absent.
  if (!putField(data, TAG_9F1D, entry.ifdSerialNumberLength != 0, entry.ifdSerialNumberLength,
                entry.ifdSerialNumber, sizeof entry.ifdSerialNumber)) {
    data->removeTag(TAG_9F1D);
  }

  const uint8_t* capabilities =
      entry.terminalCapabilitiesPresent != 0 ? entry.terminalCapabilities : tp.terminalCapabilities;
  data->putTagData(TAG_9F33, capabilities, 3);
  log_hex("9F33: ", capabilities, 3);
  data->putTagData(TAG_9F40,
                   entry.addTerminalCapabilitiesPresent != 0 ? entry.addTerminalCapabilities
                                                              : tp.addTerminalCapabilities,
                   5);
  data->putTagData(TAG_9F35, entry.terminalTypePresent != 0 ? &entry.terminalType : &tp.terminalType, 1);
}

// The same tag can carry different data per kernel, hence the separate branches: 9F6D takes two
// bytes of c2MagstripeAppVersion for K2_MC but one byte of c4ReaderCapabilities for K4_AE.
void kernelSetupFirst(EMVDataControl* data, const AidParamEntry& entry) {
  const int kernelId = data->kernelID;
  if (kernelId == K6_DPAS) {
    data->removeTag(TAG_D1);
    data->removeTag(TAG_C0);
    data->removeTag(TAG_9F7E);
    data->removeTag(TAG_9F80);
  } else if (kernelId == K2_MC) {
    data->removeTag(TAG_9F66);
    data->putTagData(TAG_9F6D, entry.c2MagstripeAppVersion, 2);
    data->c2KernelConfiguration = entry.c2KernelConfiguration;
    data->c2CvmCapabilityCvmRequired = entry.c2CvmCapabilityCvmRequired;
    data->c2CvmCapabilityNoCvmRequired = entry.c2CvmCapabilityNoCvmRequired;
    data->mscvmcCvmRequired = entry.mscvmcCvmRequired;
    data->mscvmcNoCvmRequired = entry.mscvmcNoCvmRequired;
    // Both CVM values are overwritten only when the entry has them; otherwise those already in
    // termParams stay in force.
    if (entry.ctlNoOnDeivceCVMPresent != 0) {
      std::memcpy(data->termParams.ctlNoOnDeivceCVM, entry.ctlNoOnDeivceCVM, 6);
    }
    if (entry.ctlOnDeivceCVMPresent != 0) {
      std::memcpy(data->termParams.ctlOnDeivceCVM, entry.ctlOnDeivceCVM, 6);
    }
  } else {
    data->removeTag(TAG_9F7E);
    data->removeTag(TAG_9F7C);
    if (kernelId == K4_AE) {
      data->removeTag(TAG_9F66);
      data->putTagData(TAG_9F6D, &entry.c4ReaderCapabilities, 1);
      data->putTagData(TAG_9F6E, entry.c4EnhancedReaderCapabilities, 4);
    }
  }
}

// Appends a tag the application must still supply to Data Needed.
void requestFromApplication(EMVDataControl* data, const uint8_t tag[3]) {
  // Takes dataExchangeLock itself. The mutex is not recursive, so a caller must not hold it
  // already.
  std::lock_guard<std::mutex> lock(data->dataExchangeLock);
  if (!data->dataNeeded.append(tag, 3)) emv_log("dataNeeded full");
}

// A PayPass list configured as a data object: non-empty values up to `limit` bytes are handed over,
// longer ones are handed over as empty, an empty one is asked from the application.
template <typename Save>
void configureTagsToWrite(EMVDataControl* data, int index, const uint8_t tag[3], Save save) {
  // An absent tag meets neither test, so nothing is asked for and nothing is saved.
  if (data->isTagEmpty(index)) {
    requestFromApplication(data, tag);
  } else if (data->isTagPresent(index)) {
    uint8_t value[200];
    const int length = data->getTagData(index, value, sizeof value);  // 0 when longer than 200
    save(data, value, length);
  }
}

void payPassSetup(EMVDataControl* data) {
  static const uint8_t zeros[3] = {0, 0, 0};
  // CVM results, ODA status and retry count restart at zero on each load, so a previously tried
  // application leaves no trace in them.
  data->putTagData(TAG_9F34, zeros, 3);
  data->c2OdaStatus = 0;
  data->c2RrRetryCount = 0;

  static const uint8_t kTagsToRead[3] = {0xDF, 0x81, 0x12};
  if (data->isTagEmpty(TAG_DF8112)) {
    requestFromApplication(data, kTagsToRead);
  } else if (data->isTagPresent(TAG_DF8112)) {
    // The guard ends with this block. It must not reach as far as configureTagsToWrite, which can
    // lock the same mutex through requestFromApplication and would then deadlock.
    std::lock_guard<std::mutex> lock(data->dataExchangeLock);
    TagsToReadYetList& list = data->tagsToReadYet;
    const int length = data->getTagData(TAG_DF8112, list.data, sizeof list.data);  // 0 when longer
    list.start = 0;
    list.length = static_cast<uint16_t>(length);
  }
  c2MoveKnownDataFromReadYetToDataSend(data, 0);

  static const uint8_t kWriteBefore[3] = {0xFF, 0x81, 0x02};
  static const uint8_t kWriteAfter[3] = {0xFF, 0x81, 0x03};
  configureTagsToWrite(data, TAG_FF8102, kWriteBefore, saveTagsToWriteBefore);
  configureTagsToWrite(data, TAG_FF8103, kWriteAfter, saveTagsToWriteAfter);
  // The two tags may go only after configureTagsToWrite has read them from the store.
  data->removeTag(TAG_FF8102);
  data->removeTag(TAG_FF8103);
}

// Works on the 9F6D and 9F6E values kernelSetupFirst has just stored. The 9F6D bit for a needed
// CVM is cleared first and set again only when the amount calls for it.
void expressPaySetup(EMVDataControl* data) {
  data->modifyTagBits(TAG_9F6D, TAG_BITS_CLEAR, 0x0008);
  uint8_t enhanced[32];
  const int enhancedLength = data->getTagData(TAG_9F6E, enhanced, sizeof enhanced);
  // Only the top bit of the third byte survives. The length test avoids using a byte getTagData
  // did not fill.
  if (enhancedLength >= 3) data->setTagByte(TAG_9F6E, enhanced[2] & 0x80, 2);

  uint8_t amount[6] = {};
  const bool haveAmount = data->getTagData(TAG_9F02, amount, sizeof amount) == 6;
  log_hex("amount:", amount, 6);
  log_hex("cvmLimit:", data->cvmLimit, 6);
  // Both values are six BCD bytes, highest digits first, so memcmp orders them like numbers.
  // Equality counts: with a limit of 00 00 00 00 50 00, the same amount needs a CVM and 00 00 00
  // 00 49 99 does not.
  if (haveAmount && std::memcmp(amount, data->cvmLimit, 6) >= 0) {
    emv_log("C4: Set 9F6D, 9F6E need CVM");
    data->modifyTagBits(TAG_9F6D, TAG_BITS_SET, 0x0008);
    data->modifyTagBits(TAG_9F6E, TAG_BITS_SET, 0x0240);
  }
}

}  // namespace

int determineKernelId(EMVDataControl* data, const CandidateRecord& record) {
  if (data->kernalType == KERNEL_TYPE_CONTACTLESS) {
    // When no rule matches, kernelID keeps the value it had on entry; refreshAppConfig can still
    // replace K0_CONTACT by the kernel configured in the AID entry.
    for (const RidRule& rule : kRidRules) {
      if (std::memcmp(record.aid, rule.rid, sizeof rule.rid) != 0) continue;
      data->kernelID = rule.kernelId;
      if (rule.extra == RidRule::Dpas) {
        data->dpasMode = 1;
        data->dpasSelected = 1;
        data->pbocProcessPath = PBOC_PATH;
      } else if (rule.extra == RidRule::Zip) {
        data->dpasMode = 0;
        data->pbocProcessPath = MSD_PATH;
      }
      break;
    }
    emv_log("kernelID:%d", static_cast<int>(data->kernelID));
  }

  const int kernelId = data->kernelID;
  if (!setTlvKernelId(kernelId)) emv_log("kernelID %d has no dictionary slots", kernelId);

  if (kernelId == K7_CUP) {
    // Only the last two TTQ bytes are fixed here; the first two keep what ttq already holds. 9F66
    // has to be written afterwards to carry the change.
    data->ttq[2] = 0x00;
    data->ttq[3] = 0x80;
    data->putTagData(TAG_9F66, data->ttq, 4);
  }
  if (kernelId == K0_CONTACT || kernelId == K7_CUP) {
    // Amounts supplied beforehand are kept; zero is filled in only where the tag is not set.
    if (!data->isTagSet(TAG_9F03)) data->setAmountOther(0);
    if (!data->isTagSet(TAG_9F02)) data->setAmountAuthorised(0);
  }
  return kernelId;
}

int refreshAppConfig(EMVDataControl* data, const CandidateApp& candidate) {
  emv_log("refreshAppConfig Start");
  // aidListIndex counts within the list used for matching, so the same flag must pick the list
  // here.
  AidParamList& list = data->bAppSelectedFromContactlessAidList ? data->contactlessAidList : data->aidList;
  int index = -1;
  const AidParamEntry* found = findAidEntry(list, candidate, &index);
  // Leaves before any working data has been changed.
  if (found == nullptr) return 0;
  const AidParamEntry& entry = *found;
  list.selected = static_cast<int16_t>(index);
  emv_log("aidListIndex = %d", index);

  TerminalParams& tp = data->termParams;
  copyTac("TACDefault", entry.tacDefaultPresent, entry.tacDefault, &tp.tacDefaultPresent, tp.tacDefault);
  copyTac("TACOnline", entry.tacOnlinePresent, entry.tacOnline, &tp.tacOnlinePresent, tp.tacOnline);
  copyTac("TACDenial", entry.tacDenialPresent, entry.tacDenial, &tp.tacDenialPresent, tp.tacDenial);

  // Applies when a contactless transaction still has K0_CONTACT. Only the five ids tested are
  // accepted; another configured value leaves K0_CONTACT in place.
  if (data->kernalType == KERNEL_TYPE_CONTACTLESS && data->kernelID == K0_CONTACT) {
    const int configured = entry.kernelId;
    if (configured == K2_MC || configured == K3_VISA || configured == K4_AE || configured == K6_DPAS ||
        configured == K7_CUP) {
      data->kernelID = configured;
    }
  }

  std::memcpy(tp.thresholdValue, entry.thresholdValue, 4);
  tp.targetPercent = entry.targetPercent;
  tp.maxTargetPercent = entry.maxTargetPercent;
  copyDol(entry.defaultDdolLength, entry.defaultDdol, &tp.defaultDdolLength, tp.defaultDdol,
          sizeof tp.defaultDdol, "DDOL");
  copyDol(entry.defaultTdolLength, entry.defaultTdol, &tp.defaultTdolLength, tp.defaultTdol,
          sizeof tp.defaultTdol, "TDOL");
  // This works one way: a 0 in the entry does not withdraw the capability once set.
  if (entry.onlinePinCapable != 0) tp.onlinePinCapable = 1;

  if (entry.terminalCountryCodePresent != 0) data->putTagData(TAG_9F1A, entry.terminalCountryCode, 2);

  // Must precede chooseReaderLimits, which may derive the contactless floor limit from
  // tp.floorLimit.
  if (entry.floorLimitPresent != 0) {
    std::memcpy(tp.floorLimit, entry.floorLimit, 4);
    tp.floorLimitPresent = 1;
  }
  log_hex("Terminal Floor Limit: ", tp.floorLimit, 4);
  data->putTagData(TAG_9F1B, tp.floorLimit, 4);

  if (entry.ecTransLimitPresent != 0) std::memcpy(tp.upcashTransLimit, entry.ecTransLimit, 6);
  data->putTagData(TAG_9F7B, tp.upcashTransLimit, 6);

  chooseReaderLimits(data, entry);

  // Without a one-byte 9C the type stays 0x00, which takes the pre-processing branch below.
  uint8_t transactionType = 0;
  if (data->getTagLength(TAG_9C) == 1) data->getTagData(TAG_9C, &transactionType, 1);

  storeTerminalData(data, entry);
  kernelSetupFirst(data, entry);

  const int aidLength = candidate.record.aidLength <= sizeof(candidate.record.aid)
                            ? candidate.record.aidLength
                            : static_cast<int>(sizeof(candidate.record.aid));
  // 9F06 gets the card's AID, since the terminal entry may be just a prefix of it: entry
  // A000000333 with card AID A000000333010101 stores all eight bytes.
  data->putTagData(TAG_9F06, candidate.record.aid, aidLength);
  if (!putField(data, TAG_9F01, entry.acquirerIdPresent, entry.acquirerIdLength, entry.acquirerId,
                sizeof entry.acquirerId)) {
    data->removeTag(TAG_9F01);
  }
  data->putTagData(TAG_9F15, entry.merchantCategoryCode, 2);
  data->putTagData(TAG_9F09, entry.appVersionNumber, 2);
  data->putTagData(TAG_9F3C, entry.refCurrencyCode, 2);
  data->putTagData(TAG_9F3D, &entry.refCurrencyExponent, 1);

  const int kernelId = data->kernelID;
  emv_log("refreshAppConfig , kernelID == %d", kernelId);
  if (kernelId == K2_MC) {
    payPassSetup(data);
  } else if (kernelId == K4_AE) {
    expressPaySetup(data);
  } else if (kernelId == K5_JCB || kernelId == K7_CUP) {
    if (transactionType == 0x00 || transactionType == 0x01 || transactionType == 0x09 || transactionType == 0x17) {
      // A refusal returns 0 although parameters and tags are already loaded, so 0 does not prove
      // that the working data is unchanged.
      if (preprocessQPBOC(data) < 0) return 0;
    } else {
      // Other transaction types skip the pre-processing and ask for an online cryptogram instead.
      // 9F66 is stored again because changing ttq alone does not alter the tag.
      data->ttq[bitCodeByte(TTQ_ONLINE_CRYPTOGRAM_REQUIRED)] |= bitCodeMask(TTQ_ONLINE_CRYPTOGRAM_REQUIRED);
      data->putTagData(TAG_9F66, data->ttq, 4);
    }
  }

  // None of the three branches above runs for K6_DPAS, so an excess noted in floorLimitExceeded is
  // carried into the TVR here.
  if (kernelId == K6_DPAS && data->floorLimitExceeded) {
    emv_log("OVER LIMIT");
    data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_FLOOR_LIMIT_EXCEEDED);
  }
  return 1;
}
