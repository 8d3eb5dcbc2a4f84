// Test-only JNI helper: points the older kernel bridge's kernel path (its exported g_pLIB) at a
// kernel library of the build, since the terminal's fixed path does not exist on a host.

#include <dlfcn.h>
#include <jni.h>

#include <string>

namespace {
std::string g_path;  // the text g_pLIB points at after a change
}

// Returns the path the bridge held before, or null when the bridge is not loaded.
extern "C" __attribute__((visibility("default"))) jstring
Java_sdktest_LegacyKernelBridgeSupport_pointKernelAt(JNIEnv* env, jclass, jstring bridge,
                                                     jstring kernel) {
  const char* bridgePath = env->GetStringUTFChars(bridge, nullptr);
  void* handle = dlopen(bridgePath, RTLD_LAZY | RTLD_NOLOAD);
  env->ReleaseStringUTFChars(bridge, bridgePath);
  if (handle == nullptr) return nullptr;
  auto** slot = static_cast<const char**>(dlsym(handle, "g_pLIB"));
  jstring before = nullptr;
  if (slot != nullptr) {
    before = env->NewStringUTF(*slot);
    const char* kernelPath = env->GetStringUTFChars(kernel, nullptr);
    g_path = kernelPath;
    env->ReleaseStringUTFChars(kernel, kernelPath);
    *slot = g_path.c_str();
  }
  dlclose(handle);
  return before;
}
