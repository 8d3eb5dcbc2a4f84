/*
 * Obtains the signed dynamic data of a card and verifies it with the ICC public key, by RSA or
 * SM2. ddaProcess first calls DDASignGet, which sends INTERNAL AUTHENTICATE or, on the quick
 * contactless path, relies on the 9F4B already in the store, and then DDASignVerify. Both halves
 * meet in the store: 9F4B holds the signature and ddolData the terminal data it covers, so the
 * order cannot be swapped. The ICC key must have been recovered before. The dynamic number 9F4C is
 * stored only once the signature holds.
 */
#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "steps/authentication/DataAuthentication.h"
#include "steps/authentication/KeyRecovery.h"
#include "steps/authentication/KeyRecoveryInternal.h"
#include "store/BerTlv.h"
#include "store/ByteCompare.h"
#include "store/DolData.h"
#include "store/EMVDataControl.h"

using keyrecovery::TagValue;

namespace {

constexpr int kDdaHashInputMax = 1024;

// 1 when a two-byte application version is 00 30 or later.
bool versionAtLeast0030(const TagValue<2>& version) {
  // 00 2F is earlier, 00 30 and 01 00 are not; a version that is not two bytes long never counts
  // as 0030 or later.
  return version.length == 2 && (version.bytes[0] > 0x00 || version.bytes[1] >= 0x30);
}

// The terminal data signed with the dynamic data: the DDOL data (DDA), or for fDDA the
// unpredictable number, amount, currency and card authentication related data. -1 when the fDDA
// data do not go with the card's version.
int appendTerminalData(EMVDataControl* d, bool sm, ByteBuffer<kDdaHashInputMax>* input) {
  if (d->pbocProcessPath != QPBOC_PATH) {
    // These are the bytes DDASignGet sent to the card, so it must have run first.
    input->append(d->ddolData.data, d->ddolData.size());
    return 0;
  }
  uint8_t un[4];
  keyrecovery::tagPrefix(d, TAG_9F37, un, 4);
  TagValue<2> appVersion(d, TAG_9F08);
  const int kernelId = d->kernelID;
  // All three objects together select the long form of the signed data; if one is absent, only the
  // unpredictable number is signed.
  if (d->isTagPresent(TAG_9F02) && d->isTagPresent(TAG_5F2A) && d->isTagPresent(TAG_CardAuthenticationRelatedData)) {
    TagValue<6> amount(d, TAG_9F02);
    TagValue<2> currency(d, TAG_5F2A);
    TagValue<250> related(d, TAG_CardAuthenticationRelatedData);
    if ((kernelId == K3_VISA && related.length < 5) || (kernelId == K7_CUP && related.length < 8)) {
      emv_log("TAG_9F69 len incorrect:%d", related.length);
      return -1;
    }
    // The first byte of the related data is the fDDA version; empty data count as version 00.
    const uint8_t fddaVersion = related.length > 0 ? related.bytes[0] : 0;
    if (kernelId == K7_CUP && fddaVersion > 0x01) return -1;
    // A card with application version 0030 or later has to use a newer fDDA version: 9F08 of 00 30
    // with a first byte of 00 is refused.
    if (appVersion.present() && versionAtLeast0030(appVersion) && fddaVersion == 0x00) {
      emv_log("appVer >= 0030, but 9F08[0] = 0x00, so fdda fail");
      return -1;
    }
    // The order is part of what the card signed: number, amount, currency, related data. Any other
    // order gives a different hash and fails genuine cards.
    input->append(un, 4);
    input->append(amount.bytes, static_cast<size_t>(amount.length));
    input->append(currency.bytes, static_cast<size_t>(currency.length));
    input->append(related.bytes, static_cast<size_t>(related.length));
    return 0;
  }
  // The short form belongs to cards before version 0030. With RSA this is enforced only for K7_CUP
  // and only when the kernel attribute asks for it, with SM2 for every kernel.
  if (!sm && kernelId == K7_CUP && appVersion.present() && d->testKernelAttr(0x0020) &&
      versionAtLeast0030(appVersion)) {
    emv_log("fdda version should be 00,but appVer >= 0030");
    return -1;
  }
  if (sm && appVersion.present() && versionAtLeast0030(appVersion)) {
    emv_log("appVer error");
    return -1;
  }
  input->append(un, 4);
  return 0;
}

// Stores the ICC dynamic number, the first field of the ICC dynamic data. false when its stated
// length runs past the data or beyond its 8-byte field.
bool storeDynamicNumber(EMVDataControl* d, const uint8_t* dyn, int dynLength) {
  if (dynLength < 1) return false;
  const int length = dyn[0];
  // The length byte itself takes one byte of the data: with 9 bytes of dynamic data a stated
  // length of 8 just fits, while 9 is refused.
  if (length > ICC_DYNAMIC_NUMBER_MAX || length > dynLength - 1) {
    emv_log("ICC dynamic number length %d refused (dynamic data %d bytes)", length, dynLength);
    return false;
  }
  d->putTagData(TAG_9F4C, dyn + 1, length);
  return true;
}

}  // namespace

int DataAuthentication::ddaProcess() {
  int result = DDASignGet();
  if (result != 0) {
    emv_log("DDASignGet fail");
    // Passed on unchanged, since startAuthentication treats -1 as a failed authentication and -2
    // as a processing error.
    return result;
  }
  result = DDASignVerify();
  emv_log("DDASignVerify :%d", result);
  return result;
}

int DataAuthentication::DDASignGet() {
  EMVDataControl* d = m_EmvData;
  emv_log("start DDASignGet");
  // No command is sent on this path, so a missing 9F4B is an authentication failure and not a
  // processing error.
  if (d->pbocProcessPath == QPBOC_PATH) return d->isTagPresent(TAG_9F4B) ? 0 : -1;

  TagValue<260> cardDdol(d, TAG_9F49);
  const uint8_t* ddol = cardDdol.bytes;
  int ddolLength = cardDdol.length;
  // The terminal's default DDOL stands in when the card has none; a default length larger than its
  // array counts as no DDOL.
  if (ddolLength == 0) {
    ddol = d->termParams.defaultDdol;
    ddolLength = d->termParams.defaultDdolLength <= sizeof d->termParams.defaultDdol ? d->termParams.defaultDdolLength : 0;
  }
  if (ddolLength == 0) {
    emv_log("DDASignGet, no DDOL");
    return -1;
  }
  // Without the terminal's unpredictable number among the signed data, a signature from an earlier
  // transaction would verify again.
  static const uint8_t kUnpredictableNumberTag[2] = {0x9F, 0x37};
  if (find_bytes(ddol, 0, ddolLength, kUnpredictableNumberTag, 2) != 1) {
    emv_log("DDASignGet, 9F37 not include in DDOL");
    return -1;
  }
  uint8_t ddolData[DOL_DATA_MAX];
  std::memset(ddolData, 0, sizeof ddolData);
  uint16_t ddolDataLength = 0;
  getDOLData(d, ddol, static_cast<unsigned>(ddolLength), ddolData, &ddolDataLength, 0, DOL_DATA_MAX);
  // Kept because appendTerminalData must later hash exactly what is sent here.
  d->ddolData.assign(ddolData, ddolDataLength);

  // The signed data must come from this answer, never from an earlier read.
  d->removeTag(TAG_9F4B);
  if (m_SmartCard->internalAuthenticate(d->ddolData.data, 0, static_cast<int>(d->ddolData.size())) == 0) {
    emv_log("DDASignGet, internalAuth command error");
    return -2;
  }
  if (m_SmartCard->m_Sw1 != 0x90 || m_SmartCard->m_Sw2 != 0x00 || m_SmartCard->m_RespLen <= 0) {
    emv_log("DDASignGet, internalAuth respCode is not 9000");
    return -2;
  }
  return parseInternalAuthResponse();
}

int DataAuthentication::parseInternalAuthResponse() {
  EMVDataControl* d = m_EmvData;
  const uint8_t* resp = m_SmartCard->m_Resp;
  // The stated response length is capped at the buffer size, so the parsing below stays inside the
  // buffer.
  const int total = m_SmartCard->m_RespLen <= static_cast<int>(sizeof m_SmartCard->m_Resp)
                        ? m_SmartCard->m_RespLen
                        : static_cast<int>(sizeof m_SmartCard->m_Resp);
  uint8_t count = 0;
  uint16_t length = 0;
  // Format 1: the whole value is the signed data and must fill the answer exactly. For 80 81 80
  // and 128 bytes, count is 2 and 1 + 2 + 128 gives the total of 131.
  if (resp[0] == 0x80) {
    if (readTlvLength(resp + 1, static_cast<size_t>(total - 1), &count, &length) != TlvFieldStatus::Ok ||
        1 + count + length > total) {
      emv_log("DDASignGet, check internalAuth data error1");
      return -2;
    }
    if (1 + count + length != total) {
      emv_log("DDASignGet, check internalAuth data error2");
      return -2;
    }
    d->putTagData(TAG_9F4B, resp + 1 + count, length);
  } else if (resp[0] == 0x77) {
    if (readTlvLength(resp + 1, static_cast<size_t>(total - 1), &count, &length) != TlvFieldStatus::Ok ||
        1 + count + length > total) {
      emv_log("DDASignGet, check internalAuth data error3");
      return -2;
    }
    // Format 2: a template of data objects. For 77 81 84, pos starts at 3 and end is 3 + 132 =
    // 135.
    int pos = 1 + count;
    const int end = pos + length;
    while (pos < end) {
      // Filler bytes 00 and FF between the objects are skipped one at a time.
      if (resp[pos] == 0x00 || resp[pos] == 0xFF) {
        ++pos;
        continue;
      }
      uint8_t tag[3];
      uint8_t tagCount = 0;
      if (readTlvTag(resp + pos, static_cast<size_t>(end - pos), tag, &tagCount) != TlvFieldStatus::Ok) {
        emv_log("DDASignGet, check internalAuth data error4");
        return -2;
      }
      uint8_t lengthCount = 0;
      uint16_t valueLength = 0;
      if (readTlvLength(resp + pos + tagCount, static_cast<size_t>(end - pos - tagCount), &lengthCount,
                        &valueLength) != TlvFieldStatus::Ok) {
        emv_log("DDASignGet, check internalAuth data error5");
        return -2;
      }
      const int valueStart = pos + tagCount + lengthCount;
      // Each object must end inside the template, otherwise its value would be taken from bytes
      // that do not belong to it.
      if (valueStart + valueLength > end) {
        emv_log("DDASignGet, check internalAuth data error7");
        return -2;
      }
      const int tagValue = tagBytesToInt(tag, tagCount);
      // Only 9F4B and 9F24 are taken from the answer; other objects are stepped over.
      if (tagValue == 0x9F4B) {
        if (d->putTagData(TAG_9F4B, resp + valueStart, valueLength) != 1) {
          emv_log("DDASignGet, check internalAuth data error6");
          return -2;
        }
      } else if (tagValue == 0x9F24) {
        d->putTagData(TAG_9F24, resp + valueStart, valueLength);
      }
      // An object 9F4B 81 80 at position 3 has its value at 7, and the next object starts at 7 +
      // 128 = 135.
      pos = valueStart + valueLength;
    }
    if (pos != end) {
      emv_log("DDASignGet, check internalAuth data error7");
      return -2;
    }
  } else {
    emv_log("DDASignGet, check internalAuth data error8");
    return -2;
  }
  // DDASignGet removed any older 9F4B, so one present now came from this answer.
  return d->isTagPresent(TAG_9F4B) ? 0 : -2;
}

int DataAuthentication::DDASignVerify() {
  // Hash indicator 1 means RSA with SHA-1 and any other value SM2, the same split getIssuerPK
  // makes.
  return m_EmvData->selectedCapk.hashInd == 1 ? ddaVerifyRsa() : ddaVerifySm();
}

int DataAuthentication::ddaVerifyRsa() {
  EMVDataControl* d = m_EmvData;
  TagValue<248> signedData(d, TAG_9F4B);
  const int nic = d->iccPKCertLength;
  // An RSA signature is as long as its modulus, so the signature, the recovered key and the length
  // noted from the certificate must all agree.
  if (signedData.length != nic || static_cast<int>(d->iccPK.size()) != nic) {
    emv_log("DDASignVerify, SignDynAppDataLen = %d, recovIccPKLen = %d", signedData.length, nic);
    return -1;
  }
  TagValue<4> exponent(d, TAG_9F47);
  uint8_t r[KEY_MODULUS_MAX];
  std::memset(r, 0, sizeof r);
  recoverWithKey(d->iccPK.data, nic, exponent.bytes, exponent.length, r, signedData.bytes, nic);
  RecoveredDynamicData dda;
  if (fillSDA(d, r, &dda) == 0) {
    emv_log("DDASignVerify, fillSDA fail");
    return -1;
  }
  if (dda.trailer != 0xBC || dda.header != 0x6A || dda.dataFormat != 0x05 || dda.hashInd != 0x01) {
    emv_log("DDASignVerify, recovDDA data is not OK");
    return -1;
  }
  ByteBuffer<kDdaHashInputMax> input{};
  // Leaves out the header, the 20-byte hash and the trailer, 22 bytes in all: for a 128-byte key,
  // bytes 1 to 106 are hashed, followed by the terminal data.
  input.append(r + 1, static_cast<size_t>(nic - 22));
  if (appendTerminalData(d, false, &input) != 0) return -1;
  if (!keyrecovery::sha1Matches(input.data, static_cast<int>(input.size()), dda.HashResult)) {
    emv_log("DDASignVerify, recovDDA hash is not OK");
    return -1;
  }
  return storeDynamicNumber(d, dda.dynData, dda.dynDataLength) ? 0 : -1;
}

int DataAuthentication::ddaVerifySm() {
  EMVDataControl* d = m_EmvData;
  TagValue<512> signedData(d, TAG_9F4B);
  const int nic = static_cast<int>(d->iccPK.size());
  // The signed data are a format byte, a length byte, the dynamic data and a signature as long as
  // the public key: 9 bytes of dynamic data and a 64-byte key make 75.
  const int expected = signedData.length >= 2 ? signedData.bytes[1] + nic + 2 : -1;
  if (signedData.length != expected) {
    emv_log("SignDynAppDataLen error:%d,%d", signedData.length, expected);
    return -1;
  }
  SmSignedData sda;
  if (fillSmSignedData(d, signedData.bytes, signedData.length, &sda) == 0 || sda.DataFormat != 0x15) {
    emv_log("smRecovDDA.DataFormat != 0x15");
    return -1;
  }
  ByteBuffer<kDdaHashInputMax> message{};
  // SM2 recovers nothing from the signature, so the message is rebuilt from the plain part of
  // 9F4B, its first two bytes included and the signature left out.
  message.append(signedData.bytes, static_cast<size_t>(sda.dynDataLength + 2));
  if (appendTerminalData(d, true, &message) != 0) return -1;
  const int result = sm2VerifyWithKey(d->iccPK.data, nic, message.data, static_cast<int>(message.size()),
                                      sda.signature, sda.signatureLength);
  if (result != 0) {
    emv_log("SM2VerifySign error, %d", result);
    return -1;
  }
  return storeDynamicNumber(d, sda.dynData, sda.dynDataLength) ? 0 : -1;
}
