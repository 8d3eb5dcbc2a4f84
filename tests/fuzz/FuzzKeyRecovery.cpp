// Certificate and signed-data recovery. The authority key has the public exponent 1, so recovery
// hands the certificate bytes through unchanged and the input reaches the checks of the recovered
// data directly (header, format, lengths, dates, the issuer key remainder, the ICC key chain). The
// input holds the card's data objects (90, 92, 9F32, 9F46, 9F47, 9F48, 9F2D ...) as a TLV string;
// the seeds carry 90 already recovered (fuzz-seeds), so the whole chain verifies before mutation.

#include <cstring>
#include <vector>

#include "FuzzEntries.h"
#include "params/CapkTable.h"
#include "steps/authentication/KeyRecovery.h"
#include "store/DolData.h"
#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"
#include "store/TagIndex.h"
#include "store/TlvCursor.h"

namespace {

constexpr uint8_t kRid[5] = {0xA0, 0x00, 0x00, 0x00, 0x04};
constexpr int kModulusLength = 176;

// 9F06 RID, 9F22 index F1, DF06 01, DF07 01, DF02 modulus (all FF), DF04 01, DF03 check value,
// DF05 expiry.
std::vector<uint8_t> identityCapk() {
  std::vector<uint8_t> modulus(kModulusLength, 0xFF);
  const uint8_t exponent = 0x01;
  std::vector<uint8_t> hashed(kRid, kRid + 5);
  hashed.push_back(0xF1);
  hashed.insert(hashed.end(), modulus.begin(), modulus.end());
  hashed.push_back(exponent);
  uint8_t check[SHA1_DIGEST_SIZE];
  sha1Digest(hashed.data(), static_cast<int>(hashed.size()), check);

  std::vector<uint8_t> tlv = {0x9F, 0x06, 0x05};
  tlv.insert(tlv.end(), kRid, kRid + 5);
  tlv.insert(tlv.end(), {0x9F, 0x22, 0x01, 0xF1, 0xDF, 0x06, 0x01, 0x01, 0xDF, 0x07, 0x01, 0x01, 0xDF, 0x02, 0x81,
                         static_cast<uint8_t>(kModulusLength)});
  tlv.insert(tlv.end(), modulus.begin(), modulus.end());
  tlv.insert(tlv.end(), {0xDF, 0x04, 0x01, exponent, 0xDF, 0x03, 0x14});
  tlv.insert(tlv.end(), check, check + SHA1_DIGEST_SIZE);
  tlv.insert(tlv.end(), {0xDF, 0x05, 0x04, 0x20, 0x49, 0x12, 0x31});
  return tlv;
}

}  // namespace

int fuzzKeyRecovery(const uint8_t* data, size_t size) {
  static EMVDataControl* store = [] {
    auto* s = new EMVDataControl;
    clearCapkTable(s);
    std::vector<uint8_t> capk = identityCapk();
    addCapk(s, capk.data(), static_cast<int>(capk.size()));
    return s;
  }();
  std::vector<uint8_t> input(data, data + size);
  store->initTransactionData();
  setTlvKernelId(0);
  const uint8_t aid[7] = {0xA0, 0x00, 0x00, 0x00, 0x04, 0x10, 0x10};
  const uint8_t index = 0xF1;
  const uint8_t date[3] = {0x26, 0x06, 0x15};
  TlvCursor cursor(input.data(), input.size());
  TlvItem item;
  while (cursor.next(&item) == TlvStatus::Ok) store->storeIccTlv(item.raw, static_cast<int>(item.rawLength));
  // Always the identity key, whatever the card names.
  store->putTagData(TAG_4F, aid, sizeof aid);
  store->putTagData(TAG_8F, &index, 1);
  store->putTagData(TAG_9A, date, 3);

  if (getCAPK(store) == 1 && getIssuerPK(store) == 1) {
    getIccPK(store);
    getIccPINPK(store);
  }

  // The splitters over the raw input.
  ICCDynData dyn;
  fillICCDynData(store, input.data(), static_cast<int>(input.size()), &dyn);
  SmSignedData sm;
  fillSmSignedData(store, input.data(), static_cast<int>(input.size()), &sm);
  if (store->iccPK.length > 0 && input.size() >= store->iccPK.length) {
    RecoveredDynamicData recovered;
    fillSDA(store, input.data(), &recovered);
  }
  return 0;
}
