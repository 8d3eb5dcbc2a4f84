// Test-only, preloaded into the JVM of the Java tests of the older bridges: interposes dlopen so that
// the fixed device paths those bridges open ("/system/lib/...") lead to the build's libraries. The
// map comes from SDKTEST_PATH_MAP="from=to;from=to" (a from that ends in "/" maps a folder) and can be
// changed from Java (sdktest.PathShim); every path that matched is recorded. Other paths pass as they
// are.

#include <dlfcn.h>
#include <jni.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using DlopenFn = void* (*)(const char*, int);

std::mutex g_mutex;
bool g_loaded = false;
std::vector<std::pair<std::string, std::string>> g_map;
std::vector<std::string> g_requested;

DlopenFn realDlopen() {
  static DlopenFn fn = reinterpret_cast<DlopenFn>(dlsym(RTLD_NEXT, "dlopen"));
  return fn;
}

void loadMapLocked() {
  if (g_loaded) return;
  g_loaded = true;
  const char* text = std::getenv("SDKTEST_PATH_MAP");
  std::string rest = text != nullptr ? text : "";
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string entry = rest.substr(0, end);
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
    size_t eq = entry.find('=');
    if (eq != std::string::npos) g_map.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
}

// The mapped path, or an empty string when no entry matches.
std::string mappedLocked(const std::string& file) {
  for (const auto& [from, to] : g_map) {
    if (file == from) return to;
    if (!from.empty() && from.back() == '/' && file.compare(0, from.size(), from) == 0) {
      return to + file.substr(from.size());
    }
  }
  return "";
}

std::string javaString(JNIEnv* env, jstring s) {
  if (s == nullptr) return "";
  const char* chars = env->GetStringUTFChars(s, nullptr);
  std::string out = chars != nullptr ? chars : "";
  if (chars != nullptr) env->ReleaseStringUTFChars(s, chars);
  return out;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
  std::string target;
  if (file != nullptr) {
    std::lock_guard<std::mutex> lock(g_mutex);
    loadMapLocked();
    target = mappedLocked(file);
    if (!target.empty()) g_requested.emplace_back(file);
  }
  return realDlopen()(target.empty() ? file : target.c_str(), mode);
}

// Whether a dlopen asked for exactly this (mapped) path.
extern "C" __attribute__((visibility("default"))) jboolean
Java_sdktest_PathShim_requested(JNIEnv* env, jclass, jstring path) {
  std::string wanted = javaString(env, path);
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const std::string& r : g_requested) {
    if (r == wanted) return JNI_TRUE;
  }
  return JNI_FALSE;
}

namespace {

// Maps one path (replacing its entry) to another; an empty target removes the entry.
void mapPath(const std::string& source, const std::string& target) {
  std::lock_guard<std::mutex> lock(g_mutex);
  loadMapLocked();
  for (auto it = g_map.begin(); it != g_map.end(); ++it) {
    if (it->first == source) {
      g_map.erase(it);
      break;
    }
  }
  // Exact entries go first so that they win over a folder entry.
  if (!target.empty()) g_map.emplace(g_map.begin(), source, target);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void
Java_sdktest_PathShim_map(JNIEnv* env, jclass, jstring from, jstring to) {
  mapPath(javaString(env, from), javaString(env, to));
}

// For native test helpers (found with dlsym(RTLD_DEFAULT, ...)): where the driver's system path leads;
// null or "" restores the start-up map for it.
extern "C" __attribute__((visibility("default"))) void sdktest_redirect_driver(const char* target) {
  mapPath("/system/lib/libtolvexanDriver.so", target != nullptr ? target : "");
}
