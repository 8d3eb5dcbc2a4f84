/*
 * Verifies the signed dynamic data 9F4B in one pass over the store, returning 0 when it holds and
 * -1 at the first check that fails. The signature is opened with the ICC public key, split into a
 * block and then into the ICC dynamic data. The cryptogram information byte and the hash are
 * compared last, as both come out of those splits.
 */
#include <cstring>

#include "common/KernelLog.h"
#include "steps/DataAuthentication.h"
#include "steps/KeyRecovery.h"
#include "steps/KeyRecoveryInternal.h"
#include "store/DolData.h"
#include "store/EMVDataControl.h"

using keyrecovery::TagValue;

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
  // The recovery below reads n bytes from the signature, so its length has to equal the modulus
  // length first.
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
  // The first dynamic byte is the length of the ICC dynamic number; empty data gives 0 and then
  // fails the minimum of 30 below.
  const int numberLength = cda.dynDataLength > 0 ? cda.dynData[0] : 0;
  // The 30 covers the length byte, the CID, an 8-byte cryptogram and a 20-byte hash, so an 8-byte
  // number needs at least 38 bytes. fillICCDynData stands last so that it runs only on data of
  // sufficient length.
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
  return 0;
}
