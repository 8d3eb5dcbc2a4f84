#pragma once

// Checks of a recovered CDA signature (EMV 4.3 Book 2, 6.6.2) that the contact and the PayPass
// verifications make alike; the path-specific checks and their outcomes stay with the callers.

#include <cstdint>

#include "steps/authentication/KeyRecovery.h"
#include "store/DolData.h"
#include "store/EMVDataControl.h"

namespace txnprocess {

// Recovers the n signed bytes with the ICC public key (exponent 9F47) into recovered and splits the
// block. recoveredLabel, when not null, logs the recovered bytes first. false, logged, when the
// block does not split.
bool recoverCdaBlock(EMVDataControl* d, const uint8_t* signedData, int n, const char* recoveredLabel,
                     uint8_t recovered[KEY_MODULUS_MAX], RecoveredDynamicData* block);

// The cryptogram information data the card signed against the answer's: one other than cid sets
// *cidMismatch; false, logged, when it is not the 9F27 in the store.
bool cdaCidAgrees(const EMVDataControl* d, const ICCDynData& dyn, uint8_t cid, uint8_t* cidMismatch);

// The hash in the recovered block against the signed part of the n recovered bytes and the
// unpredictable number 9F37; digest gets the computed hash. false, logged, when they differ.
bool cdaRecoveredHashMatches(const EMVDataControl* d, const uint8_t* recovered, int n,
                             const RecoveredDynamicData& block, uint8_t digest[SHA1_DIGEST_SIZE]);

}  // namespace txnprocess
