#pragma once

#include <cstdint>

#include "steps/selection/FciData.h"

class EMVDataControl;
class SmartCard;

// One directory file waiting to be read by the directory method: its DF name, the SFI of its
// directory records and the next record to read.
struct DdfEntry {
  uint8_t name[16];
  uint8_t nameLength;
  uint8_t sfi;
  uint16_t nextRecord;
};

// Rooms of selection's fixed arrays. Card data that would overflow one is a format error.
constexpr int DDF_QUEUE_SIZE = 10;
// The FCI objects final selection stores, one room each: 84, the 14 named objects of A5 and BF0C,
// C1 to C6 and the D-PAS application version.
constexpr int FCI_TAG_IDX_SIZE = 1 + 14 + 6 + 1;
// SELECT next occurrence commands sent for one terminal AID in the list-of-AIDs method (EMV 4.3
// Book 1, 12.3.3). A card that keeps answering with a longer DF name past this ends selection.
constexpr int MAX_NEXT_OCCURRENCES = 16;
// Highest directory record number (READ RECORD P1 is one byte).
constexpr int MAX_DIRECTORY_RECORD = 255;

// Application selection (EMV 4.3 Book 1, 12) and final selection: builds the candidate list from
// the PSE (contact), the PPSE (contactless) or the terminal's list of AIDs, lets the application
// choose or chooses by itself, and selects the chosen application with every FCI check.
//
// Results of the selection methods: 0 done; otherwise an end code (ERR_*), of which a contact card
// turns every directory failure but ERR_CARD_BLOCKED into a fall-back to the list of AIDs.
class ApplicationSelect {
 public:
  ApplicationSelect(SmartCard* card, EMVDataControl* data);
  virtual ~ApplicationSelect();

  // Step EMV_START: builds the candidate list; ends with a final selection, the pause at
  // EMV_CANDIDATE_LIST or an error status.
  void execute();
  // Step EMV_CANDIDATE_LIST: final SELECT of the candidate at selectedCandidate; on success
  // EMV_APP_SELECTED, else the next candidate or an end code.
  void selectOneApp();

  // Directory method: PSE with its directory records and nested DDFs, or the PPSE.
  int appSelectPSE();
  // List-of-AIDs method with partial matching and SELECT next occurrence: 0, or an end code.
  int appSelectAID();
  // Selects by itself or pauses at EMV_CANDIDATE_LIST.
  void candidateListApp();

  // One directory record (template 70): 0 accepted, 1 format error. DDF entries are appended to
  // queue (queueCount in/out), matching ADF entries become candidates.
  int checkRecordRetData(DdfEntry* queue, int* queueCount, const uint8_t* data, int length);
  // Index of the terminal AID entry matching a card AID (with the PPSE kernel identifier when
  // kernelIdPresent is 1), or -1.
  int matchTerminalAid(const uint8_t* aid, int aidLength, int kernelIdPresent, uint8_t kernelId);
  // Parses the FCI of a SELECT answer into fci. name is what was selected. 0 accepted, 1 format
  // error, 3 tag 87 outside A5 with kernel id 6, 5 PayPass FCI without 84/A5.
  int checkDfRetData(FciData* fci, const uint8_t* data, int length, const uint8_t* name, int nameLength);
  // The FCI Issuer Discretionary Data (BF0C value): PPSE directory entries become candidates, the
  // other data objects go to fci. 0 accepted, 1 rejected.
  int checkIssuerDiscret(FciData* fci, const uint8_t* data, int length);

  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
  uint8_t selectPSE = 0;
  uint8_t firstAidSelect = 0;
  uint8_t finalSelect = 0;
  FciData fciData{};
  uint16_t fciTagIdx[FCI_TAG_IDX_SIZE] = {};

 private:
  // Error Indication DF8115 byte 2 and Outcome Parameter Set DF8129 byte 1 values selection writes
  // (EMV contactless Book C-2, Annex A).
  enum : uint8_t {
    kL2CardDataMissing = 0x01,
    kL2StatusBytes = 0x03,
    kL2ParsingError = 0x04,
    kL2EmptyCandidateList = 0x0A,
  };
  enum : uint8_t { kOutcomeEndApplication = 0x40, kOutcomeSelectNext = 0x50, kOutcomeTryAgain = 0x70 };

  bool contactless() const;
  uint8_t transactionType() const;
  // Contactless end outcome after a failed selection: the message, END APPLICATION, the signal.
  void sendEndOutcome();
  // Contactless outcome after a failed exchange: the reader's error, TRY AGAIN or the stop, the signal.
  void sendExchangeFailureOutcome(const char* tryAgainLog);
  void setErrorIndicationL2(uint8_t l2);
  void setErrorIndicationStatus(uint8_t sw1, uint8_t sw2);
  void storeFciObjects();
  // 0 go on; otherwise the D-PAS / ZIP end (an ERR_* code) or -1 for a PDOL that drops the candidate.
  int checkDiscoverFci();
  // Ends a final selection with no candidate left.
  void endWithoutCandidate(bool blocked, int lastFciResult, uint8_t sw1, uint8_t sw2);
};
