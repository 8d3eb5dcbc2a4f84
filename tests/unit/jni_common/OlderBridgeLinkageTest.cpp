// The older bridges' two registration functions are found by their plain names in every older
// bridge library, as a loader that looks them up by name expects.

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string libraryDir() {
  if (const char* build = std::getenv("PTS_BUILD_DIR")) return std::string(build) + "/lib";
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "lib";
  std::string path(exe, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/')) + "/../lib";
}

class OlderBridgeLinkage : public ::testing::TestWithParam<const char*> {};

TEST_P(OlderBridgeLinkage, ExportsTheRegistrationFunctionsByTheirPlainNames) {
  const std::string path = libraryDir() + "/" + GetParam();
  void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"register_module_natives", "register_class_natives"}) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  EXPECT_EQ(dlsym(library, "_Z23register_module_nativesP7_JNIEnv"), nullptr) << "no C++ name beside it";
  dlclose(library);
}

INSTANTIATE_TEST_SUITE_P(EachOlderBridge, OlderBridgeLinkage,
                         ::testing::Values("libjni_brimsart_emv.so", "libjni_brimsart_smartcard.so",
                                           "libjni_brimsart_rfcard.so", "libjni_brimsart_hsm.so",
                                           "libjni_brimsart_pinpad.so", "libjni_brimsart_msr.so"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name = name.substr(3, name.find('.') - 3);
                           for (char& c : name) {
                             if (c == '_') c = 'X';
                           }
                           return name;
                         });

}  // namespace
