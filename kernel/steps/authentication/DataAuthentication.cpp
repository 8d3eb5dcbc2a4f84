/*
 * Runs the offline data authentication step from method choice to process status. Control passes
 * from execute, which picks the method, to startAuthentication, which checks that the needed card
 * objects are there, and on to authProc for the key chain and the verification; onAuthSucceeded or
 * onAuthFailed then sets the next step. The methods share their state through the data store:
 * authMethod must be set before startAuthentication, since the later methods branch on it, and the
 * recovered keys stay there for reuse.
 */
#include "steps/authentication/DataAuthentication.h"

#include <cstring>

#include "common/KernelLog.h"
#include "steps/authentication/KeyRecovery.h"
#include "steps/authentication/KeyRecoveryInternal.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

using keyrecovery::TagValue;

DataAuthentication::DataAuthentication() : m_EmvData(nullptr), m_SmartCard(nullptr) {}

DataAuthentication::DataAuthentication(SmartCard* card, EMVDataControl* data)
    : m_EmvData(data), m_SmartCard(card) {}

DataAuthentication::~DataAuthentication() = default;

// The first AIP byte with the methods the terminal does not support (Terminal Capabilities 9F33
// byte 3: 80 SDA, 40 DDA, 08 CDA) taken out, so that the highest method both support is chosen
// (EMV 4.3 Book 3, 10.3). Without terminal capabilities every method counts as supported.
uint8_t DataAuthentication::methodsTheTerminalSupports(uint8_t aipByte1) const {
  uint8_t capabilities[3] = {0, 0, 0};
  if (m_EmvData->getTagData(TAG_9F33, capabilities, sizeof capabilities) < 3) return aipByte1;
  static const struct {
    uint8_t aipBit;
    uint8_t terminalBit;
    const char* name;
  } kMethods[] = {{0x01, 0x08, "CDA"}, {0x20, 0x40, "DDA"}, {0x40, 0x80, "SDA"}};
  for (const auto& m : kMethods) {
    // With an AIP byte of 61 and a third capability byte of C0, the CDA bit goes and 60 is
    // returned, so execute chooses DDA.
    if ((aipByte1 & m.aipBit) != 0 && (capabilities[2] & m.terminalBit) == 0) {
      emv_log("terminal does not support %s", m.name);
      aipByte1 = static_cast<uint8_t>(aipByte1 & ~m.aipBit);
    }
  }
  return aipByte1;
}

void DataAuthentication::execute() {
  EMVDataControl* d = m_EmvData;
  const int kernelId = d->kernelID;
  // payWave without an offline approval has nothing to authenticate here.
  if (d->kernalType == KERNEL_TYPE_CONTACTLESS && kernelId == K3_VISA && d->CardDecision != DECISION_TC) {
    d->setProcessContinue(EMV_DATA_AUTH);
    return;
  }
  uint8_t aip[2] = {0, 0};
  keyrecovery::tagPrefix(d, TAG_82, aip, 2);
  emv_log("DataAuthentication execute, AIP[%02x%02x]", aip[0], aip[1]);
  // On the other interfaces 9F33 is not consulted and the AIP alone decides.
  if (d->kernalType == KERNEL_TYPE_CONTACT || d->kernalType == KERNEL_TYPE_UPCASH) {
    aip[0] = methodsTheTerminalSupports(aip[0]);
  }

  // The order of the tests is the priority: CDA before DDA before SDA, so an AIP byte of 61
  // chooses CDA.
  if (aip[0] & 0x01) {
    // Set before the kernel is checked, so that a refusal here puts the CDA failure bit in the
    // TVR.
    d->authMethod = AUTH_CDA;
    if (kernelId == K7_CUP) {
      emv_log("K7_CUP do not support CDA");
      onAuthFailed();
      return;
    }
    startAuthentication();
  } else if (aip[0] & 0x20) {
    if (kernelId == K4_AE || kernelId == K5_JCB) {
      emv_log("K4_AE do not support DDA");
      onAuthFailed();
      return;
    }
    d->authMethod = AUTH_DDA;
    startAuthentication();
  } else if (aip[0] & 0x40) {
    if (kernelId == K5_JCB || kernelId == K7_CUP) {
      emv_log("K7_CUP & K5_JCB do not support SDA");
      onAuthFailed();
      return;
    }
    d->authMethod = AUTH_SDA;
    // Recorded before the verification runs, so the bit is set whether SDA succeeds or fails.
    d->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_SDA_SELECTED);
    startAuthentication();
  } else {
    const int type = d->kernalType;
    // With no common method these kernels and interfaces go on and leave the gap visible in the
    // TVR; for the others a card without a method is a failure.
    if (type == KERNEL_TYPE_CONTACT || type == KERNEL_TYPE_UPCASH || kernelId == K2_MC || kernelId == K4_AE ||
        kernelId == K6_DPAS) {
      d->authMethod = AUTH_NONE;
      d->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_ODA_NOT_PERFORMED);
      d->setProcessContinue(EMV_DATA_AUTH);
    } else {
      emv_log("QPBOC can not none-dataAuth");
      onAuthFailed();
    }
  }
}

void DataAuthentication::startAuthentication() {
  EMVDataControl* d = m_EmvData;
  const int kernelId = d->kernelID;
  uint8_t smSupport = 0;
  keyrecovery::tagPrefix(d, TAG_DF69, &smSupport, 1);
  const bool sm = smSupport != 0;
  // Set up front for D-PAS because onAuthSucceeded leaves this bit alone for CDA.
  if (kernelId == K6_DPAS) d->modifyTagBits(TAG_9B, TAG_BITS_SET, TSI_ODA_PERFORMED);
  if (d->bAuthDataErrFlag) {
    emv_log("startAuthentication, bAuthDataErrFlag is true");
    onAuthFailed();
    return;
  }

  const int method = d->authMethod;
  const bool keyIndexOk = keyrecovery::tagLength(d, TAG_8F) == 1;
  bool complete = keyIndexOk && d->isTagPresent(TAG_90);
  // An SM2 public key has no separate exponent, so 9F32 and 9F47 are required only for RSA.
  if (!sm && !d->isTagPresent(TAG_9F32)) complete = false;
  if (method == AUTH_SDA && !d->isTagPresent(TAG_93)) complete = false;
  if (method == AUTH_DDA || method == AUTH_CDA) {
    if (!d->isTagPresent(TAG_9F46)) complete = false;
    if (!sm && !d->isTagPresent(TAG_9F47)) complete = false;
  }
  if (!complete) {
    d->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_ICC_DATA_MISSING);
    emv_log("ICC Auth Data is missing");
    // For this kernel CDA goes on despite missing objects as long as the key index is there; the
    // TVR bit set above stays.
    if (kernelId == K4_AE && method == AUTH_CDA && keyIndexOk) {
      emv_log("K4_CDA passed the errors except missing CAPK Index Card");
      d->setProcessContinue(EMV_DATA_AUTH);
    } else {
      onAuthFailed();
    }
    return;
  }

  const int result = authProc();
  emv_log("authProc Finish");
  uint8_t keyIndex = 0;
  keyrecovery::tagPrefix(d, TAG_8F, &keyIndex, 1);
  // Stored whatever the result was; the completeness check above has already made sure that 8F is
  // one byte long.
  d->putTagData(TAG_9F22, &keyIndex, 1);
  if (result == -1) {
    onAuthFailed();
  } else if (result == 0) {
    onAuthSucceeded();
  } else {
    // Reached for -2, a failed or malformed INTERNAL AUTHENTICATE: the step ends in an error and
    // no method failure bit is set.
    d->setProcessError(ERR_DATA_AUTH);
  }

  if (kernelId == K7_CUP && d->getProcessStatus() != PROCESS_STATUS_CONTINUE) {
    const bool otherInterface =
        d->getProcessStatus() == PROCESS_STATUS_ERROR && d->getProcessInfo() == ERR_TRY_OTHER_INTERFACE;
    d->qpbocErrorCode[0] = 0xF0;
    d->qpbocErrorCode[1] = otherInterface ? 0x62 : 0x61;
  }
}

int DataAuthentication::authProc() {
  EMVDataControl* d = m_EmvData;
  emv_log("Start authProc");
  // A key already selected is kept; a zero modulus length means that none has been chosen yet.
  if (d->selectedCapk.modullength == 0 && getCAPK(d) == 0) {
    emv_log("authProc, get CAPK error");
    return -1;
  }
  if (d->kernelID == K4_AE && d->authMethod == AUTH_CDA) {
    // Success here means only that the authority key was found; neither the issuer key nor the ICC
    // key is recovered in this step.
    emv_log("K4_CDA process after GAC");
    return 0;
  }
  if (d->issuerPK.size() == 0 && getIssuerPK(d) == 0) {
    emv_log("authProc, get issuerPK error");
    return -1;
  }
  int result = 0;
  if (d->authMethod == AUTH_SDA) {
    result = SDAVerify();
  } else {
    if (d->iccPK.size() == 0) {
      if (getIccPK(d) == 0) {
        emv_log("authProc, get ICCPK error");
        return -1;
      }
      emv_log("authProc, get ICCPK completed");
    }
    if (d->authMethod == AUTH_CDA) {
      // Outside D-PAS a 0 for CDA says that the key chain holds, not that a signature was checked.
      result = d->kernelID == K6_DPAS ? c6CDASignVerify() : 0;
    } else {
      result = ddaProcess();
    }
  }
  emv_log("Finish authProc");
  return result;
}

void DataAuthentication::onAuthSucceeded() {
  // For CDA the signature may still be unchecked at this point, so the TSI bit is not set here.
  if (m_EmvData->authMethod != AUTH_CDA) m_EmvData->modifyTagBits(TAG_9B, TAG_BITS_SET, TSI_ODA_PERFORMED);
  m_EmvData->setProcessContinue(EMV_DATA_AUTH);
}

void DataAuthentication::setAuthFailedBits() {
  EMVDataControl* d = m_EmvData;
  d->modifyTagBits(TAG_9B, TAG_BITS_SET, TSI_ODA_PERFORMED);
  switch (d->authMethod) {
    case AUTH_SDA: d->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_SDA_FAIL); break;
    case AUTH_DDA: d->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_DDA_FAIL); break;
    case AUTH_CDA: d->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_CDA_FAIL); break;
    default: break;
  }
}

void DataAuthentication::onAuthFailed() {
  EMVDataControl* d = m_EmvData;
  // Comes first so that every way out below, including going online, carries the failure bits.
  setAuthFailedBits();
  const int type = d->kernalType;
  const int kernelId = d->kernelID;
  // Contact and electronic cash carry the failure in the TVR to terminal action analysis.
  if (type == KERNEL_TYPE_CONTACT || type == KERNEL_TYPE_UPCASH || kernelId == K4_AE || kernelId == K6_DPAS) {
    d->setProcessContinue(EMV_DATA_AUTH);
    return;
  }
  if (d->isTagPresent(TAG_CardTransactionQualifiers)) {
    emv_log("check TAG_CardTransactionQualifiers");
    // Tested before the halt bit, so a card that sets both goes online.
    if (d->testTagBits(TAG_CardTransactionQualifiers, CTQ_AUTH_FAIL_TO_ONLINE) == TAG_BITS_ALL_SET) {
      emv_log("CTQ_AUTH_FAIL_TO_ONLINE is true");
      d->setProcessContinue(EMV_PROCESS_ONLINE);
      return;
    }
    if (d->testTagBits(TAG_CardTransactionQualifiers, CTQ_AUTH_FAIL_PBOC_HALT) == TAG_BITS_ALL_SET) {
      emv_log("CTQ_AUTH_FAIL_PBOC_HALT is true");
      // The constant codes both a byte position and a bit; the two helpers split it into an index
      // into ttq and a mask.
      const int byte = bitCodeByte(TTQ_CONTACT_CHIP_SUPPORTED);
      if (d->ttq[byte] & bitCodeMask(TTQ_CONTACT_CHIP_SUPPORTED)) {
        d->setProcessError(ERR_TRY_OTHER_INTERFACE);
      } else {
        d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
      }
      return;
    }
  }
  // Reached without card qualifiers, or with neither of the two bits set.
  d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
}
