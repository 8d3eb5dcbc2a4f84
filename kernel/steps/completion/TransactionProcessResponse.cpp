/*
 * Turns the card's answer to GENERATE AC into stored data and then into a transaction outcome.
 * parseGenerateAC accepts template 80 or 77 and leaves the CID in cid, which makeProcessChoice
 * weighs against the type requested, calling CDASignVerify where CDA was asked for. The outcome is
 * an online step, a completion or an error, with bApproved and bFinalOnline selecting among the
 * completions. fillGenAcRespBlock reads the raw answer again for the CDA hash, and
 * c6MakeProcessChoice decides from the stored CID, 9F71, 9F66 and the TVR instead.
 */
#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "logs/LogData.h"
#include "steps/completion/CryptogramAnswer.h"
#include "steps/completion/TransactionProcess.h"
#include "steps/completion/TransactionProcessInternal.h"
#include "store/BerTlv.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TLVFORMAT.h"

using namespace txnprocess;

namespace {

// Response message template format 1 (EMV 4.3 Book 3, 6.5.5.4): CID, ATC, cryptogram, issuer
// application data of up to 32 bytes.
constexpr int kFormat1Min = 11;
constexpr int kFormat1Max = 43;

bool isPadding(uint8_t b) { return b == 0x00 || b == 0xFF; }

}  // namespace

int TransactionProcess::parseGenerateAC() {
  EMVDataControl* d = m_EmvData;
  emv_log("parse Generate AC");
  const bool c4Msd = d->kernelID == K4_AE && d->pbocProcessPath == MSD_PATH;
  // The ATC and signature must come from this answer, so values left from an earlier one make it
  // fail; they have to be removed before a second answer is parsed. In the K4_AE MSD path an
  // earlier ATC is expected and compared instead.
  if ((d->isTagSet(TAG_9F36) && !c4Msd) || d->isTagSet(TAG_9F4B)) {
    emv_log("ATC is already exist, return generate AC Error");
    return 1;
  }
  const uint8_t* response = m_SmartCard->m_Resp;
  const int length = boundedAnswerLength(m_SmartCard);
  // Format 1 has no place for 9F4B. If CDA was requested, such an answer still parses here and
  // then fails in CDASignVerify.
  if (length >= 1 && response[0] == 0x80) return parseFormat1(response, length);
  if (length < 1 || response[0] != 0x77) {
    emv_log("Line521, return generate AC Error");
    return 1;
  }
  return parseFormat2(response, length);
}

int TransactionProcess::parseFormat1(const uint8_t* response, int length) {
  EMVDataControl* d = m_EmvData;
  uint8_t lengthBytes = 0;
  uint16_t valueLength = 0;
  if (readTlvLength(response + 1, static_cast<size_t>(length - 1), &lengthBytes, &valueLength) !=
      TlvFieldStatus::Ok) {
    emv_log("Line1901, return generate AC Error");
    return 1;
  }
  // The minimum is 1 byte of CID, 2 of ATC and 8 of cryptogram. With 80 12, the 18 value bytes
  // leave 7 for 9F10, and the whole answer must be exactly 20 bytes.
  if (valueLength < kFormat1Min || valueLength > kFormat1Max || 1 + lengthBytes + valueLength != length) {
    emv_log("LengthOut Error, return generate AC Error");
    return 1;
  }
  const uint8_t* value = response + 1 + lengthBytes;
  static const uint8_t kZeros[5] = {0, 0, 0, 0, 0};
  // These five bytes are the CID, the ATC and the start of the cryptogram. A zero CID alone is a
  // valid AAC and passes.
  if (std::memcmp(value, kZeros, sizeof kZeros) == 0) {
    emv_log("Line1915, return generate AC Error");
    return 1;
  }
  d->putTagData(TAG_9F27, value, 1);
  cid = value[0];
  if (d->kernelID == K4_AE && d->pbocProcessPath == MSD_PATH) {
    uint8_t atc[2] = {0, 0};
    if (d->getTagData(TAG_9F36, atc, sizeof atc) != 2 || std::memcmp(atc, value + 1, 2) != 0) {
      emv_log("Line1940, ATC check error in C4 MSD Mode");
      return 1;
    }
  } else {
    d->putTagData(TAG_9F36, value + 1, 2);
  }
  d->putTagData(TAG_9F26, value + 3, 8);
  if (valueLength > kFormat1Min) d->putTagData(TAG_9F10, value + kFormat1Min, valueLength - kFormat1Min);
  emv_log("parse Generate AC - OK");
  return 0;
}

// Walks the objects of template 77 in the card's order. Common objects are stored by
// storeCommonAnswerObject, which also receives cid to fill; what remains is stored, ignored or
// refused by the rules below. The mandatory objects are checked after the walk, since their order
// is free.
int TransactionProcess::parseFormat2(const uint8_t* response, int length) {
  EMVDataControl* d = m_EmvData;
  const int kernelId = d->kernelID;
  const bool c4Msd = kernelId == K4_AE && d->pbocProcessPath == MSD_PATH;
  const bool contactPboc = d->kernalType == KERNEL_TYPE_CONTACT && kernelId == K0_CONTACT;

  const uint8_t* value = nullptr;
  size_t end = 0;
  if (!openAnswerTemplate(response, length, &value, &end)) {
    emv_log("Line1961, return generate AC Error");
    return 1;
  }
  static const AnswerWalkTexts kTexts = {"Line1957, return generate AC Error",
                                         "Line1985, return generate AC Error",
                                         "Line476, return generate AC Error"};
  static const AnswerObjectTexts kObjectTexts = {
      "Line449, return generate AC Error", "Line435, return generate AC Error",
      "tag DF48 Length Error, return generate AC Error", "Line460, return generate AC Error",
      "Line1995, return generate AC Error"};
  AnswerTemplateWalk walk(value, end, kTexts);
  AnswerItem object;
  AnswerStep step;
  // Needed because the MSD path has 9F36 in the store beforehand: its presence there would not
  // prove that this answer carried it.
  bool atcSeen = false;
  while ((step = walk.next(&object)) == AnswerStep::Item) {
    const AnswerObject common = storeCommonAnswerObject(d, object, kObjectTexts, &cid);
    if (common == AnswerObject::Refused) return 1;
    if (common == AnswerObject::Stored) continue;
    const int tag = object.tag;
    const int index = object.index;
    const uint8_t* item = object.value;
    const uint16_t itemLength = object.length;
    const bool lengthOk = object.lengthOk;
    switch (tag) {
      case 0x9F24:
        if (lengthOk) d->putTagData(index, item, itemLength);
        continue;
      case 0x9F36:
        if (!lengthOk) {
          emv_log("Line423, return generate AC Error");
          return 1;
        }
        if (itemLength == 2) {
          if (c4Msd) {
            uint8_t atc[2] = {0, 0};
            if (d->getTagData(TAG_9F36, atc, sizeof atc) != 2 || std::memcmp(atc, item, 2) != 0) {
              emv_log("Line1924, ATC check error in C4 MSD Mode");
              return 1;
            }
          } else {
            d->putTagData(index, item, itemLength);
          }
          atcSeen = true;
        }
        continue;
      default:
        break;
    }
    if (contactPboc && (tag == 0x9F29 || tag == 0x9F2A || (tag >= 0x9F50 && tag <= 0x9F7F))) continue;
    const TLVFORMAT& format = TLVFORMAT::getTlvformatList()[index - 1];
    if ((format.source() & TLV_SOURCE_ICC) != 0) {
      // The card may not repeat its data, nor send here what belongs in another template.
      if (d->isTagPresent(index)) return 1;
      // A parent of 0 sets no restriction; any other parent must include template 77. An object
      // that passes is tolerated but not stored.
      const int parent = format.parent();
      if (parent != 0 && (parent & TLV_PARENT_77) == 0) return 1;
      continue;
    }
    // First bytes from C0 up are private-class tags, which K2_MC lets through; the contact kernel
    // ignores any leftover object, and other kernels refuse the answer.
    if (kernelId == K0_CONTACT || (kernelId == K2_MC && object.tagBytes[0] >= 0xC0)) continue;
    return 1;
  }
  if (step == AnswerStep::Refused) return 1;

  // The two tests give different results: an object that was never set is missing data (5), while
  // one that is set but not present is a format error (1).
  if (!d->isTagSet(TAG_9F27) || !d->isTagSet(TAG_9F36) || !atcSeen) {
    emv_log("Line487, return generate AC Error");
    return 5;
  }
  if (!d->isTagPresent(TAG_9F27) || !d->isTagPresent(TAG_9F36)) {
    emv_log("Line487, return generate AC Error");
    return 1;
  }
  const uint8_t type = cid & CID_TYPE_MASK;
  // With CDA the cryptogram travels inside the signature, and the CDA check writes 9F26
  // afterwards, so 9F4B is demanded in its place. An AAC passes here without either.
  if (kernelId != K2_MC && (type == CID_TC || type == CID_ARQC)) {
    if (bCdaRequested) {
      if (!d->isTagPresent(TAG_9F4B)) {
        emv_log("Line501, return generate AC Error");
        return 5;
      }
    } else {
      if (!d->isTagSet(TAG_9F26)) {
        emv_log("Line512, return generate AC Error");
        return 5;
      }
      if (!d->isTagPresent(TAG_9F26)) {
        emv_log("Line512, return generate AC Error");
        return 1;
      }
    }
  }
  emv_log("parse Generate AC - OK");
  return 0;
}

// Copies the raw bytes, tag and length included, because the hash depends on the encoding the card
// used. Padding between objects is left out. On an error some bytes may already be in out, so a
// result of 0 means its new contents must be ignored.
int TransactionProcess::fillGenAcRespBlock(const uint8_t* response, int length, uint8_t* out, int outOffset,
                                           int capacity) {
  emv_log("fillGenAcRespBlock");
  if (response == nullptr || length < 1 || response[0] != 0x77 || outOffset < 0 || outOffset > capacity) return 0;
  uint8_t lengthBytes = 0;
  uint16_t templateLength = 0;
  if (readTlvLength(response + 1, static_cast<size_t>(length - 1), &lengthBytes, &templateLength) !=
      TlvFieldStatus::Ok) {
    emv_log("getL Error");
    return 0;
  }
  if (1 + lengthBytes + templateLength != length) {
    emv_log("totalLength error");
    return 0;
  }
  // Every data object of the answer but the signed dynamic data goes into the transaction data
  // hash, in the order the card sent them (EMV 4.3 Book 2, 6.6.1).
  const uint8_t* value = response + 1 + lengthBytes;
  const size_t end = templateLength;
  size_t pos = 0;
  int written = 0;
  while (pos < end) {
    if (isPadding(value[pos])) {
      ++pos;
      continue;
    }
    uint8_t tagBytes[3];
    uint8_t tagCount = 0;
    uint8_t fieldBytes = 0;
    uint16_t itemLength = 0;
    if (readTlvTag(value + pos, end - pos, tagBytes, &tagCount) != TlvFieldStatus::Ok ||
        readTlvLength(value + pos + tagCount, end - pos - tagCount, &fieldBytes, &itemLength) !=
            TlvFieldStatus::Ok) {
      emv_log("TAG[%x%x] getL Error", value[pos], pos + 1 < end ? value[pos + 1] : 0);
      return 0;
    }
    const size_t whole = tagCount + fieldBytes + static_cast<size_t>(itemLength);
    if (whole > end - pos) return 0;
    if (tagBytesToInt(tagBytes, tagCount) != 0x9F4B) {
      // With a capacity of 1280, an outOffset of 300 and 40 bytes written, 940 remain for this
      // object.
      if (whole > static_cast<size_t>(capacity - outOffset - written)) return 0;
      std::memcpy(out + outOffset + written, value + pos, whole);
      written += static_cast<int>(whole);
    }
    pos += whole;
  }
  return written;
}

// Decides what follows a parsed answer. The card may answer with a lower type than requested but
// not a higher one, in the order TC, ARQC, AAC. For the first cryptogram an ARQC leads online and
// a TC approves; for the second, anything but a TC declines.
void TransactionProcess::makeProcessChoice(uint8_t p1, int first) {
  EMVDataControl* d = m_EmvData;
  const int kernelId = d->kernelID;
  emv_log("makeProcessChoice");
  const uint8_t type = cid & CID_TYPE_MASK;
  if (kernelId == K4_AE && d->pbocProcessPath == MSD_PATH && type != CID_ARQC) {
    d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
    return;
  }
  // Tested before the type, so this reason ends the transaction whichever cryptogram came with it;
  // a CID of 41 stops here despite its TC bits.
  if ((cid & CID_REASON_MASK) == CID_REASON_SERVICE_NOT_ALLOWED) {
    d->setProcessError(ERR_SERVICE_NOT_ALLOWED);
    return;
  }
  if ((cid & CID_ADVICE) != 0) d->bNeedAdvice = 1;
  switch (type) {
    case CID_TC:
      decision = DECISION_TC;
      emv_log("makeProcessChoice, TC");
      break;
    case CID_ARQC:
      decision = DECISION_ARQC;
      emv_log("makeProcessChoice, ARQC");
      break;
    case CID_AAC:
      decision = DECISION_AAC;
      emv_log("makeProcessChoice, AAC");
      break;
    default:
      decision = DECISION_AAR;
      emv_log("makeProcessChoice, AAR");
      break;
  }
  const uint8_t requested = p1 & CID_TYPE_MASK;

  if (!first) {
    bool approved = type == CID_TC && requested != CID_AAC;
    if (bCdaRequested && type == CID_TC) {
      const int signedLength = d->isTagSet(TAG_9F4B) ? d->getTagLength(TAG_9F4B) : 0;
      // With RSA the signature is as long as the key modulus, so a different length fails without
      // a recovery. The SM form also carries its dynamic data and is longer than the key, hence
      // the hash indicator test.
      if (static_cast<int>(d->iccPK.size()) != signedLength && d->selectedCapk.hashInd == 1) {
        setCdaFailed();
        approved = false;
      } else if (CDASignVerify(0) != 0) {
        // onCdaFailed(0) calls scriptProcess itself; returning here keeps the template 72 scripts
        // from being processed twice.
        onCdaFailed(0);
        return;
      } else {
        setOdaPerformed();
      }
    }
    bApproved = approved ? 1 : 0;
    scriptProcess(0x72);
    return;
  }

  const bool cryptogramForTcOrArqc = type == CID_TC || type == CID_ARQC;
  // A p1 of 90 asks for an ARQC with CDA, and requested becomes 80. A CID of 80 enters this
  // branch, while 40 is more than was asked for and ends as a response error below.
  if (cryptogramForTcOrArqc && requested != CID_AAC && !(requested == CID_ARQC && type == CID_TC)) {
    if (bCdaRequested) {
      if (CDASignVerify(1) != 0) {
        // K4_AE declines at once on a failed CDA; the other kernels go through onCdaFailed, which
        // may send another GENERATE AC.
        if (kernelId == K4_AE) {
          setTvr(d, TVR_CDA_FAIL);
          decision = DECISION_AAC;
          d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
        } else {
          onCdaFailed(1);
        }
        return;
      }
      setOdaPerformed();
      if (decision == DECISION_ARQC) {
        d->setProcessContinue(EMV_PROCESS_ONLINE);
      } else if (decision == DECISION_TC) {
        bApproved = 1;
        dealTransResult();
      } else {
        emv_log("Line613, return generate AC Error");
        d->setProcessError(ERR_GEN_AC_RESPONSE);
      }
      return;
    }
    if (decision == DECISION_ARQC) {
      d->setProcessContinue(EMV_PROCESS_ONLINE);
    } else if (kernelId == K4_AE && tvrSet(d, TVR_CDA_FAIL)) {
      d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
    } else {
      bApproved = 1;
      dealTransResult();
    }
    return;
  }
  if (cryptogramForTcOrArqc) {
    emv_log("Line588, return generate AC Error");
    endWithResponseError();
    return;
  }
  if (type == CID_AAC) {
    if (d->authMethod == AUTH_CDA) setTsi(d, TSI_ODA_PERFORMED);
    bApproved = 0;
    dealTransResult();
    return;
  }
  emv_log("Line645, return generate AC Error");
  endWithResponseError();
}

void TransactionProcess::endWithResponseError() {
  if (m_EmvData->kernelID == K4_AE) {
    m_EmvData->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
  } else {
    m_EmvData->setProcessError(ERR_GEN_AC_RESPONSE);
  }
}

void TransactionProcess::setOdaPerformed() { setTsi(m_EmvData, TSI_ODA_PERFORMED); }

// The TSI bit is set because authentication was carried out, whatever its result; the TVR bit is
// kept for transactions whose method is CDA.
void TransactionProcess::setCdaFailed() {
  setTsi(m_EmvData, TSI_ODA_PERFORMED);
  if (m_EmvData->authMethod == AUTH_CDA) setTvr(m_EmvData, TVR_CDA_FAIL);
}

// Unlike completeTransaction, this also drops a pending advice and saves the log for an approval.
// bApproved and bFinalOnline must be settled before the call.
void TransactionProcess::dealTransResult() {
  EMVDataControl* d = m_EmvData;
  emv_log("start dealTransResult");
  if (bApproved) {
    d->bNeedAdvice = 0;
    if (m_LogData != nullptr) m_LogData->saveLog(d);
    if (bFinalOnline) {
      emv_log("dealTransResult, COMPLETE_APPROVE_ONLINE");
      d->setProcessComplete(COMPLETE_APPROVE_ONLINE);
    } else {
      emv_log("dealTransResult, COMPLETE_APPROVE_OFFLINE");
      d->setProcessComplete(COMPLETE_APPROVE_OFFLINE);
    }
    return;
  }
  if (bFinalOnline) {
    emv_log("dealTransResult, COMPLETE_DECLINE_ONLINE");
    d->setProcessComplete(COMPLETE_DECLINE_ONLINE);
  } else {
    emv_log("dealTransResult, COMPLETE_DECLINE_OFFLINE");
    d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
  }
}

void TransactionProcess::completeTransaction() {
  if (bApproved) {
    m_EmvData->setProcessComplete(bFinalOnline ? COMPLETE_APPROVE_ONLINE : COMPLETE_APPROVE_OFFLINE);
  } else {
    m_EmvData->setProcessComplete(bFinalOnline ? COMPLETE_DECLINE_ONLINE : COMPLETE_DECLINE_OFFLINE);
  }
}

// Tests run from the strictest to the mildest and the first that applies decides, so their order
// is part of the result. The bits of 9F71 are the card's own wishes for each situation; when the
// tag is missing they count as clear.
void TransactionProcess::c6MakeProcessChoice() {
  EMVDataControl* d = m_EmvData;
  uint8_t cidByte = 0;
  d->getTagData(TAG_9F27, &cidByte, 1);
  uint8_t cpr[2] = {0, 0};
  d->getTagData(TAG_9F71, cpr, sizeof cpr);

  const uint8_t type = cidByte & CID_TYPE_MASK;
  if (type == CID_ARQC) {
    decision = DECISION_ARQC;
    emv_log("makeProcessChoice, ARQC");
  } else if (type == CID_TC) {
    decision = DECISION_TC;
    emv_log("makeProcessChoice, TC");
  } else {
    decision = DECISION_AAC;
    emv_log("makeProcessChoice, AAC");
    // An AAC can still complete as approved if the card sets this bit. An AAR also arrives here
    // and is treated as an AAC.
    d->setProcessComplete((cpr[0] & 0x20) != 0 ? COMPLETE_APPROVE_OFFLINE : COMPLETE_DECLINE_OFFLINE);
    return;
  }

  const bool offlineOnlyReader = d->testTagBits(TAG_9F66, TTQ_OFFLINE_ONLY) == TAG_BITS_ALL_SET;
  // Sends the transaction online if the reader can do so, even when the card gave a TC. An
  // offline-only reader terminates or declines, depending on the card's bit.
  auto onlineTest = [&]() {
    if (!offlineOnlyReader) {
      d->setProcessContinue(EMV_PROCESS_ONLINE);
    } else if ((cpr[1] & 0x80) != 0) {
      d->setProcessError(ERR_CONTACTLESS_TERMINATED);
    } else {
      d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
    }
  };
  const bool cdaFailed = tvrSet(d, TVR_CDA_FAIL);
  // With a second byte of C0 and an offline-only reader, bit 20 is clear, bit 40 calls onlineTest,
  // and bit 80 then terminates. With neither 20 nor 40 set, the later tests still apply.
  if (cdaFailed) {
    if ((cpr[1] & 0x20) != 0) {
      d->setProcessError(ERR_CONTACTLESS_TERMINATED);
      return;
    }
    if ((cpr[1] & 0x40) != 0) {
      onlineTest();
      return;
    }
  }
  if (tvrSet(d, TVR_EXCEPTION_FILE) || tvrSet(d, TVR_SERVICE_NOT_ALLOWED) || tvrSet(d, TVR_ICC_DATA_MISSING)) {
    d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
    return;
  }
  if (tvrSet(d, TVR_APP_EXPIRED)) {
    // If both bits are set the decline wins; if neither is, an expired application alone does not
    // decide the outcome.
    if ((cpr[1] & 0x04) != 0) {
      d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
      return;
    }
    if ((cpr[1] & 0x08) != 0) {
      onlineTest();
      return;
    }
  }
  if (tvrSet(d, TVR_APP_NOT_EFFECTIVE)) {
    onlineTest();
    return;
  }
  const bool onlineCryptogramRequired = d->testTagBits(TAG_9F66, TTQ_ONLINE_CRYPTOGRAM_REQUIRED) == TAG_BITS_ALL_SET;
  if (decision == DECISION_ARQC) {
    d->setProcessContinue(EMV_PROCESS_ONLINE);
  } else if (onlineCryptogramRequired || cdaFailed) {
    d->setProcessComplete(COMPLETE_DECLINE_OFFLINE);
  } else {
    d->setProcessComplete(COMPLETE_APPROVE_OFFLINE);
  }
}
