#include <cstring>

#include "common/KernelLog.h"
#include "steps/authentication/DataAuthentication.h"
#include "steps/authentication/KeyRecovery.h"
#include "steps/authentication/KeyRecoveryInternal.h"
#include "store/DolData.h"
#include "store/EMVDataControl.h"
#include "store/TlvCursor.h"

using keyrecovery::TagValue;

namespace {

// PDOL related data and the GET PROCESSING OPTIONS answer, format 2.
constexpr int kTransactionDataMax = 256 + 512;

// The transaction data the card's hash covers when its cryptogram came with GET PROCESSING OPTIONS:
// the PDOL related data, then every data object of the answer (template 77) but the signed dynamic
// data, in the order the card sent them (as EMV 4.3 Book 2, 6.6.1 has it for GENERATE AC). Its
// length, or -1 when the stored answer is no well-formed template 77.
int dpasTransactionData(const EMVDataControl* d, uint8_t out[kTransactionDataMax]) {
  int length = static_cast<int>(d->pPDOLData.size());
  std::memcpy(out, d->pPDOLData.data, d->pPDOLData.size());
  TlvCursor answer(d->gpoAnswer.data, d->gpoAnswer.size());
  TlvItem tmpl;
  if (answer.next(&tmpl) != TlvStatus::Ok || tmpl.tag != 0x77 || !answer.atEnd()) return -1;
  size_t pos = 0;
  while (pos < tmpl.length) {
    if (tmpl.value[pos] == 0x00 || tmpl.value[pos] == 0xFF) {
      ++pos;
      continue;
    }
    TlvCursor cursor(tmpl.value + pos, tmpl.length - pos);
    TlvItem item;
    if (cursor.next(&item) != TlvStatus::Ok) return -1;
    if (item.tag != 0x9F4B) {
      if (length + static_cast<int>(item.rawLength) > kTransactionDataMax) return -1;
      std::memcpy(out + length, item.raw, item.rawLength);
      length += static_cast<int>(item.rawLength);
    }
    pos += item.rawLength;
  }
  return length;
}

}  // namespace

int DataAuthentication::c6CDASignVerify() {
  EMVDataControl* d = m_EmvData;
  emv_log("start c6CDASignVerify");
  uint8_t cid = 0;
  keyrecovery::tagPrefix(d, TAG_9F27, &cid, 1);
  if (!d->isTagPresent(TAG_9F4B)) {
    emv_log("SignDynAppData is empty");
    return -1;
  }
  TagValue<248> signedData(d, TAG_9F4B);
  emv_log("SignDynAppDataLen = %d", signedData.length);
  emv_log("CAPK.hashInd = %d", d->selectedCapk.hashInd);
  const int n = static_cast<int>(d->iccPK.size());
  if (signedData.length != n) {
    emv_log("SignDynAppDataLen[%d] is not same as IccPKModulLength[%d]", signedData.length, n);
    return -1;
  }
  TagValue<4> exponent(d, TAG_9F47);
  emv_log("ICCPKExpLen = %d", exponent.length);
  uint8_t r[KEY_MODULUS_MAX];
  std::memset(r, 0, sizeof r);
  recoverWithKey(d->iccPK.data, n, exponent.bytes, exponent.length, r, signedData.bytes, n);
  RecoveredDynamicData cda;
  if (fillSDA(d, r, &cda) == 0) {
    log_hex("fillSDA Error, CDAData: ", r, n);
    return -1;
  }
  ICCDynData dyn;
  const int numberLength = cda.dynDataLength > 0 ? cda.dynData[0] : 0;
  if (cda.trailer != 0xBC || cda.header != 0x6A || cda.dataFormat != 0x05 || cda.hashInd != 0x01 ||
      cda.dynDataLength < numberLength + 30 || fillICCDynData(d, cda.dynData, cda.dynDataLength, &dyn) == 0) {
    emv_log("recovCDA format error");
    return -1;
  }
  if (dyn.CryptInfo != cid) {
    emv_log("ICCDynData.CryptInfo[%x] is not same as 9F27[%x]", dyn.CryptInfo, cid);
    return -1;
  }

  emv_log("check recovCDA.HashResult");
  uint8_t input[KEY_MODULUS_MAX + 4];
  std::memcpy(input, r + 1, static_cast<size_t>(n - 22));
  keyrecovery::tagPrefix(d, TAG_9F37, input + n - 22, 4);
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1Digest(input, n - 22 + 4, digest);
  if (std::memcmp(digest, cda.HashResult, SHA1_DIGEST_SIZE) != 0) {
    emv_log("Hash Error");
    log_hex("recovCDA.HashResult: ", cda.HashResult, SHA1_DIGEST_SIZE);
    log_hex("CDAHash: ", digest, SHA1_DIGEST_SIZE);
    return -1;
  }

  // What the card signed must be what it sent: the cryptogram, and the transaction data under the
  // hash (the objects that are not signed themselves, 9F71 and the IAD among them). A card that sends
  // its cryptogram only inside the signature (as CDA does with GENERATE AC) has it taken from there
  // once the signature holds.
  const bool cryptogramSent = d->isTagPresent(TAG_9F26);
  TagValue<8> cryptogram(d, TAG_9F26);
  if (cryptogramSent && (cryptogram.length != 8 || std::memcmp(cryptogram.bytes, dyn.cryptogram, 8) != 0)) {
    emv_log("ICCDynData.cryptogram is not same as 9F26");
    return -1;
  }
  uint8_t transactionData[kTransactionDataMax];
  const int transactionLength = dpasTransactionData(d, transactionData);
  if (transactionLength < 0) {
    emv_log("no transaction data to check the hash against");
    return -1;
  }
  sha1Digest(transactionData, transactionLength, digest);
  if (std::memcmp(digest, dyn.HashResult, SHA1_DIGEST_SIZE) != 0) {
    emv_log("Check ICCDynData Dynamic Signature");
    log_hex("ICCDynData.HashResult: ", dyn.HashResult, SHA1_DIGEST_SIZE);
    log_hex("CDAHash: ", digest, SHA1_DIGEST_SIZE);
    return -1;
  }
  if (!cryptogramSent) d->putTagData(TAG_9F26, dyn.cryptogram, sizeof dyn.cryptogram);
  return 0;
}
