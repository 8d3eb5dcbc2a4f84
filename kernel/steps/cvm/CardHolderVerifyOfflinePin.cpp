// Offline PIN entry of cardholder verification (EMV 4.3 Book 3, 10.5.1 and 6.5.12; Book 2, 7.2 for
// the enciphered PIN): the card's PIN try counter, the PIN encipherment key, one PIN entry on the PIN
// pad through the kernel's PIN-pad binding, the card's plaintext PIN block made from the PIN pad's
// block, its encipherment for the card, and VERIFY with the card's answers.
//
// No PIN block and no key is logged, and every buffer that held one is wiped before the function
// that filled it returns, the card-reader object's copy of the VERIFY command included.

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "CryptoWipe.h"
#include "card/PinpadBinding.h"
#include "card/SmartCard.h"
#include "common/KernelEnvironment.h"
#include "common/KernelLog.h"
#include "common/LogMasking.h"
#include "des.h"
#include "rsa.h"
#include "steps/cvm/CardHolderVerify.h"
#include "steps/cvm/CvmCodes.h"
#include "steps/authentication/KeyRecovery.h"
#include "steps/cvm/OfflinePinKeys.h"
#include "steps/shared/RiskTagAccess.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"
#include "store/TlvCursor.h"

namespace {

// PIN-pad set-up of one PIN entry; the meaning of these numbers is the driver's.
constexpr int kPinLengthMax = 12;
constexpr int kPinLengthArgument2 = 1;
constexpr int kKeyIndex = 9;       // master key slot of the key set
constexpr int kUserKeyIndex = 0;   // user key slot under it
constexpr int kSelectKeyType = 2;  // PIN key
constexpr int kPinEntryTimeoutMs = 60000;

// An all-zero PAN field makes the PIN pad's ISO 9564 format 0 block the plain PIN field.
const char kPanField[] = "0000000000000000";
constexpr int kPanFieldLength = 16;

// Kernel attribute: a PIN bypassed once counts for every later PIN rule of the transaction.
constexpr int kAttrBypassForTransaction = 0x0008;

constexpr int kPinBlockLength = 8;
// A PIN block carries at most twelve digits (EMV 4.3 Book 3, 6.5.12).
constexpr int kMaxPinDigits = 12;
constexpr uint8_t kPlaintextPinControl = 0x20;
constexpr uint8_t kVerifyPlaintext = 0x80;
constexpr uint8_t kVerifyEnciphered = 0x88;

// Enciphered PIN data: 7F, the PIN block, the ICC challenge, random padding (EMV 4.3 Book 2, 7.2).
constexpr uint8_t kEncipheredPinHeader = 0x7F;
constexpr int kChallengeLength = 8;
constexpr int kEncipheredPinFixed = 1 + kPinBlockLength + kChallengeLength;

// The prompt the PIN pad shows: at most 29 bytes.
constexpr size_t kPromptCapacity = 30;
const char kLastChance[] = "LAST 1 CHANCE";
// Israel (9F1A 0376) prompts in Hebrew: "last attempt", "enter PIN", "PIN incorrect".
const char kLastChanceHebrew[] = "ניסיון אחרון";
const char kEnterPinHebrew[] = "הכנס קוד סודי";
const char kPinIncorrectHebrew[] = "קוד סודי לא תקין";

bool isIsrael(const EMVDataControl& data) {
  uint8_t country[2];
  readTagPrefix(data, TAG_9F1A, country, 2);
  return country[0] == 0x03 && country[1] == 0x76;
}

// Amount, Authorised (9F02, twelve BCD digits) in minor units; 64 bits, so that no amount wraps.
int64_t amountMinorUnits(const EMVDataControl& data) {
  uint8_t bcd[6];
  readTagPrefix(data, TAG_9F02, bcd, sizeof bcd);
  int64_t value = 0;
  for (uint8_t byte : bcd) value = value * 100 + (byte >> 4) * 10 + (byte & 0x0F);
  return value;
}

void copyPrompt(char* out, const char* text) { std::snprintf(out, kPromptCapacity, "%s", text); }

// The text shown for this entry: the last-chance warning, the amount (with the currency symbol the
// application set), or, in Israel, the Hebrew prompts.
void buildPrompt(const EMVDataControl& data, int tryCounter, bool wrongPin, char* out) {
  const bool israel = isIsrael(data);
  if (tryCounter == 1) {
    emv_log("Need show pinTryCounter");
    copyPrompt(out, israel ? kLastChanceHebrew : kLastChance);
    return;
  }
  if (israel) {
    copyPrompt(out, wrongPin ? kPinIncorrectHebrew : kEnterPinHebrew);
    return;
  }
  char symbol[sizeof data.currencySymbol + 1] = {};
  std::memcpy(symbol, data.currencySymbol, sizeof data.currencySymbol);
  const int64_t amount = amountMinorUnits(data);
  if (symbol[0] != '\0') {
    std::snprintf(out, kPromptCapacity, "%s %" PRId64 ".%02d", symbol, amount / 100, static_cast<int>(amount % 100));
  } else {
    std::snprintf(out, kPromptCapacity, "%" PRId64 ".%02d", amount / 100, static_cast<int>(amount % 100));
  }
}

// A buffer for a PIN block, a key or enciphered PIN data, wiped when it goes out of scope whichever
// way the function leaves.
template <size_t N>
struct WipedBytes {
  uint8_t bytes[N] = {};
  WipedBytes() = default;
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  ~WipedBytes() { crypto_wipe(bytes, N); }
};

// Loads the key set into the PIN pad: the master key with its check value, then the user key under
// it. False when no key set is configured or the PIN pad refuses a key.
bool loadKeysIntoPinpad() {
  ScopedOfflinePinKeys keySet;
  if (!keySet.loaded()) {
    emv_log("no PIN-pad key set configured");
    return false;
  }
  const OfflinePinKeySet& keys = keySet.keys();
  if (native_pinpad_update_master_key(kKeyIndex, keys.masterKey, sizeof keys.masterKey, keys.masterCheckValue,
                                      sizeof keys.masterCheckValue) < 0) {
    emv_log("pinpad_update_master_key failed");
    return false;
  }
  if (native_pinpad_update_user_key(kKeyIndex, kUserKeyIndex, keys.userKey, sizeof keys.userKey) < 0) {
    emv_log("pinpad_update_user_key failed");
    return false;
  }
  return true;
}

// n random bytes from the secure module, else from the operating system's cryptographic generator.
bool cryptographicRandom(EMVDataControl& data, uint8_t* out, int n) {
  if (n <= 0) return true;
  if (data.hsmGetRandom(out, n) >= 0) return true;
  return kernelEnvironment().osRandom(out, static_cast<size_t>(n));
}

// The card-reader object keeps the last command; after VERIFY that is the PIN block (or, after a
// GET RESPONSE, its bytes behind the new header).
void wipeVerifyCommand(SmartCard& card) {
  crypto_wipe(card.m_Capdu, sizeof card.m_Capdu);
  if (commandCarriesPin(card.m_HeldCapdu, card.m_HeldCapduLen)) {
    crypto_wipe(card.m_HeldCapdu, sizeof card.m_HeldCapdu);
  }
}

}  // namespace

bool CardHolderVerify::offlinePinEntryAvailable() const { return true; }

void CardHolderVerify::parsePinTryCounter(const uint8_t* response, int length) {
  if (response == nullptr || length <= 0) return;
  TlvCursor cursor(response, static_cast<size_t>(length));
  TlvItem item;
  if (cursor.next(&item) != TlvStatus::Ok || item.tag != 0x9F17) return;
  // The store takes it only with a length its dictionary allows.
  m_EmvData->putTagData(TAG_9F17, item.value, item.length);
}

CardHolderVerify::RuleOutcome CardHolderVerify::preOfflinePIN() {
  EMVDataControl& data = *m_EmvData;
  emv_log("preOfflinePIN");
  data.offlinePinTryCounter = 0;
  if (m_SmartCard->getData(0x9F, 0x17) == 1 && m_SmartCard->m_Sw1 == 0x90 && m_SmartCard->m_Sw2 == 0x00) {
    parsePinTryCounter(m_SmartCard->m_Resp, m_SmartCard->m_RespLen);
  }
  uint8_t counter[kRiskTagBuffer];
  const int counterLength = data.getTagData(TAG_9F17, counter, sizeof counter);
  if (counterLength > 0) {
    data.offlinePinTryCounter = counter[counterLength - 1];
    if (counter[counterLength - 1] == 0) {
      setTagBit(data, TAG_95, TVR_PIN_TRY_LIMIT_EXCEEDED);
      return RuleOutcome::Failed;
    }
  }
  if (bEncipheredPin && !loadPinEnciphermentKey()) {
    // As cvmFailedNextRule, inside the walk.
    cvmResults[2] = CVM_RESULT_FAILED;
    putCvmResults();
    return RuleOutcome::Failed;
  }
  data.setProcessContinue(EMV_OFFLINE_PIN);
  return RuleOutcome::Done;
}

bool CardHolderVerify::loadPinEnciphermentKey() {
  EMVDataControl& data = *m_EmvData;
  if (data.selectedCapk.modullength == 0 && getCAPK(&data) != 1) return false;
  if (data.issuerPK.size() == 0 && getIssuerPK(&data) != 1) return false;

  const uint8_t* modulus;
  size_t modulusLength;
  int exponentTag;
  if (data.isTagPresent(TAG_9F2D) && data.isTagPresent(TAG_9F2E)) {
    if (getIccPINPK(&data) != 1) {
      emv_log("CardHolderVerify::getIccPINPKerror");
      return false;
    }
    modulus = data.iccPinPK.data;
    modulusLength = data.iccPinPK.size();
    exponentTag = TAG_9F2E;
  } else {
    if (!data.isTagPresent(TAG_9F47)) {
      emv_log("CardHolderVerify::encryptPIN,ICCPKExponent isn't exist");
      return false;
    }
    if (data.iccPK.size() == 0) {
      if (getIccPK(&data) != 1) {
        emv_log("CardHolderVerify::encryptPIN,getIccPKerror");
        return false;
      }
      emv_log("preOfflinePIN, get ICCPK completed");
    }
    modulus = data.iccPK.data;
    modulusLength = data.iccPK.size();
    exponentTag = TAG_9F47;
  }

  uint8_t exponent[sizeof PINPKExp];
  const int exponentLength = data.getTagData(exponentTag, exponent, sizeof exponent);
  // The block must hold its 17 fixed bytes, and the key length must fit its byte.
  if (exponentLength <= 0 || modulusLength < static_cast<size_t>(kEncipheredPinFixed) ||
      modulusLength > sizeof PINPKModul || modulusLength > 0xFF) {
    emv_log("PIN encipherment key unusable, modulus %d bytes, exponent %d bytes", static_cast<int>(modulusLength),
            exponentLength);
    return false;
  }
  std::memcpy(PINPKModul, modulus, modulusLength);
  PINPKModulLength = static_cast<uint8_t>(modulusLength);
  std::memcpy(PINPKExp, exponent, static_cast<size_t>(exponentLength));
  PINPKExpLength = static_cast<uint8_t>(exponentLength);
  return true;
}

bool CardHolderVerify::enterPinOnPinpad(bool wrongPin, uint8_t block8[8], int* result) {
  EMVDataControl& data = *m_EmvData;
  if (native_pinpad_open() < 0) {
    emv_log("pinpad_openfailed");
    return false;
  }
  native_pinpad_set_pin_length(kPinLengthMax, kPinLengthArgument2);
  const PinpadKeyEventCallback notifier = m_PinPadKeyEventNotifier.load();
  if (notifier != nullptr) {
    native_pinpad_set_pinblock_callback(notifier);
  } else {
    emv_log("m_PinPadKeyEventNotifier is NULL");
  }
  native_pinpad_set_flag_allow_bypass_pin(data.bBypassPinAllowed);

  if (!bPinKeysLoaded) {
    if (!loadKeysIntoPinpad()) {
      native_pinpad_close();
      return false;
    }
    bPinKeysLoaded = 1;
  }
  if (native_pinpad_select_key(kSelectKeyType, kKeyIndex, kUserKeyIndex, 0) < 0) {
    emv_log("pinpad_select_key failed");
    native_pinpad_close();
    return false;
  }

  char prompt[kPromptCapacity] = {};
  buildPrompt(data, data.offlinePinTryCounter, wrongPin, prompt);
  native_pinpad_show_text(0, prompt, static_cast<int>(std::strlen(prompt)), 0);
  *result = native_pinpad_calculate_pin_block(kPanField, kPanFieldLength, block8, kPinBlockLength,
                                              kPinEntryTimeoutMs, 0);
  native_pinpad_close();
  return true;
}

int CardHolderVerify::decipherPinBlock(const uint8_t in8[8], uint8_t out8[8]) {
  ScopedOfflinePinKeys keySet;
  if (!keySet.loaded()) {
    emv_log("no PIN-pad key set configured");
    return -1;
  }
  DES(DES_MODE_DECRYPT, in8, keySet.keys().pinBlockKey, out8);
  return out8[0];
}

int CardHolderVerify::encryptPIN(const uint8_t pinBlock[8], uint8_t* out, int* outLength) {
  EMVDataControl& data = *m_EmvData;
  emv_log("CardHolderVerify::encryptPIN start");
  if (m_SmartCard->getChallenge() != 1) {
    emv_log("CardHolderVerify::encryptPIN, getChallenge error");
    return 0;
  }
  if (m_SmartCard->m_Sw1 != 0x90 || m_SmartCard->m_Sw2 != 0x00 || m_SmartCard->m_RespLen != kChallengeLength) {
    emv_log("CardHolderVerify::encryptPIN, getChallenge resp is not 9000");
    return 0;
  }
  const int n = PINPKModulLength;
  if (n < kEncipheredPinFixed) {
    emv_log("CardHolderVerify::encryptPIN, PIN key of %d bytes too short", n);
    return 0;
  }

  WipedBytes<sizeof PINPKModul> plain;
  plain.bytes[0] = kEncipheredPinHeader;
  std::memcpy(plain.bytes + 1, pinBlock, kPinBlockLength);
  std::memcpy(plain.bytes + 1 + kPinBlockLength, m_SmartCard->m_Resp, kChallengeLength);
  if (!cryptographicRandom(data, plain.bytes + kEncipheredPinFixed, n - kEncipheredPinFixed)) {
    emv_log("CardHolderVerify::encryptPIN, no random source");
    return 0;
  }
  emv_log("CardHolderVerify::encryptPIN, PINPKModulLength[%d], PINPKExpLength[%d]", n, PINPKExpLength);
  const int rsa = recoverWithKey(PINPKModul, n, PINPKExp, PINPKExpLength, out, plain.bytes, n);
  if (rsa != RSA_RESULT_DONE) {
    emv_log("CardHolderVerify::encryptPIN, RSA refused the block [%d]", rsa);
    crypto_wipe(out, static_cast<size_t>(n));
    return 0;
  }
  *outLength = n;
  emv_log("CardHolderVerify::encryptPIN, end");
  return 1;
}

bool CardHolderVerify::handleVerifyStatus(uint8_t sw1, uint8_t sw2) {
  EMVDataControl& data = *m_EmvData;
  if (sw1 == 0x90 && sw2 == 0x00) {
    cvmResults[2] = CVM_RESULT_SUCCESSFUL;
    data.offlinePinVerified = 1;
    putCvmResults();
    continueAfterPin();
    return false;
  }
  if (sw1 == 0x63 && (sw2 & 0xF0) == 0xC0) {
    const int triesLeft = sw2 & 0x0F;
    data.offlinePinTryCounter = triesLeft;
    if (triesLeft == 0) {
      setTagBit(data, TAG_95, TVR_PIN_TRY_LIMIT_EXCEEDED);
      cvmFailedNextRule();
      return false;
    }
    if (m_PinPadKeyEventNotifier.load() != nullptr) {
      // The application regains control; the next pass runs this step again.
      data.setProcessContinue(EMV_OFFLINE_PIN);
      return false;
    }
    return true;
  }
  if (sw1 == 0x69 && (sw2 == 0x83 || sw2 == 0x84)) {
    setTagBit(data, TAG_95, TVR_PIN_TRY_LIMIT_EXCEEDED);
    continueWith(RuleOutcome::Failed);
    return false;
  }
  data.setProcessError(ERR_PIN_VERIFY);
  return false;
}

void CardHolderVerify::processOfflinePIN() {
  EMVDataControl& data = *m_EmvData;
  emv_log("processOfflinePIN start");
  bool wrongPin = false;
  for (;;) {
    WipedBytes<kPinBlockLength> padBlock;
    int result = 0;
    if (!enterPinOnPinpad(wrongPin, padBlock.bytes, &result)) {
      cvmFailedNextRule();
      return;
    }
    if (result == PINPAD_PIN_CANCELLED) {
      emv_log("Offline PIN cancelled");
      data.setProcessError(ERR_PIN_CANCELLED);
      return;
    }
    if (result == PINPAD_PIN_TIMEOUT) {
      data.setProcessError(ERR_PIN_TIMEOUT);
      return;
    }
    if (result < 0) {
      emv_log("OfflinePINerror");
      cvmFailedNextRule();
      return;
    }

    WipedBytes<kPinBlockLength> pinBlock;
    int firstByte = 0;
    if (result > 0) {
      firstByte = decipherPinBlock(padBlock.bytes, pinBlock.bytes);
      if (firstByte < 0) {
        emv_log("OfflinePINerror");
        cvmFailedNextRule();
        return;
      }
    }
    if (firstByte == 0) {
      // No PIN entered: the cardholder bypassed PIN entry.
      if (data.testKernelAttr(kAttrBypassForTransaction) == 1) data.bPinBypassed = 1;
      setTagBit(data, TAG_95, TVR_PIN_NOT_ENTERED);
      continueWith(RuleOutcome::Failed);
      return;
    }
    uint8_t* block = pinBlock.bytes;
    block[0] = static_cast<uint8_t>(kPlaintextPinControl | (block[0] & 0x0F));
    if ((block[0] & 0x0F) > kMaxPinDigits) {
      // The block cannot carry such a PIN; nothing is sent.
      emv_log("OfflinePINerror, PIN length %d refused", block[0] & 0x0F);
      cvmFailedNextRule();
      return;
    }

    int exchanged;
    if (!bEncipheredPin) {
      exchanged = m_SmartCard->verify(kVerifyPlaintext, block, kPinBlockLength);
    } else {
      WipedBytes<sizeof PINPKModul> enciphered;
      int encipheredLength = 0;
      if (!encryptPIN(block, enciphered.bytes, &encipheredLength)) {
        cvmFailedNextRule();
        return;
      }
      exchanged = m_SmartCard->verify(kVerifyEnciphered, enciphered.bytes, encipheredLength);
    }
    wipeVerifyCommand(*m_SmartCard);
    if (exchanged != 1) {
      data.setProcessError(ERR_CARD_COMMAND);
      return;
    }
    data.offlinePinVerified = -1;
    if (!handleVerifyStatus(m_SmartCard->m_Sw1, m_SmartCard->m_Sw2)) return;
    wrongPin = true;
  }
}
