#include "steps/authentication/CdaChecks.h"

#include <cstring>

#include "common/KernelLog.h"
#include "steps/authentication/KeyRecoveryInternal.h"
#include "store/EmvConstants.h"

namespace txnprocess {

bool recoverCdaBlock(EMVDataControl* d, const uint8_t* signedData, int n, const char* recoveredLabel,
                     uint8_t recovered[KEY_MODULUS_MAX], RecoveredDynamicData* block) {
  keyrecovery::TagValue<3> exponent(d, TAG_9F47);
  std::memset(recovered, 0, KEY_MODULUS_MAX);
  recoverWithKey(d->iccPK.data, n, exponent.bytes, exponent.length, recovered, signedData, n);
  if (recoveredLabel != nullptr) log_hex(recoveredLabel, recovered, n);
  if (fillSDA(d, recovered, block) == 0) {
    log_hex("fillSDA Error, CDAData: ", recovered, n);
    return false;
  }
  return true;
}

bool cdaCidAgrees(const EMVDataControl* d, const ICCDynData& dyn, uint8_t cid, uint8_t* cidMismatch) {
  if (dyn.CryptInfo != cid) {
    emv_log("CID is different");
    *cidMismatch = 1;
  }
  uint8_t cidInStore = 0;
  d->getTagData(TAG_9F27, &cidInStore, 1);
  if (cidInStore != dyn.CryptInfo) {
    emv_log("ICCDynData.CryptInfo[%x] is not same as 9F27[%x]", dyn.CryptInfo, cidInStore);
    return false;
  }
  return true;
}

bool cdaRecoveredHashMatches(const EMVDataControl* d, const uint8_t* recovered, int n,
                             const RecoveredDynamicData& block, uint8_t digest[SHA1_DIGEST_SIZE]) {
  emv_log("check recovCDA.HashResult");
  uint8_t signedPart[KEY_MODULUS_MAX];
  std::memcpy(signedPart, recovered + 1, static_cast<size_t>(n - 22));
  keyrecovery::tagPrefix(d, TAG_9F37, signedPart + n - 22, 4);
  sha1Digest(signedPart, n - 18, digest);
  if (std::memcmp(digest, block.HashResult, SHA1_DIGEST_SIZE) != 0) {
    emv_log("Hash Error");
    return false;
  }
  return true;
}

}  // namespace txnprocess
