#include "control/EMVProcessControl.h"

#include <cinttypes>

#include "card/Buzzer.h"
#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "control/ProcessPass.h"
#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"

// The production pass actions: the controller's own step objects, the buzzer, the card reader and
// the application's callback.
class EMVProcessControl::MemberActions : public PassActions {
 public:
  explicit MemberActions(EMVProcessControl& control) : m_Control(control) {}

  // Has no default case and returns nothing: a StepCall value added without a case here would run
  // no step, and the pass would find the store's status unchanged.
  void runStep(StepCall call) override {
    EMVProcessControl& c = m_Control;
    switch (call) {
      case StepCall::SelectExecute: c.m_ApplicationSelect.execute(); break;
      case StepCall::SelectOneApp: c.m_ApplicationSelect.selectOneApp(); break;
      case StepCall::InitiateExecute: c.m_InitialApplication.execute(); break;
      case StepCall::ReadExecute: c.m_ReadApplicationData.execute(); break;
      case StepCall::ReadCardTransRecord: c.m_ReadApplicationData.getCardTransRecord(); break;
      case StepCall::ReadCardLoadRecord: c.m_ReadApplicationData.getCardLoadRecord(); break;
      case StepCall::ReadECBalance: c.m_ReadApplicationData.getECBalance(); break;
      case StepCall::AuthenticateExecute: c.m_DataAuthentication.execute(); break;
      case StepCall::RestrictExecute: c.m_ProcessRestrict.execute(); break;
      case StepCall::VerifyExecute: c.m_CardHolderVerify.execute(); break;
      case StepCall::VerifyOfflinePIN: c.m_CardHolderVerify.processOfflinePIN(); break;
      case StepCall::VerifyAfterOnlineEncPIN: c.m_CardHolderVerify.processAfterOnlineEncPIN(); break;
      case StepCall::VerifyAfterByPassConfirm: c.m_CardHolderVerify.processAfterByPassConfirm(); break;
      case StepCall::VerifyAfterIDCheck: c.m_CardHolderVerify.processAfterIDCheck(); break;
      case StepCall::RiskManageExecute: c.m_TerminalRiskManage.execute(); break;
      case StepCall::TransactionExecute: c.m_TransactionProcess.execute(); break;
      case StepCall::TransactionAfterGoOnline: c.m_TransactionProcess.processAfterGoOnline(); break;
    }
  }

  // The leading :: picks the global function; without it the method would call itself without end.
  void beepRemoveCard() override { ::beepRemoveCard(); }
  void beepError() override { ::beepError(); }

  // The exchange reads and clears in one atomic step, so an insertion signalled between a separate
  // read and clear could not be lost, and one insertion is taken once.
  bool takeContactInsertDuringContactless() override {
    return SmartCard::contactInsertDuringContactless.exchange(0) != 0;
  }

  void deliver(const uint8_t* record) override {
    // Loaded once into a local so that the null test and the call use the same pointer even if
    // setProcessCallback runs in between.
    ProcessCallback callback = m_Control.m_ProcessNextCompleted.load();
    if (callback == nullptr) {
      emv_log("no process callback, status[%d], info[%d] not reported", record[0], record[1]);
      return;
    }
    callback(record);
  }

 private:
  EMVProcessControl& m_Control;
};

// The pointers are kept but not owned: the defaulted destructor frees none of them, so the four
// objects must outlive the controller. The steps are built on the same store and reader, which is
// how one step sees what another left.
EMVProcessControl::EMVProcessControl(SmartCard* card, EMVDataControl* data, LogData* log,
                                     TornTransaction* torn)
    : m_EmvData(data),
      m_SmartCard(card),
      m_LogData(log),
      m_TornTransaction(torn),
      m_ApplicationSelect(card, data),
      m_CardHolderVerify(card, data),
      m_DataAuthentication(card, data),
      m_InitialApplication(card, data),
      m_ProcessRestrict(card, data),
      m_ReadApplicationData(card, data),
      m_TerminalRiskManage(card, data, log),
      m_TransactionProcess(card, data, log, torn),
      m_ProcessNextCompleted(nullptr) {}

EMVProcessControl::~EMVProcessControl() = default;

void EMVProcessControl::processNextInThread() {
  MemberActions actions(*this);
  ProcessPass(*m_EmvData, actions).run();
}

// Skips the dispatch and leaves the store's status alone; it still goes through ProcessPass so
// that a decline record gets the same remove-card tone as one from a pass.
void EMVProcessControl::reportProcessStatus(const uint8_t* record) {
  MemberActions actions(*this);
  ProcessPass(*m_EmvData, actions).report(record);
}

int EMVProcessControl::initializeTransaction() {
  m_EmvData->initTransactionData();
  return m_SmartCard->resetForTransaction();
}

// Takes effect from the next delivery, even within a running pass. A null callback turns reporting
// off; the records are then only logged.
void EMVProcessControl::setProcessCallback(ProcessCallback callback) {
  m_ProcessNextCompleted.store(callback);
}

uint8_t EMVProcessControl::getStatus() { return m_EmvData->getProcessStatus(); }

uint8_t EMVProcessControl::getInfo() { return m_EmvData->getProcessInfo(); }

const char* EMVProcessControl::getVersionString() { return KERNEL_VERSION; }

// Counts the terminating zero: 16 characters give 17.
int EMVProcessControl::getVersionStringSize() { return static_cast<int>(sizeof(KERNEL_VERSION)); }

void EMVProcessControl::setTransAmount(uint64_t amount) {
  emv_log("setTransAmount = %" PRIu64, amount);
  m_EmvData->setAmountAuthorised(amount);
}

void EMVProcessControl::setOtherAmount(uint64_t amount) {
  emv_log("setOtherAmount = %" PRIu64, amount);
  m_EmvData->setAmountOther(amount);
}

void EMVProcessControl::setTransType(uint8_t type) { m_EmvData->setTransactionType(type); }

int EMVProcessControl::isNeedAdvice() { return m_EmvData->bNeedAdvice; }

int EMVProcessControl::isNeedSignature() { return m_EmvData->bNeedSignature; }

int EMVProcessControl::isBlackCard() { return m_EmvData->bBlackCard; }

// A present tag with an empty value must not come back as length 0, so presence is tested before
// the length is read.
int EMVProcessControl::isTagPresentById(int tag) {
  uint32_t index = 0;
  if (!getTagID(tag, &index) || !m_EmvData->isTagPresent(index)) {
    return -1;
  }
  return m_EmvData->getTagLength(index);
}

int EMVProcessControl::getTagDataById(int tag, uint8_t* dst, int capacity) {
  uint32_t index = 0;
  if (!getTagID(tag, &index)) {
    emv_log("tag id not support");
    return -1;
  }
  if (!m_EmvData->isTagPresent(index)) {
    emv_log("tag id not exist");
    return -1;
  }
  // Tested after presence, so an absent tag gives -1 even with a null buffer, while a present one
  // gives 0, the same answer as a buffer that is too small.
  if (dst == nullptr || capacity < 0) {
    return 0;
  }
  return m_EmvData->getTagData(index, dst, capacity);
}

int EMVProcessControl::setTagDataById(int tag, const uint8_t* bytes, int length) {
  uint32_t index = 0;
  // Null bytes pass only when length is not positive; whether such a length is accepted is then
  // left to putTagData.
  if (!getTagID(tag, &index) || (bytes == nullptr && length > 0)) {
    return -1;
  }
  return m_EmvData->putTagData(index, bytes, length) ? length : -1;
}

int EMVProcessControl::setTagDataKidById(int tag, const uint8_t* bytes, int length, int kernelId) {
  // The kernel id is shared by tag lookups elsewhere, so the one in force is saved first and put
  // back after the store call whether that succeeded or returned -1.
  uint8_t inForce = TLVFORMAT::KernelId.load();
  if (!setTlvKernelId(kernelId)) {
    return -1;
  }
  int result = setTagDataById(tag, bytes, length);
  TLVFORMAT::KernelId.store(inForce);
  return result;
}

int EMVProcessControl::forwardPinpadCallback(PinpadKeyEventCallback callback) {
  return m_CardHolderVerify.setPinpadCallback(callback);
}
