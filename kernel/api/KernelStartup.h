#pragma once

#include "card/CardEvents.h"
#include "common/KernelExport.h"
#include "control/PassActions.h"

class EMVDataControl;
class EMVProcessControl;
class LogData;
class SmartCard;
class TornTransaction;

// The application's two callbacks, as a kernel bridge hands them over.
struct KernelCallback_Stru {
  CardEventCallback cardEventCallback;  // card events (CARD_INSERTED ...), on the card threads
  ProcessCallback processCallback;      // the status record after each pass, on the process thread
};

// The application's signal callback, first (and only) member of the record it hands over.
struct SignalCallback_Stru {
  SignalCallback signalCallback;
};

extern "C" {

// The kernel's lasting objects, created when the library is loaded and kept until process exit.
CHIPKERNEL_EXPORT extern EMVDataControl* emvData;
CHIPKERNEL_EXPORT extern LogData* logData;
CHIPKERNEL_EXPORT extern TornTransaction* tornTransaction;
CHIPKERNEL_EXPORT extern SmartCard* scsCard;

// Takes the application's callbacks (a second call replaces them) and starts the worker threads
// once. 1; -1 when callbacks is null or a worker thread could not be started (a later call tries
// again).
CHIPKERNEL_EXPORT int emv_kernel_initialize(KernelCallback_Stru* callbacks);
// Starts the process thread and the two card threads once, whoever calls and however often.
// 1 when all three run; -1 when one could not be created (logged; a later call tries again).
CHIPKERNEL_EXPORT int emv_init_thread();
// Takes the application's signal callback; 0 (-1 for a null record).
CHIPKERNEL_EXPORT int emv_send_signal_initialize(SignalCallback_Stru* callbacks);
// Asks for the next controller pass: 0 posted; -1 refused because the transaction has ended
// (status not continue) on any path but electronic cash.
CHIPKERNEL_EXPORT int emv_process_next();
// Wakes the process thread for one pass.
CHIPKERNEL_EXPORT void processNext();
// The card reader's tap notifier on the fastest qPBOC path: the result of emv_process_next.
CHIPKERNEL_EXPORT int contactless_card_taped();

}  // extern "C"

// The one process controller, for the kernel interface's export functions.
EMVProcessControl& kernelProcessControl();

// True from processNext until the process thread has run the pass it asked for.
bool processPassPending();
