// A process that links neither stand-in library, as a Java application that loads bridges: every
// function comes by name, and the two libraries still share one state.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// By name through the run path, as on the terminal; under the address sanitizer, whose dlopen
// interceptor loses the caller's run path, from the build's library folder.
void* load(const char* name) {
  if (void* library = dlopen(name, RTLD_LAZY)) return library;
  const char* build = std::getenv("PTS_BUILD_DIR");
  if (build == nullptr) return nullptr;
  return dlopen((std::string(build) + "/lib/" + name).c_str(), RTLD_LAZY);
}

template <typename F>
F bind(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

TEST(LoadedOnlyTest, DriverAndServiceLibraryShareOneStateWhenLoadedByName) {
  void* driver = load("libtolvexanDriver.so");
  void* service = load("libtolvexanServiceHAL.so");
  ASSERT_NE(nullptr, driver) << dlerror();
  ASSERT_NE(nullptr, service) << dlerror();

  auto reset = bind<void (*)()>(driver, "tvx_sim_reset");
  auto fixed = bind<int (*)(const uint8_t*, int)>(driver, "tvx_sim_random_fixed");
  auto count = bind<int (*)()>(driver, "tvx_sim_record_count");
  auto open = bind<int (*)()>(service, "hsm_open");
  auto random = bind<int (*)(uint8_t*, int)>(service, "hsm_get_random_number");
  auto close = bind<int (*)(int)>(service, "hsm_close");
  ASSERT_TRUE(reset && fixed && count && open && random && close);

  reset();
  const uint8_t sequence[] = {0x5A, 0xC3};
  ASSERT_EQ(0, fixed(sequence, 2));
  const int handle = open();
  ASSERT_GE(handle, 0);
  uint8_t out[4] = {};
  ASSERT_EQ(4, random(out, 4));
  EXPECT_EQ(0x5A, out[0]);
  EXPECT_EQ(0xC3, out[1]);
  EXPECT_EQ(0x5A, out[2]);
  close(handle);
  EXPECT_EQ(3, count());  // hsm_open, hsm_get_random_number, hsm_close

  dlclose(service);
  dlclose(driver);
  void* again = dlopen("libtolvexanDriver.so", RTLD_LAZY | RTLD_NOLOAD);  // by soname, already loaded
  ASSERT_NE(nullptr, again);  // stays loaded once loaded
  EXPECT_EQ(3, bind<int (*)()>(again, "tvx_sim_record_count")());
  reset();
  dlclose(again);
}

}  // namespace
