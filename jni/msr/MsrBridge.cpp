// libtolvexan_magnetic_stripe_reader: the magnetic-stripe reader for com/tolvexan/jni/MsrInterface.
// A poll blocks its Java thread on a semaphore that the driver's swipe callback posts; a cancel from
// another thread sets a flag that the wait sees within one slice. No signal is used: the JVM keeps
// SIGUSR2 (and the other user signals) for suspending its own threads.

#include "common/HalLog.h"
#include "common/JniPin.h"
#include "common/Registration.h"
#include "msr/MsrDriverOps.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>

#define BRIDGE_EXPORT __attribute__((visibility("default")))

extern "C" {
BRIDGE_EXPORT const char* g_pJNIREG_CLASS = "com/tolvexan/jni/MsrInterface";
}

namespace {

using jni_scaffold::ByteArrayPin;

constexpr jint kFailure = -1;
// A wait is split into slices of this length: a cancel is seen at the end of the slice it lands in.
constexpr long kWaitSliceNanos = 100L * 1000000L;
constexpr long kNanosPerSecond = 1000000000L;

MsrDriverOps msr_instance{};
sem_t g_pollSemaphore;
std::atomic<bool> g_cancel{false};

// Which thread started the last poll, and how many polls run. The mutex is never held while
// waiting; close waits on the condition until no poll runs.
pthread_mutex_t g_pollMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_pollEnded = PTHREAD_COND_INITIALIZER;
pthread_t g_pollThread;
int g_polls = 0;

class PollLock {
 public:
  PollLock() { pthread_mutex_lock(&g_pollMutex); }
  ~PollLock() { pthread_mutex_unlock(&g_pollMutex); }
  PollLock(const PollLock&) = delete;
  PollLock& operator=(const PollLock&) = delete;
};

bool isOpen() { return msr_instance.library != nullptr; }

void msr_call_back(void* user) {
  hal_sys_info("enter c msr_call_back\n");
  sem_post(static_cast<sem_t*>(user));
  hal_sys_info("leave c msr_call_back\n");
}

struct DriverName {
  const char* name;
  size_t offset;
  const char* missing;
};

#define DRIVER_SLOT(fn, text) {#fn, offsetof(MsrDriverOps, fn), text}
const DriverName kDriverNames[] = {
    DRIVER_SLOT(msr_open, nullptr),  // logged with the loader's text
    DRIVER_SLOT(msr_close, "can't open msr_close\n"),
    DRIVER_SLOT(msr_register_notifier, "can't open msr_register_notifier\n"),
    DRIVER_SLOT(msr_unregister_notifier, "can't open msr_unregister_notifier\n"),
    DRIVER_SLOT(msr_get_track_error, "can't open msr_get_track_error\n"),
    DRIVER_SLOT(msr_get_track_data_length, "can't open msr_get_track_data_length\n"),
    DRIVER_SLOT(msr_get_track_data, "can't open msr_get_track_data\n"),
};
#undef DRIVER_SLOT

jint native_msr_open(JNIEnv*, jclass) {
  hal_sys_info("enter native_msr_open\n");
  // Open again: the semaphore may have a poll waiting on it, so only the reader is opened again.
  if (isOpen()) {
    int r = msr_instance.msr_open();
    hal_sys_info("msr_instance.open() = %d\n", r);
    return r;
  }
  void* library = dlopen("libtolvexanDriver.so", RTLD_LAZY);
  if (library == nullptr) {
    const char* why = dlerror();
    hal_sys_error("can't open msr driver: %s\n", why ? why : "");
    return -2;
  }
  MsrDriverOps ops{};
  for (const DriverName& n : kDriverNames) {
    void* symbol = dlsym(library, n.name);
    if (symbol == nullptr) {
      if (n.offset == offsetof(MsrDriverOps, msr_open)) {
        const char* why = dlerror();
        hal_sys_error("can't open msr_open: %s\n", why ? why : "");
      } else {
        hal_sys_error("%s", n.missing);
      }
      dlclose(library);
      return kFailure;
    }
    *reinterpret_cast<void**>(reinterpret_cast<char*>(&ops) + n.offset) = symbol;
  }
  sem_init(&g_pollSemaphore, 0, 0);
  ops.library = library;
  {
    PollLock lock;  // a poll of another thread reads the table under the lock
    msr_instance = ops;
  }
  int r = msr_instance.msr_open();
  hal_sys_info("msr_instance.open() = %d\n", r);
  return r;
}

// Ends a waiting poll (the semaphore must not be destroyed under it), then unloads the driver.
// The table is emptied under the poll lock first, so that a poll starting meanwhile finds the
// bridge closed instead of a table that is going away.
jint native_msr_close(JNIEnv*, jclass) {
  hal_sys_info("enter native_msr_close\n");
  MsrDriverOps ops;
  {
    PollLock lock;
    if (!isOpen()) return kFailure;
    ops = msr_instance;
    msr_instance = MsrDriverOps{};
    while (g_polls > 0) {
      g_cancel.store(true);
      pthread_cond_wait(&g_pollEnded, &g_pollMutex);
    }
  }
  sem_destroy(&g_pollSemaphore);
  ops.msr_close();
  int r = dlclose(ops.library);
  hal_sys_info("native_msr_close return %d\n", r);
  return r;
}

void endPoll() {
  PollLock lock;
  --g_polls;
  pthread_cond_broadcast(&g_pollEnded);
}

timespec later(const timespec& from, long nanos) {
  timespec t = from;
  t.tv_sec += nanos / kNanosPerSecond;
  t.tv_nsec += nanos % kNanosPerSecond;
  if (t.tv_nsec >= kNanosPerSecond) {
    t.tv_sec += 1;
    t.tv_nsec -= kNanosPerSecond;
  }
  return t;
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Waits for a swipe: 0, or -1 on a cancel or when the deadline (null: none) has passed.
int waitForSwipe(const timespec* deadline) {
  for (;;) {
    if (g_cancel.load()) return kFailure;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    timespec slice = later(now, kWaitSliceNanos);
    const bool last = deadline != nullptr && !before(slice, *deadline);
    if (last) slice = *deadline;
    int r = sem_timedwait(&g_pollSemaphore, &slice);
    int error = r == 0 ? 0 : errno;
    if (r != 0 && error == ETIMEDOUT && !last) continue;  // a slice ended, the wait goes on
    hal_sys_info("sem_wait returned\n");
    if (g_cancel.load()) return kFailure;
    if (r == 0) return 0;
    if (error == EINTR) continue;
    return kFailure;
  }
}

jint native_msr_poll(JNIEnv*, jclass, jint milliseconds) {
  pthread_t self = pthread_self();
  MsrDriverOps ops;  // the table as it was when the poll started: close waits for this poll to end
  {
    PollLock lock;
    if (!isOpen()) return kFailure;
    ops = msr_instance;
    g_cancel.store(false);
    g_pollThread = self;
    ++g_polls;
  }
  hal_sys_info("pThread = %d\n", static_cast<int>(static_cast<unsigned long>(self)));

  int r = ops.msr_register_notifier(msr_call_back, &g_pollSemaphore);
  if (r < 0) {
    hal_sys_info("msr_register_notifier return %d\n", r);
    endPoll();
    return r;
  }
  timespec deadline;
  const timespec* until = nullptr;
  if (milliseconds >= 0) {
    // Whole seconds: a remainder of milliseconds counts as one more second.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += milliseconds / 1000 + (milliseconds % 1000 != 0 ? 1 : 0);
    until = &deadline;
  }
  int result = waitForSwipe(until);
  ops.msr_unregister_notifier();
  endPoll();
  hal_sys_info("native_msr_poll return %d\n", result);
  return result;
}

jint native_msr_cancelPoll(JNIEnv*, jclass) {
  hal_sys_info("enter msr_cancelPoll\n");
  PollLock lock;
  g_cancel.store(true);
  return 0;
}

jint native_msr_getTrackError(JNIEnv*, jclass, jint track) {
  if (!isOpen()) return kFailure;
  int r = msr_instance.msr_get_track_error(track);
  hal_sys_info("msr_get_track_error(%d) = %d\n", track, r);
  return r;
}

jint native_msr_getTrackDataLength(JNIEnv*, jclass, jint track) {
  if (!isOpen()) return kFailure;
  int r = msr_instance.msr_get_track_data_length(track);
  hal_sys_info("msr_get_track_data_length(%d) = %d\n", track, r);
  return r;
}

// The track's bytes, at most capacity (never more than the array holds), with a 0 byte after them
// when the array has room for it.
jint native_msr_getTrackData(JNIEnv* env, jclass, jint track, jbyteArray buffer, jint capacity) {
  if (!isOpen()) return kFailure;
  ByteArrayPin pin(env, buffer);
  if (!pin.holds(capacity)) return kFailure;
  int r = msr_instance.msr_get_track_data(track, reinterpret_cast<uint8_t*>(pin.data()), capacity);
  if (r >= 1 && r < pin.length()) pin.data()[r] = 0;
  hal_sys_info("msr_get_track_data(%d) = %d\n", track, r);
  return r;
}

#define NATIVE(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(fn)}
const JNINativeMethod kMethods[] = {
    NATIVE("open", "()I", native_msr_open),
    NATIVE("close", "()I", native_msr_close),
    NATIVE("poll", "(I)I", native_msr_poll),
    NATIVE("cancelPoll", "()I", native_msr_cancelPoll),
    NATIVE("getTrackError", "(I)I", native_msr_getTrackError),
    NATIVE("getTrackDataLength", "(I)I", native_msr_getTrackDataLength),
    NATIVE("getTrackData", "(I[BI)I", native_msr_getTrackData),
};
#undef NATIVE

}  // namespace

extern "C" {

BRIDGE_EXPORT const char* msr_get_class_name() { return g_pJNIREG_CLASS; }

BRIDGE_EXPORT const JNINativeMethod* msr_get_methods(int* count) {
  *count = static_cast<int>(sizeof(kMethods) / sizeof(kMethods[0]));
  return kMethods;
}

BRIDGE_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  int count = 0;
  const JNINativeMethod* methods = msr_get_methods(&count);
  return jni_scaffold::onLoadNewer(vm, "msr JNI_OnLoad(), failed in GetEnv()", msr_get_class_name(),
                                   methods, count);
}

}  // extern "C"
