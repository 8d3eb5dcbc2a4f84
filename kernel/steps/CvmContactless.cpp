// The contactless kernels' own cardholder verification (PayPass, D-PAS, ExpressPay).
//
// These selections are not built into this kernel yet: each entry point ends the transaction with
// ERR_CONTACTLESS_TERMINATED, so no contactless card is verified by a method its kernel does not
// define.

#include "common/KernelLog.h"
#include "steps/CardHolderVerify.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

void CardHolderVerify::c2CardHolderVerify() {
  emv_log("c2CardHolderVerify not available");
  m_EmvData->setProcessError(ERR_CONTACTLESS_TERMINATED);
}

void CardHolderVerify::c6CardHolderVerify() {
  emv_log("c6CardHolderVerify not available");
  m_EmvData->setProcessError(ERR_CONTACTLESS_TERMINATED);
}

int CardHolderVerify::c4CardHolderVerify() {
  emv_log("c4CardHolderVerify not available");
  m_EmvData->setProcessError(ERR_CONTACTLESS_TERMINATED);
  return 0;
}

int CardHolderVerify::c4IsNoCvmRequiredValid() {
  emv_log("c4IsNoCvmRequiredValid - false");
  return 0;
}

CardHolderVerify::RuleOutcome CardHolderVerify::c4MobileCvm() {
  emv_log("c4MobileCvm not available");
  m_EmvData->setProcessError(ERR_CONTACTLESS_TERMINATED);
  return RuleOutcome::Done;
}

CardHolderVerify::RuleOutcome CardHolderVerify::c4CvmPlaintextPINSignature() {
  emv_log("c4CvmPlaintextPINSignature not available");
  m_EmvData->setProcessError(ERR_CONTACTLESS_TERMINATED);
  return RuleOutcome::Done;
}
