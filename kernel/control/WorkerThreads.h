#pragma once

#include <pthread.h>

#include <mutex>

// Starts a fixed set of long-running threads once. Safe when several threads call start() at the
// same moment. A thread that cannot be created is logged and makes start() fail; the next start()
// tries again for the threads still missing, so a passing shortage of resources is not permanent.
class WorkerThreads {
 public:
  typedef void* (*Body)(void*);
  typedef int (*CreateFn)(pthread_t* handle, const pthread_attr_t* attr, Body body, void* arg);

  struct Entry {
    const char* name;
    Body body;
  };

  static constexpr int kMaxThreads = 4;

  // entries: up to kMaxThreads threads, started in this order; create: pthread_create by default.
  WorkerThreads(const Entry* entries, int count, CreateFn create = ::pthread_create);

  // 1 when every thread runs (at once when they already did), -1 when one could not be created.
  int start();
  bool isRunning(int index) const;

 private:
  mutable std::mutex m_Mutex;
  Entry m_Entries[kMaxThreads];
  pthread_t m_Handles[kMaxThreads];
  bool m_Running[kMaxThreads];
  int m_Count;
  CreateFn m_Create;
};
