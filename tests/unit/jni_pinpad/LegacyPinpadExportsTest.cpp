/*
 * Loads the built pinpad library with dlopen and checks it from outside, by symbol name. The
 * fixture opens the library before each test and closes it afterwards; the tests turn names into
 * pointers through symbol(). They check which names are exported and which are not, that the PIN
 * block and DES code reached this way agree with OpenSSL, and what the class names and the native
 * method count are.
 */
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "OpensslDes.h"

using crypto_test::Bytes;
using crypto_test::fromHex;
using crypto_test::toHex;

namespace {

// The built library: $PTS_BUILD_DIR/lib under CTest, else bin/../lib beside this program.
std::string bridgePath() {
  std::string dir = "lib";
  if (const char* build = std::getenv("PTS_BUILD_DIR")) {
    dir = std::string(build) + "/lib";
  } else {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink writes no terminating zero, so the string is built from the returned length. On
    // failure dir stays the relative "lib".
    if (n > 0) {
      std::string path(exe, static_cast<size_t>(n));
      dir = path.substr(0, path.rfind('/')) + "/../lib";
    }
  }
  return dir + "/libjni_brimsart_pinpad.so";
}

class LegacyPinpadLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves the library's undefined functions at load, so an unresolved one fails here
    // and not in a later call. RTLD_LOCAL keeps its symbols out of the global scope.
    handle_ = dlopen(bridgePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp, when there is no handle to close.
    if (handle_ != nullptr) dlclose(handle_);
  }
  void* symbol(const char* name) const { return dlsym(handle_, name); }

  void* handle_ = nullptr;
};

TEST_F(LegacyPinpadLibrary, ExportsTheSoftwareFunctionsUnderTheirCppNamesAndTheDesCode) {
  // The _Z names encode the parameter types: PKciPhi stands for const char*, int, unsigned char*,
  // int. Changing a parameter type therefore changes the exported name and breaks callers that
  // look it up.
  for (const char* name : {"_Z13asscii_to_bcdPKciPhi", "_Z17ansi_98_pin_blockPKcS0_PKhiPh",
                           "_Z17calculate_mac_x99PKhiS0_iPhi", "_Z17calculate_mac_ecbPKhiS0_iPhi", "DES",
                           "TriDes", "DES_setkey", "getsubkey", "getbit", "setbit", "JNI_OnLoad",
                           "pinpad_get_class_name", "get_class_name_internal", "pinpad_get_methods",
                           "g_pJNIREG_CLASS", "pthread_mute", "hal_sys_info", "hal_sys_dump"}) {
    EXPECT_NE(symbol(name), nullptr) << name;
  }
  // The natives are reached through the registered table only.
  for (const char* name : {"native_pinpad_open", "keyevent_notifier", "panField"}) {
    EXPECT_EQ(symbol(name), nullptr) << name;
  }
}

TEST_F(LegacyPinpadLibrary, ItsPinBlockAndDesAgreeWithOpenssl) {
  using PinBlockFn = int (*)(const char*, const char*, const unsigned char*, int, unsigned char*);
  using DesFn = void (*)(int, const unsigned char*, const unsigned char*, unsigned char*);
  // The compiler cannot check these casts, so both function types must be kept equal to the
  // library's signatures by hand.
  auto pinBlock = reinterpret_cast<PinBlockFn>(symbol("_Z17ansi_98_pin_blockPKcS0_PKhiPh"));
  auto des = reinterpret_cast<DesFn>(symbol("DES"));
  ASSERT_NE(pinBlock, nullptr);
  ASSERT_NE(des, nullptr);
  const Bytes key = fromHex("0123456789ABCDEF");
  Bytes out(8);
  ASSERT_EQ(pinBlock("4761739001010119", "1234", key.data(), 8, out.data()), 0);
  // The PIN field XOR the PAN field gives 041223C6FFEFEFEE, the block that is then enciphered.
  const Bytes clear = pinpad_test::xorBytes(fromHex("041234FFFFFFFFFF"), fromHex("0000173900101011"));
  EXPECT_EQ(toHex(out.data(), 8), toHex(pinpad_test::opensslDesEcb(clear, key).data(), 8));
  Bytes cipher(8);
  des(0, clear.data(), key.data(), cipher.data());
  EXPECT_EQ(toHex(cipher.data(), 8), toHex(out.data(), 8));
}

TEST_F(LegacyPinpadLibrary, NamesItsTwoClassesAndTwentyNatives) {
  using NameFn = const char* (*)();
  using MethodsFn = const void* (*)(int*);
  auto primary = reinterpret_cast<NameFn>(symbol("pinpad_get_class_name"));
  auto fallback = reinterpret_cast<NameFn>(symbol("get_class_name_internal"));
  auto methods = reinterpret_cast<MethodsFn>(symbol("pinpad_get_methods"));
  ASSERT_TRUE(primary && fallback && methods);
  EXPECT_STREQ(primary(), "com/brimsart/jniinterface/PINPadInterface");
  EXPECT_STREQ(fallback(), "com/tolvexan/internal/jniinterface/PINPadInterface");
  int count = 0;
  EXPECT_NE(methods(&count), nullptr);
  EXPECT_EQ(count, 20);
}

}  // namespace
