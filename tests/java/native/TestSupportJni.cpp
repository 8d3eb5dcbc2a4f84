// Test-only JNI helpers for the Java tests: a capture of every liblog record of the process.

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
  std::lock_guard<std::mutex> lock(g_mutex);
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray out = env->NewObjectArray(static_cast<jsize>(g_records.size()), stringClass, nullptr);
  for (size_t i = 0; i < g_records.size(); ++i) {
    jstring s = env->NewStringUTF(g_records[i].c_str());
    env->SetObjectArrayElement(out, static_cast<jsize>(i), s);
    env->DeleteLocalRef(s);
  }
  return out;
}
