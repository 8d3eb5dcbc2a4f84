// The state is one, whether a caller links the libraries or loads them by name as the bridges and
// the kernel's PIN-pad binding do.

#include <dlfcn.h>

#include "card/TerminalDriver.h"
#include "DriverTestSupport.h"
#include "tolvexan_driver_ext.h"

namespace drivertest {
namespace {

class SharedStateTest : public DriverTest {};

TEST_F(SharedStateTest, ALoadedDriverIsTheLinkedOne) {
  void* library = dlopen("libtolvexanDriver.so", RTLD_LAZY);
  ASSERT_NE(nullptr, library) << dlerror();
  EXPECT_EQ(reinterpret_cast<void*>(&pinpad_open), dlsym(library, "pinpad_open"));

  auto open = reinterpret_cast<PinpadOpenFn>(dlsym(library, "pinpad_open"));
  tvx_sim_pinpad_set_present(0);  // through the linked control interface
  EXPECT_LT(open(), 0);           // seen through the loaded one
  EXPECT_EQ(1u, recordsStartingWith("pinpad_open() = ").size());
  dlclose(library);

  // Unloading by the binding does not take the state away.
  void* again = dlopen("libtolvexanDriver.so", RTLD_LAZY);
  ASSERT_NE(nullptr, again);
  auto count = reinterpret_cast<int (*)()>(dlsym(again, "tvx_sim_record_count"));
  EXPECT_EQ(1, count());
  dlclose(again);
}

TEST_F(SharedStateTest, TheServiceLibrarysRandomNumbersComeFromTheDriversState) {
  void* service = dlopen("libtolvexanServiceHAL.so", RTLD_LAZY);
  ASSERT_NE(nullptr, service) << dlerror();
  auto open = reinterpret_cast<int (*)()>(dlsym(service, "hsm_open"));
  auto random = reinterpret_cast<int (*)(uint8_t*, int)>(dlsym(service, "hsm_get_random_number"));
  auto close = reinterpret_cast<int (*)(int)>(dlsym(service, "hsm_close"));
  ASSERT_TRUE(open && random && close);

  const Bytes fixed = hexBytes("A5");
  ASSERT_EQ(0, tvx_sim_random_fixed(fixed.data(), 1));
  const int handle = open();
  ASSERT_GE(handle, 0);
  uint8_t out[3] = {};
  ASSERT_EQ(3, random(out, 3));
  EXPECT_EQ(hexBytes("A5A5A5"), Bytes(out, out + 3));
  EXPECT_EQ(0, close(handle));
  dlclose(service);
}

}  // namespace
}  // namespace drivertest
