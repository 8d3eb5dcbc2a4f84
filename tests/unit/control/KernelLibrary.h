#pragma once

// The built libChipKernel.so as an application's bridge sees it: loaded with dlopen, reached only
// through its exported names.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <semaphore.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "api/KernelStartup.h"
#include "store/EMVDataControl.h"

class KernelLibrary {
 public:
  // Loads the library once per process (later calls return the same handle); null on failure,
  // with the reason in error().
  static void* handle() {
    static void* h = open();
    return h;
  }
  static std::string path() {
    const char* dir = std::getenv("PTS_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/lib/libChipKernel.so";
  }
  template <typename T>
  static T symbol(const char* name) {
    return reinterpret_cast<T>(dlsym(handle(), name));
  }
  // The exported object pointers are data symbols holding a pointer.
  static EMVDataControl* store() { return *symbol<EMVDataControl**>("emvData"); }

 private:
  static void* open() {
    void* h = dlopen(path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) ADD_FAILURE() << "dlopen " << path() << ": " << dlerror();
    return h;
  }
};

// Collects the status records the kernel reports, with the thread each arrived on.
class RecordSink {
 public:
  struct Received {
    std::array<uint8_t, 32> bytes;
    pthread_t thread;
  };

  static RecordSink& instance() {
    static RecordSink sink;
    return sink;
  }
  static void callback(const uint8_t* record) { instance().add(record); }

  void add(const uint8_t* record) {
    Received r;
    std::copy(record, record + 32, r.bytes.begin());
    r.thread = pthread_self();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Records.push_back(r);
    m_Changed.notify_all();
  }
  // Waits until at least n records have arrived (or 5 s have passed); the records so far.
  std::vector<Received> waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_Records.size() >= n; });
    return m_Records;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Records.size();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Records.clear();
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<Received> m_Records;
};

inline void ignoreCardEvent(int) {}

// Puts the store at a status pair and path, between passes (the process thread waits).
inline void setState(EMVDataControl* data, int status, int info, int path) {
  data->pbocProcessPath = static_cast<uint8_t>(path);
  data->ProcessInfo = static_cast<uint8_t>(info);
  data->ProcessStatus = static_cast<uint8_t>(status);
}
