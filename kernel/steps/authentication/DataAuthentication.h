#pragma once

#include <cstdint>

class EMVDataControl;
class SmartCard;

// Offline data authentication (EMV 4.3 Book 3, 10.3; Book 2, 5 to 6): chooses SDA, DDA (fDDA on
// the quick contactless path) or CDA from the AIP, the terminal's capabilities and the kernel, runs
// the key chain and the method's verification, and maps a failure to continue, online, another
// interface or a decline.
// CDA itself is checked after GENERATE AC, except for D-PAS, whose signed data is already there.
//
// The verifications return 0 for success, -1 for an authentication failure and -2 (DDA) when
// INTERNAL AUTHENTICATE failed or answered something malformed.
class DataAuthentication {
 public:
  DataAuthentication();
  DataAuthentication(SmartCard* card, EMVDataControl* data);
  virtual ~DataAuthentication();

  // Step EMV_READ_APP_DATA: chooses and runs the method; sets the next step, a completion or an
  // error status.
  void execute();

  // The first AIP byte less the methods the terminal's capabilities (9F33) leave out.
  uint8_t methodsTheTerminalSupports(uint8_t aipByte1) const;
  // Runs the chosen method and ends the step by its result.
  void startAuthentication();
  // The key chain, then the method's verification: 0 success, -1 failure, -2 processing error.
  int authProc();
  void onAuthSucceeded();
  void onAuthFailed();
  // TSI "offline data authentication performed" and the failure bit of the chosen method.
  void setAuthFailedBits();

  // Static data authentication (Book 2, 5.4), RSA or SM2.
  int SDAVerify();
  // DDASignGet, then DDASignVerify.
  int ddaProcess();
  // The signed dynamic data: INTERNAL AUTHENTICATE (Book 3, 6.5.9), or 9F4B as already read on the
  // quick contactless path.
  int DDASignGet();
  // Verification of 9F4B (Book 2, 6.5), RSA or SM2; stores the ICC dynamic number 9F4C.
  int DDASignVerify();
  // D-PAS: the signed dynamic data returned with the card's cryptogram, checked before GENERATE AC.
  int c6CDASignVerify();

 private:
  int sdaVerifyRsa();
  int sdaVerifySm();
  int ddaVerifyRsa();
  int ddaVerifySm();
  int parseInternalAuthResponse();

  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
};
