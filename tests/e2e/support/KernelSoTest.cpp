#include "e2e/support/KernelSoTest.h"

#include "e2e/support/KernelRecorder.h"
#include "tolvexan_sim.h"

namespace e2e {

void KernelSoTest::SetUp() {
  ASSERT_NE(loadedKernel(signals_).handle, nullptr);
  tvx_sim_reset();
  KernelRecorder::instance().clear();
}

void KernelSoTest::TearDown() {
  loadedKernel(signals_).closeReader(0);
  tvx_sim_reset();
}

}  // namespace e2e
