#pragma once

class EMVDataControl;
class SmartCard;

// Application selection (EMV 4.3 Book 1, 12): builds the candidate list from the PSE/PPSE or the
// terminal's AID list and selects the chosen application.
class ApplicationSelect {
 public:
  ApplicationSelect(SmartCard* card, EMVDataControl* data);
  virtual ~ApplicationSelect();

  // Step EMV_START: builds the candidate list; ends with a selection, a candidate-list pause or an
  // error status.
  void execute();
  // Final selection of the candidate the store names (selectedCandidate).
  void selectOneApp();

 private:
  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
};
