/*
 * Recovers the ICC key and the ICC PIN encipherment key from RSA certificates signed with the
 * issuer key. issuerPK must already be stored, because its length fixes the certificate length,
 * and 9F32 supplies its exponent. Each certificate is recovered and split, its framing bytes,
 * hash, PAN and expiry are checked, and the key is stored as the last step, so a failure leaves
 * the earlier key in place. A missing or oversized remainder that the key needs also sets a TVR
 * bit. When the selected authority key belongs to the SM family, getIccPK passes the work to
 * getIccPKSm.
 */
#include <cstring>

#include "common/KernelLog.h"
#include "common/LogMasking.h"
#include "steps/authentication/KeyRecovery.h"
#include "steps/authentication/KeyRecoveryInternal.h"
#include "store/DolData.h"

using keyrecovery::TagValue;

namespace {

// Fixed bytes of the format 04 certificate: header to exponent length (21), hash (20), trailer (1).
constexpr int kIccCertOverhead = 42;
// Limits both the assembled hash input and the longest remainder that is read for the ICC key.
constexpr int kIccHashInputMax = 2500;
constexpr int kPinHashInputMax = 1024;

// Needs n of at least 42, otherwise digitsLength turns negative and the copy length wraps;
// recoverIccCert checks this first. With n = 128 the key field has 86 bytes at offsets 21 to 106,
// the hash fills 107 to 126 and the trailer is byte 127.
void splitIccCert(const uint8_t* r, int n, RecoveredIccCert* c) {
  std::memset(c, 0, sizeof *c);
  c->header = r[0];
  c->certFormat = r[1];
  std::memcpy(c->AppPAN, r + 2, 10);
  std::memcpy(c->expiryDate, r + 12, 2);
  std::memcpy(c->serialNumber, r + 14, 3);
  c->hashInd = r[17];
  c->pkAlgoInd = r[18];
  c->pkLength = r[19];
  c->pkExpLength = r[20];
  c->digitsLength = n - kIccCertOverhead;
  std::memcpy(c->pkDigits, r + 21, static_cast<size_t>(c->digitsLength));
  std::memcpy(c->HashResult, r + n - 21, 20);
  c->trailer = r[n - 1];
}

// Recovers a format 04 certificate of the issuer key's length into r and splits it. false when the
// lengths do not fit.
bool recoverIccCert(EMVDataControl* data, const uint8_t* cert, int n, uint8_t* r, RecoveredIccCert* c) {
  if (n < kIccCertOverhead || n > KEY_MODULUS_MAX) {
    emv_log("ICC certificate of %d bytes cannot be recovered", n);
    return false;
  }
  TagValue<4> exponent(data, TAG_9F32);
  // The result of recoverWithKey is not looked at, so the buffer has to be cleared beforehand. If
  // recovery is refused, r stays all zero and the caller's test for trailer BC and header 6A
  // rejects the certificate.
  std::memset(r, 0, KEY_MODULUS_MAX);
  recoverWithKey(data->issuerPK.data, n, exponent.bytes, exponent.length, r, cert, n);
  splitIccCert(r, n, c);
  return true;
}

// The key: its digits in the certificate, completed from the remainder. The remainder was checked to
// hold the bytes needed.
void storeKey(ByteBuffer<256>* key, const RecoveredIccCert& c, const uint8_t* remainder) {
  // A 64-byte key in an 86-byte field takes the first 64 bytes and drops the padding behind them.
  // A 128-byte key takes all 86 and then 42 bytes of the remainder. The length comes from one
  // byte, so the result is at most 255 bytes and fits the buffer.
  const int length = c.pkLength;
  if (length <= c.digitsLength) {
    key->assign(c.pkDigits, static_cast<size_t>(length));
  } else {
    key->assign(c.pkDigits, static_cast<size_t>(c.digitsLength));
    key->append(remainder, static_cast<size_t>(length - c.digitsLength));
  }
}

}  // namespace

int getIccPK(EMVDataControl* data) {
  if (data->selectedCapk.hashInd != 1) return keyrecovery::getIccPKSm(data);
  emv_log("start getIccPK");
  TagValue<248> cert(data, TAG_9F46);
  const int n = static_cast<int>(data->issuerPK.size());
  emv_log("ICCPKCert Len[%d],IssuerPKModulLength[%d]", cert.length, n);
  // A certificate over 248 bytes reads as length 0 and is refused here. An empty issuerPK fails
  // too, since a present certificate cannot have length 0.
  if (!cert.present() || cert.length != n) return 0;

  uint8_t r[KEY_MODULUS_MAX];
  RecoveredIccCert c;
  if (!recoverIccCert(data, cert.bytes, n, r, &c)) return 0;
  keyrecovery::logCardBytes("recoveredICCPK", r, n, 2, -1, 0);
  if (c.trailer != 0xBC || c.header != 0x6A || c.certFormat != 0x04 || c.hashInd != 0x01 || c.pkAlgoInd != 0x01) {
    return 0;
  }

  // Hash input: certificate data, remainder, exponent, static data, and the AIP when 9F4A lists it.
  const int fromRemainder = c.pkLength > c.digitsLength ? c.pkLength - c.digitsLength : 0;
  ByteBuffer<kIccHashInputMax> input{};
  // The hash covers everything between the header and the stored hash, so 22 bytes stay out:
  // header, 20 hash bytes and trailer. With n = 128 that is r[1] to r[106]. The appends that
  // follow must keep their order, because the digest depends on it.
  input.append(r + 1, static_cast<size_t>(n - 22));
  TagValue<kIccHashInputMax> remainder(data, TAG_9F48);
  if (fromRemainder > 0) {
    // The second test leaves room for the certificate data already in the buffer, so the append
    // below fits and its result need not be checked.
    if (!remainder.present() || remainder.length > kIccHashInputMax - (n - 22)) {
      data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_ICC_DATA_MISSING);
      emv_log("9F48 not found");
      return 0;
    }
    if (remainder.length < fromRemainder) {
      emv_log("9F48 too short, %d of %d bytes", remainder.length, fromRemainder);
      return 0;
    }
    // The whole remainder is hashed, even when it is longer than the key needs; storeKey later
    // takes just the bytes that complete the key. When the key fits the certificate, 9F48 stays
    // out of the hash.
    input.append(remainder.bytes, static_cast<size_t>(remainder.length));
  }
  TagValue<4> exponent(data, TAG_9F47);
  if (exponent.present()) input.append(exponent.bytes, static_cast<size_t>(exponent.length));
  const int staticOffset = static_cast<int>(input.size());
  const int staticLength = static_cast<int>(data->staticAuthData.size());
  if (!input.append(data->staticAuthData.data, data->staticAuthData.size())) {
    emv_log("ICCPKToSign, no room for %d bytes of static data", staticLength);
    return 0;
  }
  // When the list is present and the kernel is not K2_MC, it must consist of the single tag 82.
  // Another content fails the certificate instead of being ignored. An absent AIP adds nothing to
  // the hash input.
  if (data->isTagPresent(TAG_StaticDataAuthTagList) && data->kernelID != K2_MC) {
    TagValue<2> tagList(data, TAG_StaticDataAuthTagList);
    if (tagList.length != 1) {
      emv_log("TAG_StaticDataAuthTagList length error");
      return 0;
    }
    if (tagList.bytes[0] != 0x82) {
      emv_log("StaticDataAuthTagList[0] != 0x82");
      return 0;
    }
    TagValue<2> aip(data, TAG_82);
    if (aip.present() && !input.append(aip.bytes, static_cast<size_t>(aip.length))) {
      emv_log("ICCPKToSign, no room for the AIP");
      return 0;
    }
  }
  // The PAN offset is 1 here and 2 in the recovered data, because the hash input starts after the
  // header byte.
  keyrecovery::logCardBytes("ICCPKToSign: ", input.data, static_cast<int>(input.size()), 1, staticOffset,
                            staticLength);
  if (!keyrecovery::sha1Matches(input.data, static_cast<int>(input.size()), c.HashResult)) {
    emv_log("hash error");
    return 0;
  }

  uint8_t pan[10];
  // Both sides are 10-byte fields padded with FF, so a shorter PAN matches only if the certificate
  // pads it the same way. Track 2 may stand in when 5A gives no PAN.
  if (!keyrecovery::cardPan(data, true, pan)) return 0;
  if (std::memcmp(pan, c.AppPAN, 10) != 0) {
    emv_log("pan error,Len[%d]", keyrecovery::tagLength(data, TAG_PAN));
    log_tag_value("pan", 0x5A, pan, 10);
    log_tag_value("recovICCPK.AppPAN", 0x5A, c.AppPAN, 10);
    return 0;
  }
  uint8_t current[2];
  if (!certificateNotExpired(data, c.expiryDate, current)) {
    const uint8_t expiry[2] = {c.expiryDate[1], c.expiryDate[0]};
    log_hex("expDate", expiry, 2);
    log_hex("CurDate", current, 2);
    emv_log("icc PK expired");
    return 0;
  }

  data->iccPKCertLength = c.pkLength;
  storeKey(&data->iccPK, c, remainder.bytes);
  emv_log("recoveredICCPKlength=%d", static_cast<int>(data->iccPK.size()));
  return 1;
}

// Follows getIccPK with three differences: the hash input ends with the exponent 9F2E, without
// static data or AIP, the PAN must come from 5A, and the algorithm indicators are tested later on.
int getIccPINPK(EMVDataControl* data) {
  TagValue<248> cert(data, TAG_9F2D);
  const int n = static_cast<int>(data->issuerPK.size());
  if (!cert.present() || cert.length != n) return 0;

  uint8_t r[KEY_MODULUS_MAX];
  RecoveredIccCert c;
  if (!recoverIccCert(data, cert.bytes, n, r, &c)) return 0;
  keyrecovery::logCardBytes("recovered ICCPINPK", r, n, 2, -1, 0);
  if (c.trailer != 0xBC || c.header != 0x6A || c.certFormat != 0x04) return 0;

  const int fromRemainder = c.pkLength > c.digitsLength ? c.pkLength - c.digitsLength : 0;
  ByteBuffer<kPinHashInputMax> input{};
  input.append(r + 1, static_cast<size_t>(n - 22));
  TagValue<kPinHashInputMax> remainder(data, TAG_9F2F);
  if (fromRemainder > 0) {
    // 1046 - n is the room left after the certificate data, 1024 - (n - 22). For n = 128, 106
    // bytes are used and up to 918 may follow.
    if (!remainder.present() || remainder.length > 1046 - n) {
      data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_ICC_DATA_MISSING);
      return 0;
    }
    if (remainder.length < fromRemainder) return 0;
    input.append(remainder.bytes, static_cast<size_t>(remainder.length));
  }
  TagValue<4> exponent(data, TAG_9F2E);
  if (exponent.present()) input.append(exponent.bytes, static_cast<size_t>(exponent.length));
  if (c.hashInd != 0x01 || !keyrecovery::sha1Matches(input.data, static_cast<int>(input.size()), c.HashResult)) {
    return 0;
  }

  TagValue<10> pan(data, TAG_PAN);
  if (!pan.present() || std::memcmp(pan.bytes, c.AppPAN, static_cast<size_t>(pan.length)) != 0) return 0;
  uint8_t current[2];
  if (!certificateNotExpired(data, c.expiryDate, current) || c.pkAlgoInd != 0x01) return 0;

  storeKey(&data->iccPinPK, c, remainder.bytes);
  emv_log("recovered ICCPINPKlength=%d", static_cast<int>(data->iccPinPK.size()));
  return 1;
}
