// Preloaded into the JVM of the older card-reader bridge tests: the bridges open the driver from the
// terminal's system path, which a development host does not have. This dlopen hands them the library
// the test names instead (the build's stand-in, a reduced stand-in, or a missing file); every other
// dlopen goes through unchanged.

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr char kSystemDriver[] = "/system/lib/libtolvexanDriver.so";

std::mutex g_mutex;
std::string* g_target = nullptr;  // never freed: dlopen may run during the process's exit

using DlopenFn = void* (*)(const char*, int);

DlopenFn realDlopen() {
  static DlopenFn real = reinterpret_cast<DlopenFn>(dlsym(RTLD_NEXT, "dlopen"));
  return real;
}

}  // namespace

extern "C" {

// Where the system driver path leads from now on; the first target comes from
// SDKTEST_DRIVER_LIBRARY.
__attribute__((visibility("default"))) void sdktest_redirect_driver(const char* target) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_target == nullptr) g_target = new std::string;
  *g_target = target != nullptr ? target : "";
}

__attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
  if (file != nullptr && std::strcmp(file, kSystemDriver) == 0) {
    std::string target;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      if (g_target == nullptr) {
        const char* initial = std::getenv("SDKTEST_DRIVER_LIBRARY");
        g_target = new std::string(initial != nullptr ? initial : "");
      }
      target = *g_target;
    }
    return realDlopen()(target.c_str(), mode);
  }
  return realDlopen()(file, mode);
}

}  // extern "C"
