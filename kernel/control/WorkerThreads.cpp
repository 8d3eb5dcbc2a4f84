/*
 * Each slot has a running flag that start() and isRunning() use under the same mutex, so
 * concurrent start() calls create at most one thread per slot.
 */
#include "control/WorkerThreads.h"

#include "common/KernelLog.h"

WorkerThreads::WorkerThreads(const Entry* entries, int count, CreateFn create)
    : m_Entries{}, m_Handles{}, m_Running{}, m_Count(0), m_Create(create) {
  for (int i = 0; i < count && i < kMaxThreads; ++i) {
    m_Entries[i] = entries[i];
    ++m_Count;
  }
}

int WorkerThreads::start() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  int result = 1;
  for (int i = 0; i < m_Count; ++i) {
    if (m_Running[i]) {
      continue;
    }
    int error = m_Create(&m_Handles[i], nullptr, m_Entries[i].body, nullptr);
    if (error != 0) {
      emv_log("create thread %s failed: %d", m_Entries[i].name, error);
      result = -1;
      continue;
    }
    // Set only after creation succeeded and not reset afterwards, so true means the thread was
    // created, not that its body is still executing.
    m_Running[i] = true;
  }
  return result;
}

bool WorkerThreads::isRunning(int index) const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return index >= 0 && index < m_Count && m_Running[index];
}
