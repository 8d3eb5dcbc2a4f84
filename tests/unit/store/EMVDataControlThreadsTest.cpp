// What the caller's thread and the process thread share in the transaction data store: the status
// pair, the kernel id and the flags, and the PayPass data-exchange answer. Run under the thread
// sanitizer build these tests show the sharing is free of data races.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"
#include "tolvexan_sim.h"

namespace {

class StoreThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    tvx_sim_reset();
    store = std::make_unique<EMVDataControl>();
  }
  void TearDown() override { tvx_sim_reset(); }
  std::unique_ptr<EMVDataControl> store;
};

TEST_F(StoreThreads, CallerReadsStatusAndFlagsWhileAPassRuns) {
  constexpr int kPasses = 2000;
  std::atomic<bool> done{false};
  std::thread process([&] {
    for (int i = 0; i < kPasses; ++i) {
      store->kernelID = (i % 2) ? K3_VISA : K0_CONTACT;
      store->pbocProcessPath = (i % 2) ? QPBOC_PATH : PBOC_PATH;
      store->bNeedSignature = static_cast<uint8_t>(i & 1);
      store->bNeedOnlinePIN = static_cast<uint8_t>((i >> 1) & 1);
      switch (i % 3) {
        case 0: store->setProcessContinue(EMV_CANDIDATE_LIST); break;
        case 1: store->setProcessError(ERR_SEE_PHONE); break;
        default: store->setProcessComplete(COMPLETE_APPROVE_ONLINE); break;
      }
    }
    done = true;
  });

  // The caller's side: the checks of the kernel interface and its answers, while the pass runs.
  bool unexpected = false;
  while (!done) {
    const uint8_t status = store->getProcessStatus();
    const uint8_t info = store->getProcessInfo();
    if (status > PROCESS_STATUS_COMPLETE) unexpected = true;
    if (info != EMV_START && info != EMV_CANDIDATE_LIST && info != ERR_SEE_PHONE && info != COMPLETE_APPROVE_ONLINE) {
      unexpected = true;
    }
    const int kernel = store->kernelID;
    if (kernel != K0_CONTACT && kernel != K3_VISA) unexpected = true;
    if (store->pbocProcessPath > UPCASH_PATH || store->bNeedSignature > 1 || store->bSeePhoneEnd > 1) unexpected = true;
    store->bForceOnline = 1;
    store->bOnlinePinEntered = 1;
  }
  process.join();
  EXPECT_FALSE(unexpected);
  // The last pass (1999) ended with the see-phone error.
  EXPECT_EQ(store->getProcessStatus(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(store->getProcessInfo(), ERR_SEE_PHONE);
  EXPECT_EQ(store->bSeePhoneEnd.load(), 1);
}

TEST_F(StoreThreads, DataExchangeAnswerIsSeenWholeByThePollingProcessThread) {
  const uint8_t answer[] = {0x9F, 0x02, 0x06, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00};
  store->bWaitingPTFWF = 1;
  std::thread application([&] {
    // The application answers from its own thread: the lists first, then the flag.
    {
      std::lock_guard<std::mutex> lock(store->dataExchangeLock);
      store->dataToSend.assign(answer, sizeof answer);
    }
    store->bWaitingPTFWF = 0;
  });
  while (store->bWaitingPTFWF) std::this_thread::yield();
  std::vector<uint8_t> seen;
  {
    std::lock_guard<std::mutex> lock(store->dataExchangeLock);
    seen.assign(store->dataToSend.data, store->dataToSend.data + store->dataToSend.size());
  }
  application.join();
  EXPECT_EQ(seen, std::vector<uint8_t>(answer, answer + sizeof answer));
}

}  // namespace
