#include "control/KernelSync.h"

#include <initializer_list>

#include "common/KernelLog.h"

sem_t g_semProcess;
sem_t g_semContactCard;
sem_t g_semContactlessCard;
pthread_mutex_t g_mutex_contact_card_callback = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t g_mutex_contactless_card_callback = PTHREAD_MUTEX_INITIALIZER;

namespace {

// Priority 101 runs ahead of every ordinary static initialiser of the library, so the semaphores
// are ready before the lasting objects are built and long before a worker thread or a driver
// callback can exist.
__attribute__((constructor(101))) void initKernelSemaphores() {
  for (sem_t* sem : {&g_semProcess, &g_semContactCard, &g_semContactlessCard}) {
    if (sem_init(sem, 0, 0) != 0) {
      emv_log("sem_init failed");
    }
  }
}

}  // namespace
