/*
 * Checks SM certificates, which carry the key in clear followed by an SM2 signature, so nothing is
 * decrypted here. The value is split, its fields are compared with the card and transaction data,
 * and the signature is verified over the bytes as received. The key is stored only after that
 * succeeds. The authority key signs the issuer certificate and issuerPK signs the ICC certificate,
 * so getIssuerPKSm has to succeed before getIccPKSm can.
 */
#include <cstring>

#include "common/KernelLog.h"
#include "steps/authentication/KeyRecovery.h"
#include "steps/authentication/KeyRecoveryInternal.h"

using keyrecovery::TagValue;

namespace {

constexpr int kIssuerCertSmHeader = 14;  // format to key length
// Six bytes more than the issuer header, because a 10-byte PAN takes the place of the 4-byte
// issuer identifier.
constexpr int kIccCertSmHeader = 20;
constexpr int kSmMessageMax = 2500;

// The certificate's stated key length L and the signer's key length N must describe the value
// exactly: header, L key bytes, N signature bytes, nothing after. The key is a point x || y.
bool smLengthsFit(int valueLength, int header, int keyLength, int signatureLength) {
  // With a 64-byte key and a 64-byte signature, an issuer certificate must be exactly 14 + 64 + 64
  // = 142 bytes. The two upper limits protect the fixed arrays that the splitters copy into.
  return keyLength > 0 && keyLength % 2 == 0 && keyLength <= SM_KEY_MAX && signatureLength > 0 && signatureLength <= SM_SIGNATURE_MAX &&
         valueLength == header + keyLength + signatureLength;
}

// The struct is cleared first and the header length is tested before the first read. If the
// lengths do not fit, the header fields are already filled while key and signature are still zero,
// so the struct must not be used after false.
bool splitIssuerCertSm(const uint8_t* v, int length, int signatureLength, IssuerPKCertSm* c) {
  std::memset(c, 0, sizeof *c);
  if (length < kIssuerCertSmHeader) return false;
  c->certFormat = v[0];
  std::memcpy(c->issuerId, v + 1, 4);
  std::memcpy(c->expiryDate, v + 5, 2);
  std::memcpy(c->serialNumber, v + 7, 3);
  c->algoInd = v[10];
  // Bytes 11 and 12 are not split out or checked, but they belong to the signed part, so changing
  // them breaks the signature.
  c->keyLength = v[13];
  if (!smLengthsFit(length, kIssuerCertSmHeader, c->keyLength, signatureLength)) return false;
  std::memcpy(c->key, v + kIssuerCertSmHeader, c->keyLength);
  c->signatureLength = signatureLength;
  std::memcpy(c->signature, v + kIssuerCertSmHeader + c->keyLength, static_cast<size_t>(signatureLength));
  return true;
}

bool splitIccCertSm(const uint8_t* v, int length, int signatureLength, IccPKCertSm* c) {
  std::memset(c, 0, sizeof *c);
  if (length < kIccCertSmHeader) return false;
  c->certFormat = v[0];
  std::memcpy(c->AppPAN, v + 1, 10);
  std::memcpy(c->expiryDate, v + 11, 2);
  std::memcpy(c->serialNumber, v + 13, 3);
  c->algoInd = v[16];
  c->keyLength = v[19];
  if (!smLengthsFit(length, kIccCertSmHeader, c->keyLength, signatureLength)) return false;
  std::memcpy(c->key, v + kIccCertSmHeader, c->keyLength);
  c->signatureLength = signatureLength;
  std::memcpy(c->signature, v + kIccCertSmHeader + c->keyLength, static_cast<size_t>(signatureLength));
  return true;
}

}  // namespace

namespace keyrecovery {

int getIssuerPKSm(EMVDataControl* data) {
  const CapkEntry& capk = data->selectedCapk;
  // An oversized length becomes 0, and smLengthsFit then refuses the certificate because the
  // signature length must be above 0.
  const int n = capk.modullength <= sizeof capk.modulus ? static_cast<int>(capk.modullength) : 0;
  TagValue<256> cert(data, TAG_90);
  IssuerPKCertSm c;
  if (!splitIssuerCertSm(cert.bytes, cert.length, n, &c) || c.certFormat != 0x12 || c.algoInd != 0x04) {
    emv_log("getIssuerPK format error");
    return 0;
  }

  TagValue<10> pan(data, TAG_PAN);
  if (!pan.present()) return 0;
  uint8_t panField[10];
  // FF padding gives issuerIdMatches four defined bytes even when 5A holds fewer.
  std::memset(panField, 0xFF, sizeof panField);
  std::memcpy(panField, pan.bytes, static_cast<size_t>(pan.length));
  const int id = issuerIdMatches(c.issuerId, panField);
  if (id < 0) {
    emv_log("getIssuerPK format2 error");
    return 0;
  }
  if (id == 0) {
    emv_log("getIssuerPK byteIssuID error");
    return 0;
  }
  uint8_t current[2];
  if (!certificateNotExpired(data, c.expiryDate, current)) {
    emv_log("getIssuerPK ExpireDate error");
    return 0;
  }
  if (checkIssuerPKRevoked(data, c.serialNumber) == 0) {
    emv_log("getIssuerPK revoked error");
    return 0;
  }

  // The signed part is the header and the key without the signature: 14 + 64 = 78 bytes for a
  // 64-byte key. It is taken from the stored value, not rebuilt from the split fields, so bytes
  // the splitter skips are covered.
  const int signed_ = kIssuerCertSmHeader + c.keyLength;
  log_hex("CAPK.modul", capk.modulus, n);
  log_hex("IPKCert", cert.bytes, signed_);
  log_hex("HashResult", c.signature, c.signatureLength);
  const int result = sm2VerifyWithKey(capk.modulus, n, cert.bytes, signed_, c.signature, c.signatureLength);
  // Zero is success here, the reverse of the checks above.
  if (result != 0) {
    emv_log("getIssuerPK verify sign error, %d", result);
    return 0;
  }
  data->issuerPK.assign(c.key, c.keyLength);
  emv_log("Issuer PK Modul Length = %d", static_cast<int>(data->issuerPK.size()));
  return 1;
}

int getIccPKSm(EMVDataControl* data) {
  // The issuer key's length serves twice: as the signature length expected in the certificate and
  // as the key length for verification. An empty issuerPK gives 0 and fails the split.
  const int n = static_cast<int>(data->issuerPK.size());
  TagValue<256> cert(data, TAG_9F46);
  IccPKCertSm c;
  if (!splitIccCertSm(cert.bytes, cert.length, n, &c) || c.certFormat != 0x14 || c.algoInd != 0x04) return 0;

  TagValue<10> pan(data, TAG_PAN);
  uint8_t panField[10];
  std::memset(panField, 0xFF, sizeof panField);
  if (pan.present()) std::memcpy(panField, pan.bytes, static_cast<size_t>(pan.length));
  if (!pan.present() || std::memcmp(panField, c.AppPAN, 10) != 0) return 0;
  uint8_t current[2];
  if (!certificateNotExpired(data, c.expiryDate, current)) return 0;
  // The tag list rule applies here for every kernel id, whereas getIccPK exempts K2_MC.
  const bool withAip = data->isTagPresent(TAG_StaticDataAuthTagList) != 0;
  if (withAip) {
    TagValue<2> tagList(data, TAG_StaticDataAuthTagList);
    if (tagList.length != 1 || tagList.bytes[0] != 0x82) return 0;
  }

  ByteBuffer<kSmMessageMax> message{};
  // At most 20 + 128 bytes, so this append fits. The static data and AIP after it come from the
  // card and may not fit, which is why those results are checked. The order must match what the
  // issuer signed.
  message.append(cert.bytes, static_cast<size_t>(kIccCertSmHeader + c.keyLength));
  if (!message.append(data->staticAuthData.data, data->staticAuthData.size())) return 0;
  if (withAip) {
    TagValue<2> aip(data, TAG_82);
    if (aip.present() && !message.append(aip.bytes, static_cast<size_t>(aip.length))) return 0;
  }
  if (sm2VerifyWithKey(data->issuerPK.data, n, message.data, static_cast<int>(message.size()), c.signature,
                       c.signatureLength) != 0) {
    return 0;
  }
  data->iccPK.assign(c.key, c.keyLength);
  data->iccPKCertLength = c.keyLength;
  return 1;
}

}  // namespace keyrecovery
