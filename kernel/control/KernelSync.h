#pragma once

#include <pthread.h>
#include <semaphore.h>

#include "common/KernelExport.h"

// The kernel's worker-thread wake-ups and the guards of the two driver-event queues. They exist
// from the moment the library is loaded (the mutexes statically, the semaphores before any other
// load-time initialiser runs), so a driver callback or emv_process_next can never reach them
// uninitialised.
extern "C" {
CHIPKERNEL_EXPORT extern sem_t g_semProcess;          // one post per controller pass
CHIPKERNEL_EXPORT extern sem_t g_semContactCard;      // one post per queued contact-reader event
CHIPKERNEL_EXPORT extern sem_t g_semContactlessCard;  // one post per queued contactless-reader event
CHIPKERNEL_EXPORT extern pthread_mutex_t g_mutex_contact_card_callback;
CHIPKERNEL_EXPORT extern pthread_mutex_t g_mutex_contactless_card_callback;
}
