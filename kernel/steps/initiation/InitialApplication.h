#pragma once

#include <cstdint>

class EMVDataControl;
class SmartCard;

// Application initiation (EMV 4.3 Book 3, 10.1): GET PROCESSING OPTIONS with the PDOL data and the
// choice of processing path.
class InitialApplication {
 public:
  InitialApplication(SmartCard* card, EMVDataControl* data);
  virtual ~InitialApplication();

  // Step EMV_APP_SELECTED; ends with EMV_READ_RECORD, a completion, a restart at the candidate
  // list or an error status.
  void execute();

  // PayPass: completes Data To Send for the PDOL and asks the application for missing PDOL data.
  // 1 go on, 0 stopped while waiting for the application.
  int c2GetPDOLData();

  // Checks a GET PROCESSING OPTIONS response (format 1 template 80 or format 2 template 77,
  // EMV 4.3 Book 3, 6.5.8.4) and stores AIP, AFL and the other data objects. 0 accepted; 1 format
  // error; 3 D-PAS/ZIP mag-stripe AFL error; 5 AIP or AFL missing in a contact response.
  int checkGetProcessingOptData(const uint8_t* response, int length);

  // Contactless outcome END APPLICATION with the "try another card" message.
  void sendTryAnotherCardOutcome();

  // Chooses the processing path after an accepted response and sets the next step (or a
  // completion): 0; otherwise the error code the caller ends with.
  int checkEMVPath();

 private:
  // Builds the command data of GET PROCESSING OPTIONS (template 83 with the PDOL related data)
  // into commandData; false (status already set) when the step ends here.
  bool preparePdolData(uint8_t* commandData, int* commandLength);
  // Reacts to the card's answer to GET PROCESSING OPTIONS.
  void handleResponse();
  // Ends the step after a refused response (or PDOL data that cannot be sent) with the result r of
  // checkGetProcessingOptData: the next candidate, or an end code with the PayPass outcome.
  void rejectResponse(int r);
  // Records the status word of a qPBOC GPO answer as its detail code.
  void recordQpbocStatus();

  EMVDataControl* m_EmvData;
  SmartCard* m_SmartCard;
};
