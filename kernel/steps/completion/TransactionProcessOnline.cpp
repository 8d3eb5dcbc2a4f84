/*
 * Takes a transaction from the issuer's answer, or from a failed attempt to go online, towards its
 * end. The issuer data are split first into 8A, 91 and the two script stores, since the later
 * steps read them there. Contactless kernels then complete on the issuer's result without a second
 * cryptogram, while the contact kernel authenticates the issuer and processes the template 71
 * scripts. continueCDA chooses which second cryptogram to request.
 */
#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "steps/completion/TransactionProcess.h"
#include "steps/completion/TransactionProcessInternal.h"
#include "store/BerTlv.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TLVFORMAT.h"

using namespace txnprocess;

namespace {

constexpr int kTemplate71 = 0x71;
constexpr int kTemplate72 = 0x72;
constexpr size_t kIssuerAuthDataMax = 16;

}  // namespace

void TransactionProcess::processAfterGoOnline() {
  EMVDataControl* d = m_EmvData;
  const int kernelId = d->kernelID;
  // Parsing comes first because issuerAuthenticate reads 91 from the store. Its result is not
  // used: objects read before an error stay in effect.
  if (d->issuerRespData.size() > 0) readIssuerRespData();

  if (d->bTermOnline) {
    emv_log("processAfterGoOnline, bFinalOnline = true");
    bFinalOnline = 1;
    if (kernelId != K0_CONTACT) {
      bApproved = d->bOnlineResult;
      if (kernelId == K6_DPAS) dpasAfterGoOnline();
      completeTransaction();
      return;
    }
  } else {
    emv_log("processAfterGoOnline, bFinalOnline = false");
    bFinalOnline = 0;
    if (kernelId == K6_DPAS) {
      uint8_t cpr[2] = {0, 0};
      d->getTagData(TAG_9F71, cpr, sizeof cpr);
      // This bit of 9F71 chooses termination instead of an offline decline; the zeros in cpr stand
      // for the bit being clear.
      if ((cpr[1] & 0x80) != 0) {
        d->setProcessError(ERR_CONTACTLESS_TERMINATED);
      } else {
        d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
      }
      return;
    }
    if (d->bNeedAdvice) {
      d->setProcessError(ERR_ADVICE_REQUIRED);
      return;
    }
    if (kernelId != K0_CONTACT) {
      bApproved = d->bOnlineResult;
      completeTransaction();
      return;
    }
  }

  issuerAuthenticate();
  // issuerAuthenticate returns nothing and reports a failed exchange through the process status
  // alone, so the scripts wait for this test.
  if (d->getProcessStatus() != PROCESS_STATUS_CONTINUE) return;
  scriptProcess(kTemplate71);
}

// EXTERNAL AUTHENTICATE with the issuer authentication data 91 (EMV 4.3 Book 3, 10.9).
void TransactionProcess::issuerAuthenticate() {
  EMVDataControl* d = m_EmvData;
  if (!d->isTagPresent(TAG_91) || d->testTagBits(TAG_82, AIP_ISSUER_AUTH) != TAG_BITS_ALL_SET) return;
  uint8_t authData[kIssuerAuthDataMax];
  const int length = d->getTagData(TAG_91, authData, sizeof authData);
  if (length <= 0) return;
  if (m_SmartCard->externalAuthenticate(authData, 0, length) == 0) {
    d->setProcessError(ERR_CARD_COMMAND);
    return;
  }
  // A refusal by the card is recorded in the TVR and does not stop the transaction, unlike a
  // failed exchange. The TSI bit is set in both the accepted and the refused case.
  if (!answered9000(m_SmartCard->m_Sw1, m_SmartCard->m_Sw2)) setTvr(d, TVR_ISSUER_AUTH_FAIL);
  setTsi(d, TSI_ISSUER_AUTH_PERFORMED);
}

// D-PAS issuer update: the one script the card may take on the contactless interface.
void TransactionProcess::dpasAfterGoOnline() {
  EMVDataControl* d = m_EmvData;
  if (d->dpasMode == 0 || script71.count + script72.count == 0) return;
  if (SmartCard::cardTapped) {
    uint8_t aid[16];
    const int aidLength = d->getTagData(TAG_4F, aid, sizeof aid);
    if (aidLength <= 0 || m_SmartCard->selectApplication(aid, 0, aidLength, 1) == 0 ||
        m_SmartCard->m_Sw1 != 0x90) {
      return;
    }
  }
  // The two stores are counted together: one script in 71 and one in 72 make two, and then neither
  // is run.
  if (script71.count + script72.count == 1) scriptProcess(script71.count == 1 ? kTemplate71 : kTemplate72);
}

int TransactionProcess::readIssuerRespData() {
  EMVDataControl* d = m_EmvData;
  emv_log("start readIssuerRespData");
  scriptLengthTotal = 0;
  script71.clear();
  script72.clear();

  // The issuer's data may be 257 bytes long: positions are counted in size_t, so the walk ends.
  const uint8_t* data = d->issuerRespData.data;
  const size_t end = d->issuerRespData.size();
  size_t pos = 0;
  while (pos < end) {
    uint8_t tagBytes[3];
    uint8_t tagCount = 0;
    uint8_t fieldBytes = 0;
    uint16_t length = 0;
    if (readTlvTag(data + pos, end - pos, tagBytes, &tagCount) != TlvFieldStatus::Ok ||
        readTlvLength(data + pos + tagCount, end - pos - tagCount, &fieldBytes, &length) != TlvFieldStatus::Ok) {
      return 1;
    }
    const size_t start = pos + tagCount + fieldBytes;
    // start cannot pass end, because both readers were given the remaining length, so the
    // subtraction does not wrap. For 72 03 followed by two bytes, start is 2 and end is 4: 3 does
    // not fit in 2.
    const bool fits = length <= end - start;
    const int tag = tagBytesToInt(tagBytes, tagCount);
    if (tag == kTemplate71 || tag == kTemplate72) {
      IssuerScriptStore& store = tag == kTemplate71 ? script71 : script72;
      emv_log(tag == kTemplate71 ? "readIssuerRespData, get TAG_71" : "readIssuerRespData, get TAG_72");
      if (!fits) {
        emv_log(tag == kTemplate71 ? "readIssuerRespData, get TAG_71 error length"
                                   : "readIssuerRespData, get TAG_72 error length");
        store.add(nullptr, 0);
        return 1;
      }
      // Unlike a script that runs past the data, an oversized one has a known end, so the walk
      // goes on to the next object.
      if (!store.add(data + start, length)) {
        // Beyond the store the script cannot be kept; it is marked as one that cannot be run.
        emv_log("issuer script of %d bytes does not fit the script store", length);
        store.add(nullptr, 0);
      }
    } else if (tag == 0x8A || tag == 0x91) {
      emv_log(tag == 0x8A ? "readIssuerRespData, get TAG_8A" : "readIssuerRespData, get TAG_91");
      const int index = tag == 0x8A ? TAG_8A : TAG_91;
      if (!fits || checkTLVLength(static_cast<uint32_t>(index), length) == 0) return 1;
      d->putTagData(index, data + start, length);
    } else if (!fits) {
      return 1;
    }
    pos = start + length;
  }
  return 0;
}

// Requests the second GENERATE AC. Offline, the TVR is tested against the default action codes;
// online, the issuer's result decides. Both decline paths drop the CDA request before asking for
// an AAC, while the approval paths keep it.
void TransactionProcess::continueCDA() {
  EMVDataControl* d = m_EmvData;
  emv_log("TransactionProcess::continueCDA");
  if (!d->bTermOnline) {
    uint8_t tacDefault[5] = {0, 0, 0, 0, 0};
    if (d->termParams.tacDefaultPresent == 1) std::memcpy(tacDefault, d->termParams.tacDefault, sizeof tacDefault);
    uint8_t tvr[16];
    const int tvrLength = d->getTagData(TAG_95, tvr, sizeof tvr);
    // One shared bit is enough: a TVR of 00 00 00 80 00 matches a code of 00 00 00 C0 00 but not
    // 00 00 00 40 00. A missing terminal code stays all zero and matches no 5-byte TVR.
    if (actionCodeMatches(tvr, tvrLength, tacDefault) || actionCodeMatches(tvr, tvrLength, iacDefault)) {
      bCdaRequested = 0;
      putArc(d, arcZ3());
      generateAC(CID_AAC, 0);
    } else {
      putArc(d, arcY3());
      generateAC(CID_TC, 0);
    }
    return;
  }
  emv_log("bTermOnline = true");
  if (!d->bOnlineResult) {
    bCdaRequested = 0;
    generateAC(CID_AAC, 0);
    return;
  }
  emv_log("bOnlineResult = true");
  if (!d->isTagPresent(TAG_8D)) {
    emv_log("Do not exist CDOL2");
    d->setProcessError(ERR_DATA_INVALID);
    return;
  }
  generateAC(CID_TC, 0);
}
