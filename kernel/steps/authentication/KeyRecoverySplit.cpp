/*
 * Cuts signed dynamic data into fixed structs, testing the lengths before the variable parts are
 * copied. It judges lengths alone: formats, trailers, hashes and signatures are left for the
 * caller to check. iccPK must be stored before fillSDA and fillSmSignedData, as its size gives N,
 * and selectedCapk decides the hash width in fillICCDynData.
 */
#include <cstring>

#include "steps/authentication/KeyRecovery.h"
#include "store/EMVDataControl.h"

namespace {
// Header, format, hash algorithm, LDD (4), hash (20), trailer (1).
constexpr int kDynamicDataOverhead = 25;
}  // namespace

int fillSDA(EMVDataControl* data, const uint8_t* recovered, RecoveredDynamicData* out) {
  std::memset(out, 0, sizeof *out);
  const int n = static_cast<int>(data->iccPK.size());
  if (n < kDynamicDataOverhead || n > KEY_MODULUS_MAX) return 0;
  out->header = recovered[0];
  out->dataFormat = recovered[1];
  out->hashInd = recovered[2];
  out->dynDataLength = recovered[3];
  const int ldd = out->dynDataLength;
  // With N = 128, LDD may be up to 103. An LDD of 38 leaves 128 - 38 - 25 = 65 padding bytes. On
  // refusal the four leading fields stay filled.
  if (ldd > n - kDynamicDataOverhead) return 0;
  std::memcpy(out->dynData, recovered + 4, static_cast<size_t>(ldd));
  out->padLength = n - ldd - kDynamicDataOverhead;
  std::memcpy(out->HashResult, recovered + n - 21, 20);
  out->trailer = recovered[n - 1];
  return 1;
}

int fillICCDynData(EMVDataControl* data, const uint8_t* dyn, int dynLength, ICCDynData* out) {
  std::memset(out, 0, sizeof *out);
  if (dyn == nullptr || dynLength < 1) return 0;
  const int numberLength = dyn[0];
  const int hashLength = data->selectedCapk.hashInd == 1 ? 20 : 32;
  // Length byte, number, CID, cryptogram, transaction data hash.
  const int fixed = 1 + numberLength + 1 + 8 + hashLength;
  // An 8-byte number needs 1 + 8 + 1 + 8 + 20 = 38 bytes with SHA-1 and 50 with SM3. Both tests
  // must precede the copies, since the number length comes from the data itself.
  if (numberLength > ICC_DYNAMIC_NUMBER_MAX || dynLength < fixed) return 0;
  out->numberLength = static_cast<uint8_t>(numberLength);
  std::memcpy(out->number, dyn + 1, static_cast<size_t>(numberLength));
  const uint8_t* p = dyn + 1 + numberLength;
  out->CryptInfo = p[0];
  std::memcpy(out->cryptogram, p + 1, 8);
  std::memcpy(out->HashResult, p + 9, static_cast<size_t>(hashLength));
  if (data->kernelID == K2_MC) {
    int additional = dynLength - fixed;
    // Extra data is cut at 46 bytes, not refused: 100 bytes with a fixed part of 38 leave 62, of
    // which 46 are kept.
    if (additional > ICC_ADDITIONAL_DATA_MAX) additional = ICC_ADDITIONAL_DATA_MAX;
    out->additionalDataLength = static_cast<uint8_t>(additional);
    std::memcpy(out->additionalData, dyn + fixed, static_cast<size_t>(additional));
  }
  return 1;
}

int fillSmSignedData(EMVDataControl* data, const uint8_t* value, int valueLength, SmSignedData* out) {
  std::memset(out, 0, sizeof *out);
  const int n = static_cast<int>(data->iccPK.size());
  if (value == nullptr || valueLength < 2 || n <= 0 || n > SM_SIGNATURE_MAX) return 0;
  const int ldd = value[1];
  // The match must be exact: LDD 38 and a 64-byte key require 104 bytes. LDD is a single byte, so
  // it cannot exceed the 255-byte field.
  if (valueLength != ldd + n + 2) return 0;
  out->DataFormat = value[0];
  out->dynDataLength = static_cast<uint8_t>(ldd);
  std::memcpy(out->dynData, value + 2, static_cast<size_t>(ldd));
  out->signatureLength = n;
  std::memcpy(out->signature, value + 2 + ldd, static_cast<size_t>(n));
  return 1;
}
