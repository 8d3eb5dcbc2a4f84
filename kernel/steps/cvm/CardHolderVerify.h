#pragma once

#include <atomic>
#include <cstdint>

class EMVDataControl;
class SmartCard;

// The application's PIN-pad key-event callback, handed to the driver at each PIN entry.
typedef void (*PinpadKeyEventCallback)(int event, int value);

// Cardholder verification (EMV 4.3 Book 3, 10.5): the CVM list walk, offline PIN entry and the
// pauses for online PIN, PIN bypass and the identity check.
//
// The walk is a small state machine kept in the members: the rule being tried (ruleIndex), the
// flags of the rule and the process status. A method either finishes CVM processing (status
// continue EMV_RISK_MANAGE or an error), pauses (continue EMV_OFFLINE_PIN, EMV_ONLINE_ENC_PIN or
// EMV_ID_CHECK, answered by the continuations below), or hands the rule back to the walk as
// skipped (the rule did not apply) or failed (it was tried; the next rule only with bit 0x40).
class CardHolderVerify {
 public:
  CardHolderVerify(SmartCard* card, EMVDataControl* data);
  virtual ~CardHolderVerify();

  // Starts CVM processing (after processing restrictions).
  void execute();
  // Step EMV_OFFLINE_PIN: one PIN entry and VERIFY.
  void processOfflinePIN();
  // Continuations after the application's answer at EMV_ONLINE_ENC_PIN, EMV_PIN_BYPASS_CONFIRM
  // and EMV_ID_CHECK.
  void processAfterOnlineEncPIN();
  void processAfterByPassConfirm();
  void processAfterIDCheck();
  // Keeps the application's key-event callback for later PIN entries; returns 0.
  int setPinpadCallback(PinpadKeyEventCallback callback);

 private:
  // How a CVM method left its rule.
  enum class RuleOutcome {
    Done,     // CVM processing finished or paused; the process status says which
    Skipped,  // the rule does not apply (condition, or the terminal lacks the method)
    Failed,   // the method was tried and was not successful
  };
  enum class Condition { Satisfied, NotSatisfied, Unknown };

  // --- the walk -----------------------------------------------------------------------------
  void setCvmResult(uint8_t method, uint8_t condition, uint8_t result);
  // Method and condition of the current rule into CVM Results, the result byte kept.
  void keepCvmMethod();
  void putCvmResults();
  // Moves to the next rule that applies and performs it; at the end of the list (or after a
  // failure without bit 0x40) CVM processing ends as failed.
  void nextCvmRule();
  // Records a skipped rule (3F 00 01 when it is the first) for the walk.
  void markRuleSkipped();
  // Carries on after a method's outcome outside the walk (a continuation or a second half).
  void continueWith(RuleOutcome outcome);
  Condition evaluateCondition() const;
  bool terminalSupportsMethod(uint8_t method) const;
  bool amountsComparable() const;
  RuleOutcome performCvm();
  void finishCvm();
  // After a successful offline PIN: the signature half of a PIN-and-signature rule, else success.
  void continueAfterPin();
  RuleOutcome signatureAfterPIN();
  // Sets the result byte to failed and fails the rule.
  void cvmFailedNextRule();
  bool contactlessTerminates() const;

  // --- the methods --------------------------------------------------------------------------
  RuleOutcome cvmPlaintextPIN();
  RuleOutcome cvmOnlinePIN();
  RuleOutcome cvmPlaintextPINSignature();
  RuleOutcome cvmEncipheredPIN();
  RuleOutcome cvmEncipheredPINSignature();
  RuleOutcome cvmSignature();
  RuleOutcome cvmNoCvmRequired();
  RuleOutcome cvmCardholderId();
  // An offline PIN method the terminal cannot perform: skipped, with the PIN-pad bit when no
  // form of offline PIN is possible.
  RuleOutcome offlinePinUnsupported(const char* message);
  uint8_t terminalCvmCapabilities() const;  // 9F33 byte 2

  // --- offline PIN entry ----------------------------------------------------------------------
  // Whether this kernel can run an offline PIN entry on a PIN pad.
  bool offlinePinEntryAvailable() const;
  // Prepares PIN entry for the current rule: pauses at EMV_OFFLINE_PIN, or hands the rule back.
  RuleOutcome preOfflinePIN();
  // Stores 9F17 from a GET DATA answer (data without the status word) when it is one TLV of 9F17.
  void parsePinTryCounter(const uint8_t* response, int length);
  // Takes the PIN encipherment key (ICC PIN key 9F2D/9F2E, else the ICC key with 9F47) into
  // PINPKModul/PINPKExp, recovering the key chain as needed; false (logged) when it cannot.
  bool loadPinEnciphermentKey();
  // One PIN entry on the PIN pad, open to close. False when the PIN pad cannot be opened or its
  // keys cannot be loaded or selected; else true with the PIN-block call's result in *result and
  // the pad's block in block8.
  bool enterPinOnPinpad(bool wrongPin, uint8_t block8[8], int* result);
  // Single-DES decipherment of the PIN pad's block under the key set's DES key: the first byte of
  // the clear block, -1 when no key set is configured.
  int decipherPinBlock(const uint8_t in8[8], uint8_t out8[8]);
  // Enciphers the plaintext PIN block for the card under the PIN key (GET CHALLENGE first): 1 with
  // the N bytes in out (room for 256) and *outLength = N, or 0.
  int encryptPIN(const uint8_t pinBlock[8], uint8_t* out, int* outLength);
  // How a VERIFY answer ends this PIN entry; true when a wrong PIN with tries left is retried in
  // the same call (no key-event callback).
  bool handleVerifyStatus(uint8_t sw1, uint8_t sw2);

  // --- contactless kernels' own selections ---------------------------------------------------
  void c2CardHolderVerify();
  void c6CardHolderVerify();
  // 0 when it has finished CVM processing, 1 when the CVM list walk must follow.
  int c4CardHolderVerify();
  int c4IsNoCvmRequiredValid();
  RuleOutcome c4MobileCvm();
  RuleOutcome c4CvmPlaintextPINSignature();
  // Helpers of the selections above: PayPass condition codes, the PayPass method of a satisfied
  // rule, the end of a PayPass selection (Outcome Parameter Set CVM byte, status continue), and the
  // D-PAS signature and consumer-device-CVM outcomes.
  Condition c2EvaluateCondition() const;
  RuleOutcome c2PerformCvm();
  void c2EndCvm(uint8_t outcomeCvm);
  void c6Signature();
  void c6Verified(uint8_t method);
  void c6ConsumerDeviceCvm(const uint8_t cpr[2], const uint8_t ttq[4]);

  // --- members, in declaration order of the design --------------------------------------------
  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
  uint8_t cvmResults[3];
  int16_t ruleIndex;
  int16_t ruleCount;
  uint64_t curAmount;  // 12 digits of 9F02 exceed 32 bits
  uint32_t curValueX;
  uint32_t curValueY;
  uint8_t terminal_type;
  uint8_t trans_type;
  uint8_t transCurrencyCode[2];
  uint8_t appCurrencyCode[2];
  uint8_t curMethodCode;
  uint8_t curConditionCode;
  uint16_t bSignaturePending;
  uint8_t bRuleSkipped;
  uint8_t bCvmSuccess;
  uint8_t bPinKeysLoaded;
  uint8_t bEncipheredPin;
  uint8_t PINPKModulLength;
  uint8_t PINPKModul[256];
  uint8_t PINPKExpLength;
  uint8_t PINPKExp[4];
  // Set from the application's thread, read at PIN entry on the process thread.
  std::atomic<PinpadKeyEventCallback> m_PinPadKeyEventNotifier;
  // 9F42 was present at the start of this transaction's CVM processing; without it the amount
  // conditions cannot compare currencies and are not satisfied.
  bool appCurrencyPresent;
};
