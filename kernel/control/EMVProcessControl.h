#pragma once

#include <atomic>
#include <cstdint>

#include "control/PassActions.h"
#include "steps/selection/ApplicationSelect.h"
#include "steps/cvm/CardHolderVerify.h"
#include "steps/authentication/DataAuthentication.h"
#include "steps/initiation/InitialApplication.h"
#include "steps/restrictions/ProcessRestrict.h"
#include "steps/records/ReadApplicationData.h"
#include "steps/risk/TerminalRiskManage.h"
#include "steps/completion/TransactionProcess.h"

class EMVDataControl;
class LogData;
class SmartCard;
class TornTransaction;

// The kernel's version as the application sees it.
constexpr const char KERNEL_VERSION[] = "4.3G_01_20180928";

// The process controller: holds the eight step objects and advances a transaction by one pass per
// emv_process_next, on the process thread. The kernel interface reaches the store through it.
class EMVProcessControl {
 public:
  EMVProcessControl(SmartCard* card, EMVDataControl* data, LogData* log, TornTransaction* torn);
  virtual ~EMVProcessControl();
  EMVProcessControl(const EMVProcessControl&) = delete;
  EMVProcessControl& operator=(const EMVProcessControl&) = delete;

  // One controller pass over the real steps (process thread).
  void processNextInThread();
  // Reports one status record to the application.
  void reportProcessStatus(const uint8_t* record);
  // The per-transaction reset of the store and the card reader; the reader's result (always -1).
  int initializeTransaction();
  void setProcessCallback(ProcessCallback callback);

  // --- the kernel interface's way to the store --------------------------------------------
  uint8_t getStatus();
  uint8_t getInfo();
  const char* getVersionString();
  int getVersionStringSize();
  void setTransAmount(uint64_t amount);
  void setOtherAmount(uint64_t amount);
  void setTransType(uint8_t type);
  int isNeedAdvice();
  int isNeedSignature();
  int isBlackCard();
  // Tags are big-endian tag numbers (9F02 is 0x9F02), looked up for the kernel in force.
  // The value length when the tag is known and its value longer than 0; -1 otherwise.
  int isTagPresentById(int tag);
  // The value length after copying it; 0 when it does not fit; -1 unknown, absent or empty.
  int getTagDataById(int tag, uint8_t* dst, int capacity);
  // The length when stored; -1 for an unknown tag or a refused length.
  int setTagDataById(int tag, const uint8_t* bytes, int length);
  // As setTagDataById with the dictionary and store under kernel id kernelId (0 to 7; other ids
  // are refused with -1); the kernel in force is restored afterwards.
  int setTagDataKidById(int tag, const uint8_t* bytes, int length, int kernelId);
  // Hands the application's PIN-pad key-event callback to cardholder verification; 0.
  int forwardPinpadCallback(PinpadKeyEventCallback callback);

 private:
  class MemberActions;

  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
  LogData* m_LogData;
  TornTransaction* m_TornTransaction;
  ApplicationSelect m_ApplicationSelect;
  CardHolderVerify m_CardHolderVerify;
  DataAuthentication m_DataAuthentication;
  InitialApplication m_InitialApplication;
  ProcessRestrict m_ProcessRestrict;
  ReadApplicationData m_ReadApplicationData;
  TerminalRiskManage m_TerminalRiskManage;
  TransactionProcess m_TransactionProcess;
  // Set by the caller's thread, read by the process thread.
  std::atomic<ProcessCallback> m_ProcessNextCompleted;
};
