#pragma once

#include "common/HalLog.h"

#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>

// Driver events on their way to Java: the driver's callback appends on its own thread, a Java
// thread takes them with a time-out. The semaphore counts appended records; the mutex guards the
// deque and is never held while waiting. Unbounded, as the reader produces few events.
template <typename T>
class CEventQueue {
 public:
  CEventQueue() {
    sem_init(&m_sem, 0, 0);
    pthread_mutex_init(&m_mutex, nullptr);
  }
  ~CEventQueue() {
    sem_destroy(&m_sem);
    pthread_mutex_destroy(&m_mutex);
  }
  CEventQueue(const CEventQueue&) = delete;
  CEventQueue& operator=(const CEventQueue&) = delete;

  int push_back(const T& record) {
    pthread_mutex_lock(&m_mutex);
    m_queue.push_back(record);
    hal_sys_info("current deque size = %d\n", static_cast<int>(m_queue.size()));
    pthread_mutex_unlock(&m_mutex);
    sem_post(&m_sem);
    return 0;
  }

  // 0 and the oldest record; -1 on time-out, wait error, or when a clear took the record counted.
  int pop_front(T& out, int timeoutMs) {
    int r = sem_wait_i(&m_sem, timeoutMs);
    if (r < 0) return r;
    pthread_mutex_lock(&m_mutex);
    if (m_queue.empty()) {
      pthread_mutex_unlock(&m_mutex);
      return -1;
    }
    out = m_queue.front();
    m_queue.pop_front();
    pthread_mutex_unlock(&m_mutex);
    return 0;
  }

  // Drops every record; the semaphore keeps its count, so as many later polls return -1 at once.
  void queue_clear() {
    pthread_mutex_lock(&m_mutex);
    m_queue.clear();
    pthread_mutex_unlock(&m_mutex);
  }

  // Waits on the semaphore: without limit for a negative time-out, else until one absolute
  // CLOCK_REALTIME deadline, repeated on EINTR. 0 or -1.
  int sem_wait_i(sem_t* sem, int timeoutMs) {
    int r;
    if (timeoutMs < 0) {
      do {
        r = sem_wait(sem);
      } while (r != 0 && errno == EINTR);
    } else {
      timespec deadline;
      clock_gettime(CLOCK_REALTIME, &deadline);
      deadline.tv_sec += timeoutMs / 1000;
      deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
      if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
      }
      do {
        r = sem_timedwait(sem, &deadline);
      } while (r != 0 && errno == EINTR);
    }
    if (r == 0) return 0;
    if (errno != ETIMEDOUT) hal_sys_info("%s", std::strerror(errno));
    return -1;
  }

 private:
  std::deque<T> m_queue;
  sem_t m_sem;
  pthread_mutex_t m_mutex;
};
