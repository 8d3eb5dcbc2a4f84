// libChipKernel.so loaded as a bridge loads it: the lasting objects, the start of the worker
// threads, the rule of emv_process_next and the status record of every pass.

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstring>
#include <thread>

#include "KernelLibrary.h"
#include "store/EmvConstants.h"
#include "support/LogCapture.h"

namespace {

typedef int (*InitializeFn)(KernelCallback_Stru*);
typedef int (*IntFn)();
typedef int (*SignalInitFn)(SignalCallback_Stru*);

int taskCount() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(dir);
  }
  return n;
}

// A joined thread leaves the process's task list a moment after pthread_join returns: waits up to
// two seconds for the count to reach the expected value, and returns the count as it then is.
int settledTaskCount(int expected) {
  int n = taskCount();
  for (int i = 0; i < 200 && n != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = taskCount();
  }
  return n;
}

// The threads of the test process after loading the kernel and before any initialisation.
int g_tasksBeforeInitialize = 0;

class KernelEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NE(KernelLibrary::handle(), nullptr);
    // Sanitizer runtimes start a helper thread at the first thread creation; let that happen first.
    std::thread([] {}).join();
    g_tasksBeforeInitialize = taskCount();
    for (int i = 0; i < 10; ++i) {  // the warm-up thread itself may still be listed
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      g_tasksBeforeInitialize = std::min(g_tasksBeforeInitialize, taskCount());
    }
  }
};
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

// Starts the kernel with the recording callbacks; every test may call it, it starts threads once.
void initializeKernel() {
  KernelCallback_Stru callbacks{ignoreCardEvent, RecordSink::callback};
  ASSERT_EQ(KernelLibrary::symbol<InitializeFn>("emv_kernel_initialize")(&callbacks), 1);
}

int processNext() { return KernelLibrary::symbol<IntFn>("emv_process_next")(); }

// Runs one pass that reports without any step: kernel id 0 at a step code that dispatches nothing.
void runQuietPass() {
  setState(KernelLibrary::store(), PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, PBOC_PATH);
  RecordSink::instance().clear();
  ASSERT_EQ(processNext(), 0);
  ASSERT_EQ(RecordSink::instance().waitFor(1).size(), 1u);
}

class KernelStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(KernelLibrary::handle(), nullptr);
    data = KernelLibrary::store();
    ASSERT_NE(data, nullptr);
    initializeKernel();
    data->kernelID = K0_CONTACT;
    data->kernalType = KERNEL_TYPE_CONTACT;
    memset(data->qpbocErrorCode, 0, sizeof(data->qpbocErrorCode));
    RecordSink::instance().clear();
  }
  EMVDataControl* data = nullptr;
};

TEST_F(KernelStartupTest, LoadingCreatesTheLastingObjects) {
  const char* names[] = {"emvData", "logData", "tornTransaction", "scsCard"};
  std::vector<void*> objects;
  for (const char* name : names) {
    void** slot = KernelLibrary::symbol<void**>(name);
    ASSERT_NE(slot, nullptr) << name << " is not exported";
    EXPECT_NE(*slot, nullptr) << name << " was not created at load";
    objects.push_back(*slot);
  }
  std::sort(objects.begin(), objects.end());
  EXPECT_EQ(std::unique(objects.begin(), objects.end()), objects.end());
  EXPECT_EQ(dlsym(KernelLibrary::handle(), "processControl"), nullptr);  // the library's own
}

TEST_F(KernelStartupTest, InitializeStartsThreeThreadsOnceHoweverOftenCalled) {
  LogCapture logs;
  for (int i = 0; i < 3; ++i) initializeKernel();
  std::vector<std::thread> callers;
  std::vector<int> results(4, 0);
  auto initialize = KernelLibrary::symbol<InitializeFn>("emv_kernel_initialize");
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&, i] {
      KernelCallback_Stru callbacks{ignoreCardEvent, RecordSink::callback};
      results[i] = initialize(&callbacks);
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(results, std::vector<int>(4, 1));
  EXPECT_EQ(KernelLibrary::symbol<IntFn>("emv_init_thread")(), 1);
  EXPECT_EQ(settledTaskCount(g_tasksBeforeInitialize + 3), g_tasksBeforeInitialize + 3);
  EXPECT_TRUE(logs.contains("emv_kernel_initialize"));
  EXPECT_TRUE(logs.contains("EMV KERNEL VERSION: 4.3G_01_20180928"));
}

TEST_F(KernelStartupTest, InitializeWithoutCallbacksIsRefused) {
  EXPECT_EQ(KernelLibrary::symbol<InitializeFn>("emv_kernel_initialize")(nullptr), -1);
}

// emv_process_next runs a pass while the transaction continues, and on the electronic-cash path
// also after its end; otherwise it refuses and nothing is queued.
TEST_F(KernelStartupTest, ProcessNextIsPostedOrRefusedByStatusAndPath) {
  struct Case {
    int status, info, path;
    int result;      // of emv_process_next
    bool reports;    // the pass reports the status as it stands
  };
  const Case cases[] = {
      {PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, PBOC_PATH, 0, true},
      {PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, QPBOC_PATH, 0, true},
      {PROCESS_STATUS_ERROR, ERR_SELECT_FAILED, PBOC_PATH, -1, false},
      {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE, QPBOC_PATH, -1, false},
      {PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, MSD_PATH, -1, false},
      {PROCESS_STATUS_ERROR, ERR_CARD_COMMAND, UPCASH_PATH, 0, true},
      {PROCESS_STATUS_COMPLETE, COMPLETE_APPROVE_OFFLINE, UPCASH_PATH, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << c.status << " info " << c.info << " path "
                                    << c.path);
    RecordSink::instance().clear();
    LogCapture logs;
    setState(data, c.status, c.info, c.path);
    EXPECT_EQ(processNext(), c.result);
    EXPECT_TRUE(logs.contains("emv_process_next, ProcessStatus[" + std::to_string(c.status) +
                              "], pbocProcessPath[" + std::to_string(c.path) + "]"));
    if (c.reports) {
      auto records = RecordSink::instance().waitFor(1);
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].bytes[0], c.status);
      EXPECT_EQ(records[0].bytes[1], c.info);
    }
    // A marker pass behind it: had the refused call queued a pass, it would have run first.
    runQuietPass();
    EXPECT_EQ(logs.count("processNextInThread"), c.result == 0 ? 2u : 1u);
  }
}

TEST_F(KernelStartupTest, EveryPassReportsThe32ByteRecordOnTheProcessThread) {
  data->qpbocErrorCode[0] = 0xF0;
  data->qpbocErrorCode[1] = 0x43;
  std::vector<uint8_t> expected(32, 0x00);
  expected[0] = PROCESS_STATUS_CONTINUE;
  expected[1] = EMV_READ_RECORD;
  expected[2] = 0xF0;
  expected[3] = 0x43;

  std::vector<RecordSink::Received> received;
  for (int pass = 1; pass <= 3; ++pass) {
    setState(data, PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, PBOC_PATH);
    ASSERT_EQ(processNext(), 0);
    received = RecordSink::instance().waitFor(pass);
    ASSERT_EQ(received.size(), static_cast<size_t>(pass));
  }
  for (const auto& r : received) {
    EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin(), r.bytes.end()), expected);
    EXPECT_FALSE(pthread_equal(r.thread, pthread_self()));
    EXPECT_TRUE(pthread_equal(r.thread, received[0].thread));  // the one process thread
  }
}

// At the online PIN step a contactless kernel goes online straight away: a pass that runs no step.
TEST_F(KernelStartupTest, OnlinePinStepOfAContactlessKernelReportsGoOnline) {
  data->kernelID = K3_VISA;
  setState(data, PROCESS_STATUS_CONTINUE, EMV_ONLINE_ENC_PIN, QPBOC_PATH);
  ASSERT_EQ(processNext(), 0);
  auto records = RecordSink::instance().waitFor(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].bytes[0], PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(records[0].bytes[1], EMV_PROCESS_ONLINE);
}

TEST_F(KernelStartupTest, TapNotifierStartsAPass) {
  LogCapture logs;
  setState(data, PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, PBOC_PATH);
  EXPECT_EQ(KernelLibrary::symbol<IntFn>("contactless_card_taped")(), 0);
  EXPECT_EQ(RecordSink::instance().waitFor(1).size(), 1u);
  EXPECT_TRUE(logs.contains("ChipKernel::contactless_card_taped"));

  setState(data, PROCESS_STATUS_ERROR, ERR_SELECT_FAILED, PBOC_PATH);
  EXPECT_EQ(KernelLibrary::symbol<IntFn>("contactless_card_taped")(), -1);
}

std::atomic<int> g_secondCallbackRecords{0};
void secondCallback(const uint8_t*) { ++g_secondCallbackRecords; }

TEST_F(KernelStartupTest, ASecondInitializeReplacesTheProcessCallback) {
  KernelCallback_Stru other{ignoreCardEvent, secondCallback};
  ASSERT_EQ(KernelLibrary::symbol<InitializeFn>("emv_kernel_initialize")(&other), 1);
  setState(data, PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, PBOC_PATH);
  ASSERT_EQ(processNext(), 0);
  for (int i = 0; i < 500 && g_secondCallbackRecords.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(g_secondCallbackRecords.load(), 1);
  EXPECT_EQ(RecordSink::instance().size(), 0u);
}

TEST_F(KernelStartupTest, SignalCallbackIsTaken) {
  LogCapture logs;
  SignalCallback_Stru signals{nullptr};
  EXPECT_EQ(KernelLibrary::symbol<SignalInitFn>("emv_send_signal_initialize")(&signals), 0);
  EXPECT_TRUE(logs.contains("emv_send_signal_initialize"));
  EXPECT_EQ(KernelLibrary::symbol<SignalInitFn>("emv_send_signal_initialize")(nullptr), -1);
}

}  // namespace
