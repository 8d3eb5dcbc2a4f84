// What exists between loading libChipKernel.so and emv_kernel_initialize: the semaphores and
// mutexes are usable, and emv_process_next only queues a pass that runs once the threads start.
// Its own executable, so nothing has initialised the kernel before it.

#include <chrono>
#include <thread>

#include "KernelLibrary.h"
#include "store/EmvConstants.h"

namespace {

typedef int (*InitializeFn)(KernelCallback_Stru*);
typedef int (*IntFn)();

TEST(KernelLoadTest, SyncObjectsWorkAndPassesWaitForTheThreads) {
  ASSERT_NE(KernelLibrary::handle(), nullptr);
  const char* semaphores[] = {"g_semProcess", "g_semContactCard", "g_semContactlessCard"};
  for (const char* name : semaphores) {
    sem_t* sem = KernelLibrary::symbol<sem_t*>(name);
    ASSERT_NE(sem, nullptr) << name;
    int value = -1;
    EXPECT_EQ(sem_getvalue(sem, &value), 0) << name;
    EXPECT_EQ(value, 0) << name;
  }
  const char* mutexes[] = {"g_mutex_contact_card_callback", "g_mutex_contactless_card_callback"};
  for (const char* name : mutexes) {
    pthread_mutex_t* mutex = KernelLibrary::symbol<pthread_mutex_t*>(name);
    ASSERT_NE(mutex, nullptr) << name;
    EXPECT_EQ(pthread_mutex_trylock(mutex), 0) << name;
    EXPECT_EQ(pthread_mutex_unlock(mutex), 0) << name;
  }

  // Fresh from load the store continues at the start; park it at a step that runs no step object.
  EMVDataControl* data = KernelLibrary::store();
  setState(data, PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, PBOC_PATH);
  ASSERT_EQ(KernelLibrary::symbol<IntFn>("emv_process_next")(), 0);
  int queued = -1;
  sem_getvalue(KernelLibrary::symbol<sem_t*>("g_semProcess"), &queued);
  EXPECT_EQ(queued, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(RecordSink::instance().size(), 0u);

  KernelCallback_Stru callbacks{ignoreCardEvent, RecordSink::callback};
  ASSERT_EQ(KernelLibrary::symbol<InitializeFn>("emv_kernel_initialize")(&callbacks), 1);
  auto records = RecordSink::instance().waitFor(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].bytes[0], PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(records[0].bytes[1], EMV_READ_RECORD);
}

}  // namespace
