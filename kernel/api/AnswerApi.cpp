// The application's answers at the pause points. Each answer is taken only in the state that asks for
// it; a refused answer changes nothing.
#include "api/CandidateListText.h"
#include "api/KernelApi.h"
#include "api/KernelStartup.h"
#include "common/KernelLog.h"
#include "store/EMVDataControl.h"

namespace {

constexpr int kOnlineNoAnswer = -1;
constexpr int kOnlineDeclined = 0;
constexpr int kOnlineApproved = 1;
constexpr int kAttrPinNotEnteredBypasses = 0x0008;

// True while the transaction waits at the given step.
bool waitingAt(int step) {
  // ProcessStatus first: the setters write ProcessInfo first.
  const uint8_t status = emvData->getProcessStatus();
  // Both values must match: a step number still held in ProcessInfo does not count as waiting
  // unless the status is CONTINUE.
  return status == PROCESS_STATUS_CONTINUE && emvData->getProcessInfo() == step;
}

bool isFlag(int value) { return value == 0 || value == 1; }

}  // namespace

int emv_get_candidate_list(uint8_t* destination, int capacity) {
  if (!waitingAt(EMV_CANDIDATE_LIST)) return -1;
  return writeCandidateList(emvData, destination, capacity);
}

int emv_set_candidate_list_result(int index) {
  // With three candidates, 0 to 2 are accepted and 3 is refused. Here 1 means accepted and 0
  // refused, unlike the other setters in this group, which return 0 and -1.
  if (!waitingAt(EMV_CANDIDATE_LIST) || index < 0 || index >= emvData->candidateCount) return 0;
  emvData->selectedCandidate = static_cast<uint16_t>(index);
  emv_log("SetCandidateListResult[%d]", index);
  return 1;
}

int emv_set_online_pin_entered(int value) {
  // On the electronic cash path the PIN request is recognised by its flag, whatever step the
  // process is at.
  const bool electronicCashAsks = emvData->pbocProcessPath == UPCASH_PATH && emvData->bNeedOnlinePIN != 0;
  if (!isFlag(value) || !(waitingAt(EMV_ONLINE_ENC_PIN) || electronicCashAsks)) return -1;
  // Clearing the request also closes the electronic cash route: a second answer is refused unless
  // the process is waiting at the online PIN step.
  emvData->bNeedOnlinePIN = 0;
  emvData->bOnlinePinAnswered = 1;
  emv_log("SetOnlinePINEntered[%d]", value);
  emvData->bOnlinePinEntered = static_cast<uint8_t>(value);
  if (value == 0) {
    // A PIN that was not entered counts as bypassed only when this kernel attribute is set; the
    // signature request below depends on the kernel id alone.
    if (emvData->testKernelAttr(kAttrPinNotEnteredBypasses) == 1) emvData->bPinBypassed = 1;
    if (emvData->kernelID == K7_CUP) emvData->bNeedSignature = 1;
  }
  return 0;
}

int emv_set_pin_bypass_confirmed(int value) {
  if (!isFlag(value) || !waitingAt(EMV_PIN_BYPASS_CONFIRM)) return -1;
  emvData->bPinBypassConfirmed = static_cast<uint8_t>(value);
  return 0;
}

int emv_set_id_check_result(int value) {
  if (!isFlag(value) || !waitingAt(EMV_ID_CHECK)) return -1;
  emvData->bIdCheckResult = static_cast<uint8_t>(value);
  return 0;
}

int emv_set_online_result(int result, const uint8_t* responseCode, const uint8_t* issuerData,
                          int length) {
  if (!waitingAt(EMV_PROCESS_ONLINE)) return -1;
  emv_log("SetOnlineResult[%d]", result);
  // No answer clears both flags and ignores the other arguments. A decline also has bOnlineResult
  // 0 but sets bTermOnline to 1, which is how the two differ.
  if (result == kOnlineNoAnswer) {
    emvData->bTermOnline = 0;
    emvData->bOnlineResult = 0;
    return 0;
  }
  if (result != kOnlineDeclined && result != kOnlineApproved) return -1;
  // The issuer's data must fit its area before anything changes.
  const bool withData = length >= 1;
  // A length of zero or less means no issuer data, and issuerData may then be null. The response
  // code is required for both a decline and an approval, and must point to at least two bytes,
  // since two are stored in 8A.
  if (responseCode == nullptr || (withData && issuerData == nullptr) ||
      (withData && static_cast<size_t>(length) > decltype(emvData->issuerRespData)::capacity)) {
    emv_log("SetOnlineResult refused, issuer data length %d", length);
    return -1;
  }
  emvData->bOnlineResult = result == kOnlineApproved ? 1 : 0;
  emvData->bTermOnline = 1;
  emvData->putTagData(TAG_8A, responseCode, 2);
  if (withData) {
    log_hex("OnlineResult, issuerRespData", issuerData, length);
    emvData->issuerRespData.assign(issuerData, static_cast<size_t>(length));
  }
  return 0;
}
