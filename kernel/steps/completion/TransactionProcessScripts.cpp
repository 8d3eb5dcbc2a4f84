#include <cstring>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "common/LogMasking.h"
#include "steps/completion/TransactionProcess.h"
#include "steps/completion/TransactionProcessInternal.h"
#include "store/BerTlv.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

using namespace txnprocess;

namespace {

constexpr uint8_t kTemplate71 = 0x71;
// EMV 4.3 Book 4, 6.3.9: the issuer scripts of one transaction total at most 128 bytes, counted
// with their template tag and length.
constexpr int kScriptTotalMax = 128;
constexpr int kScriptResultSize = 5;
constexpr int kCommandHeader = 5;

int failureBit(uint8_t scriptTemplate) {
  return scriptTemplate == kTemplate71 ? TVR_SCRIPT_FAIL_BEFORE_GAC : TVR_SCRIPT_FAIL_AFTER_GAC;
}

}  // namespace

void TransactionProcess::scriptProcess(uint8_t scriptTemplate) {
  EMVDataControl* d = m_EmvData;
  emv_log("start scriptProcess");
  const IssuerScriptStore& store = scriptTemplate == kTemplate71 ? script71 : script72;
  bool lengthError = false;
  size_t pos = 0;
  for (int i = 0; i < store.count && pos < store.used; ++i) {
    const int length = store.data[pos];
    const uint8_t* script = store.data + pos + 1;
    if (pos + 1 + static_cast<size_t>(length) > store.used) break;  // never beyond what was stored
    pos += 1 + static_cast<size_t>(length);
    if (!runScript(scriptTemplate, script, length, &lengthError)) return;  // too long: already continued
  }
  if (store.count > 0 || lengthError) {
    d->bNeedAdvice = 1;
    setTsi(d, TSI_SCRIPT_PERFORMED);
  }
  afterScripts(scriptTemplate);
}

void TransactionProcess::afterScripts(uint8_t scriptTemplate) {
  if (m_EmvData->kernelID == K6_DPAS) return;
  if (scriptTemplate == kTemplate71) {
    continueCDA();
  } else {
    dealTransResult();
  }
}

// Runs one stored script; false when the scripts' total length stopped the processing (the
// transaction has been continued then).
bool TransactionProcess::runScript(uint8_t scriptTemplate, const uint8_t* script, int length, bool* lengthError) {
  EMVDataControl* d = m_EmvData;
  const bool dpas = d->kernelID == K6_DPAS;
  const int failBit = failureBit(scriptTemplate);
  scriptLengthTotal = static_cast<uint16_t>(scriptLengthTotal + length + 2);
  d->removeTag(TAG_9F18);
  if (length == 0) {
    addScriptResult(0, 0);
    emv_log(scriptTemplate == kTemplate71 ? "script 71 length error" : "script 72 length error");
    setTvr(d, failBit);
    *lengthError = true;
    return true;
  }

  int sent = 0;
  size_t pos = 0;
  const size_t end = static_cast<size_t>(length);
  while (pos < end) {
    uint8_t tagBytes[3];
    uint8_t tagCount = 0;
    uint8_t fieldBytes = 0;
    uint16_t itemLength = 0;
    const bool headerOk =
        readTlvTag(script + pos, end - pos, tagBytes, &tagCount) == TlvFieldStatus::Ok &&
        readTlvLength(script + pos + tagCount, end - pos - tagCount, &fieldBytes, &itemLength) == TlvFieldStatus::Ok;
    const int tag = headerOk ? tagBytesToInt(tagBytes, tagCount) : 0;
    const size_t start = pos + tagCount + fieldBytes;
    if (headerOk && tag == 0x9F18 && sent == 0 && itemLength <= end - start) {
      emv_log("script process 1");
      if (itemLength == 4) d->putTagData(TAG_9F18, script + start, 4);
      pos = start + itemLength;
      continue;
    }
    if (!headerOk || tag != 0x86) {
      addScriptResult(0, sent);
      setTvr(d, failBit);
      return true;
    }
    // A command is sent only when it holds its header and exactly the data its Lc announces
    // (an Le byte may follow), all inside the script.
    const uint8_t* command = script + start;
    const bool inside = itemLength <= end - start;
    const bool shapeOk = itemLength >= kCommandHeader &&
                         (itemLength == kCommandHeader || (inside && (itemLength == command[4] + 5 ||
                                                                      itemLength == command[4] + 6)));
    if (!inside || !shapeOk) {
      emv_log("script process 2");
      if (!dpas) {
        addScriptResult(0, sent);
        emv_log(scriptTemplate == kTemplate71 ? "script process 3" : "script process 4");
        setTvr(d, failBit);
      }
      return true;
    }
    pos = start + itemLength;

    emv_log("script process 5");
    if (scriptLengthTotal > kScriptTotalMax) {
      scriptTooLong(scriptTemplate);
      return false;
    }
    emv_log("script process 6");
    if (dpas) {
      setTsi(d, TSI_ISSUER_AUTH_PERFORMED);
      setTsi(d, TSI_SCRIPT_PERFORMED);
    }
    const int answer = sendScriptCommand(command, itemLength);
    ++sent;
    if (dpas) {
      if (answer == 0 && answered9000(m_SmartCard->m_Sw1, m_SmartCard->m_Sw2)) continue;
      if (answer != -2 && m_SmartCard->m_Sw1 == 0x69 && m_SmartCard->m_Sw2 == 0x82) {
        setTvr(d, TVR_ISSUER_AUTH_FAIL);
      }
      setTvr(d, TVR_SCRIPT_FAIL_BEFORE_GAC);
      return true;
    }
    if (answer == -1) {
      addScriptResult(0x10, sent);
      setTvr(d, failBit);
      return true;
    }
    if (answer == -2) {
      addScriptResult(0, sent);
      setTvr(d, failBit);
      return true;
    }
  }
  if (!dpas) addScriptResult(0x20, sent);
  return true;
}

int TransactionProcess::sendScriptCommand(const uint8_t* command, int length) {
  log_apdu_command("script command", command, length);
  if (m_SmartCard->sendScriptCommand(command, 0, length) == 0) return -2;
  const uint8_t sw1 = m_SmartCard->m_Sw1;
  return (sw1 == 0x90 || sw1 == 0x62 || sw1 == 0x63) ? 0 : -1;
}

void TransactionProcess::addScriptResult(uint8_t result, int sequence) {
  EMVDataControl* d = m_EmvData;
  uint8_t entry[kScriptResultSize] = {0, 0, 0, 0, 0};
  if (result == 0x20) {
    entry[0] = 0x20;
  } else {
    const int number = (sequence <= 0 || sequence > 14) ? (result == 0x10 ? 0x0F : (sequence > 14 ? 0x0F : 0))
                                                         : sequence;
    entry[0] = static_cast<uint8_t>(result | number);
  }
  d->getTagData(TAG_9F18, entry + 1, 4);
  d->appendTagData(TAG_DF31, entry, sizeof entry);
}

void TransactionProcess::scriptTooLong(uint8_t scriptTemplate) {
  EMVDataControl* d = m_EmvData;
  setTsi(d, TSI_SCRIPT_PERFORMED);
  d->bNeedAdvice = 1;
  addScriptResult(0, 0);
  if (scriptTemplate == kTemplate71) {
    setTvr(d, TVR_SCRIPT_FAIL_BEFORE_GAC);
    continueCDA();
  } else {
    setTvr(d, TVR_SCRIPT_FAIL_AFTER_GAC);
    dealTransResult();
  }
}
