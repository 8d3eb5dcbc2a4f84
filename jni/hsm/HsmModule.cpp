// Opening and closing the secure module: the wrapper library is opened by path and its functions
// bound by name, each one optional. Also the state queries and the exception for a missing function.

#include "common/HalLog.h"
#include "common/JniPin.h"
#include "hsm/HsmBridge.h"
#include "hsm/SecureModuleSettings.h"

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
// Initialised statically, so it is ready before any code runs. The C linkage keeps its exported
// name unmangled, and MuteLock below is what locks it.
BRIDGE_EXPORT pthread_mutex_t pthread_mute = PTHREAD_MUTEX_INITIALIZER;
}

namespace hsm_bridge {
namespace {

// Set by open, cleared by close; natives on other Java threads only read it.
std::atomic<SecureModuleOps*> g_ops{nullptr};

// Pairs an exported function name with the byte position of its slot in SecureModuleOps, so that
// open can fill the table in one loop.
struct WrapperName {
  const char* name;
  size_t offset;
};

// Builds the name and the offset from one token, so they can't drift apart:
// WRAPPER_SLOT(hsm_vkt_open) gives "hsm_vkt_open" and the offset of the field hsm_vkt_open.
#define WRAPPER_SLOT(fn) {#fn, offsetof(SecureModuleOps, fn)}
// The order of entries is free, since each carries its own offset. A new wrapper function needs a
// field in SecureModuleOps, an entry here and a new count in the assertion below.
const WrapperName kWrapperNames[] = {
    WRAPPER_SLOT(hsm_vkt_open),
    WRAPPER_SLOT(hsm_vkt_close),
    WRAPPER_SLOT(hsm_vkt_save_object),
    WRAPPER_SLOT(hsm_vkt_delete_object),
    WRAPPER_SLOT(hsm_vkt_query_status),
    WRAPPER_SLOT(hsm_vkt_generate_keypair),
    WRAPPER_SLOT(hsm_vkt_store_pubkey_cert),
    WRAPPER_SLOT(hsm_vkt_store_root_cert),
    WRAPPER_SLOT(hsm_vkt_reset),
    WRAPPER_SLOT(hsm_vkt_private_key_encrypt_decrypt),
    WRAPPER_SLOT(hsm_vkt_get_cert),
    WRAPPER_SLOT(hsm_vkt_query_cert_labels),
    WRAPPER_SLOT(hsm_vkt_query_cert_count),
    WRAPPER_SLOT(hsm_vkt_query_private_key_labels),
    WRAPPER_SLOT(hsm_vkt_query_private_key_count),
    WRAPPER_SLOT(hsm_vkt_delete_cert),
    WRAPPER_SLOT(hsm_vkt_delete_private_key),
    WRAPPER_SLOT(hsm_vkt_get_public_key),
    WRAPPER_SLOT(hsm_vkt_get_random),
    WRAPPER_SLOT(hsm_vkt_generate_csr),
    WRAPPER_SLOT(hsm_vkt_generate_pinpad_csr),
    WRAPPER_SLOT(hsm_vkt_enable_sensor),
    WRAPPER_SLOT(hsm_vkt_update_key),
    WRAPPER_SLOT(hsm_vkt_key_encrypt),
    WRAPPER_SLOT(hsm_vkt_key_decrypt),
    WRAPPER_SLOT(hsm_vkt_is_key_exist),
    WRAPPER_SLOT(hsm_vkt_get_flash_id),
    WRAPPER_SLOT(hsm_vkt_update_sm4),
    WRAPPER_SLOT(hsm_vkt_save_crl),
    WRAPPER_SLOT(hsm_vkt_get_crl),
    WRAPPER_SLOT(hsm_vkt_query_crl_labels),
};
#undef WRAPPER_SLOT
static_assert(sizeof kWrapperNames / sizeof kWrapperNames[0] == 31, "the wrapper has 31 bound functions");

// Views a function pointer slot as void* so that dlsym()'s result can be stored without knowing
// the signature. The offset must come from kWrapperNames; another value would overwrite unrelated
// memory.
void*& slotOf(SecureModuleOps* ops, size_t offset) {
  return *reinterpret_cast<void**>(reinterpret_cast<char*>(ops) + offset);
}

// Holds the mutex for the life of a scope, so early returns release it too. Copying is deleted
// because a copy would unlock a second time.
class MuteLock {
 public:
  MuteLock() { pthread_mutex_lock(&pthread_mute); }
  ~MuteLock() { pthread_mutex_unlock(&pthread_mute); }
  MuteLock(const MuteLock&) = delete;
  MuteLock& operator=(const MuteLock&) = delete;
};

}  // namespace

// Gives null before a successful open and after close. Callers fetch it anew in each native, since
// close deletes the table behind an older pointer.
SecureModuleOps* boundOps() { return g_ops.load(); }

void throw_exception(JNIEnv* env, const char* methodName) {
  hal_sys_info("invoke throw_exception() method_name = %s", methodName);
  hal_sys_info("invoke throw_exception() 0");
  env->ExceptionDescribe();
  hal_sys_info("invoke throw_exception() 1");
  jclass cls = env->FindClass("java/lang/NoSuchMethodException");
  // A failed FindClass has already left its own exception pending, so there is nothing to add.
  if (cls == nullptr) return;
  hal_sys_info("invoke throw_exception() 2");
  char message[32];
  std::memset(message, 0, sizeof message);
  // The 32 bytes hold the 10 characters of "not found ", up to 21 of the name and the terminator.
  // "queryCrlLabels" needs 24 characters plus the terminator; a longer name would be cut, not
  // overflow.
  std::snprintf(message, sizeof message, "not found %s", methodName);
  env->ThrowNew(cls, message);
  env->DeleteLocalRef(cls);
  hal_sys_info("invoke throw_exception() end");
}

// A wrapper without hsm_vkt_open cannot be opened: the binding is undone and -1 returned.
jint native_hsm_vkt_open(JNIEnv*, jclass) {
  hal_sys_info("native_hsm_vkt_open() is called");
  // Opening twice gives -1 and leaves the module that is already open untouched.
  if (g_ops.load() != nullptr) return -1;
  void* library = dlopen(secureModuleSettings().wrapperPath, RTLD_LAZY);
  if (library == nullptr) {
    const char* why = dlerror();
    hal_sys_error("%s\n", why != nullptr ? why : "");
    return -1;
  }
  // The braces set every slot to null, and nothrow turns a failed allocation into null, so no C++
  // exception reaches the JNI caller.
  auto* ops = new (std::nothrow) SecureModuleOps{};
  if (ops == nullptr) {
    dlclose(library);
    return -1;
  }
  for (const WrapperName& w : kWrapperNames) {
    slotOf(ops, w.offset) = dlsym(library, w.name);
    // A missing function is only logged. Its slot stays null, and the natives test it before
    // calling.
    if (slotOf(ops, w.offset) == nullptr) hal_sys_error("Failed to find%s", w.name);
  }
  ops->library = library;
  int result = ops->hsm_vkt_open != nullptr ? ops->hsm_vkt_open() : -1;
  hal_sys_info("native_hsm_vkt_open return value = %d\n", result);
  // The table is published only after its slots are filled and the wrapper has opened, so other
  // threads don't see a half-built one. Zero and positive results count as success.
  if (result >= 0) {
    g_ops.store(ops);
    return result;
  }
  dlclose(library);
  delete ops;
  hal_sys_info("native_hsm_vkt_open return error value = %d\n", result);
  return result;
}

jint native_hsm_vkt_close(JNIEnv*, jclass) {
  hal_sys_info("native_hsm_vkt_close() is called");
  MuteLock lock;
  SecureModuleOps* ops = g_ops.load();
  if (ops == nullptr) return -1;
  // The wrapper is closed while its library is still loaded. Without a close function the result
  // is -1, yet the module is still unloaded below.
  int result = ops->hsm_vkt_close != nullptr ? ops->hsm_vkt_close() : -1;
  // Cleared before dlclose() so that later calls find the module closed. The library handle is
  // read from the table, so the delete has to come last.
  g_ops.store(nullptr);
  dlclose(ops->library);
  delete ops;
  return result;
}

jboolean native_hsm_is_opened(JNIEnv*, jclass) {
  hal_sys_info("native_hsm_is_opened() is called\n");
  bool open = g_ops.load() != nullptr;
  hal_sys_info("native_hsm_is_opened() end result = %d", open ? 1 : 0);
  return open ? JNI_TRUE : JNI_FALSE;
}

// 0 when the open wrapper exports the name, whether or not the bridge binds it; else -1.
jint native_hsm_exist_method(JNIEnv* env, jclass, jstring name) {
  jni_scaffold::StringPin text(env, name);
  if (!text.ok()) return -1;
  hal_sys_info("native_hsm_exist_method(%s) is called\n", text.c_str());
  SecureModuleOps* ops = g_ops.load();
  // The && binds tighter than the ?:, so a closed module and an unknown name both give -1. Success
  // is 0, not a true value.
  int result = ops != nullptr && dlsym(ops->library, text.c_str()) != nullptr ? 0 : -1;
  hal_sys_info("native_hsm_exist_method() end result = %d", result);
  return result;
}

}  // namespace hsm_bridge
