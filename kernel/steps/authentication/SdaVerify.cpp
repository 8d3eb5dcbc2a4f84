/*
 * Checks the issuer's signature over the card's static data, returning 0 for a match and -1 for a
 * refusal. The hash indicator of the selected CA key picks the scheme: RSA recovers the signed
 * block and compares the SHA-1 hash inside it, while SM2 verifies a clear message against the
 * signature that follows its header. Both read the issuer key and the static data from the store,
 * so these must be there first, and both write the data authentication code to 9F45 only after the
 * check has passed.
 */
#include <cstring>

#include "common/KernelLog.h"
#include "steps/authentication/DataAuthentication.h"
#include "steps/authentication/KeyRecovery.h"
#include "steps/authentication/KeyRecoveryInternal.h"
#include "store/EMVDataControl.h"

using keyrecovery::TagValue;

namespace {
// Header, format, hash algorithm, data authentication code (5), hash (20), trailer (1).
constexpr int kSignedStaticOverhead = 26;
constexpr int kSdaHashInputMax = 2400;
constexpr int kSmSignedStaticHeader = 3;  // format 13, data authentication code
}  // namespace

int DataAuthentication::SDAVerify() {
  return m_EmvData->selectedCapk.hashInd == 1 ? sdaVerifyRsa() : sdaVerifySm();
}

int DataAuthentication::sdaVerifyRsa() {
  EMVDataControl* d = m_EmvData;
  TagValue<256> tagList(d, TAG_StaticDataAuthTagList);
  TagValue<260> signedData(d, TAG_93);
  TagValue<4> exponent(d, TAG_9F32);
  const int n = static_cast<int>(d->issuerPK.size());
  // Recovery works on blocks of the key's length, so the signature must be exactly as long as the
  // modulus. The lower bound keeps the offsets n - 22 and n - 21 used below inside the block.
  if (signedData.length != n || n < kSignedStaticOverhead) {
    emv_log("SDAVerify, SSADataLength = %d, IssuerPKModulLength = %d", signedData.length, n);
    return -1;
  }
  uint8_t r[KEY_MODULUS_MAX];
  std::memset(r, 0, sizeof r);
  recoverWithKey(d->issuerPK.data, n, exponent.bytes, exponent.length, r, signedData.bytes, n);
  emv_log("SDAVerify, fillSSA OK");
  const bool tagListOk = !tagList.present() || (tagList.length == 1 && tagList.bytes[0] == 0x82);
  if (r[n - 1] != 0xBC || r[0] != 0x6A || r[1] != 0x03 || r[2] != 0x01 || !tagListOk) {
    emv_log("SDAVerify, recovSSA data is error");
    return -1;
  }

  ByteBuffer<kSdaHashInputMax> input{};
  emv_log("index[%d]IssuerPKModulLength[%d]", 0, n - 22);
  // Leaves out the header byte, the hash and the trailer: with n = 128, bytes 1 to 106 are hashed,
  // the expected hash is at 107 to 126 and the trailer at 127.
  input.append(r + 1, static_cast<size_t>(n - 22));
  emv_log("index[%d]authDataLength[%d]", static_cast<int>(input.size()), static_cast<int>(d->staticAuthData.size()));
  if (!input.append(d->staticAuthData.data, d->staticAuthData.size())) return -1;
  if (tagList.present()) {
    TagValue<2> aip(d, TAG_82);
    emv_log("For StaticDataAuthTagList, index[%d]length[%d]", static_cast<int>(input.size()), aip.length);
    if (aip.present()) input.append(aip.bytes, static_cast<size_t>(aip.length));
  }
  emv_log("SDAVerify, Ready Hash");
  if (!keyrecovery::sha1Matches(input.data, static_cast<int>(input.size()), r + n - 21)) {
    emv_log("SDAVerify, hashResult is not OK");
    return -1;
  }
  emv_log("SDAVerify, Hash OK");
  d->putTagData(TAG_9F45, r + 3, 2);
  emv_log("SDAVerify Finish");
  return 0;
}

int DataAuthentication::sdaVerifySm() {
  EMVDataControl* d = m_EmvData;
  TagValue<256> tagList(d, TAG_StaticDataAuthTagList);
  TagValue<260> signedData(d, TAG_93);
  const int n = static_cast<int>(d->issuerPK.size());
  // Format, code and exactly one signature of the issuer key's length.
  if (signedData.length != kSmSignedStaticHeader + n || n <= 0 || signedData.bytes[0] != 0x13) return -1;
  if (tagList.present() && (tagList.length != 1 || tagList.bytes[0] != 0x82)) return -1;

  ByteBuffer<kSdaHashInputMax> message{};
  // The clear header is part of the signed message, so a changed code fails the verification. With
  // a 64-byte key, tag 93 holds 67 bytes: 3 of header, then 64 of signature.
  message.append(signedData.bytes, kSmSignedStaticHeader);
  if (!message.append(d->staticAuthData.data, d->staticAuthData.size())) return -1;
  if (tagList.present()) {
    TagValue<2> aip(d, TAG_82);
    if (aip.present()) message.append(aip.bytes, static_cast<size_t>(aip.length));
  }
  if (sm2VerifyWithKey(d->issuerPK.data, n, message.data, static_cast<int>(message.size()),
                       signedData.bytes + kSmSignedStaticHeader, n) != 0) {
    return -1;
  }
  d->putTagData(TAG_9F45, signedData.bytes + 1, 2);
  emv_log("SDAVerify Finish");
  return 0;
}
