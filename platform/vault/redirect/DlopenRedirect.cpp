#include "vault_redirect.h"

#include <dlfcn.h>
#include <limits.h>

#include <cstring>
#include <mutex>
#include <string>

#define REDIRECT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kTerminalPath[] = "/system/lib/libvaultcore.so";

std::mutex& targetMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// Never destroyed, so dlopen calls during exit still find it.
std::string& target() {
  static std::string* t = new std::string;
  return *t;
}

std::string defaultTarget() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&vault_redirect_set), &info) == 0 || info.dli_fname == nullptr) {
    return "libvaultcore.so";
  }
  std::string self = info.dli_fname;
  size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + "libvaultcore.so";
}

using DlopenFn = void* (*)(const char*, int);

DlopenFn realDlopen() {
  static DlopenFn real = reinterpret_cast<DlopenFn>(dlsym(RTLD_NEXT, "dlopen"));
  return real;
}

}  // namespace

REDIRECT_EXPORT int vault_redirect_set(const char* path) {
  if (path != nullptr && std::strlen(path) >= PATH_MAX) return -1;
  std::lock_guard<std::mutex> lock(targetMutex());
  target() = path != nullptr ? path : "";
  return 0;
}

REDIRECT_EXPORT void* dlopen(const char* file, int mode) {
  DlopenFn real = realDlopen();
  if (real == nullptr) return nullptr;
  if (file == nullptr || std::strcmp(file, kTerminalPath) != 0) return real(file, mode);
  std::string path;
  {
    std::lock_guard<std::mutex> lock(targetMutex());
    path = target().empty() ? defaultTarget() : target();
  }
  return real(path.c_str(), mode);
}
