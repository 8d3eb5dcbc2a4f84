#pragma once

#include <cstdint>

#include "control/PassActions.h"

class EMVDataControl;

// One controller pass: dispatches on the step code of the store, lets the steps that belong
// together follow each other, hands the online PIN to the application, continues by itself for
// PayPass and ExpressPay, and reports the resulting status record.
class ProcessPass {
 public:
  // PayPass and ExpressPay continue within one pass until a pause or the end. Each round moves the
  // transaction on, so a real one needs a handful; past this bound the pass stops continuing and
  // reports the status as it stands, so a step that failed to move on cannot spin the process
  // thread forever (the application's next emv_process_next carries on from there).
  static constexpr int kMaxRounds = 32;

  ProcessPass(EMVDataControl& data, PassActions& actions);

  void run();
  // Builds the status record from the two bytes given and the store's qPBOC detail, and reports it.
  void sendStatusRecord(uint8_t status, uint8_t info);
  // Reports one record: the remove-card tone first for a PayPass decline, then the application.
  void report(const uint8_t* record);

 private:
  enum class RoundEnd { Stop, Continue, Finish };

  RoundEnd runRound();
  void dispatch(uint8_t info);
  // Step EMV_APP_SELECTED: a card log or balance query by the transaction type, otherwise
  // initiation; then record reading, or the next candidate when a contactless initiation failed.
  void cardDataBranch(const char* initiateLog);
  void finishPass();
  bool stillContinues() const;
  bool pinAskedBeforeCryptogram() const;
  bool isContinue(uint8_t info) const;

  EMVDataControl& m_Data;
  PassActions& m_Actions;
};
