// Test-only JNI helpers for the Java tests: a capture of every liblog record of the process, and the
// stand-in driver's control interface.

#include "tolvexan_sim.h"

#include <android/log.h>
#include <jni.h>
#include <signal.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Guards the records, because capture runs on whichever thread writes a log line while a test
// reads or clears them from another.
std::mutex g_mutex;
std::vector<std::string> g_records;

// Stores each record as tag, priority and message joined with bars: tag "Sdk", priority 4 and
// message "open" become "Sdk|4|open". A null tag or message leaves its part empty. Nothing in here
// may log, since that would enter capture again while this thread still holds the mutex, which is
// not recursive.
void capture(const struct __android_logger_data* data, const char* message) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_records.push_back(std::string(data->tag ? data->tag : "") + "|" +
                      std::to_string(data->priority) + "|" + (message ? message : ""));
}

// Each element's local reference is dropped once the array holds the string, so the number of open
// references does not grow with the number of lines.
jobjectArray toJavaStrings(JNIEnv* env, const std::vector<std::string>& lines) {
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray out = env->NewObjectArray(static_cast<jsize>(lines.size()), stringClass, nullptr);
  for (size_t i = 0; i < lines.size(); ++i) {
    jstring s = env->NewStringUTF(lines[i].c_str());
    env->SetObjectArrayElement(out, static_cast<jsize>(i), s);
    env->DeleteLocalRef(s);
  }
  return out;
}
}  // namespace

// Starts with an empty list and leaves the logger installed, so a later call mainly serves to drop
// what was captured so far.
extern "C" __attribute__((visibility("default"))) void
Java_sdktest_NativeProbe_startLogCapture(JNIEnv*, jclass) {
  {
    // The lock covers only the clearing and is released before liblog is called.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_records.clear();
  }
  // Lowers the threshold so that verbose and debug records also get to the logger and are not
  // filtered out by priority first.
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  __android_log_set_logger(capture);
}

extern "C" __attribute__((visibility("default"))) jobjectArray
Java_sdktest_NativeProbe_logRecords(JNIEnv* env, jclass) {
  std::vector<std::string> copy;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The records are copied under the lock and turned into Java strings after it is released.
    // Creating Java objects can take time or cause a log line, and with the lock held that line
    // would block in capture.
    copy = g_records;
  }
  return toJavaStrings(env, copy);
}


extern "C" __attribute__((visibility("default"))) void Java_sdktest_NativeProbe_simReset(JNIEnv*, jclass) {
  tvx_sim_reset();
}

extern "C" __attribute__((visibility("default"))) jint
Java_sdktest_NativeProbe_simContactInsert(JNIEnv* env, jclass, jint slot, jstring path) {
  const char* chars = env->GetStringUTFChars(path, nullptr);
  // The path characters belong to the JVM and are released right after the call, so the result is
  // kept in a variable first. The path must not be null.
  int r = tvx_sim_contact_insert(slot, chars);
  env->ReleaseStringUTFChars(path, chars);
  return r;
}

extern "C" __attribute__((visibility("default"))) jint
Java_sdktest_NativeProbe_simContactRemove(JNIEnv*, jclass, jint slot) {
  return tvx_sim_contact_remove(slot);
}

extern "C" __attribute__((visibility("default"))) jint
Java_sdktest_NativeProbe_simWaitIdle(JNIEnv*, jclass, jint timeoutMs) {
  return tvx_sim_wait_idle(timeoutMs);
}

extern "C" __attribute__((visibility("default"))) jobjectArray
Java_sdktest_NativeProbe_simRecord(JNIEnv* env, jclass) {
  std::vector<std::string> lines;
  int n = tvx_sim_record_count();
  for (int i = 0; i < n; ++i) {
    char buffer[512];
    if (tvx_sim_record_line(i, buffer, sizeof buffer) >= 0) lines.emplace_back(buffer);
  }
  return toJavaStrings(env, lines);
}

// ---- contactless reader, PIN pad and magnetic stripe of the stand-in --------------------------

extern "C" __attribute__((visibility("default"))) jint
Java_sdktest_NativeProbe_simContactlessTap(JNIEnv* env, jclass, jstring path) {
  const char* chars = env->GetStringUTFChars(path, nullptr);
  int r = tvx_sim_contactless_tap(chars);
  env->ReleaseStringUTFChars(path, chars);
  return r;
}

extern "C" __attribute__((visibility("default"))) jint
Java_sdktest_NativeProbe_simContactlessRemove(JNIEnv*, jclass) {
  return tvx_sim_contactless_remove();
}

extern "C" __attribute__((visibility("default"))) jint
Java_sdktest_NativeProbe_simContactlessRawEvent(JNIEnv* env, jclass, jint event, jbyteArray data) {
  jsize n = data ? env->GetArrayLength(data) : 0;
  // The extra byte keeps the buffer from being empty, so an empty array still gives a real pointer
  // with length 0, while a null array gives a null pointer. Only n is passed as the length, so 4
  // bytes from Java use a buffer of 5 and are reported as 4.
  std::vector<uint8_t> bytes(static_cast<size_t>(n) + 1);
  if (n > 0) env->GetByteArrayRegion(data, 0, n, reinterpret_cast<jbyte*>(bytes.data()));
  return tvx_sim_contactless_raw_event(event, data ? bytes.data() : nullptr, n);
}

extern "C" __attribute__((visibility("default"))) jint
Java_sdktest_NativeProbe_simContactlessPolling(JNIEnv*, jclass) {
  return tvx_sim_contactless_polling();
}

extern "C" __attribute__((visibility("default"))) jint
Java_sdktest_NativeProbe_simContactlessFieldResets(JNIEnv*, jclass) {
  return tvx_sim_contactless_field_resets();
}

extern "C" __attribute__((visibility("default"))) jint
Java_sdktest_NativeProbe_simFailNext(JNIEnv*, jclass, jint op, jint count, jint result) {
  return tvx_sim_fail_next(op, count, result);
}

extern "C" __attribute__((visibility("default"))) jint
Java_sdktest_NativeProbe_simPinpadAnswer(JNIEnv* env, jclass, jint kind, jstring digits) {
  const char* chars = digits ? env->GetStringUTFChars(digits, nullptr) : nullptr;
  int r = tvx_sim_pinpad_answer(kind, chars);
  if (chars) env->ReleaseStringUTFChars(digits, chars);
  return r;
}

extern "C" __attribute__((visibility("default"))) jint
Java_sdktest_NativeProbe_simPinpadSetWorkingKey(JNIEnv* env, jclass, jint master, jint user,
                                                jbyteArray key) {
  // Unlike the raw event above, the key must not be null, because its length is read without a
  // check.
  jsize n = env->GetArrayLength(key);
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  env->GetByteArrayRegion(key, 0, n, reinterpret_cast<jbyte*>(bytes.data()));
  return tvx_sim_pinpad_set_working_key(master, user, bytes.data(), n);
}

extern "C" __attribute__((visibility("default"))) jstring
Java_sdktest_NativeProbe_simPinpadDisplay(JNIEnv* env, jclass, jint line) {
  return env->NewStringUTF(tvx_sim_pinpad_display(line));
}

extern "C" __attribute__((visibility("default"))) jint
Java_sdktest_NativeProbe_simMsrSwipe(JNIEnv* env, jclass, jobjectArray tracks, jintArray errors) {
  // These strings own the track texts, and the pointers below refer to them. They have to stay
  // alive and unchanged until the swipe call returns.
  std::string text[3];
  const char* pointers[3] = {nullptr, nullptr, nullptr};
  int states[3] = {0, 0, 0};
  for (jsize i = 0; i < 3; ++i) {
    auto s = static_cast<jstring>(env->GetObjectArrayElement(tracks, i));
    if (s != nullptr) {
      const char* chars = env->GetStringUTFChars(s, nullptr);
      text[i] = chars;
      env->ReleaseStringUTFChars(s, chars);
      pointers[i] = text[i].c_str();
      env->DeleteLocalRef(s);
    }
  }
  // Needs at least three error values, one for each track; a shorter array leaves a Java exception
  // pending.
  env->GetIntArrayRegion(errors, 0, 3, states);
  return tvx_sim_msr_swipe_ex(pointers, states);
}

// The address of the action in force for the signal (0: the default, 1: ignored), to compare.
extern "C" __attribute__((visibility("default"))) jlong
Java_sdktest_NativeProbe_signalAction(JNIEnv*, jclass, jint signo) {
  struct sigaction action {};
  if (sigaction(signo, nullptr, &action) != 0) return -1;
  void* handler = (action.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void*>(action.sa_sigaction)
                                                      : reinterpret_cast<void*>(action.sa_handler);
  return static_cast<jlong>(reinterpret_cast<intptr_t>(handler));
}

extern "C" __attribute__((visibility("default"))) jint
Java_sdktest_NativeProbe_simPinpadQueueAnswer(JNIEnv* env, jclass, jint kind, jstring digits) {
  const char* text = digits != nullptr ? env->GetStringUTFChars(digits, nullptr) : nullptr;
  int r = tvx_sim_pinpad_queue_answer(kind, text);
  if (text != nullptr) env->ReleaseStringUTFChars(digits, text);
  return r;
}
