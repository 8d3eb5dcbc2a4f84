#include "store/TimingProbes.h"

#include <atomic>

#include "common/KernelEnvironment.h"
#include "common/KernelLog.h"

namespace {

constexpr int kTimerCount = 32;

// Probes run on the card-event and worker threads without a lock; atomics keep them race free
// (a probe may still read a start from another thread's run; nothing depends on the figures).
std::atomic<long> g_start[kTimerCount];
std::atomic<long> g_total[kTimerCount];

bool validId(int id) { return id >= 0 && id < kTimerCount; }

}  // namespace

void timer_reset_all() {
  for (int i = 0; i < kTimerCount; ++i) {
    g_start[i].store(0, std::memory_order_relaxed);
    g_total[i].store(0, std::memory_order_relaxed);
  }
}

void timer_start(int id) {
  if (!validId(id)) return;
  emv_log("time start begin id:[%d]", id);
  g_start[id].store(static_cast<long>(kernelEnvironment().cpuClock()), std::memory_order_relaxed);
}

void timer_stop(int id) {
  if (!validId(id)) return;
  const long elapsed = static_cast<long>(kernelEnvironment().cpuClock()) - g_start[id].load(std::memory_order_relaxed);
  const long total = g_total[id].fetch_add(elapsed, std::memory_order_relaxed) + elapsed;
  emv_log("time elapsed id:[%d],[%ld,total:%ld] us", id, elapsed, total);
}
