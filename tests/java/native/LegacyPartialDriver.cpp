// A driver library that offers only part of the stand-in's functions, for the older card-reader
// bridges' handling of a driver without them. Each function it has forwards to the stand-in driver,
// already loaded in the process; the ones a build leaves out are simply absent from its symbols.
//   PARTIAL_WITHOUT_EXTENDED   no smart_card_mc_read_E, _mc_write_E, _mc_verify_data_E, _touch
//   PARTIAL_WITHOUT_QUERY_INFO no contactless_card_query_info (and so the functions after it)
//   PARTIAL_WITHOUT_RESTORE    no contactless_card_mc_restore
//   PARTIAL_WITHOUT_REQUIRED   no smart_card_mc_verify_data, no contactless_card_mc_write
//   PARTIAL_WITHOUT_HANDLE     contactless_card_open gives no handle yet reports no error

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>


namespace {

// The library is looked up once, by the initializer of the static, which C++ runs a single time
// even when several threads make the first call together. RTLD_NOLOAD ties the forwards to the
// instance already in use, so handles and cards are shared with it.
void* standIn() {
  static void* library = [] {
    void* handle = dlopen("libtolvexanDriver.so", RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
      std::fprintf(stderr, "partial driver: the stand-in driver is not loaded: %s\n", dlerror());
      std::abort();
    }
    return handle;
  }();
  return library;
}

template <typename Fn>
Fn realFunction(const char* name) {
  void* symbol = dlsym(standIn(), name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "partial driver: the stand-in lacks %s\n", name);
    std::abort();
  }
  return reinterpret_cast<Fn>(symbol);
}

}  // namespace

#define FORWARD(name, params, args)                                              \
  extern "C" __attribute__((visibility("default"))) int name params {           \
    using Fn = int(*) params;                                                    \
    static const Fn real = realFunction<Fn>(#name);                              \
    return real args;                                                            \
  }

// Only pointers to this type cross the library, so it can stay incomplete and its layout need not
// be known here.
struct SmartCardSlotInfoRecord;  // passed through untouched
using ContactNotifier = void (*)(void*, int, int);
using ContactlessNotifier = void (*)(void*, int, const uint8_t*, int);

// Leaving a line out by its macro removes the symbol itself, so a dlsym for it on this library
// gives null. That differs from a function that is present and returns an error.
FORWARD(smart_card_query_max_number, (), ())
FORWARD(smart_card_query_presence, (int slot), (slot))
FORWARD(smart_card_open, (int slot, ContactNotifier notifier, void* user), (slot, notifier, user))
FORWARD(smart_card_close, (int h), (h))
FORWARD(smart_card_set_card_info, (int h, int a, int b), (h, a, b))
FORWARD(smart_card_power_on, (int h, uint8_t* atr, int* length, SmartCardSlotInfoRecord* info), (h, atr, length, info))
FORWARD(smart_card_power_off, (int h), (h))
FORWARD(smart_card_set_slot_info, (int h, SmartCardSlotInfoRecord* info), (h, info))
FORWARD(smart_card_transmit, (int h, const uint8_t* c, int n, uint8_t* r, int* m), (h, c, n, r, m))
FORWARD(smart_card_mc_read, (int h, int a, uint8_t* b, int n, uint8_t t), (h, a, b, n, t))
FORWARD(smart_card_mc_write, (int h, int a, uint8_t* b, int n, uint8_t t), (h, a, b, n, t))
#ifndef PARTIAL_WITHOUT_EXTENDED
FORWARD(smart_card_mc_read_E, (int h, int a, uint8_t* b, int n, int t), (h, a, b, n, t))
FORWARD(smart_card_mc_write_E, (int h, int a, uint8_t* b, int n, int t), (h, a, b, n, t))
FORWARD(smart_card_mc_verify_data_E, (int h, uint8_t* d, int n, int v), (h, d, n, v))
FORWARD(smart_card_touch, (int h), (h))
#endif
#ifndef PARTIAL_WITHOUT_REQUIRED
FORWARD(smart_card_mc_verify_data, (int h, uint8_t* d, int n), (h, d, n))
FORWARD(contactless_card_mc_write, (int h, int a, int b, uint8_t* d, int n), (h, a, b, d, n))
#endif

#ifndef PARTIAL_WITHOUT_HANDLE
FORWARD(contactless_card_open, (ContactlessNotifier notifier, void* user, int* error), (notifier, user, error))
#else
extern "C" __attribute__((visibility("default"))) int contactless_card_open(ContactlessNotifier, void*, int* error) {
  if (error != nullptr) *error = 0;
  return 0;
}
#endif
FORWARD(contactless_card_close, (int h), (h))
FORWARD(contactless_card_search_target_begin, (int h, int a, int b, int c), (h, a, b, c))
FORWARD(contactless_card_search_target_end, (int h), (h))
FORWARD(contactless_card_attach_target, (int h, uint8_t* atr, int n), (h, atr, n))
FORWARD(contactless_card_detach_target, (int h), (h))
FORWARD(contactless_card_transmit, (int h, const uint8_t* c, int n, uint8_t* r, int* m), (h, c, n, r, m))
FORWARD(contactless_card_send_control_command, (int h, int c, uint8_t* d, int n), (h, c, d, n))
FORWARD(contactless_card_mc_verify_pin, (int h, int a, int b, uint8_t* d, int n), (h, a, b, d, n))
FORWARD(contactless_card_mc_read, (int h, int a, int b, uint8_t* d, int n), (h, a, b, d, n))
#ifndef PARTIAL_WITHOUT_QUERY_INFO
FORWARD(contactless_card_query_info, (int h, int* a, int* b), (h, a, b))
#endif
FORWARD(contactless_card_mc_read_value, (int h, int a, int b, uint8_t* d, int n, uint8_t* s), (h, a, b, d, n, s))
FORWARD(contactless_card_mc_write_value, (int h, int a, int b, int* v, int c, uint8_t d), (h, a, b, v, c, d))
FORWARD(contactless_card_mc_increment, (int h, int a, int b, int* v, int n), (h, a, b, v, n))
FORWARD(contactless_card_mc_decrement, (int h, int a, int b, int* v, int n), (h, a, b, v, n))
FORWARD(contactless_card_mc_transfer, (int h, int a, int b), (h, a, b))
#ifndef PARTIAL_WITHOUT_RESTORE
FORWARD(contactless_card_mc_restore, (int h, int a, int b), (h, a, b))
#endif
FORWARD(contactless_card_final_touch_card, (int h), (h))
