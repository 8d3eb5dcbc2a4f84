#include "api/KernelStartup.h"

#include <atomic>
#include <cerrno>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "control/EMVProcessControl.h"
#include "control/KernelSync.h"
#include "control/WorkerThreads.h"
#include "logs/LogData.h"
#include "logs/TornTransaction.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"

// These pointers are null until processControl below is initialized, so static initializers in
// other source files must not rely on them.
EMVDataControl* emvData = nullptr;
LogData* logData = nullptr;
TornTransaction* tornTransaction = nullptr;
SmartCard* scsCard = nullptr;

namespace {

// Builds the lasting objects in their fixed order; the controller is returned to become the
// static object below (its destructor runs at process exit).
EMVProcessControl initKernelObjects() {
  // The controller receives all four objects, so they must exist before it is built. They are not
  // deleted here and outlive it.
  emvData = new EMVDataControl();
  logData = new LogData();
  tornTransaction = new TornTransaction();
  scsCard = new SmartCard(contactless_card_taped);
  return EMVProcessControl(scsCard, emvData, logData, tornTransaction);
}

EMVProcessControl processControl = initKernelObjects();

// Passes asked for by processNext and not yet run to their end by the process thread.
std::atomic<int> passesPending{0};

// Waits for one post; false when the wait was interrupted by a signal.
bool waitFor(sem_t* sem) {
  if (sem_wait(sem) == 0) {
    return true;
  }
  // An interrupted wait is normal and is not logged; the worker loop simply waits again without
  // doing any work.
  if (errno != EINTR) {
    emv_log("sem_wait failed: %d", errno);
  }
  return false;
}

void* thread_process(void*) {
  for (;;) {
    if (waitFor(&g_semProcess)) {
      processControl.processNextInThread();
      passesPending.fetch_sub(1);
    }
  }
  return nullptr;
}

void* thread_do_contact_card_callback(void*) {
  for (;;) {
    if (waitFor(&g_semContactCard)) {
      do_contact_card_callback();
      // The event is popped only after the callback returns, so the order of these two calls
      // matters.
      SmartCard::popContactEvent();
    }
  }
  return nullptr;
}

void* thread_do_contactless_card_callback(void*) {
  for (;;) {
    if (waitFor(&g_semContactlessCard)) {
      do_contactless_card_callback();
      SmartCard::popContactlessEvent();
    }
  }
  return nullptr;
}

const WorkerThreads::Entry kWorkerThreads[] = {
    {"thread_process", thread_process},
    {"thread_do_contact_card_callback", thread_do_contact_card_callback},
    {"thread_do_contactless_card_callback", thread_do_contactless_card_callback},
};

// The count must match the entries in kWorkerThreads.
WorkerThreads workerThreads(kWorkerThreads, 3);

}  // namespace

EMVProcessControl& kernelProcessControl() { return processControl; }

bool processPassPending() { return passesPending.load() > 0; }

int emv_kernel_initialize(KernelCallback_Stru* callbacks) {
  emv_log("emv_kernel_initialize");
  emv_log("EMV KERNEL VERSION: %s", KERNEL_VERSION);
  if (callbacks == nullptr) {
    emv_log("emv_kernel_initialize, no callbacks");
    return -1;
  }
  // Both callbacks are set before the threads start, so on the first call no worker can run
  // without them.
  scsCard->setCardEventCallback(callbacks->cardEventCallback);
  processControl.setProcessCallback(callbacks->processCallback);
  return emv_init_thread();
}

int emv_init_thread() { return workerThreads.start(); }

int emv_send_signal_initialize(SignalCallback_Stru* callbacks) {
  emv_log("emv_send_signal_initialize");
  if (callbacks == nullptr) {
    return -1;
  }
  scsCard->setSignalCallback(callbacks->signalCallback);
  return 0;
}

int emv_process_next() {
  uint8_t status = emvData->getProcessStatus();
  uint8_t path = emvData->pbocProcessPath;
  emv_log("emv_process_next, ProcessStatus[%d], pbocProcessPath[%d]", status, path);
  // The electronic cash path may proceed in any status; other paths must be paused at CONTINUE. A
  // refusal posts nothing.
  if (status != PROCESS_STATUS_CONTINUE && path != UPCASH_PATH) {
    return -1;
  }
  processNext();
  return 0;
}

void processNext() {
  emv_log("processNext");
  passesPending.fetch_add(1);
  sem_post(&g_semProcess);
}

// Passed to the SmartCard constructor as its callback. It takes the checked route, so a call while
// the process is not paused returns -1, except on the electronic cash path.
int contactless_card_taped() {
  emv_log("ChipKernel::contactless_card_taped");
  return emv_process_next();
}
