/*
 * Loads two shared libraries at run time and looks up functions by name, to check which primitives
 * are visible from outside. ProbeLibrary owns the handle and keeps the loader's message, so a test
 * asserts loaded() first and prints error() if that fails. The second test also calls the
 * functions it finds and compares their results with a known DES answer.
 */
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CryptoTestSupport.h"

using crypto_test::fromHex;
using crypto_test::toHex;

namespace {

// The build's library folder: $PTS_BUILD_DIR/lib under CTest, else bin/../lib beside this program.
std::string libraryDir() {
  if (const char* dir = std::getenv("PTS_BUILD_DIR")) return std::string(dir) + "/lib";
  char exe[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "lib";
  std::string path(exe, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/')) + "/../lib";
}

// Loads one of the probe libraries built beside the tests (see CMakeLists.txt).
class ProbeLibrary {
 public:
  explicit ProbeLibrary(const char* name) {
    std::string path = libraryDir() + "/" + name;
    // RTLD_NOW binds all function references during loading, so an unresolved one fails here and
    // not at its first call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlerror describes the latest failure only, so its text is copied at once.
    if (handle_ == nullptr) error_ = dlerror();
  }
  ~ProbeLibrary() {
    // Unloading invalidates function pointers taken from symbol(), so the probe must outlive their
    // use.
    if (handle_ != nullptr) dlclose(handle_);
  }
  ProbeLibrary(const ProbeLibrary&) = delete;
  ProbeLibrary& operator=(const ProbeLibrary&) = delete;
  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  // Call this only when loaded() is true: with glibc a null handle means RTLD_DEFAULT and searches
  // the program's own global symbols.
  void* symbol(const char* name) const { return dlsym(handle_, name); }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace

TEST(CryptoExports, KernelExportsExactlyThePrimitiveInterface) {
  ProbeLibrary probe("libcrypto_kernel_exports_probe.so");
  ASSERT_TRUE(probe.loaded()) << probe.error();
  const char* exported[] = {
      "sha1_process",   "NN_Cmp",         "NN_Digits",     "NN_ModExp",     "NN_ModMult",    "NN_Mod",
      "NN_Div",         "NN_Mult",        "NN_Sub",        "NN_LShift",     "NN_RShift",     "NN_DigitMult",
      "NN_DigitDiv",    "NN_Add",         "NN_ModInv",     "NN_Gcd",        "NN_Zero",       "NN_Bits",
      "DES_setkey",     "getsubkey",      "getbit",        "setbit",        "sm3_starts",    "sm3_update",
      "sm3_finish",     "sm3",            "sm3_file",      "Get_E",         "Ecc_points_mul", "Two_points_add",
      "SM2VerifySign",  "sm4_setkey_enc", "sm4_setkey_dec", "sm4_crypt_ecb", "sm4_crypt_cbc"};
  for (const char* name : exported) EXPECT_NE(probe.symbol(name), nullptr) << name;
  const char* hidden[] = {"sha1_init", "sha1_update_blocks", "sha1_finish_tail", "RSARecover", "RSAPublicOp",
                          "NN_LoadBytes", "NN_StoreBytes", "DES", "TriDes", "sm3_process"};
  // dlsym compares raw symbol names, so a function exported under a C++-mangled name also counts
  // as hidden here.
  for (const char* name : hidden) EXPECT_EQ(probe.symbol(name), nullptr) << name;
}

TEST(CryptoExports, PinpadBridgeBuildOfDesStandsAloneAndExportsTheBlockFunctions) {
  ProbeLibrary probe("libcrypto_des_bridge_probe.so");
  ASSERT_TRUE(probe.loaded()) << probe.error();
  for (const char* name : {"DES", "TriDes", "DES_setkey", "getsubkey", "getbit", "setbit"}) {
    EXPECT_NE(probe.symbol(name), nullptr) << name;
  }
  using DesFn = void (*)(int, const unsigned char*, const unsigned char*, unsigned char*);
  using GetbitFn = int (*)(const unsigned char*, int);
  // No header ties these casts to the library, so DesFn and GetbitFn must be kept in step with its
  // signatures by hand.
  auto des = reinterpret_cast<DesFn>(probe.symbol("DES"));
  auto triDes = reinterpret_cast<DesFn>(probe.symbol("TriDes"));
  auto getbit = reinterpret_cast<GetbitFn>(probe.symbol("getbit"));
  ASSERT_NE(des, nullptr);
  ASSERT_NE(triDes, nullptr);
  ASSERT_NE(getbit, nullptr);

  const auto key = fromHex("133457799BBCDFF1"), plain = fromHex("0123456789ABCDEF");
  unsigned char out[8];
  des(0, plain.data(), key.data(), out);
  EXPECT_EQ(toHex(out, 8), "85E813540F0AB405");
  const auto doubleKey = fromHex("133457799BBCDFF1133457799BBCDFF1");
  // Equal key halves reduce triple DES to single DES, so this undoes the des call above, in place.
  triDes(1, out, doubleKey.data(), out);
  EXPECT_EQ(toHex(out, 8), "0123456789ABCDEF");
  const unsigned char bytes[3] = {0, 0, 0x01};
  // Bit 23 is 2 * 8 + 7, the lowest bit of the third byte.
  EXPECT_EQ(getbit(bytes, 23), 1);  // bit numbers are ints in this build
}
