#include <cstring>

#include "CryptoWipe.h"
#include "aes.h"
#include "common/KernelLog.h"
#include "common/LogMasking.h"
#include "des.h"
#include "steps/completion/TransactionProcess.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

// The one-way functions of the PayPass Integrated Data Storage (EMV Contactless Book C-2, OWHF2 and
// OWHF2AES): DS Digest H from the DS Input (Term), keyed by the DS ID and the operator id. The
// derived keys are never logged and are wiped after use.

namespace {

constexpr int kDsIdMax = 11;

int bcdValue(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// The DS ID (9F5E), up to 11 bytes; its length, 0 when absent.
int readDsId(const EMVDataControl* d, uint8_t out[kDsIdMax]) {
  std::memset(out, 0, kDsIdMax);
  return d->getTagData(TAG_9F5E, out, kDsIdMax);
}

// The operator id: zeros when the slot management asks for a permanent slot that the card made
// volatile, else the DS Requested Operator ID 9F5C.
void operatorId(const EMVDataControl* d, uint8_t oid[8]) {
  std::memset(oid, 0, 8);
  uint8_t slot = 0;
  uint8_t odsInfo = 0;
  const bool zeros = d->getTagData(TAG_9F6F, &slot, 1) == 1 && (slot & 0x80) != 0 &&
                     d->getTagData(TAG_DF62, &odsInfo, 1) == 1 && (odsInfo & 0x40) != 0;
  if (!zeros) d->getTagData(TAG_9F5C, oid, 8);
}

// The 8 bytes of PD, zero-padded when shorter.
void inputBlock(const uint8_t* pd, int pdLength, uint8_t out[8]) {
  std::memset(out, 0, 8);
  if (pd != nullptr && pdLength > 0) std::memcpy(out, pd, static_cast<size_t>(pdLength > 8 ? 8 : pdLength));
}

}  // namespace

int TransactionProcess::OWHF2(const uint8_t* pdBytes, int pdLength, uint8_t* out) {
  EMVDataControl* d = m_EmvData;
  emv_log("OWHF2");
  uint8_t pd[8];
  inputBlock(pdBytes, pdLength, pd);
  uint8_t dsid[kDsIdMax];
  const int l = readDsId(d, dsid);
  if (l == 0) return 0;
  uint8_t oid[8];
  operatorId(d, oid);

  uint8_t kl[8];
  uint8_t kr[8];
  for (int i = 0; i < 6; ++i) {
    // A DS ID shorter than six bytes counts zeros where its bytes are missing.
    const int right = l - 6 + i;
    kl[i] = static_cast<uint8_t>(2 * bcdValue(i < l ? dsid[i] : 0));
    kr[i] = static_cast<uint8_t>(2 * bcdValue(right >= 0 ? dsid[right] : 0));
  }
  kl[6] = oid[4];
  kl[7] = oid[5];
  kr[6] = oid[6];
  kr[7] = oid[7];

  uint8_t t[8];
  for (int i = 0; i < 8; ++i) t[i] = static_cast<uint8_t>(pd[i] ^ oid[i]);
  DES(DES_MODE_ENCRYPT, t, kl, t);
  DES(DES_MODE_DECRYPT, t, kr, t);
  DES(DES_MODE_ENCRYPT, t, kl, t);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(t[i] ^ pd[i]);

  log_hex("PD: ", pd, 8);
  log_tag_value("DSID: ", 0x9F5E, dsid, l);  // the PAN: masked as one
  log_hex("OID: ", oid, 8);
  emv_log("KL, KR: derived, not logged");
  log_hex("HASH: ", out, 8);
  crypto_wipe(kl, sizeof kl);
  crypto_wipe(kr, sizeof kr);
  crypto_wipe(t, sizeof t);
  return 8;
}

int TransactionProcess::OWHF2AES(const uint8_t* pdBytes, int pdLength, uint8_t* out) {
  EMVDataControl* d = m_EmvData;
  emv_log("OWHF2AES");
  uint8_t pd[8];
  inputBlock(pdBytes, pdLength, pd);
  uint8_t oid[8];
  operatorId(d, oid);
  uint8_t m[16];
  std::memcpy(m, pd, 8);
  std::memcpy(m + 8, oid, 8);

  uint8_t dsid[kDsIdMax];
  const int l = readDsId(d, dsid);
  uint8_t k[16];
  std::memset(k, 0, sizeof k);
  if (l > 0) std::memcpy(k + kDsIdMax - l, dsid, static_cast<size_t>(l));
  std::memcpy(k + kDsIdMax, oid + 4, 4);
  k[15] = 0x3F;

  uint8_t t[16];
  std::memcpy(t, m, sizeof t);
  {
    AesCipher aes(k);
    aes.encryptBlock(t);
  }
  for (int i = 0; i < 16; ++i) t[i] = static_cast<uint8_t>(t[i] ^ m[i]);
  std::memcpy(out, t, 8);

  log_hex("PD: ", pd, 8);
  log_hex("OID: ", oid, 8);
  log_hex("M: ", m, sizeof m);
  emv_log("K: derived, not logged");
  log_hex("T: ", t, sizeof t);
  log_hex("HASH: ", out, 8);
  crypto_wipe(k, sizeof k);
  crypto_wipe(t, sizeof t);
  return 8;
}
