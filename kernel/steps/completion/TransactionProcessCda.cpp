/*
 * Checks the signature a card returns for CDA and decides how the transaction goes on when that
 * check fails. CDASignVerify obtains the keys, rebuilds the transaction data the card hashed and
 * passes them to an RSA or an SM2 check, chosen by the hash indicator of the CA key. Those checks
 * compare the signed CID with the one in the answer and record a difference in bCidMismatch.
 * onCdaFailed then combines that flag with decision to choose between a further cryptogram and a
 * decline.
 */
#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "sm3.h"
#include "steps/authentication/CdaChecks.h"
#include "steps/completion/CryptogramAnswer.h"
#include "steps/authentication/KeyRecovery.h"
#include "steps/authentication/KeyRecoveryInternal.h"
#include "steps/completion/TransactionProcess.h"
#include "steps/completion/TransactionProcessInternal.h"
#include "store/DolData.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

using namespace txnprocess;

namespace {

constexpr int kSignedDataMax = 248;
constexpr int kSm3DigestSize = 32;
// PDOL, CDOL1 and CDOL2 related data and the answer's objects.
constexpr int kHashInputMax = 3 * 256 + 512;

}  // namespace

int TransactionProcess::CDASignVerify(int first) {
  EMVDataControl* d = m_EmvData;
  emv_log("start CDASignVerify");
  // The keys form a chain, so the order matters: CA key, issuer key, then card key. A key already
  // held is not fetched again, and a failure at any level counts as a failed CDA.
  if (d->selectedCapk.modullength == 0 && getCAPK(d) == 0) {
    emv_log("get CAPK error");
    return -1;
  }
  if (d->issuerPK.size() == 0 && getIssuerPK(d) == 0) {
    emv_log("get issuerPK error");
    return -1;
  }
  if (d->authMethod != AUTH_SDA && d->iccPK.size() == 0) {
    if (getIccPK(d) == 0) {
      emv_log("get ICCPK error");
      return -1;
    }
    emv_log("CDASignVerify, get ICCPK completed");
  }
  if (!d->isTagPresent(TAG_9F4B)) {
    emv_log("SignDynAppData is empty");
    return -1;
  }
  keyrecovery::TagValue<kSignedDataMax> signedData(d, TAG_9F4B);
  emv_log("SignDynAppDataLen = %d", signedData.length);
  emv_log("CAPK.hashInd = %d", d->selectedCapk.hashInd);

  // Transaction data hash input (EMV 4.3 Book 2, 6.6.1): the PDOL data, the CDOL1 data, for the
  // second cryptogram the CDOL2 data, then the answer's data objects without the signature.
  uint8_t input[kHashInputMax];
  int inputLength = 0;
  // The lambda checks no bounds: the array size assumes at most 256 bytes for each of the three
  // lists. The answer's objects are checked against the capacity in fillGenAcRespBlock.
  auto append = [&](const uint8_t* bytes, size_t n) {
    std::memcpy(input + inputLength, bytes, n);
    inputLength += static_cast<int>(n);
  };
  append(d->pPDOLData.data, d->pPDOLData.size());
  append(d->cdol1Data.data, d->cdol1Data.size());
  if (!first) append(d->cdol2Data.data, d->cdol2Data.size());
  const int answerLength = boundedAnswerLength(m_SmartCard);
  const int filled = fillGenAcRespBlock(m_SmartCard->m_Resp, answerLength, input, inputLength, sizeof input);
  // Zero means a malformed answer or one with nothing besides 9F4B; neither gives data to verify.
  if (filled == 0) return -1;
  inputLength += filled;

  if (d->selectedCapk.hashInd == 1) {
    return cdaVerifyRsa(signedData.bytes, signedData.length, input, inputLength);
  }
  return cdaVerifySm(signedData.bytes, signedData.length, input, inputLength);
}

int TransactionProcess::cdaVerifyRsa(const uint8_t* signedData, int signedLength, const uint8_t* hashInput,
                                     int hashLength) {
  EMVDataControl* d = m_EmvData;
  const int n = static_cast<int>(d->iccPK.size());
  if (signedLength != n) {
    emv_log("SignDynAppDataLen[%d] is not same as IccPKModulLength[%d]", signedLength, n);
    return -1;
  }
  uint8_t recovered[KEY_MODULUS_MAX];
  RecoveredDynamicData block;
  if (!recoverCdaBlock(d, signedData, n, nullptr, recovered, &block)) return -1;
  const int numberLength = block.dynDataLength > 0 ? block.dynData[0] : 0;
  ICCDynData dyn;
  // The 30 bytes are the length byte of the number, the CID, the 8-byte cryptogram and the 20-byte
  // hash. An 8-byte number therefore needs at least 38 bytes of dynamic data.
  if (block.header != 0x6A || block.dataFormat != 0x05 || block.hashInd != 0x01 || block.trailer != 0xBC ||
      block.dynDataLength < numberLength + 30 || fillICCDynData(d, block.dynData, block.dynDataLength, &dyn) == 0) {
    emv_log("recovCDA format error");
    return -1;
  }
  if (!cdaCidAgrees(d, dyn, cid, &bCidMismatch)) return -1;

  uint8_t digest[SHA1_DIGEST_SIZE];
  // Two hashes are checked in turn: this one covers the recovered block itself, the next one ties
  // the signature to this transaction's data. digest is reused, so it holds whichever was computed
  // last.
  if (!cdaRecoveredHashMatches(d, recovered, n, block, digest)) {
    log_hex("recovCDA.HashResult: ", block.HashResult, SHA1_DIGEST_SIZE);
    log_hex("CDAHash: ", digest, SHA1_DIGEST_SIZE);
    return -1;
  }
  sha1Digest(hashInput, hashLength, digest);
  if (std::memcmp(digest, dyn.HashResult, SHA1_DIGEST_SIZE) != 0) {
    emv_log("Check ICCDynData Dynamic Signature");
    log_hex("ICCDynData.HashResult: ", dyn.HashResult, SHA1_DIGEST_SIZE);
    log_hex("CDAHash: ", digest, SHA1_DIGEST_SIZE);
    return -1;
  }
  d->putTagData(TAG_9F4C, dyn.number, dyn.numberLength);
  d->putTagData(TAG_9F26, dyn.cryptogram, sizeof dyn.cryptogram);
  return 0;
}

int TransactionProcess::cdaVerifySm(const uint8_t* signedData, int signedLength, const uint8_t* hashInput,
                                    int hashLength) {
  EMVDataControl* d = m_EmvData;
  emv_log("China Encryption algorithm");
  const int n = static_cast<int>(d->iccPK.size());
  // The field is a format byte, a length byte, the dynamic data and a signature as long as the
  // public key: 50 data bytes with a 64-byte key make 116.
  if (signedLength < 2 || signedLength != signedData[1] + n + 2) return -1;
  SmSignedData split;
  if (fillSmSignedData(d, signedData, signedLength, &split) == 0) return -1;
  if (split.DataFormat != 0x15) return -1;
  emv_log("Check smRecovCDA DataFormat OK");
  ICCDynData dyn;
  if (fillICCDynData(d, split.dynData, split.dynDataLength, &dyn) == 0) return -1;
  // The flag is set before the store comparison can return, because onCdaFailed needs to know that
  // the CID was what differed.
  if (dyn.CryptInfo != cid) bCidMismatch = 1;
  uint8_t cidInStore = 0;
  d->getTagData(TAG_9F27, &cidInStore, 1);
  if (cidInStore != dyn.CryptInfo) return -1;

  uint8_t digest[kSm3DigestSize];
  sm3(hashInput, hashLength, digest);
  if (std::memcmp(digest, dyn.HashResult, kSm3DigestSize) != 0) return -1;
  emv_log("check ICCDynData.HashResult OK");

  // The signed message: format, length and the dynamic data, then the unpredictable number.
  uint8_t message[2 + 255 + 4];
  message[0] = split.DataFormat;
  message[1] = split.dynDataLength;
  std::memcpy(message + 2, split.dynData, split.dynDataLength);
  keyrecovery::tagPrefix(d, TAG_9F37, message + 2 + split.dynDataLength, 4);
  emv_log("ready to SM2VerifySign");
  const int result = sm2VerifyWithKey(d->iccPK.data, n, message, split.dynDataLength + 6, split.signature,
                                      split.signatureLength);
  if (result != 0) {
    emv_log("SM2VerifySign, %d", result);
    return -1;
  }
  emv_log("CDASignVerify, SM2VerifySign OK");
  d->putTagData(TAG_9F4C, dyn.number, dyn.numberLength);
  d->putTagData(TAG_9F26, dyn.cryptogram, sizeof dyn.cryptogram);
  return 0;
}

// Ends or continues a transaction whose CDA failed. After the second cryptogram it declines and
// still calls the template 72 scripts. After the first, an ARQC leads to a request for an AAC and
// a TC to a direct decline; bCidMismatch reverses both choices.
void TransactionProcess::onCdaFailed(int first) {
  EMVDataControl* d = m_EmvData;
  setCdaFailed();
  if (!first) {
    bApproved = 0;
    scriptProcess(0x72);
    return;
  }
  putArc(d, arcZ1());
  if (decision == DECISION_ARQC) {
    if (!bCidMismatch) {
      // Cleared first, so that the answer to this AAC request is not itself put through
      // CDASignVerify.
      bCdaRequested = 0;
      generateAC(CID_AAC, 0);
    } else {
      bApproved = 0;
      dealTransResult();
    }
    return;
  }
  if (decision == DECISION_TC) {
    if (!bCidMismatch) {
      bApproved = 0;
      dealTransResult();
    } else {
      bCdaRequested = 0;
      generateAC(CID_AAC, 0);
    }
    return;
  }
  emv_log("Line1002, return generate AC Error");
  d->setProcessError(ERR_GEN_AC_RESPONSE);
}
