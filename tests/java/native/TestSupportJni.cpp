// Test-only JNI helpers for the Java tests: a capture of every liblog record of the process, and the
// stand-in driver's control interface.

#include "tolvexan_sim.h"

#include <android/log.h>
#include <jni.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_mutex;
std::vector<std::string> g_records;

void capture(const struct __android_logger_data* data, const char* message) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_records.push_back(std::string(data->tag ? data->tag : "") + "|" +
                      std::to_string(data->priority) + "|" + (message ? message : ""));
}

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

extern "C" __attribute__((visibility("default"))) void
Java_sdktest_NativeProbe_startLogCapture(JNIEnv*, jclass) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_records.clear();
  }
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  __android_log_set_logger(capture);
}

extern "C" __attribute__((visibility("default"))) jobjectArray
Java_sdktest_NativeProbe_logRecords(JNIEnv* env, jclass) {
  std::vector<std::string> copy;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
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
