#pragma once

#include <cstdint>

// The status record handed to the application's process callback after each controller pass:
// ProcessStatus, ProcessInfo, then the 30 qPBOC detail bytes of the store. Valid during the call.
constexpr int PROCESS_RECORD_SIZE = 32;
typedef void (*ProcessCallback)(const uint8_t* record);

// Every step method a controller pass may call, one value per (step object, method).
enum class StepCall : uint8_t {
  SelectExecute,             // ApplicationSelect::execute
  SelectOneApp,              // ApplicationSelect::selectOneApp
  InitiateExecute,           // InitialApplication::execute
  ReadExecute,               // ReadApplicationData::execute
  ReadCardTransRecord,       // ReadApplicationData::getCardTransRecord
  ReadCardLoadRecord,        // ReadApplicationData::getCardLoadRecord
  ReadECBalance,             // ReadApplicationData::getECBalance
  AuthenticateExecute,       // DataAuthentication::execute
  RestrictExecute,           // ProcessRestrict::execute
  VerifyExecute,             // CardHolderVerify::execute
  VerifyOfflinePIN,          // CardHolderVerify::processOfflinePIN
  VerifyAfterOnlineEncPIN,   // CardHolderVerify::processAfterOnlineEncPIN
  VerifyAfterByPassConfirm,  // CardHolderVerify::processAfterByPassConfirm
  VerifyAfterIDCheck,        // CardHolderVerify::processAfterIDCheck
  RiskManageExecute,         // TerminalRiskManage::execute
  TransactionExecute,        // TransactionProcess::execute
  TransactionAfterGoOnline,  // TransactionProcess::processAfterGoOnline
};

// What a controller pass reaches besides the data store: the step objects, the buzzer, the card
// reader's contact-insertion flag and the application's process callback. The controller's own
// implementation forwards to its members; a test scripts it to drive the dispatch without threads,
// cards or devices.
class PassActions {
 public:
  virtual ~PassActions() = default;

  virtual void runStep(StepCall call) = 0;
  virtual void beepRemoveCard() = 0;
  virtual void beepError() = 0;
  // Reads and clears the flag saying a contact card arrived during a contactless transaction.
  virtual bool takeContactInsertDuringContactless() = 0;
  // Hands one status record (PROCESS_RECORD_SIZE bytes) to the application.
  virtual void deliver(const uint8_t* record) = 0;
};
